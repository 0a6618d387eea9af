#include "trackview/timing_commands.h"

#include <algorithm>

#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "rhythm/rhythm_reanalysis.h"
#include "trackdoc/track_store.h"
#include "trackview/barline_propagation.h"
#include "trackview/chord_entries.h"
#include "trackview/editor_state.h"
#include "trackview/note_order.h"

namespace cx {

namespace {

// The rhythm edit kind of a timing change.
constexpr std::uint32_t kTimingEditFlags = 0x8;

// The span the curves run over: the time selection, or the selected notes'
// span when the selection has no length (a ramp over nothing has no value).
void curveSpan(const TrackRecord& t, double& start, double& end) {
    const TimeSelection& ts = editorState().timeSelection;
    start = ts.start;
    end = ts.end;
    if (start >= 0.0 && end > start) return;
    start = end = 0.0;
    bool any = false;
    for (const NoteSelectionEntry& e : editorState().noteSelection) {
        if (e.note < 0 || static_cast<std::uint32_t>(e.note) >= t.noteCount) continue;
        const NoteRecord& n = t.notes[e.note];
        start = any ? std::min<double>(start, n.soundStart) : n.soundStart;
        end = any ? std::max<double>(end, n.soundEnd) : n.soundEnd;
        any = true;
    }
}

void runTimingCommand(TimingCurve curve, double x) {
    runOnSelectedEntries(kAdjustingTimingText, [curve, x](TrackRecord& track, std::uint32_t note, int) {
        applyTimingToNote(track, note, curve, x);
    });
}

}  // namespace

void applyTimingToNote(TrackRecord& t, std::uint32_t noteIndex, TimingCurve curve, double x) {
    // No change while input runs, nor to a note that does not exist.
    if (editingRefusedByInput()) return;
    if (noteIndex >= t.noteCount) return;
    // The note's region is backed up.
    backupNoteRegion(t, noteIndex, -1.0, -1.0);
    // The time selection, from the notes when it has none of its own.
    const TimeSelection& ts = editorState().timeSelection;
    if (ts.active && (ts.start < 0.0f || ts.end < 0.0f)) setTimeSelectionFromNotes(t, false);
    double selectionStart = 0.0, selectionEnd = 0.0;
    curveSpan(t, selectionStart, selectionEnd);
    const double span = selectionEnd - selectionStart;
    // Each entry with a group; the position runs from the time of the
    // entry's first block and grows by each frame's old value.
    NoteRecord& note = t.notes[noteIndex];
    for (int e = 0; e < std::min<int>(note.chordEntryCount, kMaxChordEntries); ++e) {
        HarmonicGroup* g = note.chordEntries[e].envelope;
        if (!g) continue;
        std::int32_t first = 0, last = 0;
        entryBlockRange(note, e, first, last);
        double position = first * t.blockDuration;
        for (std::int32_t block = first; block < last; ++block) {
            HarmonicGroup* group = nullptr;
            const std::int32_t frame = envelopeOffsetOfEntry(note, e, block, &group);
            const bool inside = frame >= g->startFrame && frame < g->endFrame;
            const double old = inside ? groupFrameMark(g, frame) : 0.0;
            double v = curve(position - selectionStart, span, blockDurationAt(t, block), x);
            v = std::clamp(v, kMinFrameValue, kMaxFrameValue);
            setGroupFrameMark(g, frame, static_cast<float>(v));
            position += old;
        }
    }
    // No sounding time moves: the notes are sorted again and the rhythm
    // recalculated over the note's span.
    const float soundStart = note.soundStart;
    const float soundEnd = note.soundEnd;
    sortTrackNotes(false, -1, true, 0, false);
    if (editorInBackEndMode()) return;
    recalculateRhythmForEdit({soundStart, soundEnd, kTimingEditFlags}, documentTiming().timeSignature);
    if (t.flags & kTrackFollowsReferenceBars) propagateBarlinesFromTime(trackDocument().currentTrack, soundStart);
}

void changeSelectedSpeed(double x) { runTimingCommand(constantTimingCurve, x); }

void restoreOriginalSpeed(double x) { runTimingCommand(blockScaleTimingCurve, x); }

void applyAccelerando(double x) { runTimingCommand(rampTimingCurve, x); }

void applyRitenuto(double x) { runTimingCommand(tentTimingCurve, x); }

}  // namespace cx
