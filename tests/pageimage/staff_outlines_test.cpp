// Staff outlines of page images: finding the staves of a one-bit page, and
// what drawing the outlines strokes (lines followed across the page, system
// joins, end bars, dotted split ranges, labels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pageimage/page_image_ops.h"
#include "pageimage/staff_locator.h"
#include "pageimage/staff_outlines.h"

namespace cx {
namespace {

// A one-bit image to draw test pages into.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), stride_(spriteRowBytes(w, 1)), bits_(std::size_t(stride_) * h, 0) {}
    void ink(int x, int y) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        bits_[std::size_t(y) * std::size_t(stride_) + std::size_t(x / 8)] |= std::uint8_t(1u << (x % 8));
    }
    void hline(int x1, int x2, int y, int thickness = 1) {
        for (int t = 0; t < thickness; ++t)
            for (int x = x1; x <= x2; ++x) ink(x, y + t);
    }
    void vline(int x, int y1, int y2, int thickness = 1) {
        for (int t = 0; t < thickness; ++t)
            for (int y = y1; y <= y2; ++y) ink(x + t, y);
    }
    // A straight or gently sloping staff: line i at y + i * spacing + slope * (x - x1).
    void staff(int x1, int x2, int y, int lines, int spacing, double slope = 0.0, int thickness = 1) {
        for (int i = 0; i < lines; ++i)
            for (int x = x1; x <= x2; ++x)
                for (int t = 0; t < thickness; ++t)
                    ink(x, y + i * spacing + int(std::lround(slope * (x - x1))) + t);
    }
    void blob(int cx, int cy, int rx, int ry) {
        for (int y = -ry; y <= ry; ++y)
            for (int x = -rx; x <= rx; ++x)
                if (x * x * ry * ry + y * y * rx * rx <= rx * rx * ry * ry) ink(cx + x, cy + y);
    }
    PageImageBits bits() const { return PageImageBits{bits_.data(), w_, h_, stride_}; }

private:
    int w_, h_, stride_;
    std::vector<std::uint8_t> bits_;
};

// Two staves joined into one system, a six-line staff on its own, notes,
// stems, a slanting hairpin and a block of text between them.
Canvas musicPage() {
    Canvas c(640, 420);
    c.staff(40, 560, 50, 5, 10, 0.0, 2);
    c.staff(40, 560, 130, 5, 10, 0.0, 2);
    c.vline(40, 50, 171, 2);   // the system's barline
    c.vline(558, 50, 171, 2);  // and its end
    c.staff(60, 540, 250, 6, 10, 0.0, 2);
    for (int x = 80; x < 540; x += 37) {
        c.blob(x, 65 + (x % 3) * 5, 6, 4);
        c.vline(x + 5, 30, 65);
        c.blob(x + 11, 145, 6, 4);
    }
    for (int x = 100; x < 400; ++x) c.ink(x, 200 + (x - 100) / 12);  // a hairpin
    for (int y = 350; y < 362; ++y)
        for (int x = 100; x < 300; x += 3) c.ink(x, y);  // a line of text
    return c;
}

TEST(StaffLocator, FindsEachStaffWithItsEndsLinesAndSystem) {
    const Canvas c = musicPage();
    const StaffOutlineSet set = locateStaves(c.bits());
    ASSERT_EQ(set.count, 3);
    struct Expected {
        int xLeft, xRight, top, bottom, lines, system;
    };
    const Expected expected[] = {{40, 560, 50, 90, 5, 0}, {40, 560, 130, 170, 5, 0}, {60, 540, 250, 300, 6, 1}};
    for (int i = 0; i < 3; ++i) {
        const StaffOutline& o = set.outlines[std::size_t(i)];
        const Expected& e = expected[i];
        EXPECT_NEAR(o.xLeft, e.xLeft, 1) << i;
        EXPECT_NEAR(o.xRight, e.xRight, 1) << i;
        // The lines are two pixels thick: their middle lies half a pixel down.
        EXPECT_NEAR(o.yTopLeft, e.top, 1) << i;
        EXPECT_NEAR(o.yTopRight, e.top, 1) << i;
        EXPECT_NEAR(o.yMiddle, e.top, 1) << i;
        EXPECT_NEAR(o.yBottomLeft, e.bottom, 1) << i;
        EXPECT_EQ(o.lineCount, e.lines) << i;
        EXPECT_EQ(o.systemIndex, e.system) << i;
        EXPECT_EQ(o.lineThickness, 2) << i;
        EXPECT_NEAR(o.measuredSpacing, 10.0, 0.01) << i;
        EXPECT_EQ(o.splitLeft, -1);
        EXPECT_EQ(o.splitRight, -1);
    }
}

TEST(StaffLocator, FollowsASlopeAndIgnoresWhatIsNoStaff) {
    Canvas c(800, 300);
    // Rises 12 pixels over 700.
    c.staff(50, 750, 100, 5, 12, -12.0 / 700.0);
    // Two long lines and a thick band: not staves.
    c.hline(50, 750, 20);
    c.hline(50, 750, 35);
    for (int y = 260; y < 290; ++y) c.hline(0, 799, y);
    const StaffOutlineSet set = locateStaves(c.bits());
    ASSERT_EQ(set.count, 1);
    const StaffOutline& o = set.outlines[0];
    EXPECT_NEAR(o.yTopLeft, 100, 1);
    EXPECT_NEAR(o.yTopRight, 88, 1);
    EXPECT_NEAR(o.yMiddle, 94, 1);
    EXPECT_LT(o.slope, 0);
    EXPECT_EQ(o.lineCount, 5);

    // Nothing to find in an empty page, nor in one with no rows.
    EXPECT_EQ(locateStaves(Canvas(100, 100).bits()).count, 0);
    EXPECT_EQ(locateStaves(PageImageBits{}).count, 0);
}

// Outlines of the music page with their positions tracked in it.
struct OutlinedPage {
    Canvas canvas = musicPage();
    StaffOutlineSet set;
    PageRecord record;
    OutlinedPage() {
        set = locateStaves(canvas.bits());
        record.image = canvas.bits();
    }
};

std::vector<OutlineStroke> strokesOfColour(const OutlinePlan& plan, int colour) {
    std::vector<OutlineStroke> out;
    std::copy_if(plan.strokes.begin(), plan.strokes.end(), std::back_inserter(out),
                 [&](const OutlineStroke& s) { return s.colour == colour; });
    return out;
}

TEST(StaffOutlines, TheTopLineFollowsTheImage) {
    Canvas c(1300, 300);
    c.staff(100, 1124, 200, 5, 10, 10.0 / 1024.0);
    StaffOutline o;
    o.xLeft = 100;
    o.xRight = 1124;
    o.yTopLeft = 200;
    o.yBottomLeft = 240;
    o.yTopRight = 210;
    o.xMiddle = 612;
    o.yMiddle = 205;
    o.lineCount = 5;
    o.lineThickness = 1;
    PageRecord page;
    page.image = c.bits();
    EXPECT_EQ(outlineTopLineY(o, 0, 100, page), 200);
    EXPECT_NEAR(outlineTopLineY(o, 0, 612, page), 205, 1);
    EXPECT_NEAR(outlineTopLineY(o, 0, 1124, page), 210, 1);
    EXPECT_EQ(outlineTopLineY(o, 0, 0, page), 200);  // left of the staff: its first sample
    EXPECT_FALSE(page.needsAdjustment[0]);
    // A staff without width reads its first sample.
    StaffOutline flat = o;
    flat.xRight = flat.xLeft;
    PageRecord other;
    other.image = c.bits();
    EXPECT_EQ(outlineTopLineY(flat, 1, 500, other), outlineTopLineY(flat, 1, 100, other));
}

TEST(StaffOutlines, SystemsAreJoinedOnTheLeftAndStavesLabelled) {
    OutlinedPage p;
    ASSERT_EQ(p.set.count, 3);
    const int b = 1000;  // page y of the image top
    const OutlinePlan plan = planStaffOutlines(p.set, p.record, 10, b, std::nullopt, 50, false);
    // One join: the first two staves share their system.
    const auto joins = strokesOfColour(plan, kSystemJoinColour);
    ASSERT_EQ(joins.size(), 1u);
    const StaffOutline& a = p.set.outlines[0];
    const StaffOutline& c = p.set.outlines[1];
    EXPECT_EQ(joins[0].x1, 10 + a.xLeft / 2 + 1);
    EXPECT_EQ(joins[0].y1, b - a.yBottomLeft / 2 - 2);
    EXPECT_EQ(joins[0].x2, 10 + c.xLeft / 2 + 1);
    EXPECT_EQ(joins[0].y2, b - c.yTopLeft / 2);
    EXPECT_EQ(joins[0].width, 4);
    // The lines at half size, three pixels wide, solid.
    const auto lines = strokesOfColour(plan, kOutlineColour);
    ASSERT_FALSE(lines.empty());
    for (const OutlineStroke& s : lines) {
        EXPECT_EQ(s.width, 3);
        EXPECT_FALSE(s.dotted);
    }
    // Each line runs from the staff's left end to its right end at the height
    // of the image's line: the first stroke of the top line starts at it.
    EXPECT_EQ(lines.front().x1, 10 + a.xLeft / 2);
    EXPECT_NEAR(lines.front().y1, b - 25, 1);
    // Labels under each staff: its line count, 14 pixels below its last line.
    ASSERT_EQ(plan.labels.size(), 3u);
    EXPECT_EQ(plan.labels[0].lineCount, 5);
    EXPECT_EQ(plan.labels[2].lineCount, 6);
    EXPECT_EQ(plan.labels[0].x, 10 + a.xLeft / 2 + 8);
    EXPECT_EQ(plan.labels[0].y, a.yBottomLeft / 2 - b + 14);
    EXPECT_FALSE(plan.labels[0].warning);

    // The outline flag of the scanned page turns lines and joins to colour 52.
    const OutlinePlan flagged = planStaffOutlines(p.set, p.record, 10, b, std::nullopt, 50, true);
    EXPECT_EQ(strokesOfColour(flagged, kFlaggedOutlineColour).size(), plan.strokes.size());
}

TEST(StaffOutlines, InsideAPageImageRegionTheyAreThinAndUnlabelled) {
    OutlinedPage p;
    const OutlinePlan plan = planStaffOutlines(p.set, p.record, 0, 0, OutlineScale{1, 1, 2, 2}, 50, false);
    EXPECT_TRUE(plan.labels.empty());
    for (const OutlineStroke& s : plan.strokes) EXPECT_EQ(s.width, 1);
}

TEST(StaffOutlines, OneOutlineDrawsNoJoinAndOnlyItsTwoEndBars) {
    OutlinedPage p;
    StaffOutlineSet one;
    one.outlines[0] = p.set.outlines[0];
    one.count = 1;
    const OutlinePlan plan = planStaffOutlines(one, p.record, 0, 0, std::nullopt, 100, false);
    EXPECT_TRUE(strokesOfColour(plan, kSystemJoinColour).empty());
    const auto vertical = std::count_if(plan.strokes.begin(), plan.strokes.end(),
                                        [](const OutlineStroke& s) { return s.x1 == s.x2 && s.y1 != s.y2; });
    EXPECT_EQ(vertical, 2);
    EXPECT_TRUE(std::none_of(plan.strokes.begin(), plan.strokes.end(), [](const OutlineStroke& s) { return s.dotted; }));
}

TEST(StaffOutlines, ASplitRangeIsDottedWithBarsAtBothEnds) {
    OutlinedPage p;
    StaffOutlineSet one;
    StaffOutline o = p.set.outlines[0];
    o.splitLeft = 200;
    o.splitRight = 300;
    one.outlines[0] = o;
    one.count = 1;
    const OutlinePlan plan = planStaffOutlines(one, p.record, 0, 0, std::nullopt, 100, false);
    int dotted = 0;
    for (const OutlineStroke& s : plan.strokes) {
        if (!s.dotted) continue;
        ++dotted;
        EXPECT_GE(s.x1, 200);
        EXPECT_LT(s.x2, 300);
        EXPECT_EQ(s.width, 0);
    }
    EXPECT_GT(dotted, 0);
    const auto bars = std::count_if(plan.strokes.begin(), plan.strokes.end(),
                                    [](const OutlineStroke& s) { return s.x1 == s.x2 && s.y1 != s.y2; });
    EXPECT_EQ(bars, 4);
}

TEST(StaffOutlines, AStaffWhoseLinesCannotBeFollowedIsThinAndWarned) {
    OutlinedPage p;
    PageRecord blank;  // no image: the tracking finds nothing
    StaffOutlineSet one;
    one.outlines[0] = p.set.outlines[0];
    one.count = 1;
    const OutlinePlan plan = planStaffOutlines(one, blank, 0, 0, std::nullopt, 100, false);
    EXPECT_TRUE(blank.needsAdjustment[0]);
    for (const OutlineStroke& s : strokesOfColour(plan, kOutlineColour)) EXPECT_EQ(s.width, 1);
    ASSERT_EQ(plan.labels.size(), 2u);
    EXPECT_TRUE(plan.labels[1].warning);
    EXPECT_EQ(plan.labels[1].x, one.outlines[0].xRight - 8);
}

}  // namespace
}  // namespace cx
