// A clean document and audio input for the dialogs' logic: a temporary home
// and shared folder, the data folder of the build, every message recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "engine/analysis/recognition_settings.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/import_range.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/new_track_dialogs.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"

namespace cx::test {

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        appState().makerAppDataFolder = home.path() / "maker";
        appState().dataFolder = dataDir();
        std::filesystem::create_directories(sharedFolder());
    }
    void TearDown() override { resetAll(); }
    static void resetAll() {
        resetTrackDocument();
        resetDocumentTiming();
        resetImportRangeState();
        resetInputFeedState();
        resetInputAssistantState();
        resetTrackAudioSettings();
        resetRecognitionSettings();
        resetNewTrackFlowState();
        resetAppState();
    }

    TempHome home;
    RecordingUiBridge ui;
};

}  // namespace cx::test
