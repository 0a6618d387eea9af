// Whole runs of the program: what one run stores at shutdown, the next run
// reads at start-up; a lost settings file brings the defaults back, a damaged
// one keeps what can be read.
#include <gtest/gtest.h>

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
// that is a file): one message names the path and what is wrong with it,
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

}  // namespace
}  // namespace cx
