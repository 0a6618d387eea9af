// The program's own files in the shared folder and its undo folder (the
// crash backup, its change log, the undo buffer's files and journals, the
// tracks' files) are written only as files the program makes there: a
// symbolic link found in the place of one, whether it was there at the start
// or put there while the program runs, is replaced as a link, and the file
// it leads to is never written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/data_folders.h"
#include "exchange/score_backup.h"
#include "exchange/score_undo_steps.h"
#include "score/page_store.h"
#include "tests/app/killed_run.h"
#include "tests/app/wave_program.h"
#include "trackdoc/crash_backup.h"
#include "trackview/track_undo_ring.h"

namespace cx {

// From exchange/score_file.h and tests/exchange/score_file_fixtures.h, whose
// score model cannot be included beside the wave view's headers.
bool writeScoreFile(const std::filesystem::path& path, bool quiet, int sendTarget, bool backupForm, bool keepVersion,
                    int requestedVersion);
namespace test {
void loadMinimalScore();
}  // namespace test

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::fileBytes;

// A file of the user's, as it must stay: its bytes and when it was written.
struct UsersFile {
    fs::path path;
    std::string bytes;
    timespec written{};
};

UsersFile usersFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    UsersFile f{path, bytes, {}};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) f.written = st.st_mtim;
    return f;
}

::testing::AssertionResult unchanged(const UsersFile& f) {
    struct stat st {};
    if (::lstat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return ::testing::AssertionFailure() << f.path << " is gone";
    if (fileBytes(f.path) != f.bytes)
        return ::testing::AssertionFailure() << f.path << " now holds " << fs::file_size(f.path) << " bytes";
    if (st.st_mtim.tv_sec != f.written.tv_sec || st.st_mtim.tv_nsec != f.written.tv_nsec)
        return ::testing::AssertionFailure() << f.path << " was written";
    return ::testing::AssertionSuccess();
}

// The program's file at `path` is no link (a file it made, or none).
::testing::AssertionResult noLink(const fs::path& path) {
    if (fs::is_symlink(fs::symlink_status(path))) return ::testing::AssertionFailure() << path << " is still a link";
    return ::testing::AssertionSuccess();
}

class OwnFiles : public test::WaveProgram {
protected:
    fs::path shared() const { return home.dataHome() / "Quillmark" / "Quillmark Shared"; }
    // Makes `name` in the shared folder a link to a new file of the user's.
    UsersFile linkToUsersFile(const fs::path& name) {
        const fs::path target = docs / ("users " + std::to_string(users_++) + ".txt");
        UsersFile f = usersFile(target, "a text file of the user's " + name.filename().string() + "\n");
        std::error_code ec;
        fs::create_directories((shared() / name).parent_path(), ec);
        fs::remove(shared() / name, ec);
        fs::create_symlink(target, shared() / name);
        return f;
    }

private:
    int users_ = 0;
};

TEST_F(OwnFiles, ABackupFoundAsALinkAtTheStartIsReplacedAsALink) {
    fs::create_directories(shared());
    const std::vector<fs::path> names = {"_CXBackupFile_", "_CXBackupFile_.name"};
    std::vector<UsersFile> users;
    for (const fs::path& name : names) users.push_back(linkToUsersFile(name));
    const fs::path wave = test::writeTones(docs / "tones.wav");
    // The backup offer is made and answered Yes; a wave opened is backed up.
    bridge.queueAnswers({kAnswerYes});
    bool backedUp = false;
    run([&](MainFrame& frame) {
        frame.resize(1200, 800);
        ASSERT_TRUE(open(wave));
        saveCrashBackup(true);
        backedUp = fs::is_regular_file(fs::symlink_status(crashBackupPath())) &&
                   fileBytes(crashBackupPath()).starts_with("Backup");
    });
    EXPECT_TRUE(backedUp) << "the backup is written as a file of its own";
    for (const UsersFile& f : users) EXPECT_TRUE(unchanged(f));
    for (const fs::path& name : names) EXPECT_TRUE(noLink(shared() / name));
}

TEST_F(OwnFiles, LinksPutInPlaceOfTheProgramsFilesWhileItRunsAreReplacedAsLinks) {
    const fs::path wave = test::writeTones(docs / "tones.wav");
    std::vector<UsersFile> users;
    std::vector<fs::path> names;
    const auto link = [&](const fs::path& name) {
        users.push_back(linkToUsersFile(name));
        names.push_back(name);
    };
    bool undone = false;
    run([&](MainFrame& frame) {
        frame.resize(1200, 800);
        // The first track's files.
        for (const char* name : {"0000.fw", "0000.ft", "0000.fi"}) link(name);
        ASSERT_TRUE(open(wave));
        saveCrashBackup(true);
        const std::vector<std::int16_t> opened = test::trackSamples(0);
        ASSERT_FALSE(opened.empty());
        // The backup, its log, and the undo buffer's next step.
        for (const char* name : {"_CXBackupFile_", "_CXBackupFile_.changes", "_CXBackupFile_.name", "CXUndo/Undo0000",
                                 "CXUndo/UndoD0000", "CXUndo/UndoW0000", "CXUndo/Undo0001", "CXUndo/UndoD0001",
                                 "CXUndo/UndoW0001"})
            link(name);
        // Strip Ends, the backup that follows it, and Undo.
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        key(Qt::Key_E, Qt::ControlModifier);
        ASSERT_NE(test::trackSamples(0), opened) << "the silence at the ends is taken out";
        test::serveUntil([] { return crashBackupDueInCs() > 0; }, 10s);
        key(Qt::Key_Z, Qt::ControlModifier);
        undone = test::trackSamples(0) == opened;
    });
    EXPECT_TRUE(undone) << "Undo puts the wave back";
    for (const UsersFile& f : users) EXPECT_TRUE(unchanged(f));
    for (const fs::path& name : names) EXPECT_TRUE(noLink(shared() / name));
}

// The score's files in the shared folder are the program's own as well: its
// backup, its undo buffer's snapshots and the page store's index replace a
// link put in their place. A score the user saves through a link of theirs
// is still written where the link leads.
TEST_F(OwnFiles, TheScoresBackupUndoAndPageIndexReplaceALinkAndTheUsersScoreFollowsOne) {
    const std::vector<fs::path> names = {"_BackupFile_", "Undo/Undo0000", "!Index"};
    std::vector<UsersFile> users;
    const fs::path saved = docs / "my score.opt";
    const fs::path savedLink = docs / "linked score.opt";
    std::ofstream(saved) << "an older copy";
    fs::create_symlink(saved, savedLink);
    bool backedUp = false, undoKept = false, indexed = false, savedThrough = false;
    std::vector<bool> written;
    run([&](MainFrame&) {
        test::loadMinimalScore();
        for (const fs::path& name : names) users.push_back(linkToUsersFile(name));
        backedUp = autoSaveScore(true, true);
        undoKept = pushScoreUndo(ScoreUndoSlot{});
        indexed = writePageIndex();
        savedThrough = writeScoreFile(savedLink, true, 0, false, false, 0);
        for (const fs::path& name : names) written.push_back(fs::is_regular_file(fs::symlink_status(shared() / name)));
    });
    EXPECT_TRUE(backedUp);
    EXPECT_TRUE(undoKept);
    EXPECT_TRUE(indexed);
    for (const UsersFile& f : users) EXPECT_TRUE(unchanged(f));
    ASSERT_EQ(written.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(written[i]) << names[i] << " is written as a file";
    ASSERT_TRUE(savedThrough);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(savedLink))) << "the user's link stays";
    EXPECT_NE(fileBytes(saved), "an older copy") << "the score is written where the link leads";
}

}  // namespace
}  // namespace cx
