#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <functional>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/saving_temporary.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class Registry : public ::testing::Test {
protected:
    fs::path userFile() const { return registryFilePath(RegistryScope::User); }

    // Opens SOFTWARE\Test\<name> for writing in the user scope.
    RegistryKey openTestKey(const char* name = "Key") {
        RegistryKey software, key;
        EXPECT_EQ(RegistryKey::root(RegistryScope::User).openSubKey("SOFTWARE", RegistryAccess::Read, software),
                  kRegistryOk);
        EXPECT_EQ(software.createSubKey(std::string("Test\\") + name, RegistryAccess::ReadWrite, key), kRegistryOk);
        return key;
    }

    test::TempHome home;
};

TEST_F(Registry, ValuesOfEveryKindSurviveClosingAndReopening) {
    const std::string awkward = "quote \" backslash \\ newline \n tab \t caf\xC3\xA9 \x01";
    const std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x2C, 0x0A};
    {
        RegistryKey key = openTestKey();
        EXPECT_EQ(key.writeString("Text", awkward), kRegistryOk);
        EXPECT_EQ(key.writeString("Empty", ""), kRegistryOk);
        EXPECT_EQ(key.writeString("", "default value"), kRegistryOk);
        EXPECT_EQ(key.writeDword("Number", 0xFFFFFFFEu), kRegistryOk);
        EXPECT_EQ(key.writeBinary("Block", bytes.data(), bytes.size()), kRegistryOk);
        EXPECT_EQ(key.writeBinary("No bytes", nullptr, 0), kRegistryOk);
        EXPECT_EQ(key.writeString("Name with \"quotes\" = sign", "x"), kRegistryOk);
        // Nothing is written while a key of the scope is open.
        EXPECT_FALSE(fs::exists(userFile()));
    }
    ASSERT_TRUE(fs::exists(userFile()));

    RegistryKey key = openTestKey();
    std::string text;
    std::uint32_t number = 0;
    std::vector<std::uint8_t> block;
    EXPECT_EQ(key.readString("text", text), kRegistryOk);  // names compare without case
    EXPECT_EQ(text, awkward);
    EXPECT_EQ(key.readString("Empty", text), kRegistryOk);
    EXPECT_EQ(text, "");
    EXPECT_EQ(key.readString("", text), kRegistryOk);
    EXPECT_EQ(text, "default value");
    EXPECT_EQ(key.readDword("NUMBER", number), kRegistryOk);
    EXPECT_EQ(number, 0xFFFFFFFEu);
    EXPECT_EQ(key.readBinary("Block", block), kRegistryOk);
    EXPECT_EQ(block, bytes);
    EXPECT_EQ(key.readBinary("No bytes", block), kRegistryOk);
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(key.readString("Name with \"quotes\" = sign", text), kRegistryOk);
    // Missing values, values of another kind, missing keys.
    EXPECT_EQ(key.readString("Missing", text), kRegistryNotFound);
    EXPECT_EQ(key.readDword("Text", number), kRegistryInvalidData);
    EXPECT_EQ(key.readString("Number", text), kRegistryInvalidData);
    RegistryKey other;
    EXPECT_EQ(RegistryKey::root(RegistryScope::User).openSubKey("SOFTWARE\\Test\\Nope", RegistryAccess::Read, other),
              kRegistryNotFound);
    EXPECT_EQ(RegistryKey::root(RegistryScope::User).openSubKey("software\\TEST\\key", RegistryAccess::Read, other),
              kRegistryOk);
}

TEST_F(Registry, TheScopesAreSeparateFiles) {
    {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::root(RegistryScope::Machine).createSubKey("SOFTWARE\\M", RegistryAccess::ReadWrite, key),
                  kRegistryOk);
        key.writeDword("v", 1);
    }
    EXPECT_TRUE(fs::exists(registryFilePath(RegistryScope::Machine)));
    EXPECT_FALSE(fs::exists(userFile()));
    EXPECT_EQ(registryFilePath(RegistryScope::Machine).parent_path(), home.configHome() / "Quillmark");
    RegistryKey key;
    EXPECT_EQ(RegistryKey::root(RegistryScope::User).openSubKey("SOFTWARE\\M", RegistryAccess::Read, key),
              kRegistryNotFound);
}

TEST_F(Registry, CreateTellsWhetherTheKeyIsNew) {
    bool created = false;
    RegistryKey key, again;
    const RegistryKey root = RegistryKey::root(RegistryScope::User);
    ASSERT_EQ(root.createSubKey("SOFTWARE\\A\\B", RegistryAccess::ReadWrite, key, &created), kRegistryOk);
    EXPECT_TRUE(created);
    ASSERT_EQ(root.createSubKey("SOFTWARE\\A\\B", RegistryAccess::ReadWrite, again, &created), kRegistryOk);
    EXPECT_FALSE(created);
    // The keys above are made too.
    ASSERT_EQ(root.openSubKey("SOFTWARE\\A", RegistryAccess::Read, again), kRegistryOk);
    for (const char* bad : {"SOFTWARE\\\\B", "SOFTWARE\\", "SOFTWARE\\a\nb"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(root.createSubKey(bad, RegistryAccess::ReadWrite, again), kRegistryInvalidParameter);
    }
}

TEST_F(Registry, SavingReplacesTheFileWholeAndLeavesNoTemporaryFiles) {
    {
        RegistryKey key = openTestKey();
        key.writeString("v", "one");
    }
    {
        RegistryKey key = openTestKey();
        key.writeString("v", "two");
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(userFile().parent_path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"user.settings"});
    const std::string text = readFile(userFile());
    EXPECT_NE(text.find("\"v\"=\"two\""), std::string::npos);
    EXPECT_EQ(text.find("one"), std::string::npos);
}

// Every cut of a store file short of its end keeps the whole lines before
// the cut and nothing of the line it cuts, and says that the file was cut.
TEST(RegistryTreeText, ACutFileKeepsTheWholeLinesBeforeTheCut) {
    RegistryTree tree;
    tree.createKey("SOFTWARE\\Q\\Section");
    RegistryValue s{RegistryType::String, "C:\\Music\\song \"1\"", 0, {}};
    RegistryValue d{RegistryType::Dword, "", 0x12345678, {}};
    RegistryValue b{RegistryType::Binary, "", 0, {1, 2, 3, 4, 5}};
    tree.setValue("SOFTWARE\\Q\\Section", "s", s);
    tree.setValue("SOFTWARE\\Q\\Section", "d", d);
    tree.setValue("SOFTWARE\\Q\\Section", "b", b);
    const std::string text = tree.serialise();

    RegistryTree back;
    ASSERT_TRUE(back.parse(text));
    ASSERT_NE(back.findValue("software\\q\\section", "S"), nullptr);
    EXPECT_EQ(back.findValue("SOFTWARE\\Q\\Section", "s")->text, s.text);
    EXPECT_EQ(back.findValue("SOFTWARE\\Q\\Section", "d")->dword, 0x12345678u);
    EXPECT_EQ(back.findValue("SOFTWARE\\Q\\Section", "b")->bytes, b.bytes);

    const std::size_t endLine = text.rfind("; end");
    for (std::size_t cut = 1; cut < endLine; ++cut) {
        SCOPED_TRACE(cut);
        RegistryTree t;
        const std::string part = text.substr(0, cut);
        const auto report = t.parse(part);
        EXPECT_TRUE(report.cutShort);
        EXPECT_FALSE(report.intact());
        EXPECT_TRUE(t.hasKey("SOFTWARE"));  // the predefined key is always there
        // A value is there exactly when its whole line (with its line end) is.
        for (const char* name : {"s", "d", "b"}) {
            const std::string line = std::string("\"") + name + "\"=";
            const std::size_t at = text.find(line);
            const bool whole = cut > text.find('\n', at);
            const RegistryValue* v = t.findValue("SOFTWARE\\Q\\Section", name);
            EXPECT_EQ(v != nullptr, whole) << name;
            if (v) {
                EXPECT_EQ(v->type, back.findValue("SOFTWARE\\Q\\Section", name)->type);
            }
        }
    }
}

TEST(RegistryTreeText, ADamagedLineIsSkippedAndTheRestIsRead) {
    const std::string head = "; Quillmark settings store\n[SOFTWARE\\Q]\n\"ok\"=dword:00000001\n";
    const std::string tail = "\"after\"=\"kept\"\n[SOFTWARE\\R]\n\"other\"=dword:00000002\n; end\n";
    const char* badLines[] = {
        "\"x\"=dword:123",          // too few digits
        "\"x\"=dword:1234567g",     // not hexadecimal
        "\"x\"=hex:01,0",           // half a byte
        "\"x\"=hex:01;02",          // wrong separator
        "\"x\"=\"unterminated",     // no closing quote
        "\"x\"=\"a\" trailing",     // text after the value
        "\"x\"=\"bad \\q escape\"",  // unknown escape
        "\"x\"=text",               // unknown kind
        "x=\"a\"",                  // unquoted name
        "garbage \x01\x02\xFF",
    };
    for (const char* line : badLines) {
        SCOPED_TRACE(line);
        RegistryTree t;
        const auto report = t.parse(head + line + "\n" + tail);
        EXPECT_EQ(report.skippedLines, 1);
        EXPECT_FALSE(report.cutShort);
        EXPECT_EQ(t.findValue("SOFTWARE\\Q", "x"), nullptr);
        ASSERT_NE(t.findValue("SOFTWARE\\Q", "ok"), nullptr);
        ASSERT_NE(t.findValue("SOFTWARE\\Q", "after"), nullptr);
        EXPECT_EQ(t.findValue("SOFTWARE\\Q", "after")->text, "kept");
        ASSERT_NE(t.findValue("SOFTWARE\\R", "other"), nullptr);
    }
    // The values under a damaged key line have no key to go to: they are
    // left out with it, and the next whole key is read.
    for (const char* keyLine : {"[]", "[SOFTWARE\\\\Q]", "[SOFTWARE\\Q"}) {
        SCOPED_TRACE(keyLine);
        RegistryTree t;
        const auto report = t.parse(head + keyLine + "\n\"lost\"=\"x\"\n" + tail);
        EXPECT_EQ(report.skippedLines, 3);  // the key line and the two values before [SOFTWARE\R]
        EXPECT_EQ(t.findValue("SOFTWARE\\Q", "lost"), nullptr);
        EXPECT_EQ(t.findValue("SOFTWARE\\Q", "after"), nullptr);
        ASSERT_NE(t.findValue("SOFTWARE\\Q", "ok"), nullptr);
        ASSERT_NE(t.findValue("SOFTWARE\\R", "other"), nullptr);
    }
    RegistryTree t;
    EXPECT_TRUE(t.parse(head + "; end\n"));
    EXPECT_TRUE(t.parse(""));  // an empty file is an empty store
    const auto noHeader = t.parse("[SOFTWARE\\Q]\n\"ok\"=dword:00000001\n; end\n");
    EXPECT_EQ(noHeader.skippedLines, 1);
    EXPECT_NE(t.findValue("SOFTWARE\\Q", "ok"), nullptr);
    const auto noEnd = t.parse(head);
    EXPECT_TRUE(noEnd.cutShort);
    EXPECT_EQ(noEnd.skippedLines, 0);
    EXPECT_NE(t.findValue("SOFTWARE\\Q", "ok"), nullptr);
    EXPECT_EQ(t.parse(head + "; end\n\"late\"=\"x\"\n").skippedLines, 1);  // anything after the end
    EXPECT_EQ(t.findValue("SOFTWARE\\Q", "late"), nullptr);
}

// A deeply nested key reads with every key above it, each in the case first
// written, and its file reads back to the same text; a key made again after
// part of its path was removed gets the missing keys back.
TEST(RegistryTreeText, DeepKeysReadWithEveryKeyAboveThem) {
    std::string path = "SOFTWARE";
    for (int i = 0; i < 400; ++i) path += (i % 2 ? "\\Level" : "\\level") + std::to_string(i);
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string text = "; Quillmark settings store\n[" + path + "]\n\"v\"=dword:00000007\n[" + upper +
                             "\\Last]\n\"w\"=\"x\"\n; end\n";
    RegistryTree tree;
    ASSERT_TRUE(tree.parse(text));
    std::string prefix = "SOFTWARE";
    for (int i = 0; i < 400; ++i) {
        const std::string name = (i % 2 ? "Level" : "level") + std::to_string(i);
        ASSERT_EQ(tree.subKeyNames(prefix), std::vector<std::string>{name}) << prefix;
        prefix += "\\" + name;
    }
    EXPECT_EQ(tree.subKeyNames(path), std::vector<std::string>{"Last"});
    ASSERT_NE(tree.findValue(upper, "V"), nullptr);
    EXPECT_EQ(tree.findValue(path, "v")->dword, 7u);
    ASSERT_NE(tree.findValue(path + "\\last", "w"), nullptr);

    const std::string written = tree.serialise();
    RegistryTree back;
    ASSERT_TRUE(back.parse(written));
    EXPECT_EQ(back.serialise(), written);

    const std::string middle = path.substr(0, path.find("\\level200"));
    ASSERT_TRUE(back.deleteKeyTree(middle + "\\level200"));
    EXPECT_FALSE(back.hasKey(path));
    ASSERT_TRUE(back.createKey(path));
    EXPECT_TRUE(back.hasKey(middle + "\\level200\\Level201"));
    EXPECT_EQ(back.subKeyNames(middle), std::vector<std::string>{"level200"});
    EXPECT_EQ(back.findValue(path, "v"), nullptr);
}

TEST_F(Registry, ADamagedFileIsCopiedOnceBeforeItIsWrittenOverAndNotedOnce) {
    resetRegistryFileNotices();
    const std::string damaged =
        "; Quillmark settings store\n[SOFTWARE\\Test\\Key]\n\"v\"=\"kept\"\n\x01\x02garbage\n\"w\"=dword:0000";
    writeFile(userFile(), damaged);
    {
        RegistryKey key = openTestKey();
        std::string text;
        EXPECT_EQ(key.readString("v", text), kRegistryOk);
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(key.readString("w", text), kRegistryNotFound);  // cut inside its value
        key.writeString("v", "fresh");
    }
    {
        RegistryKey key = openTestKey();  // the file written over reads whole
        std::string text;
        EXPECT_EQ(key.readString("v", text), kRegistryOk);
        EXPECT_EQ(text, "fresh");
    }
    const fs::path copy = userFile().string() + ".damaged";
    EXPECT_EQ(readFile(copy), damaged);
    RegistryTree t;
    EXPECT_TRUE(t.parse(readFile(userFile())));
    ASSERT_NE(t.findValue("SOFTWARE\\Test\\Key", "v"), nullptr);
    EXPECT_EQ(t.findValue("SOFTWARE\\Test\\Key", "v")->text, "fresh");
    const RegistryFileNotice expected{RegistryFileNotice::Kind::Damaged, RegistryScope::User, userFile(), copy, 1, true};
    EXPECT_EQ(takeRegistryFileNotices(), std::vector<RegistryFileNotice>{expected});

    // Damaged again later: a second copy, the first one stays.
    writeFile(userFile(), damaged + "x");
    { RegistryKey key = openTestKey(); key.writeString("v", "again"); }
    EXPECT_EQ(readFile(copy), damaged);
    EXPECT_EQ(readFile(userFile().string() + ".damaged-2"), damaged + "x");
    EXPECT_EQ(takeRegistryFileNotices().size(), 1u);
}

TEST_F(Registry, ADamagedFileWhoseCopyCannotBeKeptIsNeverWrittenOver) {
    resetRegistryFileNotices();
    const std::string damaged = "; Quillmark settings store\n[SOFTWARE\\Test\\Key]\n\"v\"=\"kept\"\nbroken\n; end\n";
    writeFile(userFile(), damaged);
    // A folder stands where the copy would go, and where every numbered copy would.
    fs::create_directories(userFile().string() + ".damaged");
    for (int n = 2; n < 100; ++n) fs::create_directory(userFile().string() + ".damaged-" + std::to_string(n));
    {
        RegistryKey software, key;
        ASSERT_EQ(RegistryKey::root(RegistryScope::User).openSubKey("SOFTWARE", RegistryAccess::Read, software),
                  kRegistryOk);
        ASSERT_EQ(software.openSubKey("Test\\Key", RegistryAccess::Read, key), kRegistryOk);
        std::string text;
        EXPECT_EQ(key.readString("v", text), kRegistryOk);
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(key.writeString("v", "changed"), kRegistryAccessDenied);
    }
    EXPECT_EQ(readFile(userFile()), damaged);
    const auto notices = takeRegistryFileNotices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0].kind, RegistryFileNotice::Kind::Damaged);
    EXPECT_TRUE(notices[0].copy.empty());
}

// A store that may not be written, whether its permissions say so (the
// superuser included) or the system refuses the write itself: what it holds
// is read, keys and values are made and changed for the session, and the
// file and its folder are left exactly as they were. The notice names the
// file or the folder that refuses.
TEST_F(Registry, AStoreThatMayNotBeWrittenIsReadAndChangedForTheSessionOnly) {
    const fs::path folder = userFile().parent_path();
    const struct Case {
        const char* what;
        bool stored;  // a file with a value is there before
        fs::perms fileMode, folderMode;
        int refusal;  // what the file system answers a new file in the folder
        fs::path named;
        const char* cause;
    } cases[] = {
        {"a file without write permission", true, fs::perms::owner_read | fs::perms::group_read, fs::perms::owner_all,
         0, userFile(), ""},
        {"an empty folder without write permission", false, fs::perms::none,
         fs::perms::owner_read | fs::perms::owner_exec, 0, folder, ""},
        {"a file in a folder without write permission", true, fs::perms::owner_read | fs::perms::owner_write,
         fs::perms::owner_read | fs::perms::owner_exec, 0, folder, ""},
        {"a folder on a read-only file system", true, fs::perms::owner_read | fs::perms::owner_write,
         fs::perms::owner_all, EROFS, folder, "read-only file system"},
        {"a folder whose new files are refused", false, fs::perms::none, fs::perms::owner_all, EACCES, folder,
         "permission is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        resetRegistryFileNotices();
        if (c.stored) {
            RegistryKey key = openTestKey();
            key.writeString("v", "stored");
        } else {
            fs::create_directories(folder);
        }
        const std::string before = c.stored ? readFile(userFile()) : std::string();
        if (c.stored) fs::permissions(userFile(), c.fileMode, fs::perm_options::replace);
        fs::permissions(folder, c.folderMode, fs::perm_options::replace);
        setSavingRefusal([&](const fs::path& in) { return in == folder ? c.refusal : 0; });
        resetRegistryFileNotices();

        for (int round = 0; round < 2; ++round) {
            RegistryKey key = openTestKey(round == 0 ? "Key" : "Other");
            ASSERT_TRUE(key.isOpen());
            std::string text;
            if (c.stored) {
                RegistryKey stored = openTestKey("Key");
                EXPECT_EQ(stored.readString("v", text), kRegistryOk);
                EXPECT_EQ(text, round == 0 ? "stored" : "changed");
                EXPECT_EQ(stored.writeString("v", "changed"), kRegistryOk);
            }
            EXPECT_EQ(key.writeDword("n", 7), kRegistryOk);
        }
        {
            // What the session made is there while it lasts.
            RegistryKey key = openTestKey("Other");
            std::uint32_t n = 0;
            EXPECT_EQ(key.readDword("n", n), kRegistryOk);
            EXPECT_EQ(n, 7u);
        }
        setSavingRefusal(nullptr);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        EXPECT_EQ(names, c.stored ? std::vector<std::string>{"user.settings"} : std::vector<std::string>{});
        if (c.stored) {
            EXPECT_EQ(readFile(userFile()), before);
        }
        const auto notices = takeRegistryFileNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, RegistryFileNotice::Kind::ReadOnly);
        EXPECT_EQ(notices[0].file, userFile());
        EXPECT_EQ(notices[0].causePath, c.named);
        EXPECT_NE(notices[0].cause.find(c.cause), std::string::npos) << notices[0].cause;
        if (c.stored) fs::permissions(userFile(), fs::perms::owner_read | fs::perms::owner_write);
    }
    resetRegistryFileNotices();
}

// A file that cannot be read: the store lives in memory for the session
// (keys are made and values kept while the program runs), the file is never
// written over, and the notice says what is in the way.
TEST_F(Registry, AnUnreadableStoreLivesForTheSessionAndIsNeverWritten) {
    resetRegistryFileNotices();
    fs::create_directories(userFile().parent_path());
    fs::create_symlink(userFile().filename(), userFile());
    {
        RegistryKey key = openTestKey();
        ASSERT_TRUE(key.isOpen());
        EXPECT_EQ(key.writeString("v", "session"), kRegistryOk);
    }
    {
        RegistryKey key = openTestKey();
        std::string text;
        EXPECT_EQ(key.readString("v", text), kRegistryOk);
        EXPECT_EQ(text, "session");
    }
    EXPECT_TRUE(fs::is_symlink(userFile()));
    EXPECT_EQ(fs::read_symlink(userFile()), userFile().filename());
    const auto notices = takeRegistryFileNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, RegistryFileNotice::Kind::Unreadable);
    EXPECT_EQ(notices[0].causePath, userFile());
    EXPECT_NE(notices[0].cause.find("loop"), std::string::npos) << notices[0].cause;
    // Forgotten with the notices: the next reading finds the file again.
    fs::remove(userFile());
    resetRegistryFileNotices();
    std::string text;
    EXPECT_NE(openTestKey().readString("v", text), kRegistryOk);
    EXPECT_TRUE(fs::is_regular_file(userFile()));
}

// Only a plain file of a store's size is read. A named pipe (whose opening
// would wait for a writer), a link to an endless device, or a file of
// gigabytes is named with what it is, the store lives for the session, and
// the thing at the store's place is left as it was.
TEST_F(Registry, AStoreThatIsNoPlainFileOrFarTooLargeIsNotReadAndNeverWritten) {
    const fs::path folder = userFile().parent_path();
    const struct Case {
        const char* what;
        std::function<void()> make;
        const char* cause;
        std::function<void()> expectUnchanged;
    } cases[] = {
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(userFile().c_str(), 0600), 0); }, "a named pipe",
         [&] { EXPECT_TRUE(fs::is_fifo(userFile())); }},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", userFile()); },
         "leads to /dev/zero, a device",
         [&] {
             EXPECT_TRUE(fs::is_symlink(userFile()));
             EXPECT_EQ(fs::read_symlink(userFile()), "/dev/zero");
         }},
        {"a file of two gigabytes",
         [&] {
             std::ofstream(userFile()) << "; Quillmark settings store\n";
             fs::resize_file(userFile(), std::uintmax_t{2} << 30);
         },
         "2048 MB",
         [&] { EXPECT_EQ(fs::file_size(userFile()), std::uintmax_t{2} << 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        resetRegistryFileNotices();
        c.make();
        {
            RegistryKey key = openTestKey();
            ASSERT_TRUE(key.isOpen());
            EXPECT_EQ(key.writeString("v", "session"), kRegistryOk);
        }
        {
            RegistryKey key = openTestKey();
            std::string text;
            EXPECT_EQ(key.readString("v", text), kRegistryOk);
            EXPECT_EQ(text, "session");
        }
        c.expectUnchanged();
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"user.settings"});
        const auto notices = takeRegistryFileNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, RegistryFileNotice::Kind::Unreadable);
        EXPECT_EQ(notices[0].causePath, userFile());
        EXPECT_NE(notices[0].cause.find(c.cause), std::string::npos) << notices[0].cause;
    }
    fs::remove_all(folder);
    resetRegistryFileNotices();
}

// A store file that is a symbolic link (into a folder of dotfiles, through
// a chain of links) stays a link: the file it leads to gets the settings and
// keeps its mode, and no temporary is left in either folder. A link to no
// file yet makes that file; one into a folder that is not there is not
// followed by making folders: the store then keeps the session's changes.
TEST_F(Registry, AStoreFileThatIsALinkIsWrittenThroughItsLink) {
    const fs::path folder = userFile().parent_path();
    const fs::path dotfiles = home.path() / "dotfiles";
    const fs::path real = dotfiles / "cantorixon.settings";
    const struct Case {
        const char* what;
        std::vector<std::pair<fs::path, fs::path>> links;  // link, what it names; the first is the store's
        bool existing;
        bool written;
    } cases[] = {
        {"a relative link", {{userFile(), "../../dotfiles/cantorixon.settings"}}, true, true},
        {"an absolute link", {{userFile(), real}}, true, true},
        {"a chain of links",
         {{userFile(), "middle.settings"}, {folder / "middle.settings", "../../dotfiles/cantorixon.settings"}},
         true, true},
        {"a link to no file yet", {{userFile(), real}}, false, true},
        {"a link into a folder that is not there", {{userFile(), home.path() / "gone" / "cantorixon.settings"}},
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::remove_all(dotfiles);
        fs::create_directories(folder);
        fs::create_directories(dotfiles);
        resetRegistryFileNotices();
        for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
        if (c.existing) {
            writeFile(real, "; Quillmark settings store\n[SOFTWARE\\Test\\Key]\n\"v\"=\"kept\"\n; end\n");
            fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read, fs::perm_options::replace);
        }
        {
            RegistryKey key = openTestKey();
            std::string text;
            EXPECT_EQ(key.readString("v", text), c.existing ? kRegistryOk : kRegistryNotFound);
            EXPECT_EQ(key.writeString("w", "written"), kRegistryOk);
        }
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(fs::read_symlink(link), to);
        }
        {
            RegistryKey key = openTestKey();
            std::string text;
            EXPECT_EQ(key.readString("w", text), kRegistryOk);
            EXPECT_EQ(text, "written");
        }
        const auto notices = takeRegistryFileNotices();
        if (c.written) {
            const std::string stored = readFile(real);
            EXPECT_NE(stored.find("\"w\"=\"written\""), std::string::npos) << stored;
            EXPECT_EQ(stored.find("\"v\"=\"kept\"") != std::string::npos, c.existing) << stored;
            if (c.existing) {
                EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                              fs::perms::group_read | fs::perms::others_read);
            }
            EXPECT_TRUE(notices.empty());
        } else {
            EXPECT_FALSE(fs::exists(home.path() / "gone"));
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].kind, RegistryFileNotice::Kind::ReadOnly);
            EXPECT_EQ(notices[0].causePath, home.path() / "gone");
        }
        for (const fs::path& f : {folder, dotfiles})
            for (const auto& e : fs::directory_iterator(f))
                EXPECT_FALSE(isSavingTemporaryName(e.path().filename().string())) << e.path();
    }
    resetRegistryFileNotices();
}

TEST_F(Registry, WithoutAConfigurationFolderNothingOpens) {
    test::ScopedEnv env;
    env.unset("XDG_CONFIG_HOME");
    env.unset("HOME");
    EXPECT_TRUE(registryFilePath(RegistryScope::User).empty());
    RegistryKey key;
    EXPECT_EQ(RegistryKey::root(RegistryScope::User).openSubKey("SOFTWARE", RegistryAccess::Read, key),
              kRegistryPathNotFound);
}

}  // namespace
}  // namespace cx
