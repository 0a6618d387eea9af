// Score view metrics: zoom snapping, the split pane, the page transform and
// visible box, size rules, staff-row joins, fit zoom and repaint rectangles.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/render_under_test.h"
#include "render/page_unit_drawing.h"
#include "render/performance_mode_state.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "render/score_view_invalidation.h"
#include "render/staff_row_joins.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"
#include "score/score_model.h"
#include "tests/render/render_fixture.h"

namespace cx {
namespace {

using test::inkBox;

// Checks the arithmetic between page units, logical units and window pixels, and the drawing and
// repaint code that rests on it. The render state under test is shared by the whole code: a test
// sets its zoom, origin and drawing flags directly and replaces its service callbacks with
// lambdas, then calls one function and compares numbers, pixels or recorded calls. Order matters
// in several tests, since the clip box is computed from the zoom and origin in force at that
// moment, and a refresh of the split also changes the zoom. Page y grows upwards, so places on the
// page have negative y.
class ScoreView : public test::RenderFixture {};

TEST_F(ScoreView, ZoomSnapsNearOneTwoAndOnePointThreeThree) {
    struct ViewRepaints : ScoreDocumentObserver {
        int count = 0;
        void viewChanged() override { ++count; }
    } repaints;
    const ScopedObserver<ScoreDocumentObserver> registered(scoreDocumentObservers(), repaints);
    // A reference, so later reads see the live count.
    const int& invalidated = repaints.count;
    int rowsCleared = 0;
    renderUnderTest().services.clearStaffRowTable = [&] { ++rowsCleared; };
    // A zoom within about 0.01 of 1, 1.33 or 2 is pulled onto it; beyond that it is kept as asked.
    // So 0.99 becomes 1 while 0.985 stays, and 1.32 becomes 1.33 while 1.345 stays.
    const std::pair<double, double> cases[] = {{1.005, 1.0},  {0.99, 1.0},  {0.985, 0.985}, {1.335, 1.33},
                                               {1.32, 1.33},  {1.345, 1.345}, {2.01, 2.0},   {1.98, 1.98}};
    for (const auto& [asked, stored] : cases) {
        setScoreZoom(renderUnderTest(), asked, false);
        EXPECT_DOUBLE_EQ(renderUnderTest().view.zoom, stored) << asked;
    }
    // All calls so far passed false as the last argument, so observers were not told. The next
    // call passes true and accounts for the one repaint and the one cleared row table.
    EXPECT_EQ(invalidated, 0);
    setScoreZoomTimes133(renderUnderTest(), 1.0, true);
    EXPECT_DOUBLE_EQ(renderUnderTest().view.zoom, 1.33);
    EXPECT_EQ(invalidated, 1);
    EXPECT_EQ(rowsCleared, 1);
    // The glyph fonts follow the zoom.
    ASSERT_TRUE(renderUnderTest().glyphFonts.fonts[0]);
    // The height is taken at twice the zoom: 900 * 2.66 / 10 = 239.4, rounded to 239 and stored as
    // a negative number.
    EXPECT_EQ(renderUnderTest().glyphFonts.fonts[0]->logicalHeight, -int(std::trunc(900 * 2.66 / 10 + 0.5)));
}

TEST_F(ScoreView, SplitPaneHeight) {
    renderUnderTest().services.scoreFrameClientSize = [] { return QSize(500, 300); };
    ScoreViewMetrics& m = renderUnderTest().view;
    m.splitRowHeight = 120;
    m.zoom = 2;
    // The row height times the zoom would be 240, more than a frame 300 pixels high allows, so the
    // pane is capped at 137. The 60 below gives 120, which fits under the cap.
    EXPECT_EQ(getSplitPaneHeight(renderUnderTest()), 137);
    m.splitRowHeight = 60;
    EXPECT_EQ(getSplitPaneHeight(renderUnderTest()), 120);
    m.splitRowHeight = kNotSplit;
    // kNotSplit is tested for and not multiplied, so the pane has no height at all.
    EXPECT_EQ(getSplitPaneHeight(renderUnderTest()), 0);
}

TEST_F(ScoreView, PixelSizesAndPrintScale) {
    ScoreViewMetrics& m = renderUnderTest().view;
    m.zoom = 2;
    // On screen a width below a pixel is raised to slightly more than one, 0.505 at zoom 2, and
    // keeps its sign. Zero is widened to the positive side, and 0.6 is already wide enough.
    const std::pair<double, double> widths[] = {{0.3, 0.505}, {-0.3, -0.505}, {0.0, 0.505}, {0.6, 0.6}};
    for (const auto& [in, out] : widths) {
        double w = in;
        widenToPixel(renderUnderTest(), w);
        EXPECT_DOUBLE_EQ(w, out) << in;
    }
    EXPECT_DOUBLE_EQ(printScale(renderUnderTest()), 2.0);
    EXPECT_NEAR(onePixel(renderUnderTest()), 0.5, 1e-12);
    renderUnderTest().drawing.printing = true;
    double w = 0.3;
    widenToPixel(renderUnderTest(), w);
    // A printer's pixels are far finer, so thin widths are left alone while printing.
    EXPECT_DOUBLE_EQ(w, 0.3);
    EXPECT_DOUBLE_EQ(printScale(renderUnderTest()), 16.0);
    // One pixel is now 1 / (16 * 2): the print scale takes part as well as the zoom.
    EXPECT_NEAR(onePixel(renderUnderTest()), 1.0 / 32, 1e-12);
    renderUnderTest().drawing.narrowMode = true;
    renderUnderTest().services.pageSizeInPageUnits = [] { return QSize(1500, 2000); };
    // Narrow mode keeps coordinates within 16383: a page 2000 high gets a scale of about 8.19. For
    // a height of 800 the quotient would be 20.5, so the usual 16 stays the upper limit.
    EXPECT_DOUBLE_EQ(printScale(renderUnderTest()), 16383.0 / 2000);
    renderUnderTest().services.pageSizeInPageUnits = [] { return QSize(500, 800); };
    EXPECT_DOUBLE_EQ(printScale(renderUnderTest()), 16.0);
    EXPECT_DOUBLE_EQ(thinLineWidth(renderUnderTest()), 0.71);
    EXPECT_DOUBLE_EQ(thickLineWidth(renderUnderTest()), 3.5);
}

TEST_F(ScoreView, PageUnitsMapThroughOriginZoomPaintCornerAndScale) {
    ScoreViewMetrics& m = renderUnderTest().view;
    m.zoom = 1.5;
    // 16 / 1.5 = 10.67 and 31 / 1.5 = 20.67; the origin keeps the whole units 10 and 20.
    setScoreViewOrigin(renderUnderTest().view, 16, 31);
    EXPECT_DOUBLE_EQ(m.originX, 10);
    EXPECT_DOUBLE_EQ(m.originY, 20);
    setClipBox(renderUnderTest().view, 30, 40, 330, 240);
    EXPECT_EQ(m.paintX, 30);
    EXPECT_EQ(m.paintY, 40);
    // X(x) = floor(2 ((10 + x) 1.5 - 30)), Y(y) = floor(2 ((20 + y) 1.5 + 40)).
    EXPECT_EQ(pageToLogicalX(renderUnderTest(), 5.1), int(std::floor(2 * ((10 + 5.1) * 1.5 - 30))));
    EXPECT_EQ(pageToLogicalX(renderUnderTest(), -100.0), -330);
    EXPECT_EQ(pageToLogicalY(renderUnderTest(), -50.3), int(std::floor(2 * ((20 - 50.3) * 1.5 + 40))));
    EXPECT_EQ(pageToLogicalSize(renderUnderTest(), 1.0 / 3), 1);
    // Sizes are floored too: -0.1 * 1.5 * 2 = -0.3 becomes -1, so a small negative size doesn't
    // vanish.
    EXPECT_EQ(pageToLogicalSize(renderUnderTest(), -0.1), -1);
    // Values too large for an int stop at its maximum, since converting them directly would be
    // undefined.
    EXPECT_EQ(pageToLogicalX(renderUnderTest(), 1e300), std::numeric_limits<int>::max());
    // The visible box, with its margins.
    EXPECT_DOUBLE_EQ(m.clipLeft, 30 / 1.5 - 10 - 25);
    EXPECT_DOUBLE_EQ(m.clipRight, 330 / 1.5 - 10 + 20);
    EXPECT_DOUBLE_EQ(m.clipTop, 17 - (40 / 1.5 + 20));
    EXPECT_DOUBLE_EQ(m.clipBottom, -(20 + 240 / 1.5) - 42);
    // The zoom and origin are changed first because setClipBox works out the box from them. The
    // box is now -25 to 120 across and 17 down to -142, and points on its edges count as outside.
    m.zoom = 1;
    m.originX = m.originY = 0;
    setClipBox(renderUnderTest().view, 0, 0, 100, 100);
    EXPECT_FALSE(isInClipBox(renderUnderTest(), -25, -50));  // exactly on the left edge
    EXPECT_TRUE(isInClipBox(renderUnderTest(), -24, -50));
    EXPECT_FALSE(isInClipBox(renderUnderTest(), 0, 17));
    EXPECT_FALSE(isInClipBox(renderUnderTest(), 0, -142));
    EXPECT_TRUE(isInClipBox(renderUnderTest(), 119, -141));
}

TEST_F(ScoreView, PageUnitDrawingLandsOnThePage) {
    newImage(200, 200, 2.0);
    pageView(2.0);
    selectDrawColour(renderUnderTest(), 7);
    fillRectPU(renderUnderTest(), 10, -20, 5, -10);  // page x 10..15, 20..30 units down, at zoom 2
    // The width 0.1 is 0.2 pixels at zoom 2 and is widened to one pixel, so the line covers a
    // single row, 20.
    lineFromToPU(renderUnderTest(), 50, -10, 80, -10, 0.1);
    const QImage& img = finish();
    // The copy takes just the left 40 columns to keep the line, which starts at column 100, out of
    // the measured box.
    EXPECT_EQ(inkBox(img.copy(0, 0, 40, 200)), QRect(QPoint(20, 40), QPoint(29, 59)));
    int rows = 0;
    // Column 130 is page x 65, the middle of the line from 50 to 80, away from its ends.
    for (int y = 0; y < 200; ++y) rows += test::isInk(img, 130, y);
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(test::isInk(img, 130, 20));
}

TEST_F(ScoreView, BarlineBarsAndPageEdges) {
    newImage(200, 200, 2.0);
    pageView(1.0);
    bool shade = true;
    renderUnderTest().services.shadeUnhighlightedMusic = [&] { return shade; };
    // The joining part in the shading colour, then the barline in its own.
    EXPECT_DOUBLE_EQ(drawBarlineBars(renderUnderTest(), 20, 10, 20, 40, 24, 11, 2), 25);
    // Held by value because newImage starts another picture further down.
    const QImage bars = finish();
    EXPECT_EQ(QColor(bars.pixel(20, 15)), QColor(0x99, 0x99, 0x99));  // colour 3, rows 10..29
    EXPECT_EQ(QColor(bars.pixel(21, 50)), QColor(0xDD, 0, 0));        // colour 11, rows 40..63
    // Row 35 lies in the gap between the joining part, which ends at 29, and the barline, which
    // begins at 40.
    EXPECT_EQ(QColor(bars.pixel(20, 35)), QColor(Qt::white));

    newImage(200, 200, 1.0);
    renderUnderTest().services.pageExtentWidth = [] { return 150; };
    renderUnderTest().services.scoreFrameClientSize = [] { return QSize(400, 400); };
    renderUnderTest().view.splitRowHeight = 100;
    drawPageEdges(renderUnderTest(), 2, -40);  // edges from target y 39 down to 142 (split pane 100)
    const QImage& edges = finish();
    // Right of the page the surround colour 27, below the top of the pane.
    EXPECT_EQ(QColor(edges.pixel(170, 100)), QColor(0x08, 0x55, 0x97));
    EXPECT_EQ(QColor(edges.pixel(170, 10)), QColor(Qt::white));
    // Left edge: two black lines and a grey one, beside the split pane only.
    EXPECT_EQ(QColor(edges.pixel(1, 50)), QColor(Qt::black));
    EXPECT_EQ(QColor(edges.pixel(2, 50)), QColor(Qt::black));
    EXPECT_EQ(QColor(edges.pixel(3, 50)), QColor(0x77, 0x77, 0x77));
    // Row 160 is below the pane's end at 142, so the left edge is no longer drawn there.
    EXPECT_EQ(QColor(edges.pixel(2, 160)), QColor(Qt::white));
    // Right edge: colour 3 at the page's width, then 1, 2, 2.
    EXPECT_EQ(QColor(edges.pixel(2 + 149, 60)), QColor(0x99, 0x99, 0x99));
    EXPECT_EQ(QColor(edges.pixel(2 + 150, 60)), QColor(0xD8, 0xD8, 0xD8));
    EXPECT_EQ(QColor(edges.pixel(2 + 151, 60)), QColor(0xAA, 0xAA, 0xAA));
}

TEST_F(ScoreView, MeasuringDrawsNothing) {
    pageView(1.0);
    renderUnderTest().drawing.measureOnly = true;
    selectDrawColour(renderUnderTest(), 7);
    fillRectPU(renderUnderTest(), 10, -20, 50, -50);
    lineFromToPU(renderUnderTest(), 0, -5, 100, -5, 1);
    drawDotBox(renderUnderTest(), 30, -30);
    drawPageText(renderUnderTest(), *dc_, 10, 10, u"x");
    // Measuring leaves out the ink but still returns the advanced x, 10 to 14 here and 10 to 15
    // for the dots, so the positions that follow come out as in a real drawing pass.
    EXPECT_DOUBLE_EQ(drawBarlineBars(renderUnderTest(), 10, 0, 5, 0, 5, 7, 1), 14);
    EXPECT_DOUBLE_EQ(drawRepeatDots(renderUnderTest(), 10, 0, 3), 15);
    EXPECT_EQ(test::inkCount(finish()), 0);
}

// The two flags and n are the input; the other three numbers are the expected results for the
// staff alone, the cue alone and both together.
struct ScaleCase {
    bool small, cue;
    int n;
    int staff, cueOnly, both;
};

TEST_F(ScoreView, SmallStaffAndCueScaling) {
    // Each active reduction multiplies by 2/3 and the result is cut towards zero: 10 gives 6, both
    // together give 4, and -10 gives -6 where a floor would give -7. A value of 1 shrinks to 0.
    const ScaleCase cases[] = {
        {false, false, 10, 10, 10, 10}, {true, false, 10, 6, 10, 6}, {false, true, 10, 10, 6, 6},
        {true, true, 10, 6, 6, 4},      {true, true, -10, -6, -6, -4}, {true, false, 1, 0, 1, 0},
    };
    for (const ScaleCase& c : cases) {
        currentStaff(c.small);
        setCueMode(renderUnderTest(), c.cue);
        EXPECT_EQ(scaleIntForStaff(renderUnderTest(), c.n), c.staff);
        EXPECT_EQ(scaleIntForCue(renderUnderTest(), c.n), c.cueOnly);
        EXPECT_EQ(scaleIntForStaffAndCue(renderUnderTest(), c.n), c.both);
        // The glyph size index counts the active reductions, so it runs from 0 to 2.
        EXPECT_EQ(glyphSizeIndex(renderUnderTest()), int(c.small) + int(c.cue));
    }
    currentStaff(true);
    setCueMode(renderUnderTest(), true);
    EXPECT_DOUBLE_EQ(scaleForStaff(renderUnderTest(), 9), 6);
    EXPECT_DOUBLE_EQ(scaleForStaffAndCue(renderUnderTest(), 9), 4);
    // Small staff and cue are both on here, yet beams shrink by a single factor of 2/3.
    EXPECT_DOUBLE_EQ(beamThickness(renderUnderTest()), 2 * 2.0 / 3);
    EXPECT_DOUBLE_EQ(beamSpacing(renderUnderTest()), 4 * 2.0 / 3);
    // A small staff has a unit of 4 instead of 6. Indices outside the score, -1 and 1000, fall
    // back to the full-size 6.
    EXPECT_EQ(getStaffSpaceUnit(scoreModel(), 2), 4);
    EXPECT_EQ(getStaffSpaceUnit(scoreModel(), 1), 6);
    EXPECT_EQ(getStaffSpaceUnit(scoreModel(), -1), 6);
    EXPECT_EQ(getStaffSpaceUnit(scoreModel(), 1000), 6);
}

TEST_F(ScoreView, JoinedBarlineListKeepsItsLastSlot) {
    // The count stops at 199. From the 200th point on, each new one overwrites the last slot, so
    // the list never runs past its end and still gives the newest point, 249.
    for (int i = 0; i < 250; ++i) addJoinedBarline(renderUnderTest().view, i, -i);
    EXPECT_EQ(renderUnderTest().view.joinedBarlineCount, 199);
    double x, y;
    getJoinedBarline(renderUnderTest().view, x, y);
    EXPECT_EQ(x, 249);
    EXPECT_EQ(y, -249);
    // A new row starts counting again and reads the row above's points.
    clearJoinedBarlines(renderUnderTest().view);
    getJoinedBarline(renderUnderTest().view, x, y);
    EXPECT_EQ(x, 0);
    addJoinedBarline(renderUnderTest().view, 7, 8);
    getJoinedBarline(renderUnderTest().view, x, y);
    EXPECT_EQ(x, 1);
}

// Page rows for the staff-row tests: key, name, tablature, small, lines.
void setRows(std::vector<StaffRowInfo> rows) {
    // Each lambda keeps its own copy of the rows, so a change of rows needs another call to
    // setRows. The at() below throws for a row outside the list, which makes a stray index fail
    // the test.
    renderUnderTest().services.staffRowCount = [rows] { return int(rows.size()); };
    renderUnderTest().services.staffRowInfo = [rows](int r) { return rows.at(std::size_t(r)); };
}

TEST_F(ScoreView, RowsJoinWhenTheyContinueTheSameStaff) {
    setRows({
        {1, "Violin", false, false, 5},  // 0
        {1, "Violin", false, false, 5},  // 1 joined to 0
        {1, "Viola", false, false, 5},   // 2 other name
        {2, "", false, false, 5},        // 3 other key
        {2, "", false, false, 4},        // 4 line counts differ
        {2, "", false, false, 2},        // 5
        {2, "", false, false, 3},        // 6 both at most 3 lines
        {2, "", true, false, 3},         // 7 tablature differs
        {2, "", true, false, 3},         // 8
    });
    // Entry r tells whether row r joins the row above it, so row 0 is false. Line counts must be
    // equal or both at most 3: 5 and 4 don't join, 2 and 3 do.
    const bool match[] = {false, true, false, false, false, false, true, false, true};
    for (int r = 0; r < 9; ++r) EXPECT_EQ(staffRowsMatch(renderUnderTest().services, r), match[r]) << r;
    EXPECT_FALSE(staffRowsMatch(renderUnderTest().services, 9));
    // The key alone is compared here, so row 2 counts although its name differs from row 1.
    EXPECT_TRUE(rowsShareStaffKey(renderUnderTest().services, 2));
    EXPECT_FALSE(rowsShareStaffKey(renderUnderTest().services, 3));
    EXPECT_TRUE(staffRowsMatchNext(renderUnderTest().services, 0));
    EXPECT_FALSE(staffRowsMatchNext(renderUnderTest().services, 8));
    // A row is joined if it matches either neighbour: row 0 through the row below it, row 5
    // through row 6. Row 2 matches neither.
    EXPECT_TRUE(isJoinedStaffRow(renderUnderTest().services, 0));
    EXPECT_FALSE(isJoinedStaffRow(renderUnderTest().services, 2));
    EXPECT_TRUE(isJoinedStaffRow(renderUnderTest().services, 5));
}

TEST_F(ScoreView, JoinedRowsGetOneBraceAndTheirLabel) {
    newImage(300, 300, 2.0);
    pageView(1.0);
    setRows({{1, "", false, false, 5}, {1, "", false, false, 5}, {2, "", false, false, 5}});
    std::vector<std::vector<int>> labels;
    renderUnderTest().services.drawStaffLabel = [&](int colour, int a, int b, int row, int y) {
        labels.push_back({colour, a, b, row, y});
    };
    std::deque<JoinedRowRecord> queue;
    // The first row of a group adds nothing to the queue, but its top, 40, is kept and turns up as
    // savedTop in the record of row 1. The rows must therefore be queued from top to bottom.
    queueJoinedRow(renderUnderTest(), 0, 60, 40, 64, 5, 6, queue);    // starts the group
    queueJoinedRow(renderUnderTest(), 1, 60, 126, 150, 5, 6, queue);  // joined: queued
    queueJoinedRow(renderUnderTest(), 2, 60, 212, 236, 5, 6, queue);  // next staff
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].row, 1);
    EXPECT_EQ(queue[0].savedTop, 40);
    EXPECT_TRUE(queue[0].pending);
    drawJoinedRowBrace(renderUnderTest(), queue[0]);
    const QRect brace = inkBox(finish());
    // The brace spans the group from the first top to the last bottom, just
    // left of the rows.
    EXPECT_NEAR(brace.top(), 40, 2);
    EXPECT_NEAR(brace.bottom(), 150, 2);
    EXPECT_NEAR(brace.left(), 50, 1);
    EXPECT_LE(brace.right(), 59);
    ASSERT_EQ(labels.size(), 1u);
    // The label is centred on the group: half its height of 110 is 55, so y is -150 + 55 - 4 =
    // -99. The 5 and 6 given when queueing come through unchanged.
    EXPECT_EQ(labels[0], (std::vector<int>{7, 5, 6, 1, int(std::trunc(-150 + 55 - 4))}));

    // With unhighlighted music shaded the group's one label is grey, and
    // black while the current row is one of its rows, the lower one too (the
    // row draws no label of its own).
    renderUnderTest().services.shadeUnhighlightedMusic = [] { return true; };
    for (const auto& [current, colour] : {std::pair{2, 3}, std::pair{0, 7}, std::pair{1, 7}}) {
        // The colour is decided when the brace is drawn, not when the row is queued, so one record
        // can be drawn again for each current row.
        renderUnderTest().editor.currentStaffRow = current;
        labels.clear();
        drawJoinedRowBrace(renderUnderTest(), queue[0]);
        ASSERT_EQ(labels.size(), 1u) << "current row " << current;
        EXPECT_EQ(labels[0][0], colour) << "current row " << current;
    }
}

TEST_F(ScoreView, SplitIsDecidedFromTheRowsOfAScannedPage) {
    ScoreViewServices& s = renderUnderTest().services;
    int measuringPasses = 0;
    s.updateScoreWindowNow = [&] {
        // The row positions come from a pass over the page that must not draw, so measureOnly has
        // to be on during the window update and off again afterwards.
        EXPECT_TRUE(renderUnderTest().drawing.measureOnly);
        ++measuringPasses;
    };
    // Without score pages the answer comes at once and no measuring pass is spent.
    EXPECT_EQ(refreshScoreSplitAndZoom(renderUnderTest()), kNotSplit);
    EXPECT_EQ(measuringPasses, 0);

    s.hasScorePages = [] { return true; };
    EXPECT_EQ(refreshScoreSplitAndZoom(renderUnderTest()), kNotSplit);
    EXPECT_EQ(getSplitPaneHeight(renderUnderTest()), 0);
    EXPECT_EQ(measuringPasses, 1);
    EXPECT_FALSE(renderUnderTest().drawing.measureOnly);

    s.currentPageIsScanned = [] { return true; };
    std::vector<int> ys{100, 160, 300, 330};
    // Reads ys by reference, so assigning new positions below is enough to change what the next
    // refresh sees.
    s.staffRowY = [&](int r) { return ys.at(std::size_t(r)); };
    s.drawnRowCount = [] { return 4; };
    setRows({{1, ""}, {1, ""}, {2, ""}, {3, ""}});
    // Only rows 0 and 1 share a key, so their distance of 60 decides: 2 * 60 - 32 = 88.
    EXPECT_EQ(refreshScoreSplitAndZoom(renderUnderTest()), 2 * 60 - 32);
    ys = {100, 200, 300, 330};
    // A distance of 100 gives 168, which is held to the upper limit of 120. The distance of 10
    // below gives -12 and is raised to the lower limit of 60.
    EXPECT_EQ(refreshScoreSplitAndZoom(renderUnderTest()), 120);
    ys = {100, 110, 300, 330};
    EXPECT_EQ(refreshScoreSplitAndZoom(renderUnderTest()), 60);
    // No rows share a key: every neighbour counts.
    setRows({{1, ""}, {2, ""}, {3, ""}, {4, ""}});
    ys = {100, 150, 195, 240};
    // The result, 68, comes from the distance of 50; one of 45 would give 58 and be raised to 60.
    EXPECT_EQ(refreshScoreSplitAndZoom(renderUnderTest()), 2 * 50 - 32);
    s.drawnRowCount = [] { return 0; };
    // With no rows drawn there is no distance to go by, and the split takes the upper limit, 120.
    EXPECT_EQ(refreshScoreSplitAndZoom(renderUnderTest()), 120);
    performanceModeState().performanceMode = true;
    // Performance mode overrides everything set up above.
    EXPECT_EQ(refreshScoreSplitAndZoom(renderUnderTest()), kNotSplit);
}

TEST_F(ScoreView, FitZoomFillsTheWindow) {
    ScoreViewServices& s = renderUnderTest().services;
    s.pageSizeInPageUnits = [] { return QSize(800, 1000); };
    s.pageUnitScale = [] { return 1.0; };
    s.scoreFrameClientSize = [] { return QSize(1000, 800); };
    renderUnderTest().view.splitRowHeight = kNotSplit;
    // The frame loses 104 pixels in width and 26 in height, and the page counts one unit more each
    // way. The smaller quotient wins, here the height with 774 / 1001, and 0.001 is taken off so
    // that the page stays just inside.
    EXPECT_DOUBLE_EQ(computeFitZoom(renderUnderTest()), std::min(896.0 / 801, 774.0 / 1001) - 0.001);
    renderUnderTest().view.splitRowHeight = 100;
    // The split row needs room above the page, so its 100 units are added to the height.
    EXPECT_DOUBLE_EQ(computeFitZoom(renderUnderTest()), std::min(896.0 / 801, 774.0 / 1101) - 0.001);
    s.scoreFrameClientSize = [] { return QSize(100000, 100000); };
    // However large the window is, the zoom stops at 8.
    EXPECT_DOUBLE_EQ(computeFitZoom(renderUnderTest()), 8.0);

    // The refresh applies it when the view fits the window.
    s.hasScorePages = [] { return true; };
    s.fitToWindow = [] { return true; };
    s.scoreFrameClientSize = [] { return QSize(1000, 800); };
    refreshScoreSplitAndZoom(renderUnderTest());
    // The divisor is 1001 again, not 1101: this page is not scanned, so the refresh first drops
    // the split and then computes the zoom.
    EXPECT_DOUBLE_EQ(renderUnderTest().view.zoom, std::min(896.0 / 801, 774.0 / 1001) - 0.001);
    s.scoreFrameClientSize = [] { return QSize(110, 30); };
    refreshScoreSplitAndZoom(renderUnderTest());
    // This tiny frame leaves 6 by 4 pixels, which would give a zoom below 0.01; the lower limit of
    // 0.1 holds.
    EXPECT_DOUBLE_EQ(renderUnderTest().view.zoom, 0.1);
}

TEST_F(ScoreView, RepaintRectanglesInWindowPixels) {
    std::vector<QRect> rects;
    ScoreViewServices& s = renderUnderTest().services;
    s.invalidateViewRect = [&](QWidget*, const QRect& r) { rects.push_back(r); };
    s.drawnRowTop = [](int) { return 100; };
    s.drawnRowBottom = [](int) { return 150; };
    s.pageExtentWidth = [] { return 900; };
    ScoreViewMetrics& m = renderUnderTest().view;
    m.zoom = 2;
    m.originX = 10;
    m.originY = 300;
    invalidateStaffRowRight(renderUnderTest(), 0);
    invalidateStaffRowHead(renderUnderTest(), 0);
    invalidateStaffRowLeft(renderUnderTest(), 0);
    invalidateScoreRect(renderUnderTest(), nullptr, 1, 2, 3, 4);
    ASSERT_EQ(rects.size(), 4u);
    // The row's 100 to 150 is widened by 64 units at both ends, so that marks above and below the
    // staff are repainted too. At zoom 2 and origin 300 this gives pixels 172 to 528.
    const int top = 2 * (300 - 64 - 150), bottom = 2 * (300 + 64 - 100);
    EXPECT_EQ(rects[0], QRect(20, top, 8191 - 20, bottom - top));
    EXPECT_EQ(rects[1], QRect(0, top, 4096, bottom - top));
    EXPECT_EQ(rects[2], QRect(0, top - 1, 900, bottom - top + 1));
    // The arguments are two corners, not a corner and a size: (1 + 10) * 2 = 22 and (2 + 300) * 2
    // = 604, then (3 - 1) * 2 = 4 and (4 - 2) * 2 = 4.
    EXPECT_EQ(rects[3], QRect(22, 604, 4, 4));

    std::vector<std::pair<QRect, int>> highlights;
    s.highlightPageRegion = [&](const QRect& r, int key, int) { highlights.push_back({r, key}); };
    // 1 and 1.5 fall on the same whole unit, so the box has no width and the service isn't called.
    highlightScoreRect(renderUnderTest(), 1, 2, 1.5, 3, 15, 0);  // same whole x: nothing
    highlightScoreRect(renderUnderTest(), 1, -20, 5, -10, 15, 0);
    highlightScoreRect(renderUnderTest(), 1, -20, 5, -10, 3, 0);
    ASSERT_EQ(highlights.size(), 2u);
    // Selection colours widen the box by a unit and a pixel on each side.
    const QRect wide = highlights[0].first;
    EXPECT_EQ(wide.left(), 19);                       // (1 - 1 + 10) * 2 - 1
    EXPECT_EQ(wide.top(), 583);                       // (-10 + 1 + 300) * 2 + 1
    EXPECT_EQ(wide.left() + wide.width(), 33);        // (5 + 1 + 10) * 2 + 1
    EXPECT_EQ(wide.top() + wide.height(), 557);       // (-20 - 1 + 300) * 2 - 1
    // Colour 3 is not widened: x is (1 + 10) * 2 = 22, and the top comes from the first y, (-20 +
    // 300) * 2 = 560.
    EXPECT_EQ(highlights[1].first.left(), 22);
    EXPECT_EQ(highlights[1].first.top(), 560);
}

}  // namespace
}  // namespace cx
