#include "engine/note_decay_trim.h"

#include <algorithm>
#include <cmath>

#include "engine/group_pipeline.h"
#include "engine/group_timbre.h"
#include "engine/harmonic_group.h"
#include "engine/harmonic_group_access.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

// trunc(x + 0.5) of a duration in blocks.
std::int32_t blocksIn(float seconds, double blockDuration) {
    return static_cast<std::int32_t>(static_cast<double>(seconds) / blockDuration + 0.5);
}

double meanLevel(const HarmonicGroup& g, std::int32_t from, std::int32_t w) {
    double sum = 0.0;
    for (std::int32_t i = from; i < from + w; ++i) sum += groupLevelAtFrame(&g, i);
    return sum / w;
}

// One pass; returns the new end frame when frames were cut, else -1.
std::int32_t trimPass(HarmonicGroup& g, double fraction, double factor, double blockDuration) {
    const std::int32_t start = g.startFrame;
    const std::int32_t end = g.endFrame;
    const std::int32_t n = g.frameCount();
    const std::int32_t half = n / 2;
    const std::int32_t w = std::min(std::max(1, blocksIn(0.05f, blockDuration)), half);
    const std::int32_t skip = std::min(half, std::max(1, blocksIn(0.4f, blockDuration)));
    if (w <= 0) return -1;
    double peak = 0.0;
    for (std::int32_t q = start + skip; q < end - w; ++q) peak = std::max(peak, meanLevel(g, q, w));
    std::int32_t cut = end;
    for (std::int32_t q = end - w; q >= start + skip; --q) {
        if (meanLevel(g, q, w) >= peak * factor) break;
        cut = q + w - 1;
    }
    cut = std::max(cut, static_cast<std::int32_t>(end - n * fraction));
    if (cut >= end) return -1;
    cutGroupFrames(g, cut, end - cut);
    return cut;
}

}  // namespace

void trimNoteEndsByDecay(std::int32_t track, float timeLimit) {
    TrackDocumentState& doc = trackDocument();
    const std::uint32_t index = track < 0 ? doc.currentTrack : static_cast<std::uint32_t>(track);
    if (index >= doc.trackCount) return;
    TrackRecord& t = trackRecord(index);
    const bool liveInput = (t.flags & kTrackRecordedLive) != 0 ||
                           (index == doc.currentTrack && groupPipelineState().liveInputTrack);
    if (liveInput || t.blockDuration <= 0.0 || !t.notes) return;
    const double d = t.blockDuration;
    // The passes' (fraction, factor): the first may cut the whole tail, the
    // second at most a third of what is left.
    constexpr float kPasses[2][2] = {{1.0f, 0.1f}, {0.33f, 0.1f}};
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        NoteRecord& note = t.notes[i];
        if (timeLimit > 0.0f && !(note.soundEnd < timeLimit)) continue;
        for (int e = 0; e < note.chordEntryCount && e < kMaxChordEntries; ++e) {
            HarmonicGroup* g = note.chordEntries[e].envelope;
            if (!g || hasCharacteristicData(*g)) continue;
            for (const auto& pass : kPasses) {
                const std::int32_t cut = trimPass(*g, pass[0], pass[1], d);
                if (cut < 0) continue;
                note.soundEnd = static_cast<float>(cut * d + note.soundStart);
                note.end = note.soundEnd;
            }
            markGroupCharacterised(*g);
        }
    }
}

}  // namespace cx
