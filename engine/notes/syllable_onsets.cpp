/*
 * Turns high-resolution spectrum frames into two curves, loudness and the ratio of high to low
 * energy, and reports a syllable onset where loudness dips clearly between two peaks.
 * computeOnsetFunctions has to run first on the current frame buffer, because detectSyllableOnsets
 * reads the loudness it leaves in the shared note segmentation state. Both use
 * lowestPartialEdgeFrequency to find where the lowest strong partial ends: one to split low from
 * high energy, the other to demand a deeper dip when that edge lies high. The onset lists live in
 * the same state and are filled up to a reserved capacity.
 */
#include "engine/notes/syllable_onsets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "engine/analysis/hires_frames.h"
#include "engine/notes/note_segmentation_state.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// The frame period in seconds; 0 without frames.
double framePeriod(const TrackRecord& track) {
    const HiresFrameBuffer& b = hiresFrameBuffer();
    const double rate = track.waveFormat.samplesPerSec;
    return rate > 0.0 ? b.hop / rate : 0.0;
}

// The number of frames nearest to x seconds.
std::int64_t framesIn(const TrackRecord& track, double x) {
    const double dt = framePeriod(track);
    if (!(dt > 0.0)) return 0;
    // Adding half a period before truncating rounds to the nearest frame: with dt = 0.005, 0.22 s
    // gives 0.2225 / 0.005 = 44.5, so 44 frames.
    return static_cast<std::int64_t>(std::trunc((x + dt / 2.0) / dt));
}

// The frames visited around a frame by the partial search.
struct VisitedFrames {
    // A half-open range [lo, hi); step must be at least 1 or the loops over it would not advance.
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    std::uint32_t step = 1;
};

bool anyAtLeast(const HiresFrameBuffer& b, const VisitedFrames& v, std::uint32_t bin, std::uint64_t level) {
    for (std::uint32_t h = v.lo; h < v.hi; h += v.step) {
        if (b.frame(h)[bin] >= level) return true;
    }
    return false;
}

std::uint32_t largestValue(const HiresFrameBuffer& b, const VisitedFrames& v, std::uint32_t from, std::uint32_t to) {
    std::uint32_t m = 0;
    for (std::uint32_t h = v.lo; h < v.hi; h += v.step) {
        const std::uint32_t* row = b.frame(h);
        for (std::uint32_t j = from; j < to; ++j) m = std::max(m, row[j]);
    }
    return m;
}

}  // namespace

float hiresFrameToSeconds(const TrackRecord& track, std::int32_t frame) {
    const HiresFrameBuffer& b = hiresFrameBuffer();
    const double rate = track.waveFormat.samplesPerSec;
    if (!(rate > 0.0)) return 0.0f;
    return static_cast<float>((static_cast<double>(frame) * b.hop + b.firstSample) / rate);
}

// Works on a short stretch of frames around the given one. For each partial it walks up to the
// first bin that reaches the floor in some visited frame, takes half of the largest value in the
// next 75 Hz, and walks on until no visited frame holds that half level.
float lowestPartialEdgeFrequency(const TrackRecord& track, std::int32_t frame, std::uint32_t k) {
    const HiresFrameBuffer& b = hiresFrameBuffer();
    const std::uint32_t bins = b.binsPerFrame;
    const float hz = b.binWidth;
    const double dt = framePeriod(track);
    if (b.frameCount == 0 || bins == 0 || !(hz > 0.0f) || !(dt > 0.0)) return hz * static_cast<float>(bins);
    // Half-width of 20 ms and stride of 5 ms, in frames. With dt = 0.003 they are 6 and 1, so
    // frame - 6 to frame + 5 are visited; the lower bound of 1 keeps the stride from becoming 0
    // when frames are long.
    const auto w = static_cast<std::int64_t>(std::trunc(std::max(0.02 / dt, 1.0)));
    const auto s = static_cast<std::int64_t>(std::trunc(std::max(0.005 / dt, 1.0)));
    VisitedFrames v;
    v.lo = static_cast<std::uint32_t>(std::clamp<std::int64_t>(frame - w, 0, b.frameCount));
    v.hi = static_cast<std::uint32_t>(std::clamp<std::int64_t>(frame + w, 0, b.frameCount));
    v.step = static_cast<std::uint32_t>(s);
    const float top = hz * static_cast<float>(bins);
    if (v.lo >= v.hi || bins <= 3) return top;

    const std::uint64_t peak = largestValue(b, v, 3, bins);
    // The peak is held in 64 bits, so multiplying a large 32-bit value by 20 cannot overflow.
    const std::uint64_t floor = peak * 20 / 100;
    // With bins of 10 Hz the walk starts at bin 10, and step is 7 bins.
    auto u = static_cast<std::uint32_t>(std::trunc(100.0f / hz));
    const auto step = static_cast<std::uint32_t>(std::trunc(75.0f / hz));
    for (std::uint32_t r = 0; r < k; ++r) {
        // Moves past the previous partial's edge before looking for the next one.
        if (r > 0) u += step;
        if (u + step >= bins) return top;
        while (u < bins && !anyAtLeast(b, v, u, floor)) ++u;
        // Tested again because the walk has moved u; largestValue below reads bins up to u + step
        // - 1, which must lie inside the row.
        if (u + step >= bins || static_cast<float>(u + 1) * hz >= 4000.0f) return top;
        const std::uint64_t half = largestValue(b, v, u, u + step) / 2;
        while (u + 1 < bins && anyAtLeast(b, v, u, half)) ++u;
    }
    // Bin u reaches up to (u + 1) * hz, and 40 Hz are added as margin: with 10 Hz bins and u = 24
    // the result is 250 + 40 = 290 Hz.
    return u < bins ? hz * static_cast<float>(u + 1) + 40.0f : top;
}

void computeOnsetFunctions(const TrackRecord& track) {
    const HiresFrameBuffer& b = hiresFrameBuffer();
    OnsetFunctions& of = noteSegmentationState().onsetFunctions;
    const std::uint32_t count = b.frameCount;
    // The curves grow but do not shrink, so after a longer input they hold old values behind
    // count; readers must stop at the frame count.
    if (of.loudness.size() < count) {
        of.loudness.resize(count);
        of.balance.resize(count);
    }
    const std::uint32_t bins = b.binsPerFrame;
    const float hz = b.binWidth;
    const double dt = framePeriod(track);
    // The edge is costly to find, so it is reused for about 20 ms: with dt = 0.003 the limit is
    // 6.67 and every seventh frame evaluates it again.
    const double evaluateEvery = dt > 0.0 ? 0.02 / dt : 0.0;
    double largest = 0.0;
    std::uint32_t lastEvaluated = 0;
    float edge = 0.0f;
    for (std::uint32_t h = 0; h < count; ++h) {
        if (h == 0 || h - lastEvaluated > evaluateEvery) {
            edge = lowestPartialEdgeFrequency(track, static_cast<std::int32_t>(h), 1);
            lastEvaluated = h;
        }
        // The split lies an octave above the edge but not below 3000 Hz, so a strong low partial
        // does not count as high energy.
        const double cut = std::max(2.0 * edge, 3000.0);
        double low = 0.0;
        double high = 0.0;
        const std::uint32_t* row = b.frame(h);
        for (std::uint32_t j = 3; j < bins; ++j) {
            if (static_cast<double>(j + 1) * hz < cut) low += row[j];
            else high += row[j];
        }
        double& l = of.loudness[h];
        double& s = of.balance[h];
        l = low + high;
        s = low != 0.0 ? high / low : high;
        // Lowers the balance in proportion to a high edge: at 1048 Hz it is halved.
        if (edge > 524.0f) s /= static_cast<double>(edge) / 524.0;
        largest = std::max(largest, l);
    }
    if (count == 0) return;

    // The reference loudness: the top of the highest of the ten most
    // populated of 16 loudness classes.
    double reference = 0.0;
    if (largest != 0.0) {
        std::array<std::uint32_t, 16> population{};
        // The loudest frame gives exactly 15, the last class; the min keeps rounding from indexing
        // past it.
        for (std::uint32_t h = 0; h < count; ++h)
            ++population[static_cast<std::size_t>(std::trunc(std::min(of.loudness[h] * 15.0 / largest, 15.0)))];
        std::array<int, 16> order{};
        std::iota(order.begin(), order.end(), 0);
        // Ties keep the lower class first. When fewer than ten classes are populated, the places
        // left over therefore go to the lowest empty classes, not to high ones that would raise
        // the reference.
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
            return population[static_cast<std::size_t>(x)] > population[static_cast<std::size_t>(y)];
        });
        const int highest = *std::max_element(order.begin(), order.begin() + 10);
        // Ten different classes always include one numbered 9 or more, so the reference is at
        // least 9/16 of the largest loudness. With class 12 and a largest value of 800 it is 600,
        // and louder frames are capped at 1 below.
        reference = highest * largest / 16.0;
    }
    for (std::uint32_t h = 0; h < count; ++h) {
        double& l = of.loudness[h];
        l = reference != 0.0 ? std::min(l / reference, 1.0) : 0.0;
        // Fades the balance out in quiet frames, where the ratio means little: at loudness 0.1 it
        // is halved.
        if (l < 0.2f) of.balance[h] = of.balance[h] * l / 0.2f;
    }
}

void detectSyllableOnsets(const TrackRecord& track) {
    NoteSegmentationState& st = noteSegmentationState();
    const HiresFrameBuffer& b = hiresFrameBuffer();
    const std::vector<double>& L = st.onsetFunctions.loudness;
    st.onsets.clear();
    const auto count = static_cast<std::int64_t>(std::min<std::size_t>(b.frameCount, L.size()));
    reserveOnsetLists(track, static_cast<std::uint32_t>(count));
    const std::int64_t u = framesIn(track, 0.22f);
    const std::int64_t o = framesIn(track, 0.2f);
    std::int64_t floor = 0;
    // The margin of u frames keeps both scans inside the curve, so no dip is sought within about
    // 0.22 s of either end.
    for (std::int64_t h = u; h < count - u; ++h) {
        const double lh = L[static_cast<std::size_t>(h)];
        // A candidate is a frame from which loudness starts to rise.
        if (!(lh < L[static_cast<std::size_t>(h + 1)])) continue;

        double leftMax = lh;
        std::int64_t leftPeak = -1;
        for (std::int64_t j = h - 1; j >= h - u && j >= floor; --j) {
            const double lj = L[static_cast<std::size_t>(j)];
            // The peak is passed once loudness has fallen more than 0.05 below it while still at
            // least 0.1 above the candidate; nearer the candidate's level the scan goes on.
            if (lj < leftMax - 0.05f && lj - lh >= 0.1f) break;
            if (j >= h - o) {
                if (lj > leftMax) {
                    leftMax = lj;
                    leftPeak = j;
                }
            } else if (lj > leftMax + 0.02f) {
                break;
            }
        }
        double rightMax = lh;
        std::int64_t rightPeak = -1;
        bool higherFollows = false;
        for (std::int64_t j = h + 1; j < h + u; ++j) {
            const double lj = L[static_cast<std::size_t>(j)];
            if (lj < rightMax - 0.05f && lj - lh >= 0.1f) break;
            if (j <= h + o) {
                if (lj > rightMax) {
                    rightMax = lj;
                    rightPeak = j;
                }
            } else if (lj > rightMax + 0.02f) {
                // Loudness that still climbs beyond 0.2 s means the peak found is not the real
                // top, so the candidate is dropped.
                higherFollows = true;
                break;
            }
        }
        if (leftPeak < 0 || rightPeak < 0 || higherFollows || !(leftMax - lh > 0.01f)) continue;

        const float edge = lowestPartialEdgeFrequency(track, static_cast<std::int32_t>(rightPeak), 1);
        const double scale = edge <= 524.0f ? 1.0 : std::min(static_cast<double>(edge) / 524.0, 1.5);
        // The rise must reach rightMax / 2.2 and at least 0.2, times up to 1.5 for a high edge. A
        // right peak of 0.88 needs a rise of 0.4, or 0.6 when the edge is at 786 Hz or above.
        const double need = std::max(rightMax / 2.2f, static_cast<double>(0.2f)) * scale;
        if (!(rightMax - lh >= need)) continue;

        // The lowest frame between the peaks, the last of equal minima.
        std::int64_t trough = h;
        if (leftPeak <= rightPeak) {
            trough = leftPeak;
            for (std::int64_t j = leftPeak + 1; j <= rightPeak; ++j) {
                if (L[static_cast<std::size_t>(j)] <= L[static_cast<std::size_t>(trough)]) trough = j;
            }
        }
        // Staying below the reserved capacity means push_back does not reallocate; further onsets
        // are dropped.
        if (st.onsets.size() < st.onsetCapacity) {
            st.onsets.push_back({hiresFrameToSeconds(track, static_cast<std::int32_t>(leftPeak)),
                                 hiresFrameToSeconds(track, static_cast<std::int32_t>(rightPeak)),
                                 hiresFrameToSeconds(track, static_cast<std::int32_t>(trough)), kLoudnessDipOnset});
        }
        // The next left scan may not go back past this trough, and the search resumes behind the
        // right peak, so one rise is not reported twice.
        floor = trough;
        h = rightPeak;
    }
}

void reserveOnsetLists(const TrackRecord& track, std::uint32_t frameCount) {
    NoteSegmentationState& st = noteSegmentationState();
    const std::int64_t tenth = framesIn(track, 0.1f);
    const auto capacity = static_cast<std::uint32_t>(tenth > 0 ? frameCount / tenth : frameCount);
    if (capacity <= st.onsetCapacity) return;
    st.onsets.reserve(capacity);
    st.spectralOnsets.reserve(capacity);
    // Set after both reservations succeeded: if one throws, the old, smaller capacity still holds
    // for both lists.
    st.onsetCapacity = capacity;
}

void freeOnsetLists() {
    NoteSegmentationState& st = noteSegmentationState();
    st.onsets = {};
    st.spectralOnsets = {};
    // With capacity 0 no onset can be stored until reserveOnsetLists has run again.
    st.onsetCapacity = 0;
}

}  // namespace cx
