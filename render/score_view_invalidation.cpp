#include "render/score_view_invalidation.h"

#include <cmath>

#include "render/score_view_metrics.h"
#include "render/score_view_services.h"

namespace cx {

namespace {

int whole(double v) { return int(std::trunc(v)); }

// A rectangle given as left, top, right and bottom.
void invalidate(QWidget* window, int left, int top, int right, int bottom) {
    const auto& f = scoreViewServices().invalidateViewRect;
    if (f) f(window, QRect(left, top, right - left, bottom - top));
}

int rowTop(int row) {
    const auto& f = scoreViewServices().drawnRowTop;
    return f ? f(row) : 0;
}

int rowBottom(int row) {
    const auto& f = scoreViewServices().drawnRowBottom;
    return f ? f(row) : 0;
}

int rowBandTop(int row) {
    const ScoreViewMetrics& m = scoreViewMetrics();
    return whole(m.zoom * (m.originY - 64 - rowBottom(row)));
}

int rowBandBottom(int row) {
    const ScoreViewMetrics& m = scoreViewMetrics();
    return whole(m.zoom * (m.originY + 64 - rowTop(row)));
}

}  // namespace

void invalidateStaffRowRight(int row) {
    const ScoreViewMetrics& m = scoreViewMetrics();
    invalidate(nullptr, whole(m.zoom * m.originX), rowBandTop(row), 8191, rowBandBottom(row));
}

void invalidateStaffRowHead(int row) { invalidate(nullptr, 0, rowBandTop(row), 4096, rowBandBottom(row)); }

void invalidateStaffRowLeft(int row) {
    const auto& width = scoreViewServices().pageExtentWidth;
    invalidate(nullptr, 0, rowBandTop(row) - 1, width ? width() : 0, rowBandBottom(row));
}

void invalidateScoreRect(QWidget* window, double x1, double y1, double x2, double y2) {
    const ScoreViewMetrics& m = scoreViewMetrics();
    invalidate(window, whole(m.zoom * (m.originX + x1)), whole(m.zoom * (m.originY + y1)),
               whole(m.zoom * (m.originX + x2)), whole(m.zoom * (m.originY + y2)));
}

void highlightScoreRect(double x1, double y1, double x2, double y2, int keyColour, int newColour) {
    if (whole(y1) == whole(y2) || whole(x1) == whole(x2)) return;
    const ScoreViewMetrics& m = scoreViewMetrics();
    int left, top, right, bottom;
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
    const auto& f = scoreViewServices().highlightPageRegion;
    if (f) f(QRect(left, top, right - left, bottom - top), keyColour, newColour);
}

}  // namespace cx
