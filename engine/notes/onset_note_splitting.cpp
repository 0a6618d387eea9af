/*
 * Decides which detected onsets become note boundaries, cuts the notes there, and weeds out weak
 * short notes. The splitting pass takes the onsets from the shared segmentation state in their
 * stored order, turns each into a block or a rejection, and edits the track's note array in place.
 * An accepted cut leaves a note edge, and an onset mark where a working frame exists, so it counts
 * as a break when later onsets close by are tested. Both passes shift the notes behind the point
 * they change, so note indices held from before a call may no longer fit.
 */
#include "engine/notes/onset_note_splitting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/analysis/block_time_base.h"
#include "engine/notes/note_cleanup.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// The band is f/D wide on either side, so doubling the divisor halves the permitted step.
constexpr float kHalfSemitoneDivisor = kSemitoneDivisor * 2.0f;

// The block nearest t, held to the blocks of the window.
std::uint32_t nearestBlock(const TrackRecord& tr, float t) {
    // Adding half a block before truncating rounds to the nearest block: with d = 0.01, t = 0.026
    // gives 3.1 and so block 3. Huge quotients are caught before the integer cast, which would be
    // undefined for them, and last is never below first, as clamp requires.
    const double d = tr.blockDuration;
    const std::int64_t first = tr.windowFirstBlock;
    const std::int64_t last = std::max<std::int64_t>(first, std::int64_t{windowLimitBlock()} - 1);
    if (!(d > 0.0)) return static_cast<std::uint32_t>(first);
    const double x = std::trunc((t + d / 2.0) / d);
    const std::int64_t b = x < -1e15 ? first : (x > 1e15 ? last : static_cast<std::int64_t>(x));
    return static_cast<std::uint32_t>(std::clamp(b, first, last));
}

// The velocity of a level: every 10 dB below 2^18 halves it; at least 32.
int levelToVelocity(float level) {
    // The lower bound of 1 keeps the logarithm finite for a zero level. A level of 2621.44 is 20
    // dB below 2^18, giving a factor of 0.25 and velocity 32, so anything quieter stays at that
    // floor.
    const float x = std::max(level, 1.0f);
    const auto attenuation = static_cast<float>(-10.0 * std::log10(static_cast<double>(x) / 262144.0));
    const auto factor = static_cast<float>(std::pow(10.0, std::log10(2.0) * -static_cast<double>(attenuation) / 10.0));
    const int v = static_cast<int>(127.0f * factor + 0.5f);
    return std::clamp(std::max(v, 32), 1, 127);
}

// Inserts a copy of note i after it; false when no note could be added.
// The copy owns nothing: it gets no envelopes, no notated values with their
// buffers and no percussion references.
bool insertCopyAfter(TrackRecord& t, std::uint32_t i) {
    if (!CXAddNote(t)) return false;
    NoteRecord* notes = t.notes;
    const std::uint32_t count = t.noteCount;
    // The count already includes the added slot, so count - i - 2 notes lie behind note i. With i
    // = 1 and a new count of 5, notes 2 and 3 move to 3 and 4.
    if (i + 2 < count) std::memmove(&notes[i + 2], &notes[i + 1], sizeof(NoteRecord) * (count - i - 2));
    NoteRecord& copy = notes[i + 1];
    std::memcpy(&copy, &notes[i], sizeof(NoteRecord));
    // The byte copy also duplicated the pointers; left in place, two notes would refer to the same
    // envelopes and buffers.
    for (ChordEntry& e : copy.chordEntries) {
        e.envelope = nullptr;
        for (std::int32_t& ref : e.harmonicRefs) ref = -1;
    }
    for (NoteValueEntry& e : copy.noteValues) e = NoteValueEntry{};
    for (NoteValueEntry& e : copy.extraNoteValues) e = NoteValueEntry{};
    copy.noteValueCount = -1;
    copy.extraNoteValueCount = -1;
    return true;
}

// The MIDI velocity (1..127) of note i of the track: the mean of the level
// summed over its blocks, on the velocity scale of MIDI output.
int noteMidiVelocity(const TrackRecord& t, std::uint32_t index) {
    if (index >= t.noteCount) return 32;
    const NoteRecord& n = t.notes[index];
    const auto blocks = static_cast<std::int64_t>(secondsToBlockClamped(n.end, 0.0)) -
                        static_cast<std::int64_t>(secondsToBlockClamped(n.start, 0.0));
    if (blocks <= 0) return 32;
    const auto sum = static_cast<std::uint32_t>(n.chordEntries[0].amplitude);
    return levelToVelocity(static_cast<float>(sum) / static_cast<float>(blocks));
}

}  // namespace

bool pitchBreakBetween(const TrackRecord& track, float t0, float t1) {
    const std::uint32_t b0 = nearestBlock(track, t0);
    const std::uint32_t b1 = nearestBlock(track, t1);
    const std::uint32_t silence = blocksIn(0.1f);
    std::uint32_t run = 0;
    float p = 0.0f;
    for (std::uint32_t b = b0; b < b1; ++b) {
        if (blockHasMark(b, kBlockOnset)) return true;
        if (!blockHasPeak(b)) {
            if (++run >= silence) return true;
            continue;
        }
        run = 0;
        const float f = blockPitchFrequency(b);
        // Each pitch is compared with the last non-zero one, which survives gaps shorter than the
        // silence limit. A jump across such a gap is therefore found, while a slow glide passes
        // however far it travels.
        if (b > b0 && p != 0.0f && (f < p - p / kHalfSemitoneDivisor || f > p + p / kHalfSemitoneDivisor)) return true;
        p = f;
    }
    return false;
}

bool noteEdgeOrMarkBetween(const TrackRecord& t, float t0, float t1, int fromNote) {
    const std::uint32_t b1 = nearestBlock(t, t1);
    for (std::uint32_t b = nearestBlock(t, t0); b < b1; ++b) {
        if (blockHasMark(b, kBlockOnset)) return true;
    }
    for (auto i = static_cast<std::uint32_t>(std::max(fromNote, 0)); i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if ((t0 <= n.soundStart && n.soundStart < t1) || (t0 <= n.soundEnd && n.soundEnd < t1)) return true;
    }
    return false;
}

std::uint32_t onsetSplitBlock(const TrackRecord& t, const OnsetEvent& onset, int fromNote) {
    const float trough = onset.troughTime;
    const float rightPeak = onset.rightPeakTime;
    auto breakBetween = [&](float t0, float t1) {
        return fromNote < 0 ? pitchBreakBetween(t, t0, t1) : noteEdgeOrMarkBetween(t, t0, t1, fromNote);
    };
    // For a trough at 2.00 s and a right peak at 2.10 s, the ranges tested are 1.98 to 2.12 s and
    // 1.90 to 2.10 s.
    if (breakBetween(trough - 0.02f, rightPeak + 0.02f) || breakBetween(trough - 0.1f, trough + 0.1f)) return 0;
    const double d = t.blockDuration;
    if (!(d > 0.0)) return 0;
    const double x = std::trunc((d / 2.0 + trough) / d);
    // Unlike nearestBlock, a trough outside the range is rejected, not clamped. The negated
    // comparisons also turn away NaN before the cast. Since 0 means rejection, block 0 can never
    // be a split point.
    if (!(x >= t.windowFirstBlock) || !(x < t.blockCount)) return 0;
    const auto b = static_cast<std::uint32_t>(x);
    if (onset.kind == 0 && blockHasMark(b, kBlockLongGlide)) return 0;
    return b;
}

void splitNotesAtOnsets(TrackRecord& t, int fromNote) {
    const NoteSegmentationState& st = noteSegmentationState();
    if (fromNote < 0 || static_cast<std::uint32_t>(fromNote) >= t.noteCount || st.onsets.empty()) return;
    const auto from = static_cast<std::uint32_t>(fromNote);
    const double d = t.blockDuration;
    // Both halves must be longer than this margin, so a cut never leaves a sliver of at most 0.1 s
    // or one and a half blocks.
    const double margin = std::max(1.5 * d, static_cast<double>(0.1f));
    for (const OnsetEvent& onset : st.onsets) {
        const std::uint32_t b = onsetSplitBlock(t, onset, fromNote);
        if (b == 0) continue;
        const auto at = static_cast<float>(b * d);
        if (t.notes[from].soundStart > at) continue;
        for (std::uint32_t i = from; i < t.noteCount;) {
            const NoteRecord& n = t.notes[i];
            if (!(n.soundStart + margin < at && at < n.soundEnd - margin)) {
                ++i;
                continue;
            }
            if (!insertCopyAfter(t, i)) {
                ++i;
                continue;
            }
            // The notes are indexed afresh because n would dangle if adding a note had moved the
            // array. Both halves meet at the block's time, not at the raw trough time.
            t.notes[i].end = t.notes[i].soundEnd = at;
            t.notes[i + 1].start = t.notes[i + 1].soundStart = at;
            if (PeakFrame* working = workingFrame(b)) working->flags |= kBlockOnset;
            if (b >= st.tailStart) {
                if (PeakFrame* source = sourceFrame(t, b)) source->flags |= kBlockOnset;
            }
            i += 2;
        }
    }
}

void removeShortQuietNotes(TrackRecord& t, int fromNote) {
    std::uint32_t i = static_cast<std::uint32_t>(std::max(fromNote, 0));
    while (i < t.noteCount) {
        const NoteRecord& n = t.notes[i];
        // Velocity is never below 32, which lets 0 stand for "no neighbour within a second" in
        // previous and next.
        const int v = noteMidiVelocity(t, i);
        if (!(n.soundEnd - n.soundStart <= 0.2f) || v >= 80) {
            ++i;
            continue;
        }
        const std::uint8_t pitch = n.chordEntries[0].pitch;
        int previous = 0;
        int next = 0;
        bool keep = false;
        // The note before fromNote still counts as a neighbour, although it is never itself
        // removed.
        if (i > 0 && n.soundStart - t.notes[i - 1].soundEnd < 1.0f) {
            if (t.notes[i - 1].chordEntries[0].pitch == pitch) keep = true;
            else previous = noteMidiVelocity(t, i - 1);
        }
        if (!keep && i + 1 < t.noteCount && t.notes[i + 1].soundStart - n.soundEnd < 1.0f) {
            if (t.notes[i + 1].chordEntries[0].pitch == pitch) keep = true;
            else next = noteMidiVelocity(t, i + 1);
        }
        // At velocity 50, a neighbour at 70 leaves the note in place and one at 71 removes it. The
        // index then stays put so that the note moving into slot i is examined next, against its
        // new predecessor.
        if (!keep && ((previous == 0 && next == 0) || v + 20 < previous || v + 20 < next)) {
            removeTrackNote(i);
            continue;
        }
        ++i;
    }
}

}  // namespace cx
