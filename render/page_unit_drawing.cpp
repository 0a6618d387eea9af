/*
 * Turns page-unit coordinates into integer target coordinates and passes them to the GDI calls on
 * the drawing state. Positions go through X and Y, which apply the page mapping, while widths,
 * heights and offsets go through d, which takes no position. moveToPU sets the point from which
 * the line calls go on, so a move has to come first. The plain primitives draw in the colour
 * selected before; the barline and page edge drawers select their own. Drawing stops while
 * measuring, yet the barline and repeat dot drawers still return the next x, so layout advances
 * the same way.
 */
#include "render/page_unit_drawing.h"

#include <algorithm>
#include <cmath>

#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/glyph_drawing.h"
#include "render/score_view_metrics.h"
#include "render/render_state.h"
#include "render/score_view_services.h"

namespace cx {

namespace {

bool measuring(const RenderState& rs) { return rs.drawing.measureOnly; }
int X(const RenderState& rs, double x) { return pageToLogicalX(rs, x); }
int Y(const RenderState& rs, double y) { return pageToLogicalY(rs, y); }
int d(const RenderState& rs, double v) { return pageToLogicalSize(rs, v); }

}  // namespace

void moveToPU(RenderState& rs, double x, double y) {
    if (measuring(rs)) return;
    gdiMoveTo(rs.drawing, X(rs, x), Y(rs, y));
}

// The width is adjusted in page units before it is converted, because the conversion to a whole
// number could otherwise lose a thin line.
void lineToPU(RenderState& rs, double x, double y, double width) {
    if (measuring(rs)) return;
    widenToPixel(rs, width);
    gdiLineTo(rs.drawing, X(rs, x), Y(rs, y), d(rs, width));
}

// The offset is converted as a size, not as the difference of two converted positions, so rounding
// can make the end differ slightly from lineToPU's.
void lineByPU(RenderState& rs, double dx, double dy, double width) {
    if (measuring(rs)) return;
    widenToPixel(rs, width);
    gdiLineBy(rs.drawing, d(rs, dx), d(rs, dy), d(rs, width));
}

void dottedLineByPU(RenderState& rs, double dx, double dy, double width) {
    if (measuring(rs)) return;
    widenToPixel(rs, width);
    gdiDottedLineBy(rs.drawing, d(rs, dx), d(rs, dy), d(rs, width));
}

void lineSegmentPU(RenderState& rs, double x, double y, double dx, double dy, double width) {
    moveToPU(rs, x, y);
    lineByPU(rs, dx, dy, width);
}

void dottedSegmentPU(RenderState& rs, double x, double y, double dx, double dy, double width) {
    moveToPU(rs, x, y);
    dottedLineByPU(rs, dx, dy, width);
}

void lineFromToPU(RenderState& rs, double x1, double y1, double x2, double y2, double width) {
    moveToPU(rs, x1, y1);
    lineToPU(rs, x2, y2, width);
}

void frameRectPU(RenderState& rs, double x, double y, double w, double h) {
    if (measuring(rs)) return;
    gdiFrameRect(rs.drawing, X(rs, x), Y(rs, y), d(rs, w), d(rs, h), 0);
}

void fillRectPU(RenderState& rs, double x, double y, double w, double h) {
    if (measuring(rs)) return;
    widenToPixel(rs, w);
    widenToPixel(rs, h);
    gdiFillRect(rs.drawing, X(rs, x), Y(rs, y), d(rs, w), d(rs, h));
}

void circlePU(RenderState& rs, double x, double y, double radius, double width) {
    if (measuring(rs)) return;
    widenToPixel(rs, width);
    gdiCircle(rs.drawing, X(rs, x), Y(rs, y), d(rs, radius), d(rs, width));
}

void filledCirclePU(RenderState& rs, double x, double y, double radius) {
    if (measuring(rs)) return;
    widenToPixel(rs, radius);
    gdiFilledCircle(rs.drawing, X(rs, x), Y(rs, y), d(rs, radius));
}

void tieCurvePU(RenderState& rs, double x1, double y1, double xm, double ym, double x2, double y2, double thickness) {
    if (measuring(rs)) return;
    widenToPixel(rs, thickness);
    drawTieCurve(rs.drawing, X(rs, x1), Y(rs, y1), X(rs, xm), Y(rs, ym), X(rs, x2), Y(rs, y2), d(rs, thickness));
}

void drawPageText(RenderState& rs, DrawContext& dc, double x, double y, std::u16string_view text) {
    if (measuring(rs)) return;
    const ScoreViewMetrics& m = rs.view;
    const double gdiY = -std::floor(printScale(rs) * ((m.originY - y) * m.zoom + m.paintY));
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined.
    gdiTextOut(dc, X(rs, x), int(std::clamp(gdiY, -2147483648.0, 2147483647.0)), text);
}

// The offset of one unit is in page units but the side is two device pixels, so the square keeps
// its size on screen at every zoom.
void drawDotBox(RenderState& rs, double x, double y) {
    const double px = onePixel(rs);
    fillRectPU(rs, x - 1, y - 1, 2 * px, 2 * px);
}

// With top 100 and halfSpace 4 the dots lie at y -88 and -80, plus one pixel. The advance of 5 is
// returned whether or not anything is drawn.
double drawRepeatDots(RenderState& rs, double x, double top, double halfSpace) {
    const double px = onePixel(rs);
    drawGlyphIfVisible(rs, "dot", x + 1.1, px + 3 * halfSpace - top, false, -1);
    drawGlyphIfVisible(rs, "dot", x + 1.1, px + 5 * halfSpace - top, false, -1);
    return x + 5;
}

// y1, h1, y2 and h2 count down the page, so they are negated for fillRectPU. A zero h1 leaves out
// the first bar; the second has no such test.
double drawBarlineBars(RenderState& rs, double x, double y1, double h1, double y2, double h2, int colourIndex, double width) {
    if (!measuring(rs)) {
        if (h1 != 0) {
            selectDrawColour(rs, printColourIndex(rs, serviceShadeUnhighlighted(rs) && !servicePerformanceMode() ? 3 : 7));
            fillRectPU(rs, x, -y1, width, -h1);
        }
        selectDrawColour(rs, printColourIndex(rs, colourIndex));
        fillRectPU(rs, x, -y2, width, -h2);
    }
    return x + 3 + width;
}

// Works directly in target units, without the page mapping. With no page extent service the width
// counts as 0.
void drawPageEdges(RenderState& rs, int x, int y) {
    if (measuring(rs)) return;
    const auto& extent = rs.services.pageExtentWidth;
    const int W = extent ? extent() : 0;
    const int e = y - getSplitPaneHeight(rs) - 2;
    selectDrawColour(rs, 27);
    // This fill comes before the lines because the right-hand edge lines lie on top of its first
    // columns.
    gdiFillRect(rs.drawing, x + W, y, 8191, -8191);
    auto line = [&](int colour, int lx, int fromY) {
        selectDrawColour(rs, colour);
        gdiMoveTo(rs.drawing, lx, fromY);
        gdiLineTo(rs.drawing, lx, e, 0);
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
