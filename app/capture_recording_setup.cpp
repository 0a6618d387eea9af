#include "app/capture_recording_setup.h"

#include <QAction>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QToolBar>

#include "app/command_map.h"
#include "app/common/string_table.h"
#include "app/main_frame.h"
#include "platform/ui_bridge.h"
#include "playback/playback_state.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_audio_module.h"

namespace cx {

namespace {

constexpr int kRecordButtonTexts[] = {194, 222, 217, 218};

// The first toolbar button that shows one of the record button's texts
// takes the new one.
void setRecordButtonText(MainFrame& frame, const std::string& text) {
    QToolBar* bar = frame.mainToolbar();
    if (!bar) return;
    for (QAction* action : bar->actions()) {
        const std::string current = action->text().toStdString();
        for (const int id : kRecordButtonTexts) {
            if (current == loadResString(id)) {
                action->setText(QString::fromStdString(text));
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
    map.add(42234, [] { return toggleRecording(false) == 0; });
    map.add(42120, [] { return toggleRecording(true) == 0; });

    trackAudioModuleServices().enumerateCaptureDevices = [] { return enumerateCaptureDevices(); };
    recordingServices().setRecordButtonText = [&frame](const std::string& text) {
        if (uiBridge().isUiThread()) setRecordButtonText(frame, text);
        else uiBridge().post([&frame, text] { setRecordButtonText(frame, text); });
    };
    timeEditServices().putWaveOnClipboard = [](const std::vector<std::uint8_t>& image) {
        bool ok = false;
        uiBridge().runAndWait([&] { ok = putWaveOnClipboard(image); });
        return ok;
    };
    recordingServices().playbackActive = [] { return isPlaybackActive(true); };
    playbackInputServices().stopRecordingOrOpening = [] { stopRecordingOrOpening(false); };
}

}  // namespace cx
