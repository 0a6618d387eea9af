#include "ui/score/performance_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <cstdlib>
#include <mutex>

#include "interface/key_mapping.h"
#include "ui/interface/keypad_window.h"
#include "ui/interface/page_image_window.h"
#include "ui/interface/qt_keys.h"
#include "playback/score_playback.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "scoreedit/score_editor_keys.h"
#include "render/score_page_drawing.h"
#include "score/score_model.h"
#include "render/staff_labels.h"
#include "render/window_painting.h"

namespace cx {

namespace {

// The page widget draws below a band of this height; the mode has no band.
constexpr int kViewBand = 26;

}  // namespace

PerformanceWindow::PerformanceWindow(RenderState& state, ScoreModel& model, QWidget* scoreView,
                                     std::function<void()> refreshMenus, std::function<void()> activateFrame)
    : ScorePageWidget(state, model, nullptr), refreshMenus_(std::move(refreshMenus)), activateFrame_(std::move(activateFrame)),
      savedView_(scoreView) {
    setObjectName(QStringLiteral("performanceWindow"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFocusPolicy(Qt::StrongFocus);
    // The score window's view stays the score view until the mode shows.
    state.windowPaint.windows.scoreView = savedView_;
}

PerformanceWindow::~PerformanceWindow() {
    PerformanceModeState& s = performanceModeState();
    if (s.window == this) leavePerformanceMode(renderStateOfView());
}

ScoreWindowHost* PerformanceWindow::scoreWindow() const {
    ScoreWindowHost* saved = performanceModeState().savedHost;
    return saved == this ? nullptr : saved;
}

void PerformanceWindow::invalidateView() { update(); }

void PerformanceWindow::invalidateViewRect(int left, int top, int right, int bottom) {
    update(QRect(QPoint(left, top), QPoint(right, bottom)).normalized().adjusted(-1, -1, 1, 1).intersected(rect()));
}

void PerformanceWindow::updateViewNow() {
    RenderState& rs = renderStateOfView();
    ScoreModel& model = scoreOfView();
    if (rs.drawing.measureOnly) {
        std::lock_guard lock(paintMutex(rs.drawing));
        const ScoreWindowState& w = scoreWindowState();
        drawScorePage(rs, model, model.currentPage, 1 - w.scrollX, 1 + w.scrollY, nullptr,
                      IntRect{0, 0, width(), height()}, nullptr);
        return;
    }
    repaint();
}

int PerformanceWindow::viewWidth() const { return width(); }
int PerformanceWindow::viewHeight() const { return height(); }

void PerformanceWindow::applyScroll() {
    const ScoreWindowState& w = scoreWindowState();
    setScroll(w.scrollX, w.scrollY - kViewBand);
}

void PerformanceWindow::setTitle(const std::u16string& title) {
    if (ScoreWindowHost* h = scoreWindow()) h->setTitle(title);
}

void PerformanceWindow::setPageFields(const std::u16string& page, const std::u16string& count) {
    if (ScoreWindowHost* h = scoreWindow()) h->setPageFields(page, count);
}

void PerformanceWindow::refreshButtons() {
    if (ScoreWindowHost* h = scoreWindow()) h->refreshButtons();
}

void PerformanceWindow::closeWindow() {
    // The score goes: the mode ends first, then the score window closes.
    ScoreWindowHost* h = scoreWindow();
    leavePerformanceMode(renderStateOfView());
    if (h) h->closeWindow();
}

void PerformanceWindow::startPageSettleTimer() {
    if (ScoreWindowHost* h = scoreWindow()) h->startPageSettleTimer();
}

void PerformanceWindow::forgetStaffLabels() { renderStateOfView().staffLabels.areas.clear(); }

void PerformanceWindow::hideToolWindows() {
    KeypadWindow* keypad = keypadWindow();
    keypadWasShown_ = keypad && keypad->isVisible();
    if (keypadWasShown_) showKeypadWindow(false);
    hideScoreToolWindows();
}

void PerformanceWindow::showToolWindows() {
    if (keypadWasShown_) showKeypadWindow(true);
    keypadWasShown_ = false;
    const PaintedWindows& w = renderStateOfView().windowPaint.windows;
    showScoreToolWindows(w.outImagePane && w.outImagePane->isVisible());
}

void PerformanceWindow::showFullScreen() {
    renderStateOfView().windowPaint.windows.scoreView = this;
    const QScreen* screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? screen->geometry() : QRect(0, 0, 1024, 768));
    setCursor(Qt::BlankCursor);
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void PerformanceWindow::hideFullScreen() {
    hide();
    unsetCursor();
    PaintedWindows& w = renderStateOfView().windowPaint.windows;
    if (w.scoreView == this) w.scoreView = savedView_;
    if (activateFrame_) activateFrame_();
}

void PerformanceWindow::updateModeCheck() {
    if (refreshMenus_) refreshMenus_();
}

void PerformanceWindow::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers m = event->modifiers();
    const bool shift = m.testFlag(Qt::ShiftModifier);
    const bool ctrl = m.testFlag(Qt::ControlModifier);
    // View > Performance Mode's own key leaves it (the frame's menu is
    // behind this window).
    if (ctrl && event->key() == Qt::Key_M) {
        leavePerformanceMode(renderStateOfView());
        event->accept();
        return;
    }
    const int key = virtualKeyOf(*event);
    if (key == 0) {
        ScorePageWidget::keyPressEvent(event);
        return;
    }
    int code = mapKeyToKeyCode(key, shift, ctrl, false);
    if (m.testFlag(Qt::AltModifier)) code += 2048;
    scoreKeyCommand(renderStateOfView(), code);
    event->accept();
}

void PerformanceWindow::wheelEvent(QWheelEvent* event) {
    // While the score does not play the wheel turns the pages as Page Up and
    // Page Down do, and with Ctrl goes to the first or the last page.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0 && !isScorePlaying(false)) {
        const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
        const int key = notches > 0 ? (ctrl ? vk::Home : vk::PageUp) : (ctrl ? vk::End : vk::PageDown);
        for (int i = 0; i < std::abs(notches); ++i) scoreKeyCommand(renderStateOfView(), mapKeyToKeyCode(key, false, false, false));
    }
    event->accept();
}

void PerformanceWindow::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    leavePerformanceMode(renderStateOfView());
}

bool PerformanceWindow::event(QEvent* event) {
    // Space turns to the next group here while the score neither plays nor
    // pauses; then the frame's Play/Pause key does not take it. While the
    // score plays or pauses, Space stays the frame's play and pause.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && !isScorePlaying(true)) {
            event->accept();
            return true;
        }
    }
    // Tab steps through the groups, not the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return ScorePageWidget::event(event);
}

}  // namespace cx
