// Painting the program's drawn windows: the dispatch to each window's
// painter, the back buffer (one pixel wider and higher than the paint area,
// copied to the window at its corner), the message drawn when a buffer
// cannot be made, and the pane above the score that shows the scanned page.
#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>
#include <cmath>
#include <limits>

#include "tests/support/render_under_test.h"
#include "render/page_background.h"
#include "render/render_state.h"
#include "render/window_painting.h"
#include "score/score_model.h"
#include "tests/render/page_score_fixture.h"
#include "tests/render/render_fixture.h"

namespace cx {
namespace {

using namespace test;

class WindowPainting : public PageDrawingTest {
protected:
    void SetUp() override {
        PageDrawingTest::SetUp();
        window_ = QImage(200, 120, QImage::Format_RGB32);
        window_.fill(Qt::white);
        painter_.emplace(&window_);
        dc_.emplace(*painter_);
    }
    void TearDown() override {
        dc_.reset();
        painter_.reset();
        PageDrawingTest::TearDown();
    }
    const QImage& finish() {
        dc_.reset();
        painter_->end();
        return window_;
    }
    static int count(const QImage& image, QRect box, QRgb colour) {
        box &= image.rect();
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) n += pixel(image, x, y) == colour ? 1 : 0;
        return n;
    }

    QImage window_;
    std::optional<QPainter> painter_;
    std::optional<DrawContext> dc_;
};

TEST_F(WindowPainting, TheBackBufferCoversThePaintAreaPlusOnePixelAndLandsAtItsCorner) {
    const IntRect paint{20, 30, 30, 40};
    // The window procedure makes the window's target the drawing target.
    renderUnderTest().drawing.drawDc = &*dc_;
    {
        BackBuffer buffer(renderUnderTest(), *dc_, 0, 0, paint);
        ASSERT_TRUE(buffer.ok());
        ASSERT_NE(renderUnderTest().drawing.backBufferPixels, nullptr);
        EXPECT_EQ(renderUnderTest().drawing.backBufferPixels->size(), QSize(11, 11));
        EXPECT_EQ(renderUnderTest().drawing.drawDc, &buffer.dc());
        // Window coordinates draw into the buffer unchanged.
        selectDrawColour(renderUnderTest(), 2);
        gdiFillRect(renderUnderTest().drawing, 20, -30, 5, -5);
    }
    EXPECT_EQ(renderUnderTest().drawing.backBufferPixels, nullptr);
    EXPECT_EQ(renderUnderTest().drawing.drawDc, &*dc_);
    renderUnderTest().drawing.drawDc = nullptr;
    const QImage& image = finish();
    // The whole buffer reached the window: its untouched pixels are black,
    // as a new buffer starts.
    EXPECT_EQ(pixel(image, 22, 32), paletteRgb(2));
    EXPECT_EQ(pixel(image, 19, 32), rgbOf(0xFFFFFF));
    EXPECT_EQ(count(image, QRect(20, 30, 11, 11), paletteRgb(2)), 25);
    EXPECT_EQ(count(image, QRect(20, 30, 11, 11), rgbOf(0)), 121 - 25);
    EXPECT_EQ(pixel(image, 31, 35), rgbOf(0xFFFFFF));
}

TEST_F(WindowPainting, ABufferThatCannotBeMadeDrawsTheDisplayProblemInstead) {
    {
        BackBuffer buffer(renderUnderTest(), *dc_, 0, 0, IntRect{50, 50, 10, 10});
        EXPECT_FALSE(buffer.ok());
        EXPECT_EQ(renderUnderTest().drawing.backBufferPixels, nullptr);
    }
    const QImage& image = finish();
    // "DISPLAY PROBLEM: ..." in colour 11 from 16 right of the origin, its
    // baseline 32 down.
    EXPECT_GT(count(image, QRect(16, 18, 150, 16), paletteRgb(11)), 20);
    EXPECT_EQ(count(image, QRect(0, 40, 200, 80), paletteRgb(11)), 0);
}

TEST_F(WindowPainting, TheDispatchRecordsThePaintAreaAndRunsOnlyTheWindowsPainter) {
    QWidget detail, rhythm, meter, other;
    WindowPaintState& s = renderUnderTest().windowPaint;
    s.windows.detail = &detail;
    s.windows.rhythmError = &rhythm;
    s.windows.recordingMeter = &meter;
    std::vector<std::string> calls;
    s.painters.paintPageImage = [&](int x, int y) { calls.push_back("detail " + std::to_string(x) + "," + std::to_string(y)); };
    s.painters.paintRecordingMeter = [&](int x, int y) { calls.push_back("meter " + std::to_string(x) + "," + std::to_string(y)); };

    for (QWidget* w : {&rhythm, &other, static_cast<QWidget*>(nullptr)}) {
        drawWindowToDib(renderUnderTest(), scoreModel(), w, 0, 0, *dc_, IntRect{3, 4, 50, 60});
        EXPECT_EQ(renderUnderTest().drawing.paintClip.left, 3);
        EXPECT_EQ(renderUnderTest().drawing.paintClip.bottom, 60);
        EXPECT_EQ(renderUnderTest().drawing.clipBoundBottom, -60);
        EXPECT_EQ(renderUnderTest().drawing.clipBoundTop, -4);
    }
    EXPECT_TRUE(calls.empty());
    drawWindowToDib(renderUnderTest(), scoreModel(), &detail, 5, 6, *dc_, IntRect{0, 0, 10, 10});
    drawWindowToDib(renderUnderTest(), scoreModel(), &meter, 0, 0, *dc_, IntRect{0, 0, 10, 10});
    const std::vector<std::string> expected{"detail 5,6", "meter 0,0"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(count(finish(), window_.rect(), rgbOf(0xFFFFFF)), 200 * 120);
}

TEST_F(WindowPainting, TheScoreViewIsThePageDrawnTwentySixPixelsBelowTheSplitPane) {
    setScore({kPageBreaks, minimalStaff()});
    renderUnderTest().editor.realignRequest = true;
    relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
    QWidget view;
    renderUnderTest().windowPaint.windows.scoreView = &view;
    finish();
    window_ = QImage(740, 560, QImage::Format_RGB32);
    window_.fill(Qt::white);
    painter_.emplace(&window_);
    dc_.emplace(*painter_);
    drawWindowToDib(renderUnderTest(), scoreModel(), &view, 1, 27, *dc_, IntRect{0, 0, 739, 559});
    const QImage viaDispatch = finish().copy();

    QImage direct(740, 560, QImage::Format_RGB32);
    direct.fill(Qt::white);
    QPainter p(&direct);
    DrawContext dc(p);
    drawScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage, 1, 1, &dc, IntRect{0, 0, 739, 559}, nullptr);
    p.end();
    EXPECT_EQ(viaDispatch, direct);
    // The staff's top line is drawn at y 60.
    EXPECT_TRUE(isInk(viaDispatch, 100, 60));
}

TEST_F(WindowPainting, TheImagePaneShowsWhyItHasNoImage) {
    QWidget pane;
    WindowPaintState& s = renderUnderTest().windowPaint;
    s.windows.outImagePane = &pane;
    bool hasImage = false, loading = false;
    s.painters.outImage.pageHasImage = [&] { return hasImage; };
    s.painters.outImage.imageLoading = [&] { return loading; };
    s.painters.outImage.imageAvailable = [] { return false; };
    finish();
    auto paint = [&] {
        window_.fill(Qt::white);
        painter_.emplace(&window_);
        dc_.emplace(*painter_);
        drawWindowToDib(renderUnderTest(), scoreModel(), &pane, 1, 1, *dc_, IntRect{0, 0, 199, 119});
        return finish().copy();
    };
    const QRgb background = paletteRgb(27);

    // No score: only the background.
    scoreModel().clear();
    QImage image = paint();
    EXPECT_EQ(count(image, image.rect(), background), 200 * 120);

    // A score page that was never scanned says so at the top left, in colour 1.
    setScore({kPageBreaks, minimalStaff()});
    image = paint();
    EXPECT_GT(count(image, QRect(16, 0, 180, 20), paletteRgb(1)), 10);

    // A page image still being opened: the background and the label.
    hasImage = loading = true;
    const QImage opening = paint();
    EXPECT_EQ(count(opening, QRect(0, 40, 200, 80), background), 200 * 80);
    const int openingInk = 200 * 40 - count(opening, QRect(0, 0, 200, 40), background);
    EXPECT_GT(openingInk, 20);
    // Loaded, with no staff current: the longer re-scan hint.
    loading = false;
    const QImage loaded = paint();
    EXPECT_GT(200 * 40 - count(loaded, QRect(0, 0, 200, 40), background), openingInk);
}

TEST(MinDouble, TakesTheSecondOnTiesAndWhenEitherIsNotANumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(minDouble(1, 2), 1);
    EXPECT_EQ(minDouble(2, 1), 1);
    EXPECT_TRUE(std::isnan(minDouble(1, nan)));
    EXPECT_EQ(minDouble(nan, 1), 1);
    EXPECT_EQ(std::signbit(minDouble(0.0, -0.0)), true);
}

}  // namespace
}  // namespace cx
