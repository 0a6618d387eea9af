#include "engine/groups/chain_pruning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "engine/groups/chain_linking.h"
#include "engine/groups/chain_buffers.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/groups/slice_chains.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// The longest chain, in seconds, taken for a harmonic of the tone beside it
// a twelfth or more below.
constexpr double kHarmonicGhostSeconds = 0.3;

constexpr double kHalfSemitoneDivisor = 34.634308;
constexpr double kThirdSemitoneDivisor = 51.951462;
constexpr double kQuarterSemitoneDivisor = 69.268616;

int slicesIn(const SliceFrame& f) { return std::min<int>(f.count, kMaxFrameSlices); }

class ChainPruner {
public:
    ChainPruner(const TrackRecord& t, std::uint32_t fromBlock, std::uint32_t toBlock) : track_(t) {
        const std::int64_t first = t.windowFirstBlock;
        from_ = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{fromBlock} - first, 0));
        to_ = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{toBlock} - first, 0));
        bd_ = t.blockDuration;
        binStep_ = t.binStep;
        binBase_ = t.binBaseFrequency;
        n_ = filledSliceFrames();
        fromM1_ = std::max(from_ - 1, 0);
        e1_ = std::min(to_ + 1, n_);
    }

    void run() {
        if (!(bd_ > 0.0) || n_ <= 0) return;
        maxLength_ = chainBufferLength(track_);
        if (!allocateChainBuffer(buffer_, maxLength_) || !allocateChainBuffer(second_, maxLength_)) return;
        if (sliceMemoryState().liveRecordedTrack) {
            lowerOctaveErrors();
            deleteSpuriousChains();
            return;
        }
        for (int pass = 0; pass < 3; ++pass) ordinaryPass(pass);
        clearSliceFlags(kSliceDeleteMark, 0, n_);
    }

private:
    SliceFrame& frameAt(std::int32_t f) { return sliceMemoryState().sliceFrames[f]; }
    std::int32_t frames(double seconds) const { return secondsToFrames(seconds); }
    float pitchOf(float f) const { return frequencyToPitch(f, kModuleReferenceFrequency); }
    std::int32_t binOf(float f) const {
        return static_cast<std::int32_t>(std::trunc((f - binBase_) / binStep_));
    }
    static float firstPeakFrequency(const GroupSlice& s) { return sliceHarmonicFrequency(s, 0); }

    bool firstPeakOverlaps(const GroupSlice& y, std::int32_t lo, std::int32_t hi) const {
        return y.peaks[0].linkLowBin < hi && y.peaks[0].linkHighBin >= lo;
    }

    // The ordinary track's passes: 0 crowding, 1 and 2 isolated slices.
    void ordinaryPass(int pass) {
        clearSliceFlags(kSliceDeleteMark, 0, n_);
        linkSliceChains(track_, buffer_, maxLength_, from_, to_, false, false, true, 1);
        const std::int32_t W = frames(0.05);
        std::int32_t cursor = 0;
        std::int32_t length = 0;
        for (;;) {
            const std::int32_t s0 = collectNextChain(buffer_, length, cursor, true, 0, false, -1);
            if (s0 < 0 || s0 >= to_) break;
            const std::int32_t e = s0 + length;
            const GroupSlice* head = buffer_[0];
            if (e < from_ || !head || (head->sliceFlags & kSliceClassBit)) continue;
            for (std::int32_t t = std::max(s0, fromM1_); t < std::min(e1_, e); ++t) examine(pass, s0, e, t, W);
        }
        if (pass == 0) spareSteadyMarks();
        deleteMarked(from_, to_);
    }

    void examine(int pass, std::int32_t s0, std::int32_t e, std::int32_t t, std::int32_t W) {
        const GroupSlice* x = buffer_[t - s0];
        if (!x) return;
        const double level = sliceAmplitudeSum(*x, 0);
        const std::int32_t windowStart = std::max(t - W, s0);
        const std::int32_t windowEnd = std::min(t + W, e);

        // The band of the slices within half a semitone of the chain in the window.
        std::int32_t lo = std::numeric_limits<std::int32_t>::max();
        std::int32_t hi = std::numeric_limits<std::int32_t>::min();
        float minF0 = std::numeric_limits<float>::max();
        float maxF0 = std::numeric_limits<float>::lowest();
        bool any = false;
        for (std::int32_t u = windowStart; u < windowEnd; ++u) {
            const GroupSlice* c = buffer_[u - s0];
            if (!c) continue;
            bool found = false;
            SliceFrame& frame = frameAt(u);
            for (int i = 0; i < slicesIn(frame); ++i) {
                const GroupSlice& y = frame.slices[i];
                if (y.chainId == -1 || !(std::abs(c->f0 - y.f0) < c->f0 / kHalfSemitoneDivisor)) continue;
                lo = std::min<std::int32_t>(lo, y.peaks[0].linkLowBin);
                hi = std::max<std::int32_t>(hi, y.peaks[0].linkHighBin);
                found = true;
            }
            if (!found) continue;
            any = true;
            minF0 = std::min(minF0, c->f0);
            maxF0 = std::max(maxF0, c->f0);
        }
        if (!any) return;
        const float F = firstPeakFrequency(*x);
        const auto span = std::max(static_cast<std::int32_t>(std::trunc(F / kHalfSemitoneDivisor / binStep_ + 0.5)), 3);
        const double third = F / kThirdSemitoneDivisor;
        if (hi - lo < span) return;
        const double moved = static_cast<double>(maxF0) - minF0;
        if (moved >= third) {
            for (std::int32_t u = windowStart; u < windowEnd; ++u)
                if (GroupSlice* c = buffer_[u - s0]) c->sliceFlags |= kSliceTrendExempt;
        }
        if (pass >= 1 && moved < third) return;
        const std::int32_t ws = std::max(windowStart - 1, fromM1_);
        const std::int32_t we = std::min(windowEnd + 1, e1_);
        if (pass == 0)
            markCrowding(*x, level, lo, hi, span, ws, we);
        else
            markIsolated(pass, lo, hi, ws, we);
    }

    void markCrowding(const GroupSlice& x, double level, std::int32_t lo, std::int32_t hi, std::int32_t span,
                      std::int32_t ws, std::int32_t we) {
        for (std::int32_t v = ws; v < we; ++v) {
            SliceFrame& frame = frameAt(v);
            const GroupSlice* strongest = nullptr;
            double strongestLevel = 0.0;
            for (int i = 0; i < slicesIn(frame); ++i) {
                const GroupSlice& y = frame.slices[i];
                if (y.chainId == -1 || !firstPeakOverlaps(y, lo, hi)) continue;
                const double l = sliceAmplitudeSum(y, 0);
                if (l > strongestLevel) {
                    strongest = &y;
                    strongestLevel = l;
                }
            }
            const std::int32_t binS = strongest ? binOf(firstPeakFrequency(*strongest)) : 0;
            for (int i = 0; i < slicesIn(frame); ++i) {
                GroupSlice& y = frame.slices[i];
                if (&y == strongest || y.chainId == -1 || y.chainId == x.chainId || !firstPeakOverlaps(y, lo, hi))
                    continue;
                y.sliceFlags |= kSliceTrendExempt;
                if (strongest && sliceAmplitudeSum(y, 0) < level - 0.0001 &&
                    std::abs(binS - binOf(firstPeakFrequency(y))) >= (3 * span) / 2 && !isSteady(y, v))
                    y.sliceFlags |= kSliceDeleteMark;
            }
        }
    }

    // Whether y's own chain holds its first-peak frequency around frame v.
    bool isSteady(const GroupSlice& y, std::int32_t v) {
        const std::int32_t start = y.chainStart - static_cast<std::int32_t>(track_.windowFirstBlock);
        const std::int32_t r15 = frames(0.15);
        const std::int32_t a = std::max({v - r15, start, 0});
        const std::int32_t b = std::min({v + r15, start + y.chainLength, n_});
        const float Fy = firstPeakFrequency(y);
        const double limit = std::max<double>(Fy / kQuarterSemitoneDivisor, 2.0 * binStep_);
        std::int32_t firstFrame = -1, lastFrame = -1;
        float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
        for (std::int32_t h = a; h < b; ++h) {
            SliceFrame& frame = frameAt(h);
            for (int i = 0; i < slicesIn(frame); ++i) {
                const GroupSlice& z = frame.slices[i];
                if (z.chainId != y.chainId) continue;
                if (firstFrame < 0) firstFrame = h;
                lastFrame = h;
                const float f = firstPeakFrequency(z);
                low = std::min(low, f);
                high = std::max(high, f);
                if (high - low >= limit) return false;
                break;
            }
        }
        return firstFrame >= 0 && lastFrame - firstFrame + 1 > frames(0.2);
    }

    bool continues(std::int32_t frame, const GroupSlice& y) {
        const float fy = firstPeakFrequency(y);
        SliceFrame& f = frameAt(frame);
        for (int i = 0; i < slicesIn(f); ++i) {
            const GroupSlice& z = f.slices[i];
            if (z.chainId != y.chainId || (z.sliceFlags & kSliceDeleteMark)) continue;
            const float fz = firstPeakFrequency(z);
            if (std::abs(fz - fy) < std::min(fz, fy) / kHalfSemitoneDivisor) return true;
        }
        return false;
    }

    void markIsolated(int pass, std::int32_t lo, std::int32_t hi, std::int32_t ws, std::int32_t we) {
        for (;;) {
            GroupSlice* weakest = nullptr;
            double weakestLevel = 0.0;
            for (std::int32_t v = ws; v < we; ++v) {
                SliceFrame& frame = frameAt(v);
                int inBand = 0;
                for (int i = 0; i < slicesIn(frame); ++i) {
                    const GroupSlice& y = frame.slices[i];
                    const std::int32_t b = binOf(firstPeakFrequency(y));
                    // Slices already marked still count: they crowd the band as
                    // much as the others.
                    if (y.chainId != -1 && b >= lo && b < hi) ++inBand;
                }
                if (inBand <= 1) continue;
                for (int i = 0; i < slicesIn(frame); ++i) {
                    GroupSlice& y = frame.slices[i];
                    const std::int32_t b = binOf(firstPeakFrequency(y));
                    if (y.chainId == -1 || (y.sliceFlags & kSliceDeleteMark) || b < lo || b >= hi) continue;
                    int neighbours = 0, continuing = 0;
                    for (std::int32_t nb : {v - 1, v + 1}) {
                        if (nb < 0 || nb >= n_) continue;
                        ++neighbours;
                        if (continues(nb, y)) ++continuing;
                    }
                    const bool qualifies = pass == 1 ? continuing == 0 : continuing < neighbours;
                    if (!qualifies) continue;
                    const double l = sliceAmplitudeSum(y, 0);
                    if (!weakest || l < weakestLevel) {
                        weakest = &y;
                        weakestLevel = l;
                    }
                }
            }
            if (!weakest) return;
            weakest->sliceFlags |= kSliceDeleteMark;
        }
    }

    // A marked slice whose chain goes on unmarked on both sides stays.
    void spareSteadyMarks() {
        for (std::int32_t f = from_; f < std::min(to_, n_); ++f) {
            SliceFrame& frame = frameAt(f);
            for (int i = 0; i < slicesIn(frame); ++i) {
                GroupSlice& s = frame.slices[i];
                if (!(s.sliceFlags & kSliceDeleteMark)) continue;
                bool keep = true;
                for (std::int32_t nb : {f - 1, f + 1}) {
                    if (nb < 0 || nb >= n_) continue;
                    bool held = false;
                    SliceFrame& other = frameAt(nb);
                    for (int j = 0; j < slicesIn(other); ++j) {
                        const GroupSlice& z = other.slices[j];
                        if (z.chainId != s.chainId) continue;
                        if (z.sliceFlags & kSliceDeleteMark) keep = false;
                        held = true;
                    }
                    if (!held) keep = false;
                }
                if (keep) s.sliceFlags &= static_cast<std::uint16_t>(~kSliceDeleteMark);
            }
        }
    }

    void deleteMarked(std::int32_t from, std::int32_t to) {
        for (std::int32_t f = std::max(0, from); f < std::min(to, n_); ++f) {
            SliceFrame& frame = frameAt(f);
            for (int i = 0; i < slicesIn(frame);) {
                if (frame.slices[i].sliceFlags & kSliceDeleteMark)
                    removeSliceFromFrame(frame, i);
                else
                    ++i;
            }
        }
    }

    // Live tracks: a short chain next to a longer one an octave below, and
    // none at its own pitch, was heard an octave too high. A reed's or a
    // bow's odd harmonics may outlast the fundamental, or for a moment sound
    // above it: a chain a twelfth (the third harmonic) or two octaves and a
    // major third (the fifth) above a longer one beside it, and none at its
    // own pitch, is that tone's harmonic, and is heard at the tone's pitch.
    // One player leaps a twelfth up and back within a moment far more rarely
    // than an octave, so such a chain may be longer.
    void lowerOctaveErrors() {
        struct Interval {
            float semitones;
            double longest;  // seconds: a chain this long or longer is a note
        };
        const Interval intervals[] = {{12.0f, 0.1}, {19.0f, kHarmonicGhostSeconds}, {28.0f, kHarmonicGhostSeconds}};
        std::int32_t longest[3];
        for (int k = 0; k < 3; ++k) longest[k] = std::max(frames(intervals[k].longest), 1);
        const std::int32_t longestOfAll = *std::max_element(std::begin(longest), std::end(longest));
        linkSliceChains(track_, buffer_, maxLength_, from_, to_, false, false, true, 0);
        std::int32_t cursor = 0;
        std::int32_t length = 0;
        for (;;) {
            const std::int32_t s0 = collectNextChain(buffer_, length, cursor, true, 0, false, -1);
            if (s0 < 0) break;
            const GroupSlice* head = buffer_[0];
            if (s0 + length < from_ || !head || (head->sliceFlags & kSliceProcessed) || length >= longestOfAll) continue;
            const float p0 = pitchOf(head->f0);
            float lowered = 0.0f;
            bool decided = false;
            for (std::int32_t nb : {s0 - 1, s0 + length}) {
                if (decided || nb < 0 || nb >= n_) continue;
                bool same = false;
                float below = 0.0f;
                SliceFrame& frame = frameAt(nb);
                for (int i = 0; i < slicesIn(frame); ++i) {
                    const GroupSlice& y = frame.slices[i];
                    if (y.chainId == -1) continue;
                    const float p = pitchOf(y.f0);
                    if (y.chainLength > longest[0] && std::abs(p - p0) <= 0.333f) same = true;
                    for (int k = 0; k < 3; ++k)
                        if (length < longest[k] && y.chainLength > std::max(length, longest[0]) &&
                            std::abs(p - (p0 - intervals[k].semitones)) <= 0.333f && below == 0.0f)
                            below = intervals[k].semitones;
                }
                if (same || below > 0.0f) decided = true;
                if (below > 0.0f && !same) lowered = below;
            }
            if (lowered == 0.0f) continue;
            // Heard a twelfth or more too high, its peaks are the tone's
            // harmonics 3, 6, 9 ... (or 5, 10, 15 ...): they keep their
            // frequencies under the harmonic numbers of the tone.
            const int factor = lowered == 19.0f ? 3 : lowered == 28.0f ? 5 : 1;
            for (std::int32_t j = 0; j < length; ++j)
                if (GroupSlice* s = buffer_[j]) {
                    s->f0 = fractionalPitchToFrequency(pitchOf(s->f0) - lowered, kModuleReferenceFrequency);
                    if (factor > 1) {
                        renumberPeaks(*s, factor);
                        if (s->fittedF0 > 0.0f) s->fittedF0 /= static_cast<float>(factor);
                    }
                }
        }
    }

    // Moves a slice's peak of harmonic k to harmonic k * factor (its place
    // in the peaks is that of its number); peaks past the last place are
    // dropped.
    static void renumberPeaks(GroupSlice& s, int factor) {
        SlicePeak moved[kMaxSlicePeaks] = {};
        int count = 0;
        for (int p = 0; p < std::min<int>(s.peakCount, kMaxSlicePeaks); ++p) {
            const SlicePeak& peak = s.peaks[p];
            const int number = (peak.number != 0 ? peak.number : p + 1) * factor;
            if (number > kMaxSlicePeaks) continue;
            moved[number - 1] = peak;
            moved[number - 1].number = static_cast<std::uint8_t>(number);
            count = std::max(count, number);
        }
        for (int p = 0; p < kMaxSlicePeaks; ++p) {
            s.peaks[p] = moved[p];
            if (p < count && s.peaks[p].number == 0) s.peaks[p].number = static_cast<std::uint8_t>(p + 1);
        }
        s.peakCount = static_cast<std::uint8_t>(count);
    }

    void deleteSpuriousChains() {
        linkSliceChains(track_, buffer_, maxLength_, from_, to_, false, false, true, 0);
        std::int32_t cursor = 0;
        std::int32_t length = 0;
        for (;;) {
            const std::int32_t s0 = collectNextChain(buffer_, length, cursor, true, 0, false, -1);
            if (s0 < 0) break;
            const GroupSlice* head = buffer_[0];
            if (s0 + length < from_ || !head || (head->sliceFlags & kSliceProcessed)) continue;
            if (isSpuriousChain(std::span<GroupSlice* const>(buffer_.data(), length), s0, length, second_, true))
                deleteChain(buffer_, s0, length);
        }
    }

    std::int32_t from_ = 0, to_ = 0;
    double bd_ = 0.0;
    float binStep_ = 0.0f;
    float binBase_ = 0.0f;
    std::int32_t n_ = 0;
    std::int32_t fromM1_ = 0, e1_ = 0;
    const TrackRecord& track_;
    std::int32_t maxLength_ = 0;
    std::vector<GroupSlice*> buffer_;
    std::vector<GroupSlice*> second_;
};

}  // namespace

void pruneSliceChains(const TrackRecord& track, std::uint32_t fromBlock, std::uint32_t toBlock) {
    ChainPruner pruner(track, fromBlock, toBlock);
    pruner.run();
}

}  // namespace cx
