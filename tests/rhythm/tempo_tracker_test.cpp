// The trackers of plug-in tracks through the re-analysis: a performance that
// speeds up gets its barlines where the bars really end, a track played
// against the click gets barlines on the click's grid; the tempo model's
// range and expected bar length; the trackers' starts and guards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rhythm/barline_fitting.h"
#include "rhythm/barline_list.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/staff_voice_assignment.h"
#include "rhythm/tempo_model.h"
#include "rhythm/tempo_tracker.h"
#include "tests/rhythm/rhythm_track_fixture.h"

namespace cx::test {
namespace {

// Note lengths in beats of the bars of a melody in 4/4, one pattern a bar in
// turn. The opening bar has no onset half-way through five beats: the first
// estimate knows no tempo yet, and such an onset lets a five-beat bar match
// the bar's halves as well as the true one does.
const std::vector<std::vector<double>> kBarPatterns = {
    {1, 1, 1, 0.5, 0.5}, {1, 1, 0.5, 0.5, 1}, {0.5, 0.5, 1, 1, 1}, {1, 0.5, 0.5, 0.5, 0.5, 1}, {2, 1, 1},
};

// Small timing errors of successive onsets, seconds.
constexpr double kJitter[] = {0.008, -0.006, 0.004, -0.009, 0.007, -0.003, 0.009, -0.007, 0.002};

class TempoTrackerTest : public RhythmTrackTest {
protected:
    // The onsets, in beats, of bars of the patterns in turn.
    static std::vector<double> melody(int bars) {
        std::vector<double> onsets;
        double position = 0.0;
        for (int bar = 0; bar < bars; ++bar)
            for (const double length : kBarPatterns[static_cast<std::size_t>(bar) % kBarPatterns.size()]) {
                onsets.push_back(position);
                position += length;
            }
        return onsets;
    }

    // Plays onsets (in beats) over bars of 4/4 at a tempo that moves
    // linearly (in beats) from startTempo to endTempo, with timing errors up
    // to jitter seconds; each note stops gap seconds before the next onset.
    // Returns the true barline times.
    static std::vector<double> perform(const std::vector<double>& onsets, int bars, double startTempo, double endTempo,
                                       double jitter, double gap) {
        const int beats = 4 * bars;
        std::vector<double> beatTimes(static_cast<std::size_t>(beats) + 1, 0.0);
        for (int b = 0; b < beats; ++b)
            beatTimes[b + 1] = beatTimes[b] + 60.0 / (startTempo + (endTempo - startTempo) * b / beats);
        const auto timeAt = [&](double beat) {
            const int b = std::min(static_cast<int>(beat), beats - 1);
            return beatTimes[b] + (beat - b) * (beatTimes[b + 1] - beatTimes[b]);
        };
        for (std::size_t i = 0; i < onsets.size(); ++i) {
            const double error = i == 0 ? 0.0 : jitter * kJitter[i % std::size(kJitter)] / 0.009;
            const double start = timeAt(onsets[i]) + error;
            const double next = i + 1 < onsets.size() ? timeAt(onsets[i + 1]) : beatTimes[beats];
            addNote(start, next - gap);
        }
        std::vector<double> barlines;
        for (int bar = 1; bar <= bars; ++bar) barlines.push_back(beatTimes[4 * bar]);
        return barlines;
    }
    static std::vector<double> perform(int bars, double startTempo, double endTempo, double jitter, double gap) {
        return perform(melody(bars), bars, startTempo, endTempo, jitter, gap);
    }
};

TEST_F(TempoTrackerTest, PluginTrackFollowsAPerformanceThatSpeedsUp) {
    setSignature(4, 4, 100);
    const std::vector<double> truth = perform(16, 100.0, 110.0, 0.009, 0.03);
    track().flags = kTrackRecordedLive;
    recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature});
    ASSERT_EQ(track().barCount, truth.size());
    // Each barline on the onset of the next bar's first note (snapped to a
    // block).
    const std::size_t last = truth.size() - 1;
    for (std::size_t b = 0; b < last; ++b)
        EXPECT_NEAR(track().barEndTimes[b], truth[b], 0.009 + kBlockDuration) << "barline " << b;
    // The last bar holds too few onsets to count its beats: it takes the
    // mean bar length of the performance and ends after the last note.
    const double meanBar = getTempoModel().tempoRange.meanBarLength();
    EXPECT_NEAR(meanBar, truth[last - 1] / last, 0.01);
    EXPECT_NEAR(track().barEndTimes[last], track().barEndTimes[last - 1] + meanBar, kBlockDuration);
    EXPECT_GT(track().barEndTimes[last], track().notes[track().noteCount - 1].end);
    EXPECT_EQ(getTempoModel().tempoEstablished, 1);
    EXPECT_EQ(getTempoModel().trackingMode, 1);
    // The tempo range followed the performer: its mean beat lies between the
    // two tempos.
    const double beat = getTempoModel().tempoRange.meanBeatLength();
    EXPECT_GT(beat, 60.0 / 110.0 - 0.01);
    EXPECT_LT(beat, 60.0 / 100.0 + 0.01);
}

TEST_F(TempoTrackerTest, ClickedTrackSnapsToTheClickGrid) {
    setSignature(4, 4, 100);
    // Quarters, but one note held over barline 5 from half a beat before
    // it to half a beat after it.
    std::vector<double> onsets;
    for (int beat = 0; beat < 48; ++beat) {
        if (beat == 23) {
            onsets.insert(onsets.end(), {23.0, 23.5, 24.5});
        } else if (beat != 24) {
            onsets.push_back(beat);
        }
    }
    perform(onsets, 12, 100.0, 100.0, 0.009, 0.02);
    TrackRecord& t = track();
    t.flags = kTrackRecordedLive | kTrackMetronomeClick;
    recalculateRhythmForEdit({0.0f, 1.0f, kRhythmEditMovesEnd}, {currentTrackRecord(), documentTiming().timeSignature});
    EXPECT_EQ(getTempoModel().trackingMode, 0);
    ASSERT_EQ(t.barCount, 12u);
    for (std::uint32_t b = 0; b < 12; ++b) EXPECT_NEAR(t.barEndTimes[b], 2.4 * (b + 1), 0.03) << "barline " << b;
    // Inside the held note the barline lies on the grid itself.
    EXPECT_NEAR(t.barEndTimes[5], 14.4, kBlockDuration);
}

TEST_F(TempoTrackerTest, FreshStartAtNinetyBeatsAMinute) {
    // 4/4: a beat of 2/3 s, a bar of 8/3 s, limits of 60 to 120 beats a
    // minute. Without onsets the first bar keeps that length.
    addNote(0.0, 20.0);
    getBarlineList().refresh(currentTrackRecord());
    TempoTracker tracker(currentTrackRecord(), CTimeSignature{4, 4});
    std::uint32_t start = 5;
    tracker.start(start, true);
    EXPECT_EQ(start, 0u);
    EXPECT_FALSE(tracker.continuesLaidBars());
    const TempoRange& range = getTempoModel().tempoRange;
    EXPECT_NEAR(range.beatLength, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(range.beatMinimum, 0.5, 1e-12);
    EXPECT_NEAR(range.beatMaximum, 1.0, 1e-12);
    EXPECT_NEAR(range.barMinimum, 2.0, 1e-12);
    EXPECT_NEAR(range.barMaximum, 4.0, 1e-12);
    EXPECT_NEAR(tracker.currentEstimate().length, 8.0 / 3.0, 1e-6);
    EXPECT_EQ(getTempoModel().firstEstimate, 1);
    EXPECT_EQ(getTempoModel().tempoEstablished, 0);
}

TEST_F(TempoTrackerTest, BeatAndBarLengthsOfATempo) {
    const CTimeSignature sixEight{6, 8};
    EXPECT_EQ(sixEight.beatsPerBar(), 2);
    EXPECT_DOUBLE_EQ(beatLengthAtTempo(120.0, sixEight), 0.75);
    EXPECT_DOUBLE_EQ(barLengthFromBeat(0.75, sixEight), 1.5);
    EXPECT_DOUBLE_EQ(beatLengthAtTempo(60.0, CTimeSignature{3, 4}), 1.0);
    EXPECT_DOUBLE_EQ(barLengthFromBeat(1.0, CTimeSignature{3, 4}), 3.0);
}

TEST_F(TempoTrackerTest, ObservationsAndTheExpectedBarLength) {
    CTempoModel& model = getTempoModel();
    TempoRange& range = model.tempoRange;
    // During the first estimate an observation sets the lengths and limits.
    model.firstEstimate = 1;
    range.addObservation(0.5, 2.2, 4);
    EXPECT_DOUBLE_EQ(range.meanBeatLength(), 0.5);
    EXPECT_DOUBLE_EQ(range.barMinimum, 0.5 * 4 * 0.85);
    EXPECT_TRUE(range.barLengthInRange({0, 10, 10, 0}));
    model.setExpectedBarLength(2.4, 0.5);
    EXPECT_DOUBLE_EQ(model.expectedBarLength, (4 * 0.5 + 2.4) / 2);
    // Afterwards they join the history and the limits follow its mean.
    model.firstEstimate = 0;
    range.addObservation(0.6, 2.4, 4);
    EXPECT_TRUE(range.barLengthInRange({0, 2.4, 2.4, 0}));
    EXPECT_FALSE(range.barLengthInRange({0, 2.8, 2.8, 0}));
    // One entry in the history: (m + 2b) / 3.
    model.setExpectedBarLength(2.1, 0.45);
    EXPECT_NEAR(model.expectedBarLength, (4 * (0.6 + 2 * 0.45) / 3 + (2.4 + 2 * 2.1) / 3) / 2, 1e-12);
    // Four entries: only the first three count.
    range.addObservation(0.6, 2.4, 4);
    range.addObservation(0.6, 2.4, 4);
    range.addObservation(9.0, 36.0, 4);
    model.setExpectedBarLength(2.0, 0.5);
    EXPECT_NEAR(model.expectedBarLength, (4 * (3 * 0.6 + 0.5) / 4 + (3 * 2.4 + 2.0) / 4) / 2, 1e-12);
    // The click tracker's mode takes the observation as it is.
    model.trackingMode = 0;
    model.setExpectedBarLength(2.0, 0.5);
    EXPECT_DOUBLE_EQ(model.expectedBarLength, 2.0);
    BarEstimate e{0, 2.5, 2.5, 0};
    model.setBarDeviation(e);
    EXPECT_DOUBLE_EQ(e.deviation, 0.5);
    // Near the middle: within 10 % of the middle of the bar limits.
    range.setLimits(0.5, 0.7, 2.0, 3.0, 4);
    EXPECT_TRUE(range.barLengthNearMiddle({0, 2.3, 2.3, 0}));
    EXPECT_FALSE(range.barLengthNearMiddle({0, 2.2, 2.2, 0}));
    range.reset();
    EXPECT_EQ(range.beatsPerBar, 0.0);
    EXPECT_TRUE(range.beatHistory.empty());
    EXPECT_DOUBLE_EQ(range.meanBeatLength(), range.beatLength);
}

TEST_F(TempoTrackerTest, TheResetFlagRestartsTheTempoRange) {
    setSignature(4, 4, 100);
    perform(4, 100.0, 100.0, 0.0, 0.03);
    track().flags = kTrackRecordedLive;
    recalculateRhythmFrom(0.0f, kRhythmFresh, {currentTrackRecord(), documentTiming().timeSignature});
    ASSERT_FALSE(getTempoModel().tempoRange.beatHistory.empty());
    getTempoModel().tempoRange.beatHistory.push_back(5.0);
    // Reset and a silent call that continues from the laid barlines: the
    // bogus history entry is gone, the range holds the laid bar's tempo.
    recalculateRhythmFrom(track().barEndTimes[0], kRhythmReset | kRhythmSilent, {currentTrackRecord(), documentTiming().timeSignature});
    for (const double beat : getTempoModel().tempoRange.beatHistory) EXPECT_LT(beat, 1.0);
}

TEST_F(TempoTrackerTest, SilentStartWithoutBarlinesLaysBarsFromTheFirst) {
    // A silent analysis of a plug-in track that has no barlines yet: there
    // is nothing to continue from, so the tracker starts afresh and the bars
    // reach the end of the notes one after another.
    setSignature(4, 4, 100);
    perform(6, 100.0, 100.0, 0.0, 0.03);
    track().flags = kTrackRecordedLive;
    recalculateRhythmFrom(0.0f, kRhythmSilent, {currentTrackRecord(), documentTiming().timeSignature});
    getBarlineList().storeCount();
    const TrackRecord& t = track();
    ASSERT_GE(t.barCount, 6u);
    ASSERT_LT(t.barCount, 10u);
    EXPECT_GT(t.barEndTimes[0], 1.0f);
    for (std::uint32_t b = 1; b < t.barCount; ++b) EXPECT_GT(t.barEndTimes[b], t.barEndTimes[b - 1] + 1.0f) << b;
    EXPECT_GE(t.barEndTimes[t.barCount - 1], t.notes[t.noteCount - 1].end - 1e-4f);
}

TEST_F(TempoTrackerTest, ClickTrackerLimitsAtSlowSetTempos) {
    // The range is +-30 beats a minute around the set tempo; at 30 or below
    // it has no upper limit.
    struct Case {
        int tempo;
        double beatMax;
    };
    const Case cases[] = {{60, 2.0}, {31, 60.0}, {30, std::numeric_limits<double>::infinity()},
                          {20, std::numeric_limits<double>::infinity()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        setSignature(4, 4, c.tempo);
        getTempoModel().timeSignature = CTimeSignature{4, 4};
        const ClickTracker tracker(currentTrackRecord(), signature().tempo);
        const TempoRange& range = getTempoModel().tempoRange;
        EXPECT_DOUBLE_EQ(range.beatMinimum, 60.0 / (c.tempo + 30));
        EXPECT_EQ(range.beatMaximum, c.beatMax);
        EXPECT_FLOAT_EQ(tracker.barLength(), 4 * 60.0f / c.tempo);
        EXPECT_FALSE(std::isnan(range.barMaximum));
    }
}

TEST_F(TempoTrackerTest, TrackerContinuesFromTheLaidBars) {
    // Barlines laid at 2.4 s bars; from bar 2 with the tempo established the
    // tracker re-measures the bar after it from the onsets.
    setSignature(4, 4, 100);
    perform(8, 100.0, 100.0, 0.0, 0.03);
    layBars(0.0, 2.4, 3);
    track().flags = kTrackRecordedLive;
    CBarlineList& list = getBarlineList();
    list.refresh(currentTrackRecord());
    buildNoteSuccessorChain(currentTrackRecord());
    getTempoModel().tempoEstablished = 1;
    TempoTracker tracker(currentTrackRecord(), CTimeSignature{4, 4});
    std::uint32_t start = 2;
    tracker.start(start, true);
    EXPECT_EQ(start, 2u);
    EXPECT_TRUE(tracker.continuesLaidBars());
    EXPECT_NEAR(tracker.currentEstimate().start, 7.2, 1e-5);
    EXPECT_NEAR(tracker.currentEstimate().end, 9.6, kBlockDuration);
    // startAtBar restarts the range from the given bar alone.
    getTempoModel().tempoRange.beatHistory.assign(5, 9.0);
    tracker.startAtBar(1);
    EXPECT_NEAR(tracker.currentEstimate().start, 4.8, 1e-5);
    EXPECT_NEAR(tracker.currentEstimate().end, 7.2, kBlockDuration);
    for (const double beat : getTempoModel().tempoRange.beatHistory) EXPECT_NEAR(beat, 0.6, 0.01);
}

}  // namespace
}  // namespace cx::test
