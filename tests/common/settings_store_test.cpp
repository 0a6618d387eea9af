/*
 * Checks how settings are read, defaulted and written back, and how the data folder is chosen from
 * the machine setting. Every test gets a temporary home and a recording bridge, so stored values
 * and boxes are its own. Values are seeded directly through storeKey, then read through
 * openSettingsKey and the readSetting helpers. Calling openSettingsKey with null closes the
 * section, after which storedString looks at the store without those helpers.
 */
#include "common/settings_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <optional>

#include "common/app_state.h"
#include "common/string_table.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Written out in full, not built from kGeneralSettingsSection, so a change in where the helpers
// keep a section makes these tests fail.
constexpr const char* kSectionPath = "SOFTWARE\\Quillmark\\Cantorixon\\Full\\General settings";
constexpr const char* kDataPathPath = "SOFTWARE\\Quillmark\\Cantorixon\\Full\\DataPath";

// Direct access to the store, bypassing the settings helpers.
RegistryKey storeKey(RegistryScope scope, const char* path) {
    RegistryKey key;
    // Creates the path if it is missing, so a test can seed an empty home. A failure is reported
    // but does not stop the test.
    EXPECT_EQ(RegistryKey::root(scope).createSubKey(path, RegistryAccess::ReadWrite, key), kRegistryOk);
    return key;
}

// Gives nullopt for a missing key, a missing value and a value that cannot be read as text alike,
// so callers cannot tell these apart.
std::optional<std::string> storedString(RegistryScope scope, const char* path, const char* name) {
    RegistryKey key;
    std::string text;
    if (RegistryKey::root(scope).openSubKey(path, RegistryAccess::Read, key) != kRegistryOk) return std::nullopt;
    if (key.readString(name, text) != kRegistryOk) return std::nullopt;
    return text;
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override { resetAppState(); }
    void TearDown() override {
        // Closes a section that a test left open, also when a failed ASSERT ended it early.
        // TearDown runs before the members are destroyed, so the temporary home and the bridge
        // still exist at this point.
        openSettingsKey(nullptr, true);
        resetAppState();
    }
    test::TempHome home;
    test::RecordingUiBridge bridge;
};

TEST_F(SettingsStore, AMissingValueIsWrittenBackWithItsDefault) {
    {
        // The caller does not own the returned pointer and must not use it after the closing call
        // below.
        RegistryKey* key = openSettingsKey(kGeneralSettingsSection, true);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(readSettingString(*key, "Text", "dflt"), "dflt");
        EXPECT_EQ(readSettingDword(*key, "Number", -2), -2);
        EXPECT_TRUE(readSettingBool(*key, "Flag", true));
        openSettingsKey(nullptr, true);
    }
    EXPECT_EQ(storedString(RegistryScope::User, kSectionPath, "Text"), "dflt");
    EXPECT_EQ(storedString(RegistryScope::User, kSectionPath, "Flag"), "True");
    RegistryKey key = storeKey(RegistryScope::User, kSectionPath);
    std::uint32_t n = 0;
    EXPECT_EQ(key.readDword("Number", n), kRegistryOk);
    // The store holds the number as unsigned 32 bits: -2 goes in as 4294967294, and the cast turns
    // it back into -2.
    EXPECT_EQ(static_cast<std::int32_t>(n), -2);
    EXPECT_TRUE(bridge.boxes().empty());
}

TEST_F(SettingsStore, BooleansAreTrueOnlyForTheTextTrueInAnyCase) {
    {
        RegistryKey key = storeKey(RegistryScope::User, kSectionPath);
        const std::pair<const char*, const char*> stored[] = {
            {"a", "True"}, {"b", "TRUE"}, {"c", "true"}, {"d", "Yes"}, {"e", "1"}, {"f", "False"}, {"g", ""}};
        for (auto [name, text] : stored) key.writeString(name, text);
        key.writeDword("h", 1);  // a number where a text belongs: unreadable, default used
    }
    RegistryKey* key = openSettingsKey(kGeneralSettingsSection, true);
    ASSERT_NE(key, nullptr);
    // Each default is the opposite of the expected answer, so falling back on it would fail the
    // test: a to c pass false, d to g pass true. The empty text of g counts as a stored value and
    // reads as false.
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(readSettingBool(*key, name, false)) << name;
    for (const char* name : {"d", "e", "f", "g"}) EXPECT_FALSE(readSettingBool(*key, name, true)) << name;
    EXPECT_TRUE(readSettingBool(*key, "h", true));
    writeSettingBool(*key, "i", false);
    openSettingsKey(nullptr, true);
    // The number 1 under h has been replaced by the default's text; had it stayed a number,
    // storedString would give nullopt.
    EXPECT_EQ(storedString(RegistryScope::User, kSectionPath, "h"), "True");
    EXPECT_EQ(storedString(RegistryScope::User, kSectionPath, "i"), "False");
}

TEST_F(SettingsStore, ABlockOfAnotherSizeGivesTheDefaultRecord) {
    const std::uint8_t stored[6] = {1, 2, 3, 4, 5, 6};
    {
        RegistryKey key = storeKey(RegistryScope::User, kSectionPath);
        // The same bytes at three lengths, read into a record of 4: 6 is too long, 2 is too short
        // and only 4 fits.
        key.writeBinary("Long", stored, 6);
        key.writeBinary("Short", stored, 2);
        key.writeBinary("Exact", stored, 4);
    }
    RegistryKey* key = openSettingsKey(kGeneralSettingsSection, true);
    ASSERT_NE(key, nullptr);
    const std::uint8_t dflt[4] = {9, 9, 9, 9};
    for (const char* name : {"Long", "Short", "Missing"}) {
        // Filled with zeros, so the nines compared below can only have come from the default.
        std::uint8_t record[4] = {};
        readSettingBinary(*key, name, record, 4, dflt);
        EXPECT_EQ(std::vector<std::uint8_t>(record, record + 4), std::vector<std::uint8_t>(dflt, dflt + 4)) << name;
        std::vector<std::uint8_t> now;
        key->readBinary(name, now);
        EXPECT_EQ(now.size(), 4u) << name;  // the default is written back
    }
    std::uint8_t record[4] = {};
    readSettingBinary(*key, "Exact", record, 4, dflt);
    // The last byte, 4, differs from both the zero fill and the default's 9, so the stored block
    // was read to its end.
    EXPECT_EQ(record[3], 4);
}

TEST_F(SettingsStore, ASectionThatCannotBeOpenedSaysWhyAndGivesNull) {
    {
        // With both variables unset there is no place to look for the user's store, so opening the
        // section must fail.
        test::ScopedEnv env;
        env.unset("XDG_CONFIG_HOME");
        env.unset("HOME");
        EXPECT_EQ(openSettingsKey(kGeneralSettingsSection, true), nullptr);
    }
    ASSERT_EQ(bridge.boxes().size(), 1u);
    EXPECT_EQ(bridge.boxes()[0].kind, MessageKind::Error);
    // The box holds string 10221 followed by the error code of the failed open, here 3.
    EXPECT_EQ(bridge.boxes()[0].text, loadResString(10221) + " - Err 3");
}

// A store that may not be written opens every section: the values it holds
// are read, a section it lacks is made for the session, and what is written
// holds until the process ends; the file stays as it was and no section
// gives a box (the program tells the store's notice once, elsewhere).
TEST_F(SettingsStore, AReadOnlyStoreOpensEverySectionForTheSession) {
    {
        RegistryKey key = storeKey(RegistryScope::User, kSectionPath);
        key.writeString("Kept", "yes");
    }
    const fs::path file = registryFilePath(RegistryScope::User);
    std::ifstream in(file, std::ios::binary);
    // Taken after the seeding block has ended, so the copy includes "Kept" and any later
    // difference comes from the steps below.
    const std::string before{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
    resetRegistryFileNotices();
    RegistryKey* key = openSettingsKey(kGeneralSettingsSection, true);
    ASSERT_NE(key, nullptr);
    // The default "no" differs from the stored "yes", so this shows that the read-only file was
    // really read.
    EXPECT_EQ(readSettingString(*key, "Kept", "no"), "yes");
    EXPECT_EQ(readSettingString(*key, "Absent", "dflt"), "dflt");
    openSettingsKey(nullptr, true);

    // A section that does not exist yet is made for the session.
    key = openSettingsKey(kGlobalSettingsSection, true);
    ASSERT_NE(key, nullptr);
    writeSettingDword(*key, "Number", 12);
    openSettingsKey(nullptr, true);
    key = openSettingsKey(kGlobalSettingsSection, true);
    ASSERT_NE(key, nullptr);
    // Reading 12 and not the default 0 shows that the value outlived closing and reopening the
    // section, although the file never received it.
    EXPECT_EQ(readSettingDword(*key, "Number", 0), 12);
    openSettingsKey(nullptr, true);
    EXPECT_TRUE(bridge.boxes().empty());
    std::ifstream after(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()), before);
    // Gives the write permission back, so the file does not stay read-only beyond this test's
    // checks.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    resetRegistryFileNotices();
}

// One row of the table below: what the store and the program's folder hold before
// findResourceFolder, and what is expected after it. The folder marks are expanded inside the
// test, because the temporary folders do not exist yet when the table is built.
struct ResourceCase {
    const char* name;
    // False means the key itself is absent, which is not the same as a key without a value: the
    // first stores the install folder silently, the second stores nothing and shows a box.
    bool dataPathExists;
    std::optional<std::string> stored;  // "ResourcePath" before; nothing: no value
    bool useStored;                     // the stored folder becomes the data folder
    std::optional<std::string> storedAfter;  // "<install>" stands for the install's folder
    int message;                        // string id of the box; 0: no box
    bool installHasData = false;        // the program's own folder holds its data files
};

// Inherits the fixture, so each row runs with its own temporary home, bridge and reset state.
class ResourceFolder : public SettingsStore, public ::testing::WithParamInterface<ResourceCase> {};

TEST_P(ResourceFolder, ComesFromTheMachineSetting) {
    const ResourceCase& c = GetParam();
    test::TempDir install, elsewhere;
    // Turns the two marks into real folders ending in a slash; other texts, such as the empty one,
    // pass through unchanged.
    auto expand = [&](const std::string& s) {
        if (s == "<install>") return install.path().string() + "/";
        if (s == "<elsewhere>") return elsewhere.path().string() + "/";
        return s;
    };
    if (c.dataPathExists) {
        RegistryKey key = storeKey(RegistryScope::Machine, kDataPathPath);
        if (c.stored) key.writeString("ResourcePath", expand(*c.stored));
    }
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the search starts.
    if (c.installHasData) std::ofstream(install.path() / "General MIDI.txt") << "1 \"Piano\"\r\n";
    // The search starts from the install folder, and a row with useStored false expects it to be
    // left there.
    appState().dataFolder = install.path();
    findResourceFolder();
    const fs::path expected = c.useStored ? fs::path(expand(*c.stored)) : install.path();
    // Both sides are made canonical, so a trailing slash or a symbolic link in the temporary path
    // does not matter.
    EXPECT_EQ(fs::weakly_canonical(appState().dataFolder), fs::weakly_canonical(expected));
    const auto after = storedString(RegistryScope::Machine, kDataPathPath, "ResourcePath");
    if (c.storedAfter) {
        EXPECT_EQ(after, expand(*c.storedAfter));
    } else {
        EXPECT_FALSE(after);
    }
    if (c.message) {
        ASSERT_EQ(bridge.boxes().size(), 1u);
        EXPECT_EQ(bridge.boxes()[0].text, loadResString(c.message));
        EXPECT_EQ(bridge.boxes()[0].kind, MessageKind::Information);
    } else {
        EXPECT_TRUE(bridge.boxes().empty());
    }
}

// FolderGone falls back on the install folder but keeps its stored value, while EmptyValue has its
// value replaced. NoValue is the only row that expects a box. The lambda names each test after its
// row, so the names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    SettingsStore, ResourceFolder,
    ::testing::Values(
        ResourceCase{"FreshMachine", false, std::nullopt, false, "<install>", 0},
        ResourceCase{"StoredFolder", true, "<elsewhere>", true, "<elsewhere>", 0},
        ResourceCase{"EmptyValue", true, "", false, "<install>", 0},
        ResourceCase{"FolderGone", true, "/nonexistent/cantorixon/", false, "/nonexistent/cantorixon/", 0},
        ResourceCase{"NoValue", true, std::nullopt, false, std::nullopt, 10224},
        // A folder remembered by an earlier start elsewhere (a build tree)
        // does not take the place of the program's own data.
        ResourceCase{"OwnDataFolder", true, "<elsewhere>", false, "<elsewhere>", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cx
