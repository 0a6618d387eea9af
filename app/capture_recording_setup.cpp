#include "app/capture_recording_setup.h"

#include <QAction>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include "app/command_availability.h"
#include "app/command_map.h"
#include "common/string_table.h"
#include "ui/interface/button_bar_widget.h"
#include "app/main_frame.h"
#include "platform/ui_bridge.h"
#include "playback/playback_state.h"
#include "playback/track_playback.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_audio_module.h"

namespace cx {

namespace {

constexpr int kRecordButtonTexts[] = {194, 222, 217, 218};
// The frame's timer that ends the metronome count-in of a recording.
constexpr int kCountInTimer = 4663;

// The main toolbar's button that shows one of the record button's texts
// takes the new one.
void setRecordButtonText(MainFrame& frame, const std::string& text) {
    ButtonBarWidget* bar = frame.mainToolbar();
    if (!bar) return;
    ButtonBar& buttons = bar->bar();
    for (const BarButton& b : buttons.buttons()) {
        const std::string current = QString::fromStdU16String(b.label).toStdString();
        for (const int id : kRecordButtonTexts) {
            if (current == loadResString(id)) {
                bar->setButtonLabel(b.key, QString::fromStdString(text));
                // The input's state changed: so may the other buttons'.
                refreshAllButtonBars();
                return;
            }
        }
    }
}

// A wave image on the system clipboard, as a wave file.
bool putWaveOnClipboard(const std::vector<std::uint8_t>& image) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    auto* data = new QMimeData;
    data->setData(QStringLiteral("audio/wav"),
                  QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size())));
    clipboard->setMimeData(data);
    return true;
}

}  // namespace

void installCaptureRecordingSetup(MainFrame& frame) {
    CommandMap& map = commandMap();
    // Record to Current Track needs a document window, and in the wave view
    // a track while nothing else records or opens.
    map.add(42234, [] { return toggleRecording(false) == 0; }, {}, CommandItem{[](DocumentKind active) {
                if (active == DocumentKind::None) return false;
                return active != DocumentKind::Wave || (waveTrackCount() >= 1 && waveIdle());
            }});
    map.add(42120, [] { return toggleRecording(true) == 0; });

    trackAudioModuleServices().enumerateCaptureDevices = [] { return enumerateCaptureDevices(); };
    recordingServices().setRecordButtonText = [f = QPointer<MainFrame>(&frame)](const std::string& text) {
        auto set = [f, text] {
            if (f) setRecordButtonText(*f, text);
        };
        if (uiBridge().isUiThread()) set();
        else uiBridge().post(set);
    };
    timeEditServices().putWaveOnClipboard = [](const std::vector<std::uint8_t>& image) {
        bool ok = false;
        uiBridge().runAndWait([&] { ok = putWaveOnClipboard(image); });
        return ok;
    };
    recordingServices().playbackActive = [] { return isPlaybackActive(true); };
    // The count-in: the metronome clicks a bar and the rest of the track's
    // last bar, and the frame's timer starts the feed when it has played.
    recordingServices().startCountIn = [](bool newTrack) {
        return static_cast<double>(startMetronome(newTrack, kCountInTimer, [] { startCaptureAndFeed(true); }));
    };
    recordingServices().stopCountInTimer = [f = QPointer<MainFrame>(&frame)] {
        if (f) f->stopFrameTimer(kCountInTimer);
    };
    trackPlaybackServices().setRecordButtonState = [](int state) {
        if (state >= 0 && state <= static_cast<int>(RecordButtonState::CancelProcessing))
            setRecordButtonState(static_cast<RecordButtonState>(state));
    };
    playbackInputServices().stopRecordingOrOpening = [] { stopRecordingOrOpening(false); };
}

}  // namespace cx
