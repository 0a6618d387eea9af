// Where dialogs place themselves: over the main frame, or at the pointer
// inside the work area.
#include <gtest/gtest.h>

#include "common/dialog_placement.h"

namespace cx {
namespace {

TEST(DialogPlacement, CentredHalfAcrossAndAThirdDown) {
    const PlacementPoint p = centreOverFrame({100, 50, 1100, 850}, 300, 200);
    EXPECT_EQ(p.x, 100 + (1000 - 300 - 6) / 2);
    EXPECT_EQ(p.y, 50 + (800 - 200 - 6) / 3);
    // A window larger than the frame sits up and left of it.
    const PlacementPoint big = centreOverFrame({0, 0, 200, 100}, 400, 400);
    EXPECT_EQ(big.x, (200 - 406) / 2);
    EXPECT_EQ(big.y, (100 - 406) / 3);
}

TEST(DialogPlacement, AtThePointerInsideTheWorkArea) {
    const PlacementRect area{0, 0, 1920, 1040};
    const struct {
        const char* name;
        PlacementPoint pointer;
        int x, y;
    } cases[] = {
        {"in the middle", {800, 500}, 800 - 150, 500 - 18 - 100},
        {"top left corner", {10, 10}, 2, 2},
        // 8 pixels from the right edge, 16 plus the caption above the bottom.
        {"lower right corner", {1915, 1035}, 1920 - 300 - 8, 1040 - 200 - 18 - 16},
    };
    for (const auto& c : cases) {
        const PlacementPoint p = placeNearPointer(c.pointer, 300, 200, 18, area);
        EXPECT_EQ(p.x, c.x) << c.name;
        EXPECT_EQ(p.y, c.y) << c.name;
    }
    // Too small an area: the right and bottom limits win.
    const PlacementPoint p = placeNearPointer({50, 50}, 300, 200, 18, {0, 0, 200, 150});
    EXPECT_EQ(p.x, 200 - 300 - 8);
    EXPECT_EQ(p.y, 150 - 200 - 18 - 16);
}

// A window taller or wider than the work area is cut to it; one that stands
// out is moved in; one inside stays where it is.
TEST(DialogPlacement, AWindowIsKeptInsideTheWorkArea) {
    const PlacementRect area{0, 24, 1280, 1000};
    const struct {
        const char* name;
        PlacementRect window, kept;
    } cases[] = {
        {"inside", {100, 100, 600, 500}, {100, 100, 600, 500}},
        {"taller than the area", {200, 10, 760, 1042}, {200, 24, 760, 1000}},
        {"out at the bottom right", {1000, 800, 1400, 1100}, {880, 700, 1280, 1000}},
        {"out at the top left", {-50, 0, 350, 300}, {0, 24, 400, 324}},
        {"larger both ways", {-10, -10, 1400, 1200}, {0, 24, 1280, 1000}},
    };
    for (const auto& c : cases) {
        const PlacementRect r = keepInsideWorkArea(c.window, area);
        EXPECT_EQ(r.left, c.kept.left) << c.name;
        EXPECT_EQ(r.top, c.kept.top) << c.name;
        EXPECT_EQ(r.right, c.kept.right) << c.name;
        EXPECT_EQ(r.bottom, c.kept.bottom) << c.name;
    }
}

}  // namespace
}  // namespace cx
