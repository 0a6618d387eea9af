/*
 * Turns audio input state into what the preferences pages display, and turns the user's choices
 * back into settings. Filling the device list and choosing a row share one row layout: MIDI names
 * first while the main window is open, then capture devices. Both read the window flag and the
 * MIDI names afresh, so a row is meaningful only while these are as they were when the list was
 * filled. The latency functions convert between seconds and track bar positions, and notices wait
 * in a module-level state.
 */
#include "ui/trackdoc/forms/recording_device_pages.h"

#include <algorithm>
#include <cmath>

#include "common/string_table.h"
#include "common/text_helpers.h"
#include "engine/analysis/ft_analysis_setup.h"
#include "engine/analysis/recognition_settings.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackview/recording_meter.h"

namespace cx {

namespace {

constexpr int kSecsText = 10300;
constexpr int kMinimumLatencyPrefix = 10338;
constexpr int kNoDevicesText = 10426;
constexpr int kWavePrefix = 10659;
constexpr int kMidiPrefix = 10660;
constexpr int kVstInputText = 10663;

RecordingPreferenceState preferenceState;
RecordingDevicePageServices pageServices;

// An unset service gives an empty list, because calling an empty std::function would throw.
std::vector<std::string> midiDeviceNames() {
    return pageServices.midiInputDeviceNames ? pageServices.midiInputDeviceNames() : std::vector<std::string>{};
}

}  // namespace

float roundToTenth(float x) {
    const double v = x;
    // An odd count of twentieths means the value lies in the upper half of its tenth: 2.37 gives
    // 47 and 23 tenths, so 2.4; 2.32 gives 46, so 2.3.
    const auto c = static_cast<long long>(std::trunc(20.0 * v));
    const double tenths = std::trunc(10.0 * v);
    return static_cast<float>(((c % 2) != 0 ? 1.0 + tenths : tenths) / 10.0);
}

int latencyToTrackbar(double seconds) {
    // One step is 3.2 / 128 = 0.025 s, and fractions are dropped: 3.01 s gives 48.4, so 48.
    const double position = std::trunc((seconds - kShortestLatency) * kLatencyTrackBarMaximum /
                                       (kLongestLatency - kShortestLatency));
    // Written as a negation so that NaN also ends here; both limits are tested before the cast,
    // which is undefined for a double outside int's range.
    if (!(position > 0.0)) return 0;
    if (position > 127.0) return 127;
    return static_cast<int>(position);
}

float trackbarToLatency(int position) {
    const double seconds =
        kShortestLatency + (kLongestLatency - kShortestLatency) * position / kLatencyTrackBarMaximum;
    return static_cast<float>(std::clamp(seconds, kShortestLatency, kLongestLatency));
}

std::string minimumLatencyText() {
    std::string text;
    formatString(text, static_cast<std::size_t>(-1), "%s%.1f%s", loadResString(kMinimumLatencyPrefix).c_str(),
                 static_cast<double>(computeRecordingLatency()), loadResString(kSecsText).c_str());
    return text;
}

std::string latencyValueText(int trackBarPosition) {
    std::string text;
    formatString(text, static_cast<std::size_t>(-1), "%.1f%s",
                 static_cast<double>(clampLatency(trackbarToLatency(trackBarPosition))),
                 loadResString(kSecsText).c_str());
    return text;
}

RecordingDeviceListView fillRecordingDeviceList() {
    RecordingDeviceListView view;
    const InputAssistantState& modes = inputAssistantState();
    if (modes.vstSession) {
        view.rows = {loadResString(kVstInputText)};
        return view;
    }
    // While input is busy the lists from the last enumeration are shown again.
    if (!isAudioInputBusy()) {
        enumerateCaptureDevices();
        const auto& enumerateMidi = trackAudioModuleServices().enumerateMidiInputDevices;
        if (enumerateMidi) enumerateMidi();
    }
    const std::vector<std::string> midi = midiDeviceNames();
    const auto& capture = captureState().deviceTable;
    // MIDI inputs alone don't fill the list while MIDI input is active.
    if ((midi.empty() && capture.empty()) || (modes.midiInputActive && capture.empty())) {
        view.rows = {loadResString(kNoDevicesText)};
        return view;
    }
    view.enabled = true;
    const bool mainWindow = modes.mainWindowOpen;
    if (mainWindow)
        for (const std::string& name : midi) view.rows.push_back(loadResString(kMidiPrefix) + name);
    for (const auto& device : capture) view.rows.push_back(loadResString(kWavePrefix) + device.description);
    const TrackAudioSettings& s = trackAudioSettings();
    // The stored capture index counts capture devices only, so the MIDI rows are added: with two
    // MIDI inputs, capture device 1 is row 3.
    if (!mainWindow) view.selection = s.recordingDevice;
    else if (s.useMidiRecordingDevice) view.selection = s.midiRecordingDevice;
    else view.selection = static_cast<int>(midi.size()) + s.recordingDevice;
    // During capture the rows and the selection stay visible, but the choice is locked.
    if (inputFeedState().captureActive) view.enabled = false;
    return view;
}

void selectRecordingDevice(int row) {
    TrackAudioSettings& s = trackAudioSettings();
    const bool mainWindow = inputAssistantState().mainWindowOpen;
    // Without the main window no MIDI rows were listed, so nothing is subtracted from the row.
    const int midiCount = mainWindow ? static_cast<int>(midiDeviceNames().size()) : 0;
    if (mainWindow && row < midiCount) {
        s.useMidiRecordingDevice = true;
        s.midiRecordingDevice = row;
        return;
    }
    s.useMidiRecordingDevice = false;
    s.recordingDevice = row - midiCount;
}

RecordingPreferenceState& recordingPreferenceState() { return preferenceState; }
void resetRecordingPreferenceState() { preferenceState = RecordingPreferenceState{}; }

void disableWaveEditingChanged() {
    // The count is tested first, so the current track is asked for only when one exists.
    if (trackDocument().trackCount > 0 && currentTrackRecord().blockCount != 0)
        preferenceState.newTrackNoticePending = true;
}

RecordingDevicePageServices& recordingDevicePageServices() { return pageServices; }
void resetRecordingDevicePageServices() { pageServices = RecordingDevicePageServices{}; }

}  // namespace cx
