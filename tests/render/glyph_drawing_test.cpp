// Named glyphs landing where the drawing Parts put their reference points,
// visibility and size rules, clefs and their octave marks, articulations and
// numbers.
#include <gtest/gtest.h>

#include "tests/support/render_under_test.h"
#include "render/glyph_drawing.h"
#include "render/page_unit_drawing.h"
#include "render/render_state.h"
#include "tests/render/render_fixture.h"

namespace cx {
namespace {

using test::inkBox;
using test::inkCount;

// Glyphs at zoom 2 on screen: one page unit is two pixels.
class GlyphDrawing : public test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        pageView(2.0);
        fresh();
    }

    // A fresh image at two logical units a pixel, with text on its baseline.
    void fresh(double logicalPerPixel = 2.0) {
        newImage(400, 300, logicalPerPixel);
        dc_->baselineAlignment = true;
        dc_->transparentText = true;
        selectDrawColour(renderUnderTest(), kColourBlack);
    }

    QRect drawn(const char* name, double x, double y, bool alternate = false) {
        fresh();
        EXPECT_EQ(drawNamedGlyph(renderUnderTest(), name, x, y, alternate, -1), 1) << name;
        return inkBox(finish());
    }
};

TEST_F(GlyphDrawing, NoteHeadsSitOnTheirStemSide) {
    // Stem down: the head starts at the point, 8 units wide, centred on it.
    const QRect down = drawn("chead", 50, -40);
    EXPECT_NEAR(down.left(), 100, 1);
    EXPECT_NEAR(down.right(), 115, 1);
    EXPECT_NEAR((down.top() + down.bottom()) / 2.0, 80, 1);
    // Stem up (the alternate form): the head ends at the point.
    const QRect up = drawn("chead", 50, -40, true);
    EXPECT_NEAR(up.right(), 99, 1);
    EXPECT_NEAR(up.left(), 84, 1);
    const QRect half = drawn("mhead", 50, -40, true);
    EXPECT_NEAR(half.right(), 99, 1);
}

TEST_F(GlyphDrawing, SignsDigitsAndFlagsLandOnTheirReferencePoints) {
    const QRect sharp = drawn("sharp", 50, -60);
    EXPECT_NEAR(sharp.left(), 100, 1);
    EXPECT_NEAR((sharp.top() + sharp.bottom()) / 2.0, 120, 1.5);
    // Time-signature digits stand on the point, two staff spaces high.
    const QRect four = drawn("ts4", 50, -60);
    EXPECT_NEAR(four.bottom(), 119, 1);
    EXPECT_NEAR(four.height(), 24, 1.5);
    // An eighth flag of an up stem hangs from 19 units above its point.
    const QRect flag = drawn("flagu1", 50, -60);
    EXPECT_NEAR(flag.top(), 120 - 38, 1.5);
    // The treble clef on a staff whose top line is 40 units down.
    const ClefGlyph clef = getClefGlyph(0, 20, -40, -64, 6, false);
    const QRect treble = drawn(clef.name, clef.gx, clef.gy);
    EXPECT_NEAR(treble.top(), 2 * (40 - 1.6 * 6) - 2, 2);     // at its point
    EXPECT_NEAR(treble.bottom(), 2 * (58 + 2.54 * 6), 2);      // 2.54 spaces below the G line
}

TEST_F(GlyphDrawing, SmallGlyphFontsAreTwoThirdsAndFourNinths) {
    const int full = drawn("sbhead", 50, -40).width();
    setCueMode(renderUnderTest(), true);
    const int cue = drawn("sbhead", 50, -40).width();
    currentStaff(true);
    const int cueSmall = drawn("sbhead", 50, -40).width();
    EXPECT_NEAR(cue, full * 2 / 3.0, 1.5);
    EXPECT_NEAR(cueSmall, full * 4 / 9.0, 1.5);
}

TEST_F(GlyphDrawing, DotIsABoxAtLowZoomOnScreen) {
    pageView(1.33);
    fresh();
    drawNamedGlyph(renderUnderTest(), "dot", 50, -40, false, 0);
    const QImage& low = finish();
    EXPECT_EQ(inkBox(low).size(), QSize(2, 2));
    EXPECT_EQ(inkCount(low), 4);

    pageView(2.0);
    fresh();
    drawNamedGlyph(renderUnderTest(), "dot", 50, -40, false, 0);
    const QRect glyph = inkBox(finish());
    EXPECT_GT(glyph.width(), 3);
    EXPECT_NEAR(glyph.center().x(), 100, 1);
    EXPECT_NEAR(glyph.center().y(), 80, 1);

    // Printing always draws the glyph (16 logical units to the pixel).
    pageView(1.33);
    renderUnderTest().drawing.printing = true;
    renderUnderTest().view.zoom = 1;
    fresh(16.0);
    buildGlyphFonts(renderUnderTest(), true);
    drawNamedGlyph(renderUnderTest(), "dot", 50, -40, false, 0);
    EXPECT_GT(inkBox(finish()).width(), 1);
}

TEST_F(GlyphDrawing, GlyphOnTheVisibleBoxEdgeIsSkippedOnScreenOnly) {
    ScoreViewMetrics& m = renderUnderTest().view;
    m.zoom = 1;
    setClipBox(renderUnderTest().view, 100, 0, 300, 300);  // left edge at page x 75
    ASSERT_DOUBLE_EQ(m.clipLeft, 75);
    fresh();
    EXPECT_EQ(drawGlyphIfVisible(renderUnderTest(), "chead", 75, -50, false, 0), 0);
    EXPECT_EQ(drawGlyphIfVisible(renderUnderTest(), "chead", 75.9, -50, false, 0), 0);
    EXPECT_EQ(drawGlyphIfVisible(renderUnderTest(), "chead", 76, -50, false, 0), 1);
    renderUnderTest().drawing.printing = true;
    EXPECT_EQ(drawGlyphIfVisible(renderUnderTest(), "chead", 75, -50, false, 0), 1);
    renderUnderTest().drawing.printing = false;
    renderUnderTest().drawing.measureOnly = true;
    EXPECT_EQ(drawGlyphIfVisible(renderUnderTest(), "chead", 150, -50, false, 0), 0);
    EXPECT_FALSE(isGlyphBoxVisible(renderUnderTest(), 0, 0, 1, 1));
    renderUnderTest().drawing.measureOnly = false;
    EXPECT_TRUE(isGlyphBoxVisible(renderUnderTest(), -1e6, 0, 1, 1));
    EXPECT_EQ(drawNamedGlyph(renderUnderTest(), "no such glyph", 150, -50, false, 0), 0);
    EXPECT_FALSE(renderUnderTest().glyphFonts.selected);
}

TEST_F(GlyphDrawing, ArticulationFlagsAboveAByteSelectOneMark) {
    // The ink of drawArticulations against the ink of the named marks alone.
    auto articulations = [&](int flags, bool below) {
        fresh();
        drawArticulations(renderUnderTest(), flags, 60, -60, below);
        return inkBox(finish());
    };
    const QRect aboveOnly = articulations(0x0103, false);
    EXPECT_EQ(aboveOnly, drawn("fermatau", 60, -60));
    const QRect belowOnly = articulations(0x0103, true);
    EXPECT_EQ(belowOnly, drawn("fermatad", 60, -60));
    // Bits: accent and marcato at the same point.
    const QRect both = articulations(1 | 2, false);
    EXPECT_EQ(both, drawn("accent", 60, -60) | drawn("marcatou", 60, -60));
    EXPECT_TRUE(articulations(0x0900, false).isEmpty());
}

TEST_F(GlyphDrawing, NumbersAdvanceTenUnitsADigit) {
    drawNumberGlyphs(renderUnderTest(), 20, -60, 17);
    const QImage img = finish();
    EXPECT_NEAR(inkBox(img).left(), 40, 1);
    // The second digit starts 10 units (20 pixels) after the first.
    const QRect seven = inkBox(img.copy(60, 0, 100, 300)).translated(60, 0);
    EXPECT_EQ(seven, drawn("ts7", 30, -60));
}

TEST(ClefGlyph, PositionsAndLineOffsets) {
    struct Case {
        int type;
        bool cue;
        const char* name;
        int line;
        double gx, gy, ux, uy;
        int offset;
    };
    const double g = 6, x = 10, top = -40, bottom = -64, m = 0.666;
    const Case cases[] = {
        {0, false, "tclef", 4, x + 1.4 * g, top + 1.6 * g, x + g, bottom - 1.55 * g, -1},
        {1, true, "tclef", 4, x + 1.4 * g * m, top + 0.08 * g, x + g * m, bottom - 0.7 * g, 0},
        {12, false, "tclef", 4, x + 1.4 * g, top + 1.6 * g, x + g, bottom - 1.55 * g, 0},
        {2, false, "aclef", 3, x + 1.5 * g, top + g, x + 1.5 * g, bottom, -2},
        {5, true, "aclef", 3, x + 1.5 * g * m, top, x + 1.5 * g * m, bottom + 0.8 * g, 1},
        {6, false, "bclef", 2, x + 0.6 * g, top, x + 0.15 * g, bottom + 0.8 * g, -1},
        {7, true, "bclef", 2, x + 0.6 * g * m, top - 0.4 * g, x + 0.15 * g * m, bottom + 1.4 * g, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const ClefGlyph r = getClefGlyph(c.type, x, top, bottom, g, c.cue);
        EXPECT_STREQ(r.name, c.name);
        EXPECT_EQ(r.line, c.line);
        EXPECT_DOUBLE_EQ(r.gx, c.gx);
        EXPECT_DOUBLE_EQ(r.gy, c.gy);
        EXPECT_DOUBLE_EQ(r.ux, c.ux);
        EXPECT_DOUBLE_EQ(r.uy, c.uy);
        EXPECT_EQ(r.lineOffset, c.offset);
    }
    EXPECT_EQ(getClefGlyph(3, 0, 0, 0, 6, false).lineOffset, -1);
    EXPECT_EQ(getClefGlyph(4, 0, 0, 0, 6, false).lineOffset, 0);
}

TEST_F(GlyphDrawing, OctaveMarksReportTheirExtents) {
    struct Case {
        int type;
        bool cue, small;
        int above, below;
    } cases[] = {
        {1, false, false, 0, 10}, {1, true, false, 0, 6},  {1, false, true, 0, 6},  {2, false, false, 9, 0},
        {2, true, false, 6, 0},   {2, false, true, 6, 0},  {3, false, false, 0, 9}, {4, false, false, 10, 0},
        {4, true, true, 4, 0},    {0, false, false, 0, 0}, {5, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        currentStaff(c.small);
        int above = -1, below = -1;
        drawClefOctaveMark(renderUnderTest(), c.type, 50, -40, 50, -70, above, below, c.cue);
        EXPECT_EQ(above, c.above) << c.type;
        EXPECT_EQ(below, c.below) << c.type;
    }
    // The mark under the clef stands f units below its anchor.
    currentStaff(false);
    fresh();
    int above, below;
    drawClefOctaveMark(renderUnderTest(), 1, 50, -40, 50, -70, above, below, false);
    EXPECT_NEAR(inkBox(finish()).bottom(), 2 * 80 - 1, 1);
}

TEST(AccidentalColumnWidth, ByType) {
    const int widths[] = {0, 7, 8, 7, 10, 13, 14, 14, 0};
    for (int type = 0; type < 9; ++type) EXPECT_EQ(accidentalColumnWidth(type), widths[type]) << type;
    EXPECT_EQ(accidentalColumnWidth(-1), 0);
}

}  // namespace
}  // namespace cx
