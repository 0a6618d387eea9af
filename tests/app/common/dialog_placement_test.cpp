// Where dialogs place themselves: over the main frame, or at the pointer
// inside the work area.
#include <gtest/gtest.h>

#include "app/common/dialog_placement.h"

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

}  // namespace
}  // namespace cx
