// Press-and-hold: a left press that is held (moved by 4 pixels or held for
// 20 centiseconds) becomes a drag. The drag captures the mouse, starts a
// 5 ms repeat timer (id 1000) on the window and hands a drag event to the
// pointer dispatch; from then on the repeat callback runs on each tick and
// each mouse move, and the finish callback once on release. Both run with
// the paint lock held and the window as the drawing target.
//
// A view calls beginPressHold on a left press, trackPressHold on every mouse
// move, endPressHold on the release (the pointer event filter of
// ui/interface does all three), and sets its callbacks with
// setPressHoldCallbacks when its press handler starts a drag of its own.
#pragma once

#include <cstdint>
#include <functional>

#include "interface/window_host.h"

namespace cx {

constexpr int kPressHoldTimerId = 1000;
constexpr int kPressHoldTimerMs = 5;
constexpr int kPressHoldDistance = 4;   // pixels, each way
constexpr int kPressHoldDelayCs = 20;   // centiseconds

// The kind of press that began a press-and-hold.
enum class PressKind {
    ClientLeft,   // a left press in a window's client area
    CaptionLeft,  // a left press in a tool window's caption
    Other,
};

// The callbacks of the press under way (state of one press, set by the part
// that starts a drag; not a service of the program).
using PressHoldCallback = std::function<void()>;

struct PressHoldState {
    WindowRef holdWindow = kNoWindow;
    // The press point as the window received it (16-bit values, widened).
    int pressX = 0;
    int pressY = 0;
    std::int64_t pressTime = 0;  // centiseconds of the user-interface clock
    PressKind pressMessage = PressKind::Other;
    bool pending = false;  // button down, drag not started
    bool active = false;   // drag started, repeat timer running
    PressHoldCallback repeat;
    PressHoldCallback finish;
};

PressHoldState& pressHoldState();
// Idle, without callbacks (tests).
void resetPressHold();

// What the end of a press asks of the views it may have dragged in.
struct PressHoldServices {
    // Clears the score view's drag flag.
    std::function<void()> clearScoreViewDragFlags;
    // Clears the wave view's three drag flags and its drag mode, and sets its
    // drag target index to -1.
    std::function<void()> clearWaveViewDragFlags;
    // Releases the score view's drag-scroll claim.
    std::function<void()> stopScoreDragScroll;
};

PressHoldServices& pressHoldServices();
void resetPressHoldServices();

void setPressHoldCallbacks(PressHoldCallback repeat, PressHoldCallback finish);
// Records a press; pending on, active off.
void beginPressHold(WindowRef window, int x, int y, PressKind message);
// A mouse move in a window: runs the repeat while a drag is active there,
// and starts the drag of a pending press held long or far enough. True when
// it started a drag. A move in another window ends the press without its
// finish.
bool trackPressHold(WindowRef window, int x, int y);
// A timer tick of a window: runs the repeat while a drag is active there.
void repeatPressHold(WindowRef window);
// The button's release: ends the press; a drag runs its finish first.
void endPressHold();
// Called before a message box shows: the press ends at once (no finish), its
// timer stops and the capture is released, so the next move starts nothing.
void cancelPressHold();

}  // namespace cx
