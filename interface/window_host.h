// What the user-interface core asks of the window system: window timers,
// mouse capture, the drawing lock, window rectangles on the screen and a few
// window operations. The program installs a host built on its widgets
// (ui/interface/qt_window_host.h); tests install a recorder. Without a
// host every request does nothing and every rectangle is empty.
//
// Windows are named by WindowRef, an opaque value that is 0 for no window.
// The Qt host uses the widget's address.
#pragma once

#include <cstdint>
#include <functional>

namespace cx {

using WindowRef = std::uintptr_t;
constexpr WindowRef kNoWindow = 0;

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenSize&) const = default;
};

// A rectangle in screen pixels; right and bottom lie just outside it.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // A repeating timer of a window; each tick calls onWindowTimer(window,
    // timerId). Starting a running timer restarts it with the new period.
    virtual void startWindowTimer(WindowRef window, int timerId, int periodMs) = 0;
    virtual void stopWindowTimer(WindowRef window, int timerId) = 0;

    // Mouse capture: every mouse event goes to the window until released.
    virtual void captureMouse(WindowRef window) = 0;
    virtual void releaseMouse() = 0;

    // Runs work while the paint lock is held and the window is the drawing
    // target, as drag steps that draw need.
    virtual void runWithWindowDrawing(WindowRef window, const std::function<void()>& work) = 0;

    // The mouse cursor on the screen.
    virtual ScreenPoint cursorPosition() = 0;
    // A point of the window's client area on the screen.
    virtual ScreenPoint clientToScreen(WindowRef window, ScreenPoint point) = 0;
    // True when child is a window inside parent (at any depth).
    virtual bool isChildWindow(WindowRef child, WindowRef parent) = 0;

    // The screen rectangle of the document area (the area tool windows are
    // anchored to) and the work area of the screen nearest the main frame.
    virtual ScreenRect documentAreaRect() = 0;
    virtual ScreenRect workAreaRect() = 0;
    // A window's outer rectangle on the screen; empty for no window.
    virtual ScreenRect windowRect(WindowRef window) = 0;
    virtual void moveWindow(WindowRef window, ScreenPoint topLeft) = 0;
    virtual void setWindowRect(WindowRef window, const ScreenRect& rect) = 0;
    // The client size of the view that zoom-to-fit measures: the score view
    // client when it exists, else the document area.
    virtual ScreenSize activeViewSize() = 0;

    // Repaints the whole window later.
    virtual void invalidateWindow(WindowRef window) = 0;
    // Closes a view window (a frame or its client).
    virtual void closeViewWindow(WindowRef window) = 0;
    // Numeric fields of windows (the zoom box's percentage field).
    virtual void setFieldInt(WindowRef window, int field, int value) = 0;
    virtual int fieldInt(WindowRef window, int field) = 0;
    // Opens the system's sound settings.
    virtual void openSoundSettings() = 0;
};

// Installs the host (not owned); nullptr removes it.
void setWindowHost(WindowHost* host);
// The installed host, or one that does nothing.
WindowHost& windowHost();

// A tick of a window timer: the press-and-hold repeat, then every event
// claim of the window (each tick of any timer of a window runs them all).
void onWindowTimer(WindowRef window, int timerId);

}  // namespace cx
