#include "engine/groups/harmonic_candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "engine/groups/group_slice_memory.h"
#include "tests/engine/ft_analysis_fixture.h"

namespace cx::test {
namespace {

// One frame of a 44100 Hz harmonic-group track (fine bins of 2.69 Hz),
// searched with a floor of 50 between 0 Hz and 6452 Hz for fundamentals up
// to 3226 Hz: a first scan, then a final scan over its vote totals.
class CandidateSearch : public FTAnalysisTest {
protected:
    void SetUp() override {
        FTAnalysisTest::SetUp();
        resetSliceMemoryState();
        harmonicGroupTrack(44100);
        bins = static_cast<std::int32_t>(ftAnalysisState().fineBinCount);
        d = baseBinOffset(currentTrackRecord());
        spectrum.assign(bins + 1, 0.0);
        votes.assign(bins, 0.0);
        work.assign(bins, 0.0);
        strongest.assign(bins, 0.0);
        weight.assign(bins, 0.0f);
        fund.assign(bins, 0);
        harm.assign(bins, 0);
        flags.assign(bins, 0);
        tail.assign(bins, {0, 0});
        candidates.resize(kMaxFrameCandidates);
        const TrackRecord& t = currentTrackRecord();
        limit = static_cast<int>(3226.0f / t.binStep);
        hi = static_cast<int>((6452.0f - t.binBaseFrequency) / t.binStep);
    }
    void TearDown() override {
        resetSliceMemoryState();
        FTAnalysisTest::TearDown();
    }
    CandidateSearchArrays arrays() { return {votes, work, strongest, {weight, fund, harm, flags, tail}}; }

    // A peak five bins wide centred at the absolute index.
    void addPeak(double absolute, double level) {
        const int c = static_cast<int>(std::lround(absolute)) - d;
        const double shape[5] = {0.1, 0.5, 1.0, 0.5, 0.1};
        for (int k = -2; k <= 2; ++k)
            if (c + k >= 0 && c + k < bins) spectrum[c + k] += level * shape[k + 2];
    }
    // Harmonics first..last of fundamental index j0, stretched by B, the
    // n-th at level / n.
    void addTone(double j0, double level, int first = 1, int last = 8, double b = 0.0) {
        for (int n = first; n <= last; ++n) addPeak(n * j0 * (1.0 + (n * n - 1.0) * b), level / n);
    }
    int firstScan(int lo = 0) {
        return searchHarmonicCandidates(currentTrackRecord(), spectrum, arrays(), candidates, 2, 50.0, lo, hi, limit, false);
    }
    int search(int lo = 0) {
        firstScan(lo);
        return searchHarmonicCandidates(currentTrackRecord(), spectrum, arrays(), candidates, 2, 50.0, lo, hi, limit, true);
    }

    // Every listed bin lies in its harmonic's range, once; a harmonic is
    // present exactly when both bounds are 0 or more.
    static void expectConsistent(const HarmonicCandidate& c) {
        for (int h = 0; h < kMaxCandidateHarmonics; ++h) {
            SCOPED_TRACE(h + 1);
            ASSERT_GE(c.binCount[h], 0);
            ASSERT_LE(c.binCount[h], kMaxHarmonicBins);
            const bool present = c.lowBin[h] >= 0 && c.highBin[h] >= 0;
            if (!present) {
                EXPECT_EQ(c.binCount[h], 0);
                continue;
            }
            std::set<int> seen;
            for (int q = 0; q < c.binCount[h]; ++q) {
                EXPECT_GE(c.bins[h][q], c.lowBin[h]);
                EXPECT_LE(c.bins[h][q], c.highBin[h]);
                EXPECT_TRUE(seen.insert(c.bins[h][q]).second);
            }
        }
    }
    // Whether harmonic n of the candidate covers the absolute index.
    bool covers(const HarmonicCandidate& c, int n, double absolute) const {
        const int k = static_cast<int>(std::lround(absolute)) - d;
        return c.lowBin[n - 1] >= 0 && c.lowBin[n - 1] <= k && k <= c.highBin[n - 1];
    }

    std::int32_t bins = 0, d = 0, limit = 0, hi = 0;
    std::vector<double> spectrum, votes, work, strongest;
    std::vector<float> weight;
    std::vector<std::int32_t> fund;
    std::vector<std::uint8_t> harm, flags;
    std::vector<SeriesTailEntry> tail;
    std::vector<HarmonicCandidate> candidates;
};

TEST_F(CandidateSearch, TonesBecomeCandidatesAtTheirFundamentals) {
    struct Tone {
        double j0, level;
        int first, last;
        double b;
    };
    struct Case {
        const char* name;
        std::vector<Tone> tones;
        std::set<int> fundamentals;
    };
    const std::vector<Case> cases = {
        {"one harmonic tone", {{82, 20000, 1, 8, 0}}, {82}},
        {"two tones a fifth apart", {{82, 20000, 1, 8, 0}, {123, 15000, 1, 8, 0}}, {82, 123}},
        {"major triad", {{92, 20000, 1, 4, 0}, {116, 20000, 1, 4, 0}, {138, 20000, 1, 4, 0}}, {92, 116, 138}},
        {"fifth", {{98, 20000, 1, 4, 0}, {147, 20000, 1, 4, 0}}, {98, 147}},
        {"stiff string", {{82, 20000, 1, 14, 0.00015}}, {82}},
        {"high tone", {{300, 20000, 1, 6, 0}}, {300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(spectrum.begin(), spectrum.end(), 0.0);
        for (const Tone& t : c.tones) addTone(t.j0, t.level, t.first, t.last, t.b);
        const int count = search();
        ASSERT_EQ(count, static_cast<int>(c.fundamentals.size()));
        std::set<int> found;
        for (int i = 0; i < count; ++i) {
            found.insert(candidates[i].peakIndex);
            expectConsistent(candidates[i]);
        }
        EXPECT_EQ(found, c.fundamentals);
        // Every harmonic of every tone is owned by its candidate (a peak that
        // is a harmonic of two tones goes to the candidate taken first), and
        // a missing fundamental by none.
        const auto shared = [&](const Tone& own, double position) {
            for (const Tone& other : c.tones) {
                if (&other == &own) continue;
                const double n = position / other.j0;
                if (std::abs(n - std::round(n)) * other.j0 <= 2.0) return true;
            }
            return false;
        };
        for (const Tone& t : c.tones) {
            const auto it = std::find_if(candidates.begin(), candidates.begin() + count,
                                         [&](const HarmonicCandidate& x) { return x.peakIndex == t.j0; });
            ASSERT_NE(it, candidates.begin() + count);
            for (int n = 1; n < t.first; ++n) EXPECT_LT(it->lowBin[n - 1], 0) << n;
            for (int n = t.first; n <= t.last; ++n) {
                const double position = n * t.j0 * (1.0 + (n * n - 1.0) * t.b);
                if (shared(t, position)) continue;
                EXPECT_TRUE(covers(*it, n, position)) << "harmonic " << n;
            }
        }
    }
}

// A tone whose fundamental is silent (harmonics 2 to 8 only) is no candidate
// at that fundamental: a series without energy at its fundamental loses to
// the votes its peaks give themselves, as the root under two chord tones
// does. Its harmonics are taken by candidates of their own.
TEST_F(CandidateSearch, ASilentFundamentalIsNoCandidate) {
    addTone(82, 20000, 2, 8);
    const int count = search();
    ASSERT_GT(count, 0);
    bool secondHarmonicLeads = false;
    for (int i = 0; i < count; ++i) {
        expectConsistent(candidates[i]);
        EXPECT_GT(std::abs(candidates[i].peakIndex - 82), 2) << candidates[i].peakIndex;
        if (candidates[i].peakIndex == 164) secondHarmonicLeads = covers(candidates[i], 1, 164);
    }
    EXPECT_TRUE(secondHarmonicLeads);
}

TEST_F(CandidateSearch, StiffStringHarmonicsFitTheirCoefficient) {
    const double b = 0.00015;
    addTone(82, 20000, 1, 14, b);
    ASSERT_EQ(search(), 1);
    const HarmonicCandidate& c = candidates[0];
    // The upper harmonics sit where the stretched series puts them, well
    // away from whole multiples of the fundamental.
    EXPECT_FALSE(covers(c, 12, 12 * 82.0));
    // Their centroids fit the coefficient back.
    std::vector<float> positions(32, 0.0f);
    std::vector<double> amplitudes(32, 0.0);
    for (int h = 0; h < 32; ++h) {
        if (c.lowBin[h] < 0 || c.highBin[h] < 0) continue;
        double sum = 0.0, moment = 0.0;
        for (int k = c.lowBin[h]; k <= c.highBin[h]; ++k) {
            sum += spectrum[k];
            moment += spectrum[k] * (k + d);
        }
        positions[h] = static_cast<float>(moment / sum);
        amplitudes[h] = sum;
    }
    float f0 = 0.0f;
    const float fitted = fitInharmonicSeries(f0, positions, amplitudes, false, true, currentTrackRecord().binStep);
    EXPECT_NEAR(f0, 82.0, 0.3);
    EXPECT_NEAR(fitted, b, b * 0.15);
}

TEST_F(CandidateSearch, QuietFrameHasNoCandidatesAndNoVotes) {
    addTone(82, 200, 1, 8);  // below twice the floor and the level of 0.03
    std::fill(votes.begin(), votes.end(), 7.0);
    EXPECT_EQ(firstScan(), 0);
    EXPECT_TRUE(std::all_of(votes.begin(), votes.end(), [](double v) { return v == 0.0; }));
}

TEST_F(CandidateSearch, BandWithoutLevelTrimsToNothing) {
    addTone(82, 20000, 1, 3);
    const int lo = 4 * 82 - d;  // above every harmonic
    EXPECT_EQ(search(lo), 0);
}

TEST_F(CandidateSearch, MuchWeakerToneIsNotTaken) {
    addTone(82, 20000, 1, 8);
    addTone(123, 20000.0 / 200.0 * 4.0, 1, 8);
    EXPECT_EQ(search(), 1);
    EXPECT_EQ(candidates[0].peakIndex, 82);
}

TEST_F(CandidateSearch, LiveTrackKeepsOnlyTheStrongestInSlotZero) {
    addTone(82, 10000, 1, 8);
    addTone(123, 25000, 1, 8);
    ASSERT_EQ(search(), 2);
    sliceMemoryState().liveRecordedTrack = true;
    ASSERT_EQ(search(), 1);
    EXPECT_EQ(candidates[0].peakIndex, 123);
}

}  // namespace
}  // namespace cx::test
