// The Input Assistant's choice of icon and tooltip (the first state that
// matches wins), and its mode switches: the tray input's stop may reset the
// document at the next recording only until the main window comes back.
#include <gtest/gtest.h>

#include <memory>

#include "common/string_table.h"
#include "tests/support/recording_ui_bridge.h"
#include "trackdoc/input_assistant.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_midi_input.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/recording_commands.h"

namespace cx {
namespace {

struct OpenPort final : LiveMidiOutputPort {
    int ActivatePort() override { return 1; }
    int IsRecording() override { return 0; }
    int SendMidiMsg(const std::uint8_t*) override { return 1; }
    std::string GetErrorText() const override { return {}; }
};

class InputAssistant : public ::testing::Test {
protected:
    void SetUp() override {
        resetInputAssistantState();
        resetInputFeedState();
        resetRecordingState();
        resetInputAssistantServices();
    }
    void TearDown() override {
        destroyEchoPort();
        liveMidiServices().createPortController = nullptr;
        resetInputAssistantServices();
        resetRecordingState();
        resetInputFeedState();
        resetInputAssistantState();
    }
    static void setPort(bool open) {
        destroyEchoPort();
        liveMidiServices().createPortController = [open]() -> std::unique_ptr<LiveMidiOutputPort> {
            return open ? std::make_unique<OpenPort>() : nullptr;
        };
        createEchoPort();
    }
    test::RecordingUiBridge bridge;
};

TEST_F(InputAssistant, TheIconAndTooltipAreThoseOfTheFirstMatchingState) {
    struct Case {
        bool midiInput, plugin, pluginRecording, port, capturing, windowOpen;
        int icon, tooltip;
    };
    const Case cases[] = {
        {true, true, true, false, false, false, kTrayIconRecording, 10495},
        {true, true, false, true, true, false, kTrayIconWaiting, 10496},
        {true, false, false, true, true, false, kTrayIconRecording, 10465},
        {true, false, false, true, false, false, kTrayIconWaiting, 10466},
        {true, false, false, false, true, false, kTrayIconOff, 10469},
        {false, false, false, true, true, true, kTrayIconApplication, 10467},
        {false, true, true, true, true, false, kTrayIconOff, 10688},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tooltip);
        InputAssistantState& m = inputAssistantState();
        m.midiInputEnabled = c.midiInput;
        m.vstSession = c.plugin;
        m.mainWindowOpen = c.windowOpen;
        inputFeedState().vstRecording = c.pluginRecording;
        inputFeedState().captureActive = c.capturing;
        setPort(c.port);
        const TrayAppearance a = trayAppearance();
        EXPECT_EQ(a.iconId, c.icon);
        EXPECT_EQ(a.tooltipId, c.tooltip);
        const std::string text = loadResString(c.tooltip);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(a.tooltip.rfind(text, 0), 0u);
    }
    // The application's own state names it.
    inputAssistantState() = InputAssistantState{};
    EXPECT_EQ(trayAppearance().tooltip, loadResString(10467) + "Quillmark Cantorixon Running");
}

TEST_F(InputAssistant, TheTrayInputsStopWaitsForTheNextRecordingOnlyWhileTheWindowIsHidden) {
    InputAssistantState& m = inputAssistantState();
    int restored = 0;
    inputAssistantServices().restoreMainWindowFromTray = [&] { ++restored; };
    // The driver's back end, hidden in the tray, switched off by the user.
    m.startedAsApplication = false;
    m.mainWindowOpen = false;
    m.midiInputEnabled = true;
    m.midiInputActive = true;
    stopMidiInputMode();
    EXPECT_FALSE(m.midiInputActive);
    EXPECT_TRUE(recordingState().trayInputStopped);
    // Back in the window, whatever the user builds now stays at the next
    // recording.
    openMainWindowFromTray();
    EXPECT_EQ(restored, 1);
    EXPECT_TRUE(m.mainWindowOpen);
    EXPECT_FALSE(recordingState().trayInputStopped);
    // Opening an open window again changes nothing.
    openMainWindowFromTray();
    EXPECT_EQ(restored, 1);
}

// Open and Exit of the tray menu are refused while a recording runs only
// with the main window open: the tray's own recording does not hold them.
TEST_F(InputAssistant, OpenAndExitAreRefusedWhileRecordingOnlyWithTheMainWindowOpen) {
    InputAssistantState& m = inputAssistantState();
    int restored = 0;
    int exits = 0;
    inputAssistantServices().restoreMainWindowFromTray = [&] { ++restored; };
    inputAssistantServices().exitProgram = [&] { ++exits; };
    inputFeedState().captureActive = true;

    m.mainWindowOpen = true;
    EXPECT_TRUE(runTrayCommand(kTrayApplicationCommand));
    EXPECT_TRUE(runTrayCommand(kTrayExitCommand));
    EXPECT_EQ(bridge.texts(), (std::vector<std::string>{loadResString(10334), loadResString(10334)}));
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(m.mainWindowOpen);

    // In the tray, recording from the MIDI driver.
    m.mainWindowOpen = false;
    m.startedAsApplication = false;
    EXPECT_TRUE(runTrayCommand(kTrayExitCommand));
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(runTrayCommand(kTrayApplicationCommand));
    EXPECT_EQ(restored, 1);
    EXPECT_TRUE(m.mainWindowOpen);
    EXPECT_EQ(bridge.texts().size(), 2u);
}

}  // namespace
}  // namespace cx
