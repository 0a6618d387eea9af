// The drawing geometry of a view window and the ranges of its scroll bars.
// A view (the score view client, the scanned page client, the wave view
// client) draws its content through a geometry record: its size with the
// borders it counts, its top margin and its scroll offsets (y negated, as
// the views count y upwards).
#pragma once

#include <cstdint>

#include "interface/window_host.h"

namespace cx {

constexpr std::uint32_t kViewVisibleFlag = 1u << 16;
constexpr int kScrollBarThickness = 16;
// Top margins: the toolbar of the scanned page and the wave view, and the
// score view's (plus its split pane).
constexpr int kViewToolbarMargin = 26;
constexpr int kScoreViewTopMargin = 27;

struct ViewGeometry {
    WindowRef window = kNoWindow;
    int borderCount = 0;  // one-pixel borders added to the width
    int height = 0;       // minus the window height, plus the top margin
    int width = 0;        // window width plus the border count
    int topMargin = 0;
    int scrollX = 0;
    int scrollY = 0;      // negated
    std::uint32_t flags = 0;
    // The content's extent: left 0, top the negated content bottom, right
    // the content width, bottom 0.
    int extentLeft = 0, extentTop = 0, extentRight = 0, extentBottom = 0;
};

ViewGeometry makeViewGeometry(WindowRef window, int windowWidth, int windowHeight, int borderCount, int topMargin,
                              int scrollX, int scrollY, bool visible);

// A view's scroll bars for its client and content size.
struct ViewScrollBars {
    bool horizontalShown = false;
    bool verticalShown = false;
    int horizontalRange = 0;  // 0 .. range
    int verticalRange = 0;
    int largestScrollX = 0;
    int largestScrollY = 0;
    int visibleWidth = 0;  // the client less the bars shown
    int visibleHeight = 0;
    int scrollX = 0;  // the positions, brought into range
    int scrollY = 0;
};

// A bar shows when the content exceeds the client that way, counting the
// other bar's 16 pixels when that one shows; each range is the content plus
// the other bar, and the largest position that range less the client, so
// that the content's far edge can be scrolled into sight beside the other
// bar. The wave view has no vertical bar of its own here (its vertical
// position is kept as it is) and its horizontal range is at least the
// client width. Client and content sizes are in pixels; the client's is the
// whole client, bars included.
ViewScrollBars computeViewScrollBars(int clientWidth, int clientHeight, int contentWidth, int contentHeight,
                                     int scrollX, int scrollY, bool waveView);

}  // namespace cx
