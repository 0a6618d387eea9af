/*
 * Builds the two audio input pages of the preferences dialog and carries values between their
 * controls and the track and audio settings. The constructors create and tag the widgets; the free
 * functions find them again through the preferences window and its page numbers, not through the
 * page objects. mainWindowOpen decides which settings take part: the drawing switches when it is
 * set, latency and rhythm analysis when it is not, and the meter switch either way. Filling the
 * controls clears the pending notices, and reading them back shows those raised since, stores the
 * values and saves them.
 */
#include "ui/trackdoc/recording_preference_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "ui/interface/option_controls_qt.h"
#include "platform/ui_bridge.h"
#include "ui/trackdoc/forms/recording_device_pages.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_audio_settings.h"
#include "ui/trackdoc/dialog_controls.h"

namespace cx {

namespace {

constexpr int kNewTrackNotice = 10337;
constexpr int kSharedFolderNotice = 10346;
constexpr int kDrawSmoothLines = 120;
constexpr int kDrawTransparencies = 121;
constexpr int kDrawGradients = 122;
constexpr int kMeterSwitch = 123;
constexpr int kLatencySlider = 124;
constexpr int kRhythmAnalysisSwitch = 129;
// These two are tags put on check boxes with tagControl, while 120 to 129 above are logical ids
// handed to the Icon_ helpers; the two numberings must not be mixed.
constexpr int kMeterControl = 1239;
constexpr int kRhythmAnalysisControl = 1204;
constexpr const char* kSoundSettingsProgram = "pavucontrol";

QWidget* prefs() { return optionWindow(OptionWindow::PreferencesDialog); }

void setSwitch(int logicalId, bool on) { Icon_SetSelect(prefs(), logicalId, on ? 1 : 0); }

// A switch the pages hold: its state, or the setting as it is when no page
// shows it.
bool readSwitch(int logicalId, bool current) {
    // Without the presence test, a switch missing from the pages would be read as some default and
    // overwrite the stored setting.
    return Icon_HasControl(prefs(), logicalId) ? Icon_GetSelect(prefs(), logicalId) != 0 : current;
}

// Callers pass the result to qobject_cast, which gives null both for null and for a widget of
// another type, so one test covers both cases.
QWidget* pageControl(int page, int id) { return controlOf<QWidget>(preferencesPage(page), id); }

}  // namespace

// In the tray-only mode playback_ stays null, so callers of playbackList must expect that.
RecordingDevicesPage::RecordingDevicesPage(bool trayOnly, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // holder is the parent of the recording widgets and into is their layout. Both move to the
    // group box together, so the code below serves either mode; the meter switch and the playback
    // widgets go into the outer layout.
    QWidget* holder = this;
    QVBoxLayout* into = layout;
    if (trayOnly) {
        auto* group = new QGroupBox(QString::fromStdString(loadResString(10663)), this);
        into = new QVBoxLayout(group);
        layout->addWidget(group);
        holder = group;
    }
    devices_ = new QComboBox(holder);
    tagControl(devices_, kRecordingDeviceList);
    into->addWidget(devices_);
    auto* recordingProperties = new QPushButton(QStringLiteral("&System recording properties..."), holder);
    tagControl(recordingProperties, kSystemRecordingProperties);
    into->addWidget(recordingProperties);
    // activated comes from a choice by the user, not from setCurrentIndex, so filling the list
    // does not select a device.
    connect(devices_, &QComboBox::activated, this, [](int row) { selectRecordingDevice(row); });
    connect(recordingProperties, &QPushButton::clicked, this, [] { openSystemSoundSettings(true); });
    // Looked up once, when the page is built: without the program a click would do nothing, so the
    // button is hidden.
    recordingProperties->setVisible(systemSoundSettingsAvailable());
    if (trayOnly) {
        auto* meter = new QCheckBox(QStringLiteral("Display &meter window"), this);
        tagControl(meter, kMeterControl);
        layout->addWidget(meter);
    } else {
        playback_ = new QComboBox(this);
        tagControl(playback_, kPlaybackDeviceList);
        layout->addWidget(playback_);
        auto* playbackProperties = new QPushButton(QStringLiteral("&System playback properties..."), this);
        tagControl(playbackProperties, kSystemPlaybackProperties);
        layout->addWidget(playbackProperties);
        connect(playbackProperties, &QPushButton::clicked, this, [] { openSystemSoundSettings(false); });
        playbackProperties->setVisible(systemSoundSettingsAvailable());
    }
    layout->addStretch();
}

// The slider has no range of its own here, and the 0.7 secs texts are starting values;
// initRecordingDevicePage and updateLatencyTexts set the real ones.
InputProcessingPage::InputProcessingPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Quicker response"), this));
    latency_ = new QSlider(Qt::Horizontal, this);
    tagControl(latency_, kLatencyTrackBar);
    row->addWidget(latency_, 1);
    auto* value = new QLabel(QStringLiteral("0.7 secs"), this);
    tagControl(value, kLatencyValueText);
    row->addWidget(value);
    layout->addLayout(row);
    auto* minimum = new QLabel(QStringLiteral("Minimum latency for these settings: 0.7 secs"), this);
    tagControl(minimum, kMinimumLatencyText);
    layout->addWidget(minimum);
    auto* rhythm = new QCheckBox(QStringLiteral("VST Rhythm Analysis"), this);
    tagControl(rhythm, kRhythmAnalysisControl);
    layout->addWidget(rhythm);
    auto* waveEditing = new QCheckBox(QStringLiteral("Disable wave editing  (faster recognition)"), this);
    tagControl(waveEditing, kDisableWaveEditing);
    layout->addWidget(waveEditing);
    layout->addStretch();
    // valueChanged also fires when code moves the slider, so the texts follow that as well as a
    // drag.
    connect(latency_, &QSlider::valueChanged, this, [] { updateLatencyTexts(); });
    connect(waveEditing, &QCheckBox::toggled, this, [] { disableWaveEditingChanged(); });
}

// A null list returns before the overload without arguments is called, so a page that is not there
// costs no device query.
void fillRecordingDeviceList(QComboBox* list) {
    if (!list) return;
    const RecordingDeviceListView view = fillRecordingDeviceList();
    list->clear();
    for (const std::string& row : view.rows) list->addItem(QString::fromStdString(row));
    // A selection outside the rows becomes -1, Qt's value for no current row: with three rows, 2
    // is kept and 3 gives -1.
    list->setCurrentIndex(view.selection >= 0 && view.selection < list->count() ? view.selection : -1);
    list->setEnabled(view.enabled);
}

// Call this before setRecordingPreferenceControls: a QSlider cuts its value to its range, so a
// position set under the default range of 0 to 99 could be changed.
void initRecordingDevicePage() {
    if (!inputAssistantState().mainWindowOpen) {
        if (auto* slider = qobject_cast<QSlider*>(pageControl(1, kLatencyTrackBar))) {
            slider->setRange(0, kLatencyTrackBarMaximum);
            slider->setPageStep(kLatencyTrackBarPage);
        }
    }
    fillRecordingDeviceList(qobject_cast<QComboBox*>(pageControl(0, kRecordingDeviceList)));
}

// The value text is worked out from the slider's position, not from the stored latency, so it
// shows a choice that has not been confirmed yet.
void updateLatencyTexts() {
    if (auto* minimum = qobject_cast<QLabel*>(pageControl(1, kMinimumLatencyText)))
        minimum->setText(QString::fromStdString(minimumLatencyText()));
    if (inputAssistantState().mainWindowOpen) return;
    if (auto* value = qobject_cast<QLabel*>(pageControl(1, kLatencyValueText)))
        value->setText(QString::fromStdString(latencyValueText(Icon_GetSelect(prefs(), kLatencySlider))));
}

void setRecordingPreferenceControls() {
    const TrackAudioSettings& s = trackAudioSettings();
    if (inputAssistantState().mainWindowOpen) {
        setSwitch(kDrawSmoothLines, s.drawSmoothLines);
        setSwitch(kDrawTransparencies, s.drawTransparencies);
        setSwitch(kDrawGradients, s.drawGradients);
    } else {
        // The slider holds a position, not a latency; getRecordingPreferenceControls converts back
        // with trackbarToLatency.
        Icon_SetSelect(prefs(), kLatencySlider, latencyToTrackbar(s.midiDriverLatency));
        setSwitch(kRhythmAnalysisSwitch, s.vstRhythmAnalysis);
    }
    setSwitch(kMeterSwitch, s.displayMeterWindow);
    // Cleared after the controls are set, so that a notice raised while filling them is dropped
    // too.
    RecordingPreferenceState& notices = recordingPreferenceState();
    notices.newTrackNoticePending = false;
    notices.sharedFolderNoticePending = false;
}

void getRecordingPreferenceControls() {
    RecordingPreferenceState& notices = recordingPreferenceState();
    if (notices.newTrackNoticePending) showInfoMessage(kNewTrackNotice);
    if (notices.sharedFolderNoticePending) showInfoMessage(kSharedFolderNotice);
    TrackAudioSettings& s = trackAudioSettings();
    if (inputAssistantState().mainWindowOpen) {
        s.drawSmoothLines = readSwitch(kDrawSmoothLines, s.drawSmoothLines);
        s.drawTransparencies = readSwitch(kDrawTransparencies, s.drawTransparencies);
        s.drawGradients = readSwitch(kDrawGradients, s.drawGradients);
        uiBridge().requestRepaint(RepaintTarget::WaveView);
    } else {
        s.vstRhythmAnalysis = readSwitch(kRhythmAnalysisSwitch, s.vstRhythmAnalysis);
        // With no slider on the pages, the stored latency and both echo values stay as they are.
        if (Icon_HasControl(prefs(), kLatencySlider)) {
            s.midiDriverLatency = clampLatency(trackbarToLatency(Icon_GetSelect(prefs(), kLatencySlider)));
            // The echo latency follows the setting up to 2.0: a latency of 1.2 gives 1.2 and a
            // half of 0.6, anything above 2.0 gives 2.0 and 1.0.
            notices.echoLatency = std::min(s.midiDriverLatency, 2.0);
            notices.halfEchoLatency = notices.echoLatency / 2.0;
            updateLatencyTexts();
        }
    }
    const bool meter = readSwitch(kMeterSwitch, s.displayMeterWindow);
    // The old setting is still in s here, so it must be compared before it is overwritten below.
    // The window is shown or hidden at once only when the switch changed while audio input is
    // busy; otherwise just the setting changes. Either service may be unset.
    if (meter != s.displayMeterWindow && isAudioInputBusy()) {
        const auto& toggle = meter ? recordingServices().showRecordingMeter : recordingServices().hideRecordingMeter;
        if (toggle) toggle();
    }
    s.displayMeterWindow = meter;
    saveGeneralSettings();
}

// findExecutable searches the PATH and returns an empty string when it finds nothing.
bool systemSoundSettingsAvailable() {
    return !QStandardPaths::findExecutable(QString::fromLatin1(kSoundSettingsProgram)).isEmpty();
}

void openSystemSoundSettings(bool recording) {
    // Searched again at the click, because the program may have gone since the page was built. It
    // is started detached and so outlives this program.
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(kSoundSettingsProgram));
    if (program.isEmpty()) return;
    // The devices tabs: input devices for recording, output devices for playback.
    QProcess::startDetached(program, {recording ? QStringLiteral("--tab=4") : QStringLiteral("--tab=3")});
}

}  // namespace cx
