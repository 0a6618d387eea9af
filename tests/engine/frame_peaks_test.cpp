#include "engine/frame_peaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

// A band spectrum with its peak assignment arrays on the test grid (fine
// bins of 2 Hz from 16 Hz: band bin k lies at absolute index k + 8).
class FramePeaks : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        track(0.03125, 1);
        spectrum.assign(kBins, 0.0);
        votes.assign(kBins, 0.0);
        weight.assign(kBins, 0.0f);
        fund.assign(kBins, 0);
        harmonic.assign(kBins, 0);
        flags.assign(kBins, 0);
        tail.assign(kBins, {0, 0});
    }
    PeakAssignment assignment() { return {weight, fund, harmonic, flags, tail}; }
    void pick(double thr, int lo = 0, int hi = kBins) {
        pickFramePeaks(spectrum, votes, assignment(), lo, hi, kBins, 0, thr);
    }
    static constexpr int kBins = 600;
    std::vector<double> spectrum, votes;
    std::vector<float> weight;
    std::vector<std::int32_t> fund;
    std::vector<std::uint8_t> harmonic, flags;
    std::vector<SeriesTailEntry> tail;
};

TEST_F(FramePeaks, BaseOffsetOfTheTestGrid) { EXPECT_EQ(baseBinOffset(), 8); }

TEST_F(FramePeaks, QuietFrameAssignsNothing) {
    for (int k = 0; k < kBins; ++k) spectrum[k] = 99.0;
    std::fill(weight.begin(), weight.end(), 5.0f);
    pick(100.0);
    for (int k = 0; k < kBins; ++k) {
        ASSERT_EQ(weight[k], 0.0f) << k;
        ASSERT_EQ(fund[k], -1) << k;
        ASSERT_EQ(harmonic[k], 0) << k;
    }
}

TEST_F(FramePeaks, IsolatedPeakVotesForItself) {
    spectrum[120] = 900.0;
    pick(100.0);
    EXPECT_FLOAT_EQ(weight[120], static_cast<float>(2.0 / 3.0 * 900.0));
    EXPECT_EQ(fund[120], 128);
    EXPECT_EQ(harmonic[120], 1);
    EXPECT_EQ(tail[128].direct, 120);
    for (int k = 0; k < kBins; ++k)
        if (k != 120) {
            ASSERT_EQ(fund[k], -1) << k;
        }
}

TEST_F(FramePeaks, SecondHarmonicVotesForItsFundamental) {
    // Absolute indices 100 and 200: the upper peak joins the series of the
    // lower one as harmonic 2 and keeps no vote of its own, because its
    // neighbour (itself) already votes for half its index.
    spectrum[92] = 1000.0;
    spectrum[192] = 800.0;
    pick(100.0);
    EXPECT_EQ(fund[92], 100);
    EXPECT_EQ(harmonic[92], 1);
    EXPECT_EQ(fund[192], 100);
    EXPECT_EQ(harmonic[192], 2);
    EXPECT_GT(weight[192], 0.0f);
    EXPECT_EQ(flags[192] & kPeakOddSeries, 0);
}

TEST_F(FramePeaks, NoOddSeriesBelowBinEight) {
    // A peak at band bin 4 (absolute 12) and its third harmonic (absolute
    // 36): too far for a direct series, and no odd series is tried so low.
    spectrum[4] = 1000.0;
    spectrum[28] = 800.0;
    pick(100.0);
    EXPECT_EQ(fund[28], 36);
    EXPECT_EQ(harmonic[28], 1);
    for (int k = 0; k < kBins; ++k) EXPECT_EQ(flags[k] & kPeakOddSeries, 0) << k;
}

TEST_F(FramePeaks, OddSeriesBeyondTheOctave) {
    // Absolute 60 and 180: the third harmonic is tried as an odd series of
    // spacing 120 (twice the fundamental index); being weak, it keeps that
    // vote over a vote for itself.
    spectrum[52] = 1000.0;
    spectrum[172] = 150.0;
    pick(100.0);
    EXPECT_EQ(fund[172], 120);
    EXPECT_EQ(flags[172] & kPeakOddSeries, kPeakOddSeries);
    EXPECT_EQ(harmonic[172], 3);
}

TEST_F(FramePeaks, SeriesFollowsEveryHarmonicOfAComb) {
    // Harmonics 1..40 of absolute index 12, all equal: numbered 1, 2, ... in
    // one series, continued past 32 by the next series of the same spacing.
    const int d = baseBinOffset();
    for (int n = 1; n <= 40; ++n) spectrum[12 * n - d] = 1000.0;
    pick(100.0);
    for (int n = 2; n <= 32; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(fund[12 * n - d], 12);
        EXPECT_EQ(harmonic[12 * n - d], n);
    }
}

// fitInharmonicSeries against series built from the model
// f(n) = n f0 (1 + (n^2 - 1) B).
TEST_F(FramePeaks, InharmonicFit) {
    const float binStep = currentTrackRecord().binStep;
    const auto model = [](double f0, double b, int n) { return n * f0 * (1.0 + (n * n - 1.0) * b); };
    struct Case {
        const char* name;
        double f0, b;
        std::vector<int> present;   // harmonic numbers measured
        int spoilt;                 // harmonic measured 6 % sharp (0 none)
        float givenF0;
        double expectF0, expectB;
    };
    const double cap100 = 0.000015 * std::pow(100.0, 0.459);
    const std::vector<Case> cases = {
        {"exact", 100.0, 0.0, {1, 2, 3, 4, 5, 6}, 0, 0.0f, 100.0, 0.0},
        {"stretched", 100.0, 0.0001, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0.0f, 100.0, 0.0001},
        {"capped", 100.0, 0.001, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0.0f, -1.0, cap100},
        {"below threshold", 100.0, 0.00002, {1, 2, 3, 4, 5, 6}, 0, 0.0f, -1.0, 0.0},
        {"one spoilt of five", 100.0, 0.0, {1, 2, 3, 4, 5}, 3, 0.0f, 100.0, 0.0},
        {"fixed fundamental", 100.0, 0.0001, {2, 3, 4, 5, 6}, 0, 100.0f, 100.0, 0.0001},
        {"single harmonic", 110.0, 0.0, {3}, 0, 0.0f, 110.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> f(32, 0.0f);
        std::vector<double> a(32, 0.0);
        for (int n : c.present) {
            f[n - 1] = static_cast<float>(model(c.f0, c.b, n) * (n == c.spoilt ? 1.06 : 1.0));
            a[n - 1] = 1.0;
        }
        float f0 = c.givenF0;
        const float b = fitInharmonicSeries(f0, f, a, false, false);
        if (c.expectF0 > 0.0) {
            EXPECT_NEAR(f0, c.expectF0, 0.01);
        }
        EXPECT_NEAR(b, c.expectB, std::max(1e-9, c.expectB * 1e-3));
    }
    // Below binStep / (f0 x 8 x 63) the coefficient counts as 0.
    EXPECT_GT(binStep / (100.0 * 8 * 63), 0.00002);

    // rewrite puts every harmonic on the model, in bins as well.
    std::vector<float> f(32, 0.0f);
    std::vector<double> a(32, 0.0);
    for (int n = 1; n <= 8; ++n) {
        f[n - 1] = static_cast<float>(model(50.0, 0.0001, n));
        a[n - 1] = 1.0 / n;
    }
    float f0 = 0.0f;
    const float b = fitInharmonicSeries(f0, f, a, true, true);
    EXPECT_NEAR(f0, 50.0, 0.01);
    EXPECT_NEAR(b, 0.0001, 1e-7);
    for (int n = 1; n <= 32; ++n) EXPECT_NEAR(f[n - 1], model(f0, b, n), 1e-3 * n * n) << n;
}

}  // namespace
}  // namespace cx::test
