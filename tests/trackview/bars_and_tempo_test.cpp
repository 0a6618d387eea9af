// Bars, tempo and track rows in documents of 3/4 and 6/8: the song tempo
// from the barlines, bar positions and times both ways, the bar holding a
// time, grid steps, the rows of the track pane, the time and key
// signatures.
#include <gtest/gtest.h>

#include "rhythm/cached_solutions.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/ft_block_files.h"
#include "tests/trackview/view_fixture.h"
#include "trackview/bars_and_tempo.h"

namespace cx {
namespace {

class BarsAndTempoTest : public test::ViewTest {
protected:
    void TearDown() override {
        resetRhythmState();
        trackRowDrag() = TrackRowDrag{};
        CCachedSolutions::deleteInstance();
        ViewTest::TearDown();
    }
    // A track of bars of 2 s from 0.5 s (block 1/32 s).
    TrackRecord& barredTrack(std::uint32_t bars) {
        TrackRecord& t = oneTrack(0.5 + 2.0 * bars + 1.0);
        t.firstBarTime = 0.5f;
        t.barCount = bars;
        for (std::uint32_t i = 0; i < bars; ++i) t.barEndTimes[i] = 0.5f + 2.0f * static_cast<float>(i + 1);
        return t;
    }
};

// Seconds per bar = numerator x 4 / denominator x 60 / tempo; a 2-s bar is
// 90 beats a minute in both 3/4 and 6/8.
TEST_F(BarsAndTempoTest, ThreeFourAndSixEightDocuments) {
    const struct {
        int numerator, denominator;
        int grid, steps;
    } cases[] = {{3, 4, 8, 6}, {6, 8, 32, 24}, {6, 8, 16, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        resetTrackDocument();
        documentTiming().timeSignature = {90, c.numerator, c.denominator};
        rhythmState().finestNoteValue = c.grid;
        barredTrack(4);  // barlines 2.5, 4.5, 6.5, 8.5
        EXPECT_EQ(tempoBpmOfTrack(trackDocument(), 0), 90);
        EXPECT_EQ(songTempoBpm(), 90);
        EXPECT_FLOAT_EQ(barDurationSeconds(trackDocument(), false), 2.0f);
        EXPECT_EQ(gridStepsPerBar(documentTiming().timeSignature), c.steps);

        EXPECT_FLOAT_EQ(barPositionToSeconds(0.0f), 0.5f);
        EXPECT_FLOAT_EQ(barPositionToSeconds(1.5f), 3.5f);
        EXPECT_FLOAT_EQ(barPositionToSeconds(3.25f), 7.0f);
        EXPECT_FLOAT_EQ(barPositionToSeconds(4.5f), 9.5f) << "past the last barline at the last bar's length";
        EXPECT_FLOAT_EQ(secondsToBarPosition(3.5f), 1.5f);
        EXPECT_FLOAT_EQ(secondsToBarPosition(0.2f), -1.0f) << "before the first bar";
        EXPECT_FLOAT_EQ(secondsToBarPosition(9.0f), 3.999f) << "after the last barline";
        for (float s : {0.5f, 1.7f, 4.5f, 8.0f}) EXPECT_NEAR(barPositionToSeconds(secondsToBarPosition(s)), s, 1e-5);

        float start = 0, end = 0;
        EXPECT_EQ(barIndexAtTime(3.0f, &start, &end, true), 1);
        EXPECT_FLOAT_EQ(start, 2.5f);
        EXPECT_FLOAT_EQ(end, 4.5f);
        // A time within a block of a barline counts to the next bar.
        EXPECT_EQ(barIndexAtTime(4.48f, nullptr, nullptr, true), 2);
        EXPECT_EQ(barIndexAtTime(9.0f, &start, &end, false), 4);
        EXPECT_FLOAT_EQ(start, -1.0f);
        EXPECT_FLOAT_EQ(beatFractionAtTime(3.5f, true), 0.5f);
        EXPECT_FLOAT_EQ(beatFractionAtTime(9.0f, false), 0.0f);
    }
}

TEST_F(BarsAndTempoTest, TheTempoComesFromTheFirstBarredTrackOrTheDefaultTempo) {
    // Without barlines the tempo is the default one (the tempo dialog's
    // choice), not whatever the document last had.
    documentTiming().timeSignature = {100, 4, 4};
    documentTiming().metronomeTempo = 90;
    oneTrack(10.0);
    EXPECT_EQ(tempoBpmOfTrack(trackDocument(), 0), 120) << "no barlines";
    EXPECT_EQ(defaultTempo(trackDocument()), 90);
    EXPECT_EQ(songTempoBpm(), 90);
    EXPECT_NEAR(barDurationSeconds(trackDocument(), true), 8.0f / 3.0f, 1e-5f);
    EXPECT_EQ(documentTiming().timeSignature.tempo, 90);
    CXAddTrack(1, false, false);
    TrackRecord& second = trackRecord(1);
    second.barCount = 4;
    second.firstBarTime = 0.0f;
    for (std::uint32_t i = 0; i < 4; ++i) second.barEndTimes[i] = 2.0f * static_cast<float>(i + 1);
    EXPECT_EQ(songTempoBpm(), 120);
    EXPECT_FLOAT_EQ(barDurationSeconds(trackDocument(), true), 2.0f);
    EXPECT_EQ(documentTiming().timeSignature.tempo, 120) << "the document takes the tempo of the bars";
    // Bar positions are on the reference track, the one with most barlines.
    EXPECT_FLOAT_EQ(barPositionToSeconds(1.5f), 3.0f);
    // In the spectrum view positions are times.
    projectViewState().viewMode = static_cast<std::int32_t>(kViewModeVivisonic);
    EXPECT_FLOAT_EQ(barPositionToSeconds(1.5f), 1.5f);
    EXPECT_FLOAT_EQ(secondsToBarPosition(7.25f), 7.25f);
}

TEST_F(BarsAndTempoTest, GridStepsOfACoarseGridAreNotLost) {
    documentTiming().timeSignature = {120, 4, 4};
    const struct {
        int grid, steps;
    } cases[] = {{32, 32}, {16, 16}, {4, 4}, {2, 2}};
    for (const auto& c : cases) {
        rhythmState().finestNoteValue = c.grid;
        EXPECT_EQ(gridStepsPerBar(documentTiming().timeSignature), c.steps) << c.grid;
    }
    documentTiming().timeSignature = {120, 6, 8};
    rhythmState().finestNoteValue = 4;
    EXPECT_EQ(gridStepsPerBar(documentTiming().timeSignature), 3) << "three quarter-note steps in a bar of 6/8";
}

TEST_F(BarsAndTempoTest, TrackRowsFollowTheStavesInTheTranscriptionView) {
    oneTrack(10.0);
    CXAddTrack(1, false, false);
    CXAddTrack(2, false, false);
    trackRecord(0).staffCount = 2;
    trackRecord(1).staffCount = 1;
    trackRecord(2).staffCount = 1;
    projectViewState().viewMode = static_cast<std::int32_t>(kViewModeTranscription);
    EXPECT_EQ(trackRowHeight(0), 240);
    EXPECT_EQ(trackRowHeight(1), 120);
    EXPECT_EQ(totalRowUnits(), 4);
    EXPECT_EQ(trackRowTop(0), 0);
    EXPECT_EQ(trackRowTop(1), 240);
    EXPECT_EQ(trackRowTop(2), 360);
    EXPECT_EQ(trackAtRowPixel(239), 0);
    EXPECT_EQ(trackAtRowPixel(250), 1);
    EXPECT_EQ(trackAtRowPixel(500), 3) << "below the rows: the track count";
    // Track 0 dragged to the place after track 1.
    trackRowDrag() = {0, 1};
    EXPECT_EQ(trackRowTop(1), 0);
    EXPECT_EQ(trackRowTop(0), 120);
    EXPECT_EQ(trackRowTop(2), 360);
    trackRowDrag() = TrackRowDrag{};
    // The spectrum view: one row a track.
    projectViewState().viewMode = static_cast<std::int32_t>(kViewModeVivisonic);
    EXPECT_EQ(trackRowHeight(0), 120);
    EXPECT_EQ(totalRowUnits(), 3);
    EXPECT_EQ(trackRowTop(2), 240);
    EXPECT_EQ(trackAtRowPixel(130), 1);
}

TEST_F(BarsAndTempoTest, SettingTheTimeSignatureOpensItsCachedSolutions) {
    appState().dataFolder = test::dataDir();
    setTimeSignature(3, 4);
    EXPECT_EQ(documentTiming().timeSignature.numerator, 3);
    EXPECT_EQ(documentTiming().timeSignature.denominator, 4);
    EXPECT_EQ(getCachedSolutions().loadedNumerator(), 3);
    EXPECT_EQ(getCachedSolutions().loadedDenominator(), 4);
    EXPECT_GT(getCachedSolutions().count(), 0u);
    setTimeSignature(6, 8);
    EXPECT_EQ(getCachedSolutions().loadedNumerator(), 6);
    EXPECT_EQ(getCachedSolutions().loadedDenominator(), 8);
}

TEST_F(BarsAndTempoTest, EveryTrackGetsTheKeyWrittenForItsInstrument) {
    useCatalogue();
    oneTrack(10.0);
    setInstrument(u"Piano");
    CXAddTrack(1, false, false);
    const std::u16string trumpet = u"Trumpet";
    std::fill(std::begin(trackRecord(1).instrumentName), std::end(trackRecord(1).instrumentName), u'\0');
    std::copy(trumpet.begin(), trumpet.end(), trackRecord(1).instrumentName);
    // C major for the piano: the B-flat trumpet reads D major.
    setKeySignature(0, 0);
    EXPECT_EQ(trackRecord(0).keySignature, 0);
    EXPECT_EQ(trackRecord(1).keySignature, 2);
    EXPECT_TRUE(trackDocument().keySignatureSet);
    // F major (one flat) written for the trumpet is E-flat major at concert.
    setKeySignature(1, -1);
    EXPECT_EQ(trackRecord(1).keySignature, -1);
    EXPECT_EQ(trackRecord(0).keySignature, -3);
}

TEST_F(BarsAndTempoTest, ATrackBecomingCurrentStartsWithAnEmptyWindow) {
    TrackRecord& t = oneTrack(60.0);
    t.windowData = static_cast<PeakFrame*>(std::calloc(4, sizeof(PeakFrame)));
    t.windowOrig = static_cast<PeakFrame*>(std::calloc(4, sizeof(PeakFrame)));
    t.windowDetected = static_cast<DetectedFrame*>(std::calloc(4, sizeof(DetectedFrame)));
    t.windowCapacity = 4;
    t.windowFirstBlock = 100;
    t.windowEndBlock = 104;
    t.flags = kTrackNoHiresData;
    projectViewState().noteDisplayStyle = 2;
    resetTrackView(0);
    EXPECT_EQ(t.windowFirstBlock, 0u);
    EXPECT_EQ(t.windowEndBlock, 0u);
    EXPECT_NE(t.windowData, nullptr) << "the next load fills the same buffers";
    EXPECT_EQ(ftFileState().ftWindowBlocks, 960u) << "30 s of blocks of 1/32 s";
    EXPECT_EQ(noteDisplayStyleValue(), 1u) << "no resynthesised audio without high-resolution data";
    freeTrackBlockWindow(true);
    EXPECT_EQ(t.windowData, nullptr);
}

TEST_F(BarsAndTempoTest, ATrackComingIntoViewGlidesThere) {
    oneTrack(60.0, 2.0);
    CXAddTrack(1, false, false);
    CXAddTrack(2, false, false);
    CXAddTrack(3, false, false);
    for (std::uint32_t i = 0; i < 4; ++i) trackRecord(i).staffCount = 1;
    showView();
    // Without a paint to glide, the view is there at once.
    setWaveViewPort(nullptr);
    scrollToTimeAndTrack(3, -1.0, false);
    EXPECT_EQ(trackRowsScrollPos(), 480 - trackPanePage()) << "the row's bottom comes into view";
    // With the window the scroll glides from where it was.
    showView();
    storeTrackRowsScrollPos(0);
    scrollToTimeAndTrack(-1, 30.0, false);
    const WavePaintState& p = wavePaintState();
    EXPECT_GT(p.referenceChangeCounter, 0u);
    EXPECT_EQ(p.trackChangeScroll.startX, 0);
    EXPECT_EQ(p.trackChangeScroll.targetX, static_cast<int>(30.0 * axisWidth() / trackLengthSeconds()) - 64);
    EXPECT_EQ(horzScrollPos(), 0) << "the paint takes the steps";
}

}  // namespace
}  // namespace cx
