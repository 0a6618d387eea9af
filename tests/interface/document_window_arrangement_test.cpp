// The Window menu's arrangements of the document windows in the document
// area: the cascade's pile and the tiles.
#include <gtest/gtest.h>

#include "interface/document_window_arrangement.h"

namespace cx {
namespace {

TEST(DocumentWindowArrangement, CascadedWindowsStepDownAPileAndShowTheirContentsAtAUsefulSize) {
    const ScreenSize area{1568, 820};
    const int spacing = 24;
    const std::vector<ScreenRect> one = cascadeWindowRects(area, 1, spacing);
    ASSERT_EQ(one.size(), 1u);
    // 820 / 72 = 11 steps of stagger: a lone window keeps most of the area.
    EXPECT_EQ(one[0], (ScreenRect{0, 0, 1568 - 11 * 24, 820 - 11 * 24}));

    const std::vector<ScreenRect> pile = cascadeWindowRects(area, 14, spacing);
    ASSERT_EQ(pile.size(), 14u);
    for (std::size_t i = 0; i < pile.size(); ++i) {
        const ScreenRect& r = pile[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.width(), one[0].width());
        EXPECT_EQ(r.height(), one[0].height());
        // Each window within the area, one caption below and right of the
        // one under it; the thirteenth starts the pile again at the corner.
        EXPECT_LE(r.right, area.width);
        EXPECT_LE(r.bottom, area.height);
        const int step = static_cast<int>(i % 12) * spacing;
        EXPECT_EQ(r.left, step);
        EXPECT_EQ(r.top, step);
    }
}

TEST(DocumentWindowArrangement, EdgesOfTheCascade) {
    // No windows, no rectangles.
    EXPECT_TRUE(cascadeWindowRects({800, 600}, 0, 24).empty());
    // An area lower than three steps: every window has the whole area.
    for (const ScreenRect& r : cascadeWindowRects({300, 60}, 3, 24)) EXPECT_EQ(r, (ScreenRect{0, 0, 300, 60}));
    // A step of nothing counts as one pixel; an empty area gives empty windows.
    EXPECT_EQ(cascadeWindowRects({90, 9}, 2, 0)[1], (ScreenRect{1, 1, 88, 7}));
    EXPECT_EQ(cascadeWindowRects({0, 0}, 1, 24)[0], (ScreenRect{0, 0, 0, 0}));
}

TEST(DocumentWindowArrangement, TilesShareTheAreaInEqualBands) {
    const ScreenSize area{1000, 701};
    const std::vector<ScreenRect> above = tileWindowRects(area, 3, true);
    EXPECT_EQ(above, (std::vector<ScreenRect>{{0, 0, 1000, 233}, {0, 233, 1000, 467}, {0, 467, 1000, 701}}));
    const std::vector<ScreenRect> beside = tileWindowRects(area, 2, false);
    EXPECT_EQ(beside, (std::vector<ScreenRect>{{0, 0, 500, 701}, {500, 0, 1000, 701}}));
    EXPECT_TRUE(tileWindowRects(area, 0, true).empty());
}

}  // namespace
}  // namespace cx
