/*
 * Checks how the program's settings travel between memory and the two registry sections they are
 * kept in. The store and stored helpers go straight to the registry, so a test can plant a value
 * before a read or inspect one after a write without relying on the code under test. Settings and
 * application state are shared by the whole process, so the fixture resets both around each test.
 * The tests cover defaults written on a first read, correction of stored values, a full round
 * trip, the fallback folder, and a section that cannot be opened.
 */
#include "app/common/app_settings.h"

#include <gtest/gtest.h>

#include <variant>

#include "app/common/app_state.h"
#include "app/common/string_table.h"
#include "app/common/settings_store.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGeneral = "SOFTWARE\\Quillmark\\Cantorixon\\Full\\General settings";
constexpr const char* kGlobal = "SOFTWARE\\Quillmark\\Cantorixon\\Full\\Global settings";

using Stored = std::variant<std::string, std::int32_t, std::vector<std::uint8_t>>;

// Creates the section if it is not there yet, so even a mere lookup through stored leaves the
// section behind. The check is an EXPECT because gtest's fatal assertions cannot be used in a
// function that returns a value.
RegistryKey section(const char* path) {
    RegistryKey key;
    EXPECT_EQ(RegistryKey::root(RegistryScope::User).createSubKey(path, RegistryAccess::ReadWrite, key), kRegistryOk);
    return key;
}

// The type held by the variant picks the registry type. A negative number keeps its bit pattern
// through the cast: -1 goes in as 0xFFFFFFFF, and stored casts it back to -1.
void store(const char* path, const char* name, const Stored& value) {
    RegistryKey key = section(path);
    if (auto s = std::get_if<std::string>(&value)) key.writeString(name, *s);
    else if (auto n = std::get_if<std::int32_t>(&value)) key.writeDword(name, static_cast<std::uint32_t>(*n));
    else {
        const auto& b = std::get<std::vector<std::uint8_t>>(value);
        key.writeBinary(name, b.data(), b.size());
    }
}

// An absent name gives nullopt, which keeps it apart from a value that exists but is empty.
// Whatever is neither a string nor a dword is read as binary.
std::optional<Stored> stored(const char* path, const char* name) {
    RegistryKey key = section(path);
    RegistryType type = RegistryType::None;
    if (key.valueType(name, type) != kRegistryOk) return std::nullopt;
    if (type == RegistryType::String) {
        std::string s;
        key.readString(name, s);
        return Stored(s);
    }
    if (type == RegistryType::Dword) {
        std::uint32_t n = 0;
        key.readDword(name, n);
        return Stored(static_cast<std::int32_t>(n));
    }
    std::vector<std::uint8_t> b;
    key.readBinary(name, b);
    return Stored(b);
}

class AppSettingsTest : public ::testing::Test {
protected:
    // The temporary home and the bridge are members, so they exist before this runs and outlast
    // TearDown; both resets happen while they are in place.
    void SetUp() override {
        resetAppState();
        resetAppSettings();
    }
    void TearDown() override {
        resetAppSettings();
        resetAppState();
    }
    void readBoth() {
        readGeneralSettings();
        readGlobalSettings();
    }
    void writeBoth() {
        writeGlobalSettings();
        writeGeneralSettings();
    }
    // Has no trailing slash, whereas the settings hold folders with one, so the tests append "/"
    // before comparing.
    fs::path compositions() const { return home.path() / "Documents" / "Cantorixon Compositions"; }

    test::TempHome home;
    test::RecordingUiBridge bridge;
};

TEST_F(AppSettingsTest, AFirstReadStoresEveryKeyWithItsDefault) {
    readBoth();
    EXPECT_TRUE(bridge.boxes().empty());
    EXPECT_FALSE(appState().quitFlag);
    const std::string folder = compositions().string() + "/";
    struct Case {
        const char* section;
        const char* name;
        // The registry type is part of the expectation, since variants holding different
        // alternatives are unequal: a 5 stored as text would not match the number 5.
        Stored value;
    };
    const Case cases[] = {
        {kGeneral, "Output Drag Mode", 1},
        {kGeneral, "Quick Prefs", "False"},
        {kGeneral, "Splash screen", "True"},
        {kGeneral, "Playback Ignores repeats", "False"},
        {kGeneral, "Playback systems", "True"},
        {kGeneral, "Use Notaviewer Keypad", "False"},
        {kGeneral, "Automatic page margins", "True"},
        {kGeneral, "Auto save period", 5},
        {kGeneral, "CX MIDI Playback Device", 0},
        {kGlobal, "Detail width", 132},
        {kGlobal, "Detail height", 194},
        {kGlobal, "Rhythm errors height", 300},
        {kGlobal, "Show bad timing", "False"},
        {kGlobal, "Translucent Windows", "True"},
        {kGlobal, "Open Filter", 0},
        {kGlobal, "Open Directory", ""},  // stored as read; the folder is settled in memory
        {kGlobal, "Main window position", std::vector<std::uint8_t>(44, 0)},
        {kGlobal, "Scanning preview area", std::vector<std::uint8_t>(16, 0xFF)},
        {kGlobal, "Preview resolution", 50},
        {kGlobal, "View full detail", "True"},
        {kGlobal, "Detail x-offset", -2},
        {kGlobal, "Rhythm errors y-offset", -2},
        {kGlobal, "Palette anchor", 3},
        {kGlobal, "Scan resolution", 300},
        {kGlobal, "Show Win2000 256 Colour Warning dialog", "True"},
        {kGlobal, "One voice per MIDI track", "False"},
        {kGlobal, "Show BadStavesWarning dialog", "True"},
        {kGlobal, "Bracket tuplets", "True"},
        {kGlobal, "Number of recent files", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing key fails here too, because an empty optional never equals a value.
        EXPECT_EQ(stored(c.section, c.name), c.value);
    }
    // Keys that are only written are not there before the first shutdown.
    EXPECT_FALSE(stored(kGeneral, "Use Fretlab Keypad"));
    EXPECT_FALSE(stored(kGlobal, "Scan in grey shades"));

    const AppSettings& s = appSettings();
    EXPECT_EQ(s.openDirectory, folder);
    EXPECT_EQ(s.saveDirectory, folder);
    EXPECT_TRUE(fs::is_directory(compositions()));
    // The default of sixteen 0xFF bytes reads as four 32-bit fields of -1.
    EXPECT_EQ(s.scanningPreviewArea.left, -1);
    EXPECT_EQ(s.mainWindowPosition.length, 0);
    EXPECT_TRUE(s.recentFiles.empty());
}

TEST_F(AppSettingsTest, StoredValuesAreClampedAsTheyAreRead) {
    store(kGeneral, "Auto save period", 0);
    store(kGeneral, "Use Fretlab Keypad", "True");
    // 0x1FF and 258 (0x102) do not fit in one byte. The expected results, 0xFF and 2, are their
    // low bytes; limiting 258 to the largest byte would have given 255 instead.
    store(kGlobal, "Open Filter", 0x1FF);
    store(kGlobal, "Detail anchor", 258);
    store(kGlobal, "Number of recent files", 9);
    // Nine entries numbered from 0 are planted, but only five may be kept, so the list must end at
    // "/song4".
    for (int i = 0; i < 9; ++i) store(kGlobal, ("Recent file " + std::to_string(i)).c_str(), "/song" + std::to_string(i));
    store(kGlobal, "View full detail", "True");
    store(kGlobal, "View rhythm errors", "True");
    store(kGlobal, "Print guitar tab rhythm", "True");
    readBoth();
    AppSettings& s = appSettings();
    EXPECT_EQ(s.autoSavePeriod, 5);
    // The stored "True" is not taken over, and the later write replaces it with "False".
    EXPECT_FALSE(s.useFretlabKeypad);
    EXPECT_EQ(s.openFilter, 0xFF);
    EXPECT_EQ(s.detailAnchor, 2);
    ASSERT_EQ(s.recentFiles.size(), 5u);
    EXPECT_EQ(s.recentFiles[4], "/song4");
    EXPECT_FALSE(s.viewFullDetail);  // the tool windows always start hidden
    EXPECT_FALSE(s.viewRhythmErrors);
    EXPECT_TRUE(s.printGuitarTabRhythm);

    // The flag is written as it stands at shutdown, even though the next read will hide the window
    // again. The full detail flag was not touched after the read, so its stored "True" is
    // overwritten with "False".
    s.viewRhythmErrors = true;  // shown while the program ran
    writeBoth();
    EXPECT_EQ(stored(kGlobal, "View full detail"), Stored("False"));
    EXPECT_EQ(stored(kGlobal, "View rhythm errors"), Stored("True"));
    EXPECT_EQ(stored(kGlobal, "Print guitar tab rhythm"), Stored("True"));
    EXPECT_EQ(stored(kGlobal, "Number of recent files"), Stored(5));
    EXPECT_EQ(stored(kGeneral, "Auto save period"), Stored(5));
    EXPECT_EQ(stored(kGeneral, "Use Fretlab Keypad"), Stored("False"));
    EXPECT_EQ(stored(kGlobal, "Scan in grey shades"), Stored("True"));
    EXPECT_EQ(stored(kGlobal, "Show startup dialog"), Stored("False"));

    // Finds the edge of the accepted range: -3 falls back to 5, while 1, the lowest accepted
    // value, and 30 are kept.
    for (int period : {-3, 1, 30}) {
        store(kGeneral, "Auto save period", period);
        readGeneralSettings();
        EXPECT_EQ(appSettings().autoSavePeriod, period < 1 ? 5 : period);
    }
    // The "Recent file" entries are still in the registry, so the negative count alone must empty
    // the list, including the five names already in memory.
    store(kGlobal, "Number of recent files", -1);
    readGlobalSettings();
    EXPECT_TRUE(appSettings().recentFiles.empty());
}

// Where the first-read test lists a default, the value set here differs from it, so a setting that
// was lost on the way would show up as its default.
TEST_F(AppSettingsTest, WhatIsWrittenIsReadBack) {
    readBoth();
    AppSettings& s = appSettings();
    s.outputDragMode = 0;
    s.splashScreen = false;
    s.autoSavePeriod = 12;
    s.midiPlaybackDevice = 3;
    s.detailWidth = 400;
    s.shadeUnhighlightedMusic = true;
    s.saveFilter = 4;
    s.openDirectory = "/music/in/";
    s.saveDirectory = "/music/out/";
    s.mainWindowPosition = WindowPlacementRecord{44, 0, 3, -1, -1, -8, -8, 10, 20, 810, 620};
    s.scanningPreviewArea = StoredRect{1, 2, 3, 4};
    s.paletteXOffset = 17;
    s.rhythmErrorsAnchor = 4;
    s.recentFiles = {"/a.qcx", "/b.opt"};
    // s refers to the live settings, so the expected values have to be copied before the reset.
    const AppSettings written = s;
    writeBoth();
    // Without this reset the checks below could pass on values left in memory rather than on
    // values read from the registry.
    resetAppSettings();
    readBoth();
    const AppSettings& r = appSettings();
    EXPECT_EQ(r.outputDragMode, 0);
    EXPECT_FALSE(r.splashScreen);
    EXPECT_EQ(r.autoSavePeriod, 12);
    EXPECT_EQ(r.midiPlaybackDevice, 3);
    EXPECT_EQ(r.detailWidth, 400);
    EXPECT_TRUE(r.shadeUnhighlightedMusic);
    EXPECT_EQ(r.saveFilter, 4);
    EXPECT_EQ(r.openDirectory, written.openDirectory);
    EXPECT_EQ(r.saveDirectory, written.saveDirectory);
    // Comparing the encoded bytes covers all encoded fields of the placement at once.
    EXPECT_EQ(encodeWindowPlacement(r.mainWindowPosition), encodeWindowPlacement(written.mainWindowPosition));
    EXPECT_EQ(r.scanningPreviewArea.bottom, 4);
    EXPECT_EQ(r.paletteXOffset, 17);
    EXPECT_EQ(r.rhythmErrorsAnchor, 4);
    EXPECT_EQ(r.recentFiles, written.recentFiles);
    // The placement is stored little-endian, field by field.
    const auto bytes = std::get<std::vector<std::uint8_t>>(*stored(kGlobal, "Main window position"));
    // Eleven 32-bit fields make 44 bytes, and field i starts at byte 4 * i: the 3 is at byte 8,
    // the first -1 at byte 12, and 810 at byte 36.
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes[0], 44);
    EXPECT_EQ(bytes[8], 3);
    EXPECT_EQ(bytes[12], 0xFF);
    EXPECT_EQ(bytes[36], 0x2A);  // 810 = 0x32A
    EXPECT_EQ(bytes[37], 0x03);
}

// An empty open folder is enough to replace both folders in memory, even though a save folder is
// stored.
TEST_F(AppSettingsTest, AnEmptyFolderSendsBothToTheDocumentsFolder) {
    store(kGlobal, "Open Directory", "");
    store(kGlobal, "Save Directory", "/kept/out/");
    readGlobalSettings();
    const std::string folder = compositions().string() + "/";
    EXPECT_EQ(appSettings().openDirectory, folder);
    EXPECT_EQ(appSettings().saveDirectory, folder);

    store(kGlobal, "Open Directory", "/in/");
    store(kGlobal, "Save Directory", "/out/");
    readGlobalSettings();
    EXPECT_EQ(appSettings().openDirectory, "/in/");
    EXPECT_FALSE(fs::exists("/in"));  // stored folders are not made

    // Without a documents folder the stored values stay.
    store(kGlobal, "Open Directory", "");
    test::ScopedEnv env;
    env.unset("XDG_DOCUMENTS_DIR");
    env.unset("HOME");
    readGlobalSettings();
    // With no documents folder to fall back on, the empty value stays, and the save folder is left
    // as stored instead of being replaced along with it.
    EXPECT_EQ(appSettings().openDirectory, "");
    EXPECT_EQ(appSettings().saveDirectory, "/out/");
}

TEST_F(AppSettingsTest, ASectionThatCannotBeOpenedSetsTheQuitFlag) {
    // One reader and one writer stand for the two directions, and between them they touch both
    // sections.
    for (auto action : {readGeneralSettings, writeGlobalSettings}) {
        // Flag and boxes are cleared on each pass; otherwise the first action's failure would
        // satisfy the flag check for the second and spoil its count of one box.
        resetAppState();
        bridge.clear();
        test::ScopedEnv env;
        env.unset("XDG_CONFIG_HOME");
        env.unset("HOME");
        action();
        EXPECT_TRUE(appState().quitFlag);
        // Must be fatal, because the next line indexes the first box.
        ASSERT_EQ(bridge.boxes().size(), 1u);
        EXPECT_EQ(bridge.boxes()[0].text, loadResString(10221) + " - Err 3");
    }
}

}  // namespace
}  // namespace cx
