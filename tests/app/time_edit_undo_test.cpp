// Undo and Redo of time edits in the running program take the tracks' audio
// back and forth with the notes: after a removal (one, or two in one step),
// a paste (at a point or over a range) or inserted bars of blank time, on
// one recording or on several, Undo gives back each wave sample for sample
// with a block count that matches it, Redo the edited wave, and every note
// keeps sounding where its tone starts. An edit whose audio cannot be kept
// for Undo is not made; a wave that has been changed in another way since an
// edit is not spliced by its undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/wave_program.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"
#include "trackview/bar_insertion.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo_ring.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::documentState;
using test::inStep;
using test::selectTime;
using test::TrackState;
using test::trackState;
using test::writeTones;

class TimeEditUndo : public test::WaveProgram {};

TEST_F(TimeEditUndo, UndoAndRedoOfATimeEditTakeTheWaveWithTheNotes) {
    const fs::path wave = writeTones(docs / "tones.wav");
    const struct {
        const char* name;
        int recordings;   // the tracks opened from the wave
        bool notesTrack;  // a track of notes without audio after them
        std::function<void()> edit;
    } cases[] = {
        {"time removed", 1, false,
         [] {
             selectTime(1.0f, 2.0f);
             key(Qt::Key_Delete);
         }},
        {"time pasted at a point", 1, false,
         [] {
             selectTime(1.0f, 2.0f);
             key(Qt::Key_C, Qt::ControlModifier);
             selectTime(3.0f, 3.0f);
             key(Qt::Key_V, Qt::ControlModifier);
         }},
        {"time pasted over a range", 1, false,
         [] {
             selectTime(0.0f, 1.0f);
             key(Qt::Key_C, Qt::ControlModifier);
             selectTime(2.0f, 3.0f);
             key(Qt::Key_V, Qt::ControlModifier);
         }},
        {"the silence before the first note and after the last stripped", 1, false, [] { stripTrackEnds(); }},
        {"a bar of blank time inserted", 1, false,
         [] {
             ASSERT_GE(currentTrackRecord().barCount, 2u);
             selectTime(2.0f, 2.0f);
             ASSERT_TRUE(insertBar(1, kInsertInCurrentTrack, false));
         }},
        {"a bar inserted in two recordings and a track of notes", 2, true,
         [] {
             ASSERT_TRUE(selectTrack(0, false));
             ASSERT_GE(currentTrackRecord().barCount, 2u);
             selectTime(2.0f, 2.0f);
             ASSERT_TRUE(insertBar(1, kInsertInAllTracks, false));
         }},
    };
    int shots = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = true;
        std::vector<TrackState> original, edited, undone, redone;
        const std::string shot = "time-edit-" + std::to_string(++shots);
        run([&](MainFrame& frame) {
            frame.resize(1200, 800);
            for (int i = 0; i < c.recordings && opened; ++i) opened = open(wave);
            if (!opened) return;
            if (c.notesTrack) {
                ASSERT_TRUE(createNewTrack(trackDocument().trackCount, true, false, true, -1));
            }
            original = documentState();
            shoot(shot + "-a-before");
            c.edit();
            edited = documentState();
            shoot(shot + "-b-edited");
            key(Qt::Key_Z, Qt::ControlModifier);
            undone = documentState();
            shoot(shot + "-c-undone");
            key(Qt::Key_Y, Qt::ControlModifier);
            redone = documentState();
            shoot(shot + "-d-redone");
        });
        ASSERT_TRUE(opened);
        const std::size_t tracks = static_cast<std::size_t>(c.recordings) + (c.notesTrack ? 1 : 0);
        ASSERT_EQ(original.size(), tracks);
        ASSERT_EQ(edited.size(), tracks);
        ASSERT_EQ(undone.size(), tracks);
        ASSERT_EQ(redone.size(), tracks);
        for (std::size_t t = 0; t < tracks; ++t) {
            SCOPED_TRACE("track " + std::to_string(t));
            const bool audio = t < static_cast<std::size_t>(c.recordings);
            if (audio) {
                ASSERT_TRUE(inStep(original[t]));
                ASSERT_NE(edited[t].samples, original[t].samples) << "the edit changes the wave";
                EXPECT_TRUE(inStep(edited[t]));
                EXPECT_TRUE(inStep(undone[t]));
                EXPECT_TRUE(inStep(redone[t]));
            } else {
                EXPECT_NE(edited[t].blocks, original[t].blocks) << "the edit lengthens the track of notes";
            }
            EXPECT_TRUE(undone[t].samples == original[t].samples) << "Undo gives back the wave";
            EXPECT_EQ(undone[t].blocks, original[t].blocks);
            EXPECT_EQ(undone[t].onsets, original[t].onsets);
            EXPECT_TRUE(redone[t].samples == edited[t].samples) << "Redo gives back the edited wave";
            EXPECT_EQ(redone[t].blocks, edited[t].blocks);
            EXPECT_EQ(redone[t].onsets, edited[t].onsets);
        }
        EXPECT_TRUE(bridge.texts().empty()) << bridge.texts().front();
    }
}

// A wave rewrite keeps what it changes before it changes anything: a full
// disc under the undo buffer refuses the edit and loses nothing. A wave
// changed by other means after an edit is not what that edit's step left,
// so its Undo is refused and neither the notes nor the wave change.
TEST_F(TimeEditUndo, NoEditOrUndoSplicesAWaveItCannotPutBackExactly) {
    const fs::path wave = writeTones(docs / "tones.wav");
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> refused;
        const char* told;
    } cases[] = {
        {"the undo buffer's disc is full",
         [] {
             // The drive takes no byte for the first step's wave journal.
             ownFileServices().appendRefusal = [](const fs::path& p) { return p == trackUndoWavePath(0) ? ENOSPC : 0; };
             selectTime(1.0f, 2.0f);
         },
         [] { key(Qt::Key_Delete); }, "could not be kept for Undo"},
        {"the wave changed since the edit",
         [] {
             selectTime(1.0f, 2.0f);
             key(Qt::Key_Delete);
             const fs::path path = trackTempFilePath(currentTrackRecord().tempFileNumber, "fw");
             std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
             f.write("\x55\x55", 2);
         },
         [] { key(Qt::Key_Z, Qt::ControlModifier); }, "cannot be put back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear();
        bool opened = false;
        TrackState before, after;
        run([&](MainFrame&) {
            opened = open(wave);
            if (!opened) return;
            c.prepare();
            before = trackState(0);
            c.refused();
            after = trackState(0);
            ownFileServices().appendRefusal = nullptr;
        });
        ASSERT_TRUE(opened);
        EXPECT_TRUE(after.samples == before.samples) << "the wave stays as it was";
        EXPECT_EQ(after.blocks, before.blocks);
        EXPECT_EQ(after.onsets, before.onsets);
        const std::vector<std::string> texts = bridge.texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::string& t) { return t.find(c.told) != std::string::npos; }))
            << "the user is told";
    }
}

}  // namespace
}  // namespace cx
