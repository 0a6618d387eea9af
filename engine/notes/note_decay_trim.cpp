#include "engine/notes/note_decay_trim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_timbre.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

// The share of its level before the next note's onset below which a note's
// sound after that onset is its release.
constexpr double kReleaseShare = 0.5;
// The widest step from a note to the next one of its line: less than an
// octave. A tone entering an octave above a held one takes over the held
// tone's even harmonics, so the held tone's level falls though it sounds on.
constexpr int kLineInterval = 11;
// The longest release of a note into the next one.
constexpr double kLongestRelease = 0.35;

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

// A note let go as the next one is played keeps sounding for its release
// (and the room's echo), and its group runs on into the next note. When a
// note of the same line (less than an octave away) starts inside the note and
// outlasts it, and the note's level from that onset to its end falls below a
// share of its level just before, what sounds on is that release, not a
// held note: the note ends at the onset. A note held under the next one
// keeps its level and its end, and so do notes of another line far below
// or above.
void cutReleasesOf(TrackRecord& t, double d) {
    std::vector<std::uint32_t> byStart;
    byStart.reserve(t.noteCount);
    for (std::uint32_t j = 0; j < t.noteCount; ++j)
        if (t.notes[j].chordEntryCount > 0) byStart.push_back(j);
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return t.notes[x].soundStart < t.notes[y].soundStart; });
    const std::int32_t w = std::max(1, blocksIn(0.05f, d));
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        NoteRecord& a = t.notes[i];
        if (a.chordEntryCount != 1) continue;
        HarmonicGroup* g = a.chordEntries[0].envelope;
        if (!g) continue;
        // The earliest onset of the line inside the note's release.
        const float from = std::max(a.soundStart + 0.05f, static_cast<float>(a.soundEnd - kLongestRelease));
        auto k = std::upper_bound(byStart.begin(), byStart.end(), from,
                                  [&](float x, std::uint32_t j) { return x < t.notes[j].soundStart; });
        float onset = -1.0f;
        for (; k != byStart.end() && t.notes[*k].soundStart < a.soundEnd - d; ++k) {
            const NoteRecord& b = t.notes[*k];
            if (*k == i || b.soundEnd <= a.soundEnd) continue;
            if (std::abs(b.chordEntries[0].pitch - a.chordEntries[0].pitch) > kLineInterval) continue;
            onset = b.soundStart;
            break;
        }
        if (onset < 0.0f) continue;
        const auto at = static_cast<std::int32_t>(static_cast<double>(onset - a.soundStart) / d + 0.5);
        if (at - w < g->startFrame || at >= g->endFrame) continue;
        const double before = meanLevel(*g, at - w, w);
        const double after = meanLevel(*g, at, g->endFrame - at);
        if (!(before > 0.0) || after >= before * kReleaseShare) continue;
        cutGroupFrames(*g, at, g->endFrame - at);
        a.soundEnd = static_cast<float>(at * d + a.soundStart);
        a.end = a.soundEnd;
    }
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

void cutReleasesIntoNextNotes(std::int32_t track) {
    TrackDocumentState& doc = trackDocument();
    const std::uint32_t index = track < 0 ? doc.currentTrack : static_cast<std::uint32_t>(track);
    if (index >= doc.trackCount) return;
    TrackRecord& t = trackRecord(index);
    if (t.blockDuration <= 0.0 || !t.notes || (t.flags & kTrackRecordedLive) != 0) return;
    cutReleasesOf(t, t.blockDuration);
}

}  // namespace cx
