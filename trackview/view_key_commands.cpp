// The wave view's keys and the Edit-menu commands that end in the same
// place: moving and extending the note selection, pitch by key, deleting,
// cutting, copying and pasting, cancelling a drag, undo and redo, playing.
#include <algorithm>
#include <cmath>

#include "common/ui_state.h"
#include "interface/press_hold.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/instruments/training_window.h"
#include "playback/playback_state.h"
#include "playback/track_playback.h"
#include "rhythm/rhythm_reanalysis.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_store.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/chord_entries.h"
#include "trackview/edit_commands.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/note_order.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo_ring.h"
#include "trackview/undo_commands.h"
#include "trackview/view_mouse.h"
#include "trackview/view_input_services.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

// A modified key's code is the plain code plus a fixed step. Shift adds 16 to the arrows and Tab,
// Ctrl adds 32 to the arrows, and both together add 48; Ctrl adds 512 to a letter, and Alt adds
// 2048 to arrows and letters alike. So Left is 396, Shift+Left 412, Ctrl+Left 428 and
// Ctrl+Shift+Left 444, while Ctrl+Z is 90 + 512 = 602.
enum KeyCode : int {
    kBackspace = 8,
    kEnter = 13,
    kEscape = 27,
    kHome = 30,
    kTab = 394,
    kEnd = 395,
    kLeft = 396,
    kRight = 397,
    kDown = 398,
    kUp = 399,
    kShiftTab = 410,
    kShiftLeft = 412,
    kShiftRight = 413,
    kCtrlLeft = 428,
    kCtrlRight = 429,
    kCtrlDown = 430,
    kCtrlUp = 431,
    kCtrlShiftLeft = 444,
    kCtrlShiftRight = 445,
    kDelete = 127,
    kKeyA = 65,
    kKeyG = 71,
    kKeyK = 75,
    kKeyO = 79,
    kKeyP = 80,
    kKeyS = 83,
    kKeyT = 84,
    kCtrlA = 577,
    kCtrlC = 579,
    kCtrlV = 598,
    kCtrlX = 600,
    kCtrlY = 601,
    kCtrlZ = 602,
    kAltB = 2114,
    kAltDown = 2446,
    kAltUp = 2447,
};

// The frame's commands of the two dialogs.
constexpr int kTimeSignatureCommand = 40081;
constexpr int kCreateBarsCommand = 40047;

// Without a view there is nothing to redraw, so the commands can end with this call in either
// case.
void invalidateView() {
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
}

// A time selection whose start equals its end is a mere point, such as a click on a row leaves.
// Switching it off before the notes change keeps followWithTimeSelection from stretching that
// point over the new notes, while a real span stays active and follows them.
void dropPointSelection() {
    TimeSelection& ts = editorState().timeSelection;
    if (ts.start == ts.end) ts.active = false;
}

// Looked up anew on each call, so it follows a change of the current track; it is const because
// edits go through the record that beginNoteEdit returns.
const TrackRecord& track() { return currentTrackRecord(); }

// Has to run after the new note selection is made, since the span is taken from the selected
// notes.
void followWithTimeSelection() {
    if (editorState().timeSelection.active) setTimeSelectionFromNotes(track(), true);
}

// The count is made signed before 1 is taken off, so an empty track starts the search at -1 and
// not at a huge unsigned number. The result may be no note at all, which is why callers pass it
// through validIndex.
int lastValidNote() { return prevValidNote(trackDocument().currentTrack, static_cast<int>(track().noteCount) - 1); }
int firstValidNote() { return nextValidNoteInCurrentTrack(0); }
// The sign is tested first, because a negative index cast to unsigned would turn into a very large
// number.
bool validIndex(int n) { return n >= 0 && static_cast<std::uint32_t>(n) < track().noteCount; }

// Leaves one entry selected even when the note is a chord. The note index must be valid, as the
// note is read without a check.
void selectHighestEntry(int note) {
    clearNoteSelection();
    selectNoteEntry(track(), note, highestPitchEntry(track().notes[note]));
}

// The same time is passed as both ends of the range, so a single edge of the note is brought into
// view: its end when moving forward, its start when moving back.
void showNote(int note, bool atEnd) {
    const NoteRecord& n = track().notes[note];
    const double t = atEnd ? n.soundEnd : n.soundStart;
    scrollTimeIntoView(false, t, t);
}

// Home and End go to a note where there is one and otherwise just scroll to that end of the song,
// so the keys still work on an empty track or on one without a valid last note.
void homeOrEnd(bool end) {
    if (track().noteCount == 0) {
        scrollHorizontally(end ? ScrollAction::ToEnd : ScrollAction::ToStart, 0, 0);
        return;
    }
    const int note = end ? lastValidNote() : 0;
    if (!validIndex(note)) {
        scrollHorizontally(end ? ScrollAction::ToEnd : ScrollAction::ToStart, 0, 0);
        return;
    }
    dropPointSelection();
    clearNoteSelection();
    selectNoteChord(track(), note);
    showNote(note, end);
    followWithTimeSelection();
    invalidateView();
}

// Replaces the selection by a single note next to it. With notes 3 to 5 selected, Right looks for
// the first valid note from 6 upwards and Left for the last one from 2 downwards; without a
// selection the step lands on the first or the last valid note.
void stepSelection(bool forward, bool byBar) {
    if (track().noteCount == 0) return;
    dropPointSelection();
    const auto& sel = editorState().noteSelection;
    int target = -1;
    if (sel.empty()) {
        target = forward ? firstValidNote() : lastValidNote();
    } else {
        std::int32_t lowest = 0, highest = 0;
        getSelectedNoteRange(lowest, highest);
        if (forward) {
            target = byBar ? nextNoteAfterNextBarline(trackDocument(), track(), highest)
                           : nextValidNoteInCurrentTrack(highest + 1);
        } else {
            target = byBar ? prevNoteBeforePrevBarline(trackDocument(), track(), highest)
                           : prevValidNote(trackDocument().currentTrack, lowest - 1);
        }
    }
    // A step beyond the first or last note leaves the selected notes and the scroll position
    // alone; only a point time selection has been dropped by then.
    if (!validIndex(target)) return;
    selectHighestEntry(target);
    showNote(target, forward);
    followWithTimeSelection();
    invalidateView();
}

// Adds whole chords to the selection and takes none away here, so Shift+Left after Shift+Right
// grows the block on both sides. With notes 3 to 5 selected, Shift+Right adds the next valid note
// from 6 upwards. An active time selection is then fitted to the notes and may in turn select
// further notes.
void extendSelection(bool forward, bool byBar) {
    if (track().noteCount == 0) return;
    const std::uint32_t cur = trackDocument().currentTrack;
    const auto& sel = editorState().noteSelection;
    if (sel.empty()) {
        const int n = forward ? firstValidNote() : lastValidNote();
        if (!validIndex(n)) return;
        if (!byBar) {
            selectNoteChord(track(), n);
        } else if (forward) {
            // The note at stop stays out, since it belongs beyond the barline. The test with
            // validIndex also ends the loop at the last note when stop lies further on.
            const int stop = nextNoteAfterNextBarline(trackDocument(), track(), n);
            for (int i = n; i < stop && validIndex(i); ++i)
                if (isNoteValid(track().notes[i])) selectNoteChord(track(), i);
        } else {
            // One is added because the note found still lies before the barline: a result of 4
            // makes the loop begin at note 5. A result of -1 begins at note 0.
            const int from = prevNoteBeforePrevBarline(trackDocument(), track(), n) + 1;
            for (int i = std::max(0, from); i <= n; ++i)
                if (isNoteValid(track().notes[i])) selectNoteChord(track(), i);
        }
    } else {
        std::int32_t lowest = 0, highest = 0;
        getSelectedNoteRange(lowest, highest);
        if (forward) {
            if (!byBar) {
                const int n = nextValidNoteInCurrentTrack(highest + 1);
                // With no further note the selection stays as it was, but the time selection below
                // is still fitted and the edge still shown.
                if (validIndex(n)) selectNoteChord(track(), n);
            } else {
                const int stop = nextNoteAfterNextBarline(trackDocument(), track(), highest);
                for (int i = highest + 1; i < stop && validIndex(i); ++i)
                    if (isNoteValid(track().notes[i])) selectNoteChord(track(), i);
            }
        } else {
            if (!byBar) {
                const int n = prevValidNote(cur, lowest - 1);
                if (validIndex(n)) selectNoteChord(track(), n);
            } else {
                // Runs up to and including the lowest selected note. The index is checked in the
                // body, because this loop has no lower limit of its own.
                for (int i = prevNoteBeforePrevBarline(trackDocument(), track(), lowest) + 1; i <= lowest; ++i)
                    if (validIndex(i) && isNoteValid(track().notes[i])) selectNoteChord(track(), i);
            }
        }
    }
    TimeSelection& ts = editorState().timeSelection;
    if (ts.active) {
        setTimeSelectionFromNotes(track(), false);
        // With Ctrl the moving edge goes on to its bar's edge: the start to
        // the start of the bar that holds it, the end to the end of the bar
        // that holds its last block and a half.
        if (byBar && !forward && ts.start >= 0.0f) {
            // The -1 stands for "no bar found": if barIndexAtTime leaves it untouched, the start
            // of the time selection stays on the note.
            float barStart = -1.0f;
            const int bar = barIndexAtTime(ts.start, &barStart, nullptr, false);
            if (bar == 0) ts.start = track().firstBarTime;
            else if (barStart >= 0.0f) ts.start = barStart;
        } else if (byBar && forward && ts.end >= 0.0f) {
            float barEnd = -1.0f;
            // An end that lies exactly on a barline would already count to the next bar. Asking a
            // block and a half earlier keeps it in its own bar: with blocks of 0.01 s and an end
            // at 2.000 s the bar at 1.985 s is looked up, and the end stays at 2.000 s.
            barIndexAtTime(static_cast<float>(ts.end - 1.5 * track().blockDuration), nullptr, &barEnd, false);
            if (barEnd >= 0.0f) ts.end = barEnd;
        }
        // The moved edge can take in more notes than the key added, so the selection is brought in
        // line with the final span.
        selectNotesInTimeSelection(track(), false);
    }
    // The range is read again, because the steps above have changed the selection; the view then
    // follows the edge that moved.
    std::int32_t lowest = 0, highest = 0;
    getSelectedNoteRange(lowest, highest);
    if (!editorState().noteSelection.empty()) showNote(forward ? highest : lowest, forward);
    invalidateView();
}

// Pitch by key: a letter (its natural note on the track's staff) or a
// step of +-1 or +-12 semitones, for each selected entry.
void pitchKey(int code) {
    // In range mode the time selection covers the tracks and not single notes, so there is no
    // entry to change.
    if (editorState().timeSelection.rangeMode) return;
    // Up and Down step through the training window's list while it shows
    // the groups of the group display.
    if ((code == kUp || code == kDown) && harmonicGroupDisplayShown() && trainingWindowState().visible) {
        // Up goes to the entry before, hence the -1.
        stepTrainingSelection(code == kUp ? -1 : 1);
        return;
    }
    if (track().noteCount == 0) return;
    // A null record means that the edit was not begun, so the function leaves without the matching
    // finishNoteEdit.
    TrackRecord* edited = beginNoteEdit(0, false);
    if (!edited) return;
    TrackRecord& t = *edited;
    // Playback has to end before the pitches change. It also has to be over for the end of the
    // function, where the edited range is played only if nothing is playing.
    if (isMidiPlaybackActive(false)) stopMidiPlayback();
    if (isWavePlaybackActive(false)) stopWavePlayback();
    const std::uint32_t low = frequencyToNearestPitch(static_cast<float>(minEditFrequency), 440.0f);
    const std::uint32_t high = frequencyToNearestPitch(static_cast<float>(maxEditFrequency), 440.0f);
    // The loop walks a copy, so that sorting and the rhythm calculation inside it cannot change
    // the list under it.
    const std::vector<NoteSelectionEntry> selection = editorState().noteSelection;
    const std::size_t count = selection.size();
    for (std::size_t i = 0; i < count; ++i) {
        const NoteSelectionEntry s = selection[i];
        // Skips an entry that no longer exists in the track, before the note is read any further.
        if (!validIndex(s.note) || s.entry >= t.notes[s.note].chordEntryCount) continue;
        NoteRecord& n = t.notes[s.note];
        ChordEntry& e = n.chordEntries[s.entry];
        int shift = 0;
        // For a letter the shift is the distance from the present pitch to that note, so an entry
        // already there gets 0. If the letter gives pitch 62 and the entry is at 60, the shift is
        // 2.
        if (code >= kKeyA && code <= kKeyG) shift = pitchForNoteLetter(t, static_cast<char>(code)) - e.pitch;
        else if (code == kUp) shift = 1;
        else if (code == kDown) shift = -1;
        else if (code == kCtrlUp) shift = 12;
        else if (code == kCtrlDown) shift = -12;
        // An entry that would leave the editable range is passed over on its own. The other
        // entries of its chord still move, so a chord can change its shape at the limits.
        const int target = e.pitch + shift;
        if (target < static_cast<int>(low) || target > static_cast<int>(high)) continue;
        // The shift is added to the fractional pitch and not to the rounded one, so a detuned
        // entry keeps its deviation: 445 Hz moved up one semitone becomes about 471.5 Hz. The
        // whole pitch number is then rounded from the new frequency.
        const float oldFrequency = e.frequency;
        const float newFrequency =
            fractionalPitchToFrequency(frequencyToPitch(oldFrequency, 440.0f) + static_cast<float>(shift), 440.0f);
        e.frequency = newFrequency;
        e.pitch = static_cast<std::uint8_t>(frequencyToNearestPitch(newFrequency, 440.0f));
        // In the spectrum view the pitch curve moves with the entry, up to
        // the next shown note (the audio played back follows the curve).
        if (viewModeValue() & kViewModeVivisonic) {
            // Without a following valid note the span ends with the note's own sound.
            const int next = nextValidNoteInCurrentTrack(s.note + 1);
            const double spanStart = n.soundStart;
            const double spanEnd = validIndex(next) ? t.notes[next].soundStart : n.soundEnd;
            // The region is backed up before shiftEntryPitch changes it. The shift is given as a
            // difference of natural logarithms, which is why both frequencies must be above zero:
            // an octave up is ln 2, about 0.693, and a semitone about 0.058.
            backupNoteRegion(t, static_cast<std::uint32_t>(s.note), spanStart, spanEnd);
            if (oldFrequency > 0.0f && newFrequency > 0.0f)
                shiftEntryPitch(
                    t, static_cast<std::uint32_t>(s.note), s.entry, spanStart, spanEnd,
                    std::log(static_cast<double>(newFrequency)) - std::log(static_cast<double>(oldFrequency)));
            if (!e.envelope) flushNoteRegion(t, spanStart, spanEnd);
        }
        if (!editorInBackEndMode()) {
            sortTrackNotes(false, -1, true, 0, false);
            const NoteRecord& now = t.notes[s.note];
            recalculateRhythmForEdit({now.start, now.end, kRhythmEditBarRange}, {t, documentTiming().timeSignature});
            if (count == 1) playNote(s.note, false);
        }
        stepNoteEditProgress(i, count);
    }
    // The edited range is heard once; a single note already plays (a second
    // start would stop it).
    if (count > 0 && !isPlaybackActive(false)) playTrackRange(-1.0f, -1.0f, false, false, false, true, false, false);
    finishNoteEdit();
    invalidateView();
}

// Esc during a drag undoes to the state saved at the drag start, keeping
// the dragged state as the step Redo brings back; without a step to undo
// to, the dragged item is put back as it was at the press.
void cancelDrag() {
    WaveViewDrag& d = waveViewDrag();
    // Copied first, because finishing the drag may reset the mode that the rest of the function
    // depends on. The cancelled flag is likewise set before finishWaveViewDrag runs, so that it is
    // seen there.
    const int mode = d.dragMode;
    d.dragCancelled = true;
    finishWaveViewDrag();
    bool undone = false;
    // The start of a track row drag saves no undo step, so an undo here would take back some
    // earlier edit.
    if (mode != kDragTrackRow) {
        trackUndoRing().undoStepIsCurrent = true;
        if (canUndo()) undone = undoEdit();
    }
    if (!undone) {
        TrackRecord& t = currentTrackRecord();
        // The index is checked against the present note count before the snapshot from the press
        // is written back.
        if ((mode == kDragNoteMove || mode == kDragStart || mode == kDragEnd || mode == kDragPitchCurve) &&
            d.dragNote >= 0 && static_cast<std::uint32_t>(d.dragNote) < t.noteCount) {
            t.notes[d.dragNote] = d.noteSnapshot;
            // These two drags also change the region behind the note, so the backup made at the
            // drag start is put back along with the record.
            if (mode == kDragNoteMove || mode == kDragPitchCurve)
                restoreNoteRegion(t, static_cast<std::uint32_t>(d.dragNote), -1.0, -1.0);
            sortTrackNotes(false, -1, true, 0, false);
        }
        if (mode == kDragBarline && d.dragBarline >= 0 && static_cast<std::uint32_t>(d.dragBarline) < t.barCount)
            t.barEndTimes[d.dragBarline] = d.barlineAtPress;
        if (mode == kDragFirstBarStart) t.firstBarTime = d.firstBarAtPress;
    }
    // The flags are cleared last, since the steps above still read the drag; once they are clear,
    // waveViewMouseDown takes presses again.
    cancelPressHold();
    clearWaveViewDragFlags();
}

// Each press of Esc ends one thing, in this order: audio input, playback, an item drag, a rubber
// band, the selection. With notes selected during playback the first press stops the sound and the
// second one deselects.
void escape() {
    if (isAudioInputBusy()) {
        stopRecordingOrOpening(false);
        return;
    }
    if (isPlaybackActive(false)) {
        stopWavePlayback();
        stopMidiPlayback();
        return;
    }
    WaveViewDrag& d = waveViewDrag();
    if (d.dragMode != 0) {
        cancelDrag();
        invalidateView();
        return;
    }
    if (d.rubberBanding) {
        // The rubber band is ended first and the selections are cleared after it, so that nothing
        // it selected on the way is left. The -1 marks times and bar positions as unset.
        endMarkerDrag();
        cancelPressHold();
        clearWaveViewDragFlags();
        clearNoteSelection();
        TimeSelection& ts = editorState().timeSelection;
        ts.start = ts.end = ts.startBar = ts.endBar = -1.0f;
        ts.active = false;
        editorState().barlineSelection.clear();
        editorState().headerSelection = {};
        invalidateView();
        return;
    }
    deselectAllEdit();
}

}  // namespace

// Returns true for Home and End alone; the other codes, handled or not, give false after a redraw.
// Without a track nothing is done, so the handlers can count on a current track.
bool waveViewKeyCommand(int code) {
    if (editorInMidiDriverMode() || trackDocument().trackCount == 0) return false;
    switch (code) {
        case kEnter: moveNotesToTrack(isKeyDown(kKeyShift)); break;
        case kEscape: escape(); break;
        case kHome: homeOrEnd(false); return true;
        case kEnd: homeOrEnd(true); return true;
        case kRight:
        case kTab: stepSelection(true, false); break;
        case kCtrlRight: stepSelection(true, true); break;
        case kLeft:
        case kShiftTab: stepSelection(false, false); break;
        case kCtrlLeft: stepSelection(false, true); break;
        case kShiftLeft: extendSelection(false, false); break;
        case kCtrlShiftLeft: extendSelection(false, true); break;
        case kShiftRight: extendSelection(true, false); break;
        case kCtrlShiftRight: extendSelection(true, true); break;
        case kUp:
        case kDown:
        case kCtrlUp:
        case kCtrlDown: pitchKey(code); break;
        case kKeyO:
            if (isAudioInputBusy()) break;
            tellOnceWhenPlaybackIsSilent();
            playOriginalRecording();
            break;
        case kKeyP:
            if (isAudioInputBusy()) break;
            tellOnceWhenPlaybackIsSilent();
            playViewRange(-1.0f, -1.0f, false, false);
            break;
        case kKeyS:
            // toggleRecording is called only while audio input is busy, so S ends what runs and
            // does not start a recording from idle.
            if (isAudioInputBusy()) toggleRecording(false);
            if (isMidiPlaybackActive(false)) stopMidiPlayback();
            if (isWavePlaybackActive(false)) stopWavePlayback();
            break;
        case kKeyK:
            // The Composition menu as a pop-up at the pointer.
            if (viewModeValue() & kViewModeTranscription)
                if (const auto& show = waveViewInputServices().showPopupMenu) show(true);
            break;
        case kKeyT:
        case kAltB:
            // The time-signature dialog, and the dialog of the bars to create.
            if (viewModeValue() & kViewModeTranscription)
                if (const auto& send = waveViewInputServices().sendFrameCommand)
                    send(code == kKeyT ? kTimeSignatureCommand : kCreateBarsCommand);
            break;
        case kCtrlA: selectAllEdit(); break;
        case kCtrlC: copyEditRange(false); break;
        case kCtrlX: copyEditRange(true); break;
        case kBackspace: deleteEditSelection(true); break;
        case kDelete: deleteEditSelection(false); break;
        case kCtrlV: pasteEditRange(); break;
        case kCtrlY:
            // Undo and redo are held back while input refuses editing.
            if (!editingRefusedByInput()) redoEdit();
            break;
        case kCtrlZ:
            if (!editingRefusedByInput()) undoEdit();
            break;
        case kAltDown:
            if (trackDocument().currentTrack + 1 < trackDocument().trackCount)
                selectTrack(trackDocument().currentTrack + 1, false);
            break;
        case kAltUp:
            // The track number is unsigned, so without this test going up from track 0 would wrap
            // round to a huge number.
            if (trackDocument().currentTrack > 0) selectTrack(trackDocument().currentTrack - 1, false);
            break;
        default:
            // K, O, P, S and T have their own cases above; of the remaining letters A to G are
            // pitches and the others do nothing.
            if (code >= kKeyA && code <= kKeyG) pitchKey(code);
            break;
    }
    invalidateView();
    return false;
}

}  // namespace cx
