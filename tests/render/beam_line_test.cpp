// The beam line fitted through the stem ends of a beam group, the heights a
// slur or tie curve reaches, and the text of text records.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/render_under_test.h"
#include "render/beam_spanner_drawing.h"
#include "render/drawing_state.h"
#include "render/record_drawing_support.h"
#include "render/render_state.h"

namespace cx {
namespace {

TEST(BeamLine, SlopesAreLimitedFlattenedOrKept) {
    struct Case {
        std::vector<double> x, y;
        bool mixed;
        double slope;
        bool changed;
    };
    const Case cases[] = {
        // Two eighths 10 apart over 20: too steep.
        {{100, 120}, {-50, -40}, false, 1.0 / 6, true},
        {{100, 120}, {-50, -40}, true, 1.0 / 3, true},
        {{100, 120}, {-40, -50}, false, -1.0 / 6, true},
        // Four notes on a slope of 0.05 are drawn flat.
        {{100, 120, 140, 160}, {-50, -49, -48, -47}, false, 0, true},
        // A slope of 0.1 is kept.
        {{0, 40, 80}, {0, 4, 8}, false, 0.1, false},
    };
    for (const Case& c : cases) {
        double slope = 9, intercept = 9;
        EXPECT_EQ(fitBeamLine(c.x, c.y, slope, intercept, c.mixed), c.changed);
        EXPECT_NEAR(slope, c.slope, 1e-9);
    }
    double slope = 9, intercept = 9;
    const std::vector<double> kept{0, 40, 80}, keptY{0, 4, 8};
    fitBeamLine(kept, keptY, slope, intercept, false);
    EXPECT_NEAR(intercept, 0, 1e-9);
}

TEST(BeamLine, StemsAtOneXGiveAHorizontalLine) {
    double slope = 9, intercept = 9;
    const std::vector<double> x{50, 50, 50}, y{-10, -20, -30};
    EXPECT_FALSE(fitBeamLine(x, y, slope, intercept, false));
    EXPECT_EQ(slope, 0);
    EXPECT_EQ(intercept, 0);
}

TEST(BeamLine, AGroupOfAThousandNotesIsFittedWhole) {
    // Far more points than a fixed table of 256 would hold; the last ones
    // pull the line as much as the first.
    std::vector<double> x, y;
    for (int i = 0; i < 1024; ++i) {
        x.push_back(8.0 * i);
        y.push_back(-(i < 256 ? 0.0 : 0.15 * 8 * (i - 256)));
    }
    double slope = 0, intercept = 0;
    fitBeamLine(x, y, slope, intercept, false);
    EXPECT_LT(slope, -0.1);
    EXPECT_GT(slope, -1.0 / 6);
}

TEST(SlurCurve, ReportsTheLowestAndHighestOfItsEndsAndApex) {
    DrawingState& ds = renderUnderTest().drawing;
    ds.measureOnly = true;
    struct Case {
        int shape;
        double x1, x2, y1, y2;
        double lowest, highest;
    };
    const Case cases[] = {
        // Bit 7: the apex lies (shape & 0x7F) x width / 127 above the ends' middle.
        {0x80 | 127, 0, 127, -100, -100, -100, 27},
        {0x80 | 20, 0, 127, -100, -90, -100, -75},
        // Without it, below.
        {20, 0, 127, -100, -90, -115, -90},
        {0, 10, 50, -60, -60, -60, -60},
    };
    for (const Case& c : cases) {
        double lowest = 0, highest = 0;
        drawSlurCurve(renderUnderTest(), 64, c.shape, c.x1, c.x2, c.y1, c.y2, lowest, highest);
        EXPECT_EQ(lowest, c.lowest) << c.shape;
        EXPECT_EQ(highest, c.highest) << c.shape;
    }
    ds.measureOnly = false;
}

TEST(TextRecordText, TakesTheTextFromItsFieldsToTheRecordsEnd) {
    const std::uint8_t wide[] = {0x2F, 8, 0, 1, 2, 'H', 0, 'i', 0, 0x21};
    EXPECT_EQ(textRecordText(wide, 9, 5, 5), u"Hi");
    // An odd trailing byte, a start beyond the record and an empty text give
    // no characters beyond what is whole.
    EXPECT_EQ(textRecordText(wide, 8, 5, 5), u"H");
    EXPECT_EQ(textRecordText(wide, 9, 12, 5), u"");
    EXPECT_EQ(textRecordText(wide, 5, 5, 5), u"");
    // A terminator ends the text.
    const std::uint8_t ended[] = {0x2F, 6, 0, 'A', 0, 0, 0, 'B', 0};
    EXPECT_EQ(textRecordText(ended, 9, 3, 5), u"A");
    // Records before version 3 hold 8-bit text.
    const std::uint8_t narrow[] = {0x2F, 5, 1, 2, 'O', 'k'};
    EXPECT_EQ(textRecordText(narrow, 6, 4, 2), u"Ok");
}

}  // namespace
}  // namespace cx
