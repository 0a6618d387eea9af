#include "trackview/edit_commands.h"

#include <algorithm>
#include <cmath>

#include "common/ui_state.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/instruments/instrument_recognition.h"
#include "engine/instruments/training_window.h"
#include "playback/playback_state.h"
#include "rhythm/rhythm_reanalysis.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"
#include "trackview/barline_propagation.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/chord_entries.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/note_order.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo_ring.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"
#include "trackview/wave_view_port.h"

namespace cx {

namespace {

// A barline removed by hand: its neighbours' bars notated again.
constexpr std::uint32_t kBarlineRemovedFlags = 0x20000;

WaveEditState state;

void invalidateView() {
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
}

float songLength() {
    const TrackRecord& t = currentTrackRecord();
    return static_cast<float>(t.blockCount * t.blockDuration);
}

bool anythingSelected() {
    const WaveViewEditorState& e = editorState();
    return !e.noteSelection.empty() || !e.barlineSelection.empty() || e.timeSelection.start >= 0.0f ||
           e.timeSelection.end >= 0.0f || std::any_of(e.headerSelection.begin(), e.headerSelection.end(),
                                                      [](bool b) { return b; });
}

void clearAllSelections() {
    clearNoteSelection();
    TimeSelection& ts = editorState().timeSelection;
    ts.start = ts.end = ts.startBar = ts.endBar = -1.0f;
    ts.active = false;
    editorState().barlineSelection.clear();
    editorState().headerSelection = {};
}

// A selected barline merges the two bars it ends and starts when the notes
// of both fit the grid of one.
void mergeSelectedBarline(TrackDocumentState& d, TrackRecord& t, bool stepSaved) {
    auto& barlines = editorState().barlineSelection;
    const bool follows = (t.flags & kTrackFollowsReferenceBars) != 0;
    if (!(follows || !(t.flags & kTrackMetronomeClick)) || barlines.empty() || t.barCount == 0) return;
    // The edit is one undo step.
    if (!stepSaved) saveUndoStep({}, false);
    // The selected barline, unless it is the last.
    const std::int32_t v = barlines.front();
    if (v >= 0 && static_cast<std::uint32_t>(v) + 1 < std::min(t.barCount, kMaxBarlines)) {
        const auto bar = static_cast<std::uint32_t>(v);
        const int notes = countNotesInBar(t, bar + 1) + countNotesInBar(t, bar);
        // The barline is removed when the joined bar has room for its notes.
        if (gridStepsPerBar(d.timing.timeSignature) >= notes) {
            std::copy(t.barEndTimes + bar + 1, t.barEndTimes + t.barCount, t.barEndTimes + bar);
            std::copy(t.barFitValues + bar + 1, t.barFitValues + t.barCount, t.barFitValues + bar);
            --t.barCount;
            if (!editorInBackEndMode()) {
                showWaitCursor();
                recalculateRhythmFromBar(bar, kBarlineRemovedFlags, {t, d.timing.timeSignature});
                t.flags |= kTrackBarsMovedByHand;
                if (follows) {
                    propagateBarlines(d.currentTrack, v);
                    for (std::uint32_t i = 0; i < d.trackCount; ++i) trackRecord(i).flags |= kTrackBarsMovedByHand;
                }
                showArrowCursor();
            }
        }
    }
    // The barline selection clears; the undo step is complete.
    barlines.clear();
    markUndoStepDone();
    invalidateView();
    setDocumentSavedState(false);
}

}  // namespace

WaveEditState& waveEditState() { return state; }
void resetWaveEditState() { state = WaveEditState{}; }

bool trackClipboardHasNotes() { return !timeClipboard().notes.empty(); }

void deleteEditSelection(bool backspace) {
    // No deletion without a track, while input runs, in range mode or during a drag.
    TrackDocumentState& d = trackDocument();
    if (d.trackCount == 0) return;
    TrackRecord& t = currentTrackRecord();
    stopRangePlayback();
    if (editingRefusedByInput() || editorState().timeSelection.rangeMode || waveViewPointerState().dragMode != 0)
        return;
    // The selected harmonics of the group display go instead of notes.
    bool stepSaved = false;
    int group = -1, harmonic = -1;
    if (harmonicGroupDisplayShown()) findSelectedHarmonic(group, harmonic);
    if (group >= 0) {
        if (harmonicGroupLists().trainingMode) {
            deleteHarmonicGroups(true, true);
            recalibrateAndAssignInstruments();
        } else {
            deleteHarmonicGroups(true, false);
        }
        invalidateView();
        if (const auto& redraw = trainingWindowServices().redrawTrainingWindow; redraw && trainingWindowState().visible)
            redraw();
        mergeSelectedBarline(d, t, stepSaved);
        return;
    }
    // The time range to delete.
    double start = -1.0, end = -1.0;
    getEditTimeRange(start, end);
    const bool entries = !editorState().noteSelection.empty();
    if (entries || (start >= 0.0 && end - start > t.blockDuration / 2.0)) {
        // The deletion is one undo step.
        ChangedNoteList list;
        initChangeListFromSelection(list);
        saveUndoStep(list, false);
        stepSaved = true;
        // The selected entries are deleted.
        TimeSelection& ts = editorState().timeSelection;
        std::int32_t note = -1;
        int entry = -1;
        if (ts.active || !entries) {
            if (start >= 0.0 && end > start)
                removeTimeFromSong({static_cast<float>(start), static_cast<float>(end - start), false});
            collapseTimeSelection();
        } else {
            deleteSelectedEntries(t, d.timing.timeSignature, &note, &entry);
        }
        // The note after the deleted ones is selected.
        clearNoteSelection();
        if (note >= 0 && t.noteCount > 0) {
            if (backspace) note = std::max(0, note - 1);
            if (static_cast<std::uint32_t>(note) >= t.noteCount)
                note = prevValidNote(d.currentTrack, static_cast<int>(t.noteCount) - 1);
            if (note >= 0) {
                entry = std::min(entry, std::max(0, static_cast<int>(t.notes[note].chordEntryCount) - 1));
                selectNoteEntry(t, note, entry);
                if (ts.active) setTimeSelectionFromNotes(t, true);
            }
        }
        // The hover clears; the undo step is complete.
        waveViewPointerState().hoverNote = HoverItem{};
        markUndoStepDone();
        invalidateView();
        setDocumentSavedState(false);
    }
    mergeSelectedBarline(d, t, stepSaved);
}

void copyEditRange(bool cut) {
    if (trackDocument().trackCount == 0 || editingRefusedByInput()) return;
    double start = -1.0, end = -1.0;
    state.lastCopyKind = getEditTimeRange(start, end);
    if (start >= 0.0 && end - start > currentTrackRecord().blockDuration / 2.0) {
        copyTimeToClipboard({static_cast<float>(start), static_cast<float>(end - start), false});
        state.pastePending = 0;
    }
    if (cut) deleteEditSelection(false);
}

namespace {

// The bar boundary within three pixels of a point of the view, or the
// point.
double barlineNearPoint(const TrackRecord& t, double point) {
    constexpr double kNearPixels = 3.0;
    const double x = timeToContentX(point);
    double nearest = point;
    double best = kNearPixels;
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    for (std::uint32_t i = 0; i <= bars; ++i) {
        const double b = i == 0 ? t.firstBarTime : t.barEndTimes[i - 1];
        const double d = std::fabs(timeToContentX(b) - x);
        if (b >= 0.0 && d <= best) {
            best = d;
            nearest = b;
        }
    }
    return nearest;
}

}  // namespace

void pasteEditRange() {
    if (state.lastCopyKind == 0 || isAudioInputBusy() || trackDocument().trackCount == 0) return;
    stopRangePlayback();
    double start = -1.0, end = -1.0;
    const int kind = getEditTimeRange(start, end);
    if (start < 0.0 && editorState().timeSelection.startBar >= 0.0f && state.lastCopyKind == kEditRangeTime) {
        start = end = barPositionToSeconds(selectionStartBar());
        const float song = songLength();
        if (start > song) {
            insertBlankTime(song, static_cast<float>(start) - song, true);
            start = end = songLength();
        }
    }
    if (start >= 0.0) {
        ChangedNoteList list;
        initChangeListWithTrack(list, trackDocument().currentTrack);
        saveUndoStep(list, false);
        // A point or a bar has no range of its own: what was copied is
        // pasted as it was copied (time with its audio, or notes).
        TimeClipboard& clipboard = timeClipboard();
        const int previous = clipboard.editKindOverride;
        if (kind == kEditRangeNone) clipboard.editKindOverride = state.lastCopyKind;
        // Copied time that begins on a bar's start, pasted at a point a few
        // pixels from a barline (a click at the barline), goes in at the
        // barline: a note that begins there is not split, and the pasted
        // notes stand on the bar's beats.
        if (end <= start && state.lastCopyKind == kEditRangeTime && !clipboard.barlines.empty() &&
            clipboard.barlines.front() < currentTrackRecord().blockDuration)
            start = end = barlineNearPoint(currentTrackRecord(), start);
        pasteTimeFromClipboard({static_cast<float>(start), static_cast<float>(std::max(0.0, end - start)), 0.0f, false});
        clipboard.editKindOverride = previous;
        markUndoStepDone();
        setDocumentSavedState(false);
    } else {
        state.pastePending = state.lastCopyKind;
        updateWaveViewCursor();
    }
    invalidateView();
}

void selectAllEdit() {
    if (trackDocument().trackCount == 0) return;
    stopRangePlayback();
    TimeSelection& ts = editorState().timeSelection;
    ts.start = ts.end = -1.0f;
    ts.active = false;
    selectAllNotes();
    editorState().barlineSelection.clear();
    invalidateView();
}

void deselectAllEdit() {
    // Escape stops recording or opening.
    if (isAudioInputBusy()) {
        stopRecordingOrOpening(false);
        return;
    }
    if (isPlaybackActive(false)) {
        stopWavePlayback();
        stopMidiPlayback();
        return;
    }
    // Escape ends a rubber band.
    RubberBand& band = waveViewPointerState().rubberBand;
    if (band.active) {
        band.active = false;
        clearAllSelections();
    } else if (state.pastePending != 0) {
        state.pastePending = 0;
        updateWaveViewCursor();
    } else if (!anythingSelected()) {
        TrackDocumentState& d = trackDocument();
        std::fill(std::begin(d.trackSelected), std::end(d.trackSelected), 0);
    } else {
        clearAllSelections();
    }
    invalidateView();
}

}  // namespace cx
