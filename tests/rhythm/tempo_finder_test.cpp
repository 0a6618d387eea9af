// The tempo finder (beat candidates from the intervals between onsets, their
// ranking and selection, the bar counted from a candidate), the bar window
// builder (candidate bar ends around a wanted time) and the bar hypotheses
// that rate a bar by its onsets on the metric grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "rhythm/bar_hypothesis.h"
#include "rhythm/bar_window.h"
#include "rhythm/staff_voice_assignment.h"
#include "rhythm/tempo_finder.h"
#include "rhythm/tempo_model.h"
#include "tests/rhythm/rhythm_track_fixture.h"

namespace cx::test {
namespace {

class TempoFinderTest : public RhythmTrackTest {
protected:
    // Notes one after another from the given onsets (the last lasting
    // lastLength); a short first note stands before them, because the note
    // successor chain leaves out its first note.
    static void chain(const std::vector<double>& onsets, double lastLength = 0.4) {
        addNote(-1.0, -0.9);
        for (std::size_t i = 0; i < onsets.size(); ++i) {
            const double end = i + 1 < onsets.size() ? onsets[i + 1] - 0.02 : onsets[i] + lastLength;
            addNote(onsets[i], end);
        }
        buildNoteSuccessorChain(currentTrackRecord());
    }
    static std::vector<double> steady(double t0, double step, int count) {
        std::vector<double> out;
        for (int k = 0; k < count; ++k) out.push_back(t0 + k * step);
        return out;
    }
    // A fresh start of the tempo tracker at 90 beats a minute in 4/4.
    static void firstEstimateRange() {
        CTempoModel& model = getTempoModel();
        model.firstEstimate = 1;
        model.tempoRange.reset();
        model.tempoRange.addObservation(2.0 / 3.0, 8.0 / 3.0, 4);
        model.tempoRange.setLimits(0.5, 1.0, 2.0, 4.0, 4);
    }
};

TEST(BeatRatio, QuantisesToQuartersKeepingOddQuartersOnlyWhenClose) {
    struct Case {
        double r;
        double expected;
    };
    const Case cases[] = {{1.0, 1.0}, {1.3, 1.25}, {1.37, 1.5}, {1.63, 1.5}, {1.12, 1.0}, {2.9, 3.0}, {3.8, 3.75}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(quantiseBeatRatio(c.r), c.expected) << c.r;
    // An interval of a third of the beat counts a third of a beat.
    EXPECT_DOUBLE_EQ(BeatCandidate{0.2}.ratioTo(BeatCandidate{0.6}), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(BeatCandidate{1.2}.ratioTo(BeatCandidate{0.6}), 2.0);
    EXPECT_EQ(BeatCandidate{1.2}.ratioTo(BeatCandidate{0.0}), 0.0);
}

TEST_F(TempoFinderTest, CandidatesMergeTheIntervalsBetweenOnsets) {
    firstEstimateRange();
    // Eight onsets 0.5 s apart: 0.5 s from 7 intervals, 1.0 s from 6 and
    // 1.5 s from 5; the 2.0 s intervals are too long.
    chain(steady(1.0, 0.5, 8));
    const TempoFinder finder(currentTrackRecord(), 0.5, 10.0);
    ASSERT_FALSE(finder.hasNoCandidates());
    std::vector<std::pair<double, int>> found;
    for (const BeatCandidate& c : finder.candidates()) found.emplace_back(c.x, c.n);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<double, int>>{{0.5, 7}, {1.0, 6}, {1.5, 5}}));
    // Ranked by their support: the rank fractions run 1/3, 2/3, 1.
    EXPECT_DOUBLE_EQ(finder.candidates().back().rankFraction, 1.0);
    // Onsets on the range's edges are outside it; seven onsets are too few.
    const TempoFinder edges(currentTrackRecord(), 1.0, 3.5);
    EXPECT_EQ(edges.document().onsets.size(), 6u);
    const TempoFinder seven(currentTrackRecord(), 0.5, 3.9);
    EXPECT_EQ(seven.document().onsets.size(), 7u);
    EXPECT_TRUE(seven.hasNoCandidates());
    EXPECT_TRUE(seven.candidates().empty());
}

TEST_F(TempoFinderTest, SteadyQuartersGiveTheirBarFromAFirstEstimate) {
    firstEstimateRange();
    chain(steady(0.0, 0.6, 16));
    TempoFinder finder(currentTrackRecord(), 0.0, 8.0);
    ASSERT_FALSE(finder.hasNoCandidates());
    // The first estimate keeps distinct candidates in order of support: the
    // dotted quarter (from the 1.8 s intervals) and the quarter.
    std::vector<double> selected;
    for (const BeatCandidate& c : finder.selected()) selected.push_back(c.x);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_NEAR(selected[0], 0.9, 1e-6);
    EXPECT_NEAR(selected[1], 0.6, 1e-6);
    // Counted onset by onset, the dotted quarter makes a bar of 3.6 s whose
    // onsets miss its grid; the quarter's bar of 2.4 s wins.
    EXPECT_NEAR(finder.bestBarLength(4), 2.4, 1e-4);
    EXPECT_NEAR(finder.bestBeatLength(), 0.6, 0.01);
    // Past the first estimate one candidate is selected, the one nearest
    // the range's tempo: with a history of 0.3 s beats the finder takes the
    // eighth.
    CTempoModel& model = getTempoModel();
    model.firstEstimate = 0;
    model.tempoRange.reset();
    model.tempoRange.addObservation(0.3, 1.2, 4);
    TempoFinder later(currentTrackRecord(), 0.0, 8.0);
    ASSERT_EQ(later.selected().size(), 1u);
    EXPECT_NEAR(later.selected().front().x, 0.3, 0.01);
}

TEST_F(TempoFinderTest, MeanTempoBarMovesOntoTheNoteSoundingAtItsEnd) {
    // A bar of 2.3 s from 0 ends inside the note from 1.2 to 2.38, so it
    // moves to that note's end; one of 3.7 s ends after the last note and
    // stays as it is.
    chain({1.2, 2.4}, 1.2);
    getTempoModel().tempoRange.beatsPerBar = 4;
    TempoFinder finder(currentTrackRecord(), 0.0, 1.0);
    EXPECT_NEAR(finder.barLengthFromTempo(2.3, 0.6), 2.38, 1e-4);
    EXPECT_DOUBLE_EQ(finder.barLengthFromTempo(3.7, 0.6), 3.7);
}

TEST_F(TempoFinderTest, WindowsAroundAWantedEnd) {
    getTempoModel().trackingMode = 0;
    getTempoModel().tempoRange.beatsPerBar = 4;
    // A wanted end inside a note of two beats: its start, its end and its
    // middle are the candidates, the middle nearest.
    chain({1.2}, 1.2);
    BarWindowBuilder builder(currentTrackRecord(), 0.0);
    const BarEstimate chosen = builder.buildAroundEnd(1.7, 0.6);
    std::vector<double> ends;
    for (const BarEstimate& w : builder.windows()) ends.push_back(w.end);
    std::sort(ends.begin(), ends.end());
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_NEAR(ends[0], 1.2, 1e-6);
    EXPECT_NEAR(ends[1], 1.8, 1e-6);
    EXPECT_NEAR(ends[2], 2.4, 1e-6);
    EXPECT_NEAR(chosen.end, 1.8, 1e-6);
    EXPECT_NEAR(chosen.deviation, 0.1, 1e-6);
    // At or after the end of the last note: the window ends exactly there.
    for (const double x : {2.4, 3.1}) {
        BarWindowBuilder after(currentTrackRecord(), 0.0);
        const BarEstimate w = after.buildAroundEnd(x, 0.6);
        EXPECT_TRUE(after.windows().empty());
        EXPECT_DOUBLE_EQ(w.end, x);
        EXPECT_DOUBLE_EQ(w.length, x);
    }
}

TEST_F(TempoFinderTest, OnsetWalkOfTheBuilder) {
    chain({0.5, 1.0, 1.5}, 0.3);
    BarWindowBuilder builder(currentTrackRecord(), 0.5);
    EXPECT_DOUBLE_EQ(builder.previousOnset(), 0.5);
    EXPECT_DOUBLE_EQ(builder.nextOnsetTime(), 1.0);
    EXPECT_TRUE(builder.nextOnset());
    EXPECT_DOUBLE_EQ(builder.nextOnsetTime(), 1.5);
    EXPECT_FALSE(builder.nextOnset());
    EXPECT_TRUE(builder.exhausted());
    // A note sounds at 1.7 (the last note lasts to 1.8), none at 1.9.
    builder.seek(1.7);
    EXPECT_TRUE(builder.hasNotesAt(1.7));
    builder.seek(1.9);
    EXPECT_FALSE(builder.hasNotesAt(1.9));
    // In the gap between the first two notes (0.98 to 1.0) nothing sounds.
    builder.seek(0.99);
    EXPECT_FALSE(builder.hasNotesAt(0.99));
    EXPECT_DOUBLE_EQ(builder.nextOnsetTime(), 1.0);
}

TEST_F(TempoFinderTest, HypothesisGridsOfTheSignatures) {
    struct Case {
        CTimeSignature ts;
        std::vector<std::vector<double>> expected;  // slot times of grids 0, 1, 2 in a bar of 2.4 s
    };
    const Case cases[] = {
        {{4, 4}, {{0.0, 1.2}, {0.6, 1.8}, {0.3, 0.9, 1.5, 2.1}}},
        {{3, 4}, {{}, {0.0, 0.8, 1.6}, {0.4, 1.2, 2.0}}},
        {{6, 8}, {{}, {0.0, 1.2}, {0.4, 0.8, 1.6, 2.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ts.numerator);
        getTempoModel().timeSignature = c.ts;
        const BarHypothesis h(BarEstimate{0.0, 2.4, 2.4, 0.0}, {});
        for (int g = 0; g < 3; ++g) {
            std::vector<double> times;
            for (const MetricGrid::Slot& s : h.grids[g].slots) times.push_back(s.expected);
            ASSERT_EQ(times.size(), c.expected[g].size()) << "grid " << g;
            for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.expected[g][i], 1e-9);
        }
    }
}

TEST_F(TempoFinderTest, HypothesisMatchesOnsetsAndComparesGridByGrid) {
    getTempoModel().timeSignature = CTimeSignature{4, 4};
    const auto onsetsAt = [](std::vector<double> times) {
        std::vector<ChainNote> notes;
        for (double t : times) notes.push_back({t, t + 0.1});
        return notes;
    };
    const BarEstimate bar{0.0, 2.4, 2.4, 0.0};  // unit 0.3 s, tolerance 0.075 s
    getTempoModel().firstEstimate = 0;
    // Two onsets in the window of the slot at 1.2: the nearer holds it (by
    // displacing the first), the other stays unmatched; 2.39 lies before
    // the bar end's tolerance and outside every window.
    const BarHypothesis h(bar, onsetsAt({0.0, 0.6, 0.9, 1.25, 1.21, 2.3999}));
    ASSERT_EQ(h.onsets.size(), 5u);
    EXPECT_EQ(h.grids[0].heldCount, 2);
    EXPECT_NEAR(h.grids[0].distanceSum, 0.01, 1e-9);
    EXPECT_EQ(h.onsets[3].state, 0);
    EXPECT_EQ(h.onsets[4].state, 2);
    EXPECT_EQ(h.grids[1].heldCount, 1);
    EXPECT_EQ(h.grids[2].heldCount, 1);
    EXPECT_EQ(h.unmatched, 1);
    EXPECT_TRUE(h.valid);

    // No onsets: invalid in the first estimate, valid afterwards.
    getTempoModel().firstEstimate = 1;
    EXPECT_FALSE(BarHypothesis(bar, {}).valid);
    getTempoModel().firstEstimate = 0;
    EXPECT_TRUE(BarHypothesis(bar, {}).valid);

    // Grid 0 decides first: more held slots win.
    const BarHypothesis halves(bar, onsetsAt({0.0, 1.2}));
    const BarHypothesis beats(bar, onsetsAt({0.0, 0.6}));
    EXPECT_TRUE(halves.isBetterThan(beats));
    EXPECT_FALSE(beats.isBetterThan(halves));
    // Equal counts: the smaller distance sum (scaled by the tolerances).
    const BarHypothesis exact(bar, onsetsAt({0.0, 1.2, 0.6}));
    const BarHypothesis off(bar, onsetsAt({0.0, 1.25, 0.6}));
    EXPECT_TRUE(exact.isBetterThan(off));
    EXPECT_FALSE(off.isBetterThan(exact));
    // Sums within 15 % on every grid are equivalent: neither is better, so
    // the window chosen first stays.
    const BarHypothesis near1(bar, onsetsAt({0.0, 1.24, 0.6}));
    const BarHypothesis near2(bar, onsetsAt({0.0, 1.245, 0.6}));
    EXPECT_FALSE(near1.isBetterThan(near2));
    EXPECT_FALSE(near2.isBetterThan(near1));
    // A hypothesis over a longer window has a larger tolerance, and its
    // distances count for less.
    const BarHypothesis longer(BarEstimate{0.0, 2.64, 2.64, 0.0}, onsetsAt({0.0, 1.37}));
    const BarHypothesis shorter(bar, onsetsAt({0.0, 1.25}));
    EXPECT_TRUE(longer.isBetterThan(shorter));
    // Most onsets off the grid: invalid, and never better.
    const BarHypothesis scattered(bar, onsetsAt({0.15, 0.45, 0.75, 1.05}));
    EXPECT_FALSE(scattered.valid);
    EXPECT_FALSE(scattered.isBetterThan(beats));
    EXPECT_TRUE(beats.isBetterThan(scattered));
}

TEST_F(TempoFinderTest, SignatureWithoutBeatDivisionsHasNoValidHypothesis) {
    getTempoModel().timeSignature = CTimeSignature{5, 4};
    getTempoModel().firstEstimate = 0;
    const BarHypothesis h(BarEstimate{0.0, 2.0, 2.0, 0.0}, {{0.0, 0.5}, {1.0, 1.5}});
    EXPECT_FALSE(h.valid);
    EXPECT_TRUE(h.grids[0].slots.empty() && h.grids[1].slots.empty() && h.grids[2].slots.empty());
}

}  // namespace
}  // namespace cx::test
