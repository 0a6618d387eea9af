// Where tool windows stand: by corner and offsets against the document area,
// kept inside the work area, and resized at their corner.
#include <gtest/gtest.h>

#include "interface/tool_window_geometry.h"

namespace cx {
namespace {

const ScreenRect kArea{100, 80, 900, 680};
const ScreenRect kWork{0, 0, 1280, 1000};

ToolWindowPlacement placed(std::uint8_t corner, int x, int y, bool resizable = false) {
    ToolWindowPlacement p;
    p.window = 0x100;
    p.corner = corner;
    p.xOffset = x;
    p.yOffset = y;
    p.width = 200;
    p.height = 100;
    p.resizable = resizable;
    return p;
}

TEST(ToolWindowGeometry, EachCornerAnchorsItsEdges) {
    // Outer size 200 x 117 (202 x 119 with a sizing border).
    EXPECT_EQ(toolWindowOuterSize(placed(0, 0, 0)), (ScreenSize{200, 117}));
    EXPECT_EQ(toolWindowOuterSize(placed(0, 0, 0, true)), (ScreenSize{202, 119}));
    EXPECT_EQ(toolWindowPosition(placed(kCornerTopLeft, 2, 3), kArea, kWork), (ScreenPoint{102, 83}));
    EXPECT_EQ(toolWindowPosition(placed(kCornerTopRight, -2, 3), kArea, kWork), (ScreenPoint{692, 83}));
    EXPECT_EQ(toolWindowPosition(placed(kCornerBottomLeft, 2, -3), kArea, kWork), (ScreenPoint{102, 554}));
    EXPECT_EQ(toolWindowPosition(placed(kCornerBottomRight, -2, -3), kArea, kWork), (ScreenPoint{692, 554}));
}

TEST(ToolWindowGeometry, OffsetsOffTheScreenAreClampedIntoTheWorkArea) {
    EXPECT_EQ(toolWindowPosition(placed(kCornerTopLeft, -500, -500), kArea, kWork), (ScreenPoint{0, 0}));
    // The right and bottom limits (6 pixels in) win.
    EXPECT_EQ(toolWindowPosition(placed(kCornerBottomRight, 900, 900), kArea, kWork), (ScreenPoint{1074, 877}));
    const ScreenRect tiny{0, 0, 150, 100};
    EXPECT_EQ(toolWindowPosition(placed(kCornerTopLeft, 0, 0), kArea, tiny), (ScreenPoint{-56, -23}));
}

TEST(ToolWindowGeometry, AResizeKeepsTheAnchoredCorner) {
    EXPECT_EQ(resizedToolWindowRect(placed(kCornerTopLeft, 2, 3), 170, 220, kArea), (ScreenRect{102, 83, 272, 320}));
    EXPECT_EQ(resizedToolWindowRect(placed(kCornerBottomRight, -2, -3), 170, 220, kArea),
              (ScreenRect{728, 440, 898, 677}));
}

TEST(ToolWindowGeometry, ASlideSnapsToTheEdgesAndAnchorsToItsQuarter) {
    struct Case {
        ScreenPoint cursor;  // the press was at (500, 400), the window's corner at (400, 300)
        bool snap;
        ScreenPoint to;
        std::uint8_t corner;
        int x, y;
    };
    const ScreenSize size{200, 117};
    const Case cases[] = {
        // Left edge 10 right of the area's: snaps 2 right of it.
        {{210, 400}, true, {102, 300}, kCornerTopLeft, 2, 220},
        // Left edge 16 left of it: snaps; 17 left: stays.
        {{184, 400}, true, {102, 300}, kCornerTopLeft, 2, 220},
        {{183, 400}, true, {83, 300}, kCornerTopLeft, -17, 220},
        // Against the right and the bottom edge: 2 inside; bottom-right corner.
        {{795, 660}, true, {698, 561}, kCornerBottomRight, -2, -2},
        // No snapping: where the cursor puts it.
        {{795, 660}, false, {695, 560}, kCornerBottomRight, -5, -3},
        // Past the middle to the right and up: the top-right corner.
        {{700, 200}, true, {600, 100}, kCornerTopRight, -100, 20},
    };
    for (const Case& c : cases) {
        ToolWindowPlacement p = placed(kCornerTopLeft, 0, 0);
        const ScreenPoint to = slideToolWindowStep(p, {500, 400}, {400, 300}, c.cursor, size, kArea, c.snap);
        EXPECT_EQ(to, c.to) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(p.corner, c.corner) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(p.xOffset, c.x) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(p.yOffset, c.y) << c.cursor.x << "," << c.cursor.y;
    }
}

}  // namespace
}  // namespace cx
