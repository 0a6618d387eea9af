// The performance mode's arithmetic: the groups of systems a page is shown
// in, the zoom that fits a page and its tallest system to the screen, and
// the scroll that centres a group.
#include "scoreedit/performance_mode.h"

#include <gtest/gtest.h>

namespace cx {
namespace {

// count rows of 60 page units, 100 apart from y = 10, rowsPerSystem to a
// system, from x = 100 to 1900.
std::vector<PerformanceRow> rowsOf(int count, int rowsPerSystem) {
    std::vector<PerformanceRow> rows;
    for (int r = 0; r < count; ++r) rows.push_back({100 * r + 10, 100 * r + 70, 100, 1900, r / rowsPerSystem});
    return rows;
}

struct GroupCase {
    const char* name;
    int rows;
    int rowsPerSystem;
    int clientHeight;
    std::vector<SystemGroup> expected;
};

TEST(PerformanceModeGroups, GroupsHoldAScreenfulAndEndAtSystemBoundaries) {
    // At zoom 1 a client of 750 pixels holds rows 0 to 6 below the first
    // group's top: 24 rows then make groups of 24 / 4 = 6 rows.
    const std::vector<GroupCase> cases = {
        {"every system fits", 6, 2, 2000, {{0, 5, -10}}},
        {"two-row systems, 7 of 24 rows fit", 24, 2, 750, {{0, 5, -10}, {6, 11, 590}, {12, 17, 1190}, {18, 23, 1790}}},
        {"three-row systems keep their rows together", 24, 3, 750,
         {{0, 5, -10}, {6, 11, 590}, {12, 17, 1190}, {18, 23, 1790}}},
        {"a share ending inside a system steps back to its start", 24, 4, 750,
         {{0, 3, -10}, {4, 7, 390}, {8, 11, 790}, {12, 15, 1190}, {16, 19, 1590}, {20, 23, 1990}}},
        {"a system taller than the screen stays whole", 24, 24, 750, {{0, 23, -10}}},
        {"one row per system, 80 rows: never more than 8 groups", 80, 1, 150,
         {{0, 9, -10}, {10, 19, 990}, {20, 29, 1990}, {30, 39, 2990}, {40, 49, 3990}, {50, 59, 4990},
          {60, 69, 5990}, {70, 79, 6990}}},
    };
    for (const GroupCase& c : cases)
        EXPECT_EQ(buildSystemGroups(rowsOf(c.rows, c.rowsPerSystem), {}, c.clientHeight, 1.0), c.expected) << c.name;
}

TEST(PerformanceModeGroups, TheLastGroupTakesTheRestAndLooseSymbolsRaiseTheTop) {
    // Systems of 1, 2, 1, 2 ... rows with a share of 1: without a limit more
    // than 8 groups would be made; the eighth takes every row left.
    std::vector<PerformanceRow> rows;
    for (int r = 0, system = 0; r < 30; ++system) {
        const int size = system % 2 == 0 ? 1 : 2;
        for (int k = 0; k < size && r < 30; ++k, ++r) rows.push_back({100 * r + 10, 100 * r + 70, 0, 10, system});
    }
    const auto groups = buildSystemGroups(rows, {}, 100, 1.0);
    ASSERT_EQ(groups.size(), std::size_t(kMaxSystemGroups));
    EXPECT_EQ(groups.back().lastRow, 29);
    for (std::size_t g = 1; g < groups.size(); ++g) EXPECT_EQ(groups[g].firstRow, groups[g - 1].lastRow + 1);

    // A title above the first row raises the first group's top (and so
    // fewer rows fit: groups of 24 / 5 = 4 rows); a text in the gap before
    // row 4 raises the second group's; a symbol further away does neither.
    const auto withTexts = buildSystemGroups(rowsOf(24, 2), {{-200, -150}, {380, 400}, {2500, 2600}}, 750, 1.0);
    ASSERT_GE(withTexts.size(), 3u);
    EXPECT_EQ(withTexts[0], (SystemGroup{0, 3, -220}));
    EXPECT_EQ(withTexts[1], (SystemGroup{4, 7, 360}));
    EXPECT_EQ(withTexts[2].top, 790);

    // A page without rows is one group with none.
    EXPECT_EQ(buildSystemGroups({}, {}, 750, 1.0), (std::vector<SystemGroup>{{0, -1, 0}}));
}

TEST(PerformanceModeFit, TheZoomFitsWidthAndTallestSystemAndNeverPassesOneAndAHalf) {
    struct Case {
        const char* name;
        int width, height, unit, pageWidth, tallest;
        double expected;
    };
    const std::vector<Case> cases = {
        {"the page's width decides", 1920, 1080, 24, 2100, 300, 1920.0 / 2101},
        {"the tallest system decides", 4000, 1000, 24, 2100, 900, 1000.0 / 1000},
        {"a small page stops at 1.5", 1920, 1080, 24, 100, 50, 1.5},
        {"a doubled score scale doubles the margin", 4000, 1000, 48, 1000, 800, 1000.0 / 1000},
        {"no height to fit: the width alone", 600, 1080, 0, 2100, 0, 600.0 / 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(performanceFitZoom(c.width, c.height, c.unit, c.pageWidth, c.tallest),
                         std::min(c.expected, kMaxPerformanceZoom))
            << c.name;

    // The tallest system runs from the top of its first row to the bottom of
    // its lowest.
    EXPECT_EQ(tallestSystemHeight(rowsOf(24, 3)), 260);
    std::vector<PerformanceRow> uneven = {{0, 60, 0, 0, 0}, {100, 400, 0, 0, 1}, {500, 560, 0, 0, 1}};
    EXPECT_EQ(tallestSystemHeight(uneven), 460);
    EXPECT_EQ(tallestSystemHeight({}), 0);
}

TEST(PerformanceModeFit, AGroupIsCentredInTheClient) {
    const auto rows = rowsOf(24, 2);
    struct Case {
        const char* name;
        SystemGroup group;
        int width, height;
        double zoom;
        ScrollPoint expected;
    };
    const std::vector<Case> cases = {
        // y = 0.5 x 10 - (800 - 0.5 x (160 + 40)) / 2; x = 50 - (1000 - 900) / 2.
        {"first system at half size", {0, 1, 0}, 1000, 800, 0.5, {0, -345}},
        // y = 1010 - (700 - (360 + 40)) / 2; x = 100 - (2000 - 1800) / 2.
        {"a later group at full size", {10, 13, 0}, 2000, 700, 1.0, {0, 860}},
        {"a group with no rows", {0, -1, 0}, 1000, 800, 1.0, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(centreSystemGroup(rows, c.group, c.width, c.height, c.zoom), c.expected) << c.name;
}

}  // namespace
}  // namespace cx
