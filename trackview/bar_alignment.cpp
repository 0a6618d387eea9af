/*
 * Converts times between the barlines of different tracks. mapTimeToTrackBars finds the source bar
 * holding a time and puts it at the same fraction of the target bar with that index; the other
 * mappings go through it with the current track as target. Nothing is stored here: track records
 * and paint state are read afresh on each call.
 */
#include "trackview/bar_alignment.h"

#include <algorithm>
#include <cmath>

#include "trackdoc/document_timing.h"
#include "trackdoc/track_store.h"
#include "trackview/paint_frame.h"
#include "trackview/wave_view_layout.h"

namespace cx {

int mostBarredTrack() {
    const TrackDocumentState& d = trackDocument();
    int best = 0;
    std::uint32_t most = 0;
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i) {
        // The strict comparison keeps the first of equals: counts of 5, 7 and 7 give track 1.
        if (trackRecord(i).barCount > most) {
            most = trackRecord(i).barCount;
            best = static_cast<int>(i);
        }
    }
    return best;
}

float barDurationOfTimeSignature() {
    const TimeSignatureRecord& ts = documentTiming().timeSignature;
    if (ts.denominator == 0 || ts.tempo == 0) return 0.0f;
    return static_cast<float>(ts.numerator) * 4.0f / static_cast<float>(ts.denominator) * 60.0f /
           static_cast<float>(ts.tempo);
}

float mapTimeToTrackBars(float t, std::uint32_t target, std::uint32_t source) {
    if (source >= kMaxTracks || target >= kMaxTracks) return t;
    const TrackRecord& src = trackRecord(source);
    const std::uint32_t n = std::min(src.barCount, kMaxBarlines);
    if (n == 0 || (viewModeValue() & kViewModeVivisonic)) return t;
    // The millisecond of slack puts a time lying on a barline into the bar that starts there.
    std::uint32_t k = 0;
    while (k < n && src.barEndTimes[k] <= t + 0.001f) ++k;
    if (k >= n) k = n - 1;
    const float f = k > 0 ? src.barEndTimes[k - 1] : src.firstBarTime;
    const float g = src.barEndTimes[k];
    const TrackRecord& dst = trackRecord(target);
    const std::uint32_t m = std::min(dst.barCount, kMaxBarlines);
    float l = 0.0f, h = 0.0f;
    if (k < m) {
        l = k > 0 ? dst.barEndTimes[k - 1] : dst.firstBarTime;
        h = dst.barEndTimes[k];
    } else {
        const float d = barDurationOfTimeSignature();
        // A target with too few barlines is continued in the document's metre: with m = 4 and k =
        // 5 the bar starts one bar length after the last line.
        l = m > 0 ? dst.barEndTimes[m - 1] + static_cast<float>(k - m) * d : static_cast<float>(k) * d;
        h = l + d;
    }
    // A bar of no length maps everything to its start.
    if (g == f) return l;
    // With a source bar from 2 to 4 s and a target bar from 10 to 14 s, t = 3 gives 10 + 1 * 4 / 2
    // = 12.
    return l + (t - f) * (h - l) / (g - f);
}

float warpTimeToReferenceBars(float t, std::uint32_t track) {
    const WavePaintState& p = wavePaintState();
    const std::uint32_t current = trackDocument().currentTrack;
    if (p.referenceChangeCounter > 0) {
        const float a = mapTimeToTrackBars(t, static_cast<std::uint32_t>(p.previousReferenceTrack), track);
        const float b = mapTimeToTrackBars(t, current, track);
        // The weight is 1 at a counter of steps + 1, which gives the old grid, and nears 0 with a
        // falling counter; a counter of 2 with 3 steps gives about 0.29.
        const double w = std::sin(p.referenceChangeCounter * 1.570795 / (p.referenceChangeSteps + 1) - 1.570795) + 1.0;
        return static_cast<float>(b - w * (b - a));
    }
    if (track == current) return t;
    return mapTimeToTrackBars(t, current, track);
}

float songDisplayEndTime() {
    const auto r = static_cast<std::uint32_t>(mostBarredTrack());
    const TrackRecord& t = trackRecord(r);
    if ((viewModeValue() & kViewModeTranscription) && t.barCount > 0)
        return warpTimeToReferenceBars(t.barEndTimes[std::min(t.barCount, kMaxBarlines) - 1], r);
    return static_cast<float>(t.blockCount * t.blockDuration);
}

}  // namespace cx
