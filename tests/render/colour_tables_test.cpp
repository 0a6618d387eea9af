// The colour tables for each display depth, the bitmap colour table, the
// sprite colour map and the colour selection.
#include <gtest/gtest.h>

#include <QPainter>

#include "tests/support/render_under_test.h"
#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "render/score_view_metrics.h"

namespace cx {
namespace {

SystemColours systemColours() {
    SystemColours s;
    s.buttonFace = 0x306090;  // red 0x90, green 0x60, blue 0x30
    s.buttonHighlight = 0xEEEEEE;
    s.buttonShadow = 0x444444;
    s.buttonText = 0x010203;
    s.greyText = 0x777776;
    return s;
}

TEST(ColourTables, TrueColourDisplay) {
    ColourTables t;
    buildColourTables(t, -1, systemColours());
    const std::uint32_t designed[16] = {0xFFFFFF, 0xD8D8D8, 0xAAAAAA, 0x999999, 0x777777, 0x555555,
                                        0x333333, 0x000000, 0x800000, 0x00EEEE, 0x229922, 0x0000DD,
                                        0xDAE5F2, 0x008855, 0x00BBFF, 0xFAAAB4};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.colours[i], designed[i]) << i;
    EXPECT_EQ(t.colours[16], 0x306090u);
    EXPECT_EQ(t.colours[17], 0xEEEEEEu);
    EXPECT_EQ(t.colours[18], 0x444444u);
    // Button face lightened channel by channel: (2c + 255) / 3.
    EXPECT_EQ(t.colours[19], std::uint32_t(((2 * 0x30 + 255) / 3) << 16 | ((2 * 0x60 + 255) / 3) << 8 |
                                           ((2 * 0x90 + 255) / 3)));
    EXPECT_EQ(t.colours[20], 0x010203u);
    EXPECT_EQ(t.colours[21], 0x777776u);
    EXPECT_EQ(t.colours[24], 0xBBFFFFu);
    EXPECT_EQ(t.colours[27], 0x975508u);
    EXPECT_EQ(t.colours[28], 0x555555u);
    EXPECT_EQ(t.colours[22], 0u);
    EXPECT_EQ(t.colours[32], 0xFFFFFFu);
    EXPECT_EQ(t.colours[32 + 17], 0x778BDBu);
    EXPECT_EQ(t.colours[32 + 22], 0u);
    EXPECT_EQ(t.colours[63], 0x800080u);
}

TEST(ColourTables, PaletteAndSixteenColourDisplays) {
    ColourTables palette;
    palette.palette = {0x000000, 0xFFFFFF, 0x808080, 0x0000FF, 0x00FF00, 0xFF0000};
    buildColourTables(palette, 20, systemColours());
    EXPECT_EQ(palette.colours[1], 0xC0C0C0u);
    EXPECT_EQ(palette.colours[2], 0x808080u);
    EXPECT_EQ(palette.colours[12], 0xFFFFFFu);
    EXPECT_EQ(palette.colours[15], 0xFF0000u);
    EXPECT_EQ(palette.colours[27], 0x000000u);
    EXPECT_EQ(palette.colours[28], 0x000000u);
    const std::uint32_t greys[4] = {0x999999, 0x777777, 0x555555, 0x333333};
    for (int i = 3; i <= 6; ++i) EXPECT_EQ(palette.colours[i], greys[i - 3]);
    EXPECT_EQ(palette.colours[19], 0x306090u);
    // Fixed colours snap to the nearest palette entry.
    EXPECT_EQ(palette.colours[32 + 17], 0x808080u);  // 0x778BDB
    EXPECT_EQ(palette.colours[32 + 28], 0xFF0000u);  // 0x8C0E0E, a dark blue

    ColourTables sixteen;
    buildColourTables(sixteen, 16, systemColours());
    EXPECT_EQ(sixteen.colours[15], 0xFF0000u);
    EXPECT_EQ(sixteen.colours[2], 0xC0C0C0u);
    EXPECT_EQ(sixteen.colours[9], 0x00FFFFu);
    EXPECT_EQ(sixteen.colours[12], 0xFFFFFFu);
}

TEST(ColourTables, BitmapColourTableAndSpriteMap) {
    ColourTables t;
    buildColourTables(t, -1, systemColours());
    // Blue-green-red order.
    EXPECT_EQ(t.dibColours[11].red, 0xDD);
    EXPECT_EQ(t.dibColours[11].blue, 0);
    EXPECT_EQ(t.dibColours[8].blue, 0x80);
    EXPECT_EQ(t.dibColours[1].red, 233);
    EXPECT_EQ(t.dibColours[1].green, 230);
    EXPECT_EQ(t.dibColours[1].blue, 224);
    EXPECT_EQ(t.dibColours[32 + 24].red, 0x3C);
    EXPECT_EQ(t.dibColours[64].red, 0);
    EXPECT_EQ(t.dibColours[64 + 31].red, 238 * 31 / 32);
    EXPECT_EQ(t.dibColours[64 + 31].green, 238 * 31 / 32);
    EXPECT_EQ(t.dibColours[64 + 31].blue, 206 * 31 / 32);
    EXPECT_EQ(t.dibColours[96].red, 0);
    EXPECT_EQ(t.dibColours[255].green, 0);
    const std::uint8_t sprite[16] = {255, 7, 247, 31, 248, 248, 248, 0, 4, 251, 250, 249, 246, 2, 3, 9};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.spriteColourMap[i], sprite[i]);
}

TEST(ColourSelection, SystemColoursAsTheyStandAndHighlightsPrintBlack) {
    resetRenderUnderTest();
    initColourTables(renderUnderTest());
    ColourTables& t = renderUnderTest().colourTables;
    t.colours[17] = 0x123456;
    selectDrawColour(renderUnderTest(), 17);
    EXPECT_EQ(renderUnderTest().drawing.drawColour, 0x123456u);
    selectDrawColour(renderUnderTest(), 11);
    EXPECT_EQ(renderUnderTest().drawing.drawColour, 0x0000DDu);
    selectNotationColour(renderUnderTest(), 56);
    EXPECT_EQ(renderUnderTest().drawing.drawColour, t.colours[56]);
    renderUnderTest().drawing.printing = true;
    selectNotationColour(renderUnderTest(), 56);
    EXPECT_EQ(renderUnderTest().drawing.drawColour, 0u);
    EXPECT_EQ(printColourIndex(renderUnderTest(), 57), 7);
    EXPECT_EQ(printColourIndex(renderUnderTest(), 15), 15);
    // An index outside the table leaves the colour alone.
    setDrawColour(renderUnderTest().drawing, 0xABCDEF);
    selectDrawColour(renderUnderTest(), 64);
    EXPECT_EQ(renderUnderTest().drawing.drawColour, 0xABCDEFu);
    resetRenderUnderTest();
}

// A frame drawn in XOR colours turns the one entry into the other where it
// passes (either way), and drawing it again takes it away; choosing a colour
// afterwards draws plainly again.
TEST(ColourSelection, XorColoursSwapTheirTwoEntriesAndASecondDrawingRemovesTheFrame) {
    resetRenderUnderTest();
    initColourTables(renderUnderTest());
    const ColourTables& t = renderUnderTest().colourTables;
    const QRgb a = toQColor(t.colours[56]).rgb(), b = toQColor(t.colours[1]).rgb();
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(b);
    for (int y = 0; y < 30; ++y) image.setPixel(20, y, a);  // a line of the other colour
    const QImage before = image;
    {
        QPainter painter(&image);
        DrawContext dc(painter);
        ScopedDrawTarget target(renderUnderTest().drawing, dc);
        setXorColour(renderUnderTest(), 56, 1);
        gdiFrameRect(renderUnderTest().drawing, 5, -25, 30, 20, 2);  // target rows 5 .. 24
        const QImage framed = image;
        EXPECT_EQ(framed.pixel(10, 5), a);   // the top edge over b
        EXPECT_EQ(framed.pixel(20, 5), b);   // and over a
        EXPECT_EQ(framed.pixel(5, 15), a);   // the left edge
        EXPECT_EQ(framed.pixel(15, 15), b);  // inside: untouched
        gdiFrameRect(renderUnderTest().drawing, 5, -25, 30, 20, 2);
        EXPECT_EQ(image, before);
        selectDrawColour(renderUnderTest(), 7);
        gdiFillRect(renderUnderTest().drawing, 0, -2, 2, 2);
        EXPECT_EQ(image.pixel(0, 0), toQColor(t.colours[7]).rgb());
    }
    resetRenderUnderTest();
}

TEST(ColourTables, TheBarsAndViewsTakeNoResourcePicturesAndTheSystemCursorsSurviveARerun) {
    // No bar pictures and no cursor pictures ship with the program: the bars
    // draw their own faces and the views take the system's shapes.
    resetRenderUnderTest();
    initColourTables(renderUnderTest());
    for (const QImage& image : renderUnderTest().barBitmaps.bitmaps) EXPECT_TRUE(image.isNull());
    const ProgramCursors& cursors = renderUnderTest().cursors;
    for (std::size_t i = 0; i < kProgramCursorResources.size(); ++i) EXPECT_FALSE(cursors.cursors[i]) << i;
    ASSERT_TRUE(cursors.cursors[11]);
    EXPECT_EQ(cursors.cursors[11]->shape(), Qt::IBeamCursor);
    destroyResourceCursors(renderUnderTest().cursors);
    initColourTables(renderUnderTest());
    ASSERT_TRUE(cursors.cursors[10]);
    EXPECT_EQ(cursors.cursors[10]->shape(), Qt::ArrowCursor);
    ASSERT_TRUE(renderUnderTest().drawing.viewCursor);
    EXPECT_EQ(renderUnderTest().drawing.viewCursor->shape(), Qt::ArrowCursor);
    resetRenderUnderTest();
}

}  // namespace
}  // namespace cx
