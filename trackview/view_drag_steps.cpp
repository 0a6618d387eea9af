// The steps of the wave view's drags: each step starts again from the state
// saved at the press and applies the whole movement since then, so that a
// step on every mouse move and every timer tick gives the same result.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/ui_state.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_notes.h"
#include "engine/groups/group_store.h"
#include "engine/groups/group_view_geometry.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/notes/note_cleanup.h"
#include "engine/percussion/percussion_events.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "trackdoc/percussion_event.h"
#include "playback/track_playback.h"
#include "rhythm/barline_list.h"
#include "rhythm/rhythm_reanalysis.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/barline_propagation.h"
#include "trackview/chord_entries.h"
#include "trackview/editor_state.h"
#include "trackview/group_display.h"
#include "trackview/note_edit.h"
#include "trackview/note_order.h"
#include "trackview/note_volume.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_undo_ring.h"
#include "trackview/view_mouse.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr float kMoved = 0.0001f;
// The track pane collapses to its divider band below this height.
constexpr int kMinTrackPaneHeight = 64;
constexpr std::uint32_t kBarlineDragFlags = 0x240000;
constexpr std::uint32_t kFirstBarDragFlags = 0x280000;
constexpr std::uint32_t kBarlineDropFlags = 0x40000;
constexpr std::uint32_t kEndDragFlags = 0x200008;
constexpr std::uint32_t kStartDragFlags = 0xC;
constexpr std::uint32_t kJoinedEdgeFlags = 0x100;
constexpr std::uint32_t kMaxBarsWhenExtending = 2048;
// recomputeEntryEnvelopes: copy the neighbouring level, or the level of a
// new note.
constexpr int kKeepLevel = 255;
constexpr int kCreatedNoteVelocity = 100;

float snapped(double t) { return static_cast<float>(snapSecondsToBlock(t)); }

void invalidateView() {
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
}

// The dragged note's index after a sort (the sort keeps the pointer's note
// in step).
void followDraggedNote() {
    const std::int32_t index = waveViewPointerState().hoverNote.note;
    if (index >= 0) {
        waveViewDrag().dragNote = index;
        waveViewHover().hoverNote = index;
    }
}

void keepDraggedNoteHovered() {
    const WaveViewDrag& d = waveViewDrag();
    HoverItem& h = waveViewPointerState().hoverNote;
    h.note = d.dragNote;
    h.entry = d.dragEntry;
}

void reanalyseRange(TrackRecord& t, const TimeSignatureRecord& signature, float start, float end,
                    std::uint32_t flags, bool keepResult) {
    if (editorInBackEndMode()) return;
    expandRangeToNotes(t, start, end);
    const int result = recalculateRhythmForEdit({start, end, flags}, {t, signature});
    if (keepResult) waveViewDrag().lastReanalysisResult = result;
}

bool clickGuided(const TrackRecord& t) {
    return ((t.flags & kTrackMetronomeClick) && !(t.flags & kTrackFollowsReferenceBars)) ||
           waveViewDrag().ctrlAtDragStart;
}

// Scrolls by 32 pixels when the pointer is beyond the time axis; true when
// the view scrolled.
bool scrollAtEdges(int rightInset) {
    const ViewGeometryNow g = viewGeometryNow();
    WaveViewLayout& l = waveViewLayout();
    const int x = l.mouseX;
    int target = horzScrollPos();
    if (x < g.axisLeft) {
        target = std::max(0, target - kDragEdgeScrollPixels);
        l.mouseX = g.axisLeft;
    } else if (x > g.axisRight - rightInset) {
        target = target + kDragEdgeScrollPixels;
        l.mouseX = g.axisRight - rightInset;
    } else {
        return false;
    }
    if (target == horzScrollPos() && target == 0) return false;
    const bool moved = scrollHorizontally(ScrollAction::ToBarPosition, 0, target);
    // The drag goes on from the edge of the view, where the pointer now is.
    if (moved) l.mouseX = x;
    if (WaveViewPort* port = waveViewPort()) port->paintNow();
    return moved;
}

void stepMove(TrackRecord& t, const TimeSignatureRecord& signature, NoteRecord& note, double dt, float f) {
    WaveViewDrag& d = waveViewDrag();
    const NoteRecord old = note;
    const auto index = static_cast<std::uint32_t>(d.dragNote);
    note = d.noteSnapshot;
    const NoteRecord& s = d.noteSnapshot;
    if (d.timeAxisLocked) {
        note.start = snapped(s.start + dt);
        note.end = snapped(s.end + dt);
        note.soundStart = snapped(s.soundStart + dt);
        note.soundEnd = snapped(s.soundEnd + dt);
        if (!clampNoteBounds(t, signature, index, false, kClampBoth, false)) {
            note.start = d.lastValidNote.start;
            note.end = d.lastValidNote.end;
            note.soundStart = d.lastValidNote.soundStart;
            note.soundEnd = d.lastValidNote.soundEnd;
        }
        recomputeNoteLoudness(note);
    }
    bool pitchChanged = false;
    if (d.pitchAxisLocked) {
        ChordEntry& e = note.chordEntries[d.dragEntry];
        e.pitch = static_cast<std::uint8_t>(std::min<std::uint32_t>(frequencyToNearestPitch(f, 440.0f), 127));
        resolveDuplicateEntryPitch(note, d.dragEntry);
        e.frequency = isKeyDown(kKeyAlt) ? f : pitchToFrequency(e.pitch, 440.0f);
        pitchChanged = e.pitch != old.chordEntries[d.dragEntry].pitch;
    }
    const bool timeMoved = std::fabs(note.soundStart - old.soundStart) > kMoved ||
                           std::fabs(note.soundEnd - old.soundEnd) > kMoved;
    if (d.timeAxisLocked && timeMoved) {
        sortTrackNotes(false, -1, true, 0, false);
        followDraggedNote();
    } else if (pitchChanged) {
        sortTrackNotes(false, -1, true, 0, false);
        followDraggedNote();
    }
    NoteRecord& now = t.notes[d.dragNote];
    if (pitchChanged || timeMoved)
        reanalyseRange(t, signature, std::min(old.start, now.start), std::max(old.end, now.end), kRhythmEditBarRange,
                       false);
    // The new pitch is heard at once; the release then plays nothing more.
    if (d.pitchAxisLocked && pitchChanged) {
        playNote(d.dragNote, false);
        d.pitchChangedByDrag = true;
    }
    d.lastValidNote = t.notes[d.dragNote];
}

// Mode 2 (start) and 3 (end) with a neighbour sharing the dragged edge.
void stepEdge(TrackRecord& t, const TimeSignatureRecord& signature, NoteRecord& note, double dt, bool startEdge) {
    WaveViewDrag& d = waveViewDrag();
    const WaveViewHover& h = waveViewHover();
    const auto index = static_cast<std::uint32_t>(d.dragNote);
    const double block = t.blockDuration;
    const NoteRecord old = note;
    const bool joined = h.edgeJoined && h.joinedNote >= 0 && static_cast<std::uint32_t>(h.joinedNote) < t.noteCount;
    NoteRecord* neighbour = joined ? &t.notes[h.joinedNote] : nullptr;
    const NoteRecord oldNeighbour = neighbour ? *neighbour : NoteRecord{};
    const NoteRecord& s = d.noteSnapshot;
    note = s;
    const auto joinRule = [&] {
        if (!neighbour) return;
        if (startEdge) {
            note.start = std::max(note.start, snapped(neighbour->start + 1.5 * block));
            note.soundStart = std::max(note.soundStart, snapped(neighbour->soundStart + 1.5 * block));
            note.start = std::min(note.start, snapped(note.end - 2 * block));
            note.soundStart = std::min(note.soundStart, snapped(note.soundEnd - 2 * block));
            neighbour->end = note.start;
            neighbour->soundEnd = note.soundStart;
        } else {
            note.end = std::min(note.end, snapped(neighbour->end - 1.5 * block));
            note.soundEnd = std::min(note.soundEnd, snapped(neighbour->soundEnd - 1.5 * block));
            note.end = std::max(note.end, snapped(note.start + 2 * block));
            note.soundEnd = std::max(note.soundEnd, snapped(note.soundStart + 2 * block));
            neighbour->start = note.end;
            neighbour->soundStart = note.soundEnd;
        }
    };
    if (startEdge) {
        note.start = snapped(s.start + dt);
        note.soundStart = snapped(s.soundStart + dt);
    } else {
        note.end = snapped(s.end + dt);
        note.soundEnd = snapped(s.soundEnd + dt);
    }
    joinRule();
    if (!clampNoteBounds(t, signature, index, false, startEdge ? kClampStart : kClampEnd, false)) {
        note.start = d.lastValidNote.start;
        note.end = d.lastValidNote.end;
        note.soundStart = d.lastValidNote.soundStart;
        note.soundEnd = d.lastValidNote.soundEnd;
    }
    // A step that leaves the edge where the last one put it changes nothing.
    // (The notated times are the sort's, rebuilt from the sounding ones.)
    if (std::fabs(note.soundStart - old.soundStart) <= kMoved / 2 &&
        std::fabs(note.soundEnd - old.soundEnd) <= kMoved / 2) {
        note = old;
        if (neighbour) *neighbour = oldNeighbour;
        return;
    }
    if (!startEdge) recomputeEntryEnvelopes(note, 0, true, d.noteJustCreated ? kCreatedNoteVelocity : kKeepLevel);
    recomputeNoteLoudness(note);
    joinRule();
    // Only a step that moved an edge sorts (a tick with the pointer still
    // leaves everything as it was).
    const bool edgeMoved = std::fabs(note.soundStart - old.soundStart) > kMoved ||
                           std::fabs(note.soundEnd - old.soundEnd) > kMoved;
    if (edgeMoved) {
        sortTrackNotes(false, -1, true, 0, false);
        followDraggedNote();
    }
    NoteRecord& now = t.notes[d.dragNote];
    if (!neighbour) {
        if (startEdge && std::fabs(now.start - old.start) > kMoved)
            reanalyseRange(t, signature, std::min(old.start, now.start), now.end, kStartDragFlags, false);
        if (!startEdge && std::fabs(now.end - old.end) > kMoved)
            reanalyseRange(t, signature, now.start, std::max(old.end, now.end), kEndDragFlags, true);
    } else {
        const NoteRecord& nb = *neighbour;
        const bool moved = std::fabs(now.start - old.start) > kMoved || std::fabs(now.end - old.end) > kMoved ||
                           std::fabs(nb.start - oldNeighbour.start) > kMoved ||
                           std::fabs(nb.end - oldNeighbour.end) > kMoved;
        if (moved) {
            if (startEdge) reanalyseRange(t, signature, nb.start, now.end, kJoinedEdgeFlags, false);
            else reanalyseRange(t, signature, now.start, nb.end, kJoinedEdgeFlags, false);
        }
    }
    d.lastValidNote = t.notes[d.dragNote];
}

// Scrolls the pitch pane so that the pointer's height lies in it: while
// the pointer stays above or below the pane, each step scrolls on.
void keepPointerHeightInView() {
    const int y = waveViewLayout().mouseY + waveViewLayout().pitchScrollPos;
    scrollPitchPaneToShow(y, y, true);
}

// Writes a frequency into an entry's curve at an absolute block: its
// group's fundamental, or for a note without groups the detected entry of
// the frequency-table block.
void writeCurveAt(TrackRecord& t, NoteRecord& note, int entry, std::int32_t block, float frequency) {
    HarmonicGroup* group = nullptr;
    const std::int32_t frame = envelopeOffsetOfEntry(note, entry, block, &group);
    if (group) {
        const std::int32_t index = frame - group->startFrame;
        if (index >= 0 && static_cast<std::size_t>(index) < group->fundamental.size())
            group->fundamental[static_cast<std::size_t>(index)] = frequency;
    } else if (DetectedEntry* detected = windowDetectedEntry(t, block, entry)) {
        detected->frequency = frequency;
    }
}

// Mode 6: the pointer draws the entry's pitch curve block by block; the
// blocks skipped since the last step take the heights in between.
void stepPitchCurve(TrackRecord& t, const TimeSignatureRecord& signature) {
    WaveViewDrag& d = waveViewDrag();
    const WaveViewLayout& l = waveViewLayout();
    const ViewGeometryNow g = viewGeometryNow();
    NoteRecord& note = t.notes[d.dragNote];
    if (d.dragEntry < 0 || d.dragEntry >= note.chordEntryCount) return;
    const double block = t.blockDuration;
    const double time = std::clamp(snapSecondsToBlock(g.timeAt(l.mouseX + horzScrollPos())),
                                   static_cast<double>(note.soundStart), note.soundEnd - block);
    const auto b = static_cast<std::int32_t>(std::lround(time / block));
    const auto clampedAt = [&](int y) {
        return std::clamp(g.frequencyAt(y), static_cast<float>(minEditFrequency), static_cast<float>(maxEditFrequency));
    };
    writeCurveAt(t, note, d.dragEntry, b, clampedAt(l.mouseY));
    if (d.lastPitchBlock >= 0 && std::abs(b - d.lastPitchBlock) > 1) {
        const int step = b > d.lastPitchBlock ? 1 : -1;
        const int span = b - d.lastPitchBlock;
        for (std::int32_t k = d.lastPitchBlock + step; k != b; k += step) {
            const double share = static_cast<double>(k - d.lastPitchBlock) / span;
            const int y = static_cast<int>(std::lround(d.lastPitchY + (l.mouseY - d.lastPitchY) * share));
            writeCurveAt(t, note, d.dragEntry, k, clampedAt(y));
        }
    }
    ChordEntry& e = note.chordEntries[d.dragEntry];
    const std::uint8_t before = e.pitch;
    // The pitch comes from the curve as drawn, not from the pitch it had.
    e.frequency = estimateEntryFrequency(static_cast<std::uint32_t>(d.dragNote), d.dragEntry, 0.0f);
    e.pitch = static_cast<std::uint8_t>(std::min<std::uint32_t>(frequencyToNearestPitch(e.frequency, 440.0f), 127));
    resolveDuplicateEntryPitch(note, d.dragEntry);
    // A note far off its semitone, in a track off its tuning the same way,
    // takes the pitch the track's tuning gives it.
    correctEndNotePitches(0, d.dragNote);
    if (note.chordEntries[d.dragEntry].pitch != before) {
        const float start = note.start, end = note.end;
        sortTrackNotes(false, -1, true, 0, false);
        followDraggedNote();
        reanalyseRange(t, signature, start, end, kRhythmEditBarRange, false);
        d.pitchChangedByDrag = true;
    }
    keepPointerHeightInView();
    d.lastPitchBlock = b;
    d.lastPitchY = l.mouseY;
}

void stepBarline(TrackRecord& t, const TimeSignatureRecord& signature, double dt) {
    WaveViewDrag& d = waveViewDrag();
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    if (d.dragBarline < 0 || static_cast<std::uint32_t>(d.dragBarline) >= bars) return;
    const auto i = static_cast<std::uint32_t>(d.dragBarline);
    const float before = t.barEndTimes[i];
    t.barEndTimes[i] = d.barlineAtPress;
    t.barEndTimes[i] = snapped(d.barlineAtPress + dt);
    clampBarlineToNotes(t, signature, i, false);
    if (std::fabs(t.barEndTimes[i] - before) > kMoved) {
        sortTrackNotes(false, -1, true, 0, false);
        if (!editorInBackEndMode())
            d.lastReanalysisResult =
                recalculateRhythmFromBar(i, clickGuided(t) ? kRhythmClickMode : kBarlineDragFlags, {t, signature});
        t.flags |= kTrackBarsMovedByHand;
        // The tracks that follow the reference bars take the bars from the
        // dragged one on; the full propagation waits for the release.
        if (!d.ctrlAtDragStart && (t.flags & kTrackFollowsReferenceBars))
            followDraggedBarlines(d.dragBarline, !editorInBackEndMode());
    }
    updateHorzScrollRange();
}

void stepFirstBar(TrackRecord& t, const TimeSignatureRecord& signature, double dt) {
    WaveViewDrag& d = waveViewDrag();
    const float before = t.firstBarTime;
    t.firstBarTime = snapped(d.firstBarAtPress + dt);
    clampSongStart();
    if (std::fabs(t.firstBarTime - before) > kMoved) {
        sortTrackNotes(false, -1, true, 0, false);
        if (!editorInBackEndMode())
            d.lastReanalysisResult =
                recalculateRhythmFrom(0.0f, kFirstBarDragFlags | (clickGuided(t) ? kRhythmClickMode : 0u),
                                      {t, signature});
        t.flags |= kTrackBarsMovedByHand;
        if (!d.ctrlAtDragStart && (t.flags & kTrackFollowsReferenceBars))
            followDraggedBarlines(-1, !editorInBackEndMode());
    }
}

void stepDivider() {
    WaveViewLayout& l = waveViewLayout();
    const ViewGeometryNow g = viewGeometryNow();
    const int available = g.client.bottom - l.bottomStripHeight - g.noteTop - l.pitchPaneTopMargin;
    int height = g.client.bottom - l.bottomStripHeight - l.mouseY;
    if (height < kMinTrackPaneHeight) height = l.trackPaneHeaderHeight;
    else if (height > available - kMinTrackPaneHeight) height = available;
    if (height == l.trackPaneHeight) return;
    l.trackPaneHeight = height;
    updateVertScrollBars(false);
    if (WaveViewPort* port = waveViewPort()) {
        port->invalidate();
        port->paintNow();
    }
}

// The slot boundary of the track rows nearest the pointer (0 above the
// first row, the track count below the last), the track pane scrolled when
// the pointer leaves it.
void stepTrackRow() {
    WaveViewDrag& d = waveViewDrag();
    const WaveViewLayout& l = waveViewLayout();
    const ViewGeometryNow g = viewGeometryNow();
    const int rowsTop = g.boundaryY + l.trackPaneHeaderHeight;
    if (l.mouseY < rowsTop) scrollPane(ViewPane::TrackRows, ScrollAction::LineBack, 0, g.trackBottom - rowsTop, 0);
    else if (l.mouseY >= g.trackBottom)
        scrollPane(ViewPane::TrackRows, ScrollAction::LineForward, 0, g.trackBottom - rowsTop, 0);
    const int pixel = l.mouseY - rowsTop + trackRowsScrollPos();
    const auto count = static_cast<int>(trackDocument().trackCount);
    // The boundaries of the rows as they lie without the drag: the rows
    // drawn around the dragged one move with the target, and measuring from
    // them would move the target again at the next step.
    int best = 0;
    int bestTop = 0;
    for (int k = 1, top = 0; k <= count; ++k) {
        top += trackRowHeight(static_cast<std::uint32_t>(k - 1));
        if (std::abs(top - pixel) < std::abs(bestTop - pixel)) {
            best = k;
            bestTop = top;
        }
    }
    d.dragTargetTrack = std::clamp(best, 0, count);
    // The paint counts the target among the rows without the dragged one.
    trackRowDrag() = {d.dragSourceTrack, d.dragTargetTrack > d.dragSourceTrack ? d.dragTargetTrack - 1
                                                                                  : d.dragTargetTrack};
    invalidateView();
}

// Moves the dragged track to its target slot; the tracks between move one
// place towards the source, each with its temporary files and its selected
// flag, and the current track follows its track. The move is one undo step.
void dropTrackRow() {
    WaveViewDrag& d = waveViewDrag();
    TrackDocumentState& doc = trackDocument();
    const int source = d.dragSourceTrack;
    int target = d.dragTargetTrack;
    const auto count = static_cast<int>(doc.trackCount);
    if (source < 0 || source >= count || target < 0 || target > count || target == source || target == source + 1)
        return;
    saveUndoStep({}, false);
    const TrackRecord kept = doc.trackTable[source];
    const std::uint8_t keptSelected = doc.trackSelected[source];
    const std::uint32_t current = doc.currentTrack;
    const auto moveRecord = [&](int from, int to) {
        doc.trackTable[to] = doc.trackTable[from];
        doc.trackSelected[to] = doc.trackSelected[from];
        renameTrackTempFiles(from, to);
        std::uint8_t& n = doc.trackTable[to].tempFileNumber;
        if (n != kNoTempFiles) n = static_cast<std::uint8_t>(to);
    };
    renameTrackTempFiles(source, kSpareTrackFileNumber);
    if (target > source) {
        --target;
        for (int j = source; j < target; ++j) moveRecord(j + 1, j);
    } else {
        for (int j = source; j > target; --j) moveRecord(j - 1, j);
    }
    doc.trackTable[target] = kept;
    doc.trackSelected[target] = keptSelected;
    renameTrackTempFiles(kSpareTrackFileNumber, target);
    if (kept.tempFileNumber != kNoTempFiles) doc.trackTable[target].tempFileNumber = static_cast<std::uint8_t>(target);
    const auto c = static_cast<int>(current);
    if (c == source) doc.currentTrack = static_cast<std::uint32_t>(target);
    else if (source < target && c > source && c <= target) doc.currentTrack = current - 1;
    else if (target < source && c >= target && c < source) doc.currentTrack = current + 1;
    markUndoStepDone();
    setDocumentSavedState(false);
}

// Adds bars of the present time signature and tempo after the last barline
// up to the song's end.
// The groups whose frames overlap [a, b] seconds and (unless Shift is held)
// whose drawn fundamental meets the rows top..bottom become selected; without
// Ctrl they are the only ones.
void selectGroupsInBand(const ViewGeometryNow& g, double block, double a, double b, int top, int bottom) {
    placeGroupDisplay(g);
    if (!isKeyDown(kKeyControl)) deselectAllHarmonics();
    if (!(block > 0.0)) return;
    const auto first = static_cast<std::int32_t>(a / block);
    const auto end = static_cast<std::int32_t>(b / block);
    const bool anyHeight = isKeyDown(kKeyShift);
    for (HarmonicGroup& group : activeGroupList()) {
        if (group.endFrame <= first || group.startFrame > end) continue;
        if (!anyHeight) {
            const int fundamental = std::max(0, findHarmonicByNumber(&group, 1));
            PixelBox box;
            if (!harmonicBoundsInView(group, fundamental, box, 0) || box.bottom < top || box.top > bottom) continue;
        }
        selectGroupHarmonics(&group);
    }
}

void extendBarlinesToSongEnd(TrackDocumentState& doc, TrackRecord& t) {
    const float song = static_cast<float>(t.blockCount * t.blockDuration);
    TimeSignatureRecord& sig = doc.timing.timeSignature;
    sig.tempo = std::max(1, tempoBpmOfTrack(doc, doc.currentTrack));
    const float length = static_cast<float>(sig.numerator) * 4.0f / static_cast<float>(std::max(1, sig.denominator)) *
                         60.0f / static_cast<float>(sig.tempo);
    if (!(length > 0.0f)) return;
    float last = t.barCount > 0 ? t.barEndTimes[t.barCount - 1] : 0.0f;
    while (last + length <= song && t.barCount < kMaxBarsWhenExtending && t.barCount < kMaxBarlines) {
        last += length;
        t.barEndTimes[t.barCount] = last;
        t.barFitValues[t.barCount] = 0.0f;
        ++t.barCount;
    }
}

}  // namespace

void dragWaveViewItem() {
    WaveViewDrag& d = waveViewDrag();
    const WaveViewLayout& l = waveViewLayout();
    TrackDocumentState& doc = trackDocument();
    if (d.dragMode == 0 || doc.trackCount == 0) return;
    TrackRecord& t = currentTrackRecord();
    const TimeSignatureRecord& signature = doc.timing.timeSignature;
    const ViewGeometryNow g = viewGeometryNow();
    // How far the pointer moved since the press.
    const int contentX = l.mouseX + horzScrollPos();
    const int dx = contentX - d.dragStartX;
    const int dy = l.mouseY - d.dragStartY;
    if (d.dragMode == kDragNoteMove && !d.timeAxisLocked && !d.pitchAxisLocked) {
        if (std::abs(dx) > kDragAxisLockPixels) d.timeAxisLocked = true;
        else if (std::abs(dy) > kDragAxisLockPixels || isKeyDown(kKeyAlt)) d.pitchAxisLocked = true;
    }
    const double dt = dx * g.px;
    // The frequency under the pointer, within the editable range.
    const float f = std::clamp(g.frequencyAt(l.mouseY), static_cast<float>(minEditFrequency),
                               static_cast<float>(maxEditFrequency));
    // A note drag needs its note.
    const bool noteMode = (d.dragMode >= kDragNoteMove && d.dragMode <= kDragEnd) || d.dragMode == kDragPitchCurve;
    if (noteMode && (d.dragNote < 0 || static_cast<std::uint32_t>(d.dragNote) >= t.noteCount)) return;
    if (noteMode) keepDraggedNoteHovered();
    switch (d.dragMode) {
        case kDragNoteMove: stepMove(t, signature, t.notes[d.dragNote], dt, f); break;
        case kDragStart: stepEdge(t, signature, t.notes[d.dragNote], dt, true); break;
        case kDragEnd: stepEdge(t, signature, t.notes[d.dragNote], dt, false); break;
        case kDragBarline: stepBarline(t, signature, dt); break;
        case kDragFirstBarStart: stepFirstBar(t, signature, dt); break;
        case kDragPitchCurve: stepPitchCurve(t, signature); break;
        case kDragDivider: stepDivider(); return;
        case kDragTrackRow: stepTrackRow(); return;
        default: return;
    }
    if (noteMode) {
        WaveViewPointerState& p = waveViewPointerState();
        p.draggedNote = t.notes[d.dragNote];
        p.draggedNoteValid = true;
    }
    // The view scrolls at its edges and is redrawn.
    scrollAtEdges(0);
    invalidateView();
}

void dragTimeSelection() {
    WaveViewDrag& d = waveViewDrag();
    WaveViewEditorState& es = editorState();
    TimeSelection& ts = es.timeSelection;
    const WaveViewLayout& l = waveViewLayout();
    // The view scrolls at its edges, and outside range mode to the
    // pointer's height.
    bool scrolled = scrollAtEdges(2);
    if (!ts.rangeMode) {
        const int pitchBefore = l.pitchScrollPos;
        keepPointerHeightInView();
        scrolled = scrolled || l.pitchScrollPos != pitchBefore;
    }
    const int contentX = l.mouseX + horzScrollPos();
    // Nothing to do while the pointer stands still.
    if (!scrolled && contentX == d.rubberLastX && l.mouseY == d.rubberLastY) return;
    d.rubberLastX = contentX;
    d.rubberLastY = l.mouseY;
    const ViewGeometryNow g = viewGeometryNow();
    TrackDocumentState& doc = trackDocument();
    TrackRecord& t = currentTrackRecord();
    const double block = t.blockDuration;
    // The band's time span.
    double a = std::clamp(snapSecondsToBlock(g.timeAt(d.rubberStartX)), 0.0, g.song);
    double b = std::clamp(snapSecondsToBlock(g.timeAt(contentX)), 0.0, g.song);
    if (b < a) std::swap(a, b);
    if (a < block) a = 0.0;
    // The band's notes replace the selection.
    clearNoteSelection();
    es.barlineSelection.clear();
    es.headerSelection = {};
    ts.start = static_cast<float>(a);
    ts.end = static_cast<float>(b);
    if (ts.rangeMode) {
        ts.startBar = secondsToBarPosition(ts.start);
        ts.endBar = secondsToBarPosition(ts.end);
    }
    // A rectangle over notes selects them; over none it selects time.
    const bool groups = harmonicGroupDisplayShown();
    if (!groups) ts.active = true;
    bool any = false;
    if (!groups && !ts.rangeMode) {
        const int top = std::min(d.rubberStartY, l.mouseY), bottom = std::max(d.rubberStartY, l.mouseY);
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            const NoteRecord& n = t.notes[i];
            if (!isNoteValid(n)) continue;
            if (!(n.soundEnd - kMoved > a && n.soundStart < b - kMoved)) continue;
            for (int e = 0; e < n.chordEntryCount; ++e) {
                int et = 0, eb = 0;
                entryBoxAt(g, n, e, std::max<double>(a, n.soundStart), et, eb);
                if (eb >= top && et <= bottom) {
                    selectNoteEntry(t, static_cast<std::int32_t>(i), e);
                    any = true;
                }
            }
        }
        // Percussion events whose frames and band meet the rectangle.
        deselectPercussionEvents();
        if (t.percussionEvents && t.blockDuration > 0.0) {
            const auto firstBlock = static_cast<std::int32_t>(a / t.blockDuration);
            const auto endBlock = static_cast<std::int32_t>(b / t.blockDuration);
            for (std::uint32_t i = 0; i < t.percussionEventCount; ++i) {
                PercussionEvent& e = t.percussionEvents[i];
                if ((e.flags & 1) != 0 || e.startFrame + e.frameCount <= firstBlock || e.startFrame >= endBlock) continue;
                int et = 0, eb = 0;
                percussionBandExtent(g, e, et, eb);
                if (eb >= top && et <= bottom) {
                    e.selected = 1;
                    any = true;
                }
            }
        }
        if (any && b > a && !editorState().viewAnimation.pending()) ts.active = false;
    }
    // A time selection takes the barlines close to its ends.
    if (ts.active) {
        const double quantum = quantumLengthAt(t, (a + b) / 2.0, doc.timing.timeSignature);
        const float tol = static_cast<float>(snapSecondsToBlock(quantum / 1.5));
        const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
        for (std::uint32_t i = 0; i < bars; ++i) {
            const float bl = t.barEndTimes[i];
            if (bl > ts.end + tol) break;
            if (ts.start >= bl && ts.start - bl < tol) ts.start = bl;
            if (ts.end <= bl && bl - ts.end < tol) ts.end = bl;
        }
        selectNotesInTimeSelection(t, true);
        if (!ts.rangeMode) setTimeSelectionFromNotes(t, false);
    }
    // In the group display the rectangle selects the groups it meets.
    if (groups)
        selectGroupsInBand(g, block, a, b, std::min(d.rubberStartY, l.mouseY), std::max(d.rubberStartY, l.mouseY));
    // The band the paint draws, in content pixels.
    RubberBand& band = waveViewPointerState().rubberBand;
    const int scroll = l.pitchScrollPos;
    band.active = true;
    band.x0 = d.rubberStartX;
    band.y0 = d.rubberStartY + scroll;
    band.x1 = contentX;
    band.y1 = l.mouseY + scroll;
    // The cursor, the view and the training selection follow.
    updateWaveViewCursor();
    invalidateView();
    refreshTrainingForGroupSelection(false);
}

void endMarkerDrag() {
    WaveViewDrag& d = waveViewDrag();
    d.rubberBanding = false;
    waveViewPointerState().rubberBand.active = false;
    updateWaveViewCursor();
    invalidateView();
}

void panWithPointer() {
    WaveViewLayout& l = waveViewLayout();
    int x = l.mouseX, y = l.mouseY;
    panViewByDrag(x, y);
}

void endHandScroll() {
    endPanViewByDrag();
    waveViewDrag().handScrolling = false;
    updateWaveViewCursor();
}

void setWaveViewTool(int slider) {
    WaveViewDrag& d = waveViewDrag();
    if (slider != 0 && slider != 1) return;
    d.sliderValueAtPress = slider == 0 ? noteFilterControlValue() : finestNoteValueIndex();
    d.dragCancelled = false;
    d.dragMode = slider == 0 ? kDragNoteFilterSlider : kDragZoomSlider;
    invalidateView();
}

void dragWaveViewSlider(int value) {
    const WaveViewDrag& d = waveViewDrag();
    bool changed = false;
    if (d.dragMode == kDragNoteFilterSlider) changed = setNoteFilterPercent(value);
    else if (d.dragMode == kDragZoomSlider) changed = setFinestNoteValue(value);
    if (changed) invalidateView();
}

void finishWaveViewDrag() {
    WaveViewDrag& d = waveViewDrag();
    const int mode = d.dragMode;
    TrackDocumentState& doc = trackDocument();
    if (doc.trackCount > 0) {
        TrackRecord& t = currentTrackRecord();
        // A note drag that was not cancelled is settled.
        if (!d.dragCancelled && (mode == kDragNoteMove || mode == kDragEnd || mode == kDragPitchCurve) &&
            d.dragNote >= 0 &&
            static_cast<std::uint32_t>(d.dragNote) < t.noteCount) {
            const NoteRecord& n = t.notes[d.dragNote];
            if (d.dragEntry >= 0 && d.dragEntry < n.chordEntryCount && !n.chordEntries[d.dragEntry].envelope)
                flushNoteRegion(t, n.soundStart, n.soundEnd);
        }
        // Barline drags that re-bar the rest of the song.
        if (!d.dragCancelled && (mode == kDragBarline || mode == kDragFirstBarStart) && !d.ctrlAtDragStart &&
            ((t.flags & kTrackFollowsReferenceBars) || !(t.flags & kTrackMetronomeClick))) {
            if (!editorInBackEndMode()) {
                // A first-bar drag re-bars from the first bar (dragBarline
                // may still name the barline of an earlier drag).
                const int from = mode == kDragFirstBarStart ? 0 : std::max(d.dragBarline, 0);
                recalculateRhythmFromBar(static_cast<std::uint32_t>(from), kBarlineDropFlags,
                                         {t, doc.timing.timeSignature});
                extendBarlinesToSongEnd(doc, t);
            }
            d.lastReanalysisResult = -1;
            if (t.flags & kTrackFollowsReferenceBars) {
                propagateBarlines(doc.currentTrack, mode == kDragFirstBarStart ? -1 : d.dragBarline);
                for (std::uint32_t i = 0; i < doc.trackCount; ++i) trackRecord(i).flags |= kTrackBarsMovedByHand;
            }
        }
        if (!d.dragCancelled && mode == kDragTrackRow) dropTrackRow();
        // A held harmonic whose group has no frames left goes with it.
        if (!d.dragCancelled && mode == kDragHarmonic) {
            int group = -1, harmonic = -1;
            findSelectedHarmonic(group, harmonic);
            std::vector<HarmonicGroup>& list = activeGroupList();
            if (group >= 0 && list[static_cast<std::size_t>(group)].endFrame == list[static_cast<std::size_t>(group)].startFrame)
                deleteHarmonicGroupAt(static_cast<std::size_t>(group), harmonicGroupLists().trainingMode);
        }
        // A slider drag applies the slider's new value.
        if (!d.dragCancelled && (mode == kDragNoteFilterSlider || mode == kDragZoomSlider)) {
            const int now = mode == kDragNoteFilterSlider ? noteFilterControlValue() : finestNoteValueIndex();
            if (now != d.sliderValueAtPress) {
                showWaitCursor();
                // The bars are laid again, each track's at the tempo it was
                // played at.
                doc.timing.timeSignature.tempo = songTempoBpm();
                recalculateRhythm(!(t.flags & kTrackBarsMovedByHand), false, playedTempoOfEachTrack());
                showArrowCursor();
                markUndoStepDone();
            }
        }
    }
    // The drag's undo step is complete.
    if (d.pitchChangedByDrag) waveViewLayout().notePlayedDuringDrag = true;
    d.noteJustCreated = false;
    if (mode != 0) markUndoStepDone();
    d.dragMode = 0;
    WaveViewPointerState& p = waveViewPointerState();
    p.dragMode = 0;
    p.draggedNoteValid = false;
    p.dragBarIndex = -1;
    trackRowDrag() = TrackRowDrag{};
    // A cancelled drag's note may be gone with the undo; a finished one
    // stays under the pointer, and the release plays it.
    if (d.dragCancelled && ((mode >= kDragNoteMove && mode <= kDragEnd) || mode == kDragPitchCurve)) {
        waveViewHover().hoverNote = -1;
        p.hoverNote = HoverItem{};
    }
    invalidateView();
    updateWaveViewCursor();
}

}  // namespace cx
