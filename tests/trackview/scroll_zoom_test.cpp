// Scrolling and zoom: the content width and scroll ranges, the zoom that
// keeps the time under the pointer, its limits and zoom to fit, bringing
// times and pitches into view, and the step rules of bars and wheel.
#include <cmath>

#include "engine/analysis/pitch_arithmetic.h"
#include "tests/trackview/view_fixture.h"
#include "trackview/bar_alignment.h"

namespace cx {
namespace {

class ScrollZoom : public test::ViewTest {
protected:
    // The expected content width of the formula.
    int contentWidthOf(double seconds) const {
        return static_cast<int>(std::trunc(port.barWidth + leftHeaderWidth() + 4 + seconds * horizontalZoom() * 32.0 +
                                           8 + 16 + 4));
    }
    // Time under a client x.
    double timeAt(int clientX) const { return contentXToTime(clientX + horzScrollPos()); }
    // Pitch at the middle of the pitch pane's page.
    int pitchAtPaneMiddle() const {
        const PitchAxis axis = computePitchAxis(port.client.height());
        const int y = waveViewLayout().pitchScrollPos + pitchPanePage(port.client.height()) / 2;
        return static_cast<int>(frequencyToNearestPitch(yToFrequency(y, 0, 0, axis), 440.0f));
    }
};

TEST_F(ScrollZoom, TheContentIsTheTimeAxisWithItsHeadersAndMargins) {
    const struct {
        double seconds;
        float zoom;
    } cases[] = {{2.0, 4.0f}, {60.0, 4.0f}, {600.0, kMinHorizontalZoom}, {600.0, kMaxHorizontalZoom}, {0.0, 4.0f}};
    for (const auto& c : cases) {
        test::resetViewWorld();
        if (c.seconds > 0.0) oneTrack(c.seconds);
        else CXAddTrack(0, false, false);
        waveViewLayout().timeScale = 32.0f;
        storeHorizontalZoom(c.zoom);
        storeHorzScrollPos(1 << 30);
        showView();
        const WaveViewLayout& l = waveViewLayout();
        EXPECT_EQ(leftHeaderWidth(), 70 + 8 + 2 * l.pitchRowHeight);
        EXPECT_EQ(axisWidth(), static_cast<int>(std::trunc(c.zoom * c.seconds * 32.0))) << c.seconds;
        EXPECT_EQ(l.contentWidth, contentWidthOf(c.seconds)) << c.seconds << " " << c.zoom;
        EXPECT_EQ(l.maxHorzScroll, std::max(0, contentWidthOf(c.seconds) - port.client.width()));
        // A position beyond the new range comes back to its end.
        EXPECT_EQ(horzScrollPos(), l.maxHorzScroll);
        EXPECT_EQ(port.horizontal.maximum, l.maxHorzScroll);
        EXPECT_EQ(port.horizontal.page, port.client.width());
    }
}

TEST_F(ScrollZoom, ZoomKeepsTheTimeUnderThePointer) {
    oneTrack(120.0, 2.0);
    showView();
    const struct {
        int mouseX, scroll;
        double zoom;
    } cases[] = {
        {600, 2000, 8.0}, {600, 2000, 2.0}, {300, 0, 6.0}, {1100, 5000, 40.0}, {900, 12000, kMinHorizontalZoom},
    };
    for (const auto& c : cases) {
        storeHorizontalZoom(4.0f);
        updateHorzScrollRange();
        storeHorzScrollPos(c.scroll);
        waveViewLayout().mouseX = c.mouseX;
        const double before = timeAt(c.mouseX);
        const int invalidations = port.invalidations;
        setHorizontalZoom(c.zoom);
        EXPECT_FLOAT_EQ(horizontalZoom(), static_cast<float>(c.zoom));
        const double pixel = trackLengthSeconds() / axisWidth();
        EXPECT_NEAR(timeAt(c.mouseX), before, 2 * pixel) << c.mouseX << " " << c.zoom;
        EXPECT_GT(port.invalidations, invalidations);
        EXPECT_EQ(port.caption.find(" - at ") != std::string::npos, true);
    }
    // Zooming out near the start stops at 0; a time near the end cannot stay
    // under the pointer beyond the content.
    storeHorizontalZoom(4.0f);
    updateHorzScrollRange();
    storeHorzScrollPos(10);
    waveViewLayout().mouseX = 1000;
    setHorizontalZoom(2.0);
    EXPECT_EQ(horzScrollPos(), 0);
    storeHorzScrollPos(waveViewLayout().maxHorzScroll);
    waveViewLayout().mouseX = 200;
    setHorizontalZoom(1.8);
    const int limit = static_cast<int>(std::trunc(120.0 * horizontalZoom() * 32.0 + timeAxisStart() + 24 + 4)) -
                      port.client.width();
    EXPECT_EQ(horzScrollPos(), limit);
}

TEST_F(ScrollZoom, ZoomStepsStayWithinTheLimits) {
    oneTrack(60.0);
    showView();
    storeHorizontalZoom(kMaxHorizontalZoom / 1.5f);
    waveViewLayout().zoomToFit = true;
    // Wheel towards the user: zoom in by 1.5, up to 40 and no further.
    wheel(-1.0, true, 500, 300);
    EXPECT_NEAR(horizontalZoom(), 40.0f, 1e-4);
    EXPECT_FALSE(waveViewLayout().zoomToFit);
    waveViewLayout().zoomToFit = true;
    wheel(-1.0, true, 500, 300);
    EXPECT_NEAR(horizontalZoom(), 40.0f, 1e-4);
    EXPECT_TRUE(waveViewLayout().zoomToFit);  // a refused step changes nothing
    // 40.1 is refused, 40 taken.
    storeHorizontalZoom(20.05f);
    EXPECT_FALSE(zoomByFactor(2.0));
    storeHorizontalZoom(20.0f);
    EXPECT_TRUE(zoomByFactor(2.0));
    // Away from the user: out by 2/3, down to the least zoom.
    storeHorizontalZoom(2.7f);
    wheel(1.0, true, 500, 300);
    EXPECT_NEAR(horizontalZoom(), 1.8f, 1e-5);
    wheel(1.0, true, 500, 300);
    EXPECT_NEAR(horizontalZoom(), 1.8f, 1e-5);
    // The menu's presets turn zoom to fit off.
    waveViewLayout().zoomToFit = true;
    zoomToPreset(8.0f);
    EXPECT_EQ(horizontalZoom(), 8.0f);
    EXPECT_FALSE(waveViewLayout().zoomToFit);
}

TEST_F(ScrollZoom, ZoomToFitFillsTheViewWithinTheLimits) {
    const struct {
        double seconds;
        double zoom;  // 0: the fitting quotient
    } cases[] = {{0.5, kMaxHorizontalZoom}, {10.0, 0.0}, {600.0, kMinHorizontalZoom}};
    for (const auto& c : cases) {
        test::resetViewWorld();
        oneTrack(c.seconds);
        showView();
        zoomToFitCommand();
        EXPECT_TRUE(waveViewLayout().zoomToFit);
        const double fit = (port.client.width() - leftHeaderWidth() - 4 - 24 - 4) / (trackLengthSeconds() * 32.0);
        EXPECT_NEAR(horizontalZoom(), c.zoom > 0 ? c.zoom : fit, 1e-4) << c.seconds;
        // The whole track is in view (the fit leaves out the width of a
        // vertical bar, which the content counts).
        if (c.zoom == 0.0) {
            EXPECT_LE(waveViewLayout().maxHorzScroll, port.barWidth);
        }
    }
    // A track without blocks fits at the greatest zoom and scrolls to 0.
    test::resetViewWorld();
    CXAddTrack(0, false, false);
    showView();
    storeHorzScrollPos(50);
    zoomToFitCommand();
    EXPECT_EQ(horizontalZoom(), kMaxHorizontalZoom);
    EXPECT_EQ(horzScrollPos(), 0);
    // Without a view nothing refits.
    setWaveViewPort(nullptr);
    storeHorizontalZoom(4.0f);
    zoomToFitIfEnabled();
    refitZoomOnResize(true);
    EXPECT_EQ(horizontalZoom(), 4.0f);
}

TEST_F(ScrollZoom, ABlockIsBroughtToThirtyTwoPixelsFromTheLeftEdge) {
    oneTrack(60.0);
    storeHorizontalZoom(4.0f);
    showView();
    // A block is 4 x 32 / 32 = 4 pixels.
    const struct {
        std::uint32_t block;
        int position;
    } cases[] = {{320, 1248}, {8, 0}, {0, 0}, {9, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        scrollBlockToLeftEdge(c.block, 32);
        EXPECT_EQ(horzScrollPos(), c.position);
        EXPECT_EQ(port.horizontal.position, c.position);
    }
}

TEST_F(ScrollZoom, ScrollingATimeIntoView) {
    oneTrack(60.0);
    showView();
    const int h = timeAxisStart();
    const int right = port.client.width() - port.barWidth;
    const auto timeOfX = [&](int contentX) { return static_cast<double>(contentX - h) * 60.0 / axisWidth(); };

    // Already visible: nothing moves, nothing repaints.
    const int repaints = port.invalidations;
    scrollTimeIntoView(false, timeOfX(500), -1);
    EXPECT_EQ(horzScrollPos(), 0);
    EXPECT_EQ(port.invalidations, repaints);
    scrollTimeIntoView(false, -0.5, -1);
    EXPECT_EQ(port.invalidations, repaints);

    // Beyond the right edge: just far enough that it sits 6 pixels inside.
    scrollTimeIntoView(false, timeOfX(2000), -1);
    EXPECT_EQ(2000 - horzScrollPos(), right - 6);
    EXPECT_EQ(port.horizontal.position, horzScrollPos());
    EXPECT_GT(port.invalidations, repaints);
    // Beyond the left edge: 6 pixels right of the time axis start.
    storeHorzScrollPos(3000);
    scrollTimeIntoView(false, timeOfX(2000), -1);
    EXPECT_EQ(2000 - horzScrollPos(), h + 6);

    // Following playback: a position 7/8 across pages to the axis start.
    storeHorzScrollPos(0);
    scrollTimeIntoView(true, timeOfX(1000), -1);
    EXPECT_EQ(horzScrollPos(), 0);
    scrollTimeIntoView(true, timeOfX(1060), -1);
    EXPECT_EQ(1060 - horzScrollPos(), h + 6);
    // ... but never so far that the end time leaves its 7/8 mark.
    const int endX = h + axisWidth();
    storeHorzScrollPos(0);
    scrollTimeIntoView(true, timeOfX(endX - 200), 60.0);
    const int keepEnd = static_cast<int>(std::trunc((0 - right + h) * 7.0 / 8.0)) - h + endX;
    EXPECT_EQ(horzScrollPos(), std::min(keepEnd, waveViewLayout().maxHorzScroll));
}

TEST_F(ScrollZoom, TheBarsStepByTheirRules) {
    oneTrack(60.0);
    showView();
    const int page = port.client.width() - leftHeaderWidth() - 4;
    const int end = waveViewLayout().maxHorzScroll;
    const struct {
        ScrollAction action;
        int from, thumb, expected;
    } cases[] = {
        {ScrollAction::LineForward, 100, 0, 116}, {ScrollAction::LineBack, 100, 0, 84},
        {ScrollAction::LineBack, 10, 0, 0},       {ScrollAction::PageForward, 100, 0, 100 + page},
        {ScrollAction::PageBack, 5000, 0, 5000 - page}, {ScrollAction::Thumb, 100, 777, 777},
        {ScrollAction::ToStart, 100, 0, 0},       {ScrollAction::ToEnd, 100, 0, end},
        {ScrollAction::Thumb, 100, end + 50, end}, {ScrollAction::Other, 100, 0, 100},
    };
    for (const auto& c : cases) {
        storeHorzScrollPos(c.from);
        scrollHorizontally(c.action, c.thumb, 0);
        EXPECT_EQ(horzScrollPos(), c.expected) << static_cast<int>(c.action) << " from " << c.from;
    }
    // A pane bar: its page is the bar's height, the end its content less it.
    port.client = {0, 0, 1200, 500};
    updateVertScrollBars(false);
    const int pitchPage = pitchPanePage(500);
    const auto& bar = port.vertical[ViewPane::Pitch];
    EXPECT_EQ(bar.page, pitchPage);
    EXPECT_EQ(bar.maximum, waveViewLayout().pitchContentHeight);
    EXPECT_EQ(bar.place.left, 1200 - 4 - 16);
    EXPECT_EQ(bar.place.top, 4);
    EXPECT_TRUE(scrollPane(ViewPane::Pitch, ScrollAction::PageForward, 0, pitchPage, 0));
    EXPECT_EQ(waveViewLayout().pitchScrollPos, pitchPage);
    scrollPane(ViewPane::Pitch, ScrollAction::ToEnd, 0, pitchPage, 0);
    EXPECT_EQ(waveViewLayout().pitchScrollPos, waveViewLayout().pitchContentHeight - pitchPage);
    EXPECT_FALSE(scrollPane(ViewPane::Pitch, ScrollAction::LineForward, 0, pitchPage, 0));
    // Only the pitch pane's band repaints.
    ASSERT_FALSE(port.invalidatedRects.empty());
    EXPECT_EQ(port.invalidatedRects.back().bottom, 500 - 384 - 28);
}

TEST_F(ScrollZoom, TheWheelScrollsThePaneUnderThePointerWhenItHasMoreThanAPage) {
    oneTrack(60.0);
    port.client = {0, 0, 1200, 900};  // the whole pitch axis fits
    showView();
    storeHorzScrollPos(100);
    EXPECT_EQ(wheelTargetAt(600, 200), WheelTarget::TimeAxis);
    wheel(-1.0, false, 600, 200);
    EXPECT_EQ(horzScrollPos(), 148);
    wheel(0.5, false, 600, 200);  // half a notch of a fine wheel
    EXPECT_EQ(horzScrollPos(), 124);
    port.client = {0, 0, 1200, 600};  // now it does not
    updateVertScrollBars(false);
    EXPECT_EQ(wheelTargetAt(600, 100), WheelTarget::PitchPane);
    wheel(-1.0, false, 600, 100);
    EXPECT_EQ(waveViewLayout().pitchScrollPos, 48);
    EXPECT_EQ(horzScrollPos(), 124);
    // The track pane scrolls only with more rows than fit.
    EXPECT_EQ(wheelTargetAt(600, 600 - 28 - 100), WheelTarget::TimeAxis);
    for (int i = 1; i < 5; ++i) CXAddTrack(static_cast<std::uint32_t>(i), false, false);
    updateVertScrollBars(true);
    EXPECT_EQ(wheelTargetAt(600, 600 - 28 - 100), WheelTarget::TrackPane);
    wheel(-1.0, false, 600, 600 - 28 - 100);
    EXPECT_EQ(trackRowsScrollPos(), 48);
    // Outside the margins: the time axis.
    EXPECT_EQ(wheelTargetAt(2, 100), WheelTarget::TimeAxis);
}

TEST_F(ScrollZoom, TrackRowsAndTheirBar) {
    oneTrack(10.0);
    showView();
    setViewMode(kViewModeVivisonic, false);
    now += 20;
    completeViewChangeOvers(now);
    updateVertScrollBars(false);
    EXPECT_EQ(waveViewLayout().trackRowsContentHeight, 120);
    EXPECT_EQ(port.vertical[ViewPane::TrackRows].page, waveViewLayout().trackPaneHeight - 9);
    EXPECT_EQ(port.vertical[ViewPane::TrackRows].place.top,
              port.client.bottom - waveViewLayout().trackPaneHeight - 28 + 5);
    // Only a change of the row count redoes them when asked so.
    EXPECT_FALSE(updateVertScrollBars(true));
    trackRecord(0).staffCount = 2;
    setViewMode(kViewModeTranscription, false);
    now += 20;
    completeViewChangeOvers(now);
    EXPECT_TRUE(updateVertScrollBars(true));
    EXPECT_EQ(waveViewLayout().trackRowsContentHeight, 240);
}

TEST_F(ScrollZoom, ThePitchPaneComesToTheTrackOrItsInstrument) {
    useCatalogue();
    oneTrack(10.0);
    port.client = {0, 0, 1200, 500};
    showView();
    const struct {
        const char16_t* instrument;
        int pitch;
    } empty[] = {{u"Tuba", 50}, {u"Piano", 60}, {u"No such instrument", 71}};
    for (const auto& c : empty) {
        setInstrument(c.instrument);
        scrollToTrackPitch(0, true);
        EXPECT_NEAR(pitchAtPaneMiddle(), c.pitch, 1) << std::string(c.instrument, c.instrument + 5);
    }
    // With notes: the one under the content x, else the nearest.
    addNote(1.0f, 2.0f, 45);
    addNote(3.0f, 4.0f, 79);
    const auto xOf = [](double t) { return static_cast<int>(timeToContentX(t)); };
    scrollToTrackPitch(xOf(1.5), false);
    EXPECT_NEAR(pitchAtPaneMiddle(), 45, 1);
    scrollToTrackPitch(xOf(3.2), false);
    EXPECT_NEAR(pitchAtPaneMiddle(), 79, 1);
    scrollToTrackPitch(xOf(2.4), false);  // nearer the first
    EXPECT_NEAR(pitchAtPaneMiddle(), 45, 1);
    // Notes the filter hides are passed over.
    currentTrackRecord().notes[0].confidence[kOverlapConfidence] = 255;
    scrollToTrackPitch(xOf(1.5), false);
    EXPECT_NEAR(pitchAtPaneMiddle(), 79, 1);
    // The loudness flags show the filter slider.
    updateHasLoudnessFlags();
    EXPECT_TRUE(waveViewLayout().noteFilterSliderShown);
    currentTrackRecord().notes[0].confidence[kOverlapConfidence] = 0;
    updateHasLoudnessFlags();
    EXPECT_FALSE(waveViewLayout().noteFilterSliderShown);
}

TEST_F(ScrollZoom, TheSongEndFollowsTheReferenceTracksBars) {
    oneTrack(20.0, 4.0);
    EXPECT_FLOAT_EQ(songDisplayEndTime(), 20.0f);
    currentTrackRecord().barCount = 3;  // bars end at 12 s now
    EXPECT_FLOAT_EQ(songDisplayEndTime(), 12.0f);
    currentTrackRecord().barCount = 0;
    EXPECT_FLOAT_EQ(songDisplayEndTime(), 20.0f);
    // A second track's bars map onto the current one's bar by bar.
    trackRecord(0).barCount = 5;
    CXAddTrack(1, false, false);
    TrackRecord& other = trackRecord(1);
    other.barCount = 2;
    other.firstBarTime = 1.0f;
    other.barEndTimes[0] = 3.0f;
    other.barEndTimes[1] = 5.0f;
    EXPECT_FLOAT_EQ(mapTimeToTrackBars(2.0f, 0, 1), 2.0f);   // half way through bar 0: 0..4
    EXPECT_FLOAT_EQ(mapTimeToTrackBars(3.0f, 0, 1), 4.0f);   // on the barline: the next bar
    EXPECT_FLOAT_EQ(mapTimeToTrackBars(6.0f, 0, 1), 10.0f);  // after the last: bar 1 extrapolated
}

}  // namespace
}  // namespace cx
