// The audio input's preference pages: the latency track bar's mapping, the
// minimum latency, and the recording device list with its choice.
#include "ui/trackdoc/forms/recording_device_pages.h"

#include "common/string_table.h"
#include "tests/ui/trackdoc/forms/dialog_fixture.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/live_note_echo.h"
#include "trackview/recording_meter.h"

namespace cx::test {
namespace {

// Checks the page functions against process-wide state: each device test sets the capture, feed
// and assistant state, calls the function and reads back the rows, the selection or the stored
// settings. The fixture resets the capture state and the page services on both sides of a test,
// because replaced services and device tables would otherwise outlive it. A list row and a device
// number are not the same thing: MIDI rows come first when they are listed, so a choice is
// translated in both directions. The latency mapping needs no state and is tested without the
// fixture.
class RecordingDevicePagesTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        resetCaptureState();
        resetRecordingDevicePageServices();
    }
    void TearDown() override {
        resetCaptureState();
        resetRecordingDevicePageServices();
        DialogTest::TearDown();
    }
    // Three MIDI inputs and two capture devices; a file being opened keeps
    // the list from being made again.
    static void threeMidiTwoCapture() {
        // Replacing the service fixes the MIDI names, so the rows do not depend on the machine's
        // own inputs.
        recordingDevicePageServices().midiInputDeviceNames = [] {
            return std::vector<std::string>{"Keys", "Pads", "Wind"};
        };
        captureState().deviceTable = {{"a", "Card A"}, {"b", "Card B"}};
        inputFeedState().openingFile = true;
    }
};

TEST(LatencyMapping, TheTrackBarSpansOnePointEightToFiveSeconds) {
    EXPECT_EQ(latencyToTrackbar(1.8), 0);
    EXPECT_EQ(latencyToTrackbar(5.0), 127);
    EXPECT_EQ(latencyToTrackbar(0.5), 0);
    // The way back is linear over 128 steps: 1.8 + 64 / 128 * 3.2 = 3.4. The end values differ by
    // direction, as 5.0 seconds gives 127 above.
    EXPECT_FLOAT_EQ(trackbarToLatency(128), 5.0f);
    EXPECT_FLOAT_EQ(trackbarToLatency(64), 3.4f);
    EXPECT_FLOAT_EQ(trackbarToLatency(0), 1.8f);
    // Rounding to a tenth and limiting to 1.8 to 5.0 both show here. 2.25 is exact in binary, so
    // it is a true tie and shows that halves go up.
    const std::pair<double, float> clamps[] = {{0.5, 1.8f}, {2.26, 2.3f}, {2.24, 2.2f}, {9.0, 5.0f}, {2.25, 2.3f}};
    for (const auto& [seconds, expected] : clamps) EXPECT_FLOAT_EQ(clampLatency(seconds), expected) << seconds;
    EXPECT_FLOAT_EQ(roundToTenth(0.15f), 0.2f);
}

TEST_F(RecordingDevicePagesTest, TheMinimumLatencyFollowsTheEngineInUse) {
    // The harmonic-group engine's fixed values: blocks of 512 at 22050 Hz,
    // four levels.
    EXPECT_NEAR(computeRecordingLatency(), 512.0 * 8.0 / 22050.0, 1e-6);
    // 4096 / 22050 is about 0.186 seconds, which the text shows with one decimal as 0.2.
    EXPECT_EQ(minimumLatencyText(), " Minimum latency for these settings: 0.2 secs");
    audioInputOptions().monophonicRecognition = true;
    // With monophonic recognition on, a low frequency limit of 1000 must bring the minimum below
    // the fixed value above.
    recognitionSettings().lowFrequencyLimit = 1000.0f;
    EXPECT_LT(computeRecordingLatency(), 512.0 * 8.0 / 22050.0);
    EXPECT_EQ(latencyValueText(64), "3.4 secs");
}

TEST_F(RecordingDevicePagesTest, WithTheMainWindowOpenMidiInputsComeBeforeCaptureDevices) {
    threeMidiTwoCapture();
    trackAudioSettings().recordingDevice = 1;
    RecordingDeviceListView view = fillRecordingDeviceList();
    const std::vector<std::string> rows = {"MIDI - Keys", "MIDI - Pads", "MIDI - Wind", "Wave - Card A",
                                           "Wave - Card B"};
    EXPECT_EQ(view.rows, rows);
    // Capture device 1 stands behind three MIDI rows: 3 + 1 = 4.
    EXPECT_EQ(view.selection, 4);
    EXPECT_TRUE(view.enabled);

    selectRecordingDevice(4);
    EXPECT_FALSE(trackAudioSettings().useMidiRecordingDevice);
    EXPECT_EQ(trackAudioSettings().recordingDevice, 1);
    // Row 2 is below the MIDI count of 3, so it is stored as MIDI device 2 and switches the MIDI
    // flag on.
    selectRecordingDevice(2);
    EXPECT_TRUE(trackAudioSettings().useMidiRecordingDevice);
    EXPECT_EQ(trackAudioSettings().midiRecordingDevice, 2);
    EXPECT_EQ(fillRecordingDeviceList().selection, 2);

    // A capture that runs keeps the list from being changed.
    inputFeedState().captureActive = true;
    EXPECT_FALSE(fillRecordingDeviceList().enabled);
}

TEST_F(RecordingDevicePagesTest, TheTrayOnlyPageListsCaptureDevicesOnly) {
    threeMidiTwoCapture();
    inputAssistantState().mainWindowOpen = false;
    RecordingDeviceListView view = fillRecordingDeviceList();
    EXPECT_EQ(view.rows, (std::vector<std::string>{"Wave - Card A", "Wave - Card B"}));
    // Without MIDI rows there is no offset, so row 1 is capture device 1 itself, although three
    // MIDI names are still on offer.
    selectRecordingDevice(1);
    EXPECT_EQ(trackAudioSettings().recordingDevice, 1);
    EXPECT_FALSE(trackAudioSettings().useMidiRecordingDevice);
    EXPECT_EQ(fillRecordingDeviceList().selection, 1);
}

TEST_F(RecordingDevicePagesTest, APluginSessionOrNoDeviceLeavesOneDisabledRow) {
    inputAssistantState().vstSession = true;
    RecordingDeviceListView view = fillRecordingDeviceList();
    EXPECT_EQ(view.rows, std::vector<std::string>{loadResString(10663)});
    EXPECT_FALSE(view.enabled);

    inputAssistantState().vstSession = false;
    inputFeedState().openingFile = true;  // the empty device table stays
    view = fillRecordingDeviceList();
    EXPECT_EQ(view.rows, std::vector<std::string>{"No recording devices available"});
    EXPECT_FALSE(view.enabled);
    // MIDI input mode without a capture device: the same.
    recordingDevicePageServices().midiInputDeviceNames = [] { return std::vector<std::string>{"Keys"}; };
    // One MIDI name is available here, yet the list stays disabled because the capture device
    // table is empty.
    inputAssistantState().midiInputActive = true;
    EXPECT_FALSE(fillRecordingDeviceList().enabled);
}

TEST_F(RecordingDevicePagesTest, DisablingWaveEditingOnATrackWithBlocksOwesANotice) {
    // This first call is the counter-check: without a track holding blocks, no notice may become
    // pending.
    disableWaveEditingChanged();
    EXPECT_FALSE(recordingPreferenceState().newTrackNoticePending);
    trackDocument().trackCount = 1;
    trackRecord(0).blockCount = 10;
    disableWaveEditingChanged();
    EXPECT_TRUE(recordingPreferenceState().newTrackNoticePending);
}

}  // namespace
}  // namespace cx::test
