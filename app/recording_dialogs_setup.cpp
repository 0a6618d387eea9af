#include "app/recording_dialogs_setup.h"

#include "app/command_map.h"
#include "common/string_table.h"
#include "app/file_dialogs.h"
#include "interface/button_bar.h"
#include "ui/interface/tool_window.h"
#include "app/main_frame.h"
#include "engine/groups/harmonic_group.h"
#include "engine/instruments/training_window.h"
#include "ui/engine/training_window_view.h"
#include "platform/ui_bridge.h"
#include "render/render_state.h"
#include "trackdoc/new_track_dialogs.h"
#include "ui/trackdoc/recorder_dialog.h"
#include "ui/trackdoc/recognition_options_dialog.h"
#include "ui/trackdoc/tempo_dialog.h"
#include "trackview/track_commands.h"
#include "trackview/track_editor_hooks.h"
#include "trackview/wave_view_geometry.h"

namespace cx {

namespace {

constexpr int kWaveFilesText = 183;
constexpr int kLearningFilesText = 12338;
constexpr int kInstrumentTrainingCommand = 42401;

}  // namespace

void installInstrumentTrainingServices() {
    // Alt+click in the wave view selects the groups that sound like the
    // same instrument as the one hit.
    harmonicGroupHooks().trainingFilter = [](const HarmonicGroup& group, int key) {
        return trainingGroupMatchesKey(group, key);
    };
    // The training window names pitches as the wave view does.
    trainingWindowServices().pitchName = [](int pitch, bool withOctave) {
        return pitchNoteName(pitch, 0, withOctave);
    };
}

void installRecordingDialogs(MainFrame& frame, RenderState& rs) {
    // The button bars' recorder (4100) and recognition options (4101).
    ButtonBarServices& bars = buttonBarServices();
    bars.openRecorderDialog = [&rs] { showRecorderDialog(rs); };
    bars.openRecognitionOptions = [] { runRecognitionOptionsDialog(); };

    // The new-track flow's first page: a track made with bars (Create New
    // Track) has no performance to take its tempo from; an input track is
    // recorded, or made for a file being opened.
    newTrackDialogServices().runTempoDialog = [] { return runTempoDialog(); };
    trackEditorHooks().askTempoAndTimeSignature = [](int mode, bool withBars) {
        NewTrackFlowState& flow = newTrackFlowState();
        if (mode == kNewTrackInputMode) flow.newTrackInputKind = flow.openingFile ? kNewTrackOpenFile : kNewTrackRecord;
        else flow.newTrackInputKind = kNewTrackCreate;
        flow.tempoFromPerformanceAllowed = !withBars;
        return runTempoDialog();
    };

    // The recorder's save dialog and instrument learning's open dialog.
    RecorderDialogServices& recorder = recorderDialogServices();
    recorder.askRecordingFile = [&frame](const std::string& folder) -> std::optional<std::filesystem::path> {
        FileDialogRequest request;
        request.save = true;
        request.filters = {{loadResString(kWaveFilesText), "*.wav"}};
        request.folder = folder;
        request.fileName = "sample";
        request.defaultExtension = "wav";
        const auto answer = runFileDialog(&frame, request);
        if (!answer || answer->paths.empty()) return std::nullopt;
        return std::filesystem::path(answer->paths.front());
    };
    recorder.chooseLearningFiles = [&frame](const std::string& folder) {
        FileDialogRequest request;
        request.multipleFiles = true;
        request.filters = {{loadResString(kLearningFilesText), "*.wav;*.ftb"}};
        request.folder = folder;
        std::vector<std::filesystem::path> files;
        if (const auto answer = runFileDialog(&frame, request))
            for (const std::string& p : answer->paths) files.emplace_back(p);
        return files;
    };

    // The instrument training window: its painting, its clicks, its title
    // and the redraws of its modes.
    rs.windowPaint.painters.paintTrainingWindow = [&rs](int x, int y) { paintTrainingWindow(rs, x, y); };
    pointerDispatchServices().trainingWindowClick = [](const PointerEvent& e) {
        return trainingWindowPointerEvent(e);
    };
    // View > Instrument Training of the wave view opens the window in song
    // mode, or brings it to the top; its right click switches the mode.
    commandMap().add(kInstrumentTrainingCommand, DocumentKind::Wave, [&rs] {
        ToolWindow* w = trainingToolWindow();
        if (w && w->isVisible()) {
            w->raise();
            return;
        }
        toggleTrainingWindowView(rs);
    });
    QObject::connect(&frame, &QObject::destroyed,
                     [] { commandMap().remove(kInstrumentTrainingCommand, DocumentKind::Wave); });

    TrainingWindowServices& training = trainingWindowServices();
    training.redrawWaveView = [] { uiBridge().requestRepaint(RepaintTarget::WaveView); };
    training.redrawTrainingWindow = [] {
        if (TrainingCanvas* canvas = trainingCanvas()) canvas->update();
    };
    training.setTitle = [](const std::string& title) {
        if (ToolWindow* w = trainingToolWindow()) {
            w->setWindowTitle(QString::fromStdString(title));
            w->update();
        }
    };
}

}  // namespace cx
