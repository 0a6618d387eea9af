#include "render/page_unit_drawing.h"

#include <algorithm>
#include <cmath>

#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/glyph_drawing.h"
#include "render/score_view_metrics.h"
#include "render/score_view_services.h"

namespace cx {

namespace {

bool measuring() { return drawingState().measureOnly; }
int X(double x) { return pageToLogicalX(x); }
int Y(double y) { return pageToLogicalY(y); }
int d(double v) { return pageToLogicalSize(v); }

}  // namespace

void moveToPU(double x, double y) {
    if (measuring()) return;
    gdiMoveTo(X(x), Y(y));
}

void lineToPU(double x, double y, double width) {
    if (measuring()) return;
    widenToPixel(width);
    gdiLineTo(X(x), Y(y), d(width));
}

void lineByPU(double dx, double dy, double width) {
    if (measuring()) return;
    widenToPixel(width);
    gdiLineBy(d(dx), d(dy), d(width));
}

void dottedLineByPU(double dx, double dy, double width) {
    if (measuring()) return;
    widenToPixel(width);
    gdiDottedLineBy(d(dx), d(dy), d(width));
}

void lineSegmentPU(double x, double y, double dx, double dy, double width) {
    moveToPU(x, y);
    lineByPU(dx, dy, width);
}

void dottedSegmentPU(double x, double y, double dx, double dy, double width) {
    moveToPU(x, y);
    dottedLineByPU(dx, dy, width);
}

void lineFromToPU(double x1, double y1, double x2, double y2, double width) {
    moveToPU(x1, y1);
    lineToPU(x2, y2, width);
}

void frameRectPU(double x, double y, double w, double h) {
    if (measuring()) return;
    gdiFrameRect(X(x), Y(y), d(w), d(h), 0);
}

void fillRectPU(double x, double y, double w, double h) {
    if (measuring()) return;
    widenToPixel(w);
    widenToPixel(h);
    gdiFillRect(X(x), Y(y), d(w), d(h));
}

void circlePU(double x, double y, double radius, double width) {
    if (measuring()) return;
    widenToPixel(width);
    gdiCircle(X(x), Y(y), d(radius), d(width));
}

void filledCirclePU(double x, double y, double radius) {
    if (measuring()) return;
    widenToPixel(radius);
    gdiFilledCircle(X(x), Y(y), d(radius));
}

void tieCurvePU(double x1, double y1, double xm, double ym, double x2, double y2, double thickness) {
    if (measuring()) return;
    widenToPixel(thickness);
    drawTieCurve(X(x1), Y(y1), X(xm), Y(ym), X(x2), Y(y2), d(thickness));
}

void drawPageText(DrawContext& dc, double x, double y, std::u16string_view text) {
    if (measuring()) return;
    const ScoreViewMetrics& m = scoreViewMetrics();
    const double gdiY = -std::floor(printScale() * ((m.originY - y) * m.zoom + m.paintY));
    gdiTextOut(dc, X(x), int(std::clamp(gdiY, -2147483648.0, 2147483647.0)), text);
}

void drawDotBox(double x, double y) {
    const double px = onePixel();
    fillRectPU(x - 1, y - 1, 2 * px, 2 * px);
}

double drawRepeatDots(double x, double top, double halfSpace) {
    const double px = onePixel();
    drawGlyphIfVisible("dot", x + 1.1, px + 3 * halfSpace - top, false, -1);
    drawGlyphIfVisible("dot", x + 1.1, px + 5 * halfSpace - top, false, -1);
    return x + 5;
}

double drawBarlineBars(double x, double y1, double h1, double y2, double h2, int colourIndex, double width) {
    if (!measuring()) {
        if (h1 != 0) {
            selectDrawColour(printColourIndex(serviceShadeUnhighlighted() && !servicePerformanceMode() ? 3 : 7));
            fillRectPU(x, -y1, width, -h1);
        }
        selectDrawColour(printColourIndex(colourIndex));
        fillRectPU(x, -y2, width, -h2);
    }
    return x + 3 + width;
}

void drawPageEdges(int x, int y) {
    if (measuring()) return;
    const auto& extent = scoreViewServices().pageExtentWidth;
    const int W = extent ? extent() : 0;
    const int e = y - getSplitPaneHeight() - 2;
    selectDrawColour(27);
    gdiFillRect(x + W, y, 8191, -8191);
    auto line = [&](int colour, int lx, int fromY) {
        selectDrawColour(colour);
        gdiMoveTo(lx, fromY);
        gdiLineTo(lx, e, 0);
    };
    line(7, x - 1, y + 1);
    line(7, x, y + 1);
    line(4, x + 1, y + 1);
    line(3, x + W - 1, y - 1);
    line(1, x + W, y - 1);
    line(2, x + W + 1, y - 2);
    line(2, x + W + 2, y - 2);
    line(4, x + W + 3, y - 3);
    line(4, x + W + 4, y - 3);
}

}  // namespace cx
