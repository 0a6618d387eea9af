#include "interface/press_hold.h"

#include <cstdlib>
#include <utility>

#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "interface/pointer_dispatch.h"

namespace cx {

namespace {

int widened(int value) { return static_cast<std::int16_t>(value); }

void runRepeat(WindowRef window) {
    PressHoldState& s = pressHoldState();
    if (!s.repeat) return;
    // A copy: the repeat may set new callbacks.
    const std::function<void()> repeat = s.repeat;
    windowHost().runWithWindowDrawing(window, repeat);
}

void clearViewDragFlags() {
    const PressHoldServices& services = pressHoldServices();
    if (services.clearScoreViewDragFlags) services.clearScoreViewDragFlags();
    if (services.clearWaveViewDragFlags) services.clearWaveViewDragFlags();
}

// Ends a press without its finish. A drag under way stops its timer, lets
// the mouse go and forgets its callbacks; the tool-window slides and the
// views' drag flags are cleared, so that the next press can drag again.
void abandonPress() {
    PressHoldState& s = pressHoldState();
    const bool wasActive = s.active;
    s.pending = false;
    s.active = false;
    if (!wasActive) return;
    windowHost().stopWindowTimer(s.holdWindow, kPressHoldTimerId);
    windowHost().releaseMouse();
    s.repeat = nullptr;
    s.finish = nullptr;
    endToolWindowSlides();
    clearViewDragFlags();
}

}  // namespace

PressHoldState& pressHoldState() {
    static PressHoldState state;
    return state;
}

void resetPressHold() { pressHoldState() = PressHoldState{}; }

PressHoldServices& pressHoldServices() {
    static PressHoldServices services;
    return services;
}

void resetPressHoldServices() { pressHoldServices() = PressHoldServices{}; }

void setPressHoldCallbacks(PressHoldCallback repeat, PressHoldCallback finish) {
    PressHoldState& s = pressHoldState();
    s.repeat = std::move(repeat);
    s.finish = std::move(finish);
}

void beginPressHold(WindowRef window, int x, int y, PressKind message) {
    PressHoldState& s = pressHoldState();
    s.holdWindow = window;
    s.pressX = widened(x);
    s.pressY = widened(y);
    s.pressTime = getTimeCs();
    s.pressMessage = message;
    s.pending = true;
    s.active = false;
}

bool trackPressHold(WindowRef window, int x, int y) {
    PressHoldState& s = pressHoldState();
    if (window != s.holdWindow) {
        // The press belongs to a window the mouse has left.
        abandonPress();
        return false;
    }
    if (s.active) {
        runRepeat(window);
        return false;
    }
    if (!s.pending) return false;
    const int dx = std::abs(widened(x) - s.pressX);
    const int dy = std::abs(widened(y) - s.pressY);
    if (dx < kPressHoldDistance && dy < kPressHoldDistance && getTimeCs() - s.pressTime < kPressHoldDelayCs)
        return false;

    // The press becomes a drag: it is no longer pending, so that later moves
    // only repeat.
    s.pending = false;
    s.active = true;
    windowHost().startWindowTimer(s.holdWindow, kPressHoldTimerId, kPressHoldTimerMs);
    windowHost().captureMouse(s.holdWindow);
    PointerEvent drag;
    drag.x = s.pressX;
    drag.y = -s.pressY;
    drag.window = s.holdWindow;
    drag.controlKind = 0;
    drag.buttonCode = isKeyDown(kKeyAlt) ? kPointerAltDrag : kPointerDrag;
    dispatchWindowEvent(drag);
    return true;
}

void repeatPressHold(WindowRef window) {
    const PressHoldState& s = pressHoldState();
    if (s.active && window == s.holdWindow) runRepeat(window);
}

void endPressHold() {
    PressHoldState& s = pressHoldState();
    s.pending = false;
    if (!s.active) {
        // A plain click.
        clearViewDragFlags();
        if (const auto& stop = pressHoldServices().stopScoreDragScroll) stop();
        return;
    }
    WindowHost& host = windowHost();
    host.stopWindowTimer(s.holdWindow, kPressHoldTimerId);
    if (s.finish) {
        const std::function<void()> finish = s.finish;
        host.runWithWindowDrawing(s.holdWindow, finish);
    }
    host.releaseMouse();
    s.active = false;
    s.repeat = nullptr;
    s.finish = nullptr;
    clearViewDragFlags();
}

void cancelPressHold() {
    abandonPress();
    windowHost().releaseMouse();
}

}  // namespace cx
