// Text styles, styled text with its font cache, and rich text with its
// control codes, small notes and selection highlight.
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "tests/support/render_under_test.h"
#include "render/glyph_drawing.h"
#include "render/page_unit_drawing.h"
#include "render/render_state.h"
#include "render/rich_text.h"
#include "tests/render/render_fixture.h"

namespace cx {
namespace {

using test::inkBox;

TEST(TextStyles, NumbersAreHandedOutInOrder) {
    resetRenderUnderTest();
    int a = -1, b = -1, c = -1;
    EXPECT_EQ(takeNextFontCounter(renderUnderTest().textStyles, a), 0);
    takeNextFontCounter(renderUnderTest().textStyles, b);
    takeNextFontCounter(renderUnderTest().textStyles, c);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    resetRenderUnderTest();
}

TEST(TextStyles, TableAndSizeNumbers) {
    resetRenderUnderTest();
    const TextStyle s26 = getTextStyle(renderUnderTest().textStyles, 26);
    EXPECT_EQ(s26.face, QStringLiteral("Times New Roman"));
    EXPECT_EQ(s26.size, 18);
    EXPECT_EQ(s26.width, 18);
    EXPECT_EQ(s26.style, 3);
    EXPECT_EQ(getTextStyle(renderUnderTest().textStyles, 0).face, QStringLiteral("Arial"));
    EXPECT_EQ(getTextStyle(renderUnderTest().textStyles, 0).style, 1);
    EXPECT_EQ(getTextStyle(renderUnderTest().textStyles, 27).face, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(getTextStyle(renderUnderTest().textStyles, 32).size, 9);
    // Above 32: the current face at that size, plain.
    getTextStyle(renderUnderTest().textStyles, 20);
    const TextStyle s40 = getTextStyle(renderUnderTest().textStyles, 40);
    EXPECT_EQ(s40.face, QStringLiteral("Times New Roman"));
    EXPECT_EQ(s40.size, 40);
    EXPECT_EQ(s40.style, 0);
    resetRenderUnderTest();
}

class StyledText : public test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        pageView(1.0);
    }

    // Width of a text in a Liberation face at the size a style gets on
    // screen (points * 90 / 72 * 2 units), measured by Qt directly.
    static double liberationWidth(const char* family, int points, bool bold, const QString& text) {
        QFont f{QString::fromLatin1(family)};
        f.setPixelSize(int(std::trunc(points * 10 * 90 / 72 * 2.0 / 10 + 0.5)));
        f.setBold(bold);
        f.setKerning(false);
        return QFontMetricsF(f).horizontalAdvance(text);
    }
};

TEST_F(StyledText, FontsComeFromTheStyleAndAreCachedUntilReset) {
    const int width = drawStyledText(renderUnderTest(), 20, -50, u"Allegro", 7, 26, false, false, false, true, false, true);
    const FontHandle font = renderUnderTest().textStyles.cache.fonts[26][0];
    ASSERT_TRUE(font);
    EXPECT_EQ(QFontInfo(font->font).family(), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(font->font.weight(), QFont::Bold);
    EXPECT_TRUE(font->font.italic());
    EXPECT_EQ(font->logicalHeight, -int(std::trunc(180 * 90 / 72 * 2.0 / 10 + 0.5)));
    EXPECT_NEAR(width, QFontMetricsF(font->font).horizontalAdvance(QStringLiteral("Allegro")) + 4, 1);
    // The underline variant is a font of its own.
    drawStyledText(renderUnderTest(), 20, -50, u"x", 7, 26, false, false, true, true, false, true);
    EXPECT_TRUE(renderUnderTest().textStyles.cache.fonts[26][4]->font.underline());
    // Style 40 is a 40-point plain font of the current face.
    drawStyledText(renderUnderTest(), 20, -50, u"x", 7, 40, false, false, false, true, false, true);
    EXPECT_EQ(renderUnderTest().textStyles.cache.fonts[40][0]->logicalHeight, -int(std::trunc(400 * 90 / 72 * 2.0 / 10 + 0.5)));
    EXPECT_FALSE(renderUnderTest().textStyles.cache.fonts[40][0]->font.italic());
    // No text: the cache empties, text is transparent on its baseline.
    dc_->baselineAlignment = false;
    dc_->transparentText = false;
    EXPECT_EQ(drawStyledText(renderUnderTest(), 0, 0, std::nullopt, 7, 0, false, false, false, true, false, true), -1);
    EXPECT_FALSE(renderUnderTest().textStyles.cache.fonts[26][0]);
    EXPECT_TRUE(dc_->baselineAlignment);
    EXPECT_TRUE(dc_->transparentText);
    // Style numbers beyond the cache still draw, uncached.
    EXPECT_GT(drawStyledText(renderUnderTest(), 20, -50, u"x", 7, 90, false, false, false, true, false, true), 4);
}

TEST_F(StyledText, RightAlignedTextEndsAtItsPoint) {
    const int width = drawStyledText(renderUnderTest(), 150, -100, u"Violin", 7, 2, false, false, false, true, true, true);
    const QRect box = inkBox(finish());
    // Logical units are page units * 2 at zoom 1; the image is in logical units.
    EXPECT_LE(box.right(), 300);  // the last letter's side bearing stays inside
    EXPECT_GE(box.right(), 294);
    EXPECT_NEAR(box.left(), 300 - (width - 4), 4);
    EXPECT_NEAR(box.bottom(), 199, 6);
}

TEST_F(StyledText, StyledTextTakesTheColourOfItsIndex) {
    drawStyledText(renderUnderTest(), 20, -100, u"MMMM", 11, 2, false, false, false, true, false, true);
    const QImage& img = finish();
    const QRect box = inkBox(img);
    bool red = false;
    for (int x = box.left(); x <= box.right(); ++x)
        for (int y = box.top(); y <= box.bottom(); ++y)
            red = red || img.pixel(x, y) == qRgb(0xDD, 0, 0);
    EXPECT_TRUE(red);
}

TEST_F(StyledText, RichTextSwitchesBoldAndAddsSmallNotes) {
    // "ab" plain, then "cd" bold: each run is measured on its own, plus 4.
    const int total = drawMusicGlyph(renderUnderTest(), 10, -100, u"ab\x0D" u"cd\x0E", 7, 2, true, false, true, -1);
    const double expected = liberationWidth("Liberation Sans", 14, false, QStringLiteral("ab")) + 4 +
                            liberationWidth("Liberation Sans", 14, true, QStringLiteral("cd")) + 4;
    EXPECT_NEAR(total, expected, 2);
    ASSERT_TRUE(renderUnderTest().textStyles.cache.fonts[2][1]);
    EXPECT_EQ(renderUnderTest().textStyles.cache.fonts[2][1]->font.weight(), QFont::Bold);

    // A quarter note counts 9 page units in the total and moves the text on by 10.
    newImage(400, 300, 1.0);
    dc_->baselineAlignment = true;
    dc_->transparentText = true;
    const int withNote = drawMusicGlyph(renderUnderTest(), 10, -100, u"\x04" u"ab", 7, 2, true, false, true, -1);
    EXPECT_NEAR(withNote, 9 * printScale(renderUnderTest()) + liberationWidth("Liberation Sans", 14, false, QStringLiteral("ab")) + 4, 1);
    const QImage img = finish();
    // The note head is at page x 11 (logical 22), the text from page x 20 on.
    EXPECT_NEAR(inkBox(img.copy(0, 0, 38, 300)).left(), 22, 1);
    EXPECT_NEAR(inkBox(img.copy(38, 0, 300, 300)).left() + 38, 40, 2);
    // Nothing while measuring.
    renderUnderTest().drawing.measureOnly = true;
    EXPECT_EQ(drawMusicGlyph(renderUnderTest(), 10, -100, u"ab", 7, 2, true, false, true, -1), 0);
}

TEST_F(StyledText, EditedTextIsBlackWithItsSelectionHighlighted) {
    renderUnderTest().services.editedText = [] { return EditedTextSelection{5, 1, 3}; };
    drawMusicGlyph(renderUnderTest(), 10, -100, u"abcd", 11, 2, true, false, true, 5);
    const QImage& img = finish();
    const QRgb highlight = qRgb(0xB4, 0xAA, 0xFA);
    int highlighted = 0, red = 0, black = 0;
    QRect band;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (p == highlight) {
                ++highlighted;
                band |= QRect(x, y, 1, 1);
            }
            red += p == qRgb(0xDD, 0, 0);
            black += p == qRgb(0, 0, 0);
        }
    EXPECT_GT(highlighted, 0);
    EXPECT_EQ(red, 0);
    EXPECT_GT(black, 0);
    // The band runs from 2 units before "b" to 2 units after "c", 16 units high.
    const double a = liberationWidth("Liberation Sans", 14, false, QStringLiteral("a"));
    const double abc = liberationWidth("Liberation Sans", 14, false, QStringLiteral("abc"));
    EXPECT_NEAR(band.left(), 20 + a - 4, 2);
    EXPECT_NEAR(band.right() + 1, 20 + abc + 4, 2);
    EXPECT_EQ(band.height(), 32);
    EXPECT_EQ(band.bottom() + 1, 204);

    // Another text id draws in its own colour without a highlight.
    newImage(400, 300, 1.0);
    dc_->baselineAlignment = true;
    dc_->transparentText = true;
    drawMusicGlyph(renderUnderTest(), 10, -100, u"abcd", 11, 2, true, false, true, 6);
    const QImage& other = finish();
    bool anyRed = false;
    for (int y = 0; y < other.height() && !anyRed; ++y)
        for (int x = 0; x < other.width() && !anyRed; ++x) anyRed = other.pixel(x, y) == qRgb(0xDD, 0, 0);
    EXPECT_TRUE(anyRed);
}

}  // namespace
}  // namespace cx
