/*
 * Keeps the wave view's editing state in one static record and answers the questions that edits
 * and painting ask of it. A selection takes one of two forms: a sorted list of chord entries of
 * the current track, or a range selection, where membership is worked out from note times at each
 * query and can reach other tracks. With a view present, a new mode, layout or style is first
 * stored together with the old bits, along with a target and a start time; completeViewChangeOvers
 * must be called later with the clock to leave the target alone. Screen work goes through the
 * WaveViewPort and is skipped when there is none.
 */
#include "trackview/editor_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "common/string_table.h"
#include "common/ui_clock.h"
#include "engine/percussion/percussion_events.h"
#include "playback/playback_state.h"
#include "playback/track_playback.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_open.h"
#include "trackview/bar_alignment.h"
#include "trackview/track_midi_export.h"
#include "trackview/view_input_services.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

WaveViewEditorState state;

ProjectViewState& view() { return projectViewState(); }

// Asks for a repaint and a toolbar refresh; without a view port the state has still changed and
// nothing is drawn.
void invalidateView() {
    if (WaveViewPort* port = waveViewPort()) {
        port->invalidate();
        port->toolbarStateChanged();
    }
}

// Pauses playback as a change of the view's look asks.
void pauseForViewChange() {
    const PlaybackState& p = playbackState();
    // Playback of the original runs on through a change of look; in the other cases playback is
    // paused.
    if (p.playOriginalFlag && isPlaybackActive(true)) return;
    pausePlayback();
}

// The order of the note selection. Notes compare as unsigned numbers, so a negative index such as
// -1 sorts behind every real note instead of in front. Insertion and binary search must both use
// this same order.
bool lessEntry(const NoteSelectionEntry& a, const NoteSelectionEntry& b) {
    const auto na = static_cast<std::uint32_t>(a.note), nb = static_cast<std::uint32_t>(b.note);
    return na != nb ? na < nb : a.entry < b.entry;
}

bool validNoteIndex(const TrackRecord& t, std::int32_t note) {
    return note >= 0 && static_cast<std::uint32_t>(note) < t.noteCount;
}

float songEnd() { return static_cast<float>(trackLengthSeconds()); }

// The bar position of a time on the reference track, and back.
float secondsToBarPosition(float seconds) {
    // Without a conversion service the seconds come back unchanged, so a caller then gets seconds
    // where it expects bars.
    const auto& convert = waveViewPlaybackServices().timeToBarPosition;
    return convert ? static_cast<float>(convert(seconds)) : seconds;
}

void markPercussionEvents(const ChordEntry& e) {
    for (std::int32_t id : e.harmonicRefs) {
        // -1 marks an unused reference. An id that no longer leads to an event is passed over as
        // well.
        if (id == -1) continue;
        if (PercussionEvent* event = findPercussionEvent(id)) event->selected = 1;
    }
}

}  // namespace

WaveViewEditorState& editorState() { return state; }
void resetEditorState() { state = WaveViewEditorState{}; }

bool isViewCommandChecked(int id) {
    switch (id) {
        case kCommandTranscription: return state.checkTranscription;
        case kCommandVivisonic: return state.checkVivisonic;
        case kCommandDiatonic: return state.checkDiatonic;
        case kCommandChromatic: return state.checkChromatic;
        case kCommandStyleMidi: return state.checkStyleMidi;
        case kCommandStyleAudio: return state.checkStyleAudio;
        default: return false;
    }
}

// ---------------------------------------------------------------- mode, layout, style

void setViewMode(std::uint32_t mode, bool menuOnly) {
    state.toolbarGreyedForSpectrum = mode == kViewModeVivisonic;
    state.checkTranscription = (mode & kViewModeTranscription) != 0;
    state.checkVivisonic = (mode & kViewModeVivisonic) != 0;
    if (WaveViewPort* port = waveViewPort()) port->toolbarStateChanged();
    if (menuOnly) return;

    const std::uint32_t old = viewModeValue();
    // Read before the target is overwritten below. Together with the old bits it tells which view
    // a change-over still in progress was heading for.
    const std::uint32_t oldTarget = state.viewAnimation.mode.target;
    if (waveViewExists() && old != mode) {
        // Both mode bits stay set while the change-over runs, so bit tests hold for the old and
        // the new view alike, while a comparison with a single mode fails until
        // completeViewChangeOvers stores the target. With no view, or no change of value, the mode
        // is stored at once.
        view().viewMode = static_cast<std::int32_t>(old | mode);
        state.viewAnimation.mode = {mode, getTimeCs()};
    } else {
        view().viewMode = static_cast<std::int32_t>(mode);
    }
    const std::uint32_t layout = pitchLayoutValue();
    const std::uint32_t layoutTarget = state.viewAnimation.layout.target;
    // A reference into the settings: assigning to it below changes the remembered layout itself,
    // not a local copy.
    std::int32_t& saved = trackAudioSettings().notePitchLayout;
    const bool fromTranscription = (old & kViewModeTranscription) || oldTarget == kViewModeTranscription;
    const bool fromSpectrum = (old & kViewModeVivisonic) || oldTarget == kViewModeVivisonic;
    // Going to the spectrum, the layout in use is remembered before the view is forced to
    // Chromatic. For example, from Diatonic the setting becomes Diatonic and the view Chromatic;
    // on the way back, with the change-overs finished, the branch below finds Chromatic shown and
    // Diatonic remembered and restores Diatonic.
    if (mode == kViewModeVivisonic && fromTranscription) {
        if (layout == kLayoutDiatonic || layoutTarget == kLayoutDiatonic) {
            saved = kLayoutDiatonic;
            setPitchLayout(kLayoutChromatic, false);
        } else {
            saved = kLayoutChromatic;
        }
    } else if (mode != kViewModeVivisonic && fromSpectrum) {
        // The new mode has to be stored before this point, because setPitchLayout turns Diatonic
        // into Chromatic while the spectrum is the mode or the target. Nothing is done when the
        // layout already agrees with the remembered one.
        if ((layout == kLayoutDiatonic || layoutTarget == kLayoutDiatonic) && saved == kLayoutChromatic)
            setPitchLayout(kLayoutChromatic, false);
        else if (layout == kLayoutChromatic && saved == kLayoutDiatonic)
            setPitchLayout(kLayoutDiatonic, false);
    }
    // Only a style with bit 1 set pauses playback here; a change of style pauses it whatever the
    // style was.
    if (noteDisplayStyleValue() & 1) pauseForViewChange();
    invalidateView();
}

// A toggle during a change-over goes back from where the change is going,
// so that pressing and releasing F5 or F6 leaves the view as it was.
void toggleViewMode() {
    // The target is asked first because the stored mode holds both bits during a change-over and
    // would equal neither mode.
    const std::uint32_t shown = state.viewAnimation.mode.target ? state.viewAnimation.mode.target : viewModeValue();
    setViewMode(shown == kViewModeTranscription ? kViewModeVivisonic : kViewModeTranscription, false);
}

void setPitchLayout(std::uint32_t layout, bool menuOnly) {
    // The spectrum view is always Chromatic. The tick marks show the layout
    // that takes effect.
    if (layout == kLayoutDiatonic &&
        (viewModeValue() == kViewModeVivisonic || state.viewAnimation.mode.target == kViewModeVivisonic))
        layout = kLayoutChromatic;
    // Set after the substitution above, so a request for Diatonic in the spectrum view ticks
    // Chromatic.
    state.checkDiatonic = layout == kLayoutDiatonic;
    state.checkChromatic = layout == kLayoutChromatic;
    if (WaveViewPort* port = waveViewPort()) port->toolbarStateChanged();
    if (menuOnly) return;
    const std::uint32_t old = pitchLayoutValue();
    // As with the mode, old and new bits are held together until the change-over completes. Asking
    // again for a layout while its change-over runs restarts the clock, since the combined value
    // differs from the single one.
    if (waveViewExists() && old != layout) {
        view().pitchLayout = static_cast<std::int32_t>(old | layout);
        state.viewAnimation.layout = {layout, getTimeCs()};
    } else {
        view().pitchLayout = static_cast<std::int32_t>(layout);
    }
    invalidateView();
}

void togglePitchLayout() {
    // The layout being approached counts as the one shown, so a second press during the
    // change-over turns back.
    const std::uint32_t shown =
        state.viewAnimation.layout.target ? state.viewAnimation.layout.target : pitchLayoutValue();
    setPitchLayout(shown == kLayoutDiatonic ? kLayoutChromatic : kLayoutDiatonic, false);
}

void setNoteDisplayStyle(std::uint32_t style, bool menuOnly) {
    state.checkStyleMidi = (style & 1) != 0;
    state.checkStyleAudio = (style & 2) != 0;
    if (WaveViewPort* port = waveViewPort()) port->toolbarStateChanged();
    if (menuOnly) return;
    // Whatever was asked, the style becomes 1: style 2 comes only from the
    // settings, project files and undo steps.
    const std::uint32_t present = noteDisplayStyleValue();
    // For example, style 2 is stored as 2 | 1 = 3 with target 1, and completeViewChangeOvers later
    // leaves 1. Style 1 starts no change-over.
    if (waveViewExists() && present != 1) {
        view().noteDisplayStyle = static_cast<std::int32_t>(present | 1);
        state.viewAnimation.style = {1, getTimeCs()};
    } else {
        view().noteDisplayStyle = 1;
    }
    pauseForViewChange();
    invalidateView();
    updateWaveViewCursor();
}

void toggleNoteDisplayStyle() {
    const std::uint32_t shown =
        state.viewAnimation.style.target ? state.viewAnimation.style.target : noteDisplayStyleValue();
    setNoteDisplayStyle(shown == 2 ? 1 : 2, false);
}

// Ends each change-over that is due by storing its target alone, which drops the old bits. The
// caller acts on the result, since nothing is repainted here.
bool completeViewChangeOvers(std::int64_t now) {
    bool completed = false;
    const auto complete = [&](ViewChangeOver& c, std::int32_t& value) {
        // Target 0 means no change-over. One started at tick 500 is still running at 509 and
        // completes at 510.
        if (c.target == 0 || now - c.start < kChangeOverTicks) return;
        value = static_cast<std::int32_t>(c.target);
        c.target = 0;
        completed = true;
    };
    complete(state.viewAnimation.style, view().noteDisplayStyle);
    complete(state.viewAnimation.mode, view().viewMode);
    complete(state.viewAnimation.layout, view().pitchLayout);
    return completed;
}

// Gives the caller the shortest wait before completeViewChangeOvers has something to do. Started
// at 500 and asked at 504, the answer is 6.
std::int64_t ticksUntilChangeOverDue(std::int64_t now) {
    std::int64_t due = -1;
    for (const ViewChangeOver* c : {&state.viewAnimation.style, &state.viewAnimation.mode, &state.viewAnimation.layout}) {
        if (c->target == 0) continue;
        // An overdue change-over counts as 0, so a negative result is left to mean that none is
        // pending.
        const std::int64_t left = std::max<std::int64_t>(0, c->start + kChangeOverTicks - now);
        due = due < 0 ? left : std::min(due, left);
    }
    return due;
}

// ---------------------------------------------------------------- filter and grid

float noteFilterPercent() { return view().noteFilterPercent; }

// The control runs against the stored percentage and at half its scale: control 0 stores 200, 25
// stores 150 and 100 stores 0. Values outside 0 to 100 are clamped. Returns false, with no undo
// step, when the value stays the same.
bool setNoteFilterPercent(int controlValue) {
    const float f = std::clamp(static_cast<float>(controlValue) * 200.0f / 100.0f, 0.0f, 200.0f);
    const float value = 200.0f - f;
    if (value == view().noteFilterPercent) return false;
    // The undo step comes before the write so that it holds the old filter value.
    if (const auto& undo = waveFeedServices().saveUndoStep) undo();
    view().noteFilterPercent = value;
    return true;
}

int noteFilterControlValue() {
    // The inverse of setNoteFilterPercent, rounded to the nearest whole step: 150 gives 75.5, cut
    // to 75, and so control value 25. A stored value that would fall outside the control's range
    // ends at 0 or 100.
    const int a = static_cast<int>(std::trunc(view().noteFilterPercent / 200.0f * 100.0f + 0.5f));
    return a <= 100 ? 100 - std::max(a, 0) : 0;
}

// One finest note value serves the slider, the rhythm grid, the snapping and
// the rhythm analysis (which sets it when it detects the finest value in
// use); the document keeps a copy of the slider's choice for its file.
std::uint8_t finestNoteValue() { return static_cast<std::uint8_t>(rhythmState().finestNoteValue); }

// Slider positions 0 to 3 stand for 2, 4, 8 and 16; any other index, negative ones included, gives
// 32. An unchanged value returns false and saves no undo step.
bool setFinestNoteValue(int index) {
    static constexpr std::uint8_t kValues[4] = {2, 4, 8, 16};
    const std::uint8_t value = index >= 0 && index < 4 ? kValues[index] : 32;
    if (value == finestNoteValue()) return false;
    // Saved first, while both the rhythm state and the document's copy still hold the old value.
    if (const auto& undo = waveFeedServices().saveUndoStep) undo();
    rhythmState().finestNoteValue = value;
    view().verticalZoom = value;
    return true;
}

int finestNoteValueIndex() {
    switch (finestNoteValue()) {
        case 2: return 0;
        case 4: return 1;
        case 8: return 2;
        case 32: return 4;
        // 16 lands here, and so does a value that has no slider position of its own.
        default: return 3;
    }
}

// A note passes when both of its confidence bytes are at or below the limits, so a higher
// percentage lets more notes through. At 100 the limits are 122 and 64, at 200 both are 255, and
// at 0 both are 0.
bool isNoteValid(const NoteRecord& note) {
    // The two confidence limits of the filter, worked out again only when
    // the filter changes (every pass over a track asks for each note).
    struct Limits {
        // NaN equals nothing, so the first call on each thread works the limits out.
        float percent = std::numeric_limits<float>::quiet_NaN();
        int overlap = 0, masking = 0;
    };
    // One cache for each thread, so passes on different threads don't overwrite each other's
    // limits.
    thread_local Limits limits;
    const float f = view().noteFilterPercent;
    if (!(f == limits.percent)) {
        float a = 0.0f, b = 0.0f;
        // Two straight lines that meet at 100 percent, where both give 0.48 and 0.25, so the
        // filter has no jump there. At 50 percent the lower line gives 0.24 and 0.125, which
        // become the limits 61 and 32.
        if (f >= 100.0f) {
            a = (f - 100.0f) * 0.52f / 100.0f + 0.48f;
            b = (f - 100.0f) * 0.75f / 100.0f + 0.25f;
        } else {
            a = f * 0.48f / 100.0f;
            b = f * 0.25f / 100.0f;
        }
        const auto level = [](float v) { return std::clamp(static_cast<int>(std::trunc(v * 255.0f + 0.5f)), 0, 255); };
        limits = {f, level(a), level(b)};
    }
    return note.confidence[kOverlapConfidence] <= limits.overlap && note.confidence[kMaskingConfidence] <= limits.masking;
}

// ---------------------------------------------------------------- selection
// Selections, edit ranges and joins go by a note's sounding times, where it is
// heard; its notated times are the rhythm grid's rounding of them.

void selectNoteEntry(const TrackRecord& t, std::int32_t note, int entry) {
    // Keeps the list sorted and free of doubles, which the binary search in isNoteEntrySelected
    // and the front and back reads of the range queries rely on. A full list ignores the request.
    auto& sel = state.noteSelection;
    if (sel.size() >= kMaxNoteSelection) return;
    // The bounds are checked only for the percussion marks. They are set before the test for
    // doubles, so selecting an entry again marks its events again.
    if (validNoteIndex(t, note) && entry >= 0 && entry < kMaxChordEntries)
        markPercussionEvents(t.notes[note].chordEntries[entry]);
    const NoteSelectionEntry e{note, static_cast<std::uint8_t>(entry)};
    // Sorted insertion: the order that repeated bubble passes give.
    const auto at = std::lower_bound(sel.begin(), sel.end(), e, lessEntry);
    if (at != sel.end() && *at == e) return;
    sel.insert(at, e);
}

// Returns the index the entry had before it was removed, or the size of the list when it was not
// selected.
std::size_t deselectNoteEntry(std::int32_t note, int entry) {
    auto& sel = state.noteSelection;
    const NoteSelectionEntry e{note, static_cast<std::uint8_t>(entry)};
    const auto at = std::find(sel.begin(), sel.end(), e);
    const auto position = static_cast<std::size_t>(at - sel.begin());
    if (at != sel.end()) sel.erase(at);
    return position;
}

void toggleNoteEntry(const TrackRecord& t, std::int32_t note, int entry) {
    if (isNoteEntrySelectedInCurrentTrack(note, entry)) deselectNoteEntry(note, entry);
    else selectNoteEntry(t, note, entry);
}

void selectNoteChord(const TrackRecord& t, std::int32_t note) {
    if (!validNoteIndex(t, note)) return;
    const int count = t.notes[note].chordEntryCount;
    for (int i = 0; i < count; ++i) selectNoteEntry(t, note, i);
}

void deselectNoteChord(const TrackRecord& t, std::int32_t note) {
    if (!validNoteIndex(t, note)) return;
    const int count = t.notes[note].chordEntryCount;
    for (int i = 0; i < count; ++i) deselectNoteEntry(note, i);
}

void toggleNoteChord(const TrackRecord& t, std::int32_t note) {
    // Only a wholly selected chord is deselected; one that is partly selected is completed first.
    if (isNoteSelected(trackDocument().currentTrack, note)) deselectNoteChord(t, note);
    else selectNoteChord(t, note);
}

void clearNoteSelection() {
    state.noteSelection.clear();
    // Percussion events carry their selection in their own flag, outside the list, so they have to
    // be cleared separately.
    if (currentTrackRecord().percussionEvents) deselectPercussionEvents();
}

void selectAllNotes() {
    clearNoteSelection();
    TrackRecord& t = currentTrackRecord();
    // Goes by note index and doesn't ask isNoteValid, so notes the filter rejects are selected
    // too. The rising order puts each new entry at the end of the list.
    for (std::uint32_t n = 0; n < t.noteCount; ++n) selectNoteChord(t, static_cast<std::int32_t>(n));
    if (t.percussionEvents)
        for (std::uint32_t i = 0; i < t.percussionEventCount; ++i) t.percussionEvents[i].selected = 1;
}

void selectNotesInTimeSelection(const TrackRecord& t, bool overlapping) {
    clearNoteSelection();
    const TimeSelection& ts = state.timeSelection;
    for (std::uint32_t n = 0; n < t.noteCount; ++n) {
        const NoteRecord& note = t.notes[n];
        if (!isNoteValid(note)) continue;
        // Overlapping takes a note that touches the range, otherwise the whole note must lie
        // within it. With 1.0 to 2.0 selected, a note sounding from 0.5 to 1.2 is taken only when
        // overlapping. The 0.0001 s margin absorbs float rounding at the edges.
        const bool inside = overlapping ? note.soundEnd >= ts.start - 0.0001f && note.soundStart <= ts.end + 0.0001f
                                        : note.soundStart >= ts.start - 0.0001f && note.soundEnd <= ts.end + 0.0001f;
        if (inside) selectNoteChord(t, static_cast<std::int32_t>(n));
    }
}

// With reset the range is built anew from the selected notes; without it an existing range only
// grows to take them in. Notes sounding 1.0 to 1.5 and 2.0 to 2.8 give 1.0 to 2.8.
void setTimeSelectionFromNotes(const TrackRecord& t, bool reset) {
    TimeSelection& ts = state.timeSelection;
    if (reset) {
        ts.active = false;
        ts.start = ts.end = -1.0f;
    }
    const auto& sel = state.noteSelection;
    const auto noteOf = [&](const NoteSelectionEntry& e) -> const NoteRecord* {
        return validNoteIndex(t, e.note) ? &t.notes[e.note] : nullptr;
    };
    // A real start is needed before the loop, since the minimum of -1 and any sounding time would
    // stay -1.
    if ((reset || ts.start < 0.0f || ts.end < 0.0f) && !sel.empty()) {
        if (const NoteRecord* n = noteOf(sel.front())) {
            ts.start = n->soundStart;
            ts.end = n->soundEnd;
        }
    }
    for (const NoteSelectionEntry& e : sel) {
        if (const NoteRecord* n = noteOf(e)) {
            ts.start = std::min(ts.start, n->soundStart);
            ts.end = std::max(ts.end, n->soundEnd);
        }
    }
    // Set even with no note selected. After a reset the range is then -1 to -1, which
    // getEditTimeRange and trackSelectionExists both treat as nothing.
    ts.active = true;
}

// Leaves the note and time selections as they are.
void resetViewSelectionState() {
    state.barlineSelection.clear();
    state.headerSelection = {};
}

bool isNoteEntrySelectedInCurrentTrack(std::int32_t note, int entry) {
    return isNoteEntrySelected(trackDocument().currentTrack, note, entry);
}

namespace {

// In a range selection, the track's note whose time (as `timeOf` reads it
// from the note) lies in the selected time; false for a track left out of
// the selected tracks.
template <typename TimeOf>
bool inTimeRange(std::uint32_t track, std::int32_t note, TimeOf timeOf) {
    const TimeSelection& ts = state.timeSelection;
    const TrackDocumentState& d = trackDocument();
    // An empty range takes nothing, although the start margin below would otherwise let a note
    // just before it through.
    if (ts.start == ts.end) return false;
    if (track >= kMaxTracks) return false;
    // With no track selected all tracks take part; as soon as one is selected, only the selected
    // ones do.
    const bool anySelected = std::any_of(std::begin(d.trackSelected), std::end(d.trackSelected),
                                         [](std::uint8_t s) { return s != 0; });
    if (anySelected && !d.trackSelected[track]) return false;
    const TrackRecord& t = trackRecord(track);
    if (note < 0 || static_cast<std::uint32_t>(note) >= t.noteCount) return false;
    const float start = timeOf(t, t.notes[note]);
    // The end is exclusive, so a note starting exactly on it belongs to a range that begins there.
    // In 4.0 to 8.0 a note at 4.0 is in and one at 8.0 is out.
    return ts.start - 0.0001f <= start && start < ts.end;
}

}  // namespace

bool isNoteEntryTakenWithTime(std::int32_t note, int entry) {
    // Whatever counts as selected is taken first; the rest only adds notes that begin slightly
    // early, and only in a range selection.
    if (isNoteEntrySelectedInCurrentTrack(note, entry)) return true;
    if (note < 0 || entry < 0 || !state.timeSelection.rangeMode) return false;
    // A recorded note's sound may begin a block or so before the barline it
    // is written at; a selection from that barline takes it, at its written
    // start. A note written before the selection's start stays out.
    const float from = state.timeSelection.start;
    return inTimeRange(trackDocument().currentTrack, note, [from](const TrackRecord& t, const NoteRecord& n) {
        // With a selection from 4.0 and blocks of 0.05 s, a sound at 3.95 lies within the two
        // blocks back to 3.9, so the written start decides: written at 4.0 the note is taken,
        // written at 3.9 it is not.
        return n.soundStart < from && n.soundStart >= from - 2.0 * t.blockDuration ? n.start : n.soundStart;
    });
}

bool isNoteEntrySelected(std::uint32_t track, std::int32_t note, int entry) {
    if (note < 0 || entry < 0) return false;
    const TimeSelection& ts = state.timeSelection;
    const TrackDocumentState& d = trackDocument();
    // In a range selection the entry number plays no further part: all entries of a note share its
    // answer, and the note list isn't consulted.
    if (ts.rangeMode)
        return inTimeRange(track, note, [](const TrackRecord&, const NoteRecord& n) { return n.soundStart; });
    // The list holds no track number, so it can speak only for the current track.
    if (track != d.currentTrack) return false;
    const NoteSelectionEntry e{note, static_cast<std::uint8_t>(entry)};
    return std::binary_search(state.noteSelection.begin(), state.noteSelection.end(), e, lessEntry);
}

bool isNoteSelected(std::uint32_t track, std::int32_t note) {
    if (track >= kMaxTracks || note < 0 || static_cast<std::uint32_t>(note) >= trackRecord(track).noteCount)
        return false;
    const int count = trackRecord(track).notes[note].chordEntryCount;
    // Stops at the first entry that is not selected, unlike isNoteSelectedInCurrentTrack, which
    // stops at the first that is.
    for (int i = 0; i < count; ++i)
        if (!isNoteEntrySelected(track, note, i)) return false;
    return true;
}

bool isNoteSelectedInCurrentTrack(const TrackRecord& t, std::int32_t note) {
    if (!validNoteIndex(t, note)) return false;
    const int count = t.notes[note].chordEntryCount;
    for (int i = 0; i < count; ++i)
        if (isNoteEntrySelectedInCurrentTrack(note, i)) return true;
    return false;
}

bool findNoteEntryByAddress(std::uint32_t track, const ChordEntry* address, std::int32_t& note, int& entry) {
    note = -1;
    entry = -1;
    if (track >= kMaxTracks || !address) return false;
    const TrackRecord& t = trackRecord(track);
    for (std::uint32_t n = 0; n < t.noteCount; ++n) {
        const NoteRecord& r = t.notes[n];
        for (int i = 0; i < r.chordEntryCount; ++i) {
            // Compares addresses, not contents: the pointer must lead into the track's own note
            // data, and a copy of an entry is not found. On failure note and entry stay -1.
            if (&r.chordEntries[i] == address) {
                note = static_cast<std::int32_t>(n);
                entry = i;
                return true;
            }
        }
    }
    return false;
}

bool isEntryAddressSelected(std::uint32_t track, const ChordEntry* address) {
    std::int32_t note = -1;
    int entry = -1;
    return findNoteEntryByAddress(track, address, note, entry) && isNoteEntrySelected(track, note, entry);
}

void getSelectedNoteRange(std::int32_t& lowest, std::int32_t& highest) {
    const auto& sel = state.noteSelection;
    // An empty selection gives 0 and 0, the same as note 0 alone, so callers that care must test
    // for emptiness themselves.
    if (sel.empty()) {
        lowest = highest = 0;
        return;
    }
    // The list is sorted by note, so its two ends are the lowest and highest index.
    lowest = sel.front().note;
    highest = sel.back().note;
}

int selectedNoteCount() {
    int count = 0;
    std::int32_t last = -1;
    for (const NoteSelectionEntry& e : state.noteSelection) {
        // Entries of one note stand together in the sorted list, so counting the changes of note
        // is enough: (3,0), (3,1), (5,0) gives 2.
        if (count == 0 || e.note != last) ++count;
        last = e.note;
    }
    return count;
}

void getSelectedPitchRange(const TrackRecord& t, std::int32_t note, int& lowest, int& highest) {
    // These start values remain when no entry of the note is selected, so a lowest above the
    // highest means there is no range.
    lowest = 255;
    highest = 0;
    if (!validNoteIndex(t, note)) return;
    const NoteRecord& r = t.notes[note];
    for (const NoteSelectionEntry& e : state.noteSelection) {
        // Skips a selected entry number that the note doesn't have, which would read past its
        // chord.
        if (e.note != note || e.entry >= r.chordEntryCount) continue;
        lowest = std::min<int>(lowest, r.chordEntries[e.entry].pitch);
        highest = std::max<int>(highest, r.chordEntries[e.entry].pitch);
    }
}

bool findSelectedBarline(std::int32_t barline, std::size_t& position) {
    if (barline < 0) return false;
    const auto& sel = state.barlineSelection;
    // The barline list is unordered, so this is a linear search. position is written only on
    // success.
    const auto at = std::find(sel.begin(), sel.end(), barline);
    if (at == sel.end()) return false;
    position = static_cast<std::size_t>(at - sel.begin());
    return true;
}

void getSelectedBarlineRange(std::int32_t& lowest, std::int32_t& highest) {
    const auto& sel = state.barlineSelection;
    if (sel.empty()) {
        lowest = highest = 0;
        return;
    }
    // Both ends have to be searched for, because barlines are not kept in order as notes are.
    const auto [lo, hi] = std::minmax_element(sel.begin(), sel.end());
    lowest = *lo;
    highest = *hi;
}

// ---------------------------------------------------------------- time selection

bool isTimeSelectionActive() { return state.timeSelection.active; }

// Stores the times as given, without ordering or limiting them. The bar positions and the range
// mode keep their values, so a caller that needs them changed must set them too.
void setTimeSelection(double start, double end) {
    TimeSelection& ts = state.timeSelection;
    ts.start = static_cast<float>(start);
    ts.end = static_cast<float>(end);
    ts.active = true;
}

void collapseTimeSelection() {
    TimeSelection& ts = state.timeSelection;
    // The selection stays active as a single point; in range mode equal times then select no
    // notes.
    ts.end = ts.start;
    ts.endBar = ts.startBar;
}

float selectionStartTime(bool orSongEnd) {
    const TimeSelection& ts = state.timeSelection;
    // The time selection comes first, then the first selected note, then the fallback the caller
    // chose: the song's end or 0.
    if (ts.active && ts.start >= 0.0f) return ts.start;
    if (!state.noteSelection.empty()) {
        const std::int32_t n = state.noteSelection.front().note;
        const TrackRecord& t = currentTrackRecord();
        if (validNoteIndex(t, n)) return t.notes[n].soundStart;
    }
    return orSongEnd ? songEnd() : 0.0f;
}

float selectionEndTime() {
    const TimeSelection& ts = state.timeSelection;
    if (ts.active && ts.end >= 0.0f) return ts.end;
    if (!state.noteSelection.empty()) {
        const std::int32_t n = state.noteSelection.back().note;
        const TrackRecord& t = currentTrackRecord();
        if (validNoteIndex(t, n)) return t.notes[n].soundEnd;
    }
    return songEnd();
}

float selectionStartBar() {
    const float t = selectionStartTime(true);
    // Only a time more than 1 ms before the song's end is converted. Beyond that the time can't
    // tell the bars apart, so the stored bar position is used, and failing that the bar count of
    // the track mostBarredTrack names.
    if (t < songEnd() - 0.001f) return secondsToBarPosition(t);
    if (state.timeSelection.startBar >= 0.0f) return state.timeSelection.startBar;
    return static_cast<float>(trackRecord(static_cast<std::uint32_t>(mostBarredTrack())).barCount);
}

float selectionEndBar() {
    const float t = selectionEndTime();
    if (t < songEnd() - 0.001f) return secondsToBarPosition(t);
    if (state.timeSelection.endBar >= 0.0f) return state.timeSelection.endBar;
    return static_cast<float>(trackRecord(static_cast<std::uint32_t>(mostBarredTrack())).barCount);
}

// Looks at the time selection first, then the selected notes, then the barlines, and the first
// that exists decides. Times that can't be told stay -1, even where the result is kEditRangeNotes,
// so callers must check them.
int getEditTimeRange(double& start, double& end) {
    start = end = -1.0;
    const TimeSelection& ts = state.timeSelection;
    const TrackRecord& t = currentTrackRecord();
    if (ts.rangeMode || ts.active) {
        if (ts.start < 0.0f || ts.end < 0.0f) return kEditRangeNone;
        // Filled in before the length test, so a point or a very short selection still reports its
        // place along with kEditRangeNone.
        if (ts.active) {
            start = ts.start;
            end = ts.end;
        }
        // The range must be longer than half a block to count as time. With blocks of 0.1 s, 2.00
        // to 2.04 gives none and 2.00 to 2.06 gives kEditRangeTime.
        return ts.start + t.blockDuration / 2.0 < ts.end ? kEditRangeTime : kEditRangeNone;
    }
    if (!state.noteSelection.empty()) {
        const std::int32_t lo = state.noteSelection.front().note, hi = state.noteSelection.back().note;
        if (validNoteIndex(t, lo) && validNoteIndex(t, hi)) {
            start = t.notes[lo].soundStart;
            end = t.notes[hi].soundEnd;
        }
        return kEditRangeNotes;
    }
    if (!state.barlineSelection.empty()) {
        std::int32_t lo = 0, hi = 0;
        getSelectedBarlineRange(lo, hi);
        // A barline index outside the track gives -1, which marks that end as unknown.
        const auto barTime = [&](std::int32_t i) {
            return i >= 0 && static_cast<std::uint32_t>(i) < t.barCount ? t.barEndTimes[i] : -1.0f;
        };
        start = barTime(lo);
        end = barTime(hi);
        return kEditRangeNotes;
    }
    return kEditRangeNone;
}

bool canJoinSelectedNotes(const TrackRecord& t) {
    const auto& sel = state.noteSelection;
    if (sel.size() < 2) return false;
    for (std::size_t i = 1; i < sel.size(); ++i) {
        if (!validNoteIndex(t, sel[i - 1].note) || !validNoteIndex(t, sel[i].note)) return false;
        // Each entry may start at most 1 s after the previous one's note stops sounding: after an
        // end at 2.0, a start at 2.9 can be joined and one at 3.1 can't. Two entries of the same
        // chord pass, being compared with their own note.
        if (t.notes[sel[i].note].soundStart > t.notes[sel[i - 1].note].soundEnd + 1.0f) return false;
    }
    return true;
}

bool trackSelectionExists() {
    const TimeSelection& ts = state.timeSelection;
    return !state.noteSelection.empty() || (ts.active && ts.start >= 0.0f && ts.end > ts.start);
}

int firstSelectedTrack() {
    const TrackDocumentState& d = trackDocument();
    // The lowest track index wins; -1 when no track is selected.
    for (std::uint32_t i = 0; i < kMaxTracks; ++i)
        if (d.trackSelected[i]) return static_cast<int>(i);
    return -1;
}

int selectedTrackCount() {
    const TrackDocumentState& d = trackDocument();
    return static_cast<int>(std::count_if(std::begin(d.trackSelected), std::end(d.trackSelected),
                                          [](std::uint8_t s) { return s != 0; }));
}

// ---------------------------------------------------------------- feedback

std::string waveViewCaption() {
    const TrackDocumentFile& file = trackDocumentFile();
    // The file the document was last saved to or opened from (for a document
    // saved as MIDI, the file of the chosen timing); a document that has none
    // yet is named after the audio it was opened from, or by its title
    // ("Backup" for a restored backup).
    std::string name = file.documentPath.filename().string();
    if (file.origin == TrackDocumentOrigin::Midi) {
        const TrackMidiExportState& saves = trackMidiExportState();
        const std::filesystem::path& saved = saveOptions().saveTiming == 1   ? saves.performanceMidiPath
                                             : saveOptions().saveTiming == 2 ? saves.vivisonicMidiPath
                                                                             : saves.scoreMidiPath;
        // A timing that has no saved file yet keeps the name found above.
        if (!saved.empty()) name = saved.filename().string();
    }
    if (name.empty()) name = documentSourcePath().filename().string();
    if (name.empty()) name = file.documentTitle;
    char percent[32];
    // A horizontal zoom of 4 is shown as 100 percent and one of 6 as 150; fractions are cut off,
    // not rounded.
    std::snprintf(percent, sizeof percent, "%d", static_cast<int>(std::trunc(horizontalZoom() * 100.0f / 4.0f)));
    std::string caption = name + loadResString(10182) + loadResString(10091) + loadResString(10183) + percent +
                          loadResString(10188);
    if (!isTrackDocumentSaved()) caption += loadResString(10195);
    return caption;
}

void updateWaveViewCaption() {
    // Nothing is built or set until the main window is open.
    if (!inputAssistantState().mainWindowOpen) return;
    if (WaveViewPort* port = waveViewPort()) port->setCaption(waveViewCaption());
}

// The order of the tests is the priority: an open modal window, then the time band, then work in
// progress, then the hover service's own choice, with the standard cursor last.
ViewCursor waveViewCursor(bool overTimeBand) {
    WaveViewPort* port = waveViewPort();
    if (port && port->modalUiOpen()) return ViewCursor::Standard;
    if (overTimeBand) return ViewCursor::TimeBand;
    const InputFeedState& s = inputFeedState();
    const bool waveData = currentTrackRecord().blockCount > 0 || s.openingFile || s.captureActive;
    // The busy cursor shows while a file opens, while a running capture still has a start pending
    // (0 or more), and during a MIDI device recording.
    if ((waveData && (s.openingFile || (s.captureActive && s.captureStartPending >= 0))) || s.midiDeviceRecording)
        return ViewCursor::AppStarting;
    if (const auto& hover = waveViewInputServices().hoverCursor) return hover();
    return ViewCursor::Standard;
}

void updateWaveViewCursor() {
    WaveViewPort* port = waveViewPort();
    if (!port) return;
    const WaveViewLayout& l = waveViewLayout();
    const ViewRect client = port->clientRect();
    // The band is the strip at the bottom of the client area, with the bottom edge itself
    // excluded: a bottom of 600 and a strip of 40 cover 560 up to, but not including, 600. A mouse
    // outside the client area never counts.
    const bool overTimeBand = l.mouseY >= client.bottom - l.bottomStripHeight && l.mouseY < client.bottom &&
                              !l.mouseOutsideClient;
    port->setCursorShape(waveViewCursor(overTimeBand));
}

void setArrowCursor() {
    // Bypasses the choice made by waveViewCursor; the next updateWaveViewCursor replaces the
    // shape.
    if (WaveViewPort* port = waveViewPort()) port->setCursorShape(ViewCursor::Standard);
}

std::string formatMinSec(double seconds) {
    if (seconds < 0.0) seconds = 0.0;
    const int minutes = static_cast<int>(seconds / 60.0);
    char text[32];
    // Seconds are padded to two digits before the point, so 125.25 becomes 2:05.25. Negative times
    // have already been raised to 0 and read 0:00.00.
    std::snprintf(text, sizeof text, "%d:%05.2f", minutes, std::fmod(seconds, 60.0));
    return text;
}

}  // namespace cx
