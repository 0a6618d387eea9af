// Harmonic groups and percussion events written into a project file and read
// back through the engine's own record hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "engine/engine_document_services.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/instruments/instrument_definition.h"
#include "engine/percussion/percussion_events.h"
#include "engine/notes/recognition_hooks.h"
#include "platform/disk_space.h"
#include "tests/engine/ft_analysis_fixture.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/wave_feed.h"

namespace cx::test {
namespace {

// Fixture for a full round trip: tests build groups and percussion events in a track, write the
// project, empty the document and load it again. The helpers give each value a pattern derived
// from its index, so data that comes back shifted or swapped does not compare equal.
class GroupProjectFile : public FTAnalysisTest {
protected:
    // The services are reset before the engine installs its own, so nothing set by an earlier test
    // stays in the way.
    void SetUp() override {
        FTAnalysisTest::SetUp();
        resetProjectDocument();
        resetProjectFileServices();
        installEngineDocumentServices();
        // Reports 2^36 bytes (64 GiB) free for every path, so the result does not depend on the
        // disk of the machine running the test.
        setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        // The document is emptied first, while the engine's services are still installed, because
        // note envelopes are freed through them.
        newTrackDocument(true, false);
        setFreeSpaceQuery(nullptr);
        resetProjectFileServices();
        resetProjectDocument();
        resetWaveFeedServices();
        resetGroupPipelineHooks();
        resetTrackAudioModuleServices();
        freeInstrumentDefinitions();
        FTAnalysisTest::TearDown();
    }

    // A song group of `frames` frames from startFrame with three harmonics
    // whose values all differ, and a filled-in timbre summary.
    static HarmonicGroup* makeGroup(std::int32_t startFrame, std::int32_t frames, float f0) {
        // The caller takes ownership; the test hands the group to a chord entry, and it then goes
        // with the track.
        auto* g = new HarmonicGroup;
        // Set before the allocation, which is passed only the frame count, while the loop below
        // needs three harmonics to exist.
        g->harmonicCount = 3;
        EXPECT_TRUE(allocateHarmonicGroupArrays(*g, static_cast<std::uint32_t>(frames), false));
        g->startFrame = startFrame;
        g->endFrame = startFrame + frames;
        g->flags = 0x0102;
        g->voice = 2;
        g->inharmonicity = 0.0004f;
        for (std::int32_t i = 0; i < frames; ++i) {
            // Steps of 0.25 are exact in a float: from 220 Hz, frame 39 holds 229.75.
            g->fundamental[i] = f0 + 0.25f * i;
            g->frameMarks[i] = static_cast<float>(i % 3);
        }
        for (int k = 0; k < 3; ++k) {
            GroupHarmonic& h = *g->harmonics[k];
            h.number = static_cast<std::uint8_t>(k + 1);
            h.selected = k == 1;
            h.ratio = 1.0f + 0.01f * k;
            // Example: the third harmonic (k = 2) at frame 5 has amplitude 305, low bin 35 and
            // high bin 37. With 40 frames the amplitude ranges of the harmonics do not overlap
            // (100 to 139, 200 to 239, 300 to 339).
            for (std::int32_t i = 0; i < frames; ++i) {
                h.amplitudes[i] = 100.0f * (k + 1) + i;
                h.lowBins[i] = static_cast<std::int16_t>(10 * (k + 1) + i);
                h.highBins[i] = static_cast<std::int16_t>(10 * (k + 1) + i + 2);
            }
        }
        g->timbre.instrumentCandidates[0] = {12, 30};
        g->timbre.harmonicProfileBySum[4] = 0.5f;
        g->timbre.harmonicProfileByMax[9] = 0.75f;
        g->timbre.characteristics[3] = {1.5f, 0.25f};
        return g;
    }

    // Floats are compared exactly, since saving and loading must not change them. The ASSERTs on
    // endFrame and harmonicCount come before the indexed loops; a failed one leaves only this
    // helper, and the calling test goes on.
    static void expectSameGroup(const HarmonicGroup& a, const HarmonicGroup& b) {
        EXPECT_EQ(a.startFrame, b.startFrame);
        ASSERT_EQ(a.endFrame, b.endFrame);
        EXPECT_EQ(a.fundamental, b.fundamental);
        EXPECT_EQ(a.frameMarks, b.frameMarks);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.voice, b.voice);
        EXPECT_EQ(a.inharmonicity, b.inharmonicity);
        ASSERT_EQ(a.harmonicCount, b.harmonicCount);
        for (int k = 0; k < a.harmonicCount; ++k) {
            const GroupHarmonic& x = *a.harmonics[k];
            const GroupHarmonic& y = *b.harmonics[k];
            EXPECT_EQ(x.number, y.number);
            EXPECT_EQ(x.selected, y.selected);
            EXPECT_EQ(x.ratio, y.ratio);
            for (std::int32_t i = 0; i < a.frameCount(); ++i) {
                EXPECT_EQ(x.amplitudes[i], y.amplitudes[i]);
                EXPECT_EQ(x.lowBins[i], y.lowBins[i]);
                EXPECT_EQ(x.highBins[i], y.highBins[i]);
            }
        }
        // Candidate 0 and characteristic 3 are the ones makeGroup fills in, whereas the two
        // profiles are compared whole.
        EXPECT_EQ(a.timbre.instrumentCandidates[0].trainingGroupId, b.timbre.instrumentCandidates[0].trainingGroupId);
        EXPECT_EQ(a.timbre.instrumentCandidates[0].score, b.timbre.instrumentCandidates[0].score);
        EXPECT_EQ(a.timbre.harmonicProfileBySum, b.timbre.harmonicProfileBySum);
        EXPECT_EQ(a.timbre.harmonicProfileByMax, b.timbre.harmonicProfileByMax);
        EXPECT_EQ(a.timbre.characteristics[3].mean, b.timbre.characteristics[3].mean);
        EXPECT_EQ(a.timbre.characteristics[3].deviation, b.timbre.characteristics[3].deviation);
    }

    // An event over frames [start, start + frames) and bands [low, high)
    // whose energies all differ.
    static void addEvent(std::int32_t track, std::int32_t start, std::uint16_t frames, std::uint8_t low,
                         std::uint8_t high, std::int32_t id) {
        TrackRecord& t = trackRecord(static_cast<std::uint32_t>(track));
        // Room must exist before the append below writes at the current count.
        ASSERT_TRUE(allocatePercussionEvents(false, track));
        PercussionEvent& e = t.percussionEvents[t.percussionEventCount++];
        // Resets the whole slot, so fields not set here, such as flags, start from their defaults.
        e = PercussionEvent{};
        e.startFrame = start;
        e.skipStart = 1;
        e.skipEnd = 2;
        e.frameCount = frames;
        e.lowBand = low;
        e.highBand = high;
        e.drumKey = kHiHatDrumKey;
        e.id = id;
        e.selected = 1;
        // One energy for each frame and band: 10 frames over bands 200 to 229 make 300 values,
        // running from 4.0 to 153.5 for id 4.
        const std::size_t n = std::size_t{frames} * (high - low);
        e.energies = static_cast<float*>(std::malloc(n * sizeof(float)));
        for (std::size_t i = 0; i < n; ++i) e.energies[i] = 0.5f * static_cast<float>(i) + id;
    }

    std::filesystem::path project() const { return dir.path() / "song.qcx"; }
};

TEST_F(GroupProjectFile, GroupsAndPercussionEventsComeBackFromAProject) {
    TrackRecord& t = newTrack(44100, false);
    t.blockCount = 400;
    t.blockDuration = 0.01;
    t.blockSize = 512;  // blocks are powers of two
    ASSERT_TRUE(CXAddNote(0));
    NoteRecord& n = t.notes[0];
    // At 0.01 s a block, 0.5 s to 0.9 s is 40 blocks, the length of the group attached below.
    n.start = n.soundStart = 0.5f;
    n.end = n.soundEnd = 0.9f;
    n.chordEntryCount = 2;
    // -1 matches neither event id, so the only link is the one set below.
    for (ChordEntry& entry : n.chordEntries) std::fill(std::begin(entry.harmonicRefs), std::end(entry.harmonicRefs), -1);
    n.chordEntries[0].envelope = makeGroup(0, 40, 220.0f);
    n.chordEntries[0].pitch = 57;
    n.chordEntries[1].pitch = 64;  // an entry without a group
    addEvent(0, 0, 10, 200, 230, 4);     // attached to the first entry
    addEvent(0, 150, 6, 180, 190, 5);  // free
    t.percussionEvents[0].flags = kPercussionAttached;
    // The reference holds the event's id, 4, not its index in the track, 0.
    n.chordEntries[0].harmonicRefs[0] = 4;
    // One above the highest id in use, 5; the counter must come back with the project.
    projectViewState().percussionIdCounter = 6;

    const HarmonicGroup* saved = n.chordEntries[0].envelope;
    HarmonicGroup expected;
    // Copies are taken now because emptying the document below frees the originals.
    ASSERT_TRUE(duplicateHarmonicGroup(*saved, expected));
    PercussionEvent events[2];
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(copyPercussionEvent(t.percussionEvents[i], events[i]));

    ASSERT_TRUE(writeProjectFile(project(), true, false, false));
    // Nothing may remain in memory, or the comparisons could pass without the file having been
    // read.
    newTrackDocument(false, false);
    resetProjectDocument();
    ASSERT_EQ(trackDocument().trackCount, 0u);
    ASSERT_TRUE(loadProjectFile(project(), false, false, false));
    // The outcome is also kept apart from the return value, and both must report success.
    ASSERT_TRUE(lastProjectLoadSucceeded());

    ASSERT_EQ(trackDocument().trackCount, 1u);
    const TrackRecord& back = trackRecord(0);
    ASSERT_EQ(back.noteCount, 1u);
    const NoteRecord& note = back.notes[0];
    ASSERT_EQ(note.chordEntryCount, 2);
    ASSERT_NE(note.chordEntries[0].envelope, nullptr);
    expectSameGroup(*note.chordEntries[0].envelope, expected);
    EXPECT_EQ(note.chordEntries[1].envelope, nullptr);
    EXPECT_EQ(note.chordEntries[0].harmonicRefs[0], 4);

    ASSERT_EQ(back.percussionEventCount, 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PercussionEvent& a = back.percussionEvents[i];
        const PercussionEvent& b = events[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.startFrame, b.startFrame);
        EXPECT_EQ(a.skipStart, b.skipStart);
        EXPECT_EQ(a.skipEnd, b.skipEnd);
        EXPECT_EQ(a.frameCount, b.frameCount);
        EXPECT_EQ(a.lowBand, b.lowBand);
        EXPECT_EQ(a.highBand, b.highBand);
        EXPECT_EQ(a.drumKey, b.drumKey);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.selected, 0);  // a loaded event comes back unselected
        // Bands are absolute numbers and frames count from the event's start, so the lookup, not
        // the raw array order, is compared.
        for (int j = 0; j < b.frameCount; ++j)
            for (int k = b.lowBand; k < b.highBand; ++k)
                EXPECT_EQ(percussionBandEnergy(a, k, j), percussionBandEnergy(b, k, j));
        // The copies belong to the test; the loaded events stay with the track and go in TearDown.
        freePercussionEventBands(events[i]);
    }
    EXPECT_EQ(projectViewState().percussionIdCounter, 6);
    // The attached event is found through its note again.
    std::uint32_t noteIndex = 9;
    int entry = 9;
    // Looks up event id 4 in track 0. Both outputs start at 9, so the zeros expected below prove
    // that the call wrote them.
    ASSERT_TRUE(findNoteWithPercussionEvent(4, 0, noteIndex, entry));
    EXPECT_EQ(noteIndex, 0u);
    EXPECT_EQ(entry, 0);
}

}  // namespace
}  // namespace cx::test
