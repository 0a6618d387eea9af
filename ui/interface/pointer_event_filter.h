// The pointer event filter a view window installs to hand its mouse input to
// the program's pointer dispatch (interface/pointer_dispatch.h):
//
//   installPointerDispatch(client, PointerWindowRole::WaveView,
//                          {.scrollX = [this] { return scrollX_; },
//                           .keyCommand = [this](int code) { return runKey(code); }});
//
// The view's window is then registered under its role, and
//   - a left press begins press-and-hold; presses, double-clicks and a held
//     press become PointerEvents (x plus the scroll offset, y negated) that go
//     to dispatchWindowEvent, which calls the role's owner
//     (pointerDispatchServices()); a press the owner consumed does not reach
//     the view's own handlers; a press on one of the view's controls
//     (controlKind) ends its press-and-hold at once;
//   - a mouse move sets the hover window, records the mouse position and
//     tracks press-and-hold (drags run their repeat on each move);
//   - the left release ends press-and-hold; leaving clears the hover;
//   - key presses, mapped to the internal key codes, go to keyCommand.
// Button codes: left 1024 (with Alt 256), right 2, middle or left and right
// together 256, double-click 4 (with Alt 1); a held left press 64 (Alt 16).
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>

#include "interface/pointer_dispatch.h"
#include "interface/two_button_press.h"

class QMouseEvent;
class QTimer;
class QWidget;

namespace cx {

struct PointerDispatchOptions {
    // The view's horizontal scroll offset, added to the x of its events.
    std::function<int()> scrollX;
    // The control kind of a press at a client point; -1 for none.
    std::function<int(QPoint)> controlKind;
    // Left presses begin press-and-hold.
    bool pressHold = true;
    // Keys, as internal key codes; true when the view handled the key.
    std::function<bool(int keyCode)> keyCommand;
};

class PointerEventFilter : public QObject {
    Q_OBJECT
public:
    PointerEventFilter(QWidget* view, PointerWindowRole role, PointerDispatchOptions options);

    QWidget* view() const { return view_; }
    PointerWindowRole role() const { return role_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool press(QEvent* event, bool doubleClick);

    QWidget* view_;
    PointerWindowRole role_;
    PointerDispatchOptions options_;
};

// Installs the filter on the view (owned by the view) and registers the
// view under its role (PointerWindowRole::Count: hover, position and
// press-and-hold only). The view gets mouse tracking.
PointerEventFilter* installPointerDispatch(QWidget* view, PointerWindowRole role, PointerDispatchOptions options = {});

// Left and right pressed together as one middle press: a left or right
// press on the view waits a moment (kTwoButtonWaitCs) for the other button.
// Both together reach the view as one middle-button press where the first
// went down, the second press swallowed; otherwise the held press reaches
// the view as it was when the wait ends or other input arrives (a release,
// a move, a key, the wheel), before that input. Install it after the view's
// other event filters, so that it sees the events first.
class TwoButtonPressFilter : public QObject {
    Q_OBJECT
public:
    explicit TwoButtonPressFilter(QWidget* view);
    ~TwoButtonPressFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool press(QMouseEvent& event);
    void releaseHeld();
    void send(QMouseEvent& event);

    QWidget* view_;
    TwoButtonPress pair_;
    std::unique_ptr<QMouseEvent> held_;
    QTimer* wait_;
    bool sending_ = false;
};

TwoButtonPressFilter* installTwoButtonPress(QWidget* view);

}  // namespace cx
