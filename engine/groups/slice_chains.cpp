/*
 * Follows slices from frame to frame and scores, splits, fills and rejects the chains they form.
 * The two chain walks share the slice memory and work through mark bits: a slice that carries a
 * mark is passed over, so stale marks hide slices from a walk. Both hand back pointers into that
 * memory, valid only while its frames stay in place. isSpuriousChain draws the neighbours with the
 * second mark, which lets it run in the middle of a first-pass walk.
 */
#include "engine/groups/slice_chains.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/analysis/ft_weighting_tables.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

std::vector<SliceFrame>& frames() { return sliceMemoryState().sliceFrames; }

std::int32_t memoryFrames() { return static_cast<std::int32_t>(frames().size()); }

// The end of a walk: 0 means the filled frames; never past the memory.
std::int32_t endOrFilled(std::int32_t end) {
    if (end == 0) end = filledSliceFrames();
    return std::min(end, memoryFrames());
}

int slicesIn(const SliceFrame& f) { return std::min<int>(f.count, kMaxFrameSlices); }

GroupSlice* sliceOfChain(std::int32_t frame, std::int32_t id, std::uint16_t unmarked) {
    if (frame < 0 || frame >= memoryFrames()) return nullptr;
    SliceFrame& f = frames()[frame];
    for (int i = 0; i < slicesIn(f); ++i)
        if (f.slices[i].chainId == id && (f.slices[i].sliceFlags & unmarked) == 0) return &f.slices[i];
    return nullptr;
}

// Largest sum of sliceScore over windows of w frames, sampling every k-th frame.
double windowedStrength(std::span<GroupSlice* const> chain, std::int32_t n, std::int32_t w, std::int32_t k) {
    double best = 0.0;
    n = std::min<std::int32_t>(n, static_cast<std::int32_t>(chain.size()));
    for (std::int32_t p = 0; p < n; p += w) {
        double sum = 0.0;
        for (std::int32_t j = p; j < std::min(p + w, n); j += k)
            if (chain[j]) sum += sliceScore(*chain[j], j);
        best = std::max(best, sum);
    }
    return best;
}

void chainBand(std::span<GroupSlice* const> chain, std::int32_t n, std::int32_t& low, std::int32_t& high) {
    low = std::numeric_limits<std::int32_t>::max();
    high = std::numeric_limits<std::int32_t>::min();
    for (std::int32_t j = 0; j < n && j < static_cast<std::int32_t>(chain.size()); ++j) {
        if (!chain[j]) continue;
        low = std::min<std::int32_t>(low, chain[j]->peaks[0].linkLowBin);
        high = std::max<std::int32_t>(high, chain[j]->peaks[0].linkHighBin);
    }
}

const GroupSlice* firstPresent(std::span<GroupSlice* const> chain, std::int32_t n) {
    for (std::int32_t j = 0; j < n && j < static_cast<std::int32_t>(chain.size()); ++j)
        if (chain[j]) return chain[j];
    return nullptr;
}

}  // namespace

// Amplitudes 10, 20, 5, 8, 6 with s = 0 give 10 + 10 + 5 + 5 + 5 = 35: the second is held to the
// first, the last two to the third. For s above 0 the peak before s sets the first cap. With
// harmonicsOnly and s = 1 the indexes 1, 3, 5 count, and skipped peaks do not move the cap.
float sliceEnvelopeSum(const GroupSlice& slice, int s, bool harmonicsOnly) {
    const int count = std::min<int>(slice.peakCount, kMaxSlicePeaks);
    if (s < 0) s = 0;
    float a = s > 0 && s - 1 < count ? slice.peaks[s - 1].amplitude : 0.0f;
    float sum = 0.0f;
    for (int i = s; i < count; ++i) {
        if (harmonicsOnly && (i - s) % (s + 1) != 0) continue;
        const float amplitude = slice.peaks[i].amplitude;
        sum += i == 0 ? amplitude : std::min(amplitude, a);
        a = i < 3 ? amplitude : std::min(a, amplitude);
    }
    return sum;
}

// The frequency for the weighting is held to 20..14999 Hz. The hum-band factor takes the place of
// the low-frequency slope and is not combined with it: on an ordinary track 49 Hz gives 0.8 and 25
// Hz gives 0.5.
double sliceScore(const GroupSlice& slice, std::int32_t age) {
    const float f0 = slice.f0;
    const int hz = std::clamp(f0 > 0.0f ? static_cast<int>(std::min(f0, 20000.0f)) : 0, 20, 14999);
    double score = static_cast<double>(sliceEnvelopeSum(slice, 0, false)) * loudnessRootWeighting(hz);
    const bool humBand = (f0 > 48.0f && f0 < 52.0f) || (f0 > 58.0f && f0 < 62.0f);
    if (!sliceMemoryState().liveRecordedTrack) {
        if (humBand)
            score *= 0.8;
        else if (f0 < 50.0f)
            score *= f0 / 50.0;
    } else {
        if (humBand)
            score *= 0.7;
        else if (f0 < 100.0f)
            score *= f0 / 100.0;
        // Low notes gain their full score only over the first second: at 100 Hz, with 100 frames
        // to the second, age 0 keeps 0.5 of the score, age 50 keeps 0.75 and age 100 all of it.
        const std::int32_t second = secondsToFrames(1.0);
        if (f0 < 200.0f && age < second && second > 0)
            score -= score * static_cast<double>(second - age) / second * (200.0 - f0) / 200.0;
    }
    return score;
}

// The marks are set as slices are taken and stay set after the return. The walk stops at a slice
// with kSliceCutEnd, so after a split the second part, which keeps the same chainId, comes out as
// a chain of its own.
std::int32_t collectNextChain(std::span<GroupSlice*> chain, std::int32_t& length, std::int32_t& frame,
                              bool allowGaps, std::int32_t endFrame, bool secondPass, std::int32_t pitchGroup) {
    length = 0;
    const std::int32_t gap = allowGaps ? secondsToFrames(0.025) : 0;
    const std::uint16_t mark = secondPass ? kSliceScanMark : kSliceWalkMark;
    const std::int32_t end = endOrFilled(endFrame);
    const auto capacity = static_cast<std::int32_t>(chain.size());
    if (capacity <= 0) return -1;

    for (std::int32_t f = std::max(0, frame); f < end; ++f) {
        SliceFrame& sf = frames()[f];
        for (int i = 0; i < slicesIn(sf); ++i) {
            GroupSlice& start = sf.slices[i];
            if ((start.sliceFlags & mark) || start.chainId == -1) continue;
            // Only the start slice is tested, and the integer division makes groups of six
            // pitches: 66 to 71 all give 11. A rejected slice stays unmarked, so a chain can be
            // entered in its middle, where its pitch moves into the group.
            if (pitchGroup >= 0 &&
                static_cast<std::int32_t>(frequencyToNearestPitch(start.f0, kModuleReferenceFrequency)) / 6 != pitchGroup)
                continue;
            start.sliceFlags |= mark;
            chain[0] = &start;
            std::int32_t n = 1;
            std::int32_t run = 1;       // frames found since the last gap
            std::int32_t missing = 0;   // frames missing in a row
            std::int32_t previousGap = 0;
            if (!(start.sliceFlags & kSliceCutEnd)) {
                for (std::int32_t g = f + 1; g < end && n < capacity; ++g) {
                    GroupSlice* next = sliceOfChain(g, start.chainId, mark);
                    if (next) {
                        if (missing > 0) {
                            previousGap = missing;
                            missing = 0;
                            run = 0;
                        }
                        next->sliceFlags |= mark;
                        chain[n++] = next;
                        ++run;
                        if (next->sliceFlags & kSliceCutEnd) break;
                        continue;
                    }
                    // A new gap is bridged only when at least as many frames were found since the
                    // last gap as that gap was long: after a gap of 2 and a single found frame,
                    // the next missing frame ends the chain.
                    if (missing == 0 && run < previousGap) break;
                    ++missing;
                    if (missing > gap || g >= end - 2) break;
                    chain[n++] = nullptr;
                }
            }
            while (n > 1 && !chain[n - 1]) --n;
            length = n;
            // The cursor stays on this frame because other chains may start here too; the marks
            // keep this one from coming back.
            frame = f;
            return f;
        }
    }
    return -1;
}

// Unmarked slices are tried as starts one after another, and a chain grows by the nearest unmarked
// slice of the next frame. Gaps are not bridged, so the result holds no null. Scan marks serve one
// call and are cleared before it returns; walk marks stay and keep the found slices out of later
// calls.
std::int32_t findSliceChain(const TrackRecord& track, std::span<GroupSlice*> chain, std::int32_t& length,
                            std::int32_t& frame, std::int32_t minLength, double trendFactor, std::int32_t endOfScan,
                            std::int32_t endOfValidIds) {
    length = 0;
    constexpr std::uint16_t kMarks = kSliceWalkMark | kSliceScanMark;
    const double bd = track.blockDuration;
    const double halfBin = track.binStep / 2.0;
    const std::int32_t end = endOrFilled(endOfScan);
    const auto capacity = static_cast<std::int32_t>(chain.size());
    const std::int32_t initial = std::max(0, frame);

    for (std::int32_t f = initial; f < end && capacity > 0; ++f) {
        SliceFrame& sf = frames()[f];
        for (int i = 0; i < slicesIn(sf); ++i) {
            GroupSlice& start = sf.slices[i];
            if (start.sliceFlags & kMarks) continue;
            start.sliceFlags |= kSliceScanMark;
            chain[0] = &start;
            std::int32_t n = 1;
            std::int32_t last = f;
            const double change = static_cast<double>(start.f0) * trendFactor * bd;
            // A step may lie between a third of the expected change and the whole of it, with half
            // a bin to spare on both sides. For a change of 3 Hz and a half bin of 1 Hz that is 0
            // to 4 Hz, for -3 Hz it is -4 to 0.
            const double low = std::min(change, change / 3.0) - halfBin;
            const double high = std::max(change, change / 3.0) + halfBin;
            const GroupSlice* prev = &start;
            bool ended = (start.sliceFlags & kSliceCutEnd) != 0;
            for (std::int32_t g = f + 1; !ended && g < end && n < capacity; ++g) {
                SliceFrame& next = frames()[g];
                GroupSlice* best = nullptr;
                double bestDistance = 0.0;
                const double target = prev->f0 + change;
                for (int j = 0; j < slicesIn(next); ++j) {
                    GroupSlice& c = next.slices[j];
                    if (c.sliceFlags & kMarks) continue;
                    if (g < endOfValidIds && c.chainId != start.chainId) continue;
                    const double distance = std::abs(c.f0 - target);
                    if (!best || distance < bestDistance) {
                        best = &c;
                        bestDistance = distance;
                    }
                }
                if (!best) break;
                const double step = static_cast<double>(best->f0) - prev->f0;
                if (step < low || step > high) break;
                best->sliceFlags |= kSliceScanMark;
                chain[n++] = best;
                prev = best;
                last = g;
                ended = (best->sliceFlags & kSliceCutEnd) != 0;
            }
            if (n >= minLength) {
                for (std::int32_t k = 0; k < n; ++k) chain[k]->sliceFlags |= kSliceWalkMark;
                // Tries that came out too short start no later than this chain and have fewer
                // frames, so they end before its last frame. Clearing up to there therefore
                // removes every scan mark this call has set.
                clearSliceFlags(kSliceScanMark, initial, last + 1);
                length = n;
                frame = f;
                return f;
            }
        }
    }
    clearSliceFlags(kSliceScanMark, initial, end);
    return -1;
}

// Nothing is written until a slice is found on both sides, so a false return leaves the chain as
// it was. The first part keeps its chainStart and its length is counted from start, so start has
// to be the chain's first frame. Both parts keep the chainId; the cut bit separates them for the
// walks. Frames 10..19 without 15, cut after 14, become 10..14 with length 5 and 16..19 with
// length 10 + 10 - 16 = 4.
bool splitSliceChain(const TrackRecord& track, std::int32_t start, int i, std::int32_t last) {
    if (start < 0 || start >= memoryFrames()) return false;
    SliceFrame& sf = frames()[start];
    if (i < 0 || i >= slicesIn(sf)) return false;
    const GroupSlice& s = sf.slices[i];
    const std::int32_t id = s.chainId;
    if (id == -1) return false;
    const std::int32_t windowFirst = static_cast<std::int32_t>(track.windowFirstBlock);
    const std::int32_t runStart = s.chainStart - windowFirst;
    const std::int32_t runLength = s.chainLength;  // s itself changes below
    const std::int32_t runEnd = std::min(runStart + runLength, memoryFrames());

    std::int32_t before = -1;
    for (std::int32_t f = std::min(last, memoryFrames() - 1); f >= start; --f) {
        if (sliceOfChain(f, id, 0)) {
            before = f;
            break;
        }
    }
    std::int32_t after = -1;
    for (std::int32_t f = std::max(last + 1, 0); f < runEnd; ++f) {
        if (sliceOfChain(f, id, 0)) {
            after = f;
            break;
        }
    }
    if (before < 0 || after < 0) return false;

    for (std::int32_t f = start; f <= before; ++f) {
        SliceFrame& frame = frames()[f];
        for (int j = 0; j < slicesIn(frame); ++j) {
            GroupSlice& x = frame.slices[j];
            if (x.chainId != id) continue;
            x.chainLength = static_cast<std::uint16_t>(before - start + 1);
            if (f == before) x.sliceFlags |= kSliceChainLast | kSliceCutEnd;
        }
    }
    for (std::int32_t f = after; f < runEnd; ++f) {
        SliceFrame& frame = frames()[f];
        for (int j = 0; j < slicesIn(frame); ++j) {
            GroupSlice& x = frame.slices[j];
            if (x.chainId != id) continue;
            x.chainStart = windowFirst + after;
            x.chainLength = static_cast<std::uint16_t>(runStart + runLength - after);
            if (f == after) x.sliceFlags |= kSliceChainFirst;
        }
    }
    return true;
}

// Only the pitch, peak and group fields are written; the chain id, the run fields and the flags
// stay as they were. The slice keeps a bare pointer to the group, so the group has to outlive its
// use.
GroupSlice& fillSliceFromGroup(GroupSlice& slice, const HarmonicGroup& group, std::int32_t frame, int i) {
    const std::int32_t at = group.endFrame > group.startFrame
                                ? std::max(group.startFrame, std::min(frame, group.endFrame - 1)) - group.startFrame
                                : -1;
    slice.f0 = at >= 0 && static_cast<std::size_t>(at) < group.fundamental.size() ? group.fundamental[at] : 0.0f;
    slice.fittedF0 = 0.0f;
    slice.inharmonicity = group.inharmonicity;
    slice.amplitudeSum = 0.0f;
    slice.group = &group;
    const auto fillPeak = [&](SlicePeak& p, int h) {
        const GroupHarmonic* gh = group.harmonics[h];
        p.amplitude = harmonicAmplitudeAtFrame(&group, h, frame, false);
        p.lowBin = p.linkLowBin = harmonicLowBinAtFrame(&group, h, frame);
        p.highBin = p.linkHighBin = harmonicHighBinAtFrame(&group, h, frame);
        p.number = gh->number;
        p.offset = slice.f0 * gh->ratio;
        slice.amplitudeSum += p.amplitude;
    };
    if (i >= 0) {
        slice.peakCount = 0;
        if (i < group.harmonicCount && i < kMaxGroupHarmonics && group.harmonics[i]) {
            slice.peaks[0] = SlicePeak{};
            fillPeak(slice.peaks[0], i);
            slice.peakCount = 1;
        }
        return slice;
    }
    int largest = 0;
    for (int h = 0; h < group.harmonicCount && h < kMaxGroupHarmonics; ++h)
        if (group.harmonics[h]) largest = std::max<int>(largest, group.harmonics[h]->number);
    largest = std::min(largest, kMaxSlicePeaks);
    slice.peakCount = static_cast<std::uint8_t>(largest);
    // A peak's place is its number less one, so missing harmonics leave peaks that carry only a
    // number: harmonics 1, 2 and 5 give five peaks, with the third and fourth unfilled.
    for (int p = 0; p < largest; ++p) {
        slice.peaks[p] = SlicePeak{};
        slice.peaks[p].number = static_cast<std::uint8_t>(p + 1);
    }
    for (int h = 0; h < group.harmonicCount && h < kMaxGroupHarmonics; ++h) {
        const GroupHarmonic* gh = group.harmonics[h];
        if (!gh || gh->number == 0 || gh->number > largest) continue;
        fillPeak(slice.peaks[gh->number - 1], h);
    }
    return slice;
}

bool isSpuriousChain(std::span<GroupSlice* const> chain, std::int32_t first, std::int32_t n,
                     std::span<GroupSlice*> scratch, bool pitchGrouping) {
    n = std::min<std::int32_t>(n, static_cast<std::int32_t>(chain.size()));
    const GroupSlice* head = firstPresent(chain, n);
    if (!head || n <= 0) return false;

    const std::int32_t shortWindow = secondsToFrames(0.05) < 2 ? 1 : secondsToFrames(0.05);
    // The window is a quarter of the chain, held between about 0.05 s and 0.15 s. With 5 and 15
    // frames for those times, a chain of 40 frames gives w = 10 and k = 1, one of 100 frames gives
    // w = 15 and k = trunc(2.375) = 2.
    const std::int32_t w = std::max(1, std::min(std::max(1, secondsToFrames(0.15)), std::max(n / 4, shortWindow)));
    const auto k = static_cast<std::int32_t>(std::trunc(std::max(1.0, w / 8.0 + 0.5)));
    const double own = windowedStrength(chain, n, w, k);

    if (sliceMemoryState().liveRecordedTrack && own < 20000.0) {
        const float f = sliceHarmonicFrequency(*head, 0);
        if (n < secondsToFrames(0.15) && f < 700.0f) return true;
        if (n < secondsToFrames(0.2) && f < 52.0f) return true;
        if (n < secondsToFrames(0.25) && f < 35.0f) return true;
        if ((f >= 47.0f && f <= 53.0f) || (f >= 57.0f && f <= 63.0f)) return true;
    }

    const std::int32_t reach = std::min(secondsToFrames(0.75), n);
    // The search range of a short chain is widened to about 0.5 s in all, while a long chain is
    // judged by its first 0.75 s. At 100 frames a second, a chain of 20 frames has h = 15 and is
    // searched from first - 15 to first + 35.
    const std::int32_t h = std::max(0, std::max(1, secondsToFrames(0.5)) - reach) / 2;
    const std::int32_t from = std::max(0, first - h);
    const std::int32_t to = std::min(filledSliceFrames(), first + h + reach);
    if (to <= from) return false;
    clearSliceFlags(kSliceScanMark, from, to);

    std::int32_t lowBin = 0, highBin = 0;
    chainBand(chain, n, lowBin, highBin);

    struct Competitor {
        double score;
        std::int32_t pitch;
    };
    std::vector<Competitor> competitors;
    std::int32_t cursor = from;
    std::int32_t length = 0;
    for (;;) {
        const std::int32_t start = collectNextChain(scratch, length, cursor, true, to, true, -1);
        if (start < 0) break;
        const GroupSlice* other = firstPresent(scratch, length);
        if (!other || other->chainId == head->chainId) continue;
        if (start >= first + n || start + length <= first) continue;
        double score = windowedStrength(scratch, length, w, k);
        std::int32_t otherLow = 0, otherHigh = 0;
        chainBand(scratch, length, otherLow, otherHigh);
        // A longer and stronger neighbour in the same band, give or take one bin, gains weight by
        // the ratio of the lengths: 60 frames against 20 count three times.
        if (length > n && score > own && otherLow <= highBin + 1 && otherHigh >= lowBin - 1)
            score *= static_cast<double>(length) / n;
        competitors.push_back(
            {score, static_cast<std::int32_t>(frequencyToNearestPitch(other->f0, kModuleReferenceFrequency))});
    }

    double strongest = 0.0;
    if (pitchGrouping) {
        // Each of the first 16 competitors in turn is the centre of a group reaching 12 pitches to
        // either side, and the strongest group counts. Scores of 300 at pitch 60 and 250 at 67 sum
        // to 550, which masks an own strength of 50, while neither would do so alone.
        for (std::size_t i = 0; i < competitors.size() && i < 16; ++i) {
            double sum = 0.0;
            for (const Competitor& c : competitors)
                if (std::abs(c.pitch - competitors[i].pitch) <= 12) sum += c.score;
            strongest = std::max(strongest, sum);
        }
    } else {
        for (const Competitor& c : competitors) strongest = std::max(strongest, c.score);
    }
    return 0.1 * strongest > own;
}

}  // namespace cx
