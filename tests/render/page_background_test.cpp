// The page background of a screen drawing (the band of the editor's current
// row, the bar being played) and the performance-mode view (rows of the
// current screen only, caption and miniature).
#include <gtest/gtest.h>

#include "tests/support/render_under_test.h"
#include "render/page_background.h"
#include "render/performance_mode_state.h"
#include "tests/render/page_score_fixture.h"
#include "tests/render/render_fixture.h"

namespace cx {
namespace {

using test::add;
using test::paletteRgb;
using test::pixel;
using test::quarter;
using test::rowStart;
using test::Stream;

// One staff row at top 100: four bars of one quarter each.
Stream fourBars() {
    Stream s;
    rowStart(s, 60, 100);
    for (int i = 0; i < 4; ++i) {
        quarter(s);
        add(s, {0x00});
    }
    add(s, {0x80, 0x88, 0x90});
    return s;
}

class PageBackground : public test::PageDrawingTest {
protected:
    void SetUp() override {
        PageDrawingTest::SetUp();
        test::setScore({test::kPageBreaks, fourBars()});
    }

    // Record boxes for the nine records: row start, then note and barline
    // four times, 40 units apart.
    void withRecordBoxes() {
        boxes_ = {{-100, 100, -99, 124}};
        for (int i = 0; i < 4; ++i) {
            const int x = 100 + 80 * i;
            boxes_.push_back({x, 100, x + 8, 124});
            boxes_.push_back({x + 40, 100, x + 41, 124});
        }
        renderUnderTest().services.pageRecordView = [this] {
            PageRecordView v;
            v.boxes.boxes = boxes_;
            v.rowBoxes = {{60, 600}};
            return v;
        };
    }

    std::vector<PageRecordBox> boxes_;
};

TEST_F(PageBackground, TheCurrentRowBandFadesFromWhiteToThePageColour) {
    withRecordBoxes();
    // The split view draws the page in colour table entry 1, so that the fade shows.
    renderUnderTest().view.splitRowHeight = 80;
    renderUnderTest().editor.currentStaffRow = 0;
    const QImage image = drawScreen(700, 500);
    const int top = renderUnderTest().drawnSymbols.rowTop[0];
    const int bottom = renderUnderTest().drawnSymbols.rowBottom[0];
    EXPECT_EQ(top, 112 - 40);
    EXPECT_EQ(bottom, 112 + 40);
    const QRgb page = qRgb(233, 230, 224) & 0xFFFFFF;
    EXPECT_EQ(pixel(image, 300, 300), page);
    EXPECT_EQ(pixel(image, 300, top + 2), test::rgbOf(0xFFFFFF));
    EXPECT_EQ(pixel(image, 300, top - 13), page);
    // Half way out the colour lies between white and the page's.
    const QRgb half = pixel(image, 300, top - 6);
    EXPECT_GT(qRed(half), 233);
    EXPECT_LT(qRed(half), 255);
    EXPECT_EQ(pixel(image, 300, bottom + 13), page);

    // No current row, or a page without record boxes: no band.
    renderUnderTest().editor.currentStaffRow = -1;
    EXPECT_EQ(pixel(drawScreen(700, 500), 300, top + 2), page);
    renderUnderTest().editor.currentStaffRow = 0;
    renderUnderTest().services.pageRecordView = nullptr;
    EXPECT_EQ(pixel(drawScreen(700, 500), 300, top + 2), page);
}

TEST_F(PageBackground, ThePlayedBarIsFilledBetweenItsBarlines) {
    withRecordBoxes();
    ScoreViewServices& s = renderUnderTest().services;
    ScorePlayPosition played{0, 2};
    s.isScorePlaying = [] { return true; };
    s.scorePlayPosition = [&] { return played; };
    s.staffPlays = [](int staff) { return staff == 1; };
    // The barline records are bytes 13, 20, 27 and 34 of the stream; each
    // begins the bar after it.
    s.barNumberAtPosition = [](int page, int staff, int offset) {
        EXPECT_EQ(page, 0);
        EXPECT_EQ(staff, 1);
        return ScorePlayPosition{0, (offset - 13) / 7 + 1};
    };
    const QImage image = drawScreen(700, 500);
    // Bar 2 runs from the box of barline 2 (x 220) to barline 3 (x 301),
    // over the row's band; a pixel clear of the staff lines shows the fill.
    const QRgb fill = paletteRgb(2);
    EXPECT_EQ(pixel(image, 260, 95), fill);
    EXPECT_EQ(pixel(image, 200, 95), test::rgbOf(0xFFFFFF));
    EXPECT_EQ(pixel(image, 320, 95), test::rgbOf(0xFFFFFF));

    // When only the closing barline is found the fill starts at the row's left.
    played = {0, 0};
    const QImage first = drawScreen(700, 500);
    EXPECT_EQ(pixel(first, 80, 95), fill);
    EXPECT_EQ(pixel(first, 200, 95), test::rgbOf(0xFFFFFF));
}

TEST_F(PageBackground, PerformanceModeDrawsTheScreensRowsCaptionAndMiniature) {
    std::vector<Stream> staves{test::kPageBreaks, fourBars(), fourBars()};
    // The second staff's row lies lower.
    staves[2][5] = 200;
    test::setScore(staves, 700, 500);
    performanceModeState().performanceMode = true;
    renderUnderTest().editor.performanceScreens = {{1, 1}};
    relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
    const int counted = renderUnderTest().drawnSymbols.count;
    const QImage image = drawScreen(700, 500, false);
    // Every record keeps its index; only row 1 is drawn.
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, counted);
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, 18);
    EXPECT_FALSE(test::isInk(image, 400, 100));
    EXPECT_TRUE(test::isInk(image, 400, 200));
    // The miniature: a frame of 150 x 107 at (4, 68); row 0 (not on the
    // screen) at its top in colour 1, row 1 at its bottom in colour 7.
    EXPECT_EQ(pixel(image, 4, 100), paletteRgb(2));
    EXPECT_EQ(pixel(image, 100, 68), paletteRgb(2));
    EXPECT_EQ(pixel(image, 100, 76), paletteRgb(1));
    EXPECT_EQ(pixel(image, 100, 76 + 107 - 17), paletteRgb(7));
    // The caption "Page 1 of 1" in grey above it.
    bool caption = false;
    for (int y = 10; y < 48; ++y)
        for (int x = 4; x < 120; ++x) caption = caption || pixel(image, x, y) == paletteRgb(4);
    EXPECT_TRUE(caption);
    // No frame or surround around the page in performance mode.
    EXPECT_NE(pixel(image, 0, 300), paletteRgb(7));
}

TEST_F(PageBackground, AOneRowPageDrawsItsMiniatureRowAtTheTop) {
    performanceModeState().performanceMode = true;
    renderUnderTest().editor.performanceScreens = {{0, 0}};
    relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
    const QImage image = drawScreen(700, 500, false);
    EXPECT_EQ(pixel(image, 100, 76), paletteRgb(7));
}

}  // namespace
}  // namespace cx
