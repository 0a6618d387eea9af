// Staff line positions: the straight-staff arithmetic, the cached lines of a
// page with a scanned image (modelled, tracked in the image, or rebuilt when
// the tracking falls apart), staff positions on normal and percussion
// staves, and staves whose records would divide by zero or overrun the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scoregen/staff_geometry.h"

namespace cx {
namespace {

StaffGeometry straightStaff(int lines = 5, int kind = 0) {
    StaffGeometry s;
    s.xLeft = 100;
    s.xRight = 1124;
    s.yTopLeft = 200;
    s.yBottomLeft = static_cast<std::int16_t>(200 + 10 * (lines - 1));
    s.lineCount = static_cast<std::int16_t>(lines);
    s.lineThickness = 1;
    s.xMiddle = 612;
    s.yMiddle = 200;
    s.yTopRight = 200;
    s.staffKind = static_cast<std::int16_t>(kind);
    return s;
}

// A one-bit page image with horizontal lines drawn on it.
struct Bitmap {
    int width, height, stride;
    std::vector<std::uint8_t> bits;
    Bitmap(int w, int h) : width(w), height(h), stride((w + 7) / 8), bits(static_cast<std::size_t>(stride * h), 0) {}
    void set(int x, int y) { bits[static_cast<std::size_t>(y * stride + x / 8)] |= static_cast<std::uint8_t>(1 << (x % 8)); }
    // A line one pixel thick at y(x) across [x0, x1].
    template <typename F>
    void line(int x0, int x1, F y) {
        for (int x = x0; x <= x1; ++x) set(x, y(x));
    }
    PageImageBits view() const { return {bits.data(), width, height, stride}; }
};

TEST(StaffGeometry, StraightStaffArithmetic) {
    const StaffGeometry staves[1] = {straightStaff()};
    for (int line = 0; line < 5; ++line) EXPECT_EQ(staffLineY(staves, 0, line, 500, nullptr), 10 * line);
    EXPECT_EQ(staffTopLineY(staves, 0, 5000, nullptr), 0);
    EXPECT_DOUBLE_EQ(staffLineSpacing(staves, 1, 0, nullptr), 10.0);
    struct Case {
        int position, y;
    } cases[] = {{3, 195}, {4, 200}, {5, 205}, {12, 240}, {13, 245}, {16, 260}, {0, 180}};
    for (const Case& c : cases) EXPECT_EQ(staffPositionY(staves, 1, 0, 500, c.position, nullptr), c.y) << c.position;
}

TEST(StaffGeometry, ModelledLinesOfAPageWithoutImage) {
    const StaffGeometry staves[1] = {straightStaff()};
    PageRecord page;
    calculateStavePositions(staves[0], 0, page);
    EXPECT_TRUE(page.positionsComputed[0]);
    for (int line = 0; line < 5; ++line)
        for (int i : {0, 1, 511, 1023}) EXPECT_EQ(page.row(0, line)[i], 10 * line) << line << " " << i;
    // Nothing could be tracked without an image.
    EXPECT_TRUE(page.needsAdjustment[0]);

    // Lookups outside the staff read its first and last samples.
    PageRecord scanned;
    for (int x : {0, 100, 1124, 3000}) EXPECT_EQ(staffLineY(staves, 0, 2, x, &scanned), 20);
    EXPECT_TRUE(scanned.positionsComputed[0]);
    EXPECT_EQ(staffPositionY(staves, 1, 0, 500, 13, &scanned), 245);
}

TEST(StaffGeometry, ACurvedStaffFollowsItsMiddlePoint) {
    StaffGeometry s = straightStaff();
    s.yMiddle = 230;  // sags 30 pixels at the middle
    s.yBottomLeft = 240;
    PageRecord page;
    calculateStavePositions(s, 3, page);
    const std::int16_t* top = page.row(3, 0);
    EXPECT_EQ(top[0], 0);
    EXPECT_NEAR(top[511], 30, 1);
    EXPECT_NEAR(top[1023], 0, 1);
    EXPECT_EQ(page.row(3, 4)[511] - top[511], 40);
}

TEST(StaffGeometry, LinesAreTrackedInTheScannedImage) {
    // The printed staff lies 3 pixels below its record and rises 3 pixels
    // towards its right end.
    Bitmap image(1300, 400);
    const StaffGeometry s = straightStaff();
    for (int line = 0; line < 5; ++line)
        image.line(90, 1134, [&](int x) { return 203 + 10 * line - (x - 100) * 4 / 1024; });
    PageRecord page;
    page.image = image.view();
    calculateStavePositions(s, 0, page);
    EXPECT_FALSE(page.needsAdjustment[0]);
    for (int line = 0; line < 5; ++line) {
        EXPECT_EQ(page.row(0, line)[10], 3 + 10 * line) << line;
        EXPECT_EQ(page.row(0, line)[1000], 10 * line) << line;
    }
    // The middle line drifts up until it almost meets the line above it:
    // the distances fall apart, the lines are rebuilt from the model and
    // the staff is marked for adjustment.
    Bitmap broken(1300, 400);
    for (int line : {0, 1, 3, 4}) broken.line(90, 1134, [&](int) { return 200 + 10 * line; });
    broken.line(90, 1134, [](int x) { return x < 100 ? 220 : std::max(212, 220 - (x - 100) / 40); });
    PageRecord rebuilt;
    rebuilt.image = broken.view();
    calculateStavePositions(s, 0, rebuilt);
    EXPECT_TRUE(rebuilt.needsAdjustment[0]);
    for (int line = 0; line < 5; ++line) EXPECT_EQ(rebuilt.row(0, line)[500], 10 * line);
}

TEST(StaffGeometry, PercussionStavesCountQuarterSpacings) {
    StaffGeometry staves[2] = {straightStaff(2, 2), straightStaff()};
    staves[0].yBottomLeft = 220;  // two lines 20 apart; the page's five-line staff spaces 10
    EXPECT_DOUBLE_EQ(staffLineSpacing(staves, 2, 0, nullptr), 10.0);
    EXPECT_EQ(staffPositionY(staves, 2, 0, 500, 6, nullptr), 200);  // d = 4: the top line
    EXPECT_EQ(staffPositionY(staves, 2, 0, 500, 7, nullptr), 205);  // a quarter of the way down
    EXPECT_EQ(staffPositionY(staves, 2, 0, 500, 10, nullptr), 220); // the second line

    // Without a five-line staff: a measured spacing, then another staff of
    // two or more lines, then the resolution.
    StaffGeometry alone[2] = {straightStaff(1, 2), straightStaff(3)};
    EXPECT_DOUBLE_EQ(staffLineSpacing(alone, 2, 0, nullptr), 10.0);
    alone[1].measuredSpacing = 12.5;
    EXPECT_DOUBLE_EQ(staffLineSpacing(alone, 2, 0, nullptr), 12.5);
    PageRecord page;
    EXPECT_DOUBLE_EQ(staffLineSpacing(alone, 1, 0, &page), 25.0);
}

TEST(StaffGeometry, RecordsThatWouldBreakTheArithmetic) {
    // A one-line staff that is not percussion spaces by its line thickness.
    StaffGeometry one = straightStaff(1);
    one.lineThickness = 3;
    EXPECT_DOUBLE_EQ(staffLineSpacing(&one, 1, 0, nullptr), 30.0);
    EXPECT_EQ(staffPositionY(&one, 1, 0, 500, 4, nullptr), 200);

    // Thickness 0: only the top line is modelled and the staff stays
    // uncomputed, so every lookup models it again.
    one.lineThickness = 0;
    PageRecord page;
    EXPECT_EQ(staffLineY(&one, 0, 0, 500, &page), 0);
    EXPECT_FALSE(page.positionsComputed[0]);

    // A staff without width (from a damaged page file).
    StaffGeometry flat = straightStaff();
    flat.xRight = flat.xLeft;
    PageRecord flatPage;
    EXPECT_EQ(staffLineY(&flat, 0, 4, 100, &flatPage), 40);
    EXPECT_EQ(staffLineY(&flat, 0, 4, 900, &flatPage), 40);

    // Seven and nine lines: the cache holds six, lookups read up to the
    // sixth; the table of the next staff slot is untouched.
    StaffGeometry nine[2] = {straightStaff(9), straightStaff()};
    PageRecord tall;
    calculateStavePositions(nine[1], 1, tall);
    calculateStavePositions(nine[0], 0, tall);
    EXPECT_EQ(staffLineY(nine, 0, 5, 500, &tall), 50);
    EXPECT_EQ(staffLineY(nine, 0, 8, 500, &tall), 50);
    EXPECT_EQ(tall.row(1, 0)[0], 0);
    EXPECT_EQ(staffLineY(nine, 0, 8, 500, nullptr), 80);  // straight staves need no cache
    // Slots beyond the page record's table use the straight arithmetic.
    std::vector<StaffGeometry> many(70, straightStaff());
    EXPECT_EQ(staffLineY(many.data(), 69, 3, 500, &tall), 30);
}

}  // namespace
}  // namespace cx
