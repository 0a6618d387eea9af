/*
 * Checks that the stored general and global settings load with sensible values, survive a save and
 * reload, and that starting the audio corrects device numbers that no longer fit. The settings end
 * up in several shared places (audio settings, document timing, view state and track document), so
 * the fixture resets them all around each test. Stored values go through the settings store of a
 * temporary home. The last test feeds a track window by hand and listens as an observer to learn
 * which block a rerun of recognition shows.
 */
#include "trackdoc/track_audio_settings.h"

#include <gtest/gtest.h>

#include "common/settings_store.h"
#include "common/app_state.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

class TrackAudioSettingsTest : public ::testing::Test {
protected:
    // The data folder is assigned after resetAppState(), so that the reset cannot undo it. From
    // then on the settings code works inside the temporary home.
    void SetUp() override {
        resetTrackAudioSettings();
        resetDocumentTiming();
        resetProjectDocument();
        resetTrackDocument();
        resetTrackAudioModuleServices();
        resetAppState();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
    }
    // SetUp() is reused for its resets, but it also points the application data at the temporary
    // home again. The second resetAppState() drops that path before the home is removed.
    void TearDown() override {
        SetUp();
        resetAppState();
    }

    // A null saveDirectory leaves the stored folder unwritten, while an empty string writes an
    // empty value; the two are different inputs for the loader. A failed assertion in here returns
    // from this helper only, and the calling test goes on.
    void store(const char* section, std::initializer_list<std::pair<const char*, std::int32_t>> values,
               const char* saveDirectory = nullptr) {
        RegistryKey* key = openSettingsKey(section, true);
        ASSERT_NE(key, nullptr);
        for (const auto& [name, value] : values) writeSettingDword(*key, name, value);
        if (saveDirectory) writeSettingString(*key, "CX Save Directory", saveDirectory);
        openSettingsKey(nullptr, true);
    }

    test::TempHome home;
    test::RecordingUiBridge ui;
};

TEST_F(TrackAudioSettingsTest, StoredValuesOutsideTheirRangesFallBack) {
    store(kGeneralSettingsSection, {{"CX Metronome tempo", 10}, {"CX Timesig Top", 0}, {"CX Timesig Bottom", 8},
                                    {"CX VST plugin latency", 2500}});
    store(kGlobalSettingsSection, {{"CX Note Mode", 12}, {"CX Scale Mode", 48}}, "");
    loadGeneralSettings();
    loadGlobalSettings();
    // Each value is judged by itself: tempo 10 becomes 120 and the upper number 0 becomes 4, yet
    // the lower number 8 is kept. The latency is stored as a whole number a thousand times larger,
    // so 2500 reads as 2.5.
    EXPECT_EQ(documentTiming().metronomeTempo, 120);
    EXPECT_EQ(documentTiming().timeSignature.numerator, 4);
    EXPECT_EQ(documentTiming().timeSignature.denominator, 8);
    EXPECT_DOUBLE_EQ(trackAudioSettings().vstPluginLatency, 2.5);
    EXPECT_EQ(projectViewState().viewMode, 4);
    EXPECT_EQ(projectViewState().pitchLayout, 16);
    // The layout to return to after the spectrum view starts as Diatonic.
    EXPECT_EQ(trackAudioSettings().notePitchLayout, 16);
    // An empty save folder becomes the compositions folder, created.
    const fs::path folder = trackAudioSettings().saveDirectory;
    EXPECT_EQ(folder.parent_path().filename(), "Cantorixon Compositions");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(appState().quitFlag);
}

TEST_F(TrackAudioSettingsTest, SavedSettingsReadBackAndEveryKeyExistsAfterOneRun) {
    loadGeneralSettings();
    loadGlobalSettings();
    trackDocument().metronomeState = 2;
    documentTiming().timeSignature = {120, 3, 4};
    trackAudioSettings().boostSpeed = true;
    // Six characters are copied for a name of five, so the terminating zero goes along.
    std::copy_n(u"Cello", 6, trackDocument().defaultInstrumentName);
    saveGeneralSettings();
    saveGlobalSettings();
    // Puts the values in memory back to their defaults, so what the next loads produce can only
    // come from the store.
    SetUp();
    loadGeneralSettings();
    loadGlobalSettings();
    EXPECT_EQ(trackDocument().metronomeState, 2);
    EXPECT_EQ(documentTiming().timeSignature.numerator, 3);
    EXPECT_TRUE(trackAudioSettings().boostSpeed);
    EXPECT_EQ(std::u16string(trackDocument().defaultInstrumentName), u"Cello");
    RegistryKey* key = openSettingsKey(kGlobalSettingsSection, true);
    ASSERT_NE(key, nullptr);
    // The last argument is what a missing entry would return, so this proves the entry was really
    // written.
    EXPECT_EQ(readSettingString(*key, "CX Application Active", "missing"), "True");
    openSettingsKey(nullptr, true);
}

TEST_F(TrackAudioSettingsTest, DeviceIndexesBeyondTheDevicesFoundStartAtZero) {
    trackAudioSettings().recordingDevice = 3;
    trackAudioSettings().midiRecordingDevice = 1;
    trackAudioSettings().useMidiRecordingDevice = true;
    // Three devices have the indexes 0 to 2, which makes the stored 3 the first one out of range.
    // With no MIDI device at all, the index goes to 0 and the use of MIDI is switched off as well.
    trackAudioModuleServices().enumerateCaptureDevices = [] { return 3; };
    trackAudioModuleServices().enumerateMidiInputDevices = [] { return 0; };
    startTrackAudio(false);
    EXPECT_EQ(trackAudioSettings().recordingDevice, 0);
    EXPECT_EQ(trackAudioSettings().midiRecordingDevice, 0);
    EXPECT_FALSE(trackAudioSettings().useMidiRecordingDevice);
    shutdownTrackAudio();
}

// Running recognition again shows the track from its first block whose
// peak list before cleaning holds peaks.
TEST_F(TrackAudioSettingsTest, ARerunOfRecognitionShowsTheFirstBlockWithPeaks) {
    struct Heard : TrackDocumentObserver {
        std::vector<std::uint32_t> blocks;
        int views = 0;
        void waveViewsNeeded() override { ++views; }
        void recognitionRerunFrom(std::uint32_t block) override { blocks.push_back(block); }
    } heard;
    // Declared after the observer it registers, so it is destroyed first and the list never holds
    // a dead observer.
    ScopedObserver<TrackDocumentObserver> listening(trackDocumentObservers(), heard);
    resetInputFeedState();
    inputFeedState().currentWaveFormat.samplesPerSec = 32768;
    CXAddTrack(0, false, false);
    TrackRecord& t = trackRecord(0);
    t.blockCount = 12;
    t.windowData = static_cast<PeakFrame*>(std::calloc(8, sizeof(PeakFrame)));
    t.windowOrig = static_cast<PeakFrame*>(std::calloc(8, sizeof(PeakFrame)));
    t.windowDetected = static_cast<DetectedFrame*>(std::calloc(8, sizeof(DetectedFrame)));
    t.windowCapacity = 8;
    // Slot i of the window stands for block windowFirstBlock + i, and the end is exclusive: eight
    // slots cover blocks 4 to 11. Slot 3 of the uncleaned lists is therefore block 7, whereas slot
    // 1 of the cleaned lists would wrongly give 5.
    t.windowFirstBlock = 4;
    t.windowEndBlock = 12;
    t.windowData[1].nEntries = 3;  // cleaned lists do not count
    t.windowOrig[3].nEntries = 2;  // block 7
    t.windowOrig[5].nEntries = 1;
    rerunRecognition();
    EXPECT_EQ(heard.views, 1);
    EXPECT_EQ(heard.blocks, std::vector<std::uint32_t>{7});
    // Without peaks the view stays where it is.
    t.windowOrig[3].nEntries = t.windowOrig[5].nEntries = 0;
    rerunRecognition();
    EXPECT_EQ(heard.blocks.size(), 1u);
    resetInputFeedState();
}

}  // namespace
}  // namespace cx
