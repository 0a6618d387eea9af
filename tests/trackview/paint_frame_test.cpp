// The frame of the wave view's paint: which panes an update touches, the
// per-paint values, the lines of the pitch pane as data, and the work after
// the copy.
#include <algorithm>
#include <cmath>

#include "engine/pitch_arithmetic.h"
#include "tests/trackview/view_fixture.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/recording_commands.h"
#include "trackview/bar_grid.h"
#include "trackview/pitch_pane_lines.h"

namespace cx {
namespace {

class PaintFrameTest : public test::ViewTest {
protected:
    void TearDown() override {
        resetInputFeedState();
        resetRecordingState();
        test::ViewTest::TearDown();
    }
    ViewRect whole() const { return port.client; }
};

TEST_F(PaintFrameTest, AnUpdateBuildsOnlyThePanesItTouches) {
    oneTrack(10.0);
    showView();
    const int boundary = port.client.bottom - 384 - 28;
    const struct {
        const char* name;
        ViewRect update;
        bool pitch, track;
    } cases[] = {
        {"whole view", {0, 0, 1200, 800}, true, true},
        {"track pane only", {0, boundary + 10, 1200, boundary + 50}, false, true},
        {"pitch pane only", {100, 0, 300, boundary}, true, false},
        {"the status strip only", {0, 800 - 20, 1200, 800}, false, false},
    };
    for (const auto& c : cases) {
        const PaintFrame f = beginWaveViewPaint(c.update);
        EXPECT_EQ(f.boundaryY, boundary) << c.name;
        EXPECT_EQ(f.pitchPaneNeeded, c.pitch) << c.name;
        EXPECT_EQ(f.trackPaneNeeded, c.track) << c.name;
    }
    // The pitch pane's buffer is only as tall as the touched part.
    const PaintFrame f = beginWaveViewPaint({100, 20, 300, 900});
    EXPECT_EQ(f.pitchBuffer.height(), boundary - 20);
    EXPECT_EQ(f.trackBuffer.top, boundary);
    EXPECT_EQ(f.trackBuffer.height(), 384);
    // While the tray mode's MIDI input runs the track pane is never drawn.
    inputAssistantState().midiInputActive = true;
    EXPECT_FALSE(beginWaveViewPaint(whole()).trackPaneNeeded);
}

TEST_F(PaintFrameTest, TheTimeAxisAndTheVisibleRange) {
    oneTrack(60.0, 2.0);
    showView();
    storeHorzScrollPos(1000);
    const PaintFrame f = beginWaveViewPaint(whole());
    EXPECT_DOUBLE_EQ(f.songSeconds, 60.0);
    EXPECT_EQ(f.axisWidth, 7680);
    EXPECT_EQ(f.timeX0, timeAxisStart());
    EXPECT_EQ(f.x(30.0), f.timeX0 + 3840);
    const double visEnd = (1200.0 - f.timeX0 + 1000 - 16) / 7680 * 60.0;
    EXPECT_NEAR(wavePaintState().viewEndTime, visEnd, 1e-4);
    EXPECT_NEAR(wavePaintState().viewStartTime, 1000.0 / 7680 * 60.0, 1e-4);
    // The visible blocks reach 16 beyond each edge; the start snaps to them.
    EXPECT_EQ(f.firstBlock, secondsToBlockClamped(1000.0 / 7680 * 60.0, 0.0) - 16);
    EXPECT_EQ(f.endBlock, secondsToBlockClamped(visEnd, 0.0) + 16);
    EXPECT_DOUBLE_EQ(f.visStart, f.firstBlock * 0.03125);
    // A track without blocks: no axis and nothing visible.
    currentTrackRecord().blockCount = 0;
    const PaintFrame empty = beginWaveViewPaint(whole());
    EXPECT_EQ(empty.songSeconds, 0.0);
    EXPECT_EQ(empty.axisWidth, 0);
    EXPECT_EQ(empty.visStart, 0.0);
    EXPECT_EQ(empty.visEnd, 0.0);
    // A recording that started before the track's end: the axis is longer
    // by the rest of the track that waits to come back.
    currentTrackRecord().blockCount = 320;
    inputFeedState().captureActive = true;
    recordingState().punchInPending = true;
    recordingState().punchTailSeconds = 2.5f;
    EXPECT_DOUBLE_EQ(beginWaveViewPaint(whole()).songSeconds, 12.5);
}

TEST_F(PaintFrameTest, ThePitchRowHeightFollowsTheAxisWhenTheWindowChanged) {
    oneTrack(10.0);
    showView();
    EXPECT_EQ(waveViewLayout().pitchRowHeight, 12);
    beginWaveViewPaint(whole());
    // Two diatonic steps of 9 pixels: the natural axis.
    EXPECT_EQ(waveViewLayout().pitchRowHeight, 18);
    EXPECT_EQ(leftHeaderWidth(), 70 + 8 + 36);
    // The content width follows the wider header.
    EXPECT_EQ(waveViewLayout().contentWidth,
              static_cast<int>(16 + leftHeaderWidth() + 4 + trackLengthSeconds() * horizontalZoom() * 32 + 28));
    // A taller window stretches the axis, but the height is kept until the
    // window or the track pane changes.
    port.client.bottom = 1600;
    beginWaveViewPaint(whole());
    EXPECT_EQ(waveViewLayout().pitchRowHeight, 18);
    port.screen.bottom += 800;
    beginWaveViewPaint(whole());
    EXPECT_GT(waveViewLayout().pitchRowHeight, 18);
}

TEST_F(PaintFrameTest, InstrumentsAreLookedUpWhenTheirNamesChange) {
    useCatalogue();
    oneTrack(10.0);
    showView();
    setInstrument(u"Tuba");
    PaintFrame f = beginWaveViewPaint(whole());
    EXPECT_EQ(f.clef, kClefBass);
    // Unchanged names are not looked up again, even if the catalogue went.
    resetInstrumentCatalogue();
    appState().dataFolder = "/nonexistent";
    f = beginWaveViewPaint(whole());
    EXPECT_EQ(f.clef, kClefBass);
    // A changed name is: without an entry it is shown on the treble clef.
    setInstrument(u"TUBA ");
    f = beginWaveViewPaint(whole());
    EXPECT_EQ(f.clef, kClefTreble);
    // Without a key set by hand, each paint detects the keys.
    currentTrackRecord().keySignature = 5;
    beginWaveViewPaint(whole());
    EXPECT_EQ(currentTrackRecord().keySignature, 0);
    trackDocument().keySignatureSet = true;
    currentTrackRecord().keySignature = 5;
    beginWaveViewPaint(whole());
    EXPECT_EQ(currentTrackRecord().keySignature, 5);
}

TEST_F(PaintFrameTest, TheMeasurePassLaysOutTheWholeSongAndCopiesNothing) {
    oneTrack(30.0, 2.0);
    showView();
    storeHorzScrollPos(500);
    const PaintFrame f = beginMeasurePaint();
    EXPECT_TRUE(f.measureOnly);
    EXPECT_FALSE(f.pitchPaneNeeded);
    EXPECT_TRUE(f.trackPaneNeeded);
    EXPECT_EQ(f.visStart, 0.0);
    EXPECT_DOUBLE_EQ(f.visEnd, 30.0);
    EXPECT_EQ(finishWaveViewPaint(f, now), -1);
    EXPECT_FALSE(wavePaintState().measureOnlyPaint);
    EXPECT_FALSE(beginWaveViewPaint(whole()).measureOnly);
}

TEST_F(PaintFrameTest, TheStaffLinesOfTheDiatonicLayout) {
    useCatalogue();
    oneTrack(8.0, 2.0);
    setInstrument(u"Piano");
    showView();
    projectViewState().pitchLayout = kLayoutDiatonic;
    const PaintFrame f = beginWaveViewPaint(whole());
    EXPECT_EQ(f.clef, kClefGrandStaff);
    const PitchPaneLines lines = computePitchPaneLines(f);
    std::vector<int> pitches;
    for (const auto& s : lines.staffLines) pitches.push_back(s.pitch);
    EXPECT_EQ(pitches, (std::vector<int>{43, 47, 50, 53, 57, 64, 67, 71, 74, 77}));
    // Each line: an outline 3 rows high and a black fill of 2 rows, across
    // the header's label column and the bars.
    const StaffLineShape& top = lines.staffLines.back();
    EXPECT_EQ(top.y, pitchToYDiatonic(77, f.key, f.k, f.axis.height, f.axis.lowPosition, f.axis.highPosition));
    EXPECT_EQ(top.outline.top, top.y - 2);
    EXPECT_EQ(top.outline.height, 3);
    EXPECT_EQ(top.fill.top, top.y - 1);
    EXPECT_EQ(top.fill.height, 2);
    EXPECT_EQ(top.outline.left, instrumentColumnWidth() + 4);
    EXPECT_EQ(top.outline.width, f.axisWidth + pitchLabelColumnWidth() + 8);
    EXPECT_EQ(top.fill.alpha, 255);
    EXPECT_EQ(top.outline.alpha, 40);
    // Rows are nine pixels apart per step: E and G of the treble staff.
    EXPECT_EQ(lines.staffLines[5].y - lines.staffLines[6].y, 2 * 9);
    // The recorded lines and the span of the barlines: from half a line
    // above the top line to the lower staff's bottom line.
    const StaffLineRecord& r = wavePaintState().staffLines;
    EXPECT_EQ(r.y[kStaffTopLine], top.y);
    EXPECT_EQ(r.y[kLowerStaffBottomLine], lines.staffLines.front().y - 1);
    EXPECT_EQ(lines.spanTop, top.y - 1);
    EXPECT_EQ(lines.spanBottom, lines.staffLines.front().y - 1);
    EXPECT_TRUE(lines.chromaticLines.empty());
}

TEST_F(PaintFrameTest, BarlinesAndBeatLines) {
    oneTrack(9.0, 2.0);  // four bars of 2 s, the last one ends at 8 s
    documentTiming().timeSignature = {120, 6, 8};
    port.client = {0, 0, 1600, 800};  // the whole axis in view
    showView();
    PaintFrame f = beginWaveViewPaint(whole());
    PitchPaneLines lines = computePitchPaneLines(f);
    // 6/8 at 100 %: five lines a bar, the dotted-quarter one darker.
    ASSERT_EQ(lines.beatLines.size(), 4u * 5u);
    const auto colourAt = [&](double t) {
        for (const auto& l : lines.beatLines)
            if (l.x1 == f.x(snapSecondsToBlock(t))) return l.colour;
        return 0xFFFFFFFFu;
    };
    EXPECT_EQ(colourAt(1.0), barGridColour(kGridCompoundBeat));
    EXPECT_EQ(colourAt(2.0 / 6), barGridColour(kGridBeat));
    EXPECT_EQ(colourAt(2.0 + 5 * 2.0 / 6), barGridColour(kGridBeat));
    // Three solid barlines at 2, 4 and 6 s; the last barline is not drawn.
    ASSERT_EQ(lines.barlines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines.barlines[i].x1, f.x(2.0 * (i + 1)));
        EXPECT_FALSE(lines.barlines[i].dotted);
        EXPECT_EQ(lines.barlines[i].colour, 0u);
    }
    ASSERT_TRUE(lines.hasFirstBarLine);
    EXPECT_TRUE(lines.firstBarLine.dotted);
    EXPECT_EQ(lines.firstBarLine.x1, f.x(0.0));
    // A selected bar's line is blue.
    editorState().barlineSelection = {1};
    lines = computePitchPaneLines(f);
    EXPECT_EQ(lines.barlines[1].colour, wave_view_colours::kHighlightBlue);
    // A bar ending beyond the track: one dotted line at the axis end.
    currentTrackRecord().barEndTimes[3] = 9.5f;
    lines = computePitchPaneLines(f);
    ASSERT_EQ(lines.barlines.size(), 4u);
    EXPECT_TRUE(lines.barlines[3].dotted);
    EXPECT_EQ(lines.barlines[3].x1, f.timeX0 + f.axisWidth);
    // Only what the update touches: a narrow update near 4 s.
    const int x4 = f.x(4.0) - horzScrollPos();
    f = beginWaveViewPaint({x4 - 3, 0, x4 + 3, 300});
    lines = computePitchPaneLines(f);
    ASSERT_EQ(lines.barlines.size(), 1u);
    EXPECT_EQ(lines.barlines[0].x1, f.x(4.0));
    // In the spectrum view there are no bars.
    projectViewState().viewMode = kViewModeVivisonic;
    EXPECT_TRUE(computePitchPaneLines(beginWaveViewPaint(whole())).barlines.empty());
}

TEST_F(PaintFrameTest, TheSemitoneLinesOfTheChromaticLayout) {
    oneTrack(4.0);
    showView();
    const PaintFrame f = beginWaveViewPaint(whole());
    const PitchPaneLines lines = computePitchPaneLines(f);
    // Above B0 (the lowest, which gets no line) and below C#8 (the top).
    int cLines = 0;
    for (const auto& l : lines.chromaticLines) {
        EXPECT_EQ(l.alpha, 64);
        EXPECT_GT(l.y1, f.axisTop);
        EXPECT_LT(l.y1, f.axisTop + f.axis.height);
        EXPECT_EQ(l.x1, f.timeX0);
        EXPECT_EQ(l.x2, f.timeX0 + f.axisWidth + 9);
        if (l.colour == wave_view_colours::kDarkLines) ++cLines;
    }
    EXPECT_EQ(lines.chromaticLines.size(), static_cast<std::size_t>(108 - 24 + 1));
    EXPECT_EQ(cLines, 8);  // C1 .. C8
    // Without the Diatonic layout the span covers the whole axis.
    EXPECT_EQ(lines.spanTop, f.axisTop + f.axis.height - 1);
    EXPECT_EQ(lines.spanBottom, f.axisTop - 1);
}

TEST_F(PaintFrameTest, AfterTheCopyChangeOversCompleteWhenDue) {
    oneTrack(4.0);
    showView();
    projectViewState().noteDisplayStyle = 2;
    setNoteDisplayStyle(1, false);
    now += 3;
    const PaintFrame f = beginWaveViewPaint(whole());
    EXPECT_EQ(finishWaveViewPaint(f, now), 7);
    EXPECT_EQ(noteDisplayStyleValue(), 3u);
    now += 7;
    const int repaints = port.invalidations;
    EXPECT_EQ(finishWaveViewPaint(beginWaveViewPaint(whole()), now), -1);
    EXPECT_EQ(noteDisplayStyleValue(), 1u);
    EXPECT_GT(port.invalidations, repaints);
}

TEST_F(PaintFrameTest, WhileAudioComesInOnlyTheEndOfTheViewRepaints) {
    TrackRecord& t = oneTrack(10.0);
    showView();
    inputFeedState().openingFile = true;
    invalidateWaveViewForRepaint();  // the first time: from the axis start
    ASSERT_EQ(port.invalidatedRects.size(), 1u);
    EXPECT_EQ(port.invalidatedRects[0].left, timeAxisStart());
    t.blockCount += 32;  // one more second analysed
    invalidateWaveViewForRepaint();
    ASSERT_EQ(port.invalidatedRects.size(), 2u);
    const ViewRect r = port.invalidatedRects.back();
    EXPECT_EQ(r.left, static_cast<int>(timeToContentX(10.0 - 4.0)) - horzScrollPos());
    EXPECT_EQ(r.right, port.client.right);
    EXPECT_EQ(r.top, port.client.top);
    EXPECT_EQ(r.bottom, port.client.bottom);
    const int before = port.invalidations;
    // With the zoom following the window, or once the input ended: all.
    waveViewLayout().zoomToFit = true;
    t.blockCount += 32;
    invalidateWaveViewForRepaint();
    EXPECT_EQ(port.invalidations, before + 1);
    waveViewLayout().zoomToFit = false;
    inputFeedState().openingFile = false;
    invalidateWaveViewForRepaint();
    EXPECT_EQ(port.invalidations, before + 2);
    EXPECT_EQ(port.invalidatedRects.size(), 2u);
}

TEST_F(PaintFrameTest, AChangeOfTrackScrollsInEasedSteps) {
    oneTrack(60.0);
    showView();
    WavePaintState& p = wavePaintState();
    p.referenceChangeCounter = 8;
    p.trackChangeScroll = {0, 800, 0, 0};
    p.lastTrackChangeStep = now;
    std::vector<int> positions;
    for (int i = 0; i < 20 && p.referenceChangeCounter > 0; ++i) {
        now += 1;
        finishWaveViewPaint(beginWaveViewPaint(whole()), now);
        positions.push_back(horzScrollPos());
    }
    EXPECT_EQ(p.referenceChangeCounter, 0u);
    EXPECT_EQ(positions.back(), 800);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(port.horizontal.position, 800);
}

}  // namespace
}  // namespace cx
