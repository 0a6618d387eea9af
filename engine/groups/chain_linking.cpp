#include "engine/groups/chain_linking.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/groups/group_slice_memory.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/groups/slice_chains.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

TrainingDatabaseQueries databaseQueries;

constexpr std::uint16_t kRunBits = kSliceChainFirst | kSliceChainLast | kSliceCutEnd;

float pitchOf(float f) { return frequencyToPitch(f, kModuleReferenceFrequency); }

bool sameClass(const GroupSlice& a, const GroupSlice& b) {
    return (a.sliceFlags & kSliceClassBit) == (b.sliceFlags & kSliceClassBit);
}

std::int8_t slopeDegrees(double angle) {
    const double degrees = std::trunc(angle * 180.0 / std::numbers::pi);
    return static_cast<std::int8_t>(std::clamp(degrees, -90.0, 90.0));
}

class ChainLinker {
public:
    ChainLinker(const TrackRecord& t, std::span<GroupSlice*> buffer, std::int32_t from, std::int32_t to,
                bool trendCheck, bool databaseCheck, bool cutAtOnsets, std::int32_t margin)
        : track_(t), buffer_(buffer), from_(from), to_(to), trendCheck_(trendCheck), cutAtOnsets_(cutAtOnsets),
          margin_(margin) {
        bd_ = t.blockDuration;
        binStep_ = t.binStep;
        windowFirst_ = static_cast<std::int32_t>(t.windowFirstBlock);
        n_ = filledSliceFrames();
        end_ = std::min(n_, to + margin + frames(0.45));
        databaseCheck_ = databaseCheck && harmonicGroupLists().trainingGroups.size() >= 16 &&
                         databaseQueries.findDatabaseGroup && databaseQueries.sameInstrumentKind;
    }

    void run() {
        if (n_ <= 0 || !(bd_ > 0.0)) return;
        reset();
        findChains();
        const std::int32_t g1 = std::max(frames(0.011), 1);
        const std::int32_t g2 = std::max(frames(0.025), 2);
        joinAcrossGaps(g1);
        if (g2 != g1) joinAcrossGaps(g2);
        cutAtPitchChanges();
        if (cutAtOnsets_) {
            cutAtLevelRises();
            cutAtLevelDips();
        }
        clearSliceFlags(kSliceWalkMark, 0, n_);
    }

private:
    std::int32_t frames(double seconds) const { return secondsToFrames(seconds); }
    SliceFrame& frameAt(std::int32_t f) { return sliceMemoryState().sliceFrames[f]; }
    static int slicesIn(const SliceFrame& f) { return std::min<int>(f.count, kMaxFrameSlices); }

    GroupSlice* chainSliceAt(std::int32_t f, std::int32_t id) {
        if (f < 0 || f >= n_) return nullptr;
        SliceFrame& frame = frameAt(f);
        for (int i = 0; i < slicesIn(frame); ++i)
            if (frame.slices[i].chainId == id) return &frame.slices[i];
        return nullptr;
    }

    // The cut tests read the slices and levels of one chain over windows
    // that slide frame by frame, each frame many times over. The chain under
    // test is gathered once: its slice in each frame of its span and that
    // slice's levels. Frames outside the span, and any other chain, are
    // looked up as before. A cut changes the chain, so every cut drops it.
    void watchChain(std::int32_t id, std::int32_t a, std::int32_t b) {
        watched_ = {id, std::max(0, a), std::min(b, n_)};
        gathered_ = false;
    }
    void dropWatchedChain() {
        watched_.id = -1;
        gathered_ = false;
    }
    bool watching(std::int32_t id, std::int32_t h) {
        if (id == -1 || id != watched_.id || h < watched_.first || h >= watched_.end) return false;
        if (!gathered_) gatherWatchedChain();
        return true;
    }
    void gatherWatchedChain() {
        const auto count = static_cast<std::size_t>(std::max(0, watched_.end - watched_.first));
        watchedSlices_.assign(count, nullptr);
        watchedLevels_.assign(count, 0.0f);
        watchedUpperLevels_.assign(count, 0.0f);
        for (std::size_t k = 0; k < count; ++k) {
            const GroupSlice* x = chainSliceAt(watched_.first + static_cast<std::int32_t>(k), watched_.id);
            watchedSlices_[k] = x;
            if (!x) continue;
            watchedLevels_[k] = sliceAmplitudeSum(*x, 0);
            watchedUpperLevels_[k] = sliceAmplitudeSum(*x, 3);
        }
        gathered_ = true;
    }
    const GroupSlice* sliceOfChain(std::int32_t h, std::int32_t id) {
        if (watching(id, h)) return watchedSlices_[static_cast<std::size_t>(h - watched_.first)];
        return chainSliceAt(h, id);
    }
    // The level of chain `id`'s slice in frame h from its peak `firstPeak`
    // on (0 or 3), and whether the chain has a slice there.
    bool chainLevelAt(std::int32_t h, std::int32_t id, int firstPeak, float& level) {
        if (watching(id, h) && (firstPeak == 0 || firstPeak == 3)) {
            const auto k = static_cast<std::size_t>(h - watched_.first);
            level = firstPeak == 0 ? watchedLevels_[k] : watchedUpperLevels_[k];
            return watchedSlices_[k] != nullptr;
        }
        const GroupSlice* x = chainSliceAt(h, id);
        level = x ? sliceAmplitudeSum(*x, firstPeak) : 0.0f;
        return x != nullptr;
    }

    template <typename Fn>
    void forChainSlices(std::int32_t fromFrame, std::int32_t toFrame, std::int32_t id, Fn fn) {
        for (std::int32_t f = std::max(0, fromFrame); f <= toFrame && f < n_; ++f) {
            SliceFrame& frame = frameAt(f);
            for (int i = 0; i < slicesIn(frame); ++i)
                if (frame.slices[i].chainId == id) fn(frame.slices[i], f);
        }
    }

    std::int32_t chainEndFrame(const GroupSlice& s) const { return s.chainStart - windowFirst_ + s.chainLength - 1; }

    // Back to the snapshot: earlier frames keep their links, later ones lose them.
    void reset() {
        std::int32_t largest = -1;
        for (std::int32_t f = 0; f < n_; ++f) {
            SliceFrame& frame = frameAt(f);
            for (int i = 0; i < slicesIn(frame); ++i) {
                GroupSlice& s = frame.slices[i];
                s.chainId = s.savedChainId;
                s.chainStart = s.savedChainStart;
                s.chainLength = s.savedChainLength;
                s.sliceFlags &= static_cast<std::uint16_t>(~kRunBits);
                if (f < from_) {
                    s.sliceFlags |= s.savedFlags & kRunBits;
                    largest = std::max(largest, s.chainId);
                } else {
                    s.chainId = -1;
                }
                s.sliceFlags &= static_cast<std::uint16_t>(~(kSliceWalkMark | kSliceScanMark));
            }
        }
        nextId_ = largest + 1;
    }

    // The angle of a chain's fundamental: from first to last frame, averaged
    // with the angles of its two halves when the chain is long enough.
    double chainAngle(double firstF0, double lastF0, std::int32_t length, std::int32_t middle, double middleF0,
                      bool useHalves, std::int32_t firstHalfFrames, std::int32_t secondHalfFrames) const {
        const double a1 = std::atan((lastF0 - firstF0) / (length * 100.0 * bd_));
        if (!useHalves) return a1;
        const double a2 = std::atan((middleF0 - firstF0) / (firstHalfFrames * 100.0 * bd_));
        const double a3 = std::atan((lastF0 - middleF0) / (secondHalfFrames * 100.0 * bd_));
        (void)middle;
        return (a1 + a2 + a3) / 3.0;
    }

    // Greedy chain finding, longest chains first.
    void findChains() {
        std::int32_t cents = 40;  // the tolerance in hundredths of a second
        int dmax = 1;
        bool firstStep = true;
        for (;;) {
            const double tol = cents / 100.0;
            const auto minLength = static_cast<std::int32_t>(std::trunc(tol / bd_ + 0.5));
            const std::int32_t endFrame =
                std::min(n_, firstStep ? end_ : std::max(end_ - frames(0.4), to_ + margin_));
            const int dm = tol <= 0.0 ? 0 : dmax;
            for (int d = 0; d <= dm; ++d) {
                for (int sign : {-1, 1}) {
                    if (d == 0 && sign > 0) continue;
                    const double slope = d == 0 ? 0.0 : sign * d;
                    std::int32_t frame = 0;
                    std::int32_t length = 0;
                    for (;;) {
                        const std::int32_t start =
                            findSliceChain(track_, buffer_, length, frame, minLength, slope, endFrame, from_);
                        if (start < 0) break;
                        label(start, length);
                    }
                }
            }
            if (cents <= 1) break;
            cents = cents < 11 ? cents - 1 : cents / 2;
            if (cents < 2) cents = 0;
            dmax = std::min(dmax + 1, 5);
            firstStep = false;
        }
    }

    void label(std::int32_t start, std::int32_t n) {
        if (n <= 0) return;
        GroupSlice* first = buffer_[0];
        GroupSlice* last = buffer_[n - 1];
        if (last->sliceFlags & kSliceCutEnd) return;
        std::int32_t id = first->chainId;
        if (id == -1) id = nextId_++;
        std::int32_t m = n / 2;
        while (m < n && !buffer_[m]) ++m;
        const bool halves = m < n && 2 < m && m < n - 3;
        const double angle = chainAngle(first->f0, last->f0, n, m, halves ? buffer_[m]->f0 : 0.0, halves, m + 1, n - m);
        const std::int8_t slope = n == 1 ? 0 : slopeDegrees(angle);
        for (std::int32_t k = 0; k < n; ++k) {
            GroupSlice* s = buffer_[k];
            if (!s) continue;
            s->chainId = id;
            s->chainSlope = slope;
            s->chainLength = static_cast<std::uint16_t>(n);
            s->chainStart = windowFirst_ + start;
            s->sliceFlags &= static_cast<std::uint16_t>(~(kSliceChainFirst | kSliceChainLast));
        }
        first->sliceFlags |= kSliceChainFirst;
        last->sliceFlags |= kSliceChainLast;
    }

    bool sameKind(const GroupSlice& a, const GroupSlice& b) const {
        if (!databaseCheck_) return true;
        return databaseQueries.sameInstrumentKind(databaseQueries.findDatabaseGroup(a.sampleId),
                                                  databaseQueries.findDatabaseGroup(b.sampleId));
    }

    bool rejectedByTrend(const GroupSlice& s, const GroupSlice& c) const {
        const std::int32_t k = std::min(s.chainLength, c.chainLength);
        const int limit = k < 2 ? 90 : (k * bd_ > 0.07 ? 60 : 80);
        if (k >= std::max(1, frames(0.025)) && std::abs(c.chainSlope - s.chainSlope) > limit) return true;
        const int slopeS = s.chainSlope;
        const int slopeC = c.chainSlope;
        if (s.chainLength * bd_ > 0.1) {
            if (slopeS > 20 && c.f0 < s.f0 - binStep_ / (slopeS / 20)) return true;
            if (slopeS < -20 && c.f0 > s.f0 + binStep_ / (std::abs(slopeS) / 20)) return true;
        }
        if (c.chainLength * bd_ > 0.1) {
            if (slopeC > 20 && c.f0 + binStep_ / (slopeC / 20) < s.f0) return true;
            if (slopeC < -20 && s.f0 < c.f0 - binStep_ / (std::abs(slopeC) / 20)) return true;
        }
        return false;
    }

    static bool firstPeaksOverlap(const GroupSlice& a, const GroupSlice& b) {
        return a.peaks[0].linkLowBin <= b.peaks[0].linkHighBin && b.peaks[0].linkLowBin <= a.peaks[0].linkHighBin;
    }

    // Joins each chain end to the best chain start at most gap + 1 frames later.
    void joinAcrossGaps(std::int32_t gap) {
        const std::int32_t shortChain = std::max(1, frames(0.025));
        for (std::int32_t f = 0; f < end_; ++f) {
            for (int si = 0; si < slicesIn(frameAt(f)); ++si) {
                GroupSlice& s = frameAt(f).slices[si];
                if (!(s.sliceFlags & kSliceChainLast) || s.chainId == -1) continue;
                const float p = pitchOf(s.f0);
                GroupSlice* choice = nullptr;
                std::int32_t choiceFrame = -1;
                double choiceScore = 0.0;
                double choiceDifference = 0.0;
                for (std::int32_t g = f + 1; g <= std::min(f + gap + 1, end_ - 1); ++g) {
                    if (choice && chainEndFrame(*choice) <= g && choiceDifference < 0.5) break;
                    for (int ci = 0; ci < slicesIn(frameAt(g)); ++ci) {
                        GroupSlice& c = frameAt(g).slices[ci];
                        if (!(c.sliceFlags & kSliceChainFirst) || !sameClass(c, s) || c.chainId == -1 || &c == &s)
                            continue;
                        const double difference = std::abs(pitchOf(c.f0) - p);
                        if (difference > 2.5) continue;
                        bool competing = false;
                        bool nearerEnd = false;
                        for (std::int32_t h = std::max(0, g - gap - 1); h < g && !nearerEnd; ++h) {
                            for (int ei = 0; ei < slicesIn(frameAt(h)); ++ei) {
                                const GroupSlice& e = frameAt(h).slices[ei];
                                if (!(e.sliceFlags & kSliceChainLast) || !sameClass(e, c) || e.chainId == -1 ||
                                    &e == &s || std::abs(pitchOf(e.f0) - pitchOf(c.f0)) > 2.5)
                                    continue;
                                if ((e.chainLength > shortChain || !(s.chainLength > shortChain)) &&
                                    std::abs(c.f0 - e.f0) < std::abs(c.f0 - s.f0) - binStep_ / 16.0) {
                                    nearerEnd = true;
                                    break;
                                }
                                competing = true;
                            }
                        }
                        if (nearerEnd || !sameKind(s, c)) continue;
                        if (competing && trendCheck_ &&
                            !((s.sliceFlags & kSliceTrendExempt) && (c.sliceFlags & kSliceTrendExempt)) &&
                            rejectedByTrend(s, c))
                            continue;
                        const double score = difference + (g - std::min(c.chainLength - 1, 4) - f + 4) * bd_ * 20.0;
                        if (!choice || ((g != choiceFrame || !firstPeaksOverlap(c, *choice)) && score < choiceScore)) {
                            choice = &c;
                            choiceFrame = g;
                            choiceScore = score;
                            choiceDifference = difference;
                        }
                    }
                }
                if (choice) join(s, f, *choice, choiceFrame);
            }
        }
    }

    void join(GroupSlice& s, std::int32_t f, GroupSlice& c, std::int32_t fc) {
        double distance = std::abs(c.f0 - s.f0);
        const double allowance = s.f0 / (kSemitoneWidthDivisor / 2.5) / (bd_ * (fc - f) * 100.0);
        const std::int32_t bridgeLength = static_cast<std::int32_t>(std::trunc(0.04 / bd_ + 0.5));
        const double middle = (s.f0 + c.f0) / 2.0;
        const double apart = std::abs(s.f0 - c.f0);

        // Bridging slices: short chains lying between the two, near the midpoint.
        std::vector<GroupSlice*> bridges;
        for (std::int32_t h = f + 1; h < fc; ++h) {
            GroupSlice* nearest = nullptr;
            double nearestDistance = 0.0;
            for (int i = 0; i < slicesIn(frameAt(h)); ++i) {
                GroupSlice& x = frameAt(h).slices[i];
                if (!sameClass(x, s) || x.chainId == -1 || x.chainLength > bridgeLength) continue;
                const double d = std::abs(x.f0 - middle);
                if (d < apart && (!nearest || d < nearestDistance)) {
                    nearest = &x;
                    nearestDistance = d;
                }
            }
            if (nearest) {
                bridges.push_back(nearest);
                distance = std::min(distance, std::max<double>(std::abs(nearest->f0 - s.f0), std::abs(nearest->f0 - c.f0)));
            }
        }
        if (!(distance < allowance)) return;

        for (GroupSlice* x : bridges) moveIntoChain(*x, s.chainId);

        s.sliceFlags &= static_cast<std::uint16_t>(~kSliceChainLast);
        const std::int32_t sId = s.chainId;
        const std::int32_t cId = c.chainId;
        std::int32_t a = f;
        for (std::int32_t h = f; h >= 0; --h) {
            GroupSlice* x = chainSliceAt(h, sId);
            if (!x) continue;
            a = h;
            if (x->sliceFlags & kSliceChainFirst) break;
        }
        std::int32_t z = fc;
        for (std::int32_t h = fc; h < n_; ++h) {
            GroupSlice* x = chainSliceAt(h, cId);
            if (!x) continue;
            z = h;
            if (x->sliceFlags & kSliceChainLast) break;
        }
        c.sliceFlags &= static_cast<std::uint16_t>(~kSliceChainFirst);
        const std::int32_t length = z - a + 1;
        for (std::int32_t h = a; h <= z; ++h) {
            SliceFrame& frame = frameAt(h);
            for (int i = 0; i < slicesIn(frame); ++i) {
                GroupSlice& x = frame.slices[i];
                if (x.chainId != sId && x.chainId != cId) continue;
                x.chainId = sId;
                x.chainLength = static_cast<std::uint16_t>(length);
                x.chainStart = windowFirst_ + a;
            }
        }
        const GroupSlice* atA = chainSliceAt(a, sId);
        const GroupSlice* atZ = chainSliceAt(z, sId);
        const double firstF0 = atA ? atA->f0 : 0.0;
        const double lastF0 = atZ ? atZ->f0 : 0.0;
        std::int32_t m = a + length / 2;
        while (m <= z && !chainSliceAt(m, sId)) ++m;
        const bool halves = m <= z && a + 2 < m && m < z - 2;
        const double middleF0 = halves ? chainSliceAt(m, sId)->f0 : 0.0;
        const double angle = chainAngle(firstF0, lastF0, length, m, middleF0, halves, m - a + 1, z - m + 1);
        const std::int8_t slope = slopeDegrees(angle);
        forChainSlices(a, z, sId, [&](GroupSlice& x, std::int32_t) { x.chainSlope = slope; });
    }

    // Moves a bridging slice from its own chain into chain `id`, mending the
    // ends of the chain it leaves.
    void moveIntoChain(GroupSlice& x, std::int32_t id) {
        const std::int32_t old = x.chainId;
        const std::int32_t oldStart = x.chainStart - windowFirst_;
        const std::int32_t oldEnd = oldStart + x.chainLength - 1;
        const bool wasFirst = (x.sliceFlags & kSliceChainFirst) != 0;
        const bool wasLast = (x.sliceFlags & kSliceChainLast) != 0;
        std::int32_t xFrame = -1;
        for (std::int32_t h = std::max(0, oldStart); h <= oldEnd && h < n_; ++h) {
            SliceFrame& frame = frameAt(h);
            for (int i = 0; i < slicesIn(frame); ++i)
                if (&frame.slices[i] == &x) xFrame = h;
        }
        x.chainId = id;
        x.sliceFlags &= static_cast<std::uint16_t>(~(kSliceChainFirst | kSliceChainLast));
        if (xFrame < 0 || old == -1) return;
        if (wasLast && !wasFirst) {
            for (std::int32_t h = xFrame - 1; h >= std::max(0, oldStart); --h) {
                if (GroupSlice* y = chainSliceAt(h, old)) {
                    y->sliceFlags |= kSliceChainLast;
                    const auto length = static_cast<std::uint16_t>(h - oldStart + 1);
                    forChainSlices(oldStart, h, old, [&](GroupSlice& z, std::int32_t) { z.chainLength = length; });
                    break;
                }
            }
        } else if (wasFirst && !wasLast) {
            for (std::int32_t h = xFrame + 1; h <= oldEnd && h < n_; ++h) {
                if (GroupSlice* y = chainSliceAt(h, old)) {
                    y->sliceFlags |= kSliceChainFirst;
                    const auto length = static_cast<std::uint16_t>(oldEnd - h + 1);
                    forChainSlices(h, oldEnd, old, [&](GroupSlice& z, std::int32_t) {
                        z.chainStart = windowFirst_ + h;
                        z.chainLength = length;
                    });
                    break;
                }
            }
        }
    }

    // The level-weighted mean fundamental of chain `id` over frames [a, b).
    bool weightedMean(std::int32_t id, std::int32_t a, std::int32_t b, double& mean) {
        double sum = 0.0, weight = 0.0;
        for (std::int32_t h = std::max(0, a); h < std::min(b, n_); ++h) {
            float level = 0.0f;
            if (chainLevelAt(h, id, 0, level)) {
                const double w = level;
                sum += sliceOfChain(h, id)->f0 * w;
                weight += w;
            }
        }
        if (weight == 0.0) return false;
        mean = sum / weight;
        return true;
    }

    // Cuts chains where the pitch moves between two windows.
    void cutAtPitchChanges() {
        const std::int32_t l12 = std::max(1, frames(0.12));
        const std::int32_t l15 = std::max(1, frames(0.15));
        const std::int32_t l05 = std::max(1, frames(0.05));
        for (std::int32_t f = 0; f < end_; ++f) {
            for (int i = 0; i < slicesIn(frameAt(f)); ++i) {
                for (;;) {
                    GroupSlice& s = frameAt(f).slices[i];
                    if (!(s.sliceFlags & kSliceChainFirst) || s.chainId == -1) break;
                    const std::int32_t n = s.chainLength;
                    const std::int32_t chainEnd = f + n;
                    watchChain(s.chainId, f, chainEnd);
                    std::int32_t w = std::min(n / 3, std::max(1, frames(0.25)));
                    w = std::max(w, l05);
                    std::int32_t windows[2] = {w, 0};
                    if (w >= l15) {
                        windows[0] = l15;
                        windows[1] = w;
                    }
                    bool cut = false;
                    for (std::int32_t window : windows) {
                        if (window <= 0) continue;
                        double best = 0.0;
                        std::int32_t split = -1;
                        for (std::int32_t p = f + std::max(window + l05, l12); p < chainEnd - std::max(l12, window); ++p) {
                            double before = 0.0, after = 0.0;
                            if (!weightedMean(s.chainId, p - window, p, before) ||
                                !weightedMean(s.chainId, p, p + window, after))
                                continue;
                            const double difference = std::abs(pitchOf(static_cast<float>(before)) -
                                                               pitchOf(static_cast<float>(after)));
                            if (difference > best && std::abs(before - after) > binStep_) {
                                best = difference;
                                split = p - 1;
                            }
                        }
                        if (!(best > 0.5)) continue;
                        std::int32_t cutFrame = split;
                        double largest = -1.0;
                        for (std::int32_t fr = std::max(split - window, f); fr <= split + window - 2 && fr + 1 < chainEnd;
                             ++fr) {
                            const GroupSlice* x = sliceOfChain(fr, s.chainId);
                            const GroupSlice* y = sliceOfChain(fr + 1, s.chainId);
                            if (!x || !y) continue;
                            const double jump = std::abs(x->f0 - y->f0);
                            if (jump > largest) {
                                largest = jump;
                                cutFrame = fr;
                            }
                        }
                        if (cutFrame >= from_ && splitSliceChain(track_, f, i, cutFrame)) {
                            cut = true;
                            break;
                        }
                    }
                    dropWatchedChain();
                    if (!cut) break;
                }
            }
        }
    }

    // Cuts chains at sudden rises of their level (onsets).
    void cutAtLevelRises() {
        const std::int32_t l12 = std::max(1, frames(0.12));
        const std::int32_t windows[4] = {frames(0.3), frames(0.15), frames(0.08), frames(0.05)};
        const double limits[4] = {2.5, 3.0, 3.0, 6.0};
        for (int pass = 0; pass < 2; ++pass) {
            const int windowCount = pass == 0 ? 4 : 2;
            const int firstPeak = pass == 0 ? 0 : 3;
            const double scale = pass == 0 ? 1.0 : 2.0;
            for (std::int32_t f = 0; f < end_; ++f) {
                for (int i = 0; i < slicesIn(frameAt(f)); ++i) {
                    for (;;) {
                        GroupSlice& s = frameAt(f).slices[i];
                        if (!(s.sliceFlags & kSliceChainFirst) || s.chainId == -1) break;
                        const float f0 = s.f0;
                        const std::int32_t chainEnd = f + s.chainLength;
                        watchChain(s.chainId, f, chainEnd);
                        bool cut = false;
                        for (int wi = 0; wi < windowCount && !cut; ++wi) {
                            const std::int32_t w = windows[wi];
                            if (w <= 0) continue;
                            if (f0 < 150.0f && !(w > 0.05 / bd_ + 0.5)) continue;
                            if (f0 < 75.0f && !(w > 0.1 / bd_ + 0.5)) continue;
                            const std::int32_t edge = std::max(2 * w, l12);
                            double best = 0.0;
                            std::int32_t at = -1;
                            for (std::int32_t p = f + edge; p < chainEnd - edge; ++p) {
                                const double before = windowLevel(s.chainId, p - w, p, firstPeak);
                                const double after = windowLevel(s.chainId, p, p + w, firstPeak);
                                if (before < 0.0 || after < 0.0) continue;
                                double from = std::max(before, 1.0);
                                if (pass == 1) {
                                    const double floor = (before + after) / 2.0 * 0.0625;
                                    if (!(before >= floor || after >= floor)) continue;
                                    // The upper harmonics rise from no less than 1/16 of
                                    // the chain's whole level. A held chord tone whose
                                    // upper harmonic is shared with another tone's in some
                                    // frames and its own in the next swings from almost
                                    // nothing to a little: no onset. A struck tone's upper
                                    // harmonics come back strong against its whole level.
                                    const double whole =
                                        windowLevel(s.chainId, p - w, p, 0) + windowLevel(s.chainId, p, p + w, 0);
                                    from = std::max(from, whole / 2.0 * 0.0625);
                                }
                                if (!(after > before)) continue;
                                const double ratio = after / from;
                                if (ratio > best) {
                                    best = ratio;
                                    at = p - 1;
                                }
                            }
                            if (best > limits[wi] * scale && at >= from_ && splitSliceChain(track_, f, i, at))
                                cut = true;
                        }
                        dropWatchedChain();
                        if (!cut) break;
                    }
                }
            }
        }
    }

    // Cuts chains where the sound falls silent and comes back: a tone of
    // one pitch struck again after a short gap. The gap is bridged by the
    // linking (and by the analysis window's length), and the level after
    // the new attack is no higher than the held level before the gap, so
    // the rise test sees no onset. The valley must be a slice of its own
    // level (a shared or missing slice is no dip) below a third of the
    // chain's highest level within 0.08 s on both sides, and the whole frame
    // (every slice of it) must dip as deep: a held tone whose level swings
    // while other tones go on (beats with another voice's harmonic) is not
    // cut. A gentler instrument struck again after a short gap (a flute's
    // tongued repeat) dips less, but its fundamental and its upper harmonics
    // dip together; a held tone's swings (vibrato, a reed's or a bow's
    // wavering, beats) move its upper harmonics and leave its fundamental
    // steady. So a valley also counts when chain and frame dip below
    // 1 / kShallowDepth and the fundamental and the upper harmonics each
    // dip below 1 / kPartDepth. In a room the echo fills the gap and the
    // level may dip no more than a held tone's swings do; what marks the
    // new attack then is its noise (a tongued, bowed or struck start): a
    // valley also counts when chain and frame dip below 1 / kStruckDepth
    // and, in the frames right after it, the power that no slice explains
    // rises to kStruckNoise times what it was in the held tone before the
    // valley. That test asks for a settled tone before the valley (the
    // reference lies kStruckSettled seconds or more after the chain's start,
    // past the chain's own attack) and for a tone as strong again after it
    // (at least kStruckReturn of the level before): the decaying tail of a
    // note, into which the next note's attack falls, is not struck again.
    // The valley is looked for from two frames before the analysed end on,
    // so that it is found while its frame may still be cut; the chain is cut
    // after it, where the new attack begins.
    void cutAtLevelDips() {
        const std::int32_t l12 = std::max(1, frames(0.12));
        const std::int32_t w = std::max(2, frames(0.08));
        constexpr double kDepth = 3.0;
        constexpr double kShallowDepth = 1.7;
        constexpr double kPartDepth = 1.5;
        constexpr double kStruckDepth = 1.3;
        constexpr double kStruckNoise = 10.0;
        constexpr double kStruckSettled = 0.25;
        constexpr double kStruckReturn = 0.7;
        const std::int32_t settled = frames(kStruckSettled);
        // Cutting moves no level: every frame's level is summed once.
        frameLevels_.resize(static_cast<std::size_t>(std::max(0, n_)));
        for (std::int32_t h = 0; h < n_; ++h) {
            double sum = 0.0;
            for (int i = 0; i < slicesIn(frameAt(h)); ++i) sum += sliceAmplitudeSum(frameAt(h).slices[i], 0);
            frameLevels_[static_cast<std::size_t>(h)] = sum;
        }
        for (std::int32_t f = 0; f < end_; ++f) {
            for (int i = 0; i < slicesIn(frameAt(f)); ++i) {
                for (;;) {
                    GroupSlice& s = frameAt(f).slices[i];
                    if (!(s.sliceFlags & kSliceChainFirst) || s.chainId == -1) break;
                    const std::int32_t chainEnd = f + s.chainLength;
                    watchChain(s.chainId, f, chainEnd);
                    double best = 0.0;
                    std::int32_t at = -1;
                    for (std::int32_t v = std::max(f + l12, from_); v + 2 < chainEnd; ++v) {
                        const GroupSlice* x = sliceOfChain(v, s.chainId);
                        float level = 0.0f;
                        chainLevelAt(v, s.chainId, 0, level);
                        const double valley = level;
                        if (!(valley > 0.0)) continue;
                        const std::int32_t last = std::min(v + 1 + w, chainEnd);
                        const double before = highestLevel(s.chainId, v - w, v);
                        const double after = highestLevel(s.chainId, v + 1, last);
                        const double depth = std::min(before, after) / valley;
                        if (!(depth > best) || !(depth > kStruckDepth)) continue;
                        const double frameDepth =
                            std::min(highestFrameLevel(v - w, v), highestFrameLevel(v + 1, last)) / frameLevels_[static_cast<std::size_t>(v)];
                        const auto partDepth = [&](int from, int to) {
                            const double part = peakSum(*x, from, to);
                            const double around = std::min(highestPeakSum(s.chainId, v - w, v, from, to),
                                                           highestPeakSum(s.chainId, v + 1, last, from, to));
                            return part > 0.0 ? around / part : (around > 0.0 ? kDepth : 0.0);
                        };
                        const bool deep = depth > kDepth && frameDepth > kDepth;
                        const bool together = depth > kShallowDepth && frameDepth > kShallowDepth &&
                                              partDepth(0, 1) > kPartDepth && partDepth(1, kMaxSlicePeaks) > kPartDepth;
                        const bool struck = frameDepth > kStruckDepth && v - f >= settled &&
                                            after >= kStruckReturn * before && attackNoiseRise(v, w) > kStruckNoise;
                        // A vibrato's swing is no new attack: cut by its
                        // depth alone only when it is not one of them.
                        const bool swing =
                            !struck && (deep || together) && isVibratoSwing(s.chainId, v, w, depth, f, chainEnd);
                        if ((deep || together || struck) && !swing && samePitchAround(s.chainId, v, w, last)) {
                            best = depth;
                            at = v;
                        }
                    }
                    if (at < 0) at = restruckFrame(s.chainId, f, chainEnd, settled, w);
                    dropWatchedChain();
                    if (at < 0 || !splitSliceChain(track_, f, i, at)) break;
                }
            }
        }
    }

    // A struck string struck again while it still rings (a piano's repeated
    // note played legato) neither falls silent nor dips: the hammer lands on
    // a string still sounding at most of its level. What marks the repeat is
    // the hammer's noise, which the held tone before it has long lost, and
    // the fundamental rising again out of its decay. The frame before the
    // attack is the last frame v of chain `id` (first frame `first`, end
    // `end`) at which the power no slice explains, in the frames right after
    // v, rises to kStruckNoise times what it was in the held tone before, and
    // the fundamental over the w frames after v rises to kRestruckRise times
    // its level at v and back to kRestruckReturn of the highest it had before,
    // and holds above its level at v over 2w frames (kRestruckHold), at
    // one pitch; of several such frames, the one before the steepest rise.
    // The tone must have settled (`settled` frames after its start), so that
    // its own attack noise is not the reference. -1 when there is none. A
    // held tone under another tone's attack keeps its fundamental where its
    // decay had it, and a released tone's tail does not come back to its
    // attack's level: neither is cut.
    std::int32_t restruckFrame(std::int32_t id, std::int32_t first, std::int32_t end, std::int32_t settled,
                               std::int32_t w) {
        constexpr double kStruckNoise = 10.0;
        constexpr double kRestruckRise = 1.4;
        constexpr double kRestruckReturn = 0.5;
        constexpr double kRestruckHold = 1.0;
        double best = 0.0;
        std::int32_t at = -1;
        for (std::int32_t v = std::max(first + settled, from_); v + 2 < end; ++v) {
            const GroupSlice* x = sliceOfChain(v, id);
            if (!x) continue;
            const double held = peakSum(*x, 0, 1);
            if (!(held > 0.0)) continue;
            const std::int32_t last = std::min(v + 1 + w, end);
            const double again = highestPeakSum(id, v + 1, last, 0, 1);
            const double rise = again / held;
            if (!(rise > kRestruckRise) || !(rise > best)) continue;
            if (!(again >= kRestruckReturn * highestPeakSum(id, first, v + 1, 0, 1))) continue;
            // The tone struck again rings on above its level before; the
            // spray of a neighbouring tone's attack over a released tone's
            // tail is gone within the attack.
            const std::int32_t ringing = v + 1 + 2 * w;
            if (ringing > end || !(meanPeakSum(id, v + 1, ringing, 0, 1) > kRestruckHold * held)) continue;
            if (!(attackNoiseRise(v, w) > kStruckNoise) || !samePitchAround(id, v, w, last)) continue;
            best = rise;
            at = v;
        }
        return at;
    }

    // Whether valley v of chain `id`, `depth` deep, is one swing of the
    // tone's vibrato. A wind player's or a string player's vibrato moves the
    // level of the whole tone with its pitch, four to eight times a second,
    // and on a breathy or bright tone the swings dip the fundamental and the
    // upper harmonics together as deep as a gentle repeat does: a held note
    // came out as a row of repeated notes. A valley that leaves the tone at
    // least 1 / kSwingDepth of its level is a swing when the chain's pitch
    // moves by kVibratoRange semitones or more within kVibratoReach seconds
    // of it (a tone played again keeps its pitch), or when another valley of
    // the chain within kSwingReach seconds of it (kSwingApart or more away)
    // dips at least 1 / kSwingMargin as deep (a new attack is one valley that
    // stands out). A repeat that falls deeper than the swings around it, or
    // that falls silent, is still cut; one whose attack noise marks it (the
    // struck test) never comes here.
    bool isVibratoSwing(std::int32_t id, std::int32_t v, std::int32_t w, double depth, std::int32_t chainFirst,
                        std::int32_t chainEnd) {
        constexpr double kSwingDepth = 4.0;
        constexpr double kSwingMargin = 1.5;
        constexpr double kSwingReach = 0.4;
        constexpr double kSwingApart = 0.1;
        constexpr int kSwings = 1;
        constexpr double kSwingFloor = 1.2;
        constexpr double kVibratoReach = 0.25;
        constexpr float kVibratoRange = 0.15f;
        if (!(depth < kSwingDepth)) return false;
        // The pitch of a tone held with vibrato swings with its level.
        float low = 0.0f, high = 0.0f;
        bool seen = false;
        const std::int32_t vibratoReach = std::max(1, frames(kVibratoReach));
        for (std::int32_t h = std::max(chainFirst, v - vibratoReach); h < std::min(chainEnd, v + vibratoReach); ++h) {
            const GroupSlice* x = sliceOfChain(h, id);
            if (!x || !(x->f0 > 0.0f)) continue;
            const float p = pitchOf(x->f0);
            low = seen ? std::min(low, p) : p;
            high = seen ? std::max(high, p) : p;
            seen = true;
        }
        if (seen && high - low >= kVibratoRange) return true;
        const std::int32_t reach = std::max(1, frames(kSwingReach));
        const std::int32_t apart = std::max(2, frames(kSwingApart));
        const double need = std::max(kSwingFloor, depth / kSwingMargin);
        const auto levelAt = [&](std::int32_t h) {
            float level = 0.0f;
            return chainLevelAt(h, id, 0, level) ? static_cast<double>(level) : 0.0;
        };
        int swings = 0;
        std::int32_t previous = -1;
        for (std::int32_t u = std::max(chainFirst + 1, v - reach); u < std::min(chainEnd - 1, v + reach + 1); ++u) {
            if (std::abs(u - v) < apart || (previous >= 0 && u - previous < apart)) continue;
            const double level = levelAt(u);
            if (!(level > 0.0) || level > levelAt(u - 1) || level > levelAt(u + 1)) continue;
            const double around =
                std::min(highestLevel(id, u - w, u), highestLevel(id, u + 1, std::min(u + 1 + w, chainEnd)));
            if (around / level < need) continue;
            ++swings;
            previous = u;
        }
        return swings >= kSwings;
    }

    // How far the unexplained power of the frames just after valley v (the
    // highest of the w / 2 frames that follow it) rises above its mean over
    // frames [v - 2w, v - w), a stretch of the tone before the valley. 0
    // when that stretch has no such power to compare with.
    double attackNoiseRise(std::int32_t v, std::int32_t w) {
        double before = 0.0;
        std::int32_t counted = 0;
        for (std::int32_t h = std::max(0, v - 2 * w); h < v - w; ++h, ++counted) before += frameAt(h).unexplainedPower;
        double after = 0.0;
        for (std::int32_t h = v + 1; h < std::min(n_, v + 1 + w / 2); ++h)
            after = std::max<double>(after, frameAt(h).unexplainedPower);
        return counted > 0 && before > 0.0 ? after / (before / counted) : 0.0;
    }

    // Whether chain `id` holds one pitch (within half a semitone) over the w
    // frames before valley v and the frames after it up to `last`: a tone
    // struck again. A chain that glides into another pitch across the
    // valley is left to the pitch cut.
    bool samePitchAround(std::int32_t id, std::int32_t v, std::int32_t w, std::int32_t last) {
        double before = 0.0, after = 0.0;
        if (!weightedMean(id, v - w, v, before) || !weightedMean(id, v + 1, last, after)) return false;
        return std::abs(pitchOf(static_cast<float>(before)) - pitchOf(static_cast<float>(after))) <= 0.5;
    }

    // The highest level of a slice of chain `id` in frames [a, b).
    double highestLevel(std::int32_t id, std::int32_t a, std::int32_t b) {
        double highest = 0.0;
        for (std::int32_t h = std::max(0, a); h < std::min(b, n_); ++h) {
            float level = 0.0f;
            if (chainLevelAt(h, id, 0, level)) highest = std::max<double>(highest, level);
        }
        return highest;
    }

    // The sum of a slice's peaks [from, to).
    static double peakSum(const GroupSlice& x, int from, int to) {
        double sum = 0.0;
        for (int j = from; j < std::min<int>({to, x.peakCount, kMaxSlicePeaks}); ++j) sum += x.peaks[j].amplitude;
        return sum;
    }

    // The mean sum of peaks [from, to) of chain `id` over frames [a, b) (a
    // frame without a slice of the chain counts as 0).
    double meanPeakSum(std::int32_t id, std::int32_t a, std::int32_t b, int from, int to) {
        if (b <= a) return 0.0;
        double sum = 0.0;
        for (std::int32_t h = std::max(0, a); h < std::min(b, n_); ++h)
            if (const GroupSlice* x = sliceOfChain(h, id)) sum += peakSum(*x, from, to);
        return sum / (b - a);
    }

    // The highest sum of peaks [from, to) of a slice of chain `id` in
    // frames [a, b).
    double highestPeakSum(std::int32_t id, std::int32_t a, std::int32_t b, int from, int to) {
        double highest = 0.0;
        for (std::int32_t h = std::max(0, a); h < std::min(b, n_); ++h)
            if (const GroupSlice* x = sliceOfChain(h, id)) highest = std::max(highest, peakSum(*x, from, to));
        return highest;
    }

    // The highest level of a whole frame (every slice of it together) in
    // frames [a, b).
    double highestFrameLevel(std::int32_t a, std::int32_t b) const {
        double highest = 0.0;
        for (std::int32_t h = std::max(0, a); h < std::min(b, n_); ++h)
            highest = std::max(highest, frameLevels_[static_cast<std::size_t>(h)]);
        return highest;
    }

    // A chain's level over the window of frames [a, b) for the rise test.
    // Frames of level 0 (a slice whose every peak is shared with other
    // chains, a shadow) are left out: the window's level is the sum over its
    // frames above 0, taken over the whole window's length, so that a window
    // whose frames all count has the plain sum. -1 when no frame is above 0:
    // such a window measures no rise.
    double windowLevel(std::int32_t id, std::int32_t a, std::int32_t b, int firstPeak) {
        double sum = 0.0;
        std::int32_t counted = 0;
        for (std::int32_t h = std::max(0, a); h < std::min(b, n_); ++h) {
            float level = 0.0f;
            chainLevelAt(h, id, firstPeak, level);
            const double v = level;
            if (v > 0.0) {
                sum += v;
                ++counted;
            }
        }
        return counted > 0 ? sum * (b - a) / counted : -1.0;
    }

    const TrackRecord& track_;
    std::span<GroupSlice*> buffer_;
    std::int32_t from_, to_;
    bool trendCheck_;
    bool databaseCheck_ = false;
    bool cutAtOnsets_;
    std::int32_t margin_;
    double bd_ = 0.0;
    double binStep_ = 0.0;
    std::int32_t windowFirst_ = 0;
    std::int32_t n_ = 0;
    std::int32_t end_ = 0;
    std::int32_t nextId_ = 0;
    std::vector<double> frameLevels_;  // the level of each frame, for the dip cut
    struct WatchedChain {
        std::int32_t id = -1;
        std::int32_t first = 0;
        std::int32_t end = 0;
    };
    WatchedChain watched_;  // the chain the cut tests read, frames [first, end)
    bool gathered_ = false;
    std::vector<const GroupSlice*> watchedSlices_;
    std::vector<float> watchedLevels_;       // each slice's level from its first peak
    std::vector<float> watchedUpperLevels_;  // and from its fourth peak (the rise test's upper harmonics)
};

}  // namespace

TrainingDatabaseQueries& trainingDatabaseQueries() { return databaseQueries; }
void resetTrainingDatabaseQueries() { databaseQueries = TrainingDatabaseQueries{}; }

void linkSliceChains(const TrackRecord& track, std::span<GroupSlice*> chainBuffer, std::int32_t maxChainLength,
                     std::int32_t from, std::int32_t to, bool trendCheck, bool databaseCheck, bool cutAtOnsets,
                     std::int32_t margin) {
    const std::size_t capacity = std::min(chainBuffer.size(), static_cast<std::size_t>(std::max(0, maxChainLength)));
    ChainLinker linker(track, chainBuffer.first(capacity), from, to, trendCheck, databaseCheck, cutAtOnsets, margin);
    linker.run();
}

}  // namespace cx
