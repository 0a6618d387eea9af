// The drawing primitives: the 16-bit range rules, the mapping from logical
// units to pixels, pens, paths, text alignment and the translucent colours.
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "tests/support/render_under_test.h"
#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "render/view_fonts.h"
#include "tests/render/render_fixture.h"

namespace cx {
namespace {

using test::inkBox;
using test::inkCount;
using test::isInk;

// Input rectangle, expected return value, then the rectangle expected after clipping. The last
// four are compared only when kept is true, so rejected cases leave them 0.
struct ClipCase {
    int x, y, w, h;
    bool kept;
    int cx, cy, cw, ch;
};

// clipToGdiRange changes x, y, w and h in place, so each case works on copies. A plain TEST has no
// fixture to restore the shared render state, hence the resets at both ends.
TEST(ClipToGdiRange, NarrowModeKeepsRectanglesInside16Bits) {
    resetRenderUnderTest();
    renderUnderTest().drawing.narrowMode = true;
    // Both ends of a side are limited to -16383..16383 and the size is recomputed from them. For x
    // -20000, w 10000 the right end is -10000, so x becomes -16383 and w 6383. A side wholly
    // beyond the range is rejected (-20000 + 3000 = -17000), but one starting exactly on 16383 is
    // kept with width 0. Negative sizes keep their sign: 17000 - 1000 = 16000 gives x 16383, w
    // -383.
    const ClipCase cases[] = {
        {-20000, 0, 10000, 10, true, -16383, 0, 6383, 10},
        {-20000, 0, 3000, 10, false, 0, 0, 0, 0},
        {16384, 0, 5, 10, false, 0, 0, 0, 0},
        {16383, 0, 5, 10, true, 16383, 0, 0, 10},
        {17000, 0, -1000, 10, true, 16383, 0, -383, 10},
        {0, -20000, 10, 30000, true, 0, -16383, 10, 26383},
        {0, 0, -20000, 10, true, 0, 0, -16383, 10},
        {100, 200, 50, 60, true, 100, 200, 50, 60},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.w << "," << c.h);
        int x = c.x, y = c.y, w = c.w, h = c.h;
        EXPECT_EQ(clipToGdiRange(renderUnderTest().drawing, x, y, w, h), c.kept);
        if (c.kept) {
            EXPECT_EQ(x, c.cx);
            EXPECT_EQ(y, c.cy);
            EXPECT_EQ(w, c.cw);
            EXPECT_EQ(h, c.ch);
        }
    }
    // With narrow mode off, the rectangle that the second case rejects passes through unchanged.
    renderUnderTest().drawing.narrowMode = false;
    int x = -20000, y = 0, w = 3000, h = 10;
    EXPECT_TRUE(clipToGdiRange(renderUnderTest().drawing, x, y, w, h));
    EXPECT_EQ(x, -20000);
    EXPECT_EQ(w, 3000);
    resetRenderUnderTest();
}

// Logical y grows upwards and image rows grow downwards, so these tests pass negative y values and
// look for ink at the positive row.
class Primitives : public test::RenderFixture {};

TEST_F(Primitives, PointsOutside16BitsAreSkippedOnlyInNarrowMode) {
    gdiMoveTo(renderUnderTest().drawing, 5, -6);
    renderUnderTest().drawing.narrowMode = true;
    // x 20000 is out of range, so the whole move is dropped: neither drawPoint nor the context's
    // own position may change, or later relative lines would start from the wrong place.
    gdiMoveTo(renderUnderTest().drawing, 20000, -10);
    EXPECT_EQ(renderUnderTest().drawing.drawPoint, QPoint(5, 6));
    EXPECT_EQ(dc_->currentPosition, QPoint(5, 6));
    renderUnderTest().drawing.narrowMode = false;
    gdiMoveTo(renderUnderTest().drawing, 20000, -10);
    EXPECT_EQ(renderUnderTest().drawing.drawPoint, QPoint(20000, 10));
    EXPECT_EQ(dc_->currentPosition, QPoint(20000, 10));
}

// Two positions are in play: drawPoint, which gdiLineTo leaves at (10,10), and the context's
// current position, which it advances to (30,10). gdiLineBy takes its end from the first and its
// start from the second.
TEST_F(Primitives, LineByContinuesFromTheLastMoveNotFromLineTo) {
    selectDrawColour(renderUnderTest(), kColourBlack);
    gdiMoveTo(renderUnderTest().drawing, 10, -10);
    gdiLineTo(renderUnderTest().drawing, 30, -10, 0);            // target (10,10) to (30,10)
    gdiLineBy(renderUnderTest().drawing, 0, -20, 0);             // end point (10, 30), drawn from (30, 10)
    EXPECT_EQ(renderUnderTest().drawing.drawPoint, QPoint(10, 30));
    const QImage& img = finish();
    EXPECT_TRUE(isInk(img, 20, 10));  // the horizontal line
    EXPECT_TRUE(isInk(img, 20, 20));  // the diagonal from the end of lineTo
    EXPECT_FALSE(isInk(img, 10, 20)); // no vertical line from the moved-to point
}

// Two logical units make a pixel, then the origin (5,7) is added: x 20/2+5 = 15 to 60/2+5 = 35, y
// 10/2+7 = 12 to 30/2+7 = 22. The far edges are exclusive, so the last inked pixel is (34,21).
TEST_F(Primitives, IsotropicMappingScalesTruncatedCoordinates) {
    newImage(100, 100, 2.0);
    dc_->setIsotropicMapping(2.0, QPointF(5, 7));
    selectDrawColour(renderUnderTest(), kColourBlack);
    gdiFillRect(renderUnderTest().drawing, 20, -10, 40, -20);    // logical x 20..60, target y 10..30
    const QImage& img = finish();
    EXPECT_EQ(inkBox(img), QRect(QPoint(15, 12), QPoint(34, 21)));
}

// At four logical units to a pixel the lines fall on rows 10 and 50, which row 30 separates. Width
// 16 becomes 4 pixels, while width 0 stays at one instead of vanishing.
TEST_F(Primitives, PenWidthZeroIsOnePixelAtAnyScaleAndWiderPensScale) {
    newImage(100, 100, 4.0);
    selectDrawColour(renderUnderTest(), kColourBlack);
    gdiLine(renderUnderTest().drawing, 0, -40, 300, -40, 0);
    gdiLine(renderUnderTest().drawing, 0, -200, 300, -200, 16);
    const QImage& img = finish();
    int thin = 0, thick = 0;
    for (int y = 0; y < 100; ++y) {
        thin += isInk(img, 40, y) && y < 30;
        thick += isInk(img, 40, y) && y >= 30;
    }
    EXPECT_EQ(thin, 1);
    EXPECT_EQ(thick, 4);
}

TEST_F(Primitives, DottedLinesHaveGapsAndFramesStayHollow) {
    selectDrawColour(renderUnderTest(), kColourBlack);
    gdiMoveTo(renderUnderTest().drawing, 10, -10);
    gdiDottedLineBy(renderUnderTest().drawing, 100, 0, 0);
    // The solid frame is checked in a cut-out that leaves out the dotted line at row 10 and the
    // dotted frame from x 100. The cut-out starts at row 25, so rows 30..69 appear there as 5..44.
    gdiFrameRect(renderUnderTest().drawing, 10, -30, 50, -40, 0);
    gdiDottedFrameRect(renderUnderTest().drawing, 100, -30, 50, -40);
    const QImage& img = finish();
    int set = 0;
    // The bounds are loose on purpose: of 100 columns, more than 20 and fewer than 80 must be
    // inked, which proves both dots and gaps without fixing the pattern.
    for (int x = 10; x < 110; ++x) set += isInk(img, x, 10);
    EXPECT_GT(set, 20);
    EXPECT_LT(set, 80);
    // The frame covers x 10..59 and y 30..69, with nothing inside.
    EXPECT_EQ(inkBox(img.copy(0, 25, 90, 60)), QRect(QPoint(10, 5), QPoint(59, 44)));
    EXPECT_FALSE(isInk(img, 35, 50));
    EXPECT_FALSE(isInk(img, 125, 50));
}

TEST_F(Primitives, LinesInsideAFilledPathOutlineAFilledShape) {
    selectDrawColour(renderUnderTest(), kColourBlack);
    beginFilledPath(renderUnderTest().drawing);
    gdiMoveTo(renderUnderTest().drawing, 10, -10);
    gdiLineTo(renderUnderTest().drawing, 60, -10, 3);
    gdiLineTo(renderUnderTest().drawing, 60, -30, 3);
    gdiLineTo(renderUnderTest().drawing, 10, -30, 3);
    gdiLineTo(renderUnderTest().drawing, 10, -10, 3);
    endFilledPath(renderUnderTest().drawing);
    const QImage& img = finish();
    // The centre is far from all four 3-unit edges, so ink there can come only from the fill.
    EXPECT_TRUE(isInk(img, 35, 20));
    EXPECT_FALSE(isInk(img, 70, 20));
}

TEST_F(Primitives, TieCurveReachesTheMiddleHeightAndGrowsByItsThickness) {
    selectDrawColour(renderUnderTest(), kColourBlack);
    // The first edge peaks at the middle height (target y 40); the second lies
    // three quarters of the thickness beyond it.
    drawTieCurve(renderUnderTest().drawing, 20, -100, 100, -40, 180, -100, 6);
    const QImage& thick = finish();
    const QRect box = inkBox(thick);
    // The outer edge lies above the inner one: 6 * 3 / 4 truncates to 4, so the top is expected
    // near row 36. Row 39 is then inside the band and row 43 below it.
    EXPECT_NEAR(box.top(), 40 - 6 * 3 / 4, 1);
    EXPECT_EQ(box.left(), 20);
    EXPECT_TRUE(isInk(thick, 100, 39));
    EXPECT_FALSE(isInk(thick, 100, 43));

    // Thickness 0: both edges coincide in a one-pixel curve.
    newImage(400, 300);
    selectDrawColour(renderUnderTest(), kColourBlack);
    drawTieCurve(renderUnderTest().drawing, 20, -100, 20, -40, 180, -100, 0);
    const QImage& thin = finish();
    int column = 0;
    for (int y = 0; y < 300; ++y) column += isInk(thin, 100, y);
    EXPECT_GE(column, 1);
    EXPECT_LE(column, 2);
}

TEST_F(Primitives, TextIsPlacedByBaselineOrTopAndMeasuredWithItsFaceMetrics) {
    FontHandle font = createViewFont(renderUnderTest(), QStringLiteral("Arial"), 300, 0, 0, false, true, false);
    ASSERT_TRUE(font);
    dc_->selectFont(font);
    dc_->transparentText = true;
    dc_->baselineAlignment = true;
    gdiTextOut(*dc_, 20, 100, u"x");
    const QRect onBaseline = inkBox(finish());
    // With baseline alignment y 100 is the baseline, and the "x" has no descender, so its last row
    // is 99.
    EXPECT_NEAR(onBaseline.bottom(), 99, 1);

    newImage(400, 300);
    // The font and transparentText are set again for the new image, but baselineAlignment is not:
    // y 100 is now the top of the cell and the baseline lies one ascent lower.
    dc_->selectFont(font);
    dc_->transparentText = true;
    gdiTextOut(*dc_, 20, 100, u"x");
    const QRect fromTop = inkBox(finish());
    QFontMetricsF metrics(font->font);
    EXPECT_NEAR(fromTop.bottom(), 99 + metrics.ascent(), 1.5);

    // Text asked for in Arial must measure as Liberation Sans without kerning. logicalHeight is
    // negative here, and setPixelSize needs a positive size, hence the minus sign.
    QFont liberation(QStringLiteral("Liberation Sans"));
    liberation.setPixelSize(-font->logicalHeight);
    liberation.setKerning(false);
    EXPECT_NEAR(gdiTextExtent(*dc_, u"Quillmark 123").width(),
                QFontMetricsF(liberation).horizontalAdvance(QStringLiteral("Quillmark 123")), 1.0);
}

TEST_F(Primitives, OpaqueTextFillsItsCellInTheBackgroundColour) {
    FontHandle font = createViewFont(renderUnderTest(), QStringLiteral("Arial"), 200, 0, 0, false, true, false);
    dc_->selectFont(font);
    dc_->backgroundColour = 0x000000;
    // Spaces have no glyph ink and transparentText is left unset, so a dark pixel can come only
    // from the cell's background.
    gdiTextOut(*dc_, 10, 10, u"  ");
    EXPECT_TRUE(isInk(finish(), 12, 12));
}

// The expected colour is 0xAARRGGBB.
struct BlendCase {
    bool translucent;
    int alpha;
    int r, g, b, weight;
    std::uint32_t expected;
};

TEST(BlendColour, TranslucentOrMixedTowardsWhite) {
    resetRenderUnderTest();
    // Translucent fills put the alpha in the top byte and ignore the weight. Mixed ones are always
    // opaque: for c 100, w 192, a 64, 155 * 192 * 191 / 255 = 22290, / 255 = 87, giving 187
    // (0xBB). Alpha 255 makes the added term zero, so the colour is unchanged.
    const BlendCase cases[] = {
        {true, 255, 10, 20, 30, 0, 0xFF0A141E},
        {true, 255, 10, 20, 30, 192, 0xFF0A141E},
        {true, 64, 255, 0, 128, 7, 0x40FF0080},
        // Mixed: c + ((255 - c) * w * (255 - a) / 255) / 255, all truncating.
        {false, 64, 0, 100, 255, 192, 0xFF8FBBFF},
        {false, 255, 0, 100, 255, 192, 0xFF0064FF},
    };
    for (const BlendCase& c : cases) {
        renderUnderTest().drawing.translucentFills = c.translucent;
        renderUnderTest().drawing.fillAlpha = std::uint8_t(c.alpha);
        EXPECT_EQ(blendColour(renderUnderTest().drawing, c.r, c.g, c.b, c.weight), c.expected);
    }
    resetRenderUnderTest();
}

TEST_F(Primitives, ShadedBarHasLightBodyAndEdgeLines) {
    setDrawColour(renderUnderTest().drawing, 0x204080);  // red 0x80, green 0x40, blue 0x20
    // The y given is the bottom edge and the height runs upwards from it, so row 29 is the last
    // one filled and row 30 must stay blank.
    fillShadedBar(renderUnderTest().drawing, 10, -30, 50, 20, false);  // rows 10..29
    fillShadedBar(renderUnderTest().drawing, 100, -30, 50, 20, true);
    const QImage& img = finish();
    // Opaque (alpha 255) bands: body lightened by 75, outer lines the colour.
    auto light = [](int c, int t) { return c + (255 - c) * t / 255; };
    // For red, 128 + 127 * 75 / 255 = 165 in the body; the line next to the edge uses 127 and
    // gives 191.
    EXPECT_EQ(QColor(img.pixel(30, 20)), QColor(light(0x80, 75), light(0x40, 75), light(0x20, 75)));
    EXPECT_EQ(QColor(img.pixel(30, 10)), QColor(0x80, 0x40, 0x20));
    EXPECT_EQ(QColor(img.pixel(30, 29)), QColor(0x80, 0x40, 0x20));
    EXPECT_EQ(QColor(img.pixel(30, 11)), QColor(light(0x80, 127), light(0x40, 127), light(0x20, 127)));
    // Pressed: outer lines darkened to 64/255.
    EXPECT_EQ(QColor(img.pixel(120, 10)), QColor(0x80 * 64 / 255, 0x40 * 64 / 255, 0x20 * 64 / 255));
    EXPECT_FALSE(isInk(img, 30, 30, 250));
}

TEST(PaintMutex, MadeOnceAndReentrant) {
    resetRenderUnderTest();
    initColourTables(renderUnderTest());
    // The mutex may already exist from an earlier test, since a reset keeps it. What counts is
    // that a second initColourTables returns the same one.
    std::recursive_mutex* first = renderUnderTest().drawing.paintMutex;
    ASSERT_NE(first, nullptr);
    initColourTables(renderUnderTest());
    EXPECT_EQ(renderUnderTest().drawing.paintMutex, first);
    // Both locks are taken on one thread, which only a recursive mutex allows. They are still held
    // during the reset below, so the mutex must survive it for their destructors to unlock.
    std::scoped_lock outer(paintMutex(renderUnderTest().drawing));
    std::scoped_lock inner(paintMutex(renderUnderTest().drawing));
    resetRenderUnderTest();
    EXPECT_EQ(renderUnderTest().drawing.paintMutex, first);
}

}  // namespace
}  // namespace cx
