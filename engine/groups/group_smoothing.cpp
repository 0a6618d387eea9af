/*
 * Smooths a group's fundamental and a harmonic's amplitudes over windows given in seconds and
 * turned into frames by secondsToFrames, so both depend on the current track's block duration. The
 * fundamental is averaged with the group levels as weights; the amplitudes are replaced by the
 * middle line between an upper and a lower envelope.
 */
#include "engine/groups/group_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/groups/group_slice_memory.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// Frames outside the stored array read as 0.
float fundamentalAt(const HarmonicGroup& g, std::int32_t frame) {
    const std::int64_t i = std::int64_t{frame} - g.startFrame;
    return i >= 0 && static_cast<std::size_t>(i) < g.fundamental.size() ? g.fundamental[i] : 0.0f;
}

// Values between neighbouring extremes (maxima or minima) fewer than
// `span` frames apart are put on the straight line between them.
void bridgeExtremes(std::vector<float>& v, std::int32_t span, bool maxima) {
    const auto n = static_cast<std::int32_t>(v.size());
    // Extremes and line ends are taken from this copy, so values already bridged can't create or
    // shift an extreme.
    const std::vector<float> original = v;
    const auto isExtreme = [&](std::int32_t t) {
        if (t <= 0 || t >= n - 1) return false;
        // Strict on the left only, so a plateau counts once, at its first frame: in 1, 3, 3, 2 the
        // maximum is at index 1.
        return maxima ? original[t] > original[t - 1] && original[t] >= original[t + 1]
                      : original[t] < original[t - 1] && original[t] <= original[t + 1];
    };
    std::int32_t previous = -1;
    for (std::int32_t t = 1; t < n - 1; ++t) {
        if (!isExtreme(t)) continue;
        if (previous >= 0 && t - previous < span) {
            for (std::int32_t k = previous + 1; k < t; ++k) {
                // Maxima of 4 at frame 10 and 8 at frame 14 give frame 11 a share of 0.25 and the
                // value 5.
                const double share = static_cast<double>(k - previous) / (t - previous);
                v[k] = static_cast<float>(original[previous] + share * (original[t] - original[previous]));
            }
        }
        // Moves on even when the gap was too wide to bridge, so each extreme is paired with its
        // direct neighbour.
        previous = t;
    }
}

}  // namespace

void smoothGroupFundamental(const HarmonicGroup& source, HarmonicGroup& target, const HarmonicGroup* previous,
                            const HarmonicGroup* next) {
    // With blocks of 1/172 s this is 2, a window of five frames.
    const std::int32_t w = secondsToFrames(0.011);
    const std::int32_t n = target.frameCount();
    // Collected apart and copied at the end, so no average reads a value already smoothed, even if
    // source and target are one group.
    std::vector<float> result(static_cast<std::size_t>(std::max(0, n)), 0.0f);
    for (std::int32_t k = 0; k < n; ++k) {
        double sum = 0.0, levels = 0.0;
        for (std::int32_t j = k - w; j <= k + w; ++j) {
            const HarmonicGroup* g = nullptr;
            std::int32_t frame = 0;
            if (j < 0) {
                // A missing neighbour frame adds neither value nor weight, so the mean at the
                // edges comes from the frames that exist.
                if (!previous || previous->frameCount() < -j) continue;
                g = previous;
                // endFrame is exclusive, so j = -1 reads the previous group's last frame.
                frame = previous->endFrame + j;
            } else if (j < n) {
                g = &source;
                frame = source.startFrame + j;
            } else {
                if (!next || next->frameCount() <= j - n) continue;
                g = next;
                frame = next->startFrame + (j - n);
            }
            const double level = groupLevelAtFrame(g, frame);
            // Fundamentals of 100 and 200 Hz with levels 3 and 1 average to 125 Hz.
            sum += static_cast<double>(fundamentalAt(*g, frame)) * level;
            levels += level;
        }
        result[k] = levels != 0.0 ? static_cast<float>(sum / levels) : 0.0f;
    }
    std::copy_n(result.begin(), std::min(result.size(), target.fundamental.size()), target.fundamental.begin());
}

void smoothHarmonicAmplitudes(HarmonicGroup& group, int i) {
    if (i < 0 || i >= group.harmonicCount || i >= kMaxGroupHarmonics || !group.harmonics[i]) return;
    GroupHarmonic& h = *group.harmonics[i];
    if (!h.amplitudes) return;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(group.frameCount(), h.frames));
    if (n <= 0) return;
    bool low = false;
    for (std::int32_t f = group.startFrame; f < group.endFrame && !low; ++f)
        low = harmonicFrequencyAtFrame(&group, 0, f) < 120.0f;

    std::vector<float> maxima(h.amplitudes, h.amplitudes + n);
    std::vector<float> minima = maxima;
    for (const double span : {0.04, 0.08}) {
        // Lets the 0.08 s pass run only for a low group; it works on the envelopes the first pass
        // left.
        if (span > 0.05 && !low) break;
        const std::int32_t frames = secondsToFrames(span);
        bridgeExtremes(maxima, frames, true);
        bridgeExtremes(minima, frames, false);
    }
    // A ripple between 4 and 6 has envelopes at 6 and 4 and becomes a flat 5. Where neither
    // envelope was bridged, the amplitude stays as it was.
    for (std::int32_t k = 0; k < n; ++k) h.amplitudes[k] = (maxima[k] + minima[k]) / 2.0f;
}

}  // namespace cx
