/*
 * Turns staff outlines, given in image pixels, into strokes and labels in target coordinates,
 * without drawing anything itself. The plan for a page visits the outlines in order, joins
 * neighbours of one system, then has each staff's lines followed through sampled vertical offsets.
 * Those offsets live in the caller's PageRecord, which serves as a cache: they are computed on
 * first use and read back by staff index, so one record must stay with one set of outlines.
 */
#include "pageimage/staff_outlines.h"

#include <algorithm>
#include <cmath>

namespace cx {

namespace {

bool validIndex(int index) { return index >= 0 && index < kMaxStaffOutlines && index < kPageStaffSlots; }

// Once the flag for this index is set the outline is no longer consulted, so an outline changed
// later keeps its old positions until the flag is cleared.
void ensurePositions(const StaffOutline& o, int index, PageRecord& page) {
    if (!page.positionsComputed[std::size_t(index)]) calculateStavePositions(outlineGeometry(o), index, page);
}

// The cached row of a line (lines past the cache read its last row).
const std::int16_t* lineRow(PageRecord& page, int index, int line) {
    return page.row(index, std::clamp(line, 0, kCachedStaffLines - 1));
}

// Truncates toward zero, so 7 at 0.5 gives 3 and -7 gives -3.
int scaled(int v, float s) { return static_cast<int>(std::trunc(static_cast<float>(v) * s)); }

}  // namespace

StaffGeometry outlineGeometry(const StaffOutline& o) {
    StaffGeometry g;
    g.xLeft = o.xLeft;
    g.xRight = o.xRight;
    g.yTopLeft = o.yTopLeft;
    g.yBottomLeft = o.yBottomLeft;
    g.lineCount = o.lineCount;
    g.lineThickness = o.lineThickness;
    // The slope and the two split columns travel in the reserved fields.
    g.reserved = o.slope;
    g.systemNumber = o.systemIndex;
    g.xMiddle = o.xMiddle;
    g.yMiddle = o.yMiddle;
    g.yTopRight = o.yTopRight;
    g.measuredSpacing = o.measuredSpacing;
    g.reservedB = o.splitLeft;
    g.reservedC = o.splitRight;
    return g;
}

int outlineTopLineY(const StaffOutline& o, int index, int x, PageRecord& page) {
    if (!validIndex(index)) return o.yTopLeft;
    ensurePositions(o, index, page);
    // In floating point: a staff narrower than 1024 pixels has a sample
    // step below one, and one without width has none.
    int sample = 0;
    if (o.xRight > o.xLeft) {
        const double step = (o.xRight - o.xLeft) / 1024.0;
        // The clamp keeps any x within the row's samples: for a staff 512 wide the step is 0.5, so
        // 100 pixels in reads sample 200, and an x left of the staff reads sample 0.
        sample = static_cast<int>(std::clamp(std::trunc((x - o.xLeft) / step), 0.0, 1023.0));
    }
    return o.yTopLeft + lineRow(page, index, 0)[sample];
}

void planStaffLines(const StaffOutline& o, int index, PageRecord& page, int originX, int imageTop, float sx, float sy,
                    int penWidth, int colour, std::vector<OutlineStroke>& out) {
    if (!validIndex(index)) return;
    ensurePositions(o, index, page);
    auto px = [&](int x) { return originX + scaled(x, sx); };
    // Image rows grow downwards and are subtracted from the top: with imageTop 1000 and sy 0.5,
    // row 200 lands at 900.
    auto py = [&](int y) { return imageTop - scaled(y, sy); };
    auto stroke = [&](int x1, int y1, int x2, int y2, bool dotted, int width) {
        out.push_back({px(x1), py(y1), px(x2), py(y2), colour, dotted ? 0 : width, dotted});
    };
    const int lines = std::max<int>(o.lineCount, 1);
    for (int j = 0; j < lines; ++j) {
        const std::int16_t* row = lineRow(page, index, j);
        int cx = o.xLeft;
        int cy = row[0] + o.yTopLeft;
        bool inside = false;
        // Visits samples 1, 17 and so on up to 1009; the stroke after the loop closes the line at
        // xRight with sample 1023.
        for (int i = 1; i < 1023; i += 16) {
            const int x = static_cast<int>(std::trunc(double(i) * (o.xRight - o.xLeft) / 1024.0)) + o.xLeft;
            const int y = row[i] + o.yTopLeft;
            // With both split columns at -1 this holds for every x, so an unsplit staff is drawn
            // solid throughout.
            if (x < o.splitLeft || x >= o.splitRight) {
                stroke(cx, cy, x, y, false, penWidth);
                inside = false;
            } else if (!inside) {
                // The solid part stops exactly at splitLeft, and the pen stays there instead of
                // moving to x, so that the next dotted stroke starts at the split's edge.
                stroke(cx, cy, o.splitLeft, y, false, penWidth);
                inside = true;
                cx = o.splitLeft;
                cy = y;
                continue;
            } else {
                stroke(cx, cy, x, y, true, penWidth);
            }
            cx = x;
            cy = y;
        }
        stroke(cx, cy, o.xRight, row[1023] + o.yTopLeft, false, penWidth);
    }
    // The end bars, one pixel lower than the positions give.
    auto bar = [&](int x, int yTop, int yBottom) {
        out.push_back({px(x), py(yTop) - 1, px(x), py(yBottom) - 1, colour, penWidth, false});
    };
    // The right end has no bottom of its own, so the left height is reused: 100 to 140 on the left
    // with a right top of 104 gives a right bar from 104 to 144.
    const int depth = o.yBottomLeft - o.yTopLeft;
    bar(o.xLeft, o.yTopLeft, o.yBottomLeft);
    bar(o.xRight, o.yTopRight, o.yTopRight + depth);
    if (o.splitLeft >= 0 && o.splitRight >= 0) {
        bar(o.splitLeft, o.yTopLeft, o.yBottomLeft);
        bar(o.splitRight, o.yTopRight, o.yTopRight + depth);
    }
}

OutlinePlan planStaffOutlines(const StaffOutlineSet& set, PageRecord& page, int originX, int imageTop,
                              const std::optional<OutlineScale>& scale, int zoomPercent, bool flagged) {
    OutlinePlan plan;
    float sx = static_cast<float>(zoomPercent) / 100.0f;
    float sy = sx;
    if (scale) {
        const OutlineScale& s = *scale;
        // A zero divisor falls back to a scale of 1; 300 over 600 gives 0.5.
        sx = s[2] != 0 ? static_cast<float>(s[0]) / static_cast<float>(s[2]) : 1.0f;
        sy = s[3] != 0 ? static_cast<float>(s[1]) / static_cast<float>(s[3]) : 1.0f;
    }
    const int count = std::clamp(set.count, 0, kMaxStaffOutlines);
    const int outlineColour = flagged ? kFlaggedOutlineColour : kOutlineColour;
    const int joinColour = flagged ? kFlaggedOutlineColour : kSystemJoinColour;
    const int b = imageTop;
    for (int i = 0; i < count; ++i) {
        const StaffOutline& o = set.outlines[std::size_t(i)];
        if (i >= 1) {
            const StaffOutline& p = set.outlines[std::size_t(i - 1)];
            if (o.systemIndex == p.systemIndex) {
                const int width = scale ? 1 : 4;
                auto join = [&](int fromX, int toX) {
                    plan.strokes.push_back({originX + scaled(fromX, sx) + 1, b - scaled(p.yBottomLeft, sy) - 2,
                                            originX + scaled(toX, sx) + 1, b - scaled(o.yTopLeft, sy), joinColour,
                                            width, false});
                };
                join(p.xLeft, o.xLeft);
                if (o.splitLeft >= 0 && o.splitRight >= 0) join(p.splitRight, o.splitRight);
            }
        }
        // The returned height is dropped: the call is made so that the staff's positions are
        // computed before needsAdjustment is read.
        outlineTopLineY(o, i, 0, page);
        const bool adjust = validIndex(i) && page.needsAdjustment[std::size_t(i)];
        const int pen = scale ? 1 : (adjust ? 1 : 3);
        planStaffLines(o, i, page, originX, b, sx, sy, pen, outlineColour, plan.strokes);
        if (!scale) {
            const int y = scaled(o.yBottomLeft, sy) - b + 14;
            plan.labels.push_back({originX + scaled(o.xLeft, sx) + 8, y, i, o.lineCount, false});
            if (adjust) plan.labels.push_back({originX + scaled(o.xRight, sx) - 8, y, i, o.lineCount, true});
        }
    }
    return plan;
}

}  // namespace cx
