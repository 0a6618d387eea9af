/*
 * Tests the conversions between view pixels, frequency bins and group positions. The fixture
 * supplies a fixed view through the service table, including callbacks that map four pixels to one
 * block. Rows count downwards while bins count upwards, so the conversions subtract from an origin
 * made up of offset, scroll and, when visible, the meter height.
 */
#include "engine/groups/group_view_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/analysis/block_time_base.h"
#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

class GroupViewGeometry : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        // The services are global, so they start from their defaults here and are reset again in
        // TearDown, which also drops the callbacks.
        resetGroupViewServices();
        track(0.03125, 1);  // fine bins of 2 Hz from 16 Hz
        GroupViewServices& v = groupViewServices();
        v.pixelsPerBin = 2.0f;
        v.topOffset = 400;
        v.verticalScroll = 100;
        v.meterHeight = 30;
        v.meterShown = true;
        v.blockAtViewX = [](std::int32_t x) { return x / 4; };
        v.blockToViewX = [](std::int32_t block) { return block * 4; };
    }
    void TearDown() override {
        resetGroupViewServices();
        SliceMemoryTest::TearDown();
    }
};

TEST_F(GroupViewGeometry, RowsAndBins) {
    // The meter counts while no input runs: origin 30 + 400 + 100.
    EXPECT_FLOAT_EQ(viewRowToBin(130), (530.0f - 130.0f) / 2.0f - 0.5f);
    // The way back from row 130: 2 * 199.5 + 1.5 = 400.5 is cut to 400, and 530 - 400 = 130 again.
    EXPECT_EQ(binToViewY(199.5f), 530 - static_cast<int>(2.0f * 199.5f + 1.5f));
    // Active capture takes the meter's 30 pixels out of the origin, so the same row now gives bin
    // 184.5.
    inputFeedState().captureActive = true;
    EXPECT_FLOAT_EQ(viewRowToBin(130), (500.0f - 130.0f) / 2.0f - 0.5f);
    inputFeedState().captureActive = false;

    GroupViewServices& v = groupViewServices();
    v.windowTopMargin = [] { return 20; };
    v.windowVerticalScroll = [] { return 6; };
    v.mouseY = [] { return 130; };
    // Row 20 + 130 + 6 - 26 = 130: bin 199.5, whose bin 199 is centred at 16 + 2 x 199.5.
    EXPECT_FLOAT_EQ(frequencyUnderMouse(), fineBinCentreFrequency(199));
}

TEST_F(GroupViewGeometry, GroupPositions) {
    HarmonicGroup g;
    g.startFrame = 10;
    g.endFrame = 14;
    g.fundamental = {101.0f, 103.0f, 105.0f, 107.0f};
    g.frameMarks.assign(4, 0.0f);
    ASSERT_TRUE(allocateSongHarmonics(g, 2, 4));
    g.harmonicCount = 2;
    g.harmonics[0]->number = 1;
    g.harmonics[1]->number = 2;
    // Block 11 lies under x = 44..47; its fundamental 103 Hz is bin 43 exactly.
    EXPECT_EQ(groupBinAtViewX(g, 45), binToViewY(43.0f));
    // x = 39 falls in block 9, just before the group, and x = 56 in block 14, the exclusive end.
    // Both give -1.
    EXPECT_EQ(groupBinAtViewX(g, 39), -1);
    EXPECT_EQ(groupBinAtViewX(g, 56), -1);

    PixelBox box;
    ASSERT_TRUE(harmonicBoundsInView(g, 1, box, 0));  // harmonic 2: 202 .. 214 Hz
    EXPECT_EQ(box.left, 40);
    EXPECT_EQ(box.right, 56);
    // Harmonic 2 doubles the fundamental: (214 - 16) / 2 - 0.5 = 98.5 for the top and 92.5 for 202
    // Hz at the bottom. The higher frequency has the smaller y, and the bottom edge is one pixel
    // past the last row.
    EXPECT_EQ(box.top, binToViewY(98.5f));
    EXPECT_EQ(box.bottom, binToViewY(92.5f) + 1);
    // Every harmonic not numbered 2: the fundamental alone.
    ASSERT_TRUE(harmonicBoundsInView(g, 1, box, 2));
    EXPECT_EQ(box.top, binToViewY(45.0f));
    EXPECT_EQ(box.bottom, binToViewY(42.0f) + 1);
}

}  // namespace
}  // namespace cx::test
