// The program's three document views (the score view, the scanned page and
// the wave view) as the helpers every view shares see them: their window
// handles, the content rectangle each one scrolls over, its scroll positions
// and scroll bars, showing, closing and repainting them.
//
// Each view's window registers itself with a port while it exists:
//
//   registerViewWindow(ViewKind::Wave, windowRef(frame), windowRef(client), &port);
//   setViewContentRect(ViewKind::Wave, 0, 0, contentWidth, 0);  // the bars follow
//
// A handle of 9 or less names no window. When a view closes, its handles
// become its closed marker (1 the score view, 2 the scanned page, 3 the wave
// view), so that "closed" and "never opened" can be told apart.
#pragma once

#include "interface/view_geometry.h"
#include "interface/window_host.h"

namespace cx {

enum class ViewKind : int { Score, ScannedPage, Wave, Count };

constexpr WindowRef kScoreViewClosed = 1;
constexpr WindowRef kScannedPageClosed = 2;
constexpr WindowRef kWaveViewClosed = 3;

// True for a handle that can name a window (above 9).
constexpr bool isWindowHandle(WindowRef window) { return window > 9; }

// What the helpers ask of a view's window.
class ViewWindowPort {
public:
    virtual ~ViewWindowPort() = default;
    // The client's size with no scroll bar taken off.
    virtual ScreenSize viewAreaSize() const = 0;
    virtual bool viewShown() const = 0;
    // Shows or hides each bar and sets its range, page and position.
    virtual void applyViewScrollBars(const ViewScrollBars& bars) = 0;
    // The drawn content moves by a change of the scroll positions.
    virtual void scrollViewContents(int dx, int dy) = 0;
    // Brings the view's document window up (restored when minimised).
    virtual void showView() = 0;
    // Destroys the view's document window.
    virtual void destroyView() = 0;
    // Repaints the view at once.
    virtual void updateViewNow() = 0;
};

// The window operations the helpers need besides the window host's. The
// program installs its widgets' (ui/interface/qt_window_host.cpp); without
// one they do nothing.
class ViewWindowSystem {
public:
    virtual ~ViewWindowSystem() = default;
    // Repaints the whole window at once, holding the paint lock.
    virtual void updateWindowNow(WindowRef window) = 0;
    // Shows a document window normally (restored when minimised).
    virtual void showWindow(WindowRef window) = 0;
    // Destroys a window (a tool window) at once.
    virtual void destroyWindow(WindowRef window) = 0;
};
// Installs it (not owned); nullptr removes it.
void setViewWindowSystem(ViewWindowSystem* system);
ViewWindowSystem& viewWindowSystem();

struct ViewWindowRecord {
    WindowRef frame = kNoWindow;
    WindowRef client = kNoWindow;
    WindowRef toolbar = kNoWindow;
    ViewWindowPort* port = nullptr;  // null while the view has no window
    // The content rectangle in pixels (y downwards from the top).
    int contentLeft = 0, contentTop = 0, contentRight = 0, contentBottom = 0;
    int scrollX = 0, scrollY = 0;
    int largestScrollX = 0, largestScrollY = 0;
    ViewScrollBars bars;
};

ViewWindowRecord& viewWindowRecord(ViewKind kind);
// The view a frame, client or toolbar handle belongs to; Count for none.
ViewKind viewKindOf(WindowRef window);
// A view's window appears (its port and handles) or is gone: its handles
// become its closed marker, its toolbar none.
void registerViewWindow(ViewKind kind, WindowRef frame, WindowRef client, ViewWindowPort* port,
                        WindowRef toolbar = kNoWindow);
void forgetViewWindow(ViewKind kind);
// The main frame's toolbar, repainted with the views.
void setMainToolbarWindow(WindowRef toolbar);
void resetViewWindows();

// Stores the content rectangle (top from the fifth argument, bottom as the
// negated second: callers count y upwards) and updates the scroll bars.
void setViewContentRect(ViewKind kind, int left, int bottom, int right, int top);
void setViewContentRect(WindowRef window, int left, int bottom, int right, int top);
// Recomputes which bars show, their ranges and the largest positions for
// the client's size; positions beyond the largest come back to it and the
// content scrolls by the change (not for the wave view, which draws its own).
void updateViewScrollBars(ViewKind kind);
void updateViewScrollBars(WindowRef window);
// Sets the scroll positions, clamped to 0 .. largest; the content and the
// bars follow.
void setViewScrollPosition(ViewKind kind, int x, int y);

// Brings a view up and updates its scroll bars.
void showViewWindow(WindowRef window);
// Closes a view: a client or toolbar maps to its frame; only the three views
// close. Closing the score view first destroys its "Detail", "RhythmError"
// and keypad tool windows and forgets their handles and the keypad's state.
void closeViewWindow(WindowRef window);

// The view's geometry with its content extent: left 0, top the negated
// content bottom, right the content width, bottom 0.
ViewGeometry getViewExtent(ViewKind kind, int borderCount, int topMargin);

// The client size of the score view (else of the document area), recorded
// for zoom-to-fit.
ScreenSize measureActiveView();
ScreenSize measuredActiveView();

// Repaints at once the main toolbar and the scanned page's client, toolbar
// and frame.
void updateAllViews();

}  // namespace cx
