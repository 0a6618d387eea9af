// Symbol positions from the boxes of a read page, and the barline columns of
// pages the drawing spaces itself.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/render_under_test.h"
#include "render/page_record_positions.h"
#include "render/render_state.h"

namespace cx {
namespace {

PageRecordBox box(int left, int right, int top, int bottom) {
    PageRecordBox b;
    b.left = left;
    b.right = right;
    b.top = top;
    b.bottom = bottom;
    return b;
}

// Stream records by kind (first byte) as the checks read them.
constexpr std::uint8_t kNote[5] = {0x0C, 0x14, 0, 0, 0};        // kind 4
constexpr std::uint8_t kRest[2] = {0x55, 0x00};                 // kind 5
constexpr std::uint8_t kClef[2] = {0x09, 0x00};                 // kind 1
constexpr std::uint8_t kTimeSig[2] = {0x23, 0x02};              // kind 3
constexpr std::uint8_t kMarkerTimeSig[2] = {0x23, 0x82};        // kind 3, marker
constexpr std::uint8_t kSlur[5] = {0x0E, 0, 0, 0, 0};           // kind 6 subtype 1
constexpr std::uint8_t kText[3] = {0x07, 0, 0};                 // kind 7
constexpr std::uint8_t kRowEnd[1] = {0x80};                     // kind 0 break
constexpr std::uint8_t kBarline[1] = {0x00};                    // kind 0 barline

TEST(PageRecordBox, ScaledBoxesAndSmallStaves) {
    std::vector<PageRecordBox> boxes{box(10, 30, 100, 140), box(-8, 4, 50, 60)};
    PageRecordBoxes page{boxes, 150.0, true};
    int l = 1, t = 1, r = 1, b = 1;
    ASSERT_TRUE(getPageRecordBox(page, 0, false, 0, l, t, r, b));
    EXPECT_EQ(l, 15);
    EXPECT_EQ(r, 45);
    EXPECT_EQ(t, 150);
    EXPECT_EQ(b, 210);
    // A small staff moves top and bottom away from y0 by 4/3.
    ASSERT_TRUE(getPageRecordBox(page, 0, true, 120, l, t, r, b));
    EXPECT_EQ(t, 120 + (150 - 120) * 4 / 3);
    EXPECT_EQ(b, 120 + (210 - 120) * 4 / 3);
    ASSERT_TRUE(getPageRecordBox(page, 1, true, 100, l, t, r, b));
    EXPECT_EQ(l, -12);
    EXPECT_EQ(t, 100 + (75 - 100) * 4 / 3);  // -33 truncated towards zero
    // Beyond the boxes: all zero; an index above 4095 counts as 4095.
    EXPECT_FALSE(getPageRecordBox(page, 2, false, 0, l, t, r, b));
    EXPECT_EQ(l | t | r | b, 0);
    l = t = r = b = 5;
    EXPECT_FALSE(getPageRecordBox(page, 99999, false, 0, l, t, r, b));
    EXPECT_EQ(l | t | r | b, 0);
    EXPECT_FALSE(getPageRecordBox(page, -1, false, 0, l, t, r, b));
    // A page without boxes leaves the values alone.
    PageRecordBoxes none{{}, 100.0, true};
    l = 7;
    EXPECT_FALSE(getPageRecordBox(none, 0, false, 0, l, t, r, b));
    EXPECT_EQ(l, 7);
}

// The drawn symbols of a row: index -> (row, record).
DrawnSymbolLookup drawnOnRow(std::vector<DrawnSymbolView> symbols) {
    return [symbols](int i) -> std::optional<DrawnSymbolView> {
        if (i < 0 || i >= int(symbols.size())) return std::nullopt;
        return symbols[std::size_t(i)];
    };
}

TEST(TakeRecordX, SymbolsStartAtTheirBoxUnlessTheOneBeforeStartsFurtherRight) {
    struct Case {
        const char* what;
        const std::uint8_t* previous;
        const std::uint8_t* current;
        int previousRow;
        double x;
        bool boxMoved;
    } cases[] = {
        {"note after note", kNote, kNote, 3, 40, true},
        {"rest after clef", kClef, kRest, 3, 40, true},
        {"clef after barline", kBarline, kClef, 3, 40, true},
        {"time signature after note keeps its box", kNote, kTimeSig, 3, 40, false},
        {"note after text keeps its x", kText, kNote, 3, 20, false},
        {"note after slur keeps its x", kSlur, kNote, 3, 20, false},
        {"note after marker", kMarkerTimeSig, kNote, 3, 20, false},
        {"marker after note", kNote, kMarkerTimeSig, 3, 20, false},
        {"note after row end", kRowEnd, kNote, 3, 20, false},
        {"note on another row", kNote, kNote, 4, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PageRecordBox> boxes{box(40, 50, 0, 10), box(20, 26, 0, 10)};
        PageRecordBoxes page{boxes, 100.0, true};
        int index = 1;
        double x = -1;
        takeRecordX(page, index, x, c.current, 3, drawnOnRow({{c.previousRow, c.previous}}));
        EXPECT_EQ(index, 2);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(boxes[1].left, c.boxMoved ? 40 : 20);
        EXPECT_EQ(boxes[1].right - boxes[1].left, 6);
    }
}

TEST(TakeRecordX, EdgeCases) {
    std::vector<PageRecordBox> boxes{box(-30, -20, 0, 10), box(-5, 10, 0, 10), box(60, 70, 0, 10)};
    PageRecordBoxes page{boxes, 200.0, true};
    // A box whose scaled left is negative gives x = 0.
    int index = 1;
    double x = -1;
    takeRecordX(page, index, x, kNote, 0, drawnOnRow({{0, kNote}}));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(index, 2);
    // No entry drawn yet for the symbol before: its own x.
    index = 2;
    takeRecordX(page, index, x, kNote, 0, drawnOnRow({}));
    EXPECT_EQ(x, 120);
    // Past the boxes, or no staves: nothing changes.
    index = 3;
    x = 7;
    takeRecordX(page, index, x, kNote, 0, drawnOnRow({}));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(x, 7);
    page.hasStaves = false;
    index = 0;
    takeRecordX(page, index, x, kNote, 0, drawnOnRow({}));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(x, 7);
}

TEST(BarlineColumns, EachColumnTakesTheLargestXOfItsSystem) {
    resetRenderUnderTest();
    clearBarlineColumns(renderUnderTest().barlineColumns);
    int column = 0;
    double x = 100;
    alignColumnX(renderUnderTest().barlineColumns, x, 2, column);
    EXPECT_EQ(column, 1);
    EXPECT_TRUE(renderUnderTest().barlineColumns.changed);
    renderUnderTest().barlineColumns.changed = false;
    // A second staff's first barline further left moves to the stored x.
    column = 0;
    x = 90;
    alignColumnX(renderUnderTest().barlineColumns, x, 2, column);
    EXPECT_EQ(x, 100);
    EXPECT_FALSE(renderUnderTest().barlineColumns.changed);
    // One further right is stored and marks the table.
    column = 0;
    x = 120;
    alignColumnX(renderUnderTest().barlineColumns, x, 2, column);
    EXPECT_EQ(x, 120);
    EXPECT_TRUE(renderUnderTest().barlineColumns.changed);
    EXPECT_EQ(renderUnderTest().barlineColumns.x[2][0], 120);
    // Rows and columns beyond the table leave x alone but still count.
    renderUnderTest().barlineColumns.changed = false;
    column = kAlignmentColumns;
    x = 5;
    alignColumnX(renderUnderTest().barlineColumns, x, 2, column);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(column, kAlignmentColumns + 1);
    column = 0;
    alignColumnX(renderUnderTest().barlineColumns, x, kAlignmentRows, column);
    EXPECT_EQ(column, 1);
    EXPECT_FALSE(renderUnderTest().barlineColumns.changed);
    clearBarlineColumns(renderUnderTest().barlineColumns);
    EXPECT_EQ(renderUnderTest().barlineColumns.x[2][0], 0);
    resetRenderUnderTest();
}

}  // namespace
}  // namespace cx
