/*
 * Two event filters for a view. PointerEventFilter translates presses into pointer events for the
 * dispatch, feeds moves and releases to press-and-hold, and hands keys to the view's callback.
 * TwoButtonPressFilter holds back a first left or right press to see whether the other button
 * follows, then sends the view either the held press or one middle press. What it sends runs
 * through the view's filters again, and its sending_ flag lets it ignore its own events, so
 * PointerEventFilter receives the outcome as an ordinary press.
 */
#include "ui/interface/pointer_event_filter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include "interface/key_mapping.h"
#include "interface/press_hold.h"
#include "ui/interface/qt_keys.h"
#include "ui/interface/qt_window_host.h"

namespace cx {

namespace {

// buttons() already includes the button just pressed, so it is masked out to see what else was
// down. A left press while right is held leaves only right in others and gives the middle code. A
// double-click is tested first and is not paired. Alt changes only the left button's codes, and 0
// means the button is not handled.
int pressCode(const QMouseEvent& e, bool doubleClick) {
    const bool alt = e.modifiers().testFlag(Qt::AltModifier);
    const Qt::MouseButtons others = e.buttons() & ~e.button();
    switch (e.button()) {
        case Qt::LeftButton:
            if (doubleClick) return alt ? kPointerAltDoubleClick : kPointerDoubleClick;
            if (others.testFlag(Qt::RightButton)) return kPointerMiddlePress;
            return alt ? kPointerAltLeftPress : kPointerLeftPress;
        case Qt::RightButton:
            if (!doubleClick && others.testFlag(Qt::LeftButton)) return kPointerMiddlePress;
            return kPointerRightPress;
        case Qt::MiddleButton: return kPointerMiddlePress;
        default: return 0;
    }
}

}  // namespace

PointerEventFilter::PointerEventFilter(QWidget* view, PointerWindowRole role, PointerDispatchOptions options)
    : QObject(view), view_(view), role_(role), options_(std::move(options)) {}

bool PointerEventFilter::press(QEvent* event, bool doubleClick) {
    const auto& e = *static_cast<QMouseEvent*>(event);
    qtWindowHost().noteCursor(e.globalPosition().toPoint());
    const int code = pressCode(e, doubleClick);
    if (code == 0) return false;
    const WindowRef ref = windowRef(view_);
    const QPoint at = e.position().toPoint();
    // Uses plain client coordinates, unlike the event built below.
    if (!doubleClick && e.button() == Qt::LeftButton && options_.pressHold)
        beginPressHold(ref, at.x(), at.y(), PressKind::ClientLeft);
    // With a scroll offset of 100, a press at client point (30, 12) is sent as x 130, y -12.
    PointerEvent pointer;
    pointer.x = at.x() + (options_.scrollX ? options_.scrollX() : 0);
    pointer.y = -at.y();
    pointer.buttonCode = code;
    pointer.window = ref;
    pointer.controlKind = options_.controlKind ? options_.controlKind(at) : -1;
    // The hold state is looked up again after this call because the owner may have changed it. The
    // window is compared too, so a hold that belongs to another window is not ended here.
    const bool consumed = dispatchWindowEvent(pointer);
    // A press on one of the view's controls is no start of a drag.
    if (pointer.controlKind > 0 && pressHoldState().pending && pressHoldState().holdWindow == ref) endPressHold();
    return consumed;
}

bool PointerEventFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_) return false;
    const WindowRef ref = windowRef(view_);
    switch (event->type()) {
        case QEvent::MouseButtonPress: return press(event, false);
        case QEvent::MouseButtonDblClick: return press(event, true);
        case QEvent::MouseMove: {
            const auto& e = *static_cast<QMouseEvent*>(event);
            qtWindowHost().noteCursor(e.globalPosition().toPoint());
            const QPoint at = e.position().toPoint();
            // Hover and position are updated before press-and-hold is tracked, so they already
            // belong to this move. Returning false lets the view's own move handler run as well.
            setHoverWindow(ref);
            recordMousePosition(ref, at.x(), at.y());
            trackPressHold(ref, at.x(), at.y());
            return false;
        }
        case QEvent::MouseButtonRelease: {
            const auto& e = *static_cast<QMouseEvent*>(event);
            qtWindowHost().noteCursor(e.globalPosition().toPoint());
            // Releasing another button leaves a running hold alone.
            if (e.button() == Qt::LeftButton) endPressHold();
            return false;
        }
        case QEvent::Leave:
            // Another view may have become the hover window already; its entry must not be cleared
            // by this late leave.
            if (hoverWindow() == ref) clearHoverWindow();
            return false;
        case QEvent::KeyPress: {
            if (!options_.keyCommand) return false;
            const auto& e = *static_cast<QKeyEvent*>(event);
            const int key = virtualKeyOf(e);
            // A key without a virtual key code goes on to the view unhandled.
            if (key == 0) return false;
            const Qt::KeyboardModifiers m = e.modifiers();
            return options_.keyCommand(mapKeyToKeyCode(key, m.testFlag(Qt::ShiftModifier),
                                                       m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier)));
        }
        default: return false;
    }
}

PointerEventFilter* installPointerDispatch(QWidget* view, PointerWindowRole role, PointerDispatchOptions options) {
    if (!view) return nullptr;
    qtWindowHost();
    registerInterfaceWindow(view);
    // Tool window roles are not entered here, and Count is no real role.
    if (role != PointerWindowRole::Count && !isToolWindowRole(role)) setPointerWindow(role, windowRef(view));
    // Without tracking, Qt reports moves only while a button is down, and hover would not be
    // noticed.
    view->setMouseTracking(true);
    auto* filter = new PointerEventFilter(view, role, std::move(options));
    view->installEventFilter(filter);
    return filter;
}

// ---------------------------------------------------------------- two buttons together

TwoButtonPressFilter::TwoButtonPressFilter(QWidget* view) : QObject(view), view_(view), wait_(new QTimer(this)) {
    wait_->setSingleShot(true);
    connect(wait_, &QTimer::timeout, this, [this] { releaseHeld(); });
}

// Defined here because the header only declares QMouseEvent, and the unique_ptr needs the full
// type to delete it.
TwoButtonPressFilter::~TwoButtonPressFilter() = default;

// sendEvent delivers before it returns, so the flag covers exactly the time in which the event
// passes back through this filter. Without it a sent left or right press would be held again.
void TwoButtonPressFilter::send(QMouseEvent& event) {
    sending_ = true;
    QCoreApplication::sendEvent(view_, &event);
    sending_ = false;
}

void TwoButtonPressFilter::releaseHeld() {
    wait_->stop();
    pair_.releaseHeld();
    // Moved out before sending, so held_ is already empty while the view handles the press, and a
    // further call has nothing to send twice.
    if (const std::unique_ptr<QMouseEvent> held = std::move(held_)) send(*held);
}

bool TwoButtonPressFilter::press(QMouseEvent& e) {
    const int button = e.button() == Qt::LeftButton ? kLeftButton : e.button() == Qt::RightButton ? kRightButton : 0;
    if (button != 0 && pair_.pairWith(button)) {
        // One middle press where the first button went down.
        wait_->stop();
        const std::unique_ptr<QMouseEvent> first = std::move(held_);
        if (first) {
            // Carries the first press's position and modifiers, but names the middle button alone,
            // so receivers see no left or right button down.
            QMouseEvent middle(QEvent::MouseButtonPress, first->position(), first->scenePosition(),
                               first->globalPosition(), Qt::MiddleButton, Qt::MiddleButton, first->modifiers());
            send(middle);
        }
        return true;
    }
    // A press that does not complete the pair must not overtake the held one, so that goes out
    // first.
    if (pair_.holding()) releaseHeld();
    // A press with the other button already down goes at once.
    if (button == 0 || (e.buttons() & (Qt::LeftButton | Qt::RightButton)) != e.button()) return false;
    // Reached only when this is the only one of the two buttons down.
    pair_.hold(button);
    // Qt's event is only valid during this call, so a copy is kept for later.
    held_.reset(static_cast<QMouseEvent*>(e.clone()));
    // The wait is counted in hundredths of a second and QTimer takes milliseconds, hence the
    // factor 10.
    wait_->start(kTwoButtonWaitCs * 10);
    return true;
}

bool TwoButtonPressFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_ || sending_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: return press(*static_cast<QMouseEvent*>(event));
        // On a quick click the release arrives while the press is still held: the press is sent
        // first, then the release goes on, and the view sees them in order.
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::Leave:
        case QEvent::FocusOut:
            // Other input ends the wait: the held press comes before it.
            if (pair_.holding()) releaseHeld();
            return false;
        // Events not listed, such as paints, pass without ending the wait.
        default: return false;
    }
}

TwoButtonPressFilter* installTwoButtonPress(QWidget* view) {
    if (!view) return nullptr;
    // The view is the filter's parent and deletes it, so callers must not delete the returned
    // pointer while the view still owns it.
    auto* filter = new TwoButtonPressFilter(view);
    view->installEventFilter(filter);
    return filter;
}

}  // namespace cx
