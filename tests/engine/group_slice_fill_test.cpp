/*
 * Checks the per-band noise thresholds of the slice fill against a plain reference search. The
 * reference builds local maxima per row, counts how many reach a rising level, and hands the
 * resulting threshold to the bins around each band centre. Random spectra go through both routes
 * and must agree exactly, bin for bin. A second test covers live input, where the search gives way
 * to zeros.
 */
#include "engine/groups/group_slice_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/groups/group_pipeline.h"
#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

class NoiseThresholdTest : public SliceMemoryTest {
protected:
    void TearDown() override {
        // The live-input flag sits in pipeline state reached through a global accessor, so it is
        // reset here before the base fixture tears down.
        resetGroupPipelineState();
        SliceMemoryTest::TearDown();
    }
};

// The thresholds written out step by step: per band the level rises by
// max(2, t / 50) while too many of its sampled local maxima reach it.
std::vector<double> literalThresholds(const std::vector<double>& rows, int bins, int firstRow, int endRow, int firstBin,
                                      int endBin, double level, float step) {
    const int nRows = endRow - firstRow;
    std::vector<double> maxima(std::size_t(nRows) * bins, 0.0);
    for (int r = 0; r < nRows; ++r)
        for (int j = firstBin; j < endBin; ++j) {
            // The half-width of the maximum window grows with the bin number: 2 up to bin 299, 3
            // from bin 300, and 6 from bin 600 on.
            const int h = std::clamp(j / 100, 2, 6);
            double v = 0.0;
            for (int i = std::max(firstBin, j - h); i <= std::min(endBin - 1, j + h); ++i)
                v = std::max(v, rows[std::size_t(firstRow + r) * bins + i]);
            maxima[std::size_t(r) * bins + j] = v;
        }
    // At a step of 2.5 a band is 160 bins wide and the band centres lie 40 bins apart, so
    // neighbouring bands overlap.
    const int w = static_cast<int>(std::trunc(400.0 / step));
    const int q = static_cast<int>(std::trunc(100.0 / step));
    std::vector<double> out(bins, -1.0);
    int next = firstBin;
    for (int n = 0; next < endBin; ++n) {
        // Band n is centred on firstBin + n * q and clipped to the range. With firstBin 10, band 0
        // would run from -70 to 89 and keeps bins 10 to 89.
        const int start = std::max(firstBin, firstBin - w / 2 + n * q);
        const int last = std::min(endBin - 1, firstBin - w / 2 + n * q + w - 1);
        const int bandBins = last - start + 1;
        const auto tooMany = [&](double t) {
            long total = 0;
            for (int r = 0; r < nRows; ++r) {
                long inRow = 0;
                for (int j = start; j <= last; j += 4)
                    if (maxima[std::size_t(r) * bins + j] + level >= t) ++inRow;
                // One crowded row is enough to fail the level, whatever the others hold. A full
                // band of 160 bins has 40 samples, so the 33rd hit in a row decides.
                if (inRow > static_cast<long>(std::trunc(0.8 * (bandBins / 4.0)))) return true;
                total += inRow;
            }
            return total > static_cast<long>(std::trunc(0.7 * nRows * bandBins / 4.0));
        };
        double t = level;
        double threshold = level;
        // At t = level every sample counts, as the maxima are not negative, so the first pass
        // always moves on. The threshold trails t by one step and ends as the last level that was
        // still too crowded.
        while (t < 10000.0 && tooMany(t)) {
            threshold = t;
            t += std::max(2.0, t / 50.0);
        }
        // A band serves the bins up to half a spacing past its centre. Since next carries over
        // between bands, each bin is written once, without gaps.
        for (; next <= std::min(endBin - 1, firstBin + n * q + q / 2); ++next) out[next] = threshold;
    }
    return out;
}

TEST_F(NoiseThresholdTest, ThresholdsMatchTheStepByStepSearchPerBand) {
    const int bins = 900;
    track(0.01, 4, 2.5f, 0.0f);
    struct Case {
        unsigned seed;
        double level;
        double scale;  // noise spread
        int firstBin, endBin;
    };
    // Case 2 runs to the last bin of the row, and the spread of case 4 is large enough to drive
    // the search to its stop at 10000.
    const Case cases[] = {{1, 5.0, 40.0, 10, 880}, {2, 30.0, 400.0, 8, 900}, {3, 0.5, 3.0, 100, 500},
                          {4, 200.0, 20000.0, 10, 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 random(c.seed);
        std::exponential_distribution<double> noise(1.0);
        std::vector<double> rows(std::size_t(5) * bins);
        for (double& v : rows) v = noise(random) * c.scale;
        // A few strong lines make the bands differ.
        for (int r = 0; r < 5; ++r)
            for (int line : {50, 51, 300, 610}) rows[std::size_t(r) * bins + line] = 50.0 * c.scale;
        // The work area holds three rows because only rows 1 to 3 of the five are searched. Rows 0
        // and 4 carry noise as well, so a wrong row offset would change the counts.
        std::vector<double> work(std::size_t(3) * bins);
        std::vector<double> out(bins, -1.0);
        bandNoiseThresholds(rows, bins, work, out, 1, 4, c.firstBin, c.endBin, c.level, currentTrackRecord().binStep);
        const std::vector<double> expected = literalThresholds(rows, bins, 1, 4, c.firstBin, c.endBin, c.level, 2.5f);
        for (int b = 0; b < bins; ++b) ASSERT_EQ(out[b], expected[b]) << "bin " << b;
        EXPECT_EQ(out[c.firstBin - 1], -1.0);  // outside the range: untouched
    }
}

TEST_F(NoiseThresholdTest, ALiveInputTrackHasNoThresholds) {
    track(0.01, 4, 2.5f, 0.0f);
    groupPipelineState().liveInputTrack = true;
    std::vector<double> rows(std::size_t(3) * 200, 100.0);
    std::vector<double> work(rows.size());
    std::vector<double> out(200, -1.0);
    // The step-by-step search could not return less than the level, 7 here, so zeros show that it
    // was bypassed.
    bandNoiseThresholds(rows, 200, work, out, 0, 3, 10, 150, 7.0, currentTrackRecord().binStep);
    EXPECT_EQ(out[9], -1.0);
    for (int b = 10; b < 150; ++b) EXPECT_EQ(out[b], 0.0);
}

}  // namespace
}  // namespace cx::test
