#include "engine/analysis/frame_peaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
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
        pickFramePeaks(currentTrackRecord(), spectrum, votes, assignment(), lo, hi, kBins, 0, thr);
    }
    static constexpr int kBins = 600;
    std::vector<double> spectrum, votes;
    std::vector<float> weight;
    std::vector<std::int32_t> fund;
    std::vector<std::uint8_t> harmonic, flags;
    std::vector<SeriesTailEntry> tail;
};

TEST_F(FramePeaks, BaseOffsetOfTheTestGrid) { EXPECT_EQ(baseBinOffset(currentTrackRecord()), 8); }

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
    const int d = baseBinOffset(currentTrackRecord());
    for (int n = 1; n <= 40; ++n) spectrum[12 * n - d] = 1000.0;
    pick(100.0);
    for (int n = 2; n <= 32; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(fund[12 * n - d], 12);
        EXPECT_EQ(harmonic[12 * n - d], n);
    }
}

// Two tones a fifth apart (absolute 100 and 150, four harmonics each) are
// harmonics 2 and 3 of a root at absolute 50. While nothing sounds at the
// root, each tone's fundamental keeps its own vote; with the root sounding,
// both belong to its series.
TEST_F(FramePeaks, ChordToneFundamentalsGoToARootOnlyWhenItSounds) {
    struct Case {
        const char* name;
        double root;  // the spectrum at absolute 50
        std::int32_t lower, upper;  // expected votes of absolute 100 and 150
        int lowerHarmonic, upperHarmonic;
    };
    const int d = baseBinOffset(currentTrackRecord());
    for (const Case c : {Case{"root silent", 0.0, 100, 150, 1, 1}, Case{"root faint", 30.0, 100, 150, 1, 1},
                         Case{"root sounding", 1000.0, 50, 50, 2, 3}}) {
        SCOPED_TRACE(c.name);
        std::fill(spectrum.begin(), spectrum.end(), 0.0);
        for (const int f : {100, 150})
            for (int n = 1; n <= 4; ++n) spectrum[f * n - d] += 1000.0 * std::array{1.0, 0.5, 0.3, 0.2}[n - 1];
        spectrum[50 - d] = c.root;
        pick(20.0);
        EXPECT_EQ(fund[100 - d], c.lower);
        EXPECT_EQ(harmonic[100 - d], c.lowerHarmonic);
        EXPECT_EQ(fund[150 - d], c.upper);
        EXPECT_EQ(harmonic[150 - d], c.upperHarmonic);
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
        const float b = fitInharmonicSeries(f0, f, a, false, false, currentTrackRecord().binStep);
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
    const float b = fitInharmonicSeries(f0, f, a, true, true, currentTrackRecord().binStep);
    EXPECT_NEAR(f0, 50.0, 0.01);
    EXPECT_NEAR(b, 0.0001, 1e-7);
    for (int n = 1; n <= 32; ++n) EXPECT_NEAR(f[n - 1], model(f0, b, n), 1e-3 * n * n) << n;
}

// The peak picking written out plainly: every bin after a peak's body up to
// its reach is tried as the start of a series, one after the other.
constexpr int kMaxSeriesHarmonics = 32;

// trunc(x + 0.5) on the single-precision value.
std::int32_t nearest(float x) { return static_cast<std::int32_t>(std::trunc(x + 0.5f)); }

// trunc(max(0.05 x max(1, m) x K + 0.5, 2)), lowered to trunc(K / 8) when above K / 8.
std::int32_t seriesTolerance(std::int32_t m, float k) {
    auto tol = static_cast<std::int32_t>(std::trunc(std::max(0.05 * std::max(1, m) * k + 0.5, 2.0)));
    if (static_cast<float>(tol) > k / 8.0f) tol = static_cast<std::int32_t>(std::trunc(k / 8.0f));
    return tol;
}

// min(max(f / 8, 1), 2).
std::int32_t spacingTolerance(std::int32_t f) { return std::min(std::max(f / 8, 1), 2); }

bool onMultiple(std::int32_t value, std::int32_t spacing, std::int32_t tol) {
    const std::int32_t m = value % spacing;
    return m <= tol || m >= spacing - tol;
}

double ratioOf(double x, double y) {
    if (!(y > 0.0)) return 0.0;
    const double hi = std::max(x, y);
    return hi > 0.0 ? std::min(x, y) / hi : 0.0;
}

void literalPickFramePeaks(std::span<const double> spectrum, std::span<const double> votes, const PeakAssignment& a,
                           std::int32_t lo, std::int32_t hi, std::int32_t limit, std::int32_t pass, double thr) {
    const std::int32_t d = baseBinOffset(currentTrackRecord());
    const bool weighted = pass != 0;
    const auto binCapacity = static_cast<std::int32_t>(std::min({spectrum.size(), a.peakWeight.size(),
                                                                  a.peakFundamental.size(), a.peakHarmonic.size(),
                                                                  a.peakFlags.size()}));
    const auto tailCapacity = static_cast<std::int32_t>(a.seriesTail.size());
    lo = std::max(lo, 0);
    hi = std::min(hi, binCapacity);
    limit = std::min({limit, static_cast<std::int32_t>(votes.size()), tailCapacity});

    float* weight = a.peakWeight.data();
    std::int32_t* fund = a.peakFundamental.data();
    std::uint8_t* harmonic = a.peakHarmonic.data();
    std::uint8_t* flags = a.peakFlags.data();
    SeriesTailEntry* tail = a.seriesTail.data();
    const auto signedHarmonic = [&](std::int32_t b) { return static_cast<std::int32_t>(static_cast<std::int8_t>(harmonic[b])); };
    const auto voteAt = [&](std::int32_t j) {
        return j >= 0 && static_cast<std::size_t>(j) < votes.size() ? votes[j] : 0.0;
    };

    // Set-up.
    double maxVote = 0.0;
    if (weighted) {
        bool any = false;
        for (std::int32_t j = d; j < limit; ++j) {
            if (!any || votes[j] > maxVote) maxVote = votes[j];
            any = true;
        }
    }
    for (std::int32_t b = lo; b < hi; ++b) {
        harmonic[b] = 0;
        weight[b] = 0.0f;
        fund[b] = -1;
        flags[b] = 0;
    }
    for (std::int32_t s = 0; s < std::min(hi, tailCapacity); ++s) tail[s] = {-d, -d};

    std::int32_t seriesBins[kMaxSeriesHarmonics];
    std::int32_t seriesNumbers[kMaxSeriesHarmonics];

    for (std::int32_t i = lo; i < hi; ++i) {
        // Peak start.
        const double g = spectrum[i];
        const std::int32_t abs = i + d;
        if (!(g >= thr && weight[i] <= 8.0 * g)) continue;

        // Reach and the end of the peak's body.
        const std::int32_t minStep = std::max(d / 2, abs / 32);
        const std::int32_t reach = std::min(i >= 8 ? 2 * abs + 1 : abs + 2, hi);
        const double bodyFloor = std::max(thr, g / 16.0);
        std::int32_t bodyEnd = std::min(i + reach, hi);
        for (std::int32_t b = i + minStep; b < i + reach && b < hi; ++b) {
            if (spectrum[b] < bodyFloor) {
                bodyEnd = b;
                break;
            }
        }

        // The peak's vote for itself.
        if (abs < limit) {
            const auto G = static_cast<float>(2.0 / 3.0 * g);
            const double Gw = weighted ? G * votes[abs] : G;
            double existing = weight[i];
            if (weighted && fund[i] >= 1) existing *= voteAt(fund[i]);
            if (existing / std::max(1, signedHarmonic(i)) < Gw) {
                double neighbour = 0.0;
                for (std::int32_t b = i - 1; b <= i + 1; ++b) {
                    if (b < lo) continue;
                    if (b >= hi) break;
                    const std::int32_t f = fund[b];
                    const std::int32_t tol = spacingTolerance(f);
                    if (std::abs(f - nearest(static_cast<float>(abs) / 2.0f)) <= tol)
                        neighbour = std::max(neighbour, 2.0 * weight[b]);
                    else if (std::abs(f - nearest(static_cast<float>(abs) / 3.0f)) <= tol)
                        neighbour = std::max(neighbour, static_cast<double>(weight[b]));
                }
                if (neighbour == 0.0) {
                    weight[i] = G;
                    fund[i] = abs;
                    flags[i] = 0;
                    harmonic[i] = 1;
                    tail[abs].direct = i;
                }
            }
        }

        // Candidate next harmonics.
        bool odd = false;
        for (std::int32_t v = bodyEnd + 1; v < std::min(i + reach, hi); ++v) {
            if (v > i + abs + 1) {
                // Beyond the octave only an odd-harmonic series two harmonics up is tried.
                if (i < 8) break;
                if (v < i + reach - 2) v = i + reach - 2;
                odd = true;
                if (v >= hi) break;
            }
            const double S = spectrum[v];
            if (!(S >= g / 32.0 && S <= 32.0 * g && S >= thr && weight[i] <= 24.0 * S)) continue;

            const std::int32_t D = v - i;
            if (D >= tailCapacity) continue;
            const float K = odd ? static_cast<float>(D) / 2.0f : static_cast<float>(D);
            const std::int32_t L = nearest(K);
            if (L < d || L >= limit || L < 1) continue;
            if (weighted && !(votes[L] > maxVote / 64.0)) continue;

            std::int32_t h = nearest(static_cast<float>(abs) / K);
            const std::int32_t tol1 = seriesTolerance(h - 3, K);
            if (!odd && !onMultiple(abs, L, tol1)) continue;
            const std::int32_t maxSteps = odd ? 1 : std::max(2, L / 32);

            const std::int32_t t = odd ? tail[D].odd : tail[D].direct;
            const std::int32_t tailHarmonic = t >= 0 && t < binCapacity ? signedHarmonic(t) : 0;
            const std::int32_t steps = nearest(static_cast<float>(i - t) / K);
            if (steps > maxSteps) continue;
            const std::int32_t tol2 = seriesTolerance(steps, K);
            if (!odd && steps >= 0 && i > t && !onMultiple(i - t, L, tol2)) continue;
            if (steps >= 1) h = steps + tailHarmonic;

            // Follow the series upwards.
            const std::int32_t inc = odd ? 2 : 1;
            int count = 2;
            seriesBins[0] = i;
            seriesNumbers[0] = h;
            seriesBins[1] = v;
            seriesNumbers[1] = h + inc;
            std::int32_t step = D;
            double prev = S;
            std::int32_t next = v + D;
            while (next < hi) {
                float bestScore = 0.0f;
                std::int32_t bestShift = 0;
                bool found = false;
                for (std::int32_t l = step > D ? -1 : 0; l <= 1; ++l) {
                    const std::int32_t m = next + l;
                    if (m >= hi || step + l >= reach) break;
                    if (m < lo || step + l < minStep) continue;
                    const double s = spectrum[m];
                    if (!(s >= prev / 32.0 && s <= 32.0 * prev && s >= thr)) continue;
                    const auto score = static_cast<float>(s * std::min(s, prev) / std::max(s, prev));
                    if (score > bestScore) {
                        bestScore = score;
                        bestShift = l;
                        found = true;
                    }
                }
                if (!found) break;
                seriesBins[count] = next + bestShift;
                seriesNumbers[count] = seriesNumbers[count - 1] + inc;
                ++count;
                if (count >= 3) {
                    const double last = spectrum[seriesBins[count - 1]];
                    const double middle = spectrum[seriesBins[count - 2]];
                    const double before = spectrum[seriesBins[count - 3]];
                    if (middle > 4.0 * before && middle > 4.0 * last) {
                        count -= 2;
                        break;
                    }
                }
                step += bestShift;
                if (count >= kMaxSeriesHarmonics) break;
                prev = spectrum[seriesBins[count - 1]];
                next += step;
            }

            // Score of the series.
            const float c = odd ? 0.5f : static_cast<float>(D - std::abs(h * D - abs)) / static_cast<float>(D);
            float sum = 0.0f;
            for (int k = 0; k < count; ++k) {
                const double x = spectrum[seriesBins[k]];
                if (k == 0 && std::abs(abs - L) <= 1) {
                    sum += static_cast<float>(2.0 / 3.0 * x);
                } else {
                    const double before = k > 0 ? ratioOf(x, spectrum[seriesBins[k - 1]]) : 0.0;
                    const double after = k + 1 < count ? ratioOf(x, spectrum[seriesBins[k + 1]]) : 0.0;
                    sum += static_cast<float>(0.5 * x * (before + after));
                }
            }
            float U = sum * c;
            if (std::abs(abs - L) > 1) {  // damped when the series' fundamental is weak
                double strongest = 0.0;
                for (int k = 0; k < count; ++k) strongest = std::max(strongest, spectrum[seriesBins[k]]);
                const std::int32_t own = L - d;
                const double at = own >= 0 && own < binCapacity ? spectrum[own] : 0.0;
                U = static_cast<float>(U * (0.15 + 0.85 * (strongest > 0.0 ? std::min(1.0, at / strongest) : 1.0)));
            }
            const double Uw = weighted ? U * votes[L] : U;

            // Take over the votes of the member peaks where the series beats them.
            double C = Uw;
            const std::int32_t tolD = spacingTolerance(D);
            for (int k = 0; k < count; ++k) {
                const std::int32_t b = seriesBins[k];
                const std::int32_t n = seriesNumbers[k];
                double existing = weight[b];
                if (weighted && fund[b] >= 1)
                    existing *= voteAt((flags[b] & kPeakOddSeries) ? nearest(static_cast<float>(fund[b]) / 2.0f) : fund[b]);
                int factor = 1;
                for (std::int32_t bb = b - 1; bb <= b + 1; ++bb) {
                    if (bb < lo) continue;
                    if (bb >= hi) break;
                    if (std::abs(D - nearest(static_cast<float>(fund[bb]) / 2.0f)) <= tolD) {
                        factor = 2;
                        break;
                    }
                }
                C = C * factor / std::max(1, n);
                if (!(existing / std::max(1, signedHarmonic(b)) < C)) continue;

                double rival = 0.0;
                for (std::int32_t bb = b - 1; bb <= b + 1; ++bb) {
                    if (bb < lo) continue;
                    if (bb >= hi) break;
                    const std::int32_t f = fund[bb];
                    const std::int32_t tol = spacingTolerance(f);
                    if (std::abs(f - nearest(static_cast<float>(D) / 2.0f)) <= tol)
                        rival = std::max(rival, 2.0 * weight[bb]);
                    else if (std::abs(f - nearest(static_cast<float>(D) / 3.0f)) <= tol)
                        rival = std::max(rival, static_cast<double>(weight[bb]));
                }
                if (rival > 0.0 && rival >= U) break;

                weight[b] = U;
                fund[b] = D;
                flags[b] = static_cast<std::uint8_t>(flags[b] & ~kPeakSeriesVote);
                if (odd) flags[b] |= kPeakOddSeries;
                harmonic[b] = static_cast<std::uint8_t>(n);
                const bool tailStays = t >= b && t < binCapacity && signedHarmonic(t) == n;
                if (!tailStays) (odd ? tail[D].odd : tail[D].direct) = b;
            }
        }
    }
}

// One peak assignment with its own arrays.
struct Assignment {
    explicit Assignment(int bins)
        : weight(bins, 7.0f), fund(bins, 5), harmonic(bins, 3), flags(bins, 1), tail(bins, {4, 4}) {}
    PeakAssignment view() { return {weight, fund, harmonic, flags, tail}; }
    std::vector<float> weight;
    std::vector<std::int32_t> fund;
    std::vector<std::uint8_t> harmonic, flags;
    std::vector<SeriesTailEntry> tail;
};

// pickFramePeaks skips bins below the threshold, spacings out of range and
// spacings that cannot divide the peak's index; on noisy spectra with
// harmonic combs it must assign exactly what the plain search assigns, in
// the first pass and in a weighted pass, with the band cut on either side.
TEST_F(FramePeaks, AssignsExactlyWhatThePlainSearchAssigns) {
    const int d = baseBinOffset(currentTrackRecord());
    struct Case {
        unsigned seed;
        int bins, lo, hi, limit, pass;
        double thr, noise;  // noise: mean of the exponential floor
        int combs;
    };
    const Case cases[] = {
        {1, 1600, 0, 1600, 1600, 0, 100.0, 40.0, 3},   // sparse: most bins under the threshold
        {2, 1600, 0, 1600, 1600, 0, 100.0, 150.0, 3},  // dense: most bins over it
        {3, 1600, 30, 1200, 700, 0, 50.0, 60.0, 4},    // cut band, low limit
        {4, 1600, 0, 1600, 1600, 1, 100.0, 120.0, 3},  // weighted pass
        {5, 1600, 5, 1500, 900, 1, 20.0, 30.0, 5},
        {6, 400, 0, 400, 400, 0, 0.0, 10.0, 2},        // no threshold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 random(c.seed);
        std::exponential_distribution<double> floor(1.0 / c.noise);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> spectrum(static_cast<std::size_t>(c.bins));
        for (double& v : spectrum) v = floor(random);
        for (int k = 0; k < c.combs; ++k) {
            const double f0 = 12.0 + unit(random) * 150.0;  // absolute index of the fundamental
            const double level = 2000.0 + unit(random) * 20000.0;
            for (int n = 1; n * f0 < c.bins + d; ++n) {
                const int b = static_cast<int>(std::lround(n * f0 * (1.0 + 0.0002 * n * n))) - d;
                if (b < 0 || b >= c.bins) continue;
                spectrum[b] += level / n * (0.5 + unit(random));
                if (b + 1 < c.bins) spectrum[b + 1] += level / (3 * n);
            }
        }
        std::vector<double> votes(static_cast<std::size_t>(c.bins));
        for (double& v : votes) v = unit(random) < 0.3 ? 0.0 : unit(random) * 1000.0;
        // Whole numbers, so that some bins lie exactly on the threshold.
        for (double& v : spectrum) v = std::round(v);

        Assignment fast(c.bins), plain(c.bins);
        pickFramePeaks(currentTrackRecord(), spectrum, votes, fast.view(), c.lo, c.hi, c.limit, c.pass, c.thr);
        literalPickFramePeaks(spectrum, votes, plain.view(), c.lo, c.hi, c.limit, c.pass, c.thr);
        int series = 0;
        for (int b = 0; b < c.bins; ++b) {
            ASSERT_EQ(fast.weight[b], plain.weight[b]) << "bin " << b;
            ASSERT_EQ(fast.fund[b], plain.fund[b]) << "bin " << b;
            ASSERT_EQ(fast.harmonic[b], plain.harmonic[b]) << "bin " << b;
            ASSERT_EQ(fast.flags[b], plain.flags[b]) << "bin " << b;
            ASSERT_EQ(fast.tail[b].direct, plain.tail[b].direct) << "spacing " << b;
            ASSERT_EQ(fast.tail[b].odd, plain.tail[b].odd) << "spacing " << b;
            if (plain.harmonic[b] >= 2) ++series;
        }
        EXPECT_GT(series, 0);  // the combs were followed as series
    }
}

}  // namespace
}  // namespace cx::test
