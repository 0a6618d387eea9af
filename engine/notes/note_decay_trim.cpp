#include "engine/notes/note_decay_trim.h"

#include <algorithm>
#include <cmath>

#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_timbre.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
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

// One pass; returns the new end frame when frames were cut, else -1. The
// pass keeps at least the frames up to trunc(end - n x percent / 100),
// worked out in whole numbers: in floating point 0.33 is a little more than
// 0.33, and a group of 100 frames would lose 34 of them instead of 33.
std::int32_t trimPass(HarmonicGroup& g, std::int64_t percent, double factor, double blockDuration) {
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
    // Integer division truncates towards zero, as trunc does.
    const auto keep = static_cast<std::int32_t>((std::int64_t{end} * 100 - std::int64_t{n} * percent) / 100);
    cut = std::max(cut, keep);
    if (cut >= end) return -1;
    cutGroupFrames(g, cut, end - cut);
    return cut;
}

// Trims every considered note of the track from note `first` on, live or not.
void trimTrackNoteEnds(TrackRecord& t, float timeLimit, std::uint32_t first = 0) {
    if (t.blockDuration <= 0.0 || !t.notes) return;
    const double d = t.blockDuration;
    // The passes' share of the group they may cut, in per cent, and their
    // level factor: the first may cut the whole tail, the second at most 33%
    // of what is left.
    struct Pass {
        std::int64_t percent;
        double factor;
    };
    constexpr Pass kPasses[2] = {{100, 0.1}, {33, 0.1}};
    for (std::uint32_t i = first; i < t.noteCount; ++i) {
        NoteRecord& note = t.notes[i];
        if (timeLimit > 0.0f && !(note.soundEnd < timeLimit)) continue;
        for (int e = 0; e < note.chordEntryCount && e < kMaxChordEntries; ++e) {
            HarmonicGroup* g = note.chordEntries[e].envelope;
            if (!g || hasCharacteristicData(*g)) continue;
            for (const auto& pass : kPasses) {
                const std::int32_t cut = trimPass(*g, pass.percent, pass.factor, d);
                if (cut < 0) continue;
                note.soundEnd = static_cast<float>(cut * d + note.soundStart);
                note.end = note.soundEnd;
            }
            markGroupCharacterised(*g);
        }
    }
}

}  // namespace

void trimNoteEndsByDecay(std::int32_t track, float timeLimit) {
    TrackDocumentState& doc = trackDocument();
    const std::uint32_t index = track < 0 ? doc.currentTrack : static_cast<std::uint32_t>(track);
    if (index >= doc.trackCount) return;
    TrackRecord& t = trackRecord(index);
    const bool liveInput = (t.flags & kTrackRecordedLive) != 0 ||
                           (index == doc.currentTrack && groupPipelineState().liveInputTrack);
    if (liveInput) return;
    trimTrackNoteEnds(t, timeLimit);
}

void trimLiveNoteEndsAtTheEnd(std::uint32_t firstNote) {
    TrackDocumentState& doc = trackDocument();
    if (doc.currentTrack >= doc.trackCount) return;
    trimTrackNoteEnds(trackRecord(doc.currentTrack), 0.0f, firstNote);
}

}  // namespace cx
