#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
            if (v) EXPECT_EQ(v->type, back.findValue("SOFTWARE\\Q\\Section", name)->type);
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

TEST_F(Registry, AStoreWithoutWritePermissionOpensForReadingOnly) {
    {
        RegistryKey key = openTestKey();
        key.writeString("v", "stored");
    }
    const std::string before = readFile(userFile());
    fs::permissions(userFile(), fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);

    const RegistryKey root = RegistryKey::root(RegistryScope::User);
    RegistryKey key;
    EXPECT_EQ(root.createSubKey("SOFTWARE\\Test\\Key", RegistryAccess::ReadWrite, key), kRegistryAccessDenied);
    EXPECT_EQ(root.createSubKey("SOFTWARE\\Test\\Other", RegistryAccess::Read, key), kRegistryAccessDenied);
    ASSERT_EQ(root.createSubKey("SOFTWARE\\Test\\Key", RegistryAccess::Read, key), kRegistryOk);
    std::string text;
    EXPECT_EQ(key.readString("v", text), kRegistryOk);
    EXPECT_EQ(text, "stored");
    EXPECT_EQ(key.writeString("v", "changed"), kRegistryAccessDenied);
    key.close();
    EXPECT_EQ(readFile(userFile()), before);
    const auto notices = takeRegistryFileNotices();
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [&](const RegistryFileNotice& n) {
                                return n.kind == RegistryFileNotice::Kind::ReadOnly && n.file == userFile();
                            }),
              1);
    fs::permissions(userFile(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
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
