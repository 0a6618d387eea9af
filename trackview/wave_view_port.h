// The wave view's window as the view logic sees it. The window registers
// itself while it exists; the logic asks it for its size and tells it what
// to show (scroll bars, caption, cursor) and when to repaint. No window
// registered means no wave view: the logic then only keeps its state.
//
// Everything here runs on the user-interface thread. Worker threads ask for
// a repaint through the user-interface bridge (platform/ui_bridge.h).
#pragma once

#include <string>

namespace cx {

struct ViewRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const ViewRect&) const = default;
};

// The two vertical scroll bars of the inner view.
enum class ViewPane { Pitch, TrackRows };

// Cursor shapes the view shows (the numbers are the cursor resources).
enum class ViewCursor {
    Standard,
    AppStarting,
    TimeBand = 209,
    PastePending = 148,
    JoinedEdge = 208,
    TrackHeader = 212,
    Move = 1001,
    Text = 1002,
};

class WaveViewPort {
public:
    virtual ~WaveViewPort() = default;

    // The inner view's client rectangle (origin 0, 0) and its place on the
    // screen.
    virtual ViewRect clientRect() const = 0;
    virtual ViewRect screenRect() const = 0;
    // Width of a vertical scroll bar and of a horizontal scroll arrow.
    virtual int verticalScrollBarWidth() const = 0;
    virtual int horizontalScrollArrowWidth() const = 0;

    // Repaints: later (the whole view or a client rectangle), or at once.
    virtual void invalidate() = 0;
    virtual void invalidateRect(const ViewRect& rect) = 0;
    virtual void paintNow() = 0;

    // The horizontal bar: range 0..maximum, a page of `page` pixels.
    virtual void setHorizontalScrollBar(int maximum, int page, int position) = 0;
    // A vertical bar: its range, page and position, and its place in client
    // coordinates.
    virtual void setVerticalScrollBar(ViewPane pane, int maximum, int page, int position, const ViewRect& place) = 0;

    virtual void setCaption(const std::string& caption) = 0;
    virtual void setCursorShape(ViewCursor cursor) = 0;
    // The view's toolbar shows a changed mode, layout or greying.
    virtual void toolbarStateChanged() = 0;
    // Whether a modal dialog or a pop-up menu of the program is open.
    virtual bool modalUiOpen() const = 0;
};

// The registered window; null while there is no wave view.
WaveViewPort* waveViewPort();
void setWaveViewPort(WaveViewPort* port);
inline bool waveViewExists() { return waveViewPort() != nullptr; }

}  // namespace cx
