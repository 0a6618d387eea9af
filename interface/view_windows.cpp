/*
 * Keeps one record per document view and carries out requests on it through the port the view
 * registered. Requests that name a window are first mapped to a view by viewKindOf; an unknown
 * handle becomes ViewKind::Count and the request is dropped. Changes to content or position go
 * through refreshScrollBars, which brings the positions into range before the port applies the
 * bars. The records, the main toolbar and the last measured size share one static state, while the
 * installed window system is held apart from it.
 */
#include "interface/view_windows.h"

#include <algorithm>
#include <array>

#include "interface/keypad.h"
#include "interface/pointer_dispatch.h"

namespace cx {

namespace {

constexpr int kViewCount = static_cast<int>(ViewKind::Count);

class NoViewWindowSystem final : public ViewWindowSystem {
public:
    void updateWindowNow(WindowRef) override {}
    void showWindow(WindowRef) override {}
    void destroyWindow(WindowRef) override {}
};

// Returns the pointer by reference, so that setViewWindowSystem can assign through it and system()
// can read it.
ViewWindowSystem*& installedSystem() {
    static ViewWindowSystem* system = nullptr;
    return system;
}

ViewWindowSystem& system() {
    static NoViewWindowSystem none;
    return installedSystem() ? *installedSystem() : none;
}

struct ViewWindowsState {
    std::array<ViewWindowRecord, kViewCount> views{};
    WindowRef mainToolbar = kNoWindow;
    ScreenSize activeView{};
};

ViewWindowsState& state() {
    static ViewWindowsState s;
    return s;
}

// The markers lie below the range isWindowHandle accepts, so a closed view's handles are passed
// over by lookups and repaints.
constexpr WindowRef closedMarker(ViewKind kind) {
    switch (kind) {
        case ViewKind::Score: return kScoreViewClosed;
        case ViewKind::ScannedPage: return kScannedPageClosed;
        default: return kWaveViewClosed;
    }
}

bool validKind(ViewKind kind) { return kind >= ViewKind::Score && kind < ViewKind::Count; }

}  // namespace

ViewWindowRecord& viewWindowRecord(ViewKind kind) {
    // An invalid kind falls back to the score view's record, so callers must check the kind before
    // they write through the reference.
    return state().views[static_cast<std::size_t>(validKind(kind) ? static_cast<int>(kind) : 0)];
}

ViewKind viewKindOf(WindowRef window) {
    // Without this check kNoWindow would match the empty handles of a view that was never opened.
    if (!isWindowHandle(window)) return ViewKind::Count;
    for (int i = 0; i < kViewCount; ++i) {
        const ViewWindowRecord& v = state().views[static_cast<std::size_t>(i)];
        if (window == v.frame || window == v.client || window == v.toolbar) return static_cast<ViewKind>(i);
    }
    return ViewKind::Count;
}

void registerViewWindow(ViewKind kind, WindowRef frame, WindowRef client, ViewWindowPort* port, WindowRef toolbar) {
    if (!validKind(kind)) return;
    ViewWindowRecord& v = viewWindowRecord(kind);
    v.frame = frame;
    v.client = client;
    v.toolbar = toolbar;
    v.port = port;
}

void forgetViewWindow(ViewKind kind) {
    if (!validKind(kind)) return;
    ViewWindowRecord& v = viewWindowRecord(kind);
    // Only the handles and the port are cleared; the content rectangle and scroll positions stay
    // in the record.
    v.frame = v.client = closedMarker(kind);
    v.toolbar = kNoWindow;
    v.port = nullptr;
}

void setViewWindowSystem(ViewWindowSystem* s) { installedSystem() = s; }

ViewWindowSystem& viewWindowSystem() { return system(); }

void setMainToolbarWindow(WindowRef toolbar) { state().mainToolbar = toolbar; }

// The window system stays installed, since it is not part of this state.
void resetViewWindows() { state() = ViewWindowsState{}; }

// ---------------------------------------------------------------- content and scroll bars

void setViewContentRect(ViewKind kind, int left, int bottom, int right, int top) {
    if (!validKind(kind)) return;
    ViewWindowRecord& v = viewWindowRecord(kind);
    v.contentLeft = left;
    v.contentTop = top;
    v.contentRight = right;
    // Callers count y upwards: a bottom of -900 is stored as 900, the content's height below the
    // top.
    v.contentBottom = -bottom;
    updateViewScrollBars(kind);
}

void setViewContentRect(WindowRef window, int left, int bottom, int right, int top) {
    // A window of no view gives Count, which the other overload ignores.
    setViewContentRect(viewKindOf(window), left, bottom, right, top);
}

namespace {

// The bars for the client's size and the content; the content scrolls by the
// change from the positions shown before (oldX, oldY).
void refreshScrollBars(ViewKind kind, int oldX, int oldY) {
    ViewWindowRecord& v = viewWindowRecord(kind);
    const bool wave = kind == ViewKind::Wave;
    const ScreenSize area = v.port ? v.port->viewAreaSize() : ScreenSize{};
    // The stored positions go in as requested and come back clamped, except the wave view's
    // vertical one, which is kept.
    v.bars = computeViewScrollBars(area.width, area.height, v.contentRight, v.contentBottom, v.scrollX, v.scrollY, wave);
    v.largestScrollX = v.bars.largestScrollX;
    v.largestScrollY = v.bars.largestScrollY;
    v.scrollX = v.bars.scrollX;
    v.scrollY = v.bars.scrollY;
    if (!v.port) return;
    v.port->applyViewScrollBars(v.bars);
    // The shift is old less new: going from x 120 to 100 moves the drawn content 20 pixels to the
    // right. Nothing is sent when clamping leaves the positions as they were.
    if (!wave && (v.scrollX != oldX || v.scrollY != oldY)) v.port->scrollViewContents(oldX - v.scrollX, oldY - v.scrollY);
}

}  // namespace

void updateViewScrollBars(ViewKind kind) {
    if (!validKind(kind) || !viewWindowRecord(kind).port) return;
    const ViewWindowRecord& v = viewWindowRecord(kind);
    // The positions are passed by value, so they still hold the old values after refreshScrollBars
    // changes the record.
    refreshScrollBars(kind, v.scrollX, v.scrollY);
}

void updateViewScrollBars(WindowRef window) { updateViewScrollBars(viewKindOf(window)); }

void setViewScrollPosition(ViewKind kind, int x, int y) {
    if (!validKind(kind)) return;
    ViewWindowRecord& v = viewWindowRecord(kind);
    // The old positions must be read before they are overwritten, because refreshScrollBars needs
    // them to work out the shift.
    const int oldX = v.scrollX;
    const int oldY = v.scrollY;
    v.scrollX = x;
    v.scrollY = y;
    if (v.port) {
        refreshScrollBars(kind, oldX, oldY);
    } else {
        // With no port there is no client size to measure, so the limits from the last refresh
        // apply; they are 0 in a fresh record.
        v.scrollX = std::clamp(x, 0, v.largestScrollX);
        v.scrollY = kind == ViewKind::Wave ? y : std::clamp(y, 0, v.largestScrollY);
    }
}

// ---------------------------------------------------------------- showing and closing

void showViewWindow(WindowRef window) {
    const ViewKind kind = viewKindOf(window);
    if (kind == ViewKind::Count) return;
    ViewWindowRecord& v = viewWindowRecord(kind);
    if (!v.port) return;
    v.port->showView();
    // Runs after showView so that the bars follow the client size the view has once it is up.
    updateViewScrollBars(kind);
}

void closeViewWindow(WindowRef window) {
    const ViewKind kind = viewKindOf(window);
    if (kind == ViewKind::Count) return;
    if (kind == ViewKind::Score) {
        // The score view's tool windows go with it.
        for (PointerWindowRole role : {PointerWindowRole::Detail, PointerWindowRole::RhythmError,
                                       PointerWindowRole::Keypad}) {
            ToolWindowPlacement* p = toolWindowPlacement(role);
            // The placement's handle takes precedence; the pointer role's handle serves only when
            // the role has no placement.
            const WindowRef tool = p ? p->window : pointerWindow(role);
            if (isWindowHandle(tool)) system().destroyWindow(tool);
            if (p) p->window = kNoWindow;
            setPointerWindow(role, kNoWindow);
        }
        noteKeypad().reset();
    }
    ViewWindowRecord& v = viewWindowRecord(kind);
    // The port is copied because forgetViewWindow clears it. The record is cleared before
    // destroyView, so a close request for the same handles that arrives during destruction finds
    // no view and returns.
    ViewWindowPort* port = v.port;
    forgetViewWindow(kind);
    if (port) port->destroyView();
}

// ---------------------------------------------------------------- geometry and repaint

ViewGeometry getViewExtent(ViewKind kind, int borderCount, int topMargin) {
    if (!validKind(kind)) return {};
    const ViewWindowRecord& v = viewWindowRecord(kind);
    const ScreenSize area = v.port ? v.port->viewAreaSize() : ScreenSize{};
    // Without a port the size is 0 by 0 and the visible flag stays off, but the scroll offsets and
    // the content extent still come from the record.
    ViewGeometry g = makeViewGeometry(v.client, area.width, area.height, borderCount, topMargin, v.scrollX, v.scrollY,
                                      v.port && v.port->viewShown());
    g.extentLeft = 0;
    g.extentTop = -v.contentBottom;
    g.extentRight = v.contentRight;
    g.extentBottom = 0;
    return g;
}

ScreenSize measureActiveView() {
    state().activeView = windowHost().activeViewSize();
    return state().activeView;
}

// Returns the size from the last measureActiveView call without asking the host again; 0 by 0
// before the first.
ScreenSize measuredActiveView() { return state().activeView; }

void updateAllViews() {
    ViewWindowSystem& host = system();
    if (isWindowHandle(state().mainToolbar)) host.updateWindowNow(state().mainToolbar);
    const ViewWindowRecord& page = viewWindowRecord(ViewKind::ScannedPage);
    // The handle check skips toolbars that are not there and the markers of a closed page.
    for (WindowRef w : {page.client, page.toolbar, page.frame})
        if (isWindowHandle(w)) host.updateWindowNow(w);
}

}  // namespace cx
