// The drawn-symbol table: boxes widened to the minimum hit size, the per-row
// bands, updates in place and the capacity with its spare entry.
#include <gtest/gtest.h>

#include "tests/support/render_under_test.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"

namespace cx {
namespace {

class DrawnSymbols : public ::testing::Test {
protected:
    void SetUp() override { resetRenderUnderTest(); }
    void TearDown() override { resetRenderUnderTest(); }
    static const DrawnSymbol& at(int i) { return renderUnderTest().drawnSymbols.entries[std::size_t(i)]; }
};

TEST_F(DrawnSymbols, BoxesWidenToTheHitSizeAndRowBandsGrowAroundThem) {
    presetDrawnRowBand(renderUnderTest().drawnSymbols, 3, 50, 60);
    const int a = addDrawnSymbol(renderUnderTest().drawnSymbols, 10.7, 11.2, 40.9, 41, 3, 2, 17);
    EXPECT_EQ(a, 0);
    // 10..11 and 40..41 are narrower than 2 units: widened from left and top.
    EXPECT_EQ(at(a).left, 10);
    EXPECT_EQ(at(a).right, 12);
    EXPECT_EQ(at(a).top, 40);
    EXPECT_EQ(at(a).bottom, 42);
    EXPECT_EQ(at(a).staff, 2);
    EXPECT_EQ(at(a).offset, 17);
    EXPECT_EQ(renderUnderTest().drawnSymbols.rowTop[3], 39);
    EXPECT_EQ(renderUnderTest().drawnSymbols.rowBottom[3], 60);

    // A box with no positive top leaves the band's top; one off the rows
    // (row -1) leaves both bands alone.
    addDrawnSymbol(renderUnderTest().drawnSymbols, 0, 20, -5, 70, 3, 2, 18);
    EXPECT_EQ(renderUnderTest().drawnSymbols.rowTop[3], 39);
    EXPECT_EQ(renderUnderTest().drawnSymbols.rowBottom[3], 71);
    addDrawnSymbol(renderUnderTest().drawnSymbols, 0, 20, 1, 900, -1, 0, 3);
    EXPECT_EQ(renderUnderTest().drawnSymbols.rowBottom[3], 71);

    // An update changes box and row and keeps staff and offset.
    updateDrawnSymbol(renderUnderTest().drawnSymbols, 100, 140, 5, 6, 4, a);
    EXPECT_EQ(at(a).left, 100);
    EXPECT_EQ(at(a).right, 140);
    EXPECT_EQ(at(a).bottom, 7);
    EXPECT_EQ(at(a).row, 4);
    EXPECT_EQ(at(a).offset, 17);
    // Values beyond 16 bits saturate.
    const int far = addDrawnSymbol(renderUnderTest().drawnSymbols, 40000, 50000, -40000, -39000, -1, 1, 0);
    EXPECT_EQ(at(far).left, 32767);
    EXPECT_EQ(at(far).top, -32768);
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, 4);
}

TEST_F(DrawnSymbols, AFullTableStopsCountingAndTheSpareTakesFurtherAdds) {
    for (int i = 0; i < kDrawnSymbolCapacity; ++i)
        addDrawnSymbol(renderUnderTest().drawnSymbols, i % 1000, i % 1000 + 5, 0, 5, -1, 1, i);
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, kDrawnSymbolCapacity);
    EXPECT_EQ(addDrawnSymbol(renderUnderTest().drawnSymbols, 1, 9, 0, 5, -1, 1, 5000), kDrawnSymbolCapacity);
    EXPECT_EQ(at(kDrawnSymbolCapacity).offset, 5000);
    EXPECT_EQ(takeDrawnSymbolIndex(renderUnderTest().drawnSymbols, 1, 5001), kDrawnSymbolCapacity);
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, kDrawnSymbolCapacity);
    EXPECT_EQ(at(kDrawnSymbolCapacity - 1).offset, kDrawnSymbolCapacity - 1);
}

}  // namespace
}  // namespace cx
