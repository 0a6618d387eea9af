// The labels of the wave view that the pointer can point at: the instrument
// name in the header column beside the note area, and the key and time
// signature bands of the notation rows. Which flags a point sets, and the
// flags that a mouse move over the laid-out view leaves in the hover state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/trackview/view_fixture.h"
#include "trackview/track_pane_rows.h"
#include "trackview/view_labels.h"
#include "trackview/view_mouse.h"
#include "trackview/view_mouse_internal.h"

namespace cx::test {
namespace {

TEST(LabelHover, APointSetsTheFlagOfTheLabelAreaItLiesIn) {
    LabelAreas areas;
    areas.instrument = {4, 32, 154, 300};
    areas.keySignature = {190, 300, 214, 700};
    areas.timeSignature = {214, 300, 240, 700};
    areas.signaturesShown = true;
    struct Case {
        const char* what;
        int x, y;
        bool overStrip;
        LabelHover expected;
    };
    const std::vector<Case> cases = {
        {"middle of the header column", 80, 150, false, {true, false, false}},
        {"its top-left corner", 4, 32, false, {true, false, false}},
        {"its last column and row", 153, 299, false, {true, false, false}},
        {"right of the column (the pitch names)", 154, 150, false, {}},
        {"above the note area", 80, 31, false, {}},
        {"below the label area, in the track pane", 80, 300, false, {}},
        {"the strip of buttons over the column", 20, 40, true, {}},
        {"the key signature band", 200, 400, false, {false, false, true}},
        {"the key band's right edge starts the time band", 214, 400, false, {false, true, false}},
        {"the time signature band", 230, 650, false, {false, true, false}},
        {"past the time band", 240, 400, false, {}},
        {"below the pane", 230, 700, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(labelHoverAt(areas, c.x, c.y, c.overStrip), c.expected) << c.what;

    // Without notation rows the bands the paint left behind count for nothing.
    areas.signaturesShown = false;
    EXPECT_EQ(labelHoverAt(areas, 200, 400, false), LabelHover{}) << "key band, rows not shown";
    EXPECT_EQ(labelHoverAt(areas, 230, 400, false), LabelHover{}) << "time band, rows not shown";
    EXPECT_TRUE(labelHoverAt(areas, 80, 150, false).instrument);
    // A band never drawn (all zero) is nowhere.
    EXPECT_EQ(labelHoverAt(LabelAreas{{}, {}, {}, true}, 0, 0, false), LabelHover{});
}

class ViewLabels : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        oneTrack(20.0, 2.0);
        setWaveViewPort(&port);
    }
    void TearDown() override {
        resetWaveViewMouse();
        ViewTest::TearDown();
    }
    FakeViewPort port;
};

TEST_F(ViewLabels, AMoveOverTheLaidOutViewSetsTheLabelFlagsAndTheCursor) {
    const WaveViewLayout& l = waveViewLayout();
    const ViewGeometryNow g = viewGeometryNow();
    ASSERT_GT(g.boundaryY, g.noteTop + 40);
    const int columnRight = l.timeAxisLeftMargin + instrumentColumnWidth();
    // The signature bands as the notation rows' paint records them.
    TrackPaneState& pane = trackPaneState();
    pane.keySignatureHitRect = {columnRight + 10, g.boundaryY, columnRight + 30, g.boundaryY + l.trackPaneHeight};
    pane.timeSignatureHitRect = {columnRight + 30, g.boundaryY, columnRight + 50, g.boundaryY + l.trackPaneHeight};
    const int rowY = g.boundaryY + l.trackPaneHeaderHeight + 20;

    struct Case {
        const char* what;
        int x, y;
        bool instrument, time, key;
    };
    const std::vector<Case> cases = {
        {"instrument name column", l.timeAxisLeftMargin + 10, (g.noteTop + g.boundaryY) / 2, true, false, false},
        {"column just above the divider", columnRight - 1, g.boundaryY - 1, true, false, false},
        {"the keyboard beside it", columnRight + 2, (g.noteTop + g.boundaryY) / 2, false, false, false},
        {"the note area", g.axisLeft + 50, (g.noteTop + g.boundaryY) / 2, false, false, false},
        {"key signature of a row", columnRight + 15, rowY, false, false, true},
        {"time signature of a row", columnRight + 40, rowY, false, true, false},
        {"the left margin", 1, (g.noteTop + g.boundaryY) / 2, false, false, false},
    };
    for (const Case& c : cases) {
        waveViewMouseMove(c.x + horzScrollPos(), c.y);
        const WaveViewHover& h = waveViewHover();
        EXPECT_EQ(h.overInstrumentLabel, c.instrument) << c.what;
        EXPECT_EQ(h.overTimeSignatureLabel, c.time) << c.what;
        EXPECT_EQ(h.overKeySignatureLabel, c.key) << c.what;
        // The instrument name lights only under the pointer.
        EXPECT_EQ(waveViewPointerState().trackNameHighlight, c.instrument) << c.what;
        if (c.instrument || c.time || c.key) {
            EXPECT_EQ(waveViewHoverCursor(), ViewCursor::Standard) << c.what;
        }
    }

    // In the spectrum view the rows show no signatures.
    projectViewState().viewMode = static_cast<std::int32_t>(kViewModeVivisonic);
    waveViewMouseMove(columnRight + 15 + horzScrollPos(), rowY);
    EXPECT_FALSE(waveViewHover().overKeySignatureLabel);
    waveViewMouseMove(l.timeAxisLeftMargin + 10 + horzScrollPos(), (g.noteTop + g.boundaryY) / 2);
    EXPECT_TRUE(waveViewHover().overInstrumentLabel) << "the instrument name stays in every mode";
}

}  // namespace
}  // namespace cx::test
