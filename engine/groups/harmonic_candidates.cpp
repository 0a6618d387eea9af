/*
 * Turns one frame's spectrum into harmonic candidates by voting, extraction and filtering, all
 * driven by CandidateSearch::run over arrays the caller owns. Votes are indexed by absolute bin
 * and the spectrum by band bin, d_ apart. Extraction uses up a working copy of the votes while the
 * real totals are corrected alongside. The order of the stages matters: each works on the band
 * limits, peak assignment and candidates left by those before it, and the final scan overwrites
 * peak assignments once the candidates are settled.
 */
#include "engine/groups/harmonic_candidates.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/groups/group_slice_memory.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr double kHalfSemitoneDivisor = 34.634308;
constexpr double kTwoSemitoneDivisor = 8.658577;

bool present(const HarmonicCandidate& c, int h) { return c.lowBin[h] >= 0 && c.highBin[h] >= 0; }

// The empty bounds are low -1 and high -2, so a loop from low to high does not run for an absent
// harmonic. The bins rows are left as they are, since a count of 0 keeps them from being read.
void startCandidate(HarmonicCandidate& c, std::int32_t peakIndex) {
    c.peakIndex = peakIndex;
    for (int h = 0; h < kMaxCandidateHarmonics; ++h) {
        c.lowBin[h] = -1;
        c.highBin[h] = -2;
        c.amplitude[h] = 0.0;
        c.centreBin[h] = 0.0f;
        c.binCount[h] = 0;
    }
    c.flags = 0;
}

void widen(HarmonicCandidate& c, int h, std::int32_t b) {
    c.lowBin[h] = c.lowBin[h] < 0 ? b : std::min(c.lowBin[h], b);
    c.highBin[h] = c.highBin[h] < 0 ? b : std::max(c.highBin[h], b);
}

// Appends b to harmonic h's bins unless it is there or the row is full.
void appendBin(HarmonicCandidate& c, int h, std::int32_t b) {
    std::int32_t& n = c.binCount[h];
    n = std::clamp(n, 0, kMaxHarmonicBins);
    if (n >= kMaxHarmonicBins || std::find(c.bins[h], c.bins[h] + n, b) != c.bins[h] + n) return;
    c.bins[h][n++] = b;
}

class CandidateSearch {
public:
    CandidateSearch(const TrackRecord& track, std::span<const double> spectrum, const CandidateSearchArrays& arrays,
                    std::span<HarmonicCandidate> candidates, double floor, std::int32_t lo, std::int32_t hi,
                    std::int32_t limit)
        : track_(track), spectrum_(spectrum), arrays_(arrays), candidates_(candidates), floor_(floor),
          d_(baseBinOffset(track)) {
        const PeakAssignment& p = arrays.peaks;
        // The shortest array indexed by band bin sets the capacity, so a loop that stays below
        // givenHi_ can index them all without further checks. limit_ does the same for the arrays
        // indexed by fundamental.
        binCapacity_ = static_cast<std::int32_t>(std::min(
            {spectrum.size(), p.peakWeight.size(), p.peakFundamental.size(), p.peakHarmonic.size(), p.peakFlags.size()}));
        givenLo_ = std::max(0, lo);
        givenHi_ = std::min(hi, binCapacity_);
        limit_ = static_cast<std::int32_t>(std::min({static_cast<std::size_t>(std::max(0, limit)),
                                                     arrays.fundamentalVotes.size(), arrays.voteWork.size(),
                                                     arrays.strongestVoter.size(), p.seriesTail.size()}));
        maxCount_ = static_cast<int>(std::min<std::size_t>(kMaxFrameCandidates, candidates.size()));
        lo_ = givenLo_;
        hi_ = givenHi_;
    }

    int run(int votePasses, bool final) {
        std::span<double> votes = arrays_.fundamentalVotes;
        const TrackRecord& t = track_;

        // Frame test: a peak measure that ignores single-bin spikes.
        double M = 0.0;
        // The frame test starts at 250 Hz, counted in steps above the base and rounded: base 0 and
        // step 10 give bin 25. It is at least 1 because the loop reads the bin before it.
        const std::int32_t first =
            t.binStep > 0.0f
                ? std::max(1, static_cast<std::int32_t>(std::trunc((250.0f - t.binBaseFrequency) / t.binStep + 0.5f)))
                : 1;
        for (std::int32_t i = first; i <= givenHi_ - 2; ++i)
            M = std::max(M, std::min({spectrum_[i - 1], spectrum_[i], spectrum_[i + 1]}));
        const double T2 = std::max(2.0 * floor_, static_cast<double>(scaleLevelToBlock(0.03f)));
        if (M < T2) {
            // The first scan must still clear the totals of so weak a frame, or the caller would
            // read whatever the array held before. The final scan leaves them as they came.
            if (!final) std::fill(votes.begin(), votes.end(), 0.0);
            return 0;
        }
        // The least strength of a harmonic of a weak candidate.
        t1_ = std::max(4.0 * floor_, static_cast<double>(scaleLevelToBlock(0.15f)));

        // Vote passes.
        const int firstPass = final ? 1 : 0;
        const int endPass = final ? 2 : votePasses;
        // The pass number reaches pickFramePeaks, so the final scan asks for pass 1 directly and
        // skips pass 0. Its threshold is the floor itself, while the first scan also leaves out
        // bins below 1/32 of the frame's peak measure.
        for (int pass = firstPass; pass < endPass; ++pass) votePass(pass, final ? floor_ : std::max(M / 32.0, floor_));

        // Take the fundamentals one after the other.
        std::copy_n(votes.begin(), limit_, arrays_.voteWork.begin());
        // voteWork now holds a copy of the totals. Extraction sets each range it takes to 0 there,
        // which is how the last loop of this method tells taken fundamentals from the rest.
        extract();
        // The candidates are filtered; the final pass also shadows and claims.
        filter();
        if (final) {
            shadow();
            // The bins of all candidates are marked before gather looks at the first one, so none
            // gathers a bin inside the bounds another had at this point.
            claim();
            gather();
        }
        // Fundamentals that no candidate took or matched get no votes.
        for (std::int32_t j = 0; j < limit_; ++j)
            if (arrays_.voteWork[j] > 0.0) votes[j] = 0.0;
        return count_;
    }

private:
    // Reads 0 outside the spectrum. That lets votePass start its downward scan at givenHi_, which
    // may equal the spectrum's size, and lets a fundamental below the band read as silent.
    double value(std::int32_t b) const {
        return b >= 0 && static_cast<std::size_t>(b) < spectrum_.size() ? spectrum_[b] : 0.0;
    }

    // The fundamental index bin k votes for, or -1.
    std::int32_t fund(std::int32_t k) const {
        const std::int32_t f = arrays_.peaks.peakFundamental[k];
        if (f <= 0) return -1;
        // With this flag the stored index is halved and rounded: 101 gives 51 and 100 gives 50.
        if (arrays_.peaks.peakFlags[k] & kPeakOddSeries)
            return static_cast<std::int32_t>(std::trunc(static_cast<float>(f) * 0.5f + 0.5f));
        return f;
    }

    // Whether bin k joins harmonic n (its own harmonic number) of a candidate
    // whose fundamentals run from L to H and whose model positions are given.
    bool passesClaim(std::int32_t k, std::int32_t L, std::int32_t H, const float* position, int& n) const {
        if (k < 0 || k >= binCapacity_) return false;
        const std::int32_t f = fund(k);
        if (f < L || f > H) return false;
        n = arrays_.peaks.peakHarmonic[k];
        if (n < 1 || n > kMaxCandidateHarmonics) return false;
        // The tolerance is half the fundamental index, held to 1 to 16, and both ends are
        // excluded. With f = 20 it is 10, so a position of 60.2 accepts absolute bins 51 to 69.
        const std::int32_t tol = std::clamp(f / 2, 1, 16);
        const auto c = static_cast<std::int32_t>(std::trunc(position[n - 1] + 0.5f));
        const std::int32_t abs = k + d_;
        return c - tol < abs && abs < c + tol;
    }

    void votePass(int pass, double thr) {
        // Trim the band to the bins at or above the threshold.
        lo_ = givenLo_;
        while (lo_ < givenHi_ && !(spectrum_[lo_] >= thr)) ++lo_;
        hi_ = givenHi_;
        while (hi_ >= lo_ + 1 && value(hi_) < thr) --hi_;

        // The picker is handed the totals as they stand, from the pass before or from the caller,
        // so they may be cleared only after it has run. The trimmed lo_ and hi_ stay in force for
        // extract and gather.
        pickFramePeaks(track_, spectrum_, arrays_.fundamentalVotes, arrays_.peaks, lo_, hi_, limit_, pass, thr);

        std::span<double> votes = arrays_.fundamentalVotes;
        std::span<double> strongest = arrays_.strongestVoter;
        std::fill_n(votes.begin(), limit_, 0.0);
        std::fill_n(strongest.begin(), limit_, 0.0);
        for (std::int32_t k = lo_; k < hi_; ++k) {
            const std::int32_t f = fund(k);
            if (f < 0 || f >= limit_) continue;
            votes[f] += arrays_.peaks.peakWeight[k];
            strongest[f] = std::max(strongest[f], spectrum_[k]);
        }
        // A fundamental whose own bin is weak keeps as little as 15 % of its votes.
        for (std::int32_t j = 0; j < limit_; ++j) {
            if (!(votes[j] > 0.0 && strongest[j] > 0.0)) continue;
            // Votes are indexed by absolute bin, so d_ is taken off to find the fundamental's own
            // bin. If that bin holds 2 and the strongest voter 8, r is 0.25 and the total is
            // multiplied by 0.3625.
            const double r = std::min(1.0, value(j - d_) / strongest[j]);
            votes[j] *= 0.15 + 0.85 * r;
        }
    }

    void extract() {
        std::span<double> votes = arrays_.fundamentalVotes;
        std::span<double> work = arrays_.voteWork;
        const float binStep = track_.binStep;
        bool firstSet = false;
        float firstBest = 0.0f;
        double bestSum = 0.0;
        count_ = 0;
        // Scratch of the vote reduction, kept per thread between calls.
        thread_local std::vector<std::uint8_t> wasNegative;
        thread_local std::vector<std::uint8_t> reduced;
        if (wasNegative.size() < static_cast<std::size_t>(std::max(0, limit_))) {
            wasNegative.resize(static_cast<std::size_t>(limit_));
            reduced.resize(static_cast<std::size_t>(limit_));
        }

        while (count_ < maxCount_) {
            // The strongest fundamental left.
            std::int32_t top = -1;
            float best = 0.0f;
            for (std::int32_t j = d_; j < limit_; ++j) {
                const auto v = static_cast<float>(work[j]);
                if (top < 0 || v > best) {
                    top = j;
                    best = v;
                }
            }
            if (top < 0) break;
            if (!firstSet) {
                firstBest = best;
                firstSet = true;
            }
            // Taken ranges are 0, so this also ends the loop when nothing is left. Otherwise a
            // fundamental needs at least 1/32 of the first one's total: after a first total of 64,
            // one of 1.9 stops the search.
            if (best <= 0.0f || best < firstBest / 32.0f) break;

            // Its range of fundamentals.
            const double divisor = static_cast<double>(top) * binStep > 1044.0 ? kSemitoneWidthDivisor : kHalfSemitoneDivisor;
            // The half-widths grow with the index, because a musical interval is a fixed ratio. At
            // index 346 the half-semitone divisor gives 10 and the two-semitone divisor 40; a low
            // index gets at least 1.
            const auto w1 = static_cast<std::int32_t>(std::trunc(std::max(top / divisor + 0.5, 1.0)));
            const auto w2 = static_cast<std::int32_t>(std::trunc(std::max(top / kTwoSemitoneDivisor + 0.5, 1.0)));
            const auto clip = [&](std::int32_t j) { return std::clamp(j, d_, limit_ - 1); };
            const std::int32_t coreLo = clip(top - w1), coreHi = clip(top + w1);
            const std::int32_t outerLo = clip(top - w2), outerHi = clip(top + w2);
            const double small = static_cast<double>(best) * 0.0625;
            std::int32_t L = outerLo;
            // The core range is always taken. Beyond it the range runs on until two neighbours are
            // both at most 1/16 of the peak, and the inner one becomes the end: with a peak of 16,
            // values of 3, 0.8 and 0.5 going outward end it at the 0.8.
            for (std::int32_t i = coreLo - 1; i >= outerLo; --i) {
                if (work[i] <= small && work[i + 1] <= small) {
                    L = i + 1;
                    break;
                }
            }
            std::int32_t H = outerHi;
            for (std::int32_t i = coreHi + 1; i <= outerHi; ++i) {
                if (work[i - 1] <= small && work[i] <= small) {
                    H = i - 1;
                    break;
                }
            }

            // Start the record and fit the rough harmonic positions.
            HarmonicCandidate& c = candidates_[count_];
            startCandidate(c, top);
            float position[kMaxCandidateHarmonics] = {};
            double weightSum[kMaxCandidateHarmonics] = {};
            double positionSum[kMaxCandidateHarmonics] = {};
            // In this first round there are no positions to test against yet, so each bin voting
            // into L to H with a valid harmonic number adds to that harmonic's weighted mean. The
            // fit then works on these means before passesClaim tests the bins in the second round.
            for (std::int32_t k = lo_; k < hi_; ++k) {
                const std::int32_t f = fund(k);
                const int n = arrays_.peaks.peakHarmonic[k];
                if (f < L || f > H || n < 1 || n > kMaxCandidateHarmonics) continue;
                const double w = arrays_.peaks.peakWeight[k];
                positionSum[n - 1] += static_cast<double>(k + d_) * w;
                weightSum[n - 1] += w;
            }
            for (int h = 0; h < kMaxCandidateHarmonics; ++h)
                position[h] = weightSum[h] != 0.0 ? static_cast<float>(positionSum[h] / weightSum[h]) : 0.0f;
            float f0 = 0.0f;
            fitInharmonicSeries(f0, position, weightSum, true, true, track_.binStep);

            // Claim the bins near the positions; other votes are withdrawn.
            double centreSum[kMaxCandidateHarmonics] = {};
            double assigned = 0.0;
            for (std::int32_t k = lo_; k < hi_; ++k) {
                const std::int32_t f = fund(k);
                const int n = arrays_.peaks.peakHarmonic[k];
                if (f < L || f > H || n < 1 || n > kMaxCandidateHarmonics) continue;
                int own = 0;
                if (passesClaim(k, L, H, position, own)) {
                    appendBin(c, n - 1, k);
                    widen(c, n - 1, k);
                    c.amplitude[n - 1] += spectrum_[k];
                    centreSum[n - 1] += static_cast<double>(k) * spectrum_[k];
                    assigned += spectrum_[k];
                } else {
                    // votePass may have scaled the total down while the full weight is taken off
                    // here, so it can fall below 0: 10 votes scaled to 3.625 become -1.375 when a
                    // bin of weight 5 is withdrawn.
                    votes[f] -= arrays_.peaks.peakWeight[k];
                }
            }
            // Each harmonic's centre bin is the amplitude-weighted mean of its bins.
            for (int h = 0; h < kMaxCandidateHarmonics; ++h)
                if (c.amplitude[h] != 0.0) c.centreBin[h] = static_cast<float>(centreSum[h] / c.amplitude[h]);
            // Keeps the search from finding this range again. It happens for a dropped candidate
            // too, so each round uses up at least its own peak and the loop ends.
            for (std::int32_t j = L; j <= H; ++j) work[j] = 0.0;

            // Overlaps with earlier candidates go to the earlier one.
            double removed = 0.0;
            for (int h = 0; h < kMaxCandidateHarmonics; ++h) {
                if (!present(c, h)) continue;
                for (int e = 0; e < count_; ++e) {
                    // A cut can leave this harmonic without a valid bound, for instance a high
                    // bound of -1 when the earlier one starts at bin 0, so presence is checked
                    // again for each earlier candidate.
                    if (!present(c, h)) break;
                    HarmonicCandidate& earlier = candidates_[e];
                    int other = -1;
                    for (int j = 0; j < kMaxCandidateHarmonics; ++j) {
                        if (present(earlier, j) && earlier.lowBin[j] <= c.highBin[h] && earlier.highBin[j] >= c.lowBin[h]) {
                            other = j;
                            break;
                        }
                    }
                    if (other < 0) continue;
                    std::int32_t from = 0, to = 0;
                    // The sums compare the midpoints. A harmonic at 10 to 14 against an earlier
                    // one at 13 to 18 has 24 < 31, so it lies lower and gives up its upper end:
                    // its high bound becomes 12 and bins 13 and 14 are up for transfer.
                    if (c.lowBin[h] + c.highBin[h] < earlier.lowBin[other] + earlier.highBin[other]) {
                        from = earlier.lowBin[other];
                        to = c.highBin[h];
                        c.highBin[h] = earlier.lowBin[other] - 1;
                    } else {
                        from = c.lowBin[h];
                        to = earlier.highBin[other];
                        c.lowBin[h] = earlier.highBin[other] + 1;
                    }
                    for (std::int32_t b = from; b <= to; ++b) {
                        int n = 0;
                        // A bin that fails the claim test was never added to this candidate's
                        // amplitude, so there is nothing to move.
                        if (!passesClaim(b, L, H, position, n)) continue;
                        removed += spectrum_[b];
                        c.amplitude[h] -= spectrum_[b];
                        widen(earlier, other, b);
                        earlier.amplitude[other] += spectrum_[b];
                        if (earlier.peakIndex >= 0 && earlier.peakIndex < limit_)
                            votes[earlier.peakIndex] += arrays_.peaks.peakWeight[b];
                    }
                    // Packs the row in place so that it holds only bins within the new bounds.
                    // Those cut off go to the earlier harmonic, whose bounds the loop above has
                    // already widened to take them in.
                    std::int32_t kept = 0;
                    for (std::int32_t q = 0; q < c.binCount[h]; ++q) {
                        const std::int32_t b = c.bins[h][q];
                        if (b >= c.lowBin[h] && b <= c.highBin[h])
                            c.bins[h][kept++] = b;
                        else
                            appendBin(earlier, other, b);
                    }
                    c.binCount[h] = kept;
                }
            }

            // Lower the votes of this candidate's fundamentals by what it lost.
            if (removed > 0.0 && assigned > 0.0) {
                // A candidate that lost 3 of an assigned 10 has its votes multiplied by 0.9.
                const double factor = 1.0 - removed / (3.0 * assigned);
                for (std::int32_t j = 0; j < limit_; ++j) {
                    wasNegative[j] = votes[j] < 0.0;
                    reduced[j] = 0;
                    if (wasNegative[j]) votes[j] = -votes[j];
                }
                for (std::int32_t k = lo_; k < hi_; ++k) {
                    int n = 0;
                    if (!passesClaim(k, L, H, position, n)) continue;
                    const std::int32_t f = fund(k);
                    // Several bins may vote for the same fundamental; the reduced mark lets the
                    // factor act on it once.
                    if (wasNegative[f] || reduced[f]) continue;
                    votes[f] *= factor;
                    reduced[f] = 1;
                }
            }

            // Keep it or drop it.
            double s4 = 0.0, m4 = 0.0;
            for (int h = 0; h < 4; ++h) {
                s4 += c.amplitude[h];
                m4 = std::max(m4, c.amplitude[h]);
            }
            // Only the first four harmonics decide. A sum above the best so far is kept outright;
            // a weaker one needs more than 1/32 of the best and one harmonic above both 1/64 of it
            // and t1_. With a best of 64 that means a sum over 2 and a harmonic over 1.
            if (s4 > bestSum) {
                bestSum = s4;
                ++count_;
            } else if (s4 > bestSum / 32.0 && m4 > std::max(bestSum / 64.0, t1_)) {
                ++count_;
            } else {
                // count_ stays put, so the next candidate overwrites this record.
                for (std::int32_t j = L; j <= H; ++j) votes[j] = 0.0;
            }
        }
    }

    static double strength(const HarmonicCandidate& c) {
        double s = 0.0;
        for (double a : c.amplitude) s += a;
        return s;
    }

    void filter() {
        if (count_ == 0) return;
        int strongest = 0;
        double maxStrength = strength(candidates_[0]);
        for (int i = 1; i < count_; ++i) {
            const double s = strength(candidates_[i]);
            if (s > maxStrength) {
                maxStrength = s;
                strongest = i;
            }
        }
        // A live recorded track keeps its strongest candidate alone, moved to the front because
        // the first count_ entries are the result.
        if (sliceMemoryState().liveRecordedTrack && count_ >= 2) {
            if (strongest != 0) candidates_[0] = candidates_[strongest];
            count_ = 1;
            return;
        }
        int kept = 0;
        for (int i = 0; i < count_; ++i) {
            if (strength(candidates_[i]) < maxStrength / 32.0) {
                const std::int32_t j = candidates_[i].peakIndex;
                if (j >= 0 && j < limit_) arrays_.fundamentalVotes[j] = 0.0;
                continue;
            }
            if (kept != i) candidates_[kept] = candidates_[i];
            ++kept;
        }
        count_ = kept;
    }

    // A candidate lying mostly inside a stronger one is marked shadowed.
    void shadow() {
        for (int a = 0; a < count_; ++a) {
            HarmonicCandidate& c = candidates_[a];
            double S = 0.0;
            for (int h = 0; h < kMaxCandidateHarmonics; ++h)
                if (present(c, h))
                    for (std::int32_t b = c.lowBin[h]; b <= c.highBin[h]; ++b) S += value(b);
            for (int o = 0; o < count_; ++o) {
                if (o == a) continue;
                const HarmonicCandidate& c2 = candidates_[o];
                // T sums the other candidate's harmonics that touch this one's, and shared the
                // part of them inside this one's bounds. A harmonic that touches two of this
                // candidate's is counted for each.
                double T = 0.0, shared = 0.0;
                for (int h = 0; h < kMaxCandidateHarmonics; ++h) {
                    if (!present(c, h)) continue;
                    for (int h2 = 0; h2 < kMaxCandidateHarmonics; ++h2) {
                        if (!present(c2, h2) || c2.lowBin[h2] > c.highBin[h] || c2.highBin[h2] < c.lowBin[h]) continue;
                        for (std::int32_t b = c2.lowBin[h2]; b <= c2.highBin[h2]; ++b) {
                            T += value(b);
                            if (b >= c.lowBin[h] && b <= c.highBin[h]) shared += value(b);
                        }
                    }
                }
                // With S = 10, T = 20 and shared = 6 the candidate is marked: its strength is half
                // of T and 60 % of it is shared. It stays in the list and only gains the flag.
                if (T > 0.0 && S > 0.0 && S / T < 0.8 && shared / S > 0.5) {
                    c.flags |= kCandidateShadowed;
                    break;
                }
            }
        }
    }

    // Overwrites the fundamental of each bin within a candidate's bounds, including bins in
    // between that it does not own. From here on fund returns -1 for them, so work that needs
    // their votes must be done before.
    void claim() {
        std::span<std::int32_t> fundamentals = arrays_.peaks.peakFundamental;
        for (int a = 0; a < count_; ++a) {
            const HarmonicCandidate& c = candidates_[a];
            for (int h = 0; h < kMaxCandidateHarmonics; ++h) {
                if (!present(c, h)) continue;
                for (std::int32_t b = c.lowBin[h]; b <= c.highBin[h] && b < binCapacity_; ++b) fundamentals[b] = -2;
            }
        }
    }

    // Gathers the unclaimed bins around each fitted harmonic position.
    void gather() {
        for (int a = 0; a < count_; ++a) {
            HarmonicCandidate& c = candidates_[a];
            float position[kMaxCandidateHarmonics] = {};
            double weight[kMaxCandidateHarmonics] = {};
            for (int h = 0; h < kMaxCandidateHarmonics; ++h) {
                if (!present(c, h)) continue;
                // The position is measured again from the spectrum, as overlaps may have moved the
                // bounds since extraction. An absent harmonic goes into the fit with weight 0 and
                // position 0.
                double sum = 0.0, moment = 0.0;
                for (std::int32_t b = c.lowBin[h]; b <= c.highBin[h]; ++b) {
                    sum += value(b);
                    moment += value(b) * static_cast<double>(b + d_);
                }
                weight[h] = c.amplitude[h];
                position[h] = sum > 0.0 ? static_cast<float>(moment / sum) : 0.0f;
            }
            float f0 = 0.0f;
            fitInharmonicSeries(f0, position, weight, true, true, track_.binStep);

            float previous = 0.0f;
            for (int h = 0; h < kMaxCandidateHarmonics; ++h) {
                // The distance from the harmonic before; the first is measured from 0, so it gives
                // its own position. A spacing of 10 gives tolerances of 3 and 2, one of 5 gives 2
                // and 1.
                const auto spacing = static_cast<std::int32_t>(std::trunc(position[h] - previous));
                previous = position[h];
                const std::int32_t tol1 = std::clamp(spacing / 2, 1, 3);
                const std::int32_t tol2 = std::clamp(spacing / 4, 1, 3);
                const auto centre = static_cast<std::int32_t>(std::trunc(position[h] + 0.5f));
                const std::int32_t from = std::max(lo_, centre - tol1 - d_);
                const std::int32_t to = std::min(hi_ - 1, centre + tol1 - d_);
                for (std::int32_t b = from; b <= to; ++b) {
                    // A gathered bin is not marked as claimed, so a later candidate may gather it
                    // too.
                    if (arrays_.peaks.peakFundamental[b] == -2 || !(spectrum_[b] > floor_)) continue;
                    appendBin(c, h, b);
                    widen(c, h, b);
                    c.amplitude[h] += spectrum_[b];
                    const std::int32_t f = fund(b);
                    // Clearing the working copy here saves the votes of a fundamental that agrees
                    // with the harmonic spacing, because run withdraws the votes of those still
                    // positive in the copy.
                    if (f >= 0 && f < limit_ && f >= spacing - tol2 && f <= spacing + tol2) arrays_.voteWork[f] = 0.0;
                }
            }
        }
    }

    const TrackRecord& track_;
    std::span<const double> spectrum_;
    const CandidateSearchArrays& arrays_;
    std::span<HarmonicCandidate> candidates_;
    double floor_;
    // Added to a band bin, gives the absolute index that positions and fundamentals use.
    std::int32_t d_;
    std::int32_t binCapacity_ = 0;
    // The band as given, clipped to the arrays. Each vote pass trims lo_ and hi_ afresh from
    // these, so a pass with a lower threshold can widen the band again.
    std::int32_t givenLo_ = 0, givenHi_ = 0;
    std::int32_t lo_ = 0, hi_ = 0;
    std::int32_t limit_ = 0;
    int maxCount_ = 0;
    int count_ = 0;
    double t1_ = 0.0;
};

}  // namespace

int searchHarmonicCandidates(const TrackRecord& track, std::span<const double> spectrum,
                             const CandidateSearchArrays& arrays, std::span<HarmonicCandidate> candidates,
                             int votePasses, double floor, std::int32_t lo, std::int32_t hi,
                             std::int32_t fundamentalLimit, bool final) {
    CandidateSearch search(track, spectrum, arrays, candidates, floor, lo, hi, fundamentalLimit);
    return search.run(votePasses, final);
}

}  // namespace cx
