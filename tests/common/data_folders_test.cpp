/*
 * Checks how paths are built from the data and maker folders, how leftovers of killed saves are
 * swept away, how a file name is cut from a path, and how the documents folder and two installed
 * programs are found. Each test works in a temporary home and starts from cleared application
 * state. Tests that use the shared folder set makerAppDataFolder first, because that path is built
 * from it. The program searches read what installEdition has put in the machine registry.
 */
#include "common/data_folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "common/app_state.h"
#include "common/installed_programs.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// The home member is built before SetUp and destroyed after TearDown, so both resets run while the
// temporary home is in place.
class DataFolders : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetInstalledPrograms();
    }
    void TearDown() override {
        resetAppState();
        resetInstalledPrograms();
    }
    test::TempHome home;
};

// Shared paths hang below makerAppDataFolder, data paths below dataFolder. Expecting
// home.dataHome() also shows that getAppDataFolder leads into the temporary home.
TEST_F(DataFolders, PathsAreBuiltFromTheDataAndMakerFolders) {
    appState().dataFolder = "/opt/cx/share/cantorixon/";
    appState().makerAppDataFolder = *getAppDataFolder() / "Quillmark";
    EXPECT_EQ(makeSharedPath("CX.fp"), home.dataHome() / "Quillmark" / "Quillmark Shared" / "CX.fp");
    EXPECT_EQ(makeSharedPath("Undo/3"), home.dataHome() / "Quillmark" / "Quillmark Shared" / "Undo" / "3");
    EXPECT_EQ(makeDataPath("instrtext"), fs::path("/opt/cx/share/cantorixon/instrtext"));
    EXPECT_EQ(makeResourcePath("x.bmp"), fs::path("/opt/cx/share/cantorixon/Resources/x.bmp"));
    createUserFolders();
    for (const char* sub : {"Saved", "PDF", "Transfers", "VST"}) EXPECT_TRUE(fs::is_directory(sharedFolder() / sub));
}

// At start-up, what killed saves left in the program's own folders (the
// settings folder, the shared folder and its sub-folders) is removed; what
// was written a moment ago, and files of other names, stay.
TEST_F(DataFolders, TheStartUpSweepRemovesLeftoversOfKilledSavesFromTheOwnFolders) {
    appState().makerAppDataFolder = *getAppDataFolder() / "Quillmark";
    createUserFolders();
    const fs::path settings = registryFilePath(RegistryScope::User).parent_path();
    fs::create_directories(settings);
    // The unnamed stream closes at the end of its statement, so the text is on file before the
    // time is set back; a later flush would make the file new again.
    const auto make = [](const fs::path& p, bool old) {
        std::ofstream(p) << "part of a save";
        if (old) fs::last_write_time(p, fs::last_write_time(p) - std::chrono::minutes(10));
        return p;
    };
    // One leftover for each place swept, named as a dot, the target's name, ".saving-" and six
    // characters.
    const fs::path leftovers[] = {
        make(settings / ".user.settings.saving-Ab3dE9", true),
        make(sharedFolder() / "._CXBackupFile_.saving-x1Y2z3", true),
        make(sharedFolder() / "Saved" / ".song.qcx.saving-QwErTy", true),
    };
    // The first has a leftover's name but is new, the second is old but has an ordinary name: both
    // name and age must match before removal.
    const fs::path kept[] = {
        make(sharedFolder() / "Saved" / ".other.qcx.saving-AAAAAA", false),
        make(sharedFolder() / "Saved" / "song.qcx", true),
    };
    // A link with a leftover's name is not a save's: what it leads to (a
    // file of the user's) is not touched, and neither is the link.
    const fs::path usersFile = make(home.path() / "my_notes.txt", true);
    const fs::path link = sharedFolder() / "Saved" / ".notes.qcx.saving-LnK123";
    fs::create_symlink(usersFile, link);
    removeSaveLeftoversFromOwnFolders();
    for (const fs::path& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    // symlink_status looks at the link itself, where exists would follow it to the target.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(usersFile)));
}

// The name is what follows the last backslash, so a path ending in one gives an empty name and a
// forward slash splits nothing.
TEST_F(DataFolders, FileNamePartSplitsAtBackslashesOnly) {
    struct Case {
        std::u16string path, name;
    };
    const Case cases[] = {
        {u"song.wav", u"song.wav"},
        {u"C:\\Music\\song.wav", u"song.wav"},
        {u"C:\\Music\\", u""},
        {u"a\u015Cb", u"a\u015Cb"},  // a character whose low byte is that of a backslash
        {u"dir/song.wav", u"dir/song.wav"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileNameFromPath(c.path), c.name);
}

// The lookup order shown is the environment variable, then the user-dirs file with $HOME expanded,
// then Documents in the home. With neither variable nor HOME there is no answer, though the file
// still exists.
TEST_F(DataFolders, DocumentsFolderFollowsTheUserDirsFile) {
    test::ScopedEnv env;
    env.unset("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(getDocumentsFolder(), home.path() / "Documents");
    std::ofstream(home.configHome() / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(getDocumentsFolder(), home.path() / "Dokumente");
    std::ofstream(home.configHome() / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
    EXPECT_EQ(getDocumentsFolder(), fs::path("/srv/docs"));
    env.set("XDG_DOCUMENTS_DIR", "/env/docs");
    EXPECT_EQ(getDocumentsFolder(), fs::path("/env/docs"));
    env.unset("XDG_DOCUMENTS_DIR");
    env.unset("HOME");
    EXPECT_FALSE(getDocumentsFolder());
}

// Returns void because ASSERT_EQ needs it; a failure leaves only this helper, and the calling test
// goes on.
void installEdition(const std::string& edition, const std::string& folder) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::root(RegistryScope::Machine)
                  .createSubKey("SOFTWARE\\Engravia Software\\" + edition + "\\ApplicationPath",
                                RegistryAccess::ReadWrite, key),
              kRegistryOk);
    key.writeString("", folder);
}

// A search that finds nothing still sets searched, which tells "not found" from "not looked yet".
TEST_F(DataFolders, NoProgramIsInstalledWithoutItsKeys) {
    EXPECT_EQ(findEngraviaProgram(), 0);
    EXPECT_EQ(findFretlabProgram(), 0);
    EXPECT_TRUE(engraviaProgram().searched);
}

TEST_F(DataFolders, TheFullEditionIsFoundAndTheAnswerIsKept) {
    installEdition("Engravia 6", "/opt/engravia");
    EXPECT_EQ(findEngraviaProgram(), 1);
    EXPECT_FALSE(engraviaProgram().demoEdition);
    EXPECT_EQ(engraviaProgram().executable, fs::path("/opt/engravia/engravia.exe"));
    EXPECT_EQ(engraviaProgram().majorVersion, 0.0);  // Linux executables carry no version record
    // With the keys gone, the second call can only answer 1 from the result kept by the first.
    fs::remove(registryFilePath(RegistryScope::Machine));  // uninstalled while running
    EXPECT_EQ(findEngraviaProgram(), 1);
}

TEST_F(DataFolders, ADemoEditionWinsOverAFullOne) {
    installEdition("Engravia 7", "/opt/full");
    installEdition("Engravia 7 Demo", "/opt/demo");
    installEdition("Fretlab", "/opt/fretlab");
    EXPECT_EQ(findEngraviaProgram(), 1);
    EXPECT_TRUE(engraviaProgram().demoEdition);
    EXPECT_EQ(engraviaProgram().executable, fs::path("/opt/demo/engravia.exe"));
    EXPECT_EQ(findFretlabProgram(), 1);
    EXPECT_FALSE(fretlabProgram().demoEdition);
    EXPECT_EQ(fretlabProgram().executable, fs::path("/opt/fretlab/Fretlab.exe"));
}

}  // namespace
}  // namespace cx
