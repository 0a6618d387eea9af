// Whole runs of the program: what one run stores at shutdown, the next run
// reads at start-up; a lost or damaged settings file brings the defaults back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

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

TEST_F(StartupSettings, ADamagedSettingsFileBringsTheDefaultsBackWithoutAMessage) {
    run([this] { changeEverythingVisible(); });
    const std::string good = readFile(userFile());
    ASSERT_GT(good.size(), 200u);
    static constexpr char kBinaryHeader[] = "\x7F" "ELF\x02\x01\x01\0\0garbage\xFF\xFE";
    const std::string damaged[] = {
        good.substr(0, good.size() / 2),                      // cut short
        good.substr(0, good.find("\"Auto save period\"") + 30),  // cut inside a value
        good.substr(0, good.find('\n', good.find("\"Splash screen\"")) + 1),  // cut after a whole line
        std::string(kBinaryHeader, sizeof kBinaryHeader - 1),
        "",
    };
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        std::ofstream(userFile(), std::ios::binary | std::ios::trunc) << bytes;
        bridge.clear();
        run();
        expectDefaults();
        expectDefaultsStored();
    }
}

}  // namespace
}  // namespace cx
