#include "ui/trackview/wave_view_window.h"

#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QResizeEvent>
#include <algorithm>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "interface/button_bar.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/option_controls_qt.h"
#include "ui/interface/toolbar_layouts.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackview/editor_state.h"
#include "trackview/scroll_zoom.h"
#include "ui/trackview/wave_view_canvas.h"
#include "trackview/view_window_procedure.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr int kDefaultCloseQuestion = 10477;

QString text(int id) { return QString::fromStdString(loadResString(id)); }

}  // namespace

WaveViewWindow::WaveViewWindow(RenderState& rs, WaveViewWindowHooks hooks, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("WaveviewM"));
    setWindowTitle(text(10296));
    setMinimumSize(200, 150);
    toolbar_ = new ButtonBarWidget(rs, BarKind::WaveToolbar, this);
    buildToolbar();
    canvas_ = new WaveViewCanvas(rs, this);
    canvas_->onCaption = [this](const QString& caption) { setWindowTitle(caption); };
    canvas_->onToolbarState = [this] { refreshToolbar(); };
    canvas_->onStripCommand = [this](int command) {
        if (hooks_.sendCommand) hooks_.sendCommand(command);
    };
    setFocusProxy(canvas_);
    toolbar_->setFocusView(canvas_);
    refreshToolbar();
}

WaveViewWindow::~WaveViewWindow() {
    if (canvas_) canvas_->detach();
}

void WaveViewWindow::buildToolbar() {
    fillWaveToolbar(*toolbar_, hooks_.engraviaInstalled, hooks_.fretlabInstalled);
    toolbar_->setCommandSink([this](int id) {
        if (hooks_.sendCommand) hooks_.sendCommand(id);
    });
    // Greyed as the wave view's menu items are; the spectrum view greys the
    // diatonic layout and the score buttons.
    toolbar_->setCommandView(kBarViewWave);
    toolbar_->setExtraGreying([](int key) {
        const bool spectrum = editorState().toolbarGreyedForSpectrum;
        return spectrum && (key == 4132 || key == 4112 || key == 4125 || key == 4127);
    });
    // The mode and layout buttons set the view's own mode and layout, and
    // show the ones in force.
    toolbar_->setModeHandler([this](const BarAction& a) {
        switch (a.kind) {
            case BarAction::Kind::ViewMode: setViewMode(static_cast<std::uint32_t>(a.value), false); break;
            case BarAction::Kind::PitchLayout: setPitchLayout(static_cast<std::uint32_t>(a.value), false); break;
            case BarAction::Kind::PlaybackStyle: setNoteDisplayStyle(static_cast<std::uint32_t>(a.value), false); break;
            case BarAction::Kind::ToggleViewMode: toggleViewMode(); break;
            case BarAction::Kind::TogglePitchLayout: togglePitchLayout(); break;
            case BarAction::Kind::TogglePlaybackStyle: toggleNoteDisplayStyle(); break;
            default: break;
        }
        refreshToolbar();
    });
    toolbar_->setModeState([] {
        BarModeState m;
        m.viewMode = isViewCommandChecked(kCommandVivisonic) ? 8 : 4;
        m.pitchLayout = isViewCommandChecked(kCommandDiatonic) ? 16 : 32;
        m.playbackStyle = isViewCommandChecked(kCommandStyleAudio) ? 2 : 1;
        return m;
    });
    registerOptionWindow(OptionWindow::WaveViewToolbar, toolbar_);
}

void WaveViewWindow::refreshToolbar() { toolbar_->refreshStates(); }

void WaveViewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    toolbar_->setGeometry(0, 0, w, kWaveViewToolbarHeight);
    canvas_->setGeometry(-1, kWaveViewToolbarHeight, w + 1, std::max(0, h - kWaveViewToolbarHeight));
    // A hidden window's size is none the user sees: it does not shrink the
    // track pane; the window takes its size again when it is shown.
    if (placed_ && !closing_ && isVisible()) applySize();
}

void WaveViewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_ && !closing_ && size() != appliedSize_) applySize();
}

void WaveViewWindow::setPlaced() {
    placed_ = true;
    applySize();
}

void WaveViewWindow::applySize() {
    appliedSize_ = size();
    const WaveViewLayout& l = waveViewLayout();
    layOutPanesForClientHeight(canvas_->clientRect().height());
    if (l.zoomToFit) setHorizontalZoom(fittingZoom());
    refitZoomOnResize(true);
    if (!l.zoomToFit) updateHorzScrollRange();
}

bool WaveViewWindow::closeWithQuestion(int questionId) {
    questionId_ = questionId;
    // In the frame's document area its frame closes, which asks the window.
    QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    const bool closed = frame ? frame->close() : close();
    questionId_ = 0;
    return closed;
}

void WaveViewWindow::closeEvent(QCloseEvent* event) {
    const int question = questionId_ ? questionId_ : kDefaultCloseQuestion;
    switch (checkWaveViewClose()) {
        case CloseCheck::RefusedRecording:
            showInfoMessage(10334);
            event->ignore();
            return;
        case CloseCheck::RefusedOpening:
            showInfoMessage(10335);
            event->ignore();
            return;
        case CloseCheck::AskToSave: {
            const ViewSaveAnswer answer =
                hooks_.askToSave ? hooks_.askToSave(loadResString(question)) : ViewSaveAnswer::Cancel;
            if (answer == ViewSaveAnswer::Cancel) {
                event->ignore();
                return;
            }
            if (answer == ViewSaveAnswer::Yes) {
                if (hooks_.activate) hooks_.activate();
                // A save that failed or was cancelled keeps the window and
                // the document. A save that wrote another kind of file (a
                // MIDI file, a MusicXML export) leaves the document's saved
                // mark alone but is the save the user asked for.
                const bool saved = hooks_.saveAsClosing ? hooks_.saveAsClosing()
                                                        : hooks_.sendCommand && hooks_.sendCommand(42002);
                if (!saved) {
                    event->ignore();
                    return;
                }
            }
            setDocumentSavedState(true);
            break;
        }
        case CloseCheck::MayClose: break;
    }
    closing_ = true;
    closeTrackDocumentWithView();
    if (const auto& hide = recordingServices().hideRecordingMeter) hide();
    canvas_->detach();
    event->accept();
}

}  // namespace cx
