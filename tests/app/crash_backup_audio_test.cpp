// After a crash at any moment the track document's crash backup and the
// tracks' audio agree: a restart that restores the backup gives every track
// its own wave, with its notes on their tones, as the backup has them. A
// kill leaves the shared folder as it is at that moment, so the moments are
// copies of that folder: right after an edit has changed the tracks' files
// (before the program has served anything) and once it has served its events
// after the edit. The next start finds those files; answered Yes it restores
// the backup, which then takes a paste of time like any document; answered
// No nothing of the crashed session is left. A program
// that is really killed (SIGKILL) within the backup interval after deleting
// a recording and taking time out of another is restored the same way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_map.h"
#include "common/data_folders.h"
#include "tests/app/killed_run.h"
#include "tests/app/wave_program.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_insertion.h"
#include "trackview/note_edit.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo_ring.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::documentState;
using test::fileBytes;
using test::inStep;
using test::kRecordings;
using test::selectTime;
using test::TrackState;

constexpr int kCreateNewTrack = 42246;
constexpr int kDeleteSelectedTracks = 42240;
constexpr int kDeleteCurrentTrack = 42242;

// A command as the user gives it, with nothing served after it.
void command(int id) { ASSERT_EQ(commandMap().run({id, 0, DocumentKind::Wave}), std::optional<bool>(true)) << id; }

// The shared folder as a kill would leave it, and back.
void copyFolder(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The files of the crashed session in the shared folder: the tracks'
// temporary files, the undo buffer's and the crash backup with its own.
std::vector<std::string> sessionFiles() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(sharedFolder(), ec)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (e.path().parent_path() == trackUndoFolder() || name.starts_with("_CXBackupFile_") ||
            (name.size() > 5 && name[4] == '.' && name.find_first_not_of("0123456789abcdef") == 4))
            found.push_back(e.path().string());
    }
    return found;
}

class CrashBackupAudio : public test::WaveProgram {
protected:
    // A key on the wave view, with nothing served after it.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(canvas(), key, modifiers);
    }
    // The program started on the shared folder of `image`, the backup offer
    // answered; `during` runs once it serves.
    void restart(const fs::path& image, int answer, const std::function<void()>& during) {
        copyFolder(image, sharedFolder());
        resetCrashBackupState();
        bridge.clear();
        bridge.queueAnswers({answer});
        run([&](MainFrame&) { during(); });
    }
};

TEST_F(CrashBackupAudio, ARestoredBackupGivesEveryTrackItsOwnAudioWithItsNotesOnIt) {
    std::vector<fs::path> waves;
    for (std::size_t i = 0; i < std::size(kRecordings); ++i)
        waves.push_back(test::writeTones(docs / ("tones" + std::to_string(i) + ".wav"), kRecordings[i]));
    const struct {
        const char* name;
        std::size_t recordings;
        // What comes before the edit; the backup is written after it.
        std::function<void()> prepare;
        std::function<void()> edit;
    } cases[] = {
        {"a recording deleted before a track created after it", 1,
         [] {
             command(kCreateNewTrack);
             ASSERT_TRUE(selectTrack(0, false));
         },
         [] { command(kDeleteCurrentTrack); }},
        {"the first and the last of three tracks selected and deleted", 3,
         [] {
             ASSERT_TRUE(selectTrack(1, false));
             trackDocument().trackSelected[0] = 1;
             trackDocument().trackSelected[2] = 1;
         },
         [] { command(kDeleteSelectedTracks); }},
        {"the first of three tracks dragged below the last", 3, [] {}, [] { dragTrackRow(0, 3); }},
        {"time removed", 1, [] { selectTime(1.0f, 2.0f); }, [] { press(Qt::Key_Delete); }},
        {"time removed a second time", 1,
         [] {
             selectTime(1.0f, 2.0f);
             press(Qt::Key_Delete);
             selectTime(2.0f, 2.5f);
         },
         [] { press(Qt::Key_Delete); }},
        {"time pasted over a range", 1,
         [] {
             selectTime(0.0f, 1.0f);
             press(Qt::Key_C, Qt::ControlModifier);
             selectTime(2.0f, 3.0f);
         },
         [] { press(Qt::Key_V, Qt::ControlModifier); }},
        {"the silence before the first note and after the last stripped", 1, [] {}, [] { stripTrackEnds(); }},
        {"a bar inserted in two recordings and a track of notes", 2,
         [] {
             ASSERT_TRUE(createNewTrack(trackDocument().trackCount, true, false, true, -1));
             ASSERT_TRUE(selectTrack(0, false));
             selectTime(2.0f, 2.0f);
         },
         [] { ASSERT_TRUE(insertBar(1, kInsertInAllTracks, false)); }},
        {"the deletion of the first of two tracks undone", 2,
         [] {
             ASSERT_TRUE(selectTrack(0, false));
             command(kDeleteCurrentTrack);
         },
         [] { press(Qt::Key_Z, Qt::ControlModifier); }},
    };
    const test::TempDir images;
    bool declinedChecked = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two moments of the kill: the files, and the document as the
        // backup must bring it back.
        struct Moment {
            const char* name;
            fs::path image;
            std::vector<TrackState> expected;
        };
        Moment moments[] = {{"killed as the edit ends", images.path() / "ending", {}},
                            {"killed once the program has served its events", images.path() / "served", {}}};
        bool opened = true;
        bool backedUp = false;
        bridge.clear();
        resetCrashBackupState();
        run([&](MainFrame& frame) {
            frame.resize(1200, 800);
            for (std::size_t i = 0; i < c.recordings && opened; ++i) opened = open(waves[i]);
            if (!opened) return;
            c.prepare();
            QApplication::processEvents();
            // The backup as the program writes it after a recording is read.
            saveCrashBackup(true);
            const std::string backupBefore = fileBytes(crashBackupPath());
            moments[0].expected = documentState();
            c.edit();
            copyFolder(sharedFolder(), moments[0].image);
            // Killed then, the backup is still the one from before the edit:
            // the changes logged beside it must be undone.
            EXPECT_EQ(fileBytes(moments[0].image / crashBackupPath().filename()), backupBefore);
            moments[1].expected = documentState();
            backedUp = test::serveUntil([&] { return fileBytes(crashBackupPath()) != backupBefore; }, 10s);
            copyFolder(sharedFolder(), moments[1].image);
        });
        ASSERT_TRUE(opened);
        EXPECT_TRUE(backedUp) << "the backup follows an edit of the tracks' audio";
        for (const Moment& m : moments) {
            SCOPED_TRACE(m.name);
            std::vector<TrackState> restored;
            restart(m.image, kAnswerYes, [&] {
                restored = documentState();
                // The restored document takes a paste of its own time.
                selectTime(0.5f, 1.5f);
                press(Qt::Key_C, Qt::ControlModifier);
                selectTime(2.0f, 2.0f);
                press(Qt::Key_V, Qt::ControlModifier);
            });
            EXPECT_EQ(restored.size(), m.expected.size());
            for (std::size_t t = 0; t < std::min(restored.size(), m.expected.size()); ++t) {
                SCOPED_TRACE("track " + std::to_string(t));
                EXPECT_TRUE(restored[t].samples == m.expected[t].samples) << "the track has its own wave";
                EXPECT_EQ(restored[t].blocks, m.expected[t].blocks);
                EXPECT_EQ(restored[t].onsets, m.expected[t].onsets);
                if (!m.expected[t].samples.empty()) {
                    EXPECT_TRUE(inStep(restored[t])) << "its notes lie on its tones";
                }
            }
            // The offer, and no message after it.
            const std::vector<test::RecordedBox> boxes = bridge.boxes();
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.size(), 1u) << boxes.back().text;
        }
        // Declined, the backup goes with every file it named.
        if (declinedChecked) continue;
        declinedChecked = true;
        std::vector<std::string> left;
        std::uint32_t tracks = 1;
        restart(moments[0].image, kAnswerNo, [&] {
            tracks = trackDocument().trackCount;
            left = sessionFiles();
        });
        EXPECT_EQ(tracks, 0u);
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// Undo writes its entry into the backup's change log, renames the tracks'
// files, reads the step's document and only then puts the waves it has
// rebuilt in place. A kill in between leaves the waves as the backup has
// them: the restore answered Yes brings back the backup's audio and notes
// and says nothing more. The moment is the folder as it is while the
// step's document is read.
TEST_F(CrashBackupAudio, AKillWhileAnUndoPutsItsWavesInPlaceLeavesTheBackupsAudioAndSaysNothing) {
    // Hears the step's document being read during an Undo.
    struct StepRead : TrackDocumentObserver {
        std::function<void()> then;
        void viewModeChosen(int) override {
            if (then) then();
        }
    };
    const fs::path wave = test::writeTones(docs / "tones.wav", kRecordings[0]);
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> edit;
    } cases[] = {
        {"time removed", [] { selectTime(1.0f, 2.0f); }, [] { press(Qt::Key_Delete); }},
        {"time pasted over a range",
         [] {
             selectTime(0.0f, 1.0f);
             press(Qt::Key_C, Qt::ControlModifier);
             selectTime(2.0f, 3.5f);
         },
         [] { press(Qt::Key_V, Qt::ControlModifier); }},
        {"the silence before the first note and after the last stripped", [] {}, [] { stripTrackEnds(); }},
    };
    const test::TempDir images;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = images.path() / "undoing";
        fs::remove_all(image);
        std::vector<TrackState> expected, undone;
        bool opened = false, backedUp = false;
        bridge.clear();
        resetCrashBackupState();
        run([&](MainFrame& frame) {
            frame.resize(1200, 800);
            opened = open(wave);
            if (!opened) return;
            c.prepare();
            c.edit();
            const std::string backupBefore = fileBytes(crashBackupPath());
            backedUp = test::serveUntil([&] { return fileBytes(crashBackupPath()) != backupBefore; }, 10s);
            expected = documentState();
            StepRead reading;
            reading.then = [&] {
                if (!fs::exists(image)) copyFolder(sharedFolder(), image);
            };
            trackDocumentObservers().add(reading);
            press(Qt::Key_Z, Qt::ControlModifier);
            trackDocumentObservers().remove(reading);
            undone = documentState();
        });
        ASSERT_TRUE(opened);
        ASSERT_TRUE(backedUp) << "the backup follows the edit";
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(undone.size(), 1u);
        EXPECT_FALSE(undone[0].samples == expected[0].samples) << "the Undo put the wave back";
        ASSERT_TRUE(fs::exists(image)) << "the Undo read its step's document";

        std::vector<TrackState> restored;
        restart(image, kAnswerYes, [&] { restored = documentState(); });
        ASSERT_EQ(restored.size(), expected.size());
        EXPECT_TRUE(restored[0].samples == expected[0].samples) << "the backup's wave";
        EXPECT_EQ(restored[0].blocks, expected[0].blocks);
        EXPECT_EQ(restored[0].onsets, expected[0].onsets);
        EXPECT_TRUE(inStep(restored[0])) << "its notes lie on its tones";
        const std::vector<test::RecordedBox> boxes = bridge.boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.size(), 1u) << "only the offer: " << boxes.back().text;
    }
}

// The undo folder may be a symbolic link to a folder of the user's own (one
// on a larger disc): the undo buffer is kept there, and emptying it takes
// only the buffer's own files. The user's files in that folder stay after a
// start, after an edit, and after a crash whose backup is restored or
// declined; what an earlier session's buffer left there goes. A track's file
// in the shared folder that is a link to a file of the user's goes itself,
// never that file.
TEST_F(CrashBackupAudio, AnUndoFolderLinkedToAFolderOfTheUsersLosesNoneOfItsFiles) {
    const fs::path shared = home.dataHome() / "Quillmark" / "Quillmark Shared";
    const fs::path users = docs / "larger disc";
    const fs::path wave = test::writeTones(docs / "tones.wav", kRecordings[0]);
    const std::map<fs::path, std::string> usersFiles = {{users / "my_notes.txt", "notes of the user"},
                                                        {users / "my_take.wav", fileBytes(wave)},
                                                        {users / "sub" / "x.txt", "x"}};
    fs::create_directories(users / "sub");
    for (const auto& [path, bytes] : usersFiles) std::ofstream(path, std::ios::binary) << bytes;
    const std::regex bufferName("Undo[DW]?[0-9a-f]{4}(\\.[0-9]+\\.(fw|ft|fi|ft\\+|fi\\+))?|UndoW\\.part[01]");
    for (const char* name : {"Undo0000", "UndoD0000", "UndoW0000", "UndoW0000.96.fw", "UndoW.part1"})
        std::ofstream(users / name) << "an earlier session's";
    fs::create_directories(shared);
    fs::create_directory_symlink(users, shared / "CXUndo");
    fs::create_symlink(users / "my_take.wav", shared / "0007.fw");

    const auto usersFilesIntact = [&]() -> ::testing::AssertionResult {
        for (const auto& [path, bytes] : usersFiles)
            if (!fs::is_regular_file(fs::symlink_status(path)) || fileBytes(path) != bytes)
                return ::testing::AssertionFailure() << path << " is gone or changed";
        if (!fs::is_symlink(fs::symlink_status(shared / "CXUndo")))
            return ::testing::AssertionFailure() << "the undo folder is no longer the user's link";
        return ::testing::AssertionSuccess();
    };
    // The undo buffer's files in the user's folder.
    const auto bufferFiles = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(users))
            if (std::regex_match(e.path().filename().string(), bufferName)) found.push_back(e.path());
        return found;
    };

    // A start empties the undo buffer.
    ::testing::AssertionResult started = ::testing::AssertionFailure();
    std::vector<fs::path> leftOfEarlier{fs::path("not looked at")};
    run([&](MainFrame&) {
        started = usersFilesIntact();
        leftOfEarlier = bufferFiles();
    });
    EXPECT_TRUE(started) << "after a start";
    EXPECT_TRUE(leftOfEarlier.empty()) << leftOfEarlier.front();
    EXPECT_FALSE(fs::exists(fs::symlink_status(shared / "0007.fw"))) << "the track's file that was a link goes";

    // An edit keeps the audio it takes out in the undo buffer, in the user's
    // folder; the crash leaves both folders as they are then.
    const test::TempDir images;
    const fs::path sharedImage = images.path() / "shared", usersImage = images.path() / "users";
    bool opened = false, backedUp = false;
    std::size_t kept = 0;
    ::testing::AssertionResult edited = ::testing::AssertionFailure();
    run([&](MainFrame& frame) {
        frame.resize(1200, 800);
        opened = open(wave);
        if (!opened) return;
        saveCrashBackup(true);
        const std::string backupBefore = fileBytes(crashBackupPath());
        selectTime(1.0f, 2.0f);
        press(Qt::Key_Delete);
        backedUp = test::serveUntil([&] { return fileBytes(crashBackupPath()) != backupBefore; }, 10s);
        kept = bufferFiles().size();
        edited = usersFilesIntact();
        copyFolder(sharedFolder(), sharedImage);
        copyFolder(users, usersImage);
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(backedUp);
    EXPECT_GT(kept, 0u) << "the undo buffer is kept in the folder the link leads to";
    EXPECT_TRUE(edited) << "after an edit";
    EXPECT_TRUE(usersFilesIntact()) << "after the program ends";

    for (const int answer : {kAnswerYes, kAnswerNo}) {
        SCOPED_TRACE(answer == kAnswerYes ? "the backup restored" : "the backup declined");
        copyFolder(sharedImage, sharedFolder());
        for (const auto& e : fs::directory_iterator(usersImage))
            if (std::regex_match(e.path().filename().string(), bufferName))
                fs::copy_file(e.path(), users / e.path().filename(), fs::copy_options::overwrite_existing);
        resetCrashBackupState();
        bridge.clear();
        bridge.queueAnswers({answer});
        std::uint32_t tracks = 0;
        ::testing::AssertionResult answered = ::testing::AssertionFailure();
        std::vector<fs::path> bufferAfter;
        run([&](MainFrame&) {
            tracks = trackDocument().trackCount;
            answered = usersFilesIntact();
            bufferAfter = bufferFiles();
        });
        EXPECT_EQ(tracks, answer == kAnswerYes ? 1u : 0u);
        EXPECT_TRUE(answered);
        if (answer == kAnswerNo) EXPECT_TRUE(bufferAfter.empty()) << "declined, nothing of the session is left";
        EXPECT_TRUE(usersFilesIntact()) << "after the program ends";
    }
}

// The files of a folder and what they hold, links by where they lead.
std::map<std::string, std::string> folderFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().lexically_relative(folder).string();
        files[name] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                      : e.is_regular_file() ? fileBytes(e.path())
                                            : "(folder)";
    }
    return files;
}

// A crash right after an edit that kept audio in the undo buffer, before the
// backup caught up with it, is restored the same whether the undo folder is
// a folder of its own or a symbolic link to a folder of the user's
// elsewhere: every track gets its own audio with its notes on it, nothing is
// said but the offer, and the user's files in the folder the link leads to
// stay as they were. The kill is the folders copied as the edit ends.
TEST_F(CrashBackupAudio, ACrashWithTheUndoFolderLinkedElsewhereGivesEveryTrackItsOwnAudio) {
    const fs::path shared = home.dataHome() / "Quillmark" / "Quillmark Shared";
    const fs::path users = docs / "larger disc";
    const std::vector<fs::path> waves = {test::writeTones(docs / "tones0.wav", kRecordings[0]),
                                         test::writeTones(docs / "tones1.wav", kRecordings[1])};
    const struct {
        const char* name;
        std::size_t recordings;
        std::function<void()> prepare;
        std::function<void()> edit;
        std::size_t tracksAfter;
    } edits[] = {
        {"the first of two tracks deleted with Ctrl+Del", 2, [] {},
         [] { QTest::keyClick(canvas()->window(), Qt::Key_Delete, Qt::ControlModifier); }, 1},
        {"time removed", 1, [] { selectTime(1.0f, 2.0f); }, [] { press(Qt::Key_Delete); }, 1},
    };
    const test::TempDir images;
    for (const bool linked : {false, true}) {
        for (const auto& c : edits) {
            SCOPED_TRACE(std::string(c.name) + (linked ? ", the undo folder a link" : ", the undo folder a folder"));
            fs::remove_all(shared);
            fs::remove_all(users);
            fs::create_directories(shared);
            if (linked) {
                fs::create_directories(users / "sub");
                std::ofstream(users / "my_notes.txt") << "notes of the user";
                std::ofstream(users / "sub" / "x.txt") << "x";
                fs::copy_file(waves[0], users / "my_take.wav");
                fs::create_directory_symlink(users, shared / "CXUndo");
            }
            const std::map<std::string, std::string> usersBefore = linked ? folderFiles(users) : std::map<std::string, std::string>();
            std::vector<TrackState> expected;
            std::size_t tracksEdited = 0;
            bool opened = true, changed = false;
            std::vector<std::string> keptWaves;
            bridge.clear();
            resetCrashBackupState();
            run([&](MainFrame& frame) {
                frame.resize(1200, 800);
                for (std::size_t i = 0; i < c.recordings && opened; ++i) opened = open(waves[i]);
                if (!opened) return;
                ASSERT_TRUE(selectTrack(0, false));
                c.prepare();
                QApplication::processEvents();
                saveCrashBackup(true);
                expected = documentState();
                // Keys go to the program's window, as the user's do.
                frame.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
                c.edit();
                tracksEdited = trackDocument().trackCount;
                changed = tracksEdited != expected.size() || test::trackSamples(0) != expected[0].samples;
                for (const auto& e : fs::directory_iterator(trackUndoFolder()))
                    if (e.path().extension() == ".fw") keptWaves.push_back(e.path().filename().string());
                copyFolder(shared, images.path() / "shared");
                if (linked) copyFolder(users, images.path() / "users");
            });
            ASSERT_TRUE(opened);
            ASSERT_EQ(tracksEdited, c.tracksAfter);
            ASSERT_TRUE(changed) << "the edit changed the tracks' audio";
            if (c.recordings == 2) {
                ASSERT_EQ(keptWaves.size(), 1u);
                EXPECT_TRUE(std::regex_match(keptWaves[0], std::regex("UndoW[0-9a-f]{4}\\.0\\.fw")))
                    << keptWaves[0] << ": the deleted track's wave is kept";
            }

            if (linked) copyFolder(images.path() / "users", users);
            std::vector<TrackState> restored;
            restart(images.path() / "shared", kAnswerYes, [&] { restored = documentState(); });
            ASSERT_EQ(restored.size(), expected.size());
            for (std::size_t t = 0; t < restored.size(); ++t) {
                SCOPED_TRACE("track " + std::to_string(t + 1));
                EXPECT_TRUE(restored[t].samples == expected[t].samples) << "the track has its own wave";
                EXPECT_EQ(restored[t].blocks, expected[t].blocks);
                EXPECT_EQ(restored[t].onsets, expected[t].onsets);
                EXPECT_TRUE(inStep(restored[t])) << "its notes lie on its tones";
            }
            const std::vector<test::RecordedBox> boxes = bridge.boxes();
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.size(), 1u) << "only the offer: " << boxes.back().text;
            if (linked) {
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(shared / "CXUndo")));
                EXPECT_EQ(folderFiles(users), usersBefore) << "the user's files stay and the undo buffer is emptied";
            }
        }
    }
}

// Set in the killed run: the folder of the recordings it opens and where it
// reports what it did.
constexpr const char* kChildVariable = "CX_CRASH_BACKUP_AUDIO_CHILD";

// The tracks as a restore must bring them back: per track its wave (length
// and a hash of the samples), its blocks, its notes' onsets and whether they
// lie on the wave's tones.
std::string tracksDescription() {
    std::ostringstream out;
    for (const TrackState& t : documentState()) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const std::int16_t v : t.samples) {
            hash ^= static_cast<std::uint16_t>(v);
            hash *= 1099511628211ull;
        }
        out << t.samples.size() << " samples " << hash << ", " << t.blocks << " blocks, onsets";
        for (const float onset : t.onsets) out << ' ' << onset;
        out << (inStep(t) ? ", in step" : ", not in step") << " | ";
    }
    return out.str();
}

// The fixture's steps for the killed run, which runs in the home of the test
// that starts it.
struct KilledRunSteps : CrashBackupAudio {
    using CrashBackupAudio::canvas;
    using CrashBackupAudio::open;
};

// The killed run: two recordings opened, the first deleted and time taken
// out of the other. It reports the track as the edits left it once the
// program has served its events after them, and serves on within the backup
// interval until it is killed.
TEST(CrashBackupAudioChild, EditsTheTracksAudioUntilKilled) {
    const char* folder = std::getenv(kChildVariable);
    if (!folder) GTEST_SKIP() << "run by CrashBackupAudio only";
    const fs::path there(folder);
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    test::RecordingUiBridge bridge;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    std::ofstream report(there / "report.txt");
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
        frame.resize(1200, 900);
        bool ok = KilledRunSteps::open(there / "first.wav") && KilledRunSteps::open(there / "second.wav") &&
                  selectTrack(0, false);
        if (ok) command(kDeleteCurrentTrack);
        ok = ok && trackDocument().trackCount == 1;
        if (ok) {
            selectTime(1.0f, 2.0f);
            QTest::keyClick(KilledRunSteps::canvas(), Qt::Key_Delete);
        }
        const std::string backupAfterEdits = fileBytes(crashBackupPath());
        report << "opened " << ok << "\n"
               << "edited " << tracksDescription() << "\n";
        const bool backedUp = test::serveUntil([&] { return fileBytes(crashBackupPath()) != backupAfterEdits; }, 20s);
        report << "backedUp " << backedUp << "\n"
               << "done\n";
        report.flush();
        test::serveUntil([] { return false; }, 300s);
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
}

// Set in the killed run whose undo folder is a link: the folder of the
// recordings it opens and of its report.
constexpr const char* kLinkedChildVariable = "CX_CRASH_BACKUP_LINKED_CHILD";

// The killed run: two recordings opened and backed up, then the first
// deleted with Ctrl+Del. It reports the tracks as the backup has them and the
// undo buffer's waves once the deletion is made, and is killed then, before
// it serves anything more (before the backup catches up).
TEST(CrashBackupAudioChild, DeletesATrackAndIsKilledAtOnce) {
    const char* folder = std::getenv(kLinkedChildVariable);
    if (!folder) GTEST_SKIP() << "run by CrashBackupAudio only";
    const fs::path there(folder);
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    test::RecordingUiBridge bridge;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    std::ofstream report(there / "report.txt");
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
        frame.resize(1200, 900);
        const bool ok = KilledRunSteps::open(there / "first.wav") && KilledRunSteps::open(there / "second.wav") &&
                        selectTrack(0, false);
        saveCrashBackup(true);
        report << "opened " << ok << "\n"
               << "backup " << tracksDescription() << "\n";
        frame.activateWindow();
        const bool active = QTest::qWaitForWindowActive(&frame);
        QTest::keyClick(&frame, Qt::Key_Delete, Qt::ControlModifier);
        report << "active " << active << "\n"
               << "tracks " << trackDocument().trackCount << "\n"
               << "kept";
        for (const auto& e : fs::directory_iterator(trackUndoFolder()))
            if (e.path().extension() == ".fw") report << ' ' << e.path().filename().string();
        report << "\ndone\n";
        report.flush();
        // Nothing more is served: the kill comes first.
        for (;;) ::pause();
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
}

// The user's undo folder is a link to a folder of theirs; the program is
// really killed (SIGKILL) right after a track's deletion; the next start,
// answered Yes, gives both tracks their own audio and says nothing more.
TEST_F(CrashBackupAudio, AProgramKilledAfterADeletionWithTheUndoFolderLinkedRestoresBothTracks) {
    if (std::getenv(kLinkedChildVariable)) GTEST_SKIP() << "the killed run itself";
    const fs::path shared = home.dataHome() / "Quillmark" / "Quillmark Shared";
    const fs::path users = docs / "larger disc";
    fs::create_directories(users);
    std::ofstream(users / "my_notes.txt") << "notes of the user";
    const std::map<std::string, std::string> usersBefore = folderFiles(users);
    fs::create_directories(shared);
    fs::create_directory_symlink(users, shared / "CXUndo");
    test::writeTones(docs / "first.wav", kRecordings[0]);
    test::writeTones(docs / "second.wav", kRecordings[1]);
    const std::string report =
        test::runUntilKilled(kLinkedChildVariable, "CrashBackupAudioChild.DeletesATrackAndIsKilledAtOnce", docs.path());
    ASSERT_NE(report.find("done\n"), std::string::npos) << report;
    ASSERT_EQ(test::reportValue(report, "opened"), "1") << report;
    ASSERT_EQ(test::reportValue(report, "active"), "1") << report;
    ASSERT_EQ(test::reportValue(report, "tracks"), "1") << report;
    EXPECT_TRUE(std::regex_match(test::reportValue(report, "kept"), std::regex("UndoW[0-9a-f]{4}\\.0\\.fw")))
        << report << "killed once the deleted track's wave is kept";

    std::string restored;
    resetCrashBackupState();
    bridge.clear();
    bridge.queueAnswers({kAnswerYes});
    run([&](MainFrame&) { restored = tracksDescription(); });
    ASSERT_FALSE(bridge.boxes().empty());
    EXPECT_EQ(bridge.boxes().size(), 1u) << bridge.boxes().back().text;
    EXPECT_EQ(restored, test::reportValue(report, "backup"));
    EXPECT_EQ(folderFiles(users), usersBefore);
}

TEST_F(CrashBackupAudio, AKilledProgramGivesTheRestoredTrackItsOwnAudioWithItsNotesOnIt) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the killed run itself";
    test::writeTones(docs / "first.wav", kRecordings[0]);
    test::writeTones(docs / "second.wav", kRecordings[1]);
    const std::string report =
        test::runUntilKilled(kChildVariable, "CrashBackupAudioChild.EditsTheTracksAudioUntilKilled", docs.path());
    ASSERT_NE(report.find("done\n"), std::string::npos) << report;
    ASSERT_EQ(test::reportValue(report, "opened"), "1") << report;
    const std::string edited = test::reportValue(report, "edited");
    EXPECT_NE(edited.find(", in step | "), std::string::npos) << edited;
    EXPECT_EQ(test::reportValue(report, "backedUp"), "1") << "the backup follows the edits of the tracks' audio";

    // The next start restores the backup: the track as the edits left it.
    std::string restored;
    resetCrashBackupState();
    bridge.clear();
    bridge.queueAnswers({kAnswerYes});
    run([&](MainFrame&) { restored = tracksDescription(); });
    ASSERT_FALSE(bridge.boxes().empty());
    EXPECT_EQ(bridge.boxes().size(), 1u) << bridge.boxes().back().text;
    EXPECT_EQ(restored, edited);
}

}  // namespace
}  // namespace cx
