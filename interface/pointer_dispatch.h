// The pointer-event dispatcher. The program's view windows do not act on
// mouse presses themselves: each turns a press, a double-click or the start
// of a drag into a PointerEvent and hands it to dispatchWindowEvent, which
// knows which part of the program owns which window and calls it. The same
// layer keeps the window under the mouse (hover) and the last mouse position.
//
// A view takes part by registering its window under its role and installing
// the pointer event filter of ui/interface/pointer_event_filter.h, which
// builds the events; its owner fills its entry of PointerDispatchServices:
//
//   setPointerWindow(PointerWindowRole::WaveView, windowRef(client));
//   pointerDispatchServices().waveViewMouseDown = [](const PointerEvent& e) { ... };
//
// Tool windows register their placement too (registerToolWindow); a drag of
// one (a held press in its caption) slides it.
#pragma once

#include <cstdint>
#include <functional>

#include "interface/tool_window_geometry.h"
#include "interface/window_host.h"

namespace cx {

// Button codes.
constexpr int kPointerLeftPress = 1024;
constexpr int kPointerAltLeftPress = 256;  // also a middle press, and both buttons together
constexpr int kPointerMiddlePress = 256;
constexpr int kPointerDoubleClick = 4;
constexpr int kPointerAltDoubleClick = 1;
constexpr int kPointerRightPress = 2;
constexpr int kPointerDrag = 64;       // a held left press became a drag
constexpr int kPointerAltDrag = 16;    // the same with Alt

struct PointerEvent {
    std::int32_t x = 0;  // client x (views add their horizontal scroll)
    std::int32_t y = 0;  // client y negated: views count y upwards
    int buttonCode = 0;
    WindowRef window = kNoWindow;
    // -1 or 0 when the press hit no control; the score view: 4 + the index of
    // the editor's control rectangle under the point; the zoom box: its
    // control, 1 to 12.
    int controlKind = -1;
};

// The windows the dispatcher tells apart, in the order it tests them.
enum class PointerWindowRole : int {
    ZoomBox,         // the scanned-page view's zoom box
    ScannedPage,     // the scanned-page client
    ScoreView,       // the score view client
    PageImage,       // the page-image strip above the score ("OutImage")
    Detail,          // tool window "Detail"
    RhythmError,     // tool window "RhythmError"
    RecordingMeter,  // tool window of the recording meter
    TrainingWindow,  // tool window of the instrument training
    Keypad,          // tool window of the note-entry keypad
    WaveView,        // the wave view client
    Count,
};

constexpr int kPointerWindowRoleCount = static_cast<int>(PointerWindowRole::Count);

bool isToolWindowRole(PointerWindowRole role);

void setPointerWindow(PointerWindowRole role, WindowRef window);
WindowRef pointerWindow(PointerWindowRole role);
// The role of a registered window; Count for none.
PointerWindowRole pointerWindowRole(WindowRef window);
// A tool window's placement (kept by its owner; null forgets it). The
// window of the placement becomes the role's window.
void registerToolWindow(PointerWindowRole role, ToolWindowPlacement* placement);
ToolWindowPlacement* toolWindowPlacement(PointerWindowRole role);
bool isToolWindowSliding(PointerWindowRole role);
// Ends every tool-window slide without its finish (a press given up).
void endToolWindowSlides();

// What the owners of the windows do with their events. An empty entry
// consumes nothing.
struct PointerDispatchServices {
    // The score view's click handler (it resets its click state first when
    // no symbol is drawn).
    std::function<bool(const PointerEvent&)> handleScoreClick;
    // The score view's pointer tracking of a press on the page-image strip.
    std::function<void(const PointerEvent&)> trackScoreViewPointer;
    // Whether the page image is shown above the score, and refreshing it.
    std::function<bool()> pageImageShown;
    std::function<void()> refreshPageView;
    // The size of the scanned page image in pixels (false without one), and
    // the page-image zoom percentage the zoom box sets (the page window's
    // title follows).
    std::function<bool(int& width, int& height)> pageImageSize;
    std::function<void(int percent)> applyPageImageZoom;
    // The recording meter, in the tray helper mode: opens the preferences
    // dialog on its audio page (10) and marks the meter as its opener.
    std::function<void()> openPreferencesFromMeter;
    // The instrument training window's click handler.
    std::function<bool(const PointerEvent&)> trainingWindowClick;
    // The wave view's press handler.
    std::function<bool(const PointerEvent&)> waveViewMouseDown;
    // Hover: the button bars' hover look, and the score view's pane
    // auto-scroll for a window under the mouse.
    std::function<void(WindowRef window)> clearBarButtonHover;
    std::function<void(WindowRef window)> startPaneAutoScroll;
    std::function<void(WindowRef window)> stopPaneAutoScroll;
};

PointerDispatchServices& pointerDispatchServices();
void resetPointerDispatchServices();

// Routes the event by its window; true when the owner consumed it.
bool dispatchWindowEvent(const PointerEvent& event);

// The last mouse move of a view: x and y as 16-bit values and the window.
struct MousePosition {
    std::int32_t x = 0;
    std::int32_t y = 0;  // negated, as in PointerEvent
    WindowRef window = kNoWindow;
};
void recordMousePosition(WindowRef window, int x, int y);
MousePosition getMousePosition();

// The window that last received a mouse move, or none.
WindowRef hoverWindow();
// A mouse move in a window: the hover moves to it (it stays on the score
// view while the mouse is over a child window of the score view).
void setHoverWindow(WindowRef window);
// The mouse left: the hover look goes and the window is forgotten.
void clearHoverWindow();

// The zoom percentage that fits an image into a view (1 to 999): by width
// when the view is relatively taller than the image, else by height; the
// view's top 26 pixels hold its toolbar.
int fitZoomPercent(int viewWidth, int viewHeight, int imageWidth, int imageHeight);

// The tray helper mode (the program runs as the MIDI input back end).
bool trayHelperModeActive();

// Forgets every window, slide, hover and mouse position (tests).
void resetPointerDispatch();

}  // namespace cx
