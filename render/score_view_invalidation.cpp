/*
 * Turns staff rows and page-unit rectangles into window-pixel rectangles and hands them to
 * callbacks in the render state's services. Coordinates are shifted by the page origin, multiplied
 * by the zoom and truncated. Nothing is drawn or stored here, and a request is dropped when its
 * callback is not set.
 */
#include "render/score_view_invalidation.h"

#include <cmath>

#include "render/render_state.h"
#include "render/score_view_metrics.h"
#include "render/score_view_services.h"

namespace cx {

namespace {

int whole(double v) { return int(std::trunc(v)); }

// A rectangle given as left, top, right and bottom.
void invalidate(const RenderState& rs, QWidget* window, int left, int top, int right, int bottom) {
    // QRect wants a size, so edges 100 and 8191 become a width of 8091. Edges in reverse order
    // give a negative size.
    const auto& f = rs.services.invalidateViewRect;
    if (f) f(window, QRect(left, top, right - left, bottom - top));
}

int rowTop(const RenderState& rs, int row) {
    const auto& f = rs.services.drawnRowTop;
    return f ? f(row) : 0;
}

int rowBottom(const RenderState& rs, int row) {
    const auto& f = rs.services.drawnRowBottom;
    return f ? f(row) : 0;
}

// Row values are subtracted from the origin, so drawnRowBottom gives the upper window edge and
// drawnRowTop the lower, each moved out by 64 units. With zoom 2, originY 500, bottom 300 and top
// 200, the band runs from 272 to 728.
int rowBandTop(const RenderState& rs, int row) {
    const ScoreViewMetrics& m = rs.view;
    return whole(m.zoom * (m.originY - 64 - rowBottom(rs, row)));
}

int rowBandBottom(const RenderState& rs, int row) {
    const ScoreViewMetrics& m = rs.view;
    return whole(m.zoom * (m.originY + 64 - rowTop(rs, row)));
}

}  // namespace

void invalidateStaffRowRight(const RenderState& rs, int row) {
    const ScoreViewMetrics& m = rs.view;
    // Starts at the page origin; 8191 is a fixed right edge, not the window's.
    invalidate(rs, nullptr, whole(m.zoom * m.originX), rowBandTop(rs, row), 8191, rowBandBottom(rs, row));
}

void invalidateStaffRowHead(const RenderState& rs, int row) { invalidate(rs, nullptr, 0, rowBandTop(rs, row), 4096, rowBandBottom(rs, row)); }

void invalidateStaffRowLeft(const RenderState& rs, int row) {
    // Without the width service the rectangle has no width.
    const auto& width = rs.services.pageExtentWidth;
    invalidate(rs, nullptr, 0, rowBandTop(rs, row) - 1, width ? width() : 0, rowBandBottom(rs, row));
}

void invalidateScoreRect(const RenderState& rs, QWidget* window, double x1, double y1, double x2, double y2) {
    const ScoreViewMetrics& m = rs.view;
    invalidate(rs, window, whole(m.zoom * (m.originX + x1)), whole(m.zoom * (m.originY + y1)),
               whole(m.zoom * (m.originX + x2)), whole(m.zoom * (m.originY + y2)));
}

void highlightScoreRect(const RenderState& rs, double x1, double y1, double x2, double y2, int keyColour, int newColour) {
    // Compared after truncation, so 10.2 to 10.9 counts as no extent.
    if (whole(y1) == whole(y2) || whole(x1) == whole(x2)) return;
    const ScoreViewMetrics& m = rs.view;
    int left, top, right, bottom;
    // These two colours get one page unit plus one pixel more on each side. The rectangle runs
    // from the larger y to the smaller: at zoom 2 and origin 0, y 10 to 20 gives top 43, bottom 17
    // and a height of -26.
    if (keyColour == 15 || keyColour == 8) {
        const double ymax = std::max(y1, y2);
        const double ymin = std::min(y1, y2);
        left = whole((x1 - 1 + m.originX) * m.zoom - 1);
        top = whole((ymax + 1 + m.originY) * m.zoom + 1);
        right = whole((x2 + 1 + m.originX) * m.zoom + 1);
        bottom = whole((ymin - 1 + m.originY) * m.zoom - 1);
    } else {
        left = whole(m.zoom * (m.originX + x1));
        top = whole(m.zoom * (m.originY + y1));
        right = whole(m.zoom * (m.originX + x2));
        bottom = whole(m.zoom * (m.originY + y2));
    }
    const auto& f = rs.services.highlightPageRegion;
    if (f) f(QRect(left, top, right - left, bottom - top), keyColour, newColour);
}

}  // namespace cx
