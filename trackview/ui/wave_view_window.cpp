/*
 * Hosts the wave view's canvas under a toolbar and decides whether the view may close. Mode and
 * layout buttons change the view state directly, while the other buttons send command numbers
 * through the owner's hooks; the checks are read back from the view state, also when the canvas
 * asks for it. A resize lays out both children at once, but touches the shared layout and zoom
 * only between setPlaced and an accepted close. Closing may be refused, may ask to save first, and
 * ends by closing the document and detaching the canvas.
 */
#include "trackview/ui/wave_view_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

#include "app/common/message_boxes.h"
#include "app/common/string_table.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackview/editor_state.h"
#include "trackview/scroll_zoom.h"
#include "trackview/ui/wave_view_canvas.h"
#include "trackview/view_window_procedure.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr int kDefaultCloseQuestion = 10477;

// A button of the view's toolbar: its key, icon, label (0 none), command (0:
// a mode or layout button), tooltip, and the gap before it and base width.
struct ViewToolbarButton {
    int key, icon, label, command, tooltip, gap, width;
};

QString text(int id) { return QString::fromStdString(loadResString(id)); }

}  // namespace

WaveViewWindow::WaveViewWindow(WaveViewWindowHooks hooks, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("WaveviewM"));
    setWindowTitle(text(10296));
    setMinimumSize(200, 150);
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("OwnToolbar"));
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    buildToolbar();
    canvas_ = new WaveViewCanvas(this);
    canvas_->onCaption = [this](const QString& caption) { setWindowTitle(caption); };
    canvas_->onToolbarState = [this] { refreshToolbar(); };
    // Focus given to the window goes on to the canvas, so that the canvas receives the keys.
    setFocusProxy(canvas_);
    refreshToolbar();
}

WaveViewWindow::~WaveViewWindow() {
    // An accepted close has already detached the canvas, so this can be a second call. The canvas
    // still exists here, as QWidget deletes its children only after this body.
    if (canvas_) canvas_->detach();
}

void WaveViewWindow::buildToolbar() {
    static const ViewToolbarButton kButtons[] = {
        {4130, 10423, 195, 0, 50432, 3, 27},      {4131, 10424, 196, 0, 50435, 0, 27},
        {-1, 0, 0, 0, 0, 0, 0},                  {4133, 10420, 0, 0, 50436, 2, 23},
        {4132, 10419, 0, 0, 50433, 0, 23},        {-1, 0, 0, 0, 0, 0, 0},
        {4119, 170, 0, 42083, 50426, 2, 22},      {4120, 171, 0, 42084, 50421, 0, 22},
        {4121, 466, 0, 42085, 50422, 0, 22},      {-1, 0, 0, 0, 0, 0, 0},
        {4122, 165, 0, 42002, 50408, 2, 22},      {4125, 493, 230, 42068, 50406, 0, 27},
        {4127, 462, 231, 42069, 50407, 0, 27},    {4112, 471, 191, 42118, 50418, 0, 27},
        {-1, 0, 0, 0, 0, 0, 0},                  {29, 465, 465, 42072, 50413, 2, 27},
    };
    for (const ViewToolbarButton& b : kButtons) {
        // A negative key marks a separator; the rest of its row is not read.
        if (b.key < 0) {
            toolbar_->addSeparator();
            continue;
        }
        // The send buttons only for installed programs, Create score only
        // when neither is.
        if (b.key == 4125 && !hooks_.engraviaInstalled) continue;
        if (b.key == 4127 && !hooks_.fretlabInstalled) continue;
        if (b.key == 4112 && (hooks_.engraviaInstalled || hooks_.fretlabInstalled)) continue;
        auto* action = new QAction(hooks_.icon ? hooks_.icon(b.icon) : QIcon(), b.label ? text(b.label) : QString(),
                                   toolbar_);
        action->setToolTip(text(b.tooltip));
        action->setData(b.key);
        toolbar_->addAction(action);
        // The toolbar makes the button's widget when the action is added, so it can be sized only
        // from here on.
        if (QWidget* button = toolbar_->widgetForAction(action)) {
            button->setMinimumWidth(b.width);
            button->setFixedHeight(22);
            button->setObjectName(QStringLiteral("viewButton%1").arg(b.key));
        }
        // Buttons skipped above are never entered, so toolbarButton gives null for them and its
        // callers must test for that.
        buttons_[b.key] = action;
        switch (b.key) {
            case 4130:
            case 4131:
            case 4132:
            case 4133: {
                action->setCheckable(true);
                const int key = b.key;
                // A click emits triggered but setChecked does not, so refreshToolbar can set the
                // checks without switching the mode again.
                connect(action, &QAction::triggered, this, [this, key] {
                    switch (key) {
                        case 4130: setViewMode(kViewModeTranscription, false); break;
                        case 4131: setViewMode(kViewModeVivisonic, false); break;
                        case 4133: setPitchLayout(kLayoutChromatic, false); break;
                        case 4132: setPitchLayout(kLayoutDiatonic, false); break;
                    }
                    // The click has already flipped the button's own check. Clicking the mode that
                    // is on would leave it unchecked, so the checks are set again from the view
                    // state.
                    refreshToolbar();
                });
                break;
            }
            default: {
                const int command = b.command;
                connect(action, &QAction::triggered, this, [this, command] {
                    if (hooks_.sendCommand) hooks_.sendCommand(command);
                });
                break;
            }
        }
    }
}

QAction* WaveViewWindow::toolbarButton(int key) const {
    const auto it = buttons_.find(key);
    return it != buttons_.end() ? it->second : nullptr;
}

void WaveViewWindow::refreshToolbar() {
    const auto set = [this](int key, bool checked) {
        if (QAction* a = toolbarButton(key)) a->setChecked(checked);
    };
    set(4130, isViewCommandChecked(kCommandTranscription));
    set(4131, isViewCommandChecked(kCommandVivisonic));
    set(4133, isViewCommandChecked(kCommandChromatic));
    set(4132, isViewCommandChecked(kCommandDiatonic));
    const bool greyed = editorState().toolbarGreyedForSpectrum;
    // Chromatic (4133) is not in this list and stays enabled when Diatonic and the score buttons
    // are greyed.
    for (int key : {4132, 4112, 4125, 4127})
        if (QAction* a = toolbarButton(key)) a->setEnabled(!greyed);
}

void WaveViewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    toolbar_->setGeometry(0, 0, w, kWaveViewToolbarHeight);
    // The canvas starts one pixel left of the window and is one wider, so its right edge still
    // meets the window's: at width 800 it covers x from -1 to 799. The height is held at 0 when
    // the window is shorter than the toolbar.
    canvas_->setGeometry(-1, kWaveViewToolbarHeight, w + 1, std::max(0, h - kWaveViewToolbarHeight));
    if (placed_ && !closing_) applySize();
}

void WaveViewWindow::setPlaced() {
    placed_ = true;
    applySize();
}

void WaveViewWindow::applySize() {
    WaveViewLayout& l = waveViewLayout();
    const int viewHeight = canvas_->clientRect().height();
    // An empty canvas keeps the stored height instead of collapsing the track pane. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp requires: with a
    // header of 20, a strip of 30 and a view of 40, the bounds are 20 and 20, not 20 and 10.
    if (viewHeight > 0)
        l.trackPaneHeight = std::clamp(l.trackPaneHeight, l.trackPaneHeaderHeight,
                                       std::max(l.trackPaneHeaderHeight, viewHeight - l.bottomStripHeight));
    if (l.zoomToFit) setHorizontalZoom(fittingZoom());
    refitZoomOnResize(true);
    updateVertScrollBars(false);
    if (!l.zoomToFit) updateHorzScrollRange();
}

bool WaveViewWindow::closeWithQuestion(int questionId) {
    // close() takes no argument, so the question reaches closeEvent through this member. The event
    // is handled before close() returns, and the reset to 0 lets a later plain close use the
    // default question.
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
                // The same save command as toolbar button 4122. It has to finish before it
                // returns, because the saved state is read right after it.
                if (hooks_.sendCommand) hooks_.sendCommand(42002);
                // A save that failed or was cancelled keeps the window and
                // the document.
                if (!isTrackDocumentSaved()) {
                    event->ignore();
                    return;
                }
            }
            // Reached after a successful save and also on No, where the unsaved changes are given
            // up and the document is marked as saved.
            setDocumentSavedState(true);
            break;
        }
        case CloseCheck::MayClose: break;
    }
    // Set before the document goes, so that a late resize no longer runs applySize on it. The
    // refusals above return earlier and leave the window working as before.
    closing_ = true;
    closeTrackDocumentWithView();
    if (const auto& hide = recordingServices().hideRecordingMeter) hide();
    canvas_->detach();
    event->accept();
}

}  // namespace cx
