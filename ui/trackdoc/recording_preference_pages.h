// The preferences dialog's pages of the audio input, as widgets the
// preferences dialog hosts, and the track and audio module's reading and
// writing of its controls (by logical id, through the option-control
// helpers of ui/interface/option_controls_qt.h).
//
//   page 0 ("Devices", in the tray-only mode "Recording"): the recording
//     device list (a group "VST Input" in the tray-only mode), its
//     "&System recording properties..." button, the playback device list
//     (filled by the preferences dialog) and "&System playback properties...".
//   page 1 in the tray-only mode ("Processing"): the "Quicker response"
//     latency track bar with its value text, the minimum latency text, the
//     plug-in rhythm analysis switch and "Disable wave editing".
//
// The host registers the dialog and its pages (registerOptionWindow,
// registerPreferencesPage), then calls initRecordingDevicePage and
// setRecordingPreferenceControls; on OK getRecordingPreferenceControls.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;

namespace cx {

class RecordingDevicesPage : public QWidget {
    Q_OBJECT
public:
    // trayOnly: the page of the tray-only mode.
    explicit RecordingDevicesPage(bool trayOnly, QWidget* parent = nullptr);
    QComboBox* deviceList() const { return devices_; }
    QComboBox* playbackList() const { return playback_; }

private:
    QComboBox* devices_ = nullptr;
    QComboBox* playback_ = nullptr;
};

class InputProcessingPage : public QWidget {
    Q_OBJECT
public:
    explicit InputProcessingPage(QWidget* parent = nullptr);
    QSlider* latencyTrackBar() const { return latency_; }

private:
    QSlider* latency_ = nullptr;
};

// Sets up the latency track bar (tray-only mode) and fills the recording
// device list of page 0.
void initRecordingDevicePage();
// Fills the device list of a page from fillRecordingDeviceList.
void fillRecordingDeviceList(QComboBox* list);
// The minimum latency and (tray-only mode) the latency value texts of page 1.
void updateLatencyTexts();
// Puts the module's settings into the pages' controls, and reads them back
// (saving the "General settings").
void setRecordingPreferenceControls();
void getRecordingPreferenceControls();

// The system's sound settings on their recording or playback devices, when
// the desktop has a sound settings program (pavucontrol).
bool systemSoundSettingsAvailable();
void openSystemSoundSettings(bool recording);

}  // namespace cx
