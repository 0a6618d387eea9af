#include "trackview/split_join.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_notes.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/notes/note_cleanup.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "playback/playback_state.h"
#include "rhythm/bar_container.h"
#include "rhythm/rhythm_reanalysis.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackview/chord_entries.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/note_order.h"
#include "trackview/track_undo_ring.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"
#include "trackview/wave_view_port.h"

namespace cx {

namespace {

// Rhythm edit kinds of a split and of a join.
constexpr std::uint32_t kSplitEditFlags = 0x40;
constexpr std::uint32_t kJoinEditFlags = 0x80;
// A part of a split note is at least this many blocks long.
constexpr double kShortestPartBlocks = 2.5;
constexpr int kMostParts = 8;

int entryCount(const NoteRecord& note) { return std::min<int>(note.chordEntryCount, kMaxChordEntries); }

void invalidateView() {
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
}

// A copy of a note that owns nothing of the original: no groups, no
// attached symbol bytes, no percussion events (their frames count from the
// original's start).
NoteRecord ownerlessCopy(const NoteRecord& note) {
    NoteRecord copy = note;
    for (ChordEntry& e : copy.chordEntries) {
        e.envelope = nullptr;
        std::fill(std::begin(e.harmonicRefs), std::end(e.harmonicRefs), -1);
    }
    for (NoteValueEntry& v : copy.noteValues) {
        v.symbolBytes = nullptr;
        v.symbolByteCount = 0;
    }
    for (NoteValueEntry& v : copy.extraNoteValues) {
        v.symbolBytes = nullptr;
        v.symbolByteCount = 0;
    }
    return copy;
}

void afterEdit(const TimeSignatureRecord& signature, float start, float end, std::uint32_t flags) {
    sortTrackNotes(false, -1, true, 0, false);
    if (!editorInBackEndMode()) {
        getBarContainer().rebuild(signature);
        recalculateRhythmForEdit({start, end, flags}, signature);
    }
    invalidateView();
    markUndoStepDone();
    setDocumentSavedState(false);
}

}  // namespace

void splitSelectedNote(int parts) {
    // No split while input runs or without a track.
    TrackDocumentState& doc = trackDocument();
    if (editingRefusedByInput() || doc.trackCount == 0) return;
    TrackRecord& t = currentTrackRecord();
    const auto& selection = editorState().noteSelection;
    if (t.blockCount == 0 || selection.size() != 1) return;
    const auto selected = static_cast<std::uint32_t>(selection.front().note);
    if (selected >= t.noteCount) return;
    // Range playback stops; the split is one undo step.
    stopRangePlayback();
    ChangedNoteList list;
    initChangeListWithNote(list, trackDocument().currentTrack, static_cast<std::int32_t>(selected));
    saveUndoStep(list, false);
    const double s = t.notes[selected].soundStart;
    const double e = t.notes[selected].soundEnd;
    const double d = t.blockDuration;
    // The split points, evenly spaced.
    const int n = std::min(parts, kMostParts);
    if (n < 2) return;
    std::vector<double> points;
    const bool underPointer = waveViewPointerState().hoverNote.note == static_cast<std::int32_t>(selected);
    if (n > 2 || !underPointer) {
        for (int k = 1; k < n; ++k) points.push_back(s + (e - s) * k / n);
    } else {
        const WaveViewLayout& l = waveViewLayout();
        double at = contentXToTime(l.mouseX + horzScrollPos());
        if (at < s + kShortestPartBlocks * d || at > e - kShortestPartBlocks * d) at = (s + e) / 2.0;
        points.push_back(at);
    }
    // Each point snaps to a block and must leave parts long enough.
    for (double& p : points) {
        p = snapSecondsToBlock(p);
        if (p < s + kShortestPartBlocks * d || p > e - kShortestPartBlocks * d) return;
    }
    // From the last point to the first, each cut puts a copy right after
    // the selected note.
    const std::uint32_t track = trackDocument().currentTrack;
    std::uint32_t made = 0;
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        const auto c = static_cast<float>(*it);
        if (!CXAddNote(track)) continue;
        std::memmove(static_cast<void*>(t.notes + selected + 2), t.notes + selected + 1,
                     sizeof(NoteRecord) * (t.noteCount - selected - 2));
        NoteRecord& original = t.notes[selected];
        NoteRecord copy = ownerlessCopy(original);
        original.end = original.soundEnd = c;
        copy.start = copy.soundStart = c;
        t.notes[selected + 1] = copy;
        NoteRecord& part = t.notes[selected + 1];
        const auto cutBlock = static_cast<std::int32_t>(secondsToBlockIndex(c));
        for (int k = 0; k < entryCount(original); ++k) {
            HarmonicGroup* g = original.chordEntries[k].envelope;
            std::int32_t first = 0, last = 0;
            entryBlockRange(original, k, first, last);
            if (!g || last <= cutBlock) continue;
            if (!createEntryEnvelope(part, k)) continue;
            mergeEntryEnvelopes(part, k, original, k, -1, -1, 0);
            part.chordEntries[k].envelope->timbre = g->timbre;
            // The original keeps its frames up to the cut only.
            const std::int32_t frame = cutBlock - noteStartBlock(original);
            if (frame > g->startFrame) cutGroupFrames(*g, frame, g->endFrame - frame);
        }
        ++made;
    }
    // The parts are selected with the note.
    for (std::uint32_t k = 1; k <= made; ++k) selectNoteChord(t, static_cast<std::int32_t>(selected + k));
    if (editorState().timeSelection.active) setTimeSelectionFromNotes(t, false);
    // 7. 8.
    afterEdit(doc.timing.timeSignature, static_cast<float>(s), static_cast<float>(e), kSplitEditFlags);
}

void joinSelectedNotes() {
    // No join while input runs, without a track or without notes that can join.
    TrackDocumentState& doc = trackDocument();
    if (editingRefusedByInput() || doc.trackCount == 0) return;
    TrackRecord& t = currentTrackRecord();
    if (t.blockCount == 0 || !canJoinSelectedNotes(t)) return;
    // Range playback stops; the first selected note receives the others.
    stopRangePlayback();
    const std::vector<NoteSelectionEntry> selection = editorState().noteSelection;
    const auto target = static_cast<std::uint32_t>(selection.front().note);
    const float s = t.notes[target].soundStart;
    float e = s;
    std::int32_t lowest = selection.front().note, highest = selection.front().note;
    std::int32_t latestLast = 0;
    for (const NoteSelectionEntry& sel : selection) {
        const NoteRecord& n = t.notes[sel.note];
        e = std::max(e, n.soundEnd);
        lowest = std::min(lowest, sel.note);
        highest = std::max(highest, sel.note);
        std::int32_t first = 0, last = 0;
        entryBlockRange(n, 0, first, last);
        latestLast = std::max(latestLast, last);
    }
    // The join is one undo step.
    ChangedNoteList list;
    initChangeListWithRange(list, trackDocument().currentTrack, lowest, highest);
    saveUndoStep(list, false);
    // The joined note's envelope covers the others'.
    NoteRecord& joined = t.notes[target];
    if (HarmonicGroup* g = joined.chordEntryCount > 0 ? joined.chordEntries[0].envelope : nullptr) {
        const std::int32_t start = noteStartBlock(joined);
        std::int32_t joinedEnd = start + g->endFrame;
        const std::int32_t frames = latestLast - start - g->startFrame;
        if (frames > g->frameCount() && resizeHarmonicGroup(*g, static_cast<std::uint32_t>(frames), false))
            g->endFrame = g->startFrame + frames;
        std::int32_t previousNote = static_cast<std::int32_t>(target);
        for (const NoteSelectionEntry& sel : selection) {
            if (sel.note == previousNote) continue;
            previousNote = sel.note;
            const NoteRecord& other = t.notes[sel.note];
            if (other.chordEntryCount == 0 || !other.chordEntries[0].envelope) continue;
            std::int32_t first = 0, last = 0;
            entryBlockRange(other, 0, first, last);
            // The gap up to the other note: silence at the pitch and frame
            // value of the frame before it.
            const std::int32_t before = joinedEnd - 1 - start;
            if (before >= g->startFrame && before < g->endFrame) {
                const auto at = static_cast<std::size_t>(before - g->startFrame);
                const float fundamental = g->fundamental[at];
                const float mark = g->frameMarks[at];
                for (std::int32_t b = joinedEnd; b < first; ++b) {
                    const std::int32_t frame = b - start;
                    if (frame < g->startFrame || frame >= g->endFrame) continue;
                    const auto i = static_cast<std::size_t>(frame - g->startFrame);
                    g->fundamental[i] = fundamental;
                    g->frameMarks[i] = mark;
                    for (int h = 0; h < g->harmonicCount && h < kMaxGroupHarmonics; ++h)
                        if (GroupHarmonic* harmonic = g->harmonics[h]; harmonic && i < harmonic->frames)
                            harmonic->amplitudes[i] = 0.0f;
                }
            }
            mergeEntryEnvelopes(joined, 0, other, 0, -1, -1, 0);
            joinedEnd = std::max(joinedEnd, last);
        }
    }
    // The joined note ends where the last ended; the others go.
    joined.end = joined.soundEnd = e;
    auto& current = editorState().noteSelection;
    while (current.size() > 1) {
        auto other = std::find_if(current.begin() + 1, current.end(),
                                  [&](const NoteSelectionEntry& x) { return x.note != static_cast<std::int32_t>(target); });
        if (other == current.end()) break;
        deleteNote(t, static_cast<std::uint32_t>(other->note), false);
    }
    // The joined note's entry is settled.
    NoteRecord& result = t.notes[target];
    if (result.chordEntryCount > 0) {
        if (result.chordEntries[0].envelope) {
            result.chordEntries[0].frequency = estimateEntryFrequency(target, 0, 0.0f);
            result.chordEntries[0].pitch =
                static_cast<std::uint8_t>(frequencyToNearestPitch(result.chordEntries[0].frequency, 440.0f));
        }
        resolveDuplicateEntryPitch(result, 0);
        correctEndNotePitches(0, static_cast<int>(target));
    }
    // 7. 8.
    if (editorState().timeSelection.active) setTimeSelectionFromNotes(t, false);
    afterEdit(doc.timing.timeSignature, s, e, kJoinEditFlags);
}

void deleteChordEntry(std::uint32_t noteIndex, int entry, bool redistributeHarmonics) {
    TrackRecord& t = currentTrackRecord();
    if (noteIndex >= t.noteCount) return;
    NoteRecord& note = t.notes[noteIndex];
    const int count = entryCount(note);
    // A note's only entry goes with the note.
    if (count <= 1) {
        deleteNote(t, noteIndex, redistributeHarmonics);
        return;
    }
    if (entry < 0 || entry >= count) return;
    // The entry leaves the selection.
    const auto n = static_cast<std::int32_t>(noteIndex);
    deselectNoteEntry(n, entry);
    for (NoteSelectionEntry& e : editorState().noteSelection)
        if (e.note == n && e.entry > entry) --e.entry;
    if (note.chordEntries[entry].envelope) {
        // Its envelopes are freed and the later entries move up.
        freeEntryEnvelopes(note, entry, true);
        std::copy(note.chordEntries + entry + 1, note.chordEntries + count, note.chordEntries + entry);
        note.chordEntries[count - 1].envelope = nullptr;
        note.chordEntryCount = static_cast<std::uint8_t>(count - 1);
        return;
    }
    // The entry's detected pitch goes from each block of the note.
    std::copy(note.chordEntries + entry + 1, note.chordEntries + count, note.chordEntries + entry);
    note.chordEntries[count - 1].envelope = nullptr;
    note.chordEntryCount = static_cast<std::uint8_t>(count - 1);
    if (!t.windowDetected) return;
    const std::uint32_t windowEnd = std::min({t.windowEndBlock, t.blockCount, t.windowFirstBlock + t.windowCapacity});
    const std::uint32_t first = std::max(secondsToBlockIndex(note.soundStart), t.windowFirstBlock);
    const std::uint32_t last = std::min(secondsToBlockIndex(note.soundEnd), windowEnd);
    for (std::uint32_t b = first; b < last; ++b) {
        DetectedFrame& frame = t.windowDetected[b - t.windowFirstBlock];
        const int limit = std::min<int>(count, static_cast<int>(kDetectedFrameEntries));
        if (entry >= limit) continue;
        std::copy(frame.entries + entry + 1, frame.entries + limit, frame.entries + entry);
        frame.entries[limit - 1] = DetectedEntry{};
    }
    flushNoteRegion(t, note.soundStart, note.soundEnd);
}

}  // namespace cx
