/*
 * Exercises the table of tracks: adding, removing and emptying, and how the notes, the temporary
 * files and the memory of a track follow it. Tracks sit at consecutive positions and a file number
 * goes with the position, so an insertion or removal has to move records, selection marks and
 * files together. The fixture gives each track a letter as its name and as the content of its
 * files, which shows whether they stayed together. Allocation failures and the engine's work are
 * simulated through a replaceable reallocator and the table of document services.
 */
#include "trackdoc/track_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/trackdoc/track_document_fixture.h"
#include "trackdoc/track_temp_files.h"

namespace cx {
namespace {

using test::TrackDocumentTest;

int reallocCalls = 0;
bool failReallocs = false;

// On a simulated failure the old block is left untouched, just as realloc itself does, so the
// caller still owns it and its notes.
void* countingRealloc(void* block, std::size_t bytes) {
    ++reallocCalls;
    return failReallocs ? nullptr : std::realloc(block, bytes);
}

void setName(std::uint32_t track, const std::u16string& name) {
    TrackRecord& t = trackRecord(track);
    // The whole array is cleared first, which ends a shorter name correctly and leaves no rest of
    // the default one. The name must be shorter than the array.
    std::fill(std::begin(t.instrumentName), std::end(t.instrumentName), u'\0');
    std::copy(name.begin(), name.end(), t.instrumentName);
}

std::u16string nameOf(std::uint32_t track) { return trackRecord(track).instrumentName; }

class TrackStore : public TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        reallocCalls = 0;
        failReallocs = false;
        // Installed after the base set-up, so that the resets made there come before it.
        setNoteArrayReallocator(&countingRealloc);
    }
    // Tracks named A, B, C... each with a ".fw" and ".fi+" file whose content
    // is its name.
    void addNamedTracks(int n) {
        // Each track is added at the position equal to the current count, which is an append.
        // Audio set-up is not requested, so the only files are the ones touched here.
        for (int i = 0; i < n; ++i) {
            CXAddTrack(static_cast<std::uint32_t>(i), false, false);
            const std::u16string name(1, static_cast<char16_t>(u'A' + i));
            setName(static_cast<std::uint32_t>(i), name);
            touch(trackTempFileName(i, "fw"), std::string(1, static_cast<char>('A' + i)));
            touch(trackTempFileName(i, "fi+"), std::string(1, static_cast<char>('A' + i)));
        }
    }
};

TEST_F(TrackStore, AddingAtTheFrontMovesTracksAndTheirFilesUp) {
    addNamedTracks(3);
    trackDocument().trackSelected[2] = 1;
    CXAddTrack(0, false, false);

    ASSERT_EQ(trackDocument().trackCount, 4u);
    EXPECT_EQ(nameOf(0), u"Piano");  // the default instrument name
    EXPECT_EQ(nameOf(1), u"A");
    EXPECT_EQ(nameOf(3), u"C");
    EXPECT_EQ(trackDocument().trackSelected[3], 1);
    EXPECT_EQ(trackDocument().trackSelected[0], 0);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(trackRecord(i).tempFileNumber, i);
    // The new track has number 0 but no files, as no audio set-up was asked for. The contents
    // below would also expose renames in the wrong order: moving 0000 before 0001 would put A's
    // file over B's.
    EXPECT_FALSE(exists("0000.fw"));
    EXPECT_EQ(contentOf("0001.fw"), "A");
    EXPECT_EQ(contentOf("0003.fw"), "C");
    EXPECT_EQ(contentOf("0003.fi+"), "C");
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(TrackStore, AppendingMovesNothing) {
    addNamedTracks(2);
    // A position equal to the count is the last valid one and means append.
    CXAddTrack(2, false, true);
    EXPECT_EQ(nameOf(0), u"A");
    EXPECT_EQ(nameOf(1), u"B");
    EXPECT_EQ(contentOf("0000.fw"), "A");
    EXPECT_EQ(contentOf("0001.fw"), "B");
    EXPECT_EQ(trackRecord(2).tempFileNumber, 2);
}

TEST_F(TrackStore, ANewTrackSharesNothingWithTheTrackThatMovedUp) {
    CXAddTrack(0, false, false);
    ASSERT_TRUE(CXAddNote(0));
    // This reference names the slot, not the track. After the insertion below, slot 0 holds the
    // new track and the old one is in slot 1, so the checks look the records up again.
    TrackRecord& first = trackRecord(0);
    first.windowData = static_cast<PeakFrame*>(std::calloc(1, sizeof(PeakFrame)));
    first.windowCapacity = 1;
    first.blockCount = 7;
    // Input running: the audio set-up refuses, yet the new track must not
    // alias the moved track's storage.
    inputFeedState().captureActive = true;
    CXAddTrack(0, true, false);
    inputFeedState().captureActive = false;

    ASSERT_EQ(trackDocument().trackCount, 2u);
    EXPECT_EQ(trackRecord(0).notes, nullptr);
    EXPECT_EQ(trackRecord(0).windowData, nullptr);
    EXPECT_EQ(trackRecord(0).blockCount, 0u);
    EXPECT_NE(trackRecord(1).windowData, nullptr);
    EXPECT_EQ(trackRecord(1).noteCount, 1u);
}

TEST_F(TrackStore, TheThirtyThirdTrackAndABadPositionAreRefused) {
    // With an empty table only position 0 is valid, so 1 is already past the end.
    CXAddTrack(1, false, false);
    EXPECT_TRUE(ui.sawText("CXAddTrack() - Track position past end"));
    EXPECT_EQ(trackDocument().trackCount, 0u);
    for (std::uint32_t i = 0; i < kMaxTracks; ++i) CXAddTrack(i, false, true);
    ASSERT_EQ(trackDocument().trackCount, 32u);
    ui.clear();
    // Position 32 equals the count and would be a valid append, so only the limit on tracks can
    // refuse it. The recorder was cleared before so that the exact list of messages can be
    // compared.
    CXAddTrack(32, false, true);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"CXAddTrack() - Too many tracks"});
    EXPECT_EQ(trackDocument().trackCount, 32u);
}

TEST_F(TrackStore, MetronomeStateGivesTheFlagsOfNewTracks) {
    struct Case {
        int state;
        // In state 1 the first track gets 8 and the later ones 9, which is 8 with the lowest bit
        // added. In state 2 all three tracks get 1, and in state 0 none has a flag.
        TrackFlags first, later;
    } cases[] = {{0, 0, 0}, {1, 8, 9}, {2, 1, 1}};
    for (const Case& c : cases) {
        resetTrackDocument();
        // Set after the reset and before the tracks are added, since the flags are given at that
        // moment.
        trackDocument().metronomeState = c.state;
        CXAddTrack(0, false, true);
        CXAddTrack(1, false, true);
        CXAddTrack(2, false, true);
        EXPECT_EQ(trackRecord(0).flags, c.first) << c.state;
        EXPECT_EQ(trackRecord(1).flags, c.later) << c.state;
        EXPECT_EQ(trackRecord(2).flags, c.later) << c.state;
        EXPECT_EQ(trackRecord(2).staffCount, 1);
    }
}

TEST_F(TrackStore, RemovingATrackMovesLaterTracksAndFilesDown) {
    addNamedTracks(3);
    trackRecord(0).tempFileNumber = 1;  // a track that refers to the removed number
    trackDocument().trackSelected[2] = 1;
    CXRemoveTrack(1);

    ASSERT_EQ(trackDocument().trackCount, 2u);
    EXPECT_EQ(nameOf(0), u"A");
    EXPECT_EQ(nameOf(1), u"C");
    // Number 1 now belongs to C, which moved down. Had A kept its reference, it would read C's
    // files, so it is marked as having none.
    EXPECT_EQ(trackRecord(0).tempFileNumber, kNoTempFiles);
    EXPECT_EQ(trackRecord(1).tempFileNumber, 1);
    EXPECT_EQ(trackDocument().trackSelected[1], 1);
    EXPECT_EQ(contentOf("0000.fw"), "A");
    EXPECT_EQ(contentOf("0001.fw"), "C");
    EXPECT_EQ(contentOf("0001.fi+"), "C");
    EXPECT_FALSE(exists("0002.fw"));

    // Two tracks are left at positions 0 and 1, so 2 is the first that does not exist; the call
    // reports it and changes nothing.
    CXRemoveTrack(2);
    EXPECT_TRUE(ui.sawText("CXRemoveTrack() - Track does not exist"));
    EXPECT_EQ(trackDocument().trackCount, 2u);
}

TEST_F(TrackStore, NoteArraysGrowAndShrinkInStepsOf128) {
    CXAddTrack(0, false, true);
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(CXAddNote(0));
    // The first note reserves 128 slots at once and the next 127 need no further call. Note 129
    // brings the second step, to 256.
    EXPECT_EQ(reallocCalls, 1);
    EXPECT_EQ(trackRecord(0).noteCapacity, 128u);
    ASSERT_TRUE(CXAddNote(0));
    EXPECT_EQ(reallocCalls, 2);
    EXPECT_EQ(trackRecord(0).noteCapacity, 256u);

    while (trackRecord(0).noteCount > 97) ASSERT_TRUE(CXRemoveNote(0));
    // Shrinking waits until 160 slots are free: 97 notes in 256 slots keep the array, 96 bring it
    // down to 128. As growth came at 129 notes, adding and removing around that limit does not
    // reallocate each time.
    EXPECT_EQ(trackRecord(0).noteCapacity, 256u);
    ASSERT_TRUE(CXRemoveNote(0));  // count 96 = 256 - 160
    EXPECT_EQ(trackRecord(0).noteCapacity, 128u);

    while (trackRecord(0).noteCount > 0) ASSERT_TRUE(CXRemoveNote(0));
    // Removing the last note gives up the whole array instead of keeping a step of 128.
    EXPECT_EQ(trackRecord(0).notes, nullptr);
    EXPECT_EQ(trackRecord(0).noteCapacity, 0u);
    EXPECT_FALSE(CXRemoveNote(0));
    EXPECT_TRUE(ui.sawText("CXRemoveNote() - Note does not exist"));
}

TEST_F(TrackStore, SetNumNotesReallocatesToTheCountPlus32) {
    CXAddTrack(0, false, true);
    ASSERT_TRUE(CXSetNumNotes(0, 10));
    EXPECT_EQ(trackRecord(0).noteCount, 10u);
    // The room is the count plus 32, so 10 gives 42 and 300 gives 332. Zero is a special case: it
    // frees the array and does not keep 32 slots.
    EXPECT_EQ(trackRecord(0).noteCapacity, 42u);
    ASSERT_TRUE(CXSetNumNotes(0, 300));
    EXPECT_EQ(trackRecord(0).noteCapacity, 332u);
    ASSERT_TRUE(CXSetNumNotes(0, 0));
    EXPECT_EQ(trackRecord(0).notes, nullptr);
    EXPECT_EQ(trackRecord(0).noteCapacity, 0u);
    // A count whose room would not fit 32 bits is refused, not wrapped.
    EXPECT_FALSE(CXSetNumNotes(0, 0xFFFFFFF0u));
    // In 32 bits, 0xFFFFFFF0 + 32 would wrap round to 16, a tiny array for a huge count.
    EXPECT_EQ(trackRecord(0).noteCount, 0u);

    for (auto [call, text] : {std::pair{0, "CXAddNote() - Track does not exist"},
                              std::pair{1, "CXSetNumNotes() - Track does not exist"}}) {
        EXPECT_FALSE(call == 0 ? CXAddNote(5) : CXSetNumNotes(5, 1));
        EXPECT_TRUE(ui.sawText(text));
    }
}

TEST_F(TrackStore, AFailedReallocationKeepsTheNotes) {
    CXAddTrack(0, false, true);
    for (int i = 0; i < 128; ++i) {
        ASSERT_TRUE(CXAddNote(0));
        // Each note carries its own index, so lost or moved content shows up later.
        trackRecord(0).notes[i].start = static_cast<float>(i);
    }
    failReallocs = true;

    // The array is exactly full with 128 notes, so one more needs a larger block. Asking for 200
    // notes needs 232 slots and fails in the same way; count, capacity and content must all stay.
    EXPECT_FALSE(CXAddNote(0));  // growth fails
    EXPECT_FALSE(CXSetNumNotes(0, 200));
    TrackRecord& t = trackRecord(0);
    ASSERT_EQ(t.noteCount, 128u);
    ASSERT_EQ(t.noteCapacity, 128u);
    ASSERT_NE(t.notes, nullptr);
    EXPECT_EQ(t.notes[127].start, 127.0f);

    failReallocs = false;
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(CXAddNote(0));  // 328 notes in 384 slots
    failReallocs = true;
    while (t.noteCount > 100) ASSERT_TRUE(CXRemoveNote(0));  // a failed shrink is no error
    // A shrink would first be due at 224 notes, which is 384 - 160. It fails from there on, yet
    // each removal still succeeds and the larger array simply stays in use.
    EXPECT_EQ(t.noteCapacity, 384u);
    EXPECT_EQ(t.notes[99].start, 99.0f);
}

TEST_F(TrackStore, FreeingNotesFreesTheirBuffersAndEnvelopesUnlessKept) {
    // Static, so the lambda below can count without capturing it. It is set to zero in a separate
    // statement because a static is initialised only once per process.
    static int deleted;
    deleted = 0;
    trackDocumentServices().deleteHarmonicGroup = [](HarmonicGroup*) { ++deleted; };
    // An address that is only passed along and counted; nothing may dereference it.
    auto* fakeGroup = reinterpret_cast<HarmonicGroup*>(0x1000);
    auto fill = [&] {
        CXAddTrack(0, false, true);
        ASSERT_TRUE(CXAddNote(0));
        NoteRecord& n = trackRecord(0).notes[0];
        n.chordEntryCount = 2;
        n.chordEntries[0].envelope = fakeGroup;
        n.chordEntries[1].envelope = fakeGroup;
        n.chordEntries[2].envelope = fakeGroup;  // beyond the count: not the note's
        n.noteValues[3].symbolBytes = static_cast<std::uint8_t*>(std::malloc(8));
    };
    fill();
    // True keeps the envelopes: the notes are gone, but no envelope has been handed to the
    // deleting service.
    freeTrackNotes(0, true);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(trackRecord(0).notes, nullptr);

    resetTrackDocument();
    fill();
    CXRemoveTrack(0);
    // Two and not three, because the pointer in the third entry lies beyond chordEntryCount.
    EXPECT_EQ(deleted, 2);
}

// The engine's percussion events, stood in by blocks the test counts.
std::set<void*> liveEventBlocks;
int deletedEnvelopes = 0;

// Calling this for a track without events does no harm: erasing an absent key and freeing null
// both do nothing. The pointer is cleared so that a second release cannot free the block again.
void releaseEvents(TrackRecord& t) {
    liveEventBlocks.erase(t.percussionEvents);
    std::free(t.percussionEvents);
    t.percussionEvents = nullptr;
}

TEST_F(TrackStore, EveryRoadThatDiscardsATrackReleasesWhatItOwns) {
    TrackDocumentServices& s = trackDocumentServices();
    s.allocatePercussionEvents = [](bool, std::uint32_t track) {
        TrackRecord& t = trackRecord(track);
        // A track that already has a block keeps it, so repeated calls do not lose one and the set
        // holds one entry per track.
        if (!t.percussionEvents) {
            t.percussionEvents = static_cast<PercussionEvent*>(std::malloc(64));
            liveEventBlocks.insert(t.percussionEvents);
        }
        return true;
    };
    // A negative number stands for all tracks; any other releases the events of that one track.
    s.freePercussionEvents = [](std::int32_t track) {
        if (track >= 0) return releaseEvents(trackRecord(static_cast<std::uint32_t>(track)));
        for (std::uint32_t i = 0; i < trackDocument().trackCount; ++i) releaseEvents(trackRecord(i));
    };
    s.deleteHarmonicGroup = [](HarmonicGroup*) { ++deletedEnvelopes; };
    auto* fakeGroup = reinterpret_cast<HarmonicGroup*>(0x1000);
    // Two tracks: one without notes, one with a note that has an envelope.
    auto fill = [&] {
        CXAddTrack(0, false, true);
        CXAddTrack(1, false, true);
        ASSERT_TRUE(CXAddNote(1));
        NoteRecord& n = trackRecord(1).notes[0];
        n.chordEntryCount = 1;
        n.chordEntries[0].envelope = fakeGroup;
    };
    struct Road {
        const char* what;
        std::function<void()> discard;
        // Counts of what remains or was deleted after the road. Removing track 0 alone leaves the
        // other track's block and touches no envelope, since the only envelope belongs to track 1.
        std::size_t eventsLeft;
        int envelopesDeleted;
    };
    // Where both tracks are removed, track 1 goes first; otherwise removing track 0 would move it
    // down to position 0 and the second call would miss it.
    const std::vector<Road> roads = {
        {"removing the track without notes", [] { CXRemoveTrack(0); }, 1, 0},
        {"removing both tracks", [] { CXRemoveTrack(1); CXRemoveTrack(0); }, 0, 1},
        {"resetting the document", [] { resetTrackDocument(); }, 0, 1},
        {"a new document", [] { newTrackDocument(false, false); }, 0, 1},
        // An undo step reads the events again; the envelopes stay for it.
        {"reloading an undo step", [] { newTrackDocument(true, true); }, 0, 0},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        // Clears what the previous road left in the document, such as the second track of the
        // first road, before the set is emptied and filled anew.
        resetTrackDocument();
        liveEventBlocks.clear();
        fill();
        ASSERT_EQ(liveEventBlocks.size(), 2u);
        // Set to zero after the reset and the filling, so only the road itself is counted.
        deletedEnvelopes = 0;
        road.discard();
        EXPECT_EQ(liveEventBlocks.size(), road.eventsLeft);
        EXPECT_EQ(deletedEnvelopes, road.envelopesDeleted);
    }
    resetTrackDocument();
    // A block still listed here has no track that could release it any more.
    for (void* block : liveEventBlocks) std::free(block);
    liveEventBlocks.clear();
}

TEST_F(TrackStore, NewDocumentEmptiesTheTableAndTheSharedFolder) {
    addNamedTracks(2);
    touch("TEMP.fw");
    touch("_CX.ft+");
    touch("CX.fp");
    touch("CX.tw");  // deleted by the time editing itself, not here
    trackDocument().groupIdCounter = 12;
    std::vector<std::string> calls;
    TrackDocumentServices& s = trackDocumentServices();
    s.resetUndoRing = [&] { calls.push_back("undo"); };
    s.freeSongGroups = [&] { calls.push_back("groups"); };
    // The flag is recorded in the text, so the comparison at the end also proves that the data of
    // all tracks was asked for.
    s.deleteTrackFTData = [&](bool all) { calls.push_back(all ? "ftdata:all" : "ftdata"); };

    newTrackDocument(false, false);
    EXPECT_EQ(trackDocument().trackCount, 0u);
    EXPECT_EQ(trackDocument().groupIdCounter, 0);
    EXPECT_FALSE(exists("0000.fw"));
    EXPECT_FALSE(exists("0001.fi+"));
    EXPECT_FALSE(exists("TEMP.fw"));
    EXPECT_FALSE(exists("_CX.ft+"));
    EXPECT_FALSE(exists("CX.fp"));
    EXPECT_TRUE(exists("CX.tw"));
    // The order counts as well: the analysis data goes first, then the undo ring, then the song
    // groups.
    EXPECT_EQ(calls, (std::vector<std::string>{"ftdata:all", "undo", "groups"}));
}

TEST_F(TrackStore, UndoReloadKeepsFilesEnvelopesAndTheUndoRing) {
    addNamedTracks(2);
    trackDocument().groupIdCounter = 12;
    int deleted = 0, undo = 0;
    TrackDocumentServices& s = trackDocumentServices();
    s.deleteHarmonicGroup = [&](HarmonicGroup*) { ++deleted; };
    s.resetUndoRing = [&] { ++undo; };
    ASSERT_TRUE(CXAddNote(1));
    trackRecord(1).notes[0].chordEntryCount = 1;
    trackRecord(1).notes[0].chordEntries[0].envelope = reinterpret_cast<HarmonicGroup*>(0x1000);

    // Only the second argument differs from the test above. The table is emptied all the same, but
    // files, envelopes, undo ring and the group counter of 12 stay for the undo step being read
    // back.
    newTrackDocument(false, true);
    EXPECT_EQ(trackDocument().trackCount, 0u);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(undo, 0);
    EXPECT_EQ(trackDocument().groupIdCounter, 12);
    EXPECT_EQ(contentOf("0000.fw"), "A");
    EXPECT_EQ(contentOf("0001.fi+"), "B");
}

TEST_F(TrackStore, ClosingIsAbandonedWhenAWindowRefuses) {
    addNamedTracks(1);
    bool refuse = true;
    // Holds refuse by reference, so changing the variable later changes the answer without
    // installing the service again.
    trackDocumentServices().closeDocumentWindows = [&](bool) { return !refuse; };
    EXPECT_FALSE(closeTrackDocument(true, false));
    // The windows are asked before anything is discarded, so a refusal leaves both the track and
    // its file in place.
    EXPECT_EQ(trackDocument().trackCount, 1u);
    EXPECT_TRUE(exists("0000.fw"));
    refuse = false;
    EXPECT_TRUE(closeTrackDocument(true, false));
    EXPECT_EQ(trackDocument().trackCount, 0u);
    EXPECT_FALSE(exists("0000.fw"));
}

TEST_F(TrackStore, AudioSetUpCreatesTheTrackFilesInTheCaptureFormat) {
    audioInputOptions().monophonicRecognition = true;
    audioInputOptions().inputWaveQuality = 6;  // 44100 Hz, 8-bit stereo: stored as one channel
    int analysisSetUps = 0;
    trackDocumentServices().initialiseFTAnalysis = [&] { ++analysisSetUps; };
    CXAddTrack(0, true, false);

    const WaveFormat& f = trackRecord(0).waveFormat;
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.bitsPerSample, 8);
    EXPECT_EQ(f.channels, 1);
    // One channel of 8 bits makes one byte per sample frame, hence 44100 bytes per second.
    EXPECT_EQ(f.blockAlign, 1);
    EXPECT_EQ(f.avgBytesPerSec, 44100u);
    EXPECT_EQ(analysisSetUps, 1);
    for (const char* name : {"0000.fw", "0000.ft", "0000.fi", "0000.ft+", "0000.fi+"}) EXPECT_TRUE(exists(name)) << name;
    EXPECT_EQ(trackDocument().currentTrack, 0u);

    // The harmonic-group engine keeps 16-bit audio and no frequency tables;
    // a later track takes the format of the current one.
    audioInputOptions().monophonicRecognition = false;
    CXAddTrack(1, true, false);
    const WaveFormat& g = trackRecord(1).waveFormat;
    // The rate of 44100 comes from the first track, while the sample size does not: 16 bits in one
    // channel give a block of 2 bytes.
    EXPECT_EQ(g.samplesPerSec, 44100u);
    EXPECT_EQ(g.bitsPerSample, 16);
    EXPECT_EQ(g.blockAlign, 2);
    EXPECT_FALSE(exists("0001.ft"));
    EXPECT_TRUE(exists("0001.ft+"));
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(TrackStore, AudioSetUpIsRefusedWhileInputRuns) {
    CXAddTrack(0, false, true);
    // Goes through the three flags by pointer to member. Each is cleared again before the next, so
    // every refusal is due to one flag alone.
    for (bool InputFeedState::*flag :
         {&InputFeedState::captureActive, &InputFeedState::openingFile, &InputFeedState::midiDeviceRecording}) {
        inputFeedState().*flag = true;
        EXPECT_FALSE(initialiseTrackAudio(0, true, false));
        inputFeedState().*flag = false;
    }
    EXPECT_TRUE(initialiseTrackAudio(0, false, false));
}

}  // namespace
}  // namespace cx
