// The track document's undo ring on the program's own composition: every
// edit of a table undone and redone gives back the document byte for byte
// (as the project writer writes it, harmonic groups and all); the ring drops
// its oldest steps at its capacity; too little disc space, a ring folder
// that cannot be written and a lost snapshot lose nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "app/service_composition.h"
#include "engine/groups/harmonic_group.h"
#include "platform/disk_space.h"
#include "platform/ui_bridge.h"
#include "rhythm/rhythm_state.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/app/track_editor_fixture.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/chord_entries.h"
#include "trackview/editor_state.h"
#include "trackview/note_order.h"
#include "trackview/track_undo_ring.h"
#include "trackview/undo_commands.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Two project files are the same byte for byte; otherwise where they part.
::testing::AssertionResult sameBytes(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    // The count stops at the first byte that differs, or at the end of the shorter text. If one
    // file is the start of the other, the reported byte is the shorter size: "ab" against "abc"
    // parts at byte 2.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at byte "
                                         << at;
}

// The document, editor, timing and undo ring these tests use are global, so they are reset on both
// sides of a test. SetUp also gives the test its own data folder, a bridge that records messages,
// and a free-space answer the test can change; buildDocument then fills the document where a test
// needs one.
class TrackUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetTrackDocument();
        resetProjectDocument();
        resetDocumentTiming();
        resetEditorState();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
        appState().dataFolder = test::dataDir();
        fs::create_directories(sharedFolder());
        setUiBridge(&ui);
        // 64 GiB, so that only a test that lowers this value sees the low-space behaviour.
        freeSpace = 1ull << 36;
        // The query reads the member each time it is called, so a test changes the free space just
        // by assigning freeSpace. It holds `this`, which is why TearDown must clear it before the
        // fixture goes.
        setFreeSpaceQuery([this](const fs::path&) { return std::optional<std::uint64_t>(freeSpace); });
        composeRoadServices(renderUnderTest());
        resetUndoRing();
        // The write-failure message is told once, so the flag is cleared here; otherwise a test
        // that counts messages would depend on the tests run before it.
        trackUndoRing().writeFailureTold = false;
    }
    void TearDown() override {
        resetTrackDocument();
        resetUndoRing();
        setFreeSpaceQuery(nullptr);
        // The global bridge points at a member of this fixture and must not outlive it.
        setUiBridge(nullptr);
        resetEditorState();
        resetProjectDocument();
        resetDocumentTiming();
        resetAppState();
    }

    static void addNote(std::uint32_t track, float start, float end, int entries) {
        test::addNoteWithGroups(track, start, end, entries);
    }

    // Two tracks of 8 s with bars, a melody and chords.
    void buildDocument() {
        for (std::uint32_t i = 0; i < 2; ++i) {
            CXAddTrack(i, false, false);
            TrackRecord& t = trackRecord(i);
            // 256 blocks of 0.03125 s make the 8 s of the track, which the four bars, ending at 2,
            // 4, 6 and 8 s, fill exactly.
            t.blockDuration = 0.03125;
            t.blockCount = 256;
            t.blockSize = 1024;
            t.staffCount = 1;
            t.tempFileNumber = kNoTempFiles;
            t.barCount = 4;
            t.firstBarTime = 0.0f;
            for (std::uint32_t b = 0; b < 4; ++b) t.barEndTimes[b] = 2.0f * static_cast<float>(b + 1);
        }
        // Tests address these notes by index and entry. Track 0 gets notes 0 to 3 with 1, 2, 1 and
        // 3 chord entries, track 1 gets notes 0 and 1 with 2 and 1. Changing an entry count here
        // can leave a test reading an entry that is not there.
        addNote(0, 0.5f, 1.0f, 1);
        addNote(0, 1.0f, 2.0f, 2);
        addNote(0, 2.5f, 3.5f, 1);
        addNote(0, 4.0f, 6.0f, 3);
        addNote(1, 0.0f, 4.0f, 2);
        addNote(1, 4.0f, 8.0f, 1);
        trackDocument().currentTrack = 0;
    }

    // The document as a project file holds it, every group in full.
    std::string documentBytes() {
        // Each call overwrites the same file, so the bytes are returned as a string and earlier
        // states stay comparable.
        const fs::path path = home.path() / "state.qcx";
        EXPECT_TRUE(writeProjectFile(path, true, false, false));
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The index of the note of a track that sounds from `start`.
    static std::int32_t noteStartingAt(std::uint32_t track, float start) {
        const TrackRecord& t = trackRecord(track);
        // The exact comparison works because the starts used are small multiples of 0.5, which a
        // float holds without rounding. Looking up by start is needed since sorting and deleting
        // shift the indexes. A miss records a failure and returns 0, so the caller goes on with
        // the first note.
        for (std::uint32_t i = 0; i < t.noteCount; ++i)
            if (t.notes[i].soundStart == start) return static_cast<std::int32_t>(i);
        ADD_FAILURE() << "no note at " << start;
        return 0;
    }

    ChangedNoteList notesOf(std::uint32_t track) {
        ChangedNoteList list;
        initChangeListWithTrack(list, track);
        return list;
    }

    test::TempHome home;
    test::RecordingUiBridge ui;
    std::uint64_t freeSpace = 0;
};

// The edits run on one document, each starting from what the one before it left. Each is saved as
// a step, made, marked done, undone and redone; afterwards the whole chain is walked back and
// forward.
TEST_F(TrackUndoTest, EveryEditUndoneAndRedoneGivesBackTheDocumentByteForByte) {
    buildDocument();
    // The list of changed notes is a function rather than a value because it must be made just
    // before its own edit, when the earlier edits have already moved the indexes.
    const struct {
        const char* name;
        std::function<ChangedNoteList()> changed;  // the notes the edit lists
        std::function<void()> edit;
    } edits[] = {
        {"a note moved and the notes sorted", [this] { return notesOf(0); },
         [] {
             // Note 2 starts at 2.5 s and is moved to 0.25 s, ahead of the note at 0.5 s, so the
             // sort really changes the order.
             NoteRecord& n = trackRecord(0).notes[2];
             n.soundStart = 0.25f;
             n.soundEnd = 0.75f;
             sortTrackNotes(false, 0, true, 0, false);
         }},
        {"a group reshaped in place", [] { return ChangedNoteList{{0, noteStartingAt(0, 1.0f)}}; },
         [] {
             // The change is written through the pointer into the group itself, while the note
             // record stays as it was. Undo can only pass here if the step kept the contents of
             // the group, which is why the note is in the edit's list.
             HarmonicGroup* g = trackRecord(0).notes[noteStartingAt(0, 1.0f)].chordEntries[1].envelope;
             g->harmonics[2]->amplitudes[3] = 12345.0f;
             g->fundamental[4] = 445.0f;
         }},
        {"a note deleted, its harmonics given to the notes it overlapped", [this] { return notesOf(0); },
         [] { deleteNote(currentTrackRecord(), static_cast<std::uint32_t>(noteStartingAt(0, 4.0f)), true); }},
        {"a note added with a new group", [] { return ChangedNoteList{}; },
         [] {
             TrackRecord& t = trackRecord(0);
             ASSERT_TRUE(CXAddNote(0));
             // The new note is the last one, so the index is taken after CXAddNote has raised the
             // count. The reference names a place in the array, not a note, so the sort that may
             // move notes comes last.
             NoteRecord& n = t.notes[t.noteCount - 1];
             std::memset(static_cast<void*>(&n), 0, sizeof n);
             n.soundStart = 6.5f;
             n.soundEnd = 7.0f;
             n.chordEntryCount = 1;
             n.chordEntries[0].frequency = 330.0f;
             n.chordEntries[0].pitch = 64;
             n.chordEntries[0].amplitude = 500;
             for (auto& r : n.chordEntries[0].harmonicRefs) r = -1;
             ASSERT_TRUE(createEntryEnvelope(n, 0));
             sortTrackNotes(false, 0, true, 0, false);
         }},
        {"a barline dragged", [] { return ChangedNoteList{}; },
         [] {
             // The second barline stood at 4 s.
             trackRecord(0).barEndTimes[1] = 3.6f;
             clampBarlineToNotes(currentTrackRecord(), documentTiming().timeSignature, 1, false);
         }},
        {"the key signature set", [] { return ChangedNoteList{}; }, [] { setKeySignature(0, 3); }},
        {"a chord entry's group freed in the second track", [this] { return notesOf(1); },
         [] { freeEntryEnvelopes(trackRecord(1).notes[0], 1, true); }},
    };
    // states[i] is the document after i edits, so the seven edits give eight states, the first
    // being the untouched document.
    std::vector<std::string> states{documentBytes()};
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        const std::string before = documentBytes();
        // The step has to be saved while the document is still in its old state, and
        // markUndoStepDone follows once the edit is complete.
        ASSERT_TRUE(saveUndoStep(e.changed(), false));
        e.edit();
        markUndoStepDone();
        const std::string after = documentBytes();
        // An edit that changed nothing would let the undo and redo checks below pass without
        // proving anything.
        ASSERT_FALSE(sameBytes(before, after)) << "the edit changes the document";
        ASSERT_TRUE(canUndo());
        ASSERT_TRUE(undoEdit());
        EXPECT_TRUE(sameBytes(documentBytes(), before));
        ASSERT_TRUE(canRedo());
        ASSERT_TRUE(redoEdit());
        EXPECT_TRUE(sameBytes(documentBytes(), after));
        EXPECT_FALSE(redoEdit()) << "nothing more to redo";
        states.push_back(after);
    }
    // Back through every edit to the start, and forward again.
    for (std::size_t i = states.size() - 1; i-- > 0;) {
        // The index is lowered before the body runs: with eight states the loop undoes seven
        // times, comparing with states 6 down to 0.
        ASSERT_TRUE(undoEdit()) << i;
        EXPECT_TRUE(sameBytes(documentBytes(), states[i])) << i;
    }
    EXPECT_FALSE(canUndo());
    EXPECT_FALSE(undoEdit());
    for (std::size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(redoEdit()) << i;
        EXPECT_TRUE(sameBytes(documentBytes(), states[i])) << i;
    }
}

TEST_F(TrackUndoTest, UndoReturnsTheSelectionTheViewAndTheCurrentTrack) {
    buildDocument();
    selectNoteEntry(currentTrackRecord(), 1, 1);
    projectViewState().noteFilterPercent = 120.0f;
    rhythmState().finestNoteValue = 16;
    documentTiming().timeSignature.tempo = 90;
    // Track 0 is current while the step is saved, though the listed notes are those of track 1, so
    // the undo has to switch tracks back as well as restore the note.
    ASSERT_TRUE(saveUndoStep(notesOf(1), false));
    // An edit in the second track, made current.
    trackDocument().currentTrack = 1;
    clearNoteSelection();
    projectViewState().noteFilterPercent = 80.0f;
    rhythmState().finestNoteValue = 8;
    trackRecord(1).notes[0].soundEnd = 3.0f;
    markUndoStepDone();
    ASSERT_TRUE(undoEdit());
    EXPECT_EQ(trackDocument().currentTrack, 0u);
    EXPECT_EQ(editorState().noteSelection, (std::vector<NoteSelectionEntry>{{1, 1}}));
    EXPECT_FLOAT_EQ(projectViewState().noteFilterPercent, 120.0f);
    EXPECT_EQ(rhythmState().finestNoteValue, 16);
    // The 90 set before the save does not return, because the tempo is derived again from the
    // bars: four beats in a bar of 2 s are 120 a minute.
    EXPECT_EQ(documentTiming().timeSignature.tempo, 120) << "the tempo of the first barred track";
    EXPECT_FLOAT_EQ(trackRecord(1).notes[0].soundEnd, 4.0f);
    // Redo brings back the state that stood before the undo: track 1 current, the selection
    // cleared and the note ending at 3 s.
    ASSERT_TRUE(redoEdit());
    EXPECT_EQ(trackDocument().currentTrack, 1u);
    EXPECT_TRUE(editorState().noteSelection.empty());
    EXPECT_FLOAT_EQ(trackRecord(1).notes[0].soundEnd, 3.0f);
}

// With no barlines anywhere, undoing across a track switch sets the
// default tempo, not the tempo the document had before the undo.
TEST_F(TrackUndoTest, UndoAcrossATrackSwitchWithoutBarsTakesTheDefaultTempo) {
    buildDocument();
    for (std::uint32_t t = 0; t < trackDocument().trackCount; ++t) trackRecord(t).barCount = 0;
    documentTiming().metronomeTempo = 96;
    ASSERT_TRUE(saveUndoStep(notesOf(1), false));
    trackDocument().currentTrack = 1;
    // 150 is what would remain if the undo left the tempo alone, so 96 can only have come from
    // metronomeTempo.
    documentTiming().timeSignature.tempo = 150;
    trackRecord(1).notes[0].soundEnd = 3.0f;
    markUndoStepDone();
    ASSERT_TRUE(undoEdit());
    EXPECT_EQ(trackDocument().currentTrack, 0u);
    EXPECT_EQ(documentTiming().timeSignature.tempo, 96);
}

TEST_F(TrackUndoTest, TheRingDropsItsOldestStepsAtItsCapacity) {
    buildDocument();
    NoteRecord& n = trackRecord(0).notes[0];
    // Save k holds the document whose first note ends at 0.5 + k / 1000.
    for (int k = 0; k < 75; ++k) {
        n.soundEnd = 0.5f + static_cast<float>(k) / 1000.0f;
        // The change list is empty, yet the undos below bring back each soundEnd: the times of a
        // note are restored whether or not it is listed.
        ASSERT_TRUE(saveUndoStep({}, false)) << k;
        markUndoStepDone();
    }
    const TrackUndoRing& ring = trackUndoRing();
    // The three numbers fit a ring of 74 slots, of which 73 hold steps and one is free for the
    // next save. Saves 0 to 73 fill slots 0 to 73, save 74 wraps to slot 0, and so the next slot
    // is 1 and the oldest step is in slot 2.
    EXPECT_EQ(ring.count, 73);
    EXPECT_EQ(ring.oldest, 2);
    EXPECT_EQ(ring.current, 1);
    EXPECT_TRUE(canUndo());
    n.soundEnd = 1.0f;
    std::vector<float> restored;
    while (undoEdit()) restored.push_back(trackRecord(0).notes[0].soundEnd);
    // Saves 74 and 75 dropped the two oldest; the present state that the
    // first Undo keeps for Redo takes the slot of the third.
    ASSERT_EQ(restored.size(), 72u);
    // The first undo gives the last save, 0.5 + 74 / 1000, and the last one gives save 3, 0.503.
    // Saves 3 to 74 are the 72 steps counted above.
    EXPECT_FLOAT_EQ(restored.front(), 0.574f);
    EXPECT_FLOAT_EQ(restored.back(), 0.503f);
    // Redo walks forward again to the state before the first Undo.
    int redone = 0;
    while (redoEdit()) ++redone;
    EXPECT_EQ(redone, 72);
    // The value set after the last save was never saved by the test; it is here because the first
    // undo kept it.
    EXPECT_FLOAT_EQ(trackRecord(0).notes[0].soundEnd, 1.0f);
}

TEST_F(TrackUndoTest, LittleDiscSpaceWarnsThenEmptiesTheRing) {
    buildDocument();
    // At 50 MiB the step is still saved, with a warning; at the 10 MiB set below it is refused and
    // the earlier steps are dropped too.
    freeSpace = 50ull << 20;
    EXPECT_TRUE(saveUndoStep({}, false));
    ASSERT_FALSE(ui.texts().empty());
    EXPECT_NE(ui.texts().back().find("Disk space is low"), std::string::npos);
    EXPECT_TRUE(canUndo() || trackUndoRing().count == 1);
    freeSpace = 10ull << 20;
    EXPECT_FALSE(saveUndoStep({}, false));
    EXPECT_EQ(trackUndoRing().count, 0);
    EXPECT_FALSE(canUndo());
    // The snapshot files must go along with the counters. The folder itself has to remain, as
    // is_empty throws for a path that does not exist.
    EXPECT_TRUE(fs::is_empty(trackUndoFolder()));
}

TEST_F(TrackUndoTest, ATrackWithoutBlocksSavesNothing) {
    buildDocument();
    ASSERT_TRUE(saveUndoStep({}, false));
    // A copy, not a reference, so that the refused save can be compared with the ring as it was.
    const TrackUndoRing before = trackUndoRing();
    trackRecord(0).blockCount = 0;
    EXPECT_FALSE(saveUndoStep(notesOf(0), false));
    EXPECT_EQ(trackUndoRing().count, before.count);
    EXPECT_EQ(trackUndoRing().current, before.current);
}

TEST_F(TrackUndoTest, AStepThatCannotBeWrittenIsNoStep) {
    buildDocument();
    // The ring's folder cannot be made: a file stands in its place.
    std::ofstream(trackUndoFolder()) << "in the way";
    EXPECT_FALSE(saveUndoStep(notesOf(0), false));
    EXPECT_EQ(trackUndoRing().count, 0);
    EXPECT_FALSE(canUndo());
    EXPECT_EQ(ui.texts().size(), 1u);
    // The second save fails as the first did but adds no message, so the count stays at 1.
    EXPECT_FALSE(saveUndoStep(notesOf(0), false));
    EXPECT_EQ(ui.texts().size(), 1u) << "told once";
}

TEST_F(TrackUndoTest, AnUndoWhoseSnapshotIsLostKeepsTheDocument) {
    buildDocument();
    ASSERT_TRUE(saveUndoStep(notesOf(0), false));
    trackRecord(0).notes[0].soundEnd = 0.9f;
    markUndoStepDone();
    const std::string edited = documentBytes();
    // After the reset in SetUp the first step is kept under index 0, so this removes the only
    // snapshot the undo could read.
    fs::remove(trackUndoSnapshotPath(0));
    EXPECT_FALSE(undoEdit());
    EXPECT_TRUE(sameBytes(documentBytes(), edited));
    ASSERT_GT(trackRecord(0).noteCount, 0u);
    // Note 1 has two chord entries, so entry 1 has a group. An undo that freed the groups before
    // finding its snapshot missing would leave a null pointer here.
    EXPECT_NE(trackRecord(0).notes[1].chordEntries[1].envelope, nullptr) << "the groups are still there";
}

TEST_F(TrackUndoTest, ChangeListsNameTheNotesAnEditChanges) {
    buildDocument();
    ChangedNoteList list;
    initChangeListWithRange(list, 0, 1, 3);
    // Both ends of the range are included, and each pair is the track followed by the note.
    EXPECT_EQ(list, (ChangedNoteList{{0, 1}, {0, 2}, {0, 3}}));
    addTrackNotesToChangeList(list, 1);
    // Adding appends the two notes of track 1 to the three already listed, while the init calls
    // start the list afresh.
    EXPECT_EQ(list.size(), 5u);
    initChangeListWithNote(list, 1, 0);
    EXPECT_EQ(list, (ChangedNoteList{{1, 0}}));
    selectNoteEntry(currentTrackRecord(), 2, 0);
    selectNoteEntry(currentTrackRecord(), 3, 0);
    selectNoteEntry(currentTrackRecord(), 3, 1);
    initChangeListFromSelection(list);
    // The list follows the selected chord entries, not the notes, so note 3 appears twice, once
    // for each of its two selected entries.
    EXPECT_EQ(list, (ChangedNoteList{{0, 2}, {0, 3}, {0, 3}}));
}

}  // namespace
}  // namespace cx
