// What the preferences dialog's pages show of the audio input, without a
// display: the recording device list (MIDI inputs and capture devices in one
// drop list), the choice of recording device, the "Minimum latency for these
// settings" text and the mapping between the MIDI driver's latency in
// seconds and the "Quicker response" track bar. The page widgets are in
// ui/trackdoc; the settings they change are the track and audio module's
// (trackdoc/track_audio_settings.h), saved with its "General settings".
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cx {

// Controls of the pages.
enum RecordingPageControl : int {
    kRecordingDeviceList = 1243,
    kSystemRecordingProperties = 1276,
    kSystemPlaybackProperties = 1242,
    kPlaybackDeviceList = 1277,
    kLatencyTrackBar = 1244,
    kLatencyValueText = 1245,
    kMinimumLatencyText = 1205,
    kDisableWaveEditing = 1197,
};

// The latency track bar: range 0 .. 128, page size 16; 1.8 s to 5.0 s.
constexpr int kLatencyTrackBarMaximum = 128;
constexpr int kLatencyTrackBarPage = 16;
constexpr double kShortestLatency = 1.8;
constexpr double kLongestLatency = 5.0;

// The nearest tenth, halves upward (x >= 0).
float roundToTenth(float x);
int latencyToTrackbar(double seconds);
float trackbarToLatency(int position);
// clampLatency (the value kept within 1.8 .. 5.0, to the nearest tenth) is
// the live note echo's, trackdoc/live_note_echo.h.

// computeRecordingLatency (the frame length of the deepest analysis level at
// 22050 Hz) is the recording meter's, trackview/recording_meter.h.
// " Minimum latency for these settings: 0.2 secs" and "2.3 secs".
std::string minimumLatencyText();
std::string latencyValueText(int trackBarPosition);

// The recording device drop list.
struct RecordingDeviceListView {
    std::vector<std::string> rows;
    int selection = 0;
    bool enabled = false;
};
// Lists the devices (again, unless audio input is busy) as the page shows
// them.
RecordingDeviceListView fillRecordingDeviceList();
// The row chosen in the list: a MIDI input (while the main window is open
// the MIDI inputs come first) or a capture device.
void selectRecordingDevice(int row);

// Notices the preferences owe the user when they are read back.
struct RecordingPreferenceState {
    // "Disable wave editing" changed while the current track had blocks.
    bool newTrackNoticePending = false;
    // The shared folder was changed.
    bool sharedFolderNoticePending = false;
    // The live MIDI echo's latency (at most 2 s) and its half.
    double echoLatency = 2.0;
    double halfEchoLatency = 1.0;
};
RecordingPreferenceState& recordingPreferenceState();
void resetRecordingPreferenceState();

// "Disable wave editing  (faster recognition)" was used.
void disableWaveEditingChanged();

// What the pages take from the live MIDI input.
struct RecordingDevicePageServices {
    // The names of the MIDI input devices listed last (at most 256).
    std::function<std::vector<std::string>()> midiInputDeviceNames;
};
RecordingDevicePageServices& recordingDevicePageServices();
void resetRecordingDevicePageServices();

}  // namespace cx
