#include "common/file_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/safe_save.h"
#include "platform/regular_file.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& p, const std::vector<unsigned char>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class FileHelpers : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(FileHelpers, IntegersAreWrittenInTheirByteOrderAndReadBack) {
    const fs::path p = dir / "values.bin";
    std::FILE* f = fileOpen(p, kFileWrite, false);
    ASSERT_NE(f, nullptr);
    fileWriteInt32BE(f, 0x12345678);
    fileWriteInt32(f, 0x12345678);
    fileWriteByte(f, 0x1FF);  // only the low byte
    fileWriteFloat(f, -1.5f);
    fileWriteDouble(f, 3.25);
    putInt16LE(0xBEEF, f);
    putInt64LE(0x0102030405060708ull, f);
    ASSERT_EQ(fileClose(f), nullptr);
    const auto bytes = readAll(p);
    ASSERT_EQ(bytes.size(), 4u + 4 + 1 + 4 + 8 + 2 + 8);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
              (std::vector<unsigned char>{0x12, 0x34, 0x56, 0x78, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(bytes[8], 0xFF);

    f = fileOpen(p, kFileRead, false);
    EXPECT_EQ(fileReadInt32BE(f), 0x12345678u);
    EXPECT_EQ(fileReadInt32(f), 0x12345678u);
    EXPECT_EQ(fileReadByte(f), 0xFF);
    EXPECT_EQ(fileReadFloat(f), -1.5f);
    EXPECT_EQ(fileReadDouble(f), 3.25);
    EXPECT_EQ(fileReadInt16(f), 0xBEEFu);
    EXPECT_EQ(getInt64LE(f), 0x0102030405060708ull);
    EXPECT_EQ(fileReadByte(f), -1);  // end of file
    fileClose(f);
}

TEST_F(FileHelpers, TwentyFourAndSixteenBitReadersInBothOrders) {
    const fs::path p = dir / "v.bin";
    writeAll(p, {0x01, 0x02, 0x03, 0x01, 0x02, 0x03, 0xFE, 0xFF, 0xFE, 0xFF});
    std::FILE* f = fileOpen(p, kFileRead, false);
    EXPECT_EQ(fileReadInt24(f), 0x030201u);
    EXPECT_EQ(fileReadInt24BE(f), 0x010203u);
    EXPECT_EQ(fileReadInt16(f), 0xFFFEu);
    EXPECT_EQ(fileReadInt16BE(f), 0xFEFFu);
    fileClose(f);
}

TEST_F(FileHelpers, WideStringsRoundTripIncludingFFBytesAndStopAtTheCapacity) {
    const fs::path p = dir / "w.bin";
    const std::u16string text = u"a\u00FF\uFF21z";
    std::FILE* f = fileOpen(p, kFileWrite, false);
    fileWriteWideString(f, text);
    fileWriteWideString(f, u"tail");
    fileClose(f);
    EXPECT_EQ(readAll(p).size(), (text.size() + 1 + 5) * 2);

    std::u16string got;
    f = fileOpen(p, kFileRead, false);
    fileReadWideString(f, got, 32);
    EXPECT_EQ(got, text);
    fileReadWideString(f, got, 1);  // capacity 1: only the terminator, nothing read
    EXPECT_EQ(got, u"");
    fileReadWideString(f, got, 3);  // two characters, the rest stays unread
    EXPECT_EQ(got, u"ta");
    fileReadWideString(f, got, 32);
    EXPECT_EQ(got, u"il");
    fileClose(f);
}

TEST_F(FileHelpers, NarrowStringsStopAtZeroOrTheEnd) {
    const fs::path p = dir / "s.bin";
    writeAll(p, {'a', 'b', 0, 'c', 'd'});
    std::FILE* f = fileOpen(p, kFileRead, false);
    std::string s;
    fileReadString(f, s);
    EXPECT_EQ(s, "ab");
    fileReadString(f, s);
    EXPECT_EQ(s, "cd");
    fileClose(f);
}

TEST_F(FileHelpers, ReadAndSkipReportWhatIsMissing) {
    const fs::path p = dir / "r.bin";
    writeAll(p, std::vector<unsigned char>(10, 7));
    std::FILE* f = fileOpen(p, kFileRead, false);
    ASSERT_EQ(fileSeek(f, 6), nullptr);
    EXPECT_EQ(fileSkip(f, 10), 6u);  // 4 bytes before the end
    fileSeek(f, 0);
    unsigned char buf[16];
    EXPECT_EQ(fileRead(f, buf, 16), 6u);
    EXPECT_EQ(fileSize(f), 10);
    fileClose(f);
}

TEST_F(FileHelpers, CopyDataWholeSourceAndAShortSource) {
    const fs::path src = dir / "src.bin", dst = dir / "dst.bin";
    std::vector<unsigned char> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    writeAll(src, data);
    std::FILE* s = fileOpen(src, kFileRead, false);
    std::FILE* d = fileOpen(dst, kFileWrite, false);
    EXPECT_EQ(fileCopyData(d, s, -1, 64), 1);
    fileClose(d);
    EXPECT_EQ(readAll(dst), data);
    // From a later position the whole length is more than is left.
    fileSeek(s, 100);
    d = fileOpen(dst, kFileWrite, false);
    EXPECT_EQ(fileCopyData(d, s, -1, 64), 0);
    fileClose(d);
    fileClose(s);
}

TEST_F(FileHelpers, AppendModeCreatesAndAppends) {
    const fs::path p = dir / "a.bin";
    std::FILE* f = fileOpen(p, kFileAppend, false);
    ASSERT_NE(f, nullptr);
    fileWriteByte(f, 1);
    fileClose(f);
    f = fileOpen(p, kFileAppend, false);
    fileWriteByte(f, 2);
    fileClose(f);
    EXPECT_EQ(readAll(p), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(fileOpen(p, 5, false), nullptr);  // unknown mode opens nothing
}

TEST_F(FileHelpers, FailedOpenWithReportShowsCannotOpenAndThePath) {
    test::RecordingUiBridge bridge;
    const fs::path p = dir / "missing" / "x.bin";
    EXPECT_EQ(fileOpen(p, kFileRead, true), nullptr);
    ASSERT_EQ(bridge.boxes().size(), 1u);
    EXPECT_EQ(bridge.boxes()[0].text, "Cannot open " + p.string());
    EXPECT_EQ(bridge.boxes()[0].caption, "Message from Quillmark Cantorixon");
    EXPECT_EQ(fileOpen(p, kFileRead, false), nullptr);
    EXPECT_EQ(bridge.boxes().size(), 1u);
}

TEST_F(FileHelpers, LoadChecksItsCapacityAndReportsFailures) {
    const fs::path p = dir / "l.bin";
    writeAll(p, {1, 2, 3, 4});
    unsigned char buf[4];
    std::int64_t size = 0;
    EXPECT_EQ(fileLoad(p, buf, sizeof buf, &size), nullptr);
    EXPECT_EQ(size, 4);
    unsigned char small[3];
    FileResult r = fileLoad(p, small, sizeof small);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->text, "File was not loaded properly");
    r = fileLoad(dir / "nope", buf, sizeof buf);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->text, "File could not be opened");
    r = fileDelete(dir / "nope");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->text, "File could not be deleted");
}

TEST_F(FileHelpers, ExistsTreatsFoldersAsAbsent) {
    fs::create_directory(dir / "folder");
    writeAll(dir / "file", {1});
    EXPECT_FALSE(fileExists(dir / "folder"));
    EXPECT_TRUE(fileExists(dir / "file"));
    EXPECT_FALSE(fileExists(dir / "none"));
}

TEST_F(FileHelpers, TruncateSetsTheLength) {
    writeAll(dir / "t", std::vector<unsigned char>(100, 1));
    EXPECT_EQ(truncateFile(dir / "t", 40), nullptr);
    EXPECT_EQ(fs::file_size(dir / "t"), 40u);
    EXPECT_EQ(truncateFile(dir / "absent", 10), nullptr);
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST_F(FileHelpers, EmptyFolderTreeRemovesMatchesKeepsDotFilesAndNeverFollowsLinks) {
    const fs::path root = dir / "shared-folder-for-tests";
    fs::create_directories(root / "TDir1" / "sub");
    writeAll(root / "TDir1" / "sub" / "a", {1});
    writeAll(root / "TDir2", {1});
    writeAll(root / "Keep", {1});
    writeAll(root / ".TDirHidden", {1});
    // A link inside the tree to a folder outside it: the link goes, the target stays.
    fs::create_directories(dir / "outside");
    writeAll(dir / "outside" / "precious", {1});
    fs::create_directory_symlink(dir / "outside", root / "TDir1" / "link");

    EXPECT_EQ(emptyFolderTree(root, "TDir"), 0);
    EXPECT_FALSE(fs::exists(root / "TDir1"));
    EXPECT_FALSE(fs::exists(root / "TDir2"));
    EXPECT_TRUE(fs::exists(root / "Keep"));
    EXPECT_TRUE(fs::exists(root / ".TDirHidden"));
    EXPECT_TRUE(fs::exists(dir / "outside" / "precious"));
}

TEST_F(FileHelpers, EmptyFolderTreeRefusesShortPatternsAndRoots) {
    EXPECT_EQ(emptyFolderTree("/", ""), 0);
    EXPECT_EQ(emptyFolderTree("/tmp", "x"), 0);
    EXPECT_EQ(emptyFolderTree("", "TDir"), 0);
    EXPECT_TRUE(fs::exists("/tmp"));
    // No prefix is no pattern of the program's: nothing goes.
    const fs::path root = dir / "shared-folder-for-tests";
    fs::create_directories(root);
    writeAll(root / "Keep", {1});
    EXPECT_EQ(emptyFolderTree(root, ""), 0);
    EXPECT_TRUE(fs::exists(root / "Keep"));
    const auto all = [](std::string_view) { return true; };
    EXPECT_EQ(removeOwnEntries("/", all, OwnFolders::Emptied), 0);
    EXPECT_EQ(removeOwnEntries("/tmp", all, OwnFolders::Emptied), 0);
    EXPECT_TRUE(fs::exists("/tmp"));
}

// A folder of the program's that is a symbolic link to a folder of the
// user's (moved to a larger disc, say) is used through the link, but only
// the names the program gives its files go there: the user's files and
// folders stay, a link with one of the program's names goes itself and what
// it leads to stays, and a folder with such a name stays unless folders are
// to be emptied, and then it goes without anything outside it.
TEST_F(FileHelpers, RemoveOwnEntriesTakesOnlyTheProgramsNamesAndFollowsNoLink) {
    const fs::path users = dir / "the user's bigger disc";
    const fs::path linked = dir / "shared-folder-for-tests" / "Undo";
    const auto own = [](std::string_view name) { return name.starts_with("Own"); };
    for (const OwnFolders folders : {OwnFolders::Left, OwnFolders::Emptied}) {
        const bool emptied = folders == OwnFolders::Emptied;
        SCOPED_TRACE(emptied ? "folders emptied" : "folders left");
        fs::remove_all(dir / "shared-folder-for-tests");
        fs::remove_all(users);
        fs::create_directories(users / "sub");
        fs::create_directories(linked.parent_path());
        fs::create_directory_symlink(users, linked);
        const fs::path usersFiles[] = {users / "my_notes.txt", users / "my_take.wav", users / "sub" / "x.txt",
                                       users / ".OwnHidden"};
        for (const fs::path& p : usersFiles) writeAll(p, {7});
        writeAll(users / "Own0000", {1});
        writeAll(users / "Own0001", {1});
        fs::create_symlink(users / "my_take.wav", users / "OwnLinkToAFile");
        fs::create_directory_symlink(users / "sub", users / "OwnLinkToAFolder");
        fs::create_directories(users / "OwnFolder");
        fs::create_directory_symlink(users / "sub", users / "OwnFolder" / "link");
        writeAll(users / "OwnFolder" / "inside", {1});

        EXPECT_EQ(removeOwnEntries(linked, own, folders), emptied ? 5 : 4);
        for (const fs::path& p : usersFiles) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
            EXPECT_EQ(readAll(p), std::vector<unsigned char>{7}) << p;
        }
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(linked))) << "the link to the user's folder stays";
        for (const char* name : {"Own0000", "Own0001", "OwnLinkToAFile", "OwnLinkToAFolder"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(users / name))) << name;
        EXPECT_EQ(fs::exists(users / "OwnFolder" / "inside"), !emptied);
    }
}

TEST_F(FileHelpers, SafeSaveReplacesTheTargetOnlyOnCommit) {
    const fs::path target = dir / "doc.bin";
    writeAll(target, {9, 9});
    {
        SafeSave save(target);
        ASSERT_TRUE(save.isOpen());
        fileWriteByte(save.file(), 1);
        // abandoned: the last good copy stays
    }
    EXPECT_EQ(readAll(target), (std::vector<unsigned char>{9, 9}));
    {
        SafeSave save(target);
        fileWriteByte(save.file(), 1);
        EXPECT_TRUE(save.commit());
    }
    EXPECT_EQ(readAll(target), (std::vector<unsigned char>{1}));
    // Nothing but the target is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(FileHelpers, SafeSaveKeepsTheModeOfTheFileItReplaces) {
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                                 fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
        const fs::path target = dir / "private.bin";
        writeAll(target, {9});
        fs::permissions(target, mode, fs::perm_options::replace);
        SafeSave save(target);
        ASSERT_TRUE(save.isOpen());
        fileWriteByte(save.file(), 1);
        ASSERT_TRUE(save.commit());
        EXPECT_EQ(readAll(target), (std::vector<unsigned char>{1}));
        EXPECT_EQ(fs::status(target).permissions(), mode);
    }
}

TEST_F(FileHelpers, SafeSaveRefusesAReadOnlyTargetAndLeavesIt) {
    const fs::path target = dir / "kept.bin";
    writeAll(target, {9, 9});
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
    {
        SafeSave save(target);
        EXPECT_FALSE(save.isOpen());
        EXPECT_FALSE(save.commit());
    }
    EXPECT_EQ(readAll(target), (std::vector<unsigned char>{9, 9}));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::group_read);
    // Nor is a pipe replaced by a plain file (nor a device, nor a socket).
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(SafeSave(dir / "pipe").isOpen());
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);
}

TEST_F(FileHelpers, SafeSaveWritesThroughASymbolicLinkToItsFile) {
    fs::create_directory(dir / "real");
    const fs::path file = dir / "real" / "doc.bin";
    writeAll(file, {9});
    struct Case {
        const char* what;
        fs::path link;
        fs::path to;
    } cases[] = {
        {"absolute link", dir / "absolute.bin", file},
        {"relative link", dir / "relative.bin", fs::path("real") / "doc.bin"},
        {"link to a link", dir / "chain.bin", dir / "absolute.bin"},
    };
    unsigned char value = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_symlink(c.to, c.link);
        SafeSave save(c.link);
        ASSERT_TRUE(save.isOpen());
        fileWriteByte(save.file(), value);
        ASSERT_TRUE(save.commit());
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(fs::read_symlink(c.link), c.to);
        EXPECT_EQ(readAll(file), (std::vector<unsigned char>{value}));
        ++value;
    }
    // A link that leads nowhere new: the file it names is made; a loop of
    // links cannot be saved through.
    fs::create_symlink(dir / "real" / "new.bin", dir / "dangling.bin");
    {
        SafeSave save(dir / "dangling.bin");
        ASSERT_TRUE(save.isOpen());
        fileWriteByte(save.file(), 7);
        ASSERT_TRUE(save.commit());
    }
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.bin"));
    EXPECT_EQ(readAll(dir / "real" / "new.bin"), (std::vector<unsigned char>{7}));
    fs::create_symlink(dir / "loop-b", dir / "loop-a");
    fs::create_symlink(dir / "loop-a", dir / "loop-b");
    EXPECT_FALSE(SafeSave(dir / "loop-a").isOpen());
}

// The program's own files are written only as files it makes: a link in the
// place of one, however it leads on, gives way as a link to the new file
// (a save, or a file made new), is refused when the file is appended to or
// cut, and what it leads to is never written.
TEST_F(FileHelpers, TheProgramsOwnFilesGiveALinkInTheirPlaceWayAndNeverWriteThroughIt) {
    fs::create_directory(dir / "real");
    const fs::path file = dir / "real" / "doc.bin";
    const struct {
        const char* what;
        fs::path to;  // what the link leads to, from its folder
    } links[] = {
        {"an absolute link", file},
        {"a relative link", fs::path("real") / "doc.bin"},
        {"a link to a link", dir / "other.bin"},
        {"a link that leads nowhere", dir / "real" / "new.bin"},
        {"a link to itself", dir / "own.bin"},
    };
    const struct {
        const char* what;
        std::function<bool(const fs::path&)> write;
        bool replaces;  // the link gives way to a file of the program's
    } writes[] = {
        {"a save",
         [](const fs::path& p) {
             SafeSave save(p, SafeSave::Links::Replaced);
             return save.isOpen() && fileWriteByte(save.file(), 5) == 0 && save.commit();
         },
         true},
        {"a file made new",
         [](const fs::path& p) {
             std::FILE* f = createOwnFile(p);
             return f && std::fputc(5, f) == 5 && std::fclose(f) == 0;
         },
         true},
        {"an append", [](const fs::path& p) { return appendOwnFile(p) != nullptr; }, false},
        {"a cut", [](const fs::path& p) { return resizeOwnFile(p, 0); }, false},
    };
    for (const auto& w : writes) {
        for (const auto& l : links) {
            SCOPED_TRACE(std::string(w.what) + " over " + l.what);
            writeAll(file, {9});
            fs::remove(dir / "other.bin");
            fs::create_symlink(file, dir / "other.bin");
            fs::remove(dir / "real" / "new.bin");
            const fs::path own = dir / "own.bin";
            fs::remove(own);
            fs::create_symlink(l.to, own);
            EXPECT_EQ(w.write(own), w.replaces);
            EXPECT_EQ(readAll(file), (std::vector<unsigned char>{9})) << "the file the link leads to is not written";
            EXPECT_FALSE(fs::exists(dir / "real" / "new.bin"));
            if (w.replaces) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(own)));
                EXPECT_EQ(readAll(own), (std::vector<unsigned char>{5}));
            } else {
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(own)));
            }
        }
    }
    // A file of the program's own is saved, made new, appended to and cut
    // as before.
    const fs::path own = dir / "own.bin";
    fs::remove(own);
    writeAll(own, {1, 2, 3});
    std::FILE* f = appendOwnFile(own);
    ASSERT_NE(f, nullptr);
    std::fputc(4, f);
    std::fclose(f);
    EXPECT_EQ(readAll(own), (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_TRUE(resizeOwnFile(own, 2));
    EXPECT_EQ(readAll(own), (std::vector<unsigned char>{1, 2}));
    f = createOwnFile(own);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(readAll(own).empty());
}

// A save in a child process, stopped half-way: the child makes its
// temporary, writes part of the file and waits until it is killed.
class HalfWaySave {
public:
    explicit HalfWaySave(const fs::path& target) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            SafeSave save(target);
            const std::vector<unsigned char> part(4096, 7);
            std::fwrite(part.data(), 1, part.size(), save.file());
            std::fflush(save.file());
            const char ok = save.isOpen() ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        started_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~HalfWaySave() { kill(); }
    bool started() const { return started_; }
    // SIGKILL: no exit code of the program runs, as when the power goes.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

// The temporaries of saves to a target in its folder.
std::vector<fs::path> temporariesOf(const fs::path& target) {
    std::vector<fs::path> found;
    const std::string prefix = "." + target.filename().string() + ".saving-";
    for (const auto& e : fs::directory_iterator(target.parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
    return found;
}

void ageBy(const fs::path& p, std::chrono::seconds age) {
    fs::last_write_time(p, fs::last_write_time(p) - age);
}

// A save killed half-way leaves its temporary beside the intact target; the
// next save into the folder removes it. A temporary that a running save
// holds (in another process) stays, however old, and so does one written to
// a moment ago (a save that takes no lock).
TEST_F(FileHelpers, TheNextSaveRemovesWhatAKilledSaveLeftAndNothingOfARunningOne) {
    const fs::path target = dir / "a.qcx";
    const fs::path other = dir / "b.qcx";
    writeAll(target, {9, 9});
    {
        HalfWaySave killed(target);
        ASSERT_TRUE(killed.started());
        killed.kill();
    }
    const auto leftovers = temporariesOf(target);
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(readAll(target), (std::vector<unsigned char>{9, 9}));
    HalfWaySave running(other);
    ASSERT_TRUE(running.started());
    ASSERT_EQ(temporariesOf(other).size(), 1u);
    const fs::path fresh = dir / ".c.qcx.saving-Ab12Cd";
    writeAll(fresh, {1});
    // Both found a while after: the kill lies minutes back.
    ageBy(leftovers[0], std::chrono::minutes(10));
    ageBy(temporariesOf(other)[0], std::chrono::minutes(10));

    {
        SafeSave save(target);
        ASSERT_TRUE(save.isOpen());
        fileWriteByte(save.file(), 1);
        ASSERT_TRUE(save.commit());
    }
    EXPECT_EQ(readAll(target), (std::vector<unsigned char>{1}));
    EXPECT_TRUE(temporariesOf(target).empty());
    EXPECT_EQ(temporariesOf(other).size(), 1u);  // its save still runs
    EXPECT_TRUE(fs::exists(fresh));

    // Once that save is killed too, a later save into the folder takes its
    // leftover; other names that only look alike are never touched.
    running.kill();
    const fs::path lookAlikes[] = {dir / ".d.qcx.saving-abc", dir / "e.qcx.saving-abcdef", dir / ".f.qcx.saved-abcdef"};
    for (const fs::path& p : lookAlikes) {
        writeAll(p, {2});
        ageBy(p, std::chrono::minutes(10));
    }
    ageBy(fresh, std::chrono::minutes(10));
    {
        SafeSave save(dir / "g.qcx");
        ASSERT_TRUE(save.commit());
    }
    EXPECT_TRUE(temporariesOf(other).empty());
    EXPECT_FALSE(fs::exists(fresh));
    for (const fs::path& p : lookAlikes) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(FileHelpers, SafeSaveIntoAMissingFolderFailsCleanly) {
    SafeSave save(dir / "no-such-folder" / "doc.bin");
    EXPECT_FALSE(save.isOpen());
    EXPECT_FALSE(save.commit());
}

TEST_F(FileHelpers, SafeSaveReportsAFullDisc) {
    // /dev/full accepts the open and fails every write; a save through a
    // temporary on it cannot be made, so use the stream error path directly.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "/dev/full not available";
    std::setvbuf(full, nullptr, _IONBF, 0);
    fileWriteInt32(full, 1);
    EXPECT_FALSE(fileStreamOk(full));
    std::fclose(full);
}

}  // namespace
}  // namespace cx
