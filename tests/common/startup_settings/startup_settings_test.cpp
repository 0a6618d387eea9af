// Whole runs of the program: what one run stores at shutdown, the next run
// reads at start-up; a lost settings file brings the defaults back, a damaged
// one keeps what can be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/render_under_test.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "app/program.h"
#include "platform/disk_space.h"
#include "platform/registry.h"
#include "platform/saving_temporary.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class StartupSettings : public ::testing::Test {
protected:
    void SetUp() override {
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 33); });
    }
    void TearDown() override {
        setFreeSpaceQuery(nullptr);
        resetAppState();
        resetAppSettings();
    }

    // One whole run; duringRun is called once the main loop runs.
    void run(const std::function<void()>& duringRun = {}) {
        resetAppState();
        resetInputAssistantState();
        resetAppSettings();
        trace.clear();
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        hooks.trace = [this](std::string_view name) { trace.emplace_back(name); };
        hooks.loopStarted = [duringRun] {
            if (duringRun) duringRun();
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        program.run("");
    }
    bool traced(const std::string& name) const { return std::find(trace.begin(), trace.end(), name) != trace.end(); }
    fs::path userFile() const { return registryFilePath(RegistryScope::User); }

    void expectDefaults() {
        const AppSettings& s = appSettings();
        EXPECT_TRUE(s.splashScreen);
        EXPECT_EQ(s.autoSavePeriod, 5);
        EXPECT_EQ(s.outputDragMode, 1);
        EXPECT_EQ(s.detailWidth, 132);
        EXPECT_TRUE(s.recentFiles.empty());
        EXPECT_EQ(s.mainWindowPosition.length, 0);
        EXPECT_TRUE(traced("splash"));
        EXPECT_TRUE(bridge.boxes().empty());
        EXPECT_FALSE(appState().exitCode);
    }
    // The store on disc holds the defaults again (written back at shutdown).
    void expectDefaultsStored() {
        const std::string text = readFile(userFile());
        EXPECT_NE(text.find("\"Splash screen\"=\"True\""), std::string::npos);
        EXPECT_NE(text.find("\"Auto save period\"=dword:00000005"), std::string::npos);
        EXPECT_NE(text.find("\"Number of recent files\"=dword:00000000"), std::string::npos);
    }

    void changeEverythingVisible() {
        AppSettings& s = appSettings();
        s.splashScreen = false;
        s.autoSavePeriod = 9;
        s.outputDragMode = 0;
        s.detailWidth = 321;
        s.recentFiles = {"/music/one.qcx", "/music/two.opt"};
        s.mainWindowPosition = WindowPlacementRecord{44, 0, 1, 0, 0, 0, 0, 5, 6, 705, 506};
    }

    test::TempHome home;
    test::RecordingUiBridge bridge;
    std::vector<std::string> trace;
};

TEST_F(StartupSettings, TheSecondRunReadsWhatTheFirstStored) {
    run([this] { changeEverythingVisible(); });
    ASSERT_TRUE(fs::exists(userFile()));
    run();
    const AppSettings& s = appSettings();
    EXPECT_FALSE(s.splashScreen);
    EXPECT_FALSE(traced("splash"));  // the splash window follows the stored setting
    EXPECT_EQ(s.autoSavePeriod, 9);
    EXPECT_EQ(s.outputDragMode, 0);
    EXPECT_EQ(s.detailWidth, 321);
    EXPECT_EQ(s.recentFiles, (std::vector<std::string>{"/music/one.qcx", "/music/two.opt"}));
    EXPECT_EQ(s.mainWindowPosition.right, 705);
    EXPECT_TRUE(bridge.boxes().empty());
    // The machine setting names the data folder the first run found.
    EXPECT_EQ(fs::weakly_canonical(appState().dataFolder), fs::weakly_canonical(installedDataFolder()));
}

TEST_F(StartupSettings, ADeletedSettingsFileBringsTheDefaultsBack) {
    run([this] { changeEverythingVisible(); });
    fs::remove(userFile());
    run();
    expectDefaults();
    expectDefaultsStored();
}

TEST_F(StartupSettings, ADamagedSettingsFileKeepsWhatCanBeReadAndIsCopiedAndTold) {
    run([this] { changeEverythingVisible(); });
    const std::string good = readFile(userFile());
    ASSERT_GT(good.size(), 200u);
    auto lineStart = [&](const std::string& name) { return good.find("\"" + name + "\"="); };
    auto lineEnd = [&](const std::string& name) { return good.find('\n', lineStart(name)) + 1; };
    // One damaged value line: only that setting is back at its default.
    std::string oneLine = good;
    oneLine.replace(lineStart("Auto save period"), lineEnd("Auto save period") - lineStart("Auto save period"),
                    "\"Auto save period\"=dword:0000\x01\n");
    // Cut short after the recent files: everything before the cut is kept.
    const std::string cut = good.substr(0, lineEnd("Recent file 1") + 10);
    const struct {
        const char* what;
        std::string bytes;
        bool autoSaveKept;
    } cases[] = {{"a damaged line", oneLine, false}, {"a file cut short", cut, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(userFile().parent_path());
        run([this] { changeEverythingVisible(); });
        std::ofstream(userFile(), std::ios::binary | std::ios::trunc) << c.bytes;
        bridge.clear();
        run();
        const AppSettings& s = appSettings();
        EXPECT_EQ(s.recentFiles, (std::vector<std::string>{"/music/one.qcx", "/music/two.opt"}));
        EXPECT_FALSE(s.splashScreen);
        EXPECT_EQ(s.outputDragMode, 0);
        EXPECT_EQ(s.detailWidth, 321);
        EXPECT_EQ(s.autoSavePeriod, c.autoSaveKept ? 9 : 5);
        // The damaged file was kept as it was, and the user was told where.
        const fs::path copy = userFile().string() + ".damaged";
        EXPECT_EQ(readFile(copy), c.bytes);
        ASSERT_EQ(bridge.boxes().size(), 1u);
        EXPECT_NE(bridge.boxes()[0].text.find(userFile().string()), std::string::npos) << bridge.boxes()[0].text;
        EXPECT_NE(bridge.boxes()[0].text.find(copy.string()), std::string::npos) << bridge.boxes()[0].text;
        // What was read is stored again, whole.
        RegistryTree stored;
        EXPECT_TRUE(stored.parse(readFile(userFile())));
        bridge.clear();
        run();
        EXPECT_EQ(appSettings().recentFiles, (std::vector<std::string>{"/music/one.qcx", "/music/two.opt"}));
        EXPECT_TRUE(bridge.boxes().empty());  // told once
    }
}

TEST_F(StartupSettings, AFileThatIsNotASettingsFileIsKeptAndTheDefaultsAreUsed) {
    static constexpr char kBinary[] = "\x7F" "ELF\x02\x01\x01\0\0garbage\xFF\xFE";
    const std::string bytes(kBinary, sizeof kBinary - 1);
    fs::create_directories(userFile().parent_path());
    std::ofstream(userFile(), std::ios::binary) << bytes;
    run();
    const AppSettings& s = appSettings();
    EXPECT_TRUE(s.splashScreen);
    EXPECT_EQ(s.autoSavePeriod, 5);
    EXPECT_TRUE(s.recentFiles.empty());
    EXPECT_EQ(readFile(userFile().string() + ".damaged"), bytes);
    EXPECT_EQ(bridge.boxes().size(), 1u);
    expectDefaultsStored();
}

TEST_F(StartupSettings, AnEmptySettingsFileBringsTheDefaultsBackWithoutAMessage) {
    fs::create_directories(userFile().parent_path());
    std::ofstream(userFile(), std::ios::binary) << "";
    run();
    expectDefaults();
    expectDefaultsStored();
}

TEST_F(StartupSettings, AReadOnlySettingsFileIsReadAndToldOnceThatChangesAreNotKept) {
    run([this] { changeEverythingVisible(); });
    const std::string before = readFile(userFile());
    fs::permissions(userFile(), fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
    bridge.clear();
    run([] { appSettings().autoSavePeriod = 7; });
    EXPECT_EQ(appSettings().detailWidth, 321);
    ASSERT_EQ(bridge.boxes().size(), 1u);
    EXPECT_NE(bridge.boxes()[0].text.find(userFile().string()), std::string::npos);
    EXPECT_NE(bridge.boxes()[0].text.find("will not be kept"), std::string::npos);
    EXPECT_EQ(readFile(userFile()), before);
    fs::permissions(userFile(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

// A settings store that cannot be read (a loop of symbolic links at the file
// or at its folder, a folder where the file belongs, a configuration folder
// that is a file, a named pipe, a device, a file far too large to be a
// store): one message names the path and what is wrong with it,
// the program comes up and runs on the defaults, and what stands at the
// store's place is left exactly as it was.
TEST_F(StartupSettings, AnUnreadableStoreIsToldOnceAndTheProgramRunsOnItsDefaults) {
    const fs::path quillmark = home.configHome() / "Quillmark";
    const fs::path file = quillmark / "user.settings";
    const fs::path configFile = home.path() / "config-file";
    const struct Case {
        const char* what;
        std::function<void()> make;
        fs::path named;     // the path the message names
        const char* cause;  // words of the cause in the message
        std::function<void()> expectUnchanged;
    } cases[] = {
        {"the file a loop of symbolic links",
         [&] {
             fs::create_directories(quillmark);
             fs::create_symlink("user.settings", file);
         },
         file, "loop",
         [&] {
             EXPECT_TRUE(fs::is_symlink(file));
             EXPECT_EQ(fs::read_symlink(file), "user.settings");
         }},
        {"the folder a loop of symbolic links",
         [&] {
             fs::create_directories(home.configHome());
             fs::create_symlink("Quillmark", quillmark);
         },
         quillmark, "loop",
         [&] {
             EXPECT_TRUE(fs::is_symlink(quillmark));
             EXPECT_EQ(fs::read_symlink(quillmark), "Quillmark");
         }},
        {"the file a folder",
         [&] {
             fs::create_directories(file / "inside");
             std::ofstream(file / "inside" / "kept.txt") << "kept";
         },
         file, "it is a folder",
         [&] {
             EXPECT_TRUE(fs::is_directory(file));
             EXPECT_EQ(readFile(file / "inside" / "kept.txt"), "kept");
             EXPECT_FALSE(fs::exists(file.string() + ".damaged"));
         }},
        {"the configuration folder a file",
         [&] {
             std::ofstream(configFile) << "not a folder";
         },
         configFile, "not a folder",
         [&] {
             EXPECT_EQ(readFile(configFile), "not a folder");
         }},
        {"the file a named pipe",
         [&] {
             fs::create_directories(quillmark);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         file, "a named pipe",
         [&] {
             EXPECT_TRUE(fs::is_fifo(file));
         }},
        {"the file a link to an endless device",
         [&] {
             fs::create_directories(quillmark);
             fs::create_symlink("/dev/urandom", file);
         },
         file, "/dev/urandom, a device",
         [&] {
             EXPECT_EQ(fs::read_symlink(file), "/dev/urandom");
         }},
        {"the file two gigabytes long",
         [&] {
             fs::create_directories(quillmark);
             std::ofstream(file) << "; Quillmark settings store\n";
             fs::resize_file(file, std::uintmax_t{2} << 30);
         },
         file, "2048 MB",
         [&] {
             EXPECT_EQ(fs::file_size(file), std::uintmax_t{2} << 30);
             EXPECT_FALSE(fs::exists(file.string() + ".damaged"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home.configHome());
        fs::remove(configFile);
        c.make();
        test::ScopedEnv env;
        if (c.named == configFile) env.set("XDG_CONFIG_HOME", configFile.string());
        bridge.clear();
        resetRegistryFileNotices();
        bool ran = false;
        run([&] { ran = true; });
        EXPECT_TRUE(ran);
        EXPECT_TRUE(traced("main-window"));
        ASSERT_EQ(bridge.boxes().size(), 1u);
        const std::string text = bridge.boxes()[0].text;
        EXPECT_NE(text.find(c.named.string()), std::string::npos) << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        EXPECT_NE(text.find("defaults"), std::string::npos) << text;
        const AppSettings& s = appSettings();
        EXPECT_TRUE(s.splashScreen);
        EXPECT_EQ(s.autoSavePeriod, 5);
        EXPECT_EQ(s.detailWidth, 132);
        EXPECT_TRUE(s.recentFiles.empty());
        EXPECT_EQ(appState().exitCode, 0);
        c.expectUnchanged();
    }
}

// A settings store that may be read but not written (its folder or file
// without write permission, which binds the superuser too, or a folder
// whose writes the system refuses, as on a read-only mount): one message
// names the folder or the file and says that changes will not be kept; the
// program comes up on what it could read (or its defaults), a change made
// while it runs holds for the run, applying the preferences does not end
// it, and nothing is written to the store's place.
TEST_F(StartupSettings, AStoreThatMayNotBeWrittenIsToldOnceAndTheProgramRunsOnWhatItReads) {
    const fs::path quillmark = home.configHome() / "Quillmark";
    const fs::path file = quillmark / "user.settings";
    const std::string partial =
        "; Quillmark settings store\n[SOFTWARE\\Quillmark\\Cantorixon\\Full\\General settings]\n"
        "\"Splash screen\"=\"False\"\n\"Auto save period\"=dword:00000009\n; end\n";
    const struct Case {
        const char* what;
        const char* stored;  // the user's file before the run, if any
        fs::perms fileMode, folderMode;
        int refusal;  // what the file system answers a new file in the folder
        fs::path named;
    } cases[] = {
        {"an empty settings folder without write permission", nullptr, fs::perms::none,
         fs::perms::owner_read | fs::perms::owner_exec, 0, quillmark},
        {"a settings folder whose writes the system refuses", nullptr, fs::perms::none, fs::perms::owner_all, EROFS,
         quillmark},
        {"a read-only settings file holding part of the settings", partial.c_str(), fs::perms::owner_read,
         fs::perms::owner_all, 0, file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home.configHome());
        fs::create_directories(quillmark);
        if (c.stored) {
            std::ofstream(file, std::ios::binary) << c.stored;
            fs::permissions(file, c.fileMode, fs::perm_options::replace);
        }
        fs::permissions(quillmark, c.folderMode, fs::perm_options::replace);
        setSavingRefusal([&](const fs::path& folder) { return folder == quillmark ? c.refusal : 0; });
        bridge.clear();
        resetRegistryFileNotices();
        bool ran = false;
        bool quitByPreferences = true;
        int periodDuringRun = 0;
        run([&] {
            ran = true;
            // The preferences applied: written, and read back for this run.
            appSettings().autoSavePeriod = 7;
            writeGeneralSettings();
            quitByPreferences = appState().quitFlag;
            appSettings().autoSavePeriod = 0;
            readGeneralSettings();
            periodDuringRun = appSettings().autoSavePeriod;
        });
        setSavingRefusal(nullptr);
        fs::permissions(quillmark, fs::perms::owner_all, fs::perm_options::replace);
        EXPECT_TRUE(ran);
        EXPECT_TRUE(traced("main-window"));
        EXPECT_FALSE(quitByPreferences);
        EXPECT_EQ(periodDuringRun, 7);
        EXPECT_EQ(appState().exitCode, 0);
        const std::vector<std::string> texts = bridge.texts();
        std::string all;
        for (const std::string& t : texts) all += t + "\n";
        ASSERT_EQ(texts.size(), 1u) << all;
        EXPECT_NE(texts[0].find(c.named.string() + " may not be written"), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find("will not be kept"), std::string::npos) << texts[0];
        // What could be read was used; the rest are the defaults.
        EXPECT_EQ(appSettings().splashScreen, c.stored == nullptr);
        EXPECT_EQ(appSettings().detailWidth, 132);
        // Nothing was written where the user's store is.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(quillmark)) names.push_back(e.path().filename());
        if (c.stored) {
            // The machine's file beside it may be written.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"machine.settings", "user.settings"}));
            EXPECT_EQ(readFile(file), c.stored);
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        } else {
            EXPECT_TRUE(names.empty()) << names.front();
        }
    }
    resetRegistryFileNotices();
}

// A settings file that is a symbolic link (kept in a folder of dotfiles)
// stays a link: the file it leads to gets the settings, keeps its mode, and
// the next run reads them from it.
TEST_F(StartupSettings, ASettingsFileThatIsALinkKeepsItsLinkAndGetsTheSettings) {
    const fs::path quillmark = home.configHome() / "Quillmark";
    const fs::path dotfiles = home.path() / "dotfiles";
    const fs::path real = dotfiles / "cantorixon.settings";
    fs::create_directories(quillmark);
    fs::create_directories(dotfiles);
    std::ofstream(real, std::ios::binary) << "; Quillmark settings store\n; end\n";
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(real, mode, fs::perm_options::replace);
    fs::create_symlink("../../dotfiles/cantorixon.settings", userFile());
    run([this] { changeEverythingVisible(); });
    EXPECT_TRUE(fs::is_symlink(userFile()));
    EXPECT_EQ(fs::read_symlink(userFile()), "../../dotfiles/cantorixon.settings");
    EXPECT_NE(readFile(real).find("\"Auto save period\"=dword:00000009"), std::string::npos);
    EXPECT_EQ(fs::status(real).permissions(), mode);
    run();
    EXPECT_EQ(appSettings().autoSavePeriod, 9);
    EXPECT_EQ(appSettings().recentFiles, (std::vector<std::string>{"/music/one.qcx", "/music/two.opt"}));
    EXPECT_TRUE(fs::is_symlink(userFile()));
    EXPECT_TRUE(bridge.boxes().empty());
}

}  // namespace
}  // namespace cx
