/*
 * Assigns the peaks of one spectrum frame to fundamentals, and fits a fundamental and a stretch
 * coefficient to a set of harmonic frequencies. The peak search walks the bins upwards; each peak
 * first votes for itself and then tries to start or continue series of evenly spaced peaks, which
 * take over bins where their score beats the vote already there. The outcome is held per bin in
 * the weight, fundamental, harmonic and flag arrays, while the tail array remembers per spacing
 * where a series last ended. Because later peaks read what earlier ones wrote, the order of the
 * walk affects the result. The fit is independent of the search and keeps no state.
 */
#include "engine/analysis/frame_peaks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr int kMaxSeriesHarmonics = 32;

// trunc(x + 0.5) on the single-precision value.
std::int32_t nearest(float x) { return static_cast<std::int32_t>(std::trunc(x + 0.5f)); }

// nearest(x / 2.0f) in integers: for |x| < 2^23, x / 2 + 0.5 is exact in
// single precision and equals (x + 1) / 2, and both truncate towards zero.
std::int32_t nearestHalf(std::int32_t x) { return (x + 1) / 2; }

// trunc(max(0.05 x max(1, m) x K + 0.5, 2)), lowered to trunc(K / 8) when above K / 8.
std::int32_t seriesTolerance(std::int32_t m, float k) {
    // With K = 100, m = 1 gives trunc(5.5) = 5, while m = 4 gives 20, which is above 12.5 and is
    // lowered to 12.
    auto tol = static_cast<std::int32_t>(std::trunc(std::max(0.05 * std::max(1, m) * k + 0.5, 2.0)));
    if (static_cast<float>(tol) > k / 8.0f) tol = static_cast<std::int32_t>(std::trunc(k / 8.0f));
    return tol;
}

// min(max(f / 8, 1), 2).
std::int32_t spacingTolerance(std::int32_t f) { return std::min(std::max(f / 8, 1), 2); }

// Accepts a value just above or just below a multiple: for spacing 100 and tolerance 5, both 205
// (remainder 5) and 196 (remainder 96) pass. The spacing must not be 0.
bool onMultiple(std::int32_t value, std::int32_t spacing, std::int32_t tol) {
    const std::int32_t m = value % spacing;
    return m <= tol || m >= spacing - tol;
}

double ratioOf(double x, double y) {
    if (!(y > 0.0)) return 0.0;
    const double hi = std::max(x, y);
    return hi > 0.0 ? std::min(x, y) / hi : 0.0;
}

}  // namespace

// Bin indexes start at the base frequency, so adding this offset turns a bin into a distance from
// 0 Hz in bin steps. Only such distances can be divided by a spacing to get a harmonic number.
std::int32_t baseBinOffset(const TrackRecord& t) {
    if (!(t.binStep > 0.0f)) return 0;
    return static_cast<std::int32_t>(std::trunc(t.binBaseFrequency / t.binStep + 0.5f));
}

// Works with two index scales: spectrum, weights, fundamentals, harmonics and flags are indexed by
// bin, votes and tails by spacing from 0 Hz. Pass 0 compares plain scores; any other pass
// multiplies each score by the vote of its fundamental before comparing. The stored weight is the
// plain score in both cases, so the vote has to be applied again whenever a stored weight is
// compared.
void pickFramePeaks(const TrackRecord& track, std::span<const double> spectrum, std::span<const double> votes,
                    const PeakAssignment& a, std::int32_t lo, std::int32_t hi, std::int32_t limit, std::int32_t pass,
                    double thr) {
    const std::int32_t d = baseBinOffset(track);
    const bool weighted = pass != 0;
    const auto binCapacity = static_cast<std::int32_t>(std::min({spectrum.size(), a.peakWeight.size(),
                                                                  a.peakFundamental.size(), a.peakHarmonic.size(),
                                                                  a.peakFlags.size()}));
    const auto tailCapacity = static_cast<std::int32_t>(a.seriesTail.size());
    // The three limits are cut to the span sizes here because the code below goes through raw
    // pointers without checking again.
    lo = std::max(lo, 0);
    hi = std::min(hi, binCapacity);
    limit = std::min({limit, static_cast<std::int32_t>(votes.size()), tailCapacity});

    float* weight = a.peakWeight.data();
    std::int32_t* fund = a.peakFundamental.data();
    std::uint8_t* harmonic = a.peakHarmonic.data();
    std::uint8_t* flags = a.peakFlags.data();
    SeriesTailEntry* tail = a.seriesTail.data();
    const auto signedHarmonic = [&](std::int32_t b) { return static_cast<std::int32_t>(static_cast<std::int8_t>(harmonic[b])); };
    // An odd series stores its two-harmonic spacing as the fundamental, which can lie beyond the
    // end of the votes; such a lookup gives 0.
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
    // A tail of -d stands at 0 Hz on the bin scale, so for a spacing not yet used i - t equals
    // abs, and the steps from the tail are simply the harmonic number of bin i.
    for (std::int32_t s = 0; s < std::min(hi, tailCapacity); ++s) tail[s] = {-d, -d};

    std::int32_t seriesBins[kMaxSeriesHarmonics];
    std::int32_t seriesNumbers[kMaxSeriesHarmonics];
    if (hi <= lo) return;

    // nextOver[b]: the first bin at or after b (up to hi) whose value is at
    // or above the threshold; no bin below it starts a peak or a series.
    thread_local std::vector<std::int32_t> nextOverBins;
    // The vector only grows and is kept between calls on the same thread. The extra entry at hi is
    // the sentinel that lets the walks read nextOver[b + 1] for the last bin.
    if (nextOverBins.size() < static_cast<std::size_t>(hi) + 1) nextOverBins.resize(static_cast<std::size_t>(hi) + 1);
    std::int32_t* nextOver = nextOverBins.data();
    nextOver[hi] = hi;
    for (std::int32_t b = hi - 1; b >= lo; --b) nextOver[b] = spectrum[b] >= thr ? b : nextOver[b + 1];
    // nextStrong[L]: in a weighted pass, the first spacing at or after L (up
    // to limit) with votes enough to start a series. The direct series of a
    // peak walk whichever of the two lists is the shorter.
    thread_local std::vector<std::int32_t> nextStrongSpacings;
    std::int32_t* nextStrong = nullptr;
    bool walkStrong = false;
    if (weighted && limit >= 0) {
        if (nextStrongSpacings.size() < static_cast<std::size_t>(limit) + 1)
            nextStrongSpacings.resize(static_cast<std::size_t>(limit) + 1);
        nextStrong = nextStrongSpacings.data();
        nextStrong[limit] = limit;
        std::int32_t strong = 0;
        for (std::int32_t j = limit - 1; j >= 0; --j) {
            const bool enough = votes[j] > maxVote / 64.0;
            nextStrong[j] = enough ? j : nextStrong[j + 1];
            strong += enough ? 1 : 0;
        }
        std::int32_t over = 0;
        // Counts the bins at or above the threshold, to compare with the number of strong
        // spacings.
        for (std::int32_t b = nextOver[lo]; b < hi; b = nextOver[b + 1]) ++over;
        walkStrong = strong < over;
    }

    for (std::int32_t i = nextOver[lo]; i < hi; i = nextOver[i + 1]) {
        // Peak start.
        const double g = spectrum[i];
        const std::int32_t abs = i + d;
        // A bin whose stored weight is already more than eight times its own value starts no
        // further series.
        if (!(g >= thr && weight[i] <= 8.0 * g)) continue;

        // Reach and the end of the peak's body.
        const std::int32_t minStep = std::max(d / 2, abs / 32);
        // Reach is a distance from i, not a bin. With d = 20 and i = 80, abs is 100, minStep is 10
        // and reach is 201 unless hi is smaller, which takes in the spacing 2 x abs needed by the
        // odd series.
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
            // A peak of 9 votes for itself with 6. To win it must beat the existing weight divided
            // by that weight's harmonic number, so a claim as a high harmonic is easier to
            // displace than one as a fundamental.
            const auto G = static_cast<float>(2.0 / 3.0 * g);
            const double Gw = weighted ? G * votes[abs] : G;
            double existing = weight[i];
            if (weighted && fund[i] >= 1) existing *= voteAt(fund[i]);
            if (existing / std::max(1, signedHarmonic(i)) < Gw) {
                // The peak gets no vote of its own if it or an adjacent bin already belongs, with
                // a non-zero weight, to a fundamental at about half or a third of abs: it then
                // counts as the second or third harmonic of that one. Only zero or non-zero
                // matters here; the size of the value is used in the matching test for series.
                double neighbour = 0.0;
                for (std::int32_t b = i - 1; b <= i + 1; ++b) {
                    if (b < lo) continue;
                    if (b >= hi) break;
                    const std::int32_t f = fund[b];
                    const std::int32_t tol = spacingTolerance(f);
                    if (std::abs(f - nearestHalf(abs)) <= tol)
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

        // Candidate next harmonics: the peak at bin v as the next
        // harmonic (odd: two harmonics up) of a series starting at bin i.
        const auto trySeries = [&](std::int32_t v, bool odd) {
            const double S = spectrum[v];
            if (!(S >= g / 32.0 && S <= 32.0 * g && S >= thr && weight[i] <= 24.0 * S)) return;

            const std::int32_t D = v - i;
            if (D >= tailCapacity) return;
            // An odd series skips every other harmonic, so the distance D between its peaks is two
            // fundamentals and the real spacing is D / 2. Votes are looked up at the rounded
            // spacing L, tails at D.
            const float K = odd ? static_cast<float>(D) / 2.0f : static_cast<float>(D);
            const std::int32_t L = nearest(K);
            if (L < d || L >= limit || L < 1) return;
            if (weighted && !(votes[L] > maxVote / 64.0)) return;

            std::int32_t h = nearest(static_cast<float>(abs) / K);
            const std::int32_t tol1 = seriesTolerance(h - 3, K);
            if (!odd && !onMultiple(abs, L, tol1)) return;
            const std::int32_t maxSteps = odd ? 1 : std::max(2, L / 32);

            // The steps from the tail show whether bin i continues a series of this spacing. With
            // d = 20, i = 180 and v = 280, abs is 200 and D is 100; an unused tail at -20 gives
            // two steps, within the limit of max(2, 100 / 32) = 3. At abs = 400 the four steps
            // would be too many, so a series cannot begin that high without a tail nearer by.
            const std::int32_t t = odd ? tail[D].odd : tail[D].direct;
            const std::int32_t tailHarmonic = t >= 0 && t < binCapacity ? signedHarmonic(t) : 0;
            const std::int32_t steps = nearest(static_cast<float>(i - t) / K);
            if (steps > maxSteps) return;
            const std::int32_t tol2 = seriesTolerance(steps, K);
            if (!odd && steps >= 0 && i > t && !onMultiple(i - t, L, tol2)) return;
            // Counting on from the tail keeps the numbering right when the harmonics are
            // stretched: one step above harmonic 5 is 6, even if abs / K already rounds to 7.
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
                // Each next peak is looked for at most one bin off the expected place. A shift of
                // -1 is allowed only once the step has grown beyond D, so the step may widen along
                // the series but never falls below the starting spacing.
                for (std::int32_t l = step > D ? -1 : 0; l <= 1; ++l) {
                    const std::int32_t m = next + l;
                    if (m >= hi || step + l >= reach) break;
                    if (m < lo || step + l < minStep) continue;
                    const double s = spectrum[m];
                    if (!(s >= prev / 32.0 && s <= 32.0 * prev && s >= thr)) continue;
                    // The score favours strong peaks that resemble the previous one: against a
                    // previous 8, a value of 4 scores 2, while 16 scores only 8. On a tie the
                    // lower shift stays, as the comparison is strict.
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
                    // A peak more than four times as strong as both its neighbours in the series
                    // breaks it. For 1, 5, 1 the last two members are dropped and only the first
                    // remains, along with whatever came before it.
                    if (middle > 4.0 * before && middle > 4.0 * last) {
                        count -= 2;
                        break;
                    }
                }
                step += bestShift;
                // Stops before the fixed arrays overflow; count is also the next index to be
                // written.
                if (count >= kMaxSeriesHarmonics) break;
                prev = spectrum[seriesBins[count - 1]];
                next += step;
            }

            // Score of the series.
            const float c = odd ? 0.5f : static_cast<float>(D - std::abs(h * D - abs)) / static_cast<float>(D);
            float sum = 0.0f;
            // A first member that is itself the fundamental counts with two thirds of its value.
            // Any other counts with half its value times the sum of its ratios to both neighbours,
            // so an inner member adds at most its full value and an end member at most half. For a
            // fundamental of 8 followed by 4, the sum is 5.33 + 0.5 x 4 x 0.5 = 6.33.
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
            // A series whose fundamental is not one of its peaks keeps as
            // little as 15 % of its score when the spectrum is weak there,
            // as the candidate search does with vote totals. Two chord tones
            // a fifth apart are harmonics 2 and 3 of a root an octave below
            // the lower one; undamped, that root's series outscores both
            // tones' own votes and takes their fundamentals.
            if (std::abs(abs - L) > 1) {
                double strongest = 0.0;
                for (int k = 0; k < count; ++k) strongest = std::max(strongest, spectrum[seriesBins[k]]);
                // Turns the spacing back into a bin. A fundamental outside the usable bins reads
                // as 0 and so leaves the series 15 % of its score; one half as strong as the
                // strongest member leaves 57.5 %.
                const std::int32_t own = L - d;
                const double at = own >= 0 && own < binCapacity ? spectrum[own] : 0.0;
                const double r = strongest > 0.0 ? std::min(1.0, at / strongest) : 1.0;
                U = static_cast<float>(U * (0.15 + 0.85 * r));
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
                    existing *= voteAt((flags[b] & kPeakOddSeries) ? nearestHalf(fund[b]) : fund[b]);
                // The claim is doubled where this bin or an adjacent one belongs to a fundamental
                // about twice D, which favours the lower octave over the upper one.
                int factor = 1;
                for (std::int32_t bb = b - 1; bb <= b + 1; ++bb) {
                    if (bb < lo) continue;
                    if (bb >= hi) break;
                    if (std::abs(D - nearestHalf(fund[bb])) <= tolD) {
                        factor = 2;
                        break;
                    }
                }
                C = C * factor / std::max(1, n);
                if (!(existing / std::max(1, signedHarmonic(b)) < C)) continue;

                // The opposite check: a fundamental at about half or a third of D that already
                // holds this place with at least the score U ends the takeover. The members above
                // are then left alone too, while those taken below stay taken.
                double rival = 0.0;
                for (std::int32_t bb = b - 1; bb <= b + 1; ++bb) {
                    if (bb < lo) continue;
                    if (bb >= hi) break;
                    const std::int32_t f = fund[bb];
                    const std::int32_t tol = spacingTolerance(f);
                    if (std::abs(f - nearestHalf(D)) <= tol)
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
                // Members are taken in rising order, so the tail ends on the highest one taken and
                // a later peak can count its steps from there. An old tail at or above b with the
                // same harmonic number is kept.
                const bool tailStays = t >= b && t < binCapacity && signedHarmonic(t) == n;
                if (!tailStays) (odd ? tail[D].odd : tail[D].direct) = b;
            }
        };

        // Direct series: bins v up to one octave above (v <= i + abs + 1)
        // after the peak's body. Only bins at or above the threshold and at a
        // spacing D = v - i with d <= D < limit can start one (every other
        // bin fails the first tests of trySeries), so only those are visited.
        const std::int32_t scanEnd = std::min(i + reach, hi);
        const std::int32_t directBegin = std::max(bodyEnd + 1, i + std::max(d, 1));
        const std::int32_t directEnd = std::min({scanEnd, i + abs + 2, i + limit});
        if (directBegin < directEnd) {
            // The cheap tests of trySeries first; a direct series also needs
            // abs within its tolerance of a multiple of D, which is at most D / 8.
            const auto tryDirect = [&](std::int32_t v) {
                const std::int32_t D = v - i;
                const double S = spectrum[v];
                if (!(S >= g / 32.0 && S <= 32.0 * g && S >= thr && weight[i] <= 24.0 * S)) return;
                // With abs = 200, D = 99 leaves a rest of 2 and passes; D = 110 leaves 90, which
                // is 20 short of the next multiple and more than 110 / 8, so it is dropped.
                const std::int32_t rest = abs % D;
                if (8 * rest > D && 8 * (D - rest) > D) return;
                trySeries(v, false);
            };
            // Both weighted walks reach the same candidates in rising order: the walk over
            // spacings leaves the threshold to tryDirect, the walk over bins checks the vote
            // through nextStrong. The order has to stay the same, because each series may change
            // the weights and tails the next one reads.
            if (!weighted) {
                for (std::int32_t v = nextOver[directBegin]; v < directEnd; v = nextOver[v + 1]) tryDirect(v);
            } else if (walkStrong) {
                for (std::int32_t D = nextStrong[directBegin - i]; i + D < directEnd; D = nextStrong[D + 1])
                    tryDirect(i + D);
            } else {
                for (std::int32_t v = nextOver[directBegin]; v < directEnd; v = nextOver[v + 1])
                    if (nextStrong[v - i] == v - i) tryDirect(v);
            }
        }

        // Beyond the octave only an odd-harmonic series two harmonics up is
        // tried, from the last two bins within reach.
        std::int32_t v = std::max(bodyEnd + 1, i + abs + 2);
        if (v < scanEnd && i >= 8) {
            // With the full reach of 2 x abs + 1 these bins have the spacings 2 x abs - 1 and 2 x
            // abs, which makes bin i harmonic 1 and v harmonic 3. If hi has cut the reach, v lands
            // at or beyond scanEnd and nothing is tried.
            v = std::max(v, i + reach - 2);
            for (; v < scanEnd; ++v) trySeries(v, true);
        }
    }
}

// Fits harmonic k to (b x (k^2 - 1) + 1) x k x f0 and returns b. With f0 = 100 and b = 0.0001,
// harmonic 8 lies at 805.04 instead of 800. An f0 of 0 on entry asks for an estimate; any other
// value is kept and only b is fitted. Entry k - 1 of the arrays belongs to harmonic k, and a zero
// frequency or amplitude marks it as absent.
float fitInharmonicSeries(float& f0, std::span<float> frequencies, std::span<const double> amplitudes, bool rewrite,
                          bool inBins, float fineBinStep) {
    const std::size_t n = std::min(frequencies.size(), amplitudes.size());
    const double binStep = fineBinStep;
    const auto present = [&](std::size_t k) { return amplitudes[k] != 0.0 && frequencies[k] != 0.0f; };

    // Counting stops at 4 because only three cases matter: fewer than two harmonics cannot
    // separate f0 from b, and at least four are needed before one may be left out. A lone third
    // harmonic at 330 gives a first estimate of 110.
    int counted = 0;
    double firstEstimate = 0.0;
    for (std::size_t k = 0; k < n && counted < 4; ++k) {
        if (!present(k)) continue;
        if (counted == 0) firstEstimate = static_cast<double>(frequencies[k]) / static_cast<double>(k + 1);
        ++counted;
    }

    const bool estimate = f0 == 0.0f;
    float b = 0.0f;
    if (counted < 2) {
        if (estimate) f0 = static_cast<float>(firstEstimate);
    } else {
        double bestError = std::numeric_limits<double>::infinity();
        double bestF0 = f0;
        double bestB = 0.0;
        // -1 leaves no harmonic out.
        for (std::int64_t out = -1; out < static_cast<std::int64_t>(n); ++out) {
            if (out >= 0 && (counted < 4 || !present(static_cast<std::size_t>(out)))) continue;
            double fit = estimate ? 0.0 : f0;
            double coefficient = 0.0;
            for (int repeat = 0; repeat < 2; ++repeat) {
                const double g = fit;
                double C = 0.0, D = 0.0, E = 0.0, T = 0.0, S = 0.0;
                for (std::size_t k = 0; k < n; ++k) {
                    if (!present(k) || static_cast<std::int64_t>(k) == out) continue;
                    const double kk = static_cast<double>(k + 1);
                    const double a2 = amplitudes[k] * amplitudes[k];
                    double F = frequencies[k];
                    // The second round raises harmonics that lie below a plain multiple of the
                    // first fit, since the coefficient is not allowed to be negative.
                    if (g > 0.0) F = std::max(F, g * kk);
                    C += a2 * kk * kk * (kk * kk - 1.0) * (kk * kk - 1.0);
                    D += a2 * kk * kk * (kk * kk - 1.0);
                    E += a2 * kk * (kk * kk - 1.0) * F;
                    T += a2 * kk * F;
                    S += a2 * kk * kk;
                }
                if (estimate) {
                    // Solves the two normal equations of a least-squares fit weighted by squared
                    // amplitude, with f0 and b x f0 as unknowns. A zero denominator, as with a
                    // single harmonic left, keeps the previous fit.
                    const double denominator = D * D - C * S;
                    if (denominator != 0.0) fit = (D * E - C * T) / denominator;
                }
                coefficient = 0.0;
                if (C != 0.0 && fit > 0.0) {
                    coefficient = (E - D * fit) / (C * fit);
                    const double u = inBins ? fit * binStep : fit;
                    coefficient = std::min(coefficient, 0.000015 * std::pow(u, 0.459));
                    // A coefficient that would move harmonic 8, by 8 x 63 x coefficient x fit,
                    // less than fineBinStep is set to 0.
                    if (coefficient < binStep / (fit * 8.0 * 63.0)) coefficient = 0.0;
                }
            }
            double error = 0.0;
            int used = 0;
            for (std::size_t k = 0; k < n; ++k) {
                if (!present(k) || static_cast<std::int64_t>(k) == out) continue;
                const double kk = static_cast<double>(k + 1);
                const double miss = (coefficient * (kk * kk - 1.0) + 1.0) * fit * kk - frequencies[k];
                error += miss * miss;
                ++used;
            }
            if (used > 0) error /= used;
            if (error < bestError) {
                bestError = error;
                bestF0 = fit;
                bestB = coefficient;
            }
        }
        if (estimate) f0 = static_cast<float>(bestF0);
        b = static_cast<float>(bestB);
    }
    // Replaces every entry, absent harmonics included, with the frequency from the model. If fewer
    // than two harmonics were present, b is 0 and the entries become plain multiples of f0.
    if (rewrite) {
        for (std::size_t k = 0; k < frequencies.size(); ++k) {
            const float kk = static_cast<float>(k + 1);
            frequencies[k] = (b * (kk * kk - 1.0f) + 1.0f) * kk * f0;
        }
    }
    return b;
}

}  // namespace cx
