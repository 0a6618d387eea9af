/*
 * Draws lines, frames, circles, filled paths, tie curves, outlined text and shaded bars on the
 * current target, s.drawDc, in s.drawColour. Shape coordinates have y pointing up and are negated
 * for the painter, whose y points down. Lines start at the target's currentPosition, while
 * relative lines work out their end from s.drawPoint; gdiMoveTo sets both. Between beginFilledPath
 * and endFilledPath, moves and lines collect in s.path and are painted as one filled shape at the
 * end. Without a target nothing is painted.
 */
#include "render/drawing_state.h"

#include <QPen>
#include <algorithm>
#include <cmath>
#include <limits>

namespace cx {

namespace {

// Only the narrow mode limits coordinates; otherwise every int passes.
bool outOfRange(const DrawingState& s, int v) {
    return s.narrowMode && (v < kGdiRangeLow || v > kGdiRangeHigh);
}

// Sums and negations of target coordinates, kept inside the int range.
int clampInt(long long v) {
    constexpr long long hi = std::numeric_limits<int>::max();
    return int(std::clamp(v, -hi, hi));
}
// Widened before negating, because the negative of the smallest int does not fit an int.
QPoint gdiPoint(int x, int y) { return QPoint(clampInt(x), clampInt(-static_cast<long long>(y))); }

// A pen of the given width in logical units. Width 0, or a width that maps to
// less than one device pixel, draws one pixel wide; wider pens have round
// ends and joins. A dotted pen wider than one unit draws solid.
QPen makePen(const DrawingState& s, int width, bool dotted) {
    const DrawContext* dc = s.drawDc;
    const double perPixel = dc ? dc->logicalPerPixel() : 1.0;
    if (width > 1) dotted = false;
    QPen pen(toQColor(s.drawColour));
    // Width 2 at 4 logical units per pixel would cover half a pixel, so it takes this branch. Qt
    // draws a pen of width 0 one device pixel wide whatever the transform.
    if (width <= 0 || width / perPixel < 1.0) {
        pen.setWidth(0);
        pen.setCapStyle(Qt::FlatCap);
        if (dotted) pen.setStyle(Qt::DotLine);
    } else {
        pen.setWidthF(width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

// Starts from the target's currentPosition, not from s.drawPoint, and moves it to the end. While a
// path is open the line only joins the path, so its width and dotting have no effect.
void lineFromCurrent(DrawingState& s, const QPoint& end, int width, bool dotted) {
    DrawContext* dc = s.drawDc;
    if (s.pathOpen) {
        s.path.lineTo(end);
        if (dc) dc->currentPosition = end;
        return;
    }
    if (!dc) return;
    QPainter& p = dc->painter();
    p.save();
    p.setPen(makePen(s, width, dotted));
    p.setBrush(Qt::NoBrush);
    p.drawLine(dc->currentPosition, end);
    p.restore();
    dc->currentPosition = end;
}

struct GdiRect {
    double left, top, right, bottom;
};

// The target rectangle (x, -y) to (x + w, -y - h), ordered.
GdiRect toGdiRect(int x, int y, int w, int h) {
    const double x1 = x;
    const double x2 = double(x) + w;
    const double y1 = -double(y);
    const double y2 = -double(y) - h;
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Outlines cover the rectangle less its last device row and column, as fills do.
QRectF outlineRect(const DrawingState& s, const GdiRect& r) {
    // A one-pixel outline covers one more row and column than its rectangle measures. At one unit
    // per pixel, a width of 10 is therefore drawn as 9 and covers 10 columns.
    const double px = s.drawDc ? s.drawDc->logicalPerPixel() : 1.0;
    return QRectF(r.left, r.top, std::max(0.0, r.right - r.left - px), std::max(0.0, r.bottom - r.top - px));
}

// The box (x - r, -y - r) to (x + r, -y + r) of a circle.
QRectF circleRect(const DrawingState& s, int x, int y, int r) {
    const double px = s.drawDc ? s.drawDc->logicalPerPixel() : 1.0;
    // A negative radius counts as its absolute value; radius 5 at one unit per pixel gives a box 9
    // wide.
    const double d = 2.0 * std::abs(double(r));
    return QRectF(double(x) - std::abs(double(r)), -double(y) - std::abs(double(r)), std::max(0.0, d - px),
                  std::max(0.0, d - px));
}

void frameRect(DrawingState& s, int x, int y, int w, int h, int penWidth, bool dotted) {
    if (!clipToGdiRange(s, x, y, w, h)) return;
    DrawContext* dc = s.drawDc;
    if (!dc) return;
    QPainter& p = dc->painter();
    p.save();
    p.setPen(makePen(s, penWidth, dotted));
    p.setBrush(Qt::NoBrush);
    p.drawRect(outlineRect(s, toGdiRect(x, y, w, h)));
    p.restore();
}

}  // namespace

// Every DrawingState gets the same mutex. It is recursive, so a thread that already holds it may
// lock it again.
std::recursive_mutex& paintMutex(DrawingState& s) {
    if (!s.paintMutex) {
        // Made once and kept until the process ends: painters may hold it
        // while any other part of the program is torn down.
        static std::recursive_mutex* const mutex = new std::recursive_mutex;
        s.paintMutex = mutex;
    }
    return *s.paintMutex;
}

// Saving the previous target lets these scopes nest, provided they end in reverse order. Only the
// target is put back, not the colour or the positions.
ScopedDrawTarget::ScopedDrawTarget(DrawingState& state, DrawContext& dc) : state_(state), previous_(state.drawDc) {
    state.drawDc = &dc;
}

ScopedDrawTarget::~ScopedDrawTarget() { state_.drawDc = previous_; }

void setDrawColour(DrawingState& s, std::uint32_t colour) { s.drawColour = colour; }

void gdiMoveTo(DrawingState& s, int x, int y) {
    // A move out of range is dropped whole: both positions stay, and the next line starts from the
    // old place.
    if (outOfRange(s, x) || outOfRange(s, y)) return;
    s.drawPoint = gdiPoint(x, y);
    if (DrawContext* dc = s.drawDc) dc->currentPosition = s.drawPoint;
    if (s.pathOpen) s.path.moveTo(s.drawPoint);
}

// Moves currentPosition but not s.drawPoint, so a later gdiLineBy still measures its end from the
// last gdiMoveTo or relative line.
void gdiLineTo(DrawingState& s, int x, int y, int penWidth) {
    if (outOfRange(s, x) || outOfRange(s, y)) return;
    lineFromCurrent(s, gdiPoint(x, y), penWidth, false);
}

void gdiLineBy(DrawingState& s, int dx, int dy, int penWidth) {
    if (outOfRange(s, dx) || outOfRange(s, dy)) return;
    // s.drawPoint already holds target coordinates with y negated, so an upward dy is subtracted.
    // The point advances even when there is no target.
    s.drawPoint = QPoint(clampInt(static_cast<long long>(s.drawPoint.x()) + dx),
                         clampInt(static_cast<long long>(s.drawPoint.y()) - dy));
    lineFromCurrent(s, s.drawPoint, penWidth, false);
}

void gdiDottedLineBy(DrawingState& s, int dx, int dy, int penWidth) {
    if (outOfRange(s, dx) || outOfRange(s, dy)) return;
    s.drawPoint = QPoint(clampInt(static_cast<long long>(s.drawPoint.x()) + dx),
                         clampInt(static_cast<long long>(s.drawPoint.y()) - dy));
    lineFromCurrent(s, s.drawPoint, penWidth, true);
}

// Takes no part in the range check and leaves s.drawPoint alone, so a run of relative lines can
// continue after it.
void gdiLine(DrawingState& s, int x1, int y1, int x2, int y2, int penWidth) {
    const QPoint start = gdiPoint(x1, y1);
    if (DrawContext* dc = s.drawDc) dc->currentPosition = start;
    if (s.pathOpen) s.path.moveTo(start);
    lineFromCurrent(s, gdiPoint(x2, y2), penWidth, false);
}

void gdiFrameRect(DrawingState& s, int x, int y, int w, int h, int penWidth) { frameRect(s, x, y, w, h, penWidth, false); }

void gdiDottedFrameRect(DrawingState& s, int x, int y, int w, int h) { frameRect(s, x, y, w, h, 0, true); }

void gdiFillRect(DrawingState& s, int x, int y, int w, int h) {
    if (!clipToGdiRange(s, x, y, w, h)) return;
    DrawContext* dc = s.drawDc;
    if (!dc) return;
    const GdiRect r = toGdiRect(x, y, w, h);
    // Fills take the full size, without the pixel that outlineRect subtracts for the pen.
    dc->painter().fillRect(QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top),
                           toQColor(s.drawColour));
}

void gdiCircle(DrawingState& s, int x, int y, int r, int penWidth) {
    if (outOfRange(s, x) || outOfRange(s, y)) return;
    DrawContext* dc = s.drawDc;
    if (!dc) return;
    QPainter& p = dc->painter();
    p.save();
    p.setPen(makePen(s, penWidth, false));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circleRect(s, x, y, r));
    p.restore();
}

void gdiFilledCircle(DrawingState& s, int x, int y, int r) {
    if (outOfRange(s, x) || outOfRange(s, y)) return;
    DrawContext* dc = s.drawDc;
    if (!dc) return;
    QPainter& p = dc->painter();
    p.save();
    p.setPen(makePen(s, 0, false));
    p.setBrush(toQColor(s.drawColour));
    p.drawEllipse(circleRect(s, x, y, r));
    p.restore();
}

void beginFilledPath(DrawingState& s) {
    s.path = QPainterPath();
    // With the odd-even rule, areas enclosed twice stay empty, so an inner contour cuts a hole.
    s.path.setFillRule(Qt::OddEvenFill);
    // Lets a path begin with a line straight away; a gdiMoveTo that follows simply starts
    // elsewhere.
    if (DrawContext* dc = s.drawDc) s.path.moveTo(dc->currentPosition);
    s.pathOpen = true;
}

void endFilledPath(DrawingState& s) {
    if (!s.pathOpen) return;
    // The path is closed and discarded even when there is no target to paint it on, so no stale
    // points reach the next shape.
    s.pathOpen = false;
    s.path.closeSubpath();
    DrawContext* dc = s.drawDc;
    if (dc) {
        QPainter& p = dc->painter();
        p.save();
        // The one-pixel outline in the fill colour keeps very thin shapes visible.
        p.setPen(makePen(s, 0, false));
        p.setBrush(toQColor(s.drawColour));
        p.drawPath(s.path);
        p.restore();
    }
    s.path = QPainterPath();
}

// Builds a crescent from two cubic curves, out along one edge and back along the other. The
// control points lie halfway between the middle and each end, and are kept at least one unit
// inside the ends.
void drawTieCurve(DrawingState& s, int x1, int y1, int xm, int ym, int x2, int y2, int thickness) {
    double c1 = std::trunc(0.5 * x1 + 0.5 * xm);
    if (c1 <= x1) c1 = x1 + 1.0;
    double c2 = std::trunc(0.5 * xm + 0.5 * x2);
    if (c2 >= x2) c2 = x2 - 1.0;
    const double mid = std::trunc((double(y1) + y2) / 2);
    // A cubic reaches only three quarters of its control height, so the controls go about a third
    // beyond ym. With both ends at 0 and ym 30 the product is just under 10 in size and truncates
    // to 9; yc is 39 and the curve peaks at 29.25.
    const double yc = ym - std::trunc((ym - mid) * -0.333333333);
    beginFilledPath(s);
    const QPointF start(x1, -double(y1));
    s.path.moveTo(start);
    s.path.cubicTo(QPointF(c1, -yc), QPointF(c2, -yc), QPointF(x2, -double(y2)));
    // For the same reason the middle is three quarters of thickness: 8 gives 6 units. The sign of
    // thickness chooses the side on which the second edge lies.
    s.path.cubicTo(QPointF(c2, -(yc + thickness)), QPointF(c1, -(yc + thickness)), start);
    if (DrawContext* dc = s.drawDc) dc->currentPosition = gdiPoint(x1, y1);
    endFilledPath(s);
}

// Draws the text eight times shifted by one unit, then once on top. It relies on transparentText
// being set, since a filled background would cover the earlier passes. Unlike the shapes, y is
// passed on without negation, and textColour is left at the inner colour.
void drawOutlinedText(DrawingState& s, int x, int y, std::u16string_view text, std::uint32_t colour, std::uint32_t outlineColour) {
    DrawContext* dc = s.drawDc;
    if (!dc) return;
    static constexpr int kOffsets[8][2] = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}, {0, 1}, {0, -1}, {-1, 0}, {1, 0}};
    dc->textColour = outlineColour;
    for (const auto& o : kOffsets) gdiTextOut(*dc, x + o[0], y + o[1], text);
    dc->textColour = colour;
    gdiTextOut(*dc, x, y, text);
}

void fillShadedBar(DrawingState& s, int x, int y, int w, int h, bool pressed) {
    if (!clipToGdiRange(s, x, y, w, h)) return;
    DrawContext* dc = s.drawDc;
    if (!dc) return;
    const std::uint32_t c = s.drawColour;
    const int channel[3] = {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
    // blendColour returns 0xAARRGGBB, with red and blue the other way round from drawColour, so
    // toQColor cannot be used on its result.
    auto toColour = [](std::uint32_t argb) {
        return QColor(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24));
    };
    auto lightened = [&](int t) {
        int v[3];
        // Moves a channel t/255 of the way to white: 100 with t 75 becomes 145.
        for (int i = 0; i < 3; ++i) v[i] = channel[i] + (255 - channel[i]) * t / 255;
        return toColour(blendColour(s, v[0], v[1], v[2], 192));
    };
    auto shaded = [&](int m) {
        int v[3];
        for (int i = 0; i < 3; ++i) v[i] = channel[i] * m / 255;
        return toColour(blendColour(s, v[0], v[1], v[2], 192));
    };
    const double top = -double(y) - h;
    QPainter& p = dc->painter();
    auto band = [&](double row, int height, const QColor& colour) {
        if (height > 0 && w > 0) p.fillRect(QRectF(x, row, w, height), colour);
    };
    // Rows run from the top: outer edge, light line, body, lower line, outer edge. A height of 20
    // leaves 16 for the body; at 4 or less there is none, as band skips empty heights.
    band(top + 2, h - 4, lightened(pressed ? 31 : 75));
    band(top + h - 2, 1, lightened(pressed ? 0 : 47));
    band(top + 1, 1, lightened(pressed ? 191 : 127));
    const QColor outer = shaded(pressed ? 64 : 255);
    band(top + h - 1, 1, outer);
    band(top, 1, outer);
}

// Translucent mode leaves the mixing to the painter by storing fillAlpha and ignores weight.
// Otherwise the colour is made opaque and lightened to imitate it: channel 100, weight 192 and
// fillAlpha 155 give 145, while fillAlpha 255 changes nothing.
std::uint32_t blendColour(const DrawingState& s, int red, int green, int blue, int weight) {
    if (s.translucentFills) {
        return (std::uint32_t(s.fillAlpha) << 24) | (std::uint32_t(red & 0xFF) << 16) |
               (std::uint32_t(green & 0xFF) << 8) | std::uint32_t(blue & 0xFF);
    }
    auto mix = [&](int c) { return c + ((255 - c) * weight * (255 - s.fillAlpha) / 255) / 255; };
    return 0xFF000000u | (std::uint32_t(mix(red) & 0xFF) << 16) | (std::uint32_t(mix(green) & 0xFF) << 8) |
           std::uint32_t(mix(blue) & 0xFF);
}

// Cuts a rectangle to the narrow range and returns false when nothing is left to draw. The
// arguments are written back only on success. Sizes may be negative, meaning the rectangle extends
// the other way from its corner, so each edge is tested from both directions.
bool clipToGdiRange(const DrawingState& s, int& xIn, int& yIn, int& wIn, int& hIn) {
    if (!s.narrowMode) return true;
    constexpr long long L = kGdiRangeLow;
    constexpr long long U = kGdiRangeHigh;
    long long x = xIn, y = yIn, w = wIn, h = hIn;
    if (x < L) {
        // The size shrinks by what the corner moves: starting 10 below the limit with width 50
        // leaves 40.
        w += x - L;
        if (w < 0) return false;
        x = L;
    }
    if (y < L) {
        h += y - L;
        if (h < 0) return false;
        y = L;
    }
    if (x > U) {
        w += x - U;
        // A corner above the range matters only if a negative size reaches back inside: 5 beyond
        // with width -20 leaves -15.
        if (w >= 0) return false;
        x = U;
    }
    if (y > U) {
        h += y - U;
        if (h >= 0) return false;
        y = U;
    }
    if (x + w < L) {
        w = L - x;
        if (w >= 0) return false;
    }
    if (y + h < L) {
        h = L - y;
        if (h >= 0) return false;
    }
    if (x + w > U) {
        w = U - x;
        if (w < 0) return false;
    }
    if (y + h > U) {
        h = U - y;
        if (h < 0) return false;
    }
    xIn = clampInt(x);
    yIn = clampInt(y);
    wIn = clampInt(w);
    hIn = clampInt(h);
    return true;
}

// Returns the cursor shown before, empty on the first call, so that the caller can put it back.
std::optional<QCursor> setCursorHandle(DrawingState& s, const QCursor& cursor) {
    std::optional<QCursor> previous = s.shownCursor;
    s.shownCursor = cursor;
    if (s.cursorSink) s.cursorSink(cursor);
    return previous;
}

std::optional<QCursor> restoreViewCursor(DrawingState& s) {
    // The arrow stands in until initColourTables has set the view cursor.
    return setCursorHandle(s, s.viewCursor ? *s.viewCursor : QCursor(Qt::ArrowCursor));
}

}  // namespace cx
