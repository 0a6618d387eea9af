/*
 * Computes a view's drawing geometry and its scroll bar layout from plain numbers, keeping no
 * state between calls.
 */
#include "interface/view_geometry.h"

#include <algorithm>

namespace cx {

ViewGeometry makeViewGeometry(WindowRef window, int windowWidth, int windowHeight, int borderCount, int topMargin,
                              int scrollX, int scrollY, bool visible) {
    ViewGeometry g;
    g.window = window;
    g.borderCount = borderCount;
    // A 600-pixel-high window with a top margin of 26 gives -574.
    g.height = -windowHeight + topMargin;
    g.width = windowWidth + borderCount;
    g.topMargin = topMargin;
    g.scrollX = scrollX;
    g.scrollY = -scrollY;
    g.flags = visible ? kViewVisibleFlag : 0;
    return g;
}

ViewScrollBars computeViewScrollBars(int w, int h, int contentWidth, int contentHeight, int scrollX, int scrollY,
                                     bool waveView) {
    ViewScrollBars b;
    // Each bar takes room from the other direction; two rounds settle it.
    bool vertical = contentHeight > h;
    bool horizontal = contentWidth > w - (vertical ? kScrollBarThickness : 0);
    // A bar that the first round left out may be needed now. Content of 110 by 95 in a 100 by 100
    // client first needs only the horizontal bar; that leaves 84 pixels of height, so the vertical
    // bar shows too.
    vertical = contentHeight > h - (horizontal ? kScrollBarThickness : 0);
    horizontal = contentWidth > w - (vertical ? kScrollBarThickness : 0);
    b.verticalShown = vertical;
    b.horizontalShown = horizontal;
    b.horizontalRange = contentWidth + (vertical ? kScrollBarThickness : 0);
    b.verticalRange = contentHeight + (horizontal ? kScrollBarThickness : 0);
    // The last positions show the content's far edge beside the other bar:
    // each range less the client's extent.
    b.visibleWidth = w - (vertical ? kScrollBarThickness : 0);
    b.visibleHeight = h - (horizontal ? kScrollBarThickness : 0);
    // With both bars shown, content 110 high in a client 100 high has range 126 and largest
    // position 26, which is also 110 less the 84 visible pixels.
    b.largestScrollY = std::max(0, b.verticalRange - h);
    b.scrollY = waveView ? scrollY : std::clamp(scrollY, 0, b.largestScrollY);
    b.largestScrollX = std::max(0, b.horizontalRange - w);
    b.scrollX = std::clamp(scrollX, 0, b.largestScrollX);
    if (waveView) b.horizontalRange = std::max(b.horizontalRange, w);
    return b;
}

}  // namespace cx
