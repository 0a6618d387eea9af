// Undo and Redo of the track commands in the running program take each
// track's audio with it: after a track is deleted (the first, the middle or
// the last of three, the second of two), several selected tracks are deleted
// at once, a track is dragged by its header to another row or a new track is
// put between two, Undo gives every track back its own wave sample for
// sample, lined up with its own notes, and Redo makes the edit again. The
// audio an undo step keeps goes with the step: once the step has left the
// ring, and once the document is closed, nothing of it is left in the shared
// folder. Audio that a step cannot keep is never lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "app/command_map.h"
#include "common/data_folders.h"
#include "tests/app/wave_program.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo_ring.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/wave_view_layout.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::documentState;
using test::inStep;
using test::kRecordings;
using test::selectTime;
using test::TrackState;

constexpr int kDeleteSelectedTracks = 42240;
constexpr int kDeleteCurrentTrack = 42242;

void runCommand(int id) {
    ASSERT_EQ(commandMap().run({id, 0, DocumentKind::Wave}), std::optional<bool>(true)) << id;
    QApplication::processEvents();
}

// The files in the shared folder and below it that belong to no step of the
// undo ring and to no track of the document: the tracks' temporary files of
// numbers from the track count on, and in the ring's folder anything but a
// step's snapshot, group file and wave journal.
std::vector<std::string> strayFiles() {
    static const std::regex stepFile("Undo[DW]?[0-9a-f]{4}");
    static const std::regex trackFile("([0-9a-f]{4})\\.(fw|ft|fi|ft\\+|fi\\+)");
    std::vector<std::string> stray;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(sharedFolder(), ec)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (e.path().parent_path() == trackUndoFolder()) {
            if (!std::regex_match(name, stepFile)) stray.push_back(e.path().string());
            continue;
        }
        std::smatch m;
        if (std::regex_match(name, m, trackFile) && std::stoul(m[1].str(), nullptr, 16) >= trackDocument().trackCount)
            stray.push_back(e.path().string());
    }
    return stray;
}

// The files of the ring's folder and the tracks' temporary files.
std::vector<std::string> undoAndTrackFiles() {
    static const std::regex trackFile("[0-9a-f]{4}\\.(fw|ft|fi|ft\\+|fi\\+)");
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(sharedFolder(), ec)) {
        if (!e.is_regular_file()) continue;
        if (e.path().parent_path() == trackUndoFolder() || std::regex_match(e.path().filename().string(), trackFile))
            found.push_back(e.path().string());
    }
    return found;
}

class TrackCommandUndo : public test::WaveProgram {};

TEST_F(TrackCommandUndo, UndoGivesEveryTrackBackItsOwnAudioAndRedoMakesTheEditAgain) {
    std::vector<fs::path> waves;
    for (std::size_t i = 0; i < std::size(kRecordings); ++i)
        waves.push_back(test::writeTones(docs / ("tones" + std::to_string(i) + ".wav"), kRecordings[i]));
    struct Case {
        const char* name;
        // Where the tracks of the recordings are after the edit (-1: gone),
        // and how many tracks there are then.
        std::vector<int> after;
        std::size_t tracksAfter;
        std::function<void()> edit;
    };
    // The cases of a document of three recordings, one after the other, each
    // undone twice (back to the document as it was opened) before the next;
    // the last is made again before the ring fills and the document closes.
    const Case ofThree[] = {
        {"the first of three tracks deleted", {-1, 0, 1}, 2,
         [] {
             ASSERT_TRUE(selectTrack(0, false));
             runCommand(kDeleteCurrentTrack);
         }},
        {"the middle one deleted", {0, -1, 1}, 2,
         [] {
             ASSERT_TRUE(selectTrack(1, false));
             runCommand(kDeleteCurrentTrack);
         }},
        {"the last one deleted", {0, 1, -1}, 2,
         [] {
             ASSERT_TRUE(selectTrack(2, false));
             runCommand(kDeleteCurrentTrack);
         }},
        {"the first track dragged below the last", {2, 0, 1}, 3, [] { dragTrackRow(0, 3); }},
        {"the last track dragged above the first", {1, 2, 0}, 3, [] { dragTrackRow(2, 0); }},
        {"a track of notes created after the first", {0, 2, 3}, 4,
         [] {
             ASSERT_TRUE(selectTrack(0, false));
             ASSERT_TRUE(createNewTrack(1, true, false, true, -1));
         }},
        {"the first and the last selected and deleted", {-1, 0, -1}, 1,
         [] {
             ASSERT_TRUE(selectTrack(1, false));
             trackDocument().trackSelected[0] = 1;
             trackDocument().trackSelected[2] = 1;
             runCommand(kDeleteSelectedTracks);
         }},
    };
    const Case ofTwo[] = {
        {"the second of two deleted", {0, -1}, 1,
         [] {
             ASSERT_TRUE(selectTrack(1, false));
             runCommand(kDeleteCurrentTrack);
         }},
    };
    const struct {
        std::size_t recordings;
        std::span<const Case> cases;
    } documents[] = {{3, ofThree}, {2, ofTwo}};
    for (const auto& document : documents) {
        SCOPED_TRACE(std::to_string(document.recordings) + " recordings");
        bridge.clear();
        bool opened = true;
        std::vector<TrackState> original;
        struct States {
            std::vector<TrackState> edited, undone, redone, undoneAgain;
        };
        std::vector<States> states(document.cases.size());
        std::vector<std::string> strayAfterRing, leftAfterClose;
        run([&](MainFrame& frame) {
            frame.resize(1200, 800);
            for (std::size_t i = 0; i < document.recordings && opened; ++i) opened = open(waves[i]);
            if (!opened) return;
            original = documentState();
            for (std::size_t k = 0; k < document.cases.size(); ++k) {
                const Case& c = document.cases[k];
                const std::string shot = std::to_string(document.recordings) + "-tracks-" + std::to_string(k + 1);
                std::fill(std::begin(trackDocument().trackSelected), std::end(trackDocument().trackSelected), 0);
                shoot(shot + "-a-before");
                c.edit();
                states[k].edited = documentState();
                shoot(shot + "-b-edited");
                key(Qt::Key_Z, Qt::ControlModifier);
                states[k].undone = documentState();
                shoot(shot + "-c-undone");
                key(Qt::Key_Y, Qt::ControlModifier);
                states[k].redone = documentState();
                shoot(shot + "-d-redone");
                key(Qt::Key_Z, Qt::ControlModifier);
                states[k].undoneAgain = documentState();
            }
            // The last edit is made again; its step leaves the ring as newer
            // steps fill it.
            key(Qt::Key_Y, Qt::ControlModifier);
            for (int i = 0; i < kTrackUndoSlots; ++i) {
                ASSERT_TRUE(saveUndoStep({}, false));
                markUndoStepDone();
            }
            strayAfterRing = strayFiles();
            // The document is closed.
            if (QMdiSubWindow* window = frame.documentWindow(DocumentKind::Wave)) window->close();
            QApplication::processEvents();
            leftAfterClose = undoAndTrackFiles();
        });
        ASSERT_TRUE(opened);
        ASSERT_EQ(original.size(), document.recordings);
        for (std::size_t t = 0; t < document.recordings; ++t) {
            ASSERT_TRUE(inStep(original[t]));
            if (t > 0) {
                ASSERT_NE(original[t].samples, original[t - 1].samples);
            }
        }
        for (std::size_t k = 0; k < document.cases.size(); ++k) {
            const Case& c = document.cases[k];
            const States& s = states[k];
            SCOPED_TRACE(c.name);
            ASSERT_EQ(s.edited.size(), c.tracksAfter);
            ASSERT_EQ(s.undone.size(), document.recordings);
            ASSERT_EQ(s.redone.size(), c.tracksAfter);
            ASSERT_EQ(s.undoneAgain.size(), document.recordings);
            for (std::size_t t = 0; t < document.recordings; ++t) {
                SCOPED_TRACE("recording " + std::to_string(t));
                for (const std::vector<TrackState>* undone : {&s.undone, &s.undoneAgain}) {
                    EXPECT_TRUE((*undone)[t].samples == original[t].samples)
                        << "Undo gives the track back its own wave";
                    EXPECT_EQ((*undone)[t].blocks, original[t].blocks);
                    EXPECT_EQ((*undone)[t].onsets, original[t].onsets) << "and its own notes";
                    EXPECT_TRUE(inStep((*undone)[t]));
                }
                const int at = c.after[t];
                if (at < 0) continue;
                const auto slot = static_cast<std::size_t>(at);
                EXPECT_TRUE(s.edited[slot].samples == original[t].samples) << "the edit moves the track with its wave";
                EXPECT_EQ(s.edited[slot].onsets, original[t].onsets);
                EXPECT_TRUE(s.redone[slot].samples == original[t].samples) << "Redo makes the edit again";
                EXPECT_EQ(s.redone[slot].blocks, original[t].blocks);
                EXPECT_EQ(s.redone[slot].onsets, original[t].onsets);
                EXPECT_TRUE(inStep(s.redone[slot]));
            }
        }
        EXPECT_TRUE(strayAfterRing.empty()) << strayAfterRing.front();
        EXPECT_TRUE(leftAfterClose.empty()) << leftAfterClose.front();
        EXPECT_TRUE(bridge.texts().empty()) << bridge.texts().front();
    }
}

// A track's audio that the undo step cannot keep (the disc under the undo
// buffer is full, or the undo folder lies on another file system, where a
// rename is refused) is never lost: a deletion is refused, and the user is
// told; of several selected tracks none is deleted when one of them cannot
// be kept, and a deletion refused leaves no undo step that changes nothing. Notes copied to a track that cannot be lengthened for them (its
// audio cannot be kept for Undo) change nothing. A move is made as before,
// but its step cannot be undone: Undo says so and changes nothing.
TEST_F(TrackCommandUndo, AudioThatCannotBeKeptForUndoIsNeverLost) {
    std::vector<fs::path> waves;
    for (std::size_t i = 0; i < std::size(kRecordings); ++i)
        waves.push_back(test::writeTones(docs / ("tones" + std::to_string(i) + ".wav"), kRecordings[i]));
    // The wave journal of the next step takes no byte.
    // The drive takes no more bytes for the journal of the step the edit
    // saves.
    const auto fullJournal = [] {
        const fs::path journal = trackUndoWavePath(trackUndoRing().current);
        ownFileServices().appendRefusal = [journal](const fs::path& p) { return p == journal ? ENOSPC : 0; };
    };
    // Where the undo buffer keeps the second of the first two tracks when
    // they are deleted together, a folder stands: the deletion is made once
    // and undone to find the place, which the next deletion uses again.
    const auto secondTrackNotKept = [] {
        const auto selectFirstTwo = [] {
            trackDocument().trackSelected[0] = trackDocument().trackSelected[1] = 1;
        };
        selectFirstTwo();
        const fs::path journal = trackUndoWavePath(trackUndoRing().current);
        runCommand(kDeleteSelectedTracks);
        std::vector<fs::path> kept;
        for (const auto& e : fs::directory_iterator(trackUndoFolder()))
            if (e.path().extension() == ".fw" && e.path().filename().string().starts_with(journal.filename().string()))
                kept.push_back(e.path());
        ASSERT_EQ(kept.size(), 2u);
        std::sort(kept.begin(), kept.end(), [](const fs::path& a, const fs::path& b) {
            return std::stoul(a.stem().extension().string().substr(1)) < std::stoul(b.stem().extension().string().substr(1));
        });
        key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(trackUndoWavePath(trackUndoRing().current), journal);
        fs::create_directories(kept[1] / "taken");
        selectFirstTwo();
    };
    const fs::path elsewhere = "/dev/shm/cx-undo-" + std::to_string(::getpid());
    const struct {
        const char* name;
        std::size_t recordings;
        bool undoFolderElsewhere;  // set before the recordings are opened
        std::function<void()> prepare;
        std::function<void()> edit;
        bool made;          // the edit is made all the same
        const char* told;   // what the user is told
    } cases[] = {
        {"a track deleted while the undo buffer's disc is full", 2, false, fullJournal,
         [] { runCommand(kDeleteCurrentTrack); }, false, "could not be kept for Undo"},
        {"selected tracks deleted with the undo folder on another file system", 2, true, [] {},
         [] {
             trackDocument().trackSelected[0] = 1;
             runCommand(kDeleteSelectedTracks);
         },
         false, "could not be kept for Undo"},
        {"two selected tracks deleted when the second one cannot be kept", 3, false, secondTrackNotKept,
         [] { runCommand(kDeleteSelectedTracks); }, false, "could not be kept for Undo"},
        {"notes copied to a shorter recording while the undo buffer's disc is full", 2, false,
         [&] {
             ASSERT_TRUE(selectTrack(0, false));
             selectTime(4.0f, 5.0f);
             ASSERT_FALSE(editorState().noteSelection.empty());
             trackDocument().trackSelected[1] = 1;
             fullJournal();
         },
         [] { moveNotesToTrack(true); }, false, "could not be kept for Undo"},
        {"a track dragged while the undo buffer's disc is full", 2, false, fullJournal,
         [] { dragTrackRow(1, 0); }, true, "the last edit cannot be undone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.undoFolderElsewhere) {
            std::error_code ec;
            fs::create_directories(elsewhere, ec);
            struct stat there {}, here {};
            if (ec || ::stat(elsewhere.c_str(), &there) != 0 || ::stat(home.path().c_str(), &here) != 0 ||
                there.st_dev == here.st_dev) {
                std::cerr << "No other file system to put the undo folder on: \"" << c.name << "\" is not run.\n";
                continue;
            }
        }
        bridge.clear();
        bool opened = true;
        std::vector<TrackState> before, after, undone;
        int slotBefore = -1, slotAfter = -1;
        bool stepCurrentAfter = true;
        run([&](MainFrame& frame) {
            frame.resize(1200, 800);
            if (c.undoFolderElsewhere) {
                fs::remove_all(trackUndoFolder());
                fs::create_directory_symlink(elsewhere, trackUndoFolder());
            }
            for (std::size_t i = 0; i < c.recordings && opened; ++i) opened = open(waves[i]);
            if (!opened) return;
            c.prepare();
            before = documentState();
            slotBefore = trackUndoRing().current;
            c.edit();
            after = documentState();
            slotAfter = trackUndoRing().current;
            stepCurrentAfter = trackUndoRing().undoStepIsCurrent;
            ownFileServices().appendRefusal = nullptr;
            key(Qt::Key_Z, Qt::ControlModifier);
            undone = documentState();
        });
        ownFileServices().appendRefusal = nullptr;
        if (c.undoFolderElsewhere) {
            std::error_code ec;
            fs::remove_all(elsewhere, ec);
            fs::remove(trackUndoFolder(), ec);
        }
        ASSERT_TRUE(opened);
        ASSERT_EQ(before.size(), c.recordings);
        const std::vector<std::string> texts = bridge.texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::string& t) { return t.find(c.told) != std::string::npos; }))
            << "the user is told";
        EXPECT_EQ(after.size(), c.recordings);
        if (after.size() != c.recordings) continue;
        if (c.made) {
            EXPECT_TRUE(after[0].samples == before[1].samples && after[1].samples == before[0].samples)
                << "the tracks are moved with their waves";
            ASSERT_EQ(undone.size(), 2u);
            for (std::size_t t = 0; t < 2; ++t) {
                EXPECT_TRUE(undone[t].samples == after[t].samples) << "Undo changes nothing";
                EXPECT_EQ(undone[t].onsets, after[t].onsets);
            }
            const auto refused = [](const std::string& t) { return t.find("cannot be put back") != std::string::npos; };
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), refused)) << "Undo says why it changes nothing";
            continue;
        }
        // An edit that changed nothing leaves no step of its own behind.
        EXPECT_EQ(slotAfter, slotBefore) << "the ring is where it was";
        EXPECT_FALSE(stepCurrentAfter) << "the edit has ended";
        for (std::size_t t = 0; t < c.recordings; ++t) {
            EXPECT_TRUE(after[t].samples == before[t].samples) << "the track stays with its wave";
            EXPECT_EQ(after[t].blocks, before[t].blocks);
            EXPECT_EQ(after[t].onsets, before[t].onsets);
        }
    }
}

}  // namespace
}  // namespace cx
