#include "trackview/track_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/percussion/percussion_events.h"
#include "playback/wave_level_envelope.h"
#include "rhythm/bar_container.h"
#include "rhythm/rhythm_reanalysis.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_undo_journal.h"
#include "trackview/bar_alignment.h"
#include "trackview/bar_insertion.h"
#include "trackview/barline_propagation.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/note_order.h"
#include "trackview/paint_frame.h"
#include "trackview/scroll_zoom.h"
#include "trackview/split_join.h"
#include "trackview/track_editor_hooks.h"
#include "trackview/track_undo_ring.h"
#include "trackview/undo_commands.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"
#include "trackview/wave_view_port.h"

namespace cx {

namespace {

constexpr int kMaximumTracksText = 10669;
constexpr int kCompositionNameText = 10670;
// Rhythm edit kinds: the end of the track may have moved; a whole track.
constexpr std::uint32_t kDeleteEditFlags = 0x2;
constexpr std::uint32_t kWholeTrackEditFlags = 0x401;

// The tempo page was cancelled once: later tracks are not asked for an
// instrument either.
bool tempoDialogCancelled = false;
int compositionCounter = 0;

float songLengthOf(const TrackRecord& t) { return static_cast<float>(t.blockCount * t.blockDuration); }

void invalidateView() {
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
}

// The normal application mode: neither back end nor the tray's helper mode.
bool normalApplicationMode() {
    const InputAssistantState& m = inputAssistantState();
    return m.startedAsApplication && m.mainWindowOpen;
}

std::u16string defaultInstrumentName() {
    const char16_t* name = trackDocument().defaultInstrumentName;
    return std::u16string(name, std::find(name, name + kInstrumentNameLength, u'\0'));
}

// Makes a track current for the moment; returns the one that was.
std::uint32_t switchTo(std::uint32_t track) {
    TrackDocumentState& d = trackDocument();
    const std::uint32_t previous = d.currentTrack;
    if (track == previous) return previous;
    freeTrackBlockWindow(false);
    d.currentTrack = track;
    resetTrackView(track);
    return previous;
}

void copyBarlines(TrackRecord& to, const TrackRecord& from) {
    const std::uint32_t n = std::min(from.barCount, kMaxBarlines);
    to.barCount = n;
    std::copy_n(from.barEndTimes, n, to.barEndTimes);
    std::fill_n(to.barFitValues, n, 0.0);
    to.firstBarTime = from.firstBarTime;
    to.laidFirstBarTime = from.laidFirstBarTime;
}

// Lengthens the current track t with blank time at its end up to `length`;
// false (the track as it was, the user told) when its audio could not be.
bool extendCurrentTrackTo(const TrackRecord& t, float length) {
    const float now = songLengthOf(t);
    return length <= now + t.blockDuration / 2.0 || insertBlankTime(now, length - now, false);
}

}  // namespace

// ---------------------------------------------------------------- selecting

bool selectTrack(std::uint32_t track, bool anchorAtPointer) {
    TrackDocumentState& d = trackDocument();
    // No switch while input or unbounded playback runs, nor to a track that does not exist.
    if (isAudioInputBusy() || unboundedPlaybackRunning() || track >= d.trackCount) return false;
    const std::uint32_t old = d.currentTrack;
    // The harmonic-group display belongs to the first track of polyphonic recognition.
    editorState().harmonicGroupDisplay = track == 0 && !audioInputOptions().monophonicRecognition;
    // The time selection keeps its bars.
    TimeSelection& ts = editorState().timeSelection;
    if (ts.start >= 0.0f) {
        ts.startBar = secondsToBarPosition(ts.start);
        ts.endBar = secondsToBarPosition(ts.end);
    }
    // The old track's block window is freed.
    freeTrackBlockWindow(false);
    // The musical place under the anchor stays there.
    const bool bothFollow = old < d.trackCount && (trackRecord(old).flags & kTrackFollowsReferenceBars) &&
                            (trackRecord(track).flags & kTrackFollowsReferenceBars);
    const bool keepPlace = d.trackCount >= 2 && !bothFollow && old != track && old < d.trackCount;
    int anchorX = 0;
    float anchorTime = 0.0f;
    if (keepPlace) {
        const WaveViewPort* port = waveViewPort();
        const int clientWidth = port ? port->clientRect().width() : 0;
        anchorX = anchorAtPointer ? waveViewLayout().mouseX
                                  : timeAxisStart() + std::max(0, clientWidth - timeAxisStart()) / 2;
        anchorTime = static_cast<float>(contentXToTime(anchorX + horzScrollPos()));
    }
    // The new track becomes current and its view is reset.
    d.currentTrack = track;
    refreshLiveRecordedTrack(trackRecord(track));
    resetTrackView(track);
    buildWaveLevelEnvelope();
    updateHasLoudnessFlags();
    setTrackInstrument(std::nullopt, false);
    if (!editorInMidiDriverMode() && !inputAssistantState().vstSession) d.timing.timeSignature.tempo = songTempoBpm();
    getBarContainer().rebuild({trackRecord(track), d.timing.timeSignature});
    clearNoteSelection();
    deselectPercussionEvents();
    editorState().barlineSelection.clear();
    if (keepPlace) {
        const float there = mapTimeToTrackBars(anchorTime, track, old);
        storeHorzScrollPos(std::max(0, static_cast<int>(timeToContentX(there)) - anchorX));
    }
    // The time selection stays as a point at its start bar.
    if (!ts.rangeMode) {
        if (ts.startBar >= 0.0f) {
            const float at = barPositionToSeconds(ts.startBar);
            const bool inside = at < songLengthOf(trackRecord(track));
            ts.active = true;
            ts.start = ts.end = inside ? at : -1.0f;
        } else {
            ts.active = false;
            ts.start = ts.end = -1.0f;
        }
    }
    // The scroll range and position follow the new track.
    updateHorzScrollRange();
    scrollToTimeAndTrack(static_cast<int>(track), -1.0, false);
    wavePaintState().previousReferenceTrack = static_cast<int>(old);
    scrollToTrackPitch(timeAxisStart() + horzScrollPos(), false);
    invalidateView();
    updateVertScrollBars(false);
    return true;
}

// ---------------------------------------------------------------- creating

void resetNewTrackFlowMemory() {
    tempoDialogCancelled = false;
    compositionCounter = 0;
}

bool createNewTrack(std::uint32_t position, bool withBars, bool withAudioFiles, bool skipDialogs,
                    int instrumentDialogMode) {
    TrackDocumentState& d = trackDocument();
    // Any drag and press-and-hold end.
    waveViewPointerState().dragMode = 0;
    if (const auto& cancel = recordingServices().cancelPressHold) cancel();
    // No new track while input or unbounded playback runs, beyond the last position or the track limit.
    if ((isAudioInputBusy() && !editorInBackEndMode()) || unboundedPlaybackRunning() || position > d.trackCount)
        return false;
    if (d.trackCount >= kMaxTracks) {
        showInfoMessage(kMaximumTracksText);
        return false;
    }
    // The instrument of the new track is asked for.
    const int mode = instrumentDialogMode >= 0 ? instrumentDialogMode
                                               : (withBars ? kNewTrackCreateMode : kNewTrackInputMode);
    std::optional<std::u16string> instrument;
    if (normalApplicationMode() && !skipDialogs) {
        const TrackEditorHooks& hooks = trackEditorHooks();
        while (true) {
            bool askInstrument = true;
            if (d.trackCount == 0) {
                const int answer = hooks.askTempoAndTimeSignature ? hooks.askTempoAndTimeSignature(mode, withBars)
                                                                  : kTempoDialogToInstrument;
                if (answer == kTempoDialogCancelled) return false;
                if (answer == kTempoDialogFinished) {
                    tempoDialogCancelled = true;
                    askInstrument = false;
                }
            }
            if (!askInstrument || (tempoDialogCancelled && d.trackCount > 0)) break;
            if (!hooks.askInstrument) {
                instrument = mode == kNewTrackPianoMode ? std::u16string(u"Piano") : defaultInstrumentName();
                break;
            }
            instrument = hooks.askInstrument(mode);
            if (instrument) {
                std::fill(std::begin(d.defaultInstrumentName), std::end(d.defaultInstrumentName), u'\0');
                std::copy_n(instrument->begin(), std::min<std::size_t>(instrument->size(), kInstrumentNameLength - 1),
                            d.defaultInstrumentName);
                break;
            }
            if (d.trackCount > 0) return false;
        }
    }
    // The first composed track gives the document its title.
    if (mode == kNewTrackCreateMode && d.trackCount == 0) {
        std::string title = loadResString(kCompositionNameText);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, title.c_str(), ++compositionCounter);
        title = buffer;
        if (title.size() > 4 && title.ends_with(".qcx")) title.resize(title.size() - 4);
        trackDocumentFile().documentTitle = title;
        if (const auto& titles = projectFileServices().setDocumentTitles) titles(title);
    }
    // Adding the track is one undo step.
    const bool stepSaved = d.trackCount > 0 && saveUndoStep({}, false);
    // The track is added.
    const std::uint32_t before = d.trackCount;
    CXAddTrack(position, true, false);
    if (d.trackCount != before + 1) return false;
    TrackRecord& t = trackRecord(position);
    if (!withAudioFiles) t.tempFileNumber = kNoTempFiles;
    // The new track follows the reference bars when another track does.
    bool anyFollows = false;
    for (std::uint32_t i = 0; i < d.trackCount; ++i)
        if (i != position && (trackRecord(i).flags & kTrackFollowsReferenceBars)) anyFollows = true;
    const bool follows = mode == kNewTrackPianoMode || (mode == kNewTrackCreateMode && anyFollows);
    t.flags = static_cast<TrackFlags>(follows ? t.flags | kTrackFollowsReferenceBars
                                              : t.flags & ~kTrackFollowsReferenceBars);
    trackDocumentObservers().notify(&TrackDocumentObserver::waveViewsNeeded);
    t.flags = static_cast<TrackFlags>(t.flags & ~(kTrackNoHiresData | kTrackNoWaveAudio));
    if (!selectTrack(position, false)) {
        d.currentTrack = position;
        resetTrackView(position);
    }
    // The chosen instrument is set.
    if (instrument) setTrackInstrument(*instrument, false);
    // A track made with bars takes the bars and time signature of the most barred track.
    if (withBars) {
        const auto reference = static_cast<std::uint32_t>(mostBarredTrack());
        TimeSignatureRecord& ts = d.timing.timeSignature;
        std::uint32_t bars = kNewTrackBars;
        if (reference == position || d.trackCount < 2 || trackRecord(reference).barCount < 2) {
            ts.tempo = defaultTempo(d);
        } else {
            ts.tempo = songTempoBpm();
            bars = trackRecord(reference).barCount;
        }
        if (ts.tempo > 0 && ts.denominator > 0) {
            const double bar = ts.numerator * 4.0 / ts.denominator * 60.0 / ts.tempo;
            if (!insertBlankTime(0.0f, static_cast<float>(bars * bar), false)) {
                // A track without its bars is not made at all.
                if (!stepSaved || !abandonEdit()) {
                    CXRemoveTrack(position);
                    d.currentTrack = std::min(d.currentTrack, d.trackCount == 0 ? 0 : d.trackCount - 1);
                    if (d.trackCount > 0 && !selectTrack(d.currentTrack, false)) resetTrackView(d.currentTrack);
                }
                invalidateView();
                return false;
            }
            // The new track is the current one.
            t.barCount = 1;
            t.barEndTimes[0] = static_cast<float>(snapSecondsToBlock(bar));
            t.barFitValues[0] = 0.0;
            t.firstBarTime = 0.0f;
            getBarContainer().rebuild({t, ts});
            updateHorzScrollRange();
        }
    }
    // The undo step is complete and the view redrawn.
    markUndoStepDone();
    invalidateView();
    return true;
}

bool createTrackCommand(bool filled) {
    const TrackDocumentState& d = trackDocument();
    const std::uint32_t position = d.trackCount == 0 ? 0 : std::min(d.currentTrack + 1, d.trackCount);
    if (!createNewTrack(position, true, false, false, kNewTrackCreateMode)) return false;
    if (filled) {
        const TrackRecord& t = currentTrackRecord();
        fillTimeWithNotes(d.currentTrack, 0.0, songLengthOf(t), true);
    }
    if (inputAssistantState().mainWindowOpen) saveCrashBackup(true);
    invalidateView();
    return true;
}

// ---------------------------------------------------------------- removing

namespace {

// The track's audio and frequency tables go into the undo step's keeping
// before the track is removed, so that Undo brings them back. False, after
// telling the user, when the step could not keep them: the track stays.
bool keepFilesOfRemovedTrack(std::uint32_t track) {
    if (keepTrackFilesForUndo(static_cast<std::int32_t>(track)) != TrackFilesKept::NotKept) return true;
    showErrorText("The track's audio could not be kept for Undo in the 'Quillmark Shared' folder (the disc may be "
                  "full), so the track is not deleted.");
    return false;
}

}  // namespace

bool removeTrackWithUndo(std::uint32_t track, bool withUndo) {
    TrackDocumentState& d = trackDocument();
    if (track >= d.trackCount || d.trackCount < 2) return false;
    if (withUndo) {
        ChangedNoteList list;
        initChangeListWithTrack(list, track);
        const bool stepSaved = saveUndoStep(list, false);
        if (!keepFilesOfRemovedTrack(track)) {
            // Nothing was changed: no step is left for it.
            if (stepSaved) withdrawUndoStep();
            else markUndoStepDone();
            return false;
        }
    }
    freeTrackBlockWindow(false);
    CXRemoveTrack(track);
    // The current index must name a track before the selection runs.
    d.currentTrack = std::min(d.currentTrack, d.trackCount - 1);
    const std::uint32_t next = track > 0 ? track - 1 : 0;
    if (!selectTrack(next, false)) {
        d.currentTrack = next;
        resetTrackView(next);
    }
    if (withUndo) markUndoStepDone();
    invalidateView();
    return true;
}

bool deleteSelectedTracks() {
    TrackDocumentState& d = trackDocument();
    ChangedNoteList list;
    for (std::uint32_t i = 0; i < d.trackCount; ++i)
        if (d.trackSelected[i]) addTrackNotesToChangeList(list, i);
    const bool stepSaved = saveUndoStep(list, false);
    bool deleted = false;
    while (d.trackCount > 1) {
        const int selected = firstSelectedTrack();
        if (selected < 0 || static_cast<std::uint32_t>(selected) >= d.trackCount) break;
        const auto track = static_cast<std::uint32_t>(selected);
        if (!keepFilesOfRemovedTrack(track)) {
            // All of them or none: the tracks deleted so far come back, and
            // an edit that changed nothing leaves no step.
            if (stepSaved) {
                if (deleted) abandonEdit();
                else withdrawUndoStep();
            }
            invalidateView();
            return false;
        }
        deleted = true;
        freeTrackBlockWindow(false);
        CXRemoveTrack(track);
        d.currentTrack = std::min(d.currentTrack, d.trackCount - 1);
        const std::uint32_t next = track > 0 ? track - 1 : 0;
        if (!selectTrack(next, false)) {
            d.currentTrack = next;
            resetTrackView(next);
        }
        invalidateView();
    }
    markUndoStepDone();
    return true;
}

// ---------------------------------------------------------------- moving notes

void moveNotesToTrack(bool copy) {
    TrackDocumentState& d = trackDocument();
    if (d.trackCount == 0 || editorState().noteSelection.empty() || editingRefusedByInput()) return;
    const std::uint32_t source = d.currentTrack;
    // The change list starts with the source track.
    ChangedNoteList list;
    initChangeListWithTrack(list, source);
    for (std::uint32_t i = 0; i < d.trackCount; ++i)
        if (i != source && d.trackSelected[i]) addTrackNotesToChangeList(list, i);
    const bool stepSaved = saveUndoStep(list, false);
    // A target track that cannot be lengthened to take the notes (its audio
    // could not be) ends the edit with nothing changed: what was changed
    // already is undone, and an edit that changed nothing leaves no step.
    bool changed = false;
    const auto abandon = [&] {
        if (stepSaved) {
            if (changed) abandonEdit();
            else withdrawUndoStep();
        }
        invalidateView();
    };
    // The song's length, and enough for the last note to go in whole (a
    // note that ends at the song's end must not be refused).
    const TrackRecord& src = trackRecord(source);
    float length = songLengthOf(src);
    for (const NoteSelectionEntry& e : editorState().noteSelection)
        if (e.note >= 0 && static_cast<std::uint32_t>(e.note) < src.noteCount)
            length = std::max(length, src.notes[e.note].soundEnd + static_cast<float>(2.0 * src.blockDuration));
    // The selected tracks other than the source receive the notes.
    std::vector<std::uint32_t> targets;
    for (std::uint32_t i = 0; i < d.trackCount; ++i)
        if (i != source && d.trackSelected[i]) targets.push_back(i);
    if (targets.empty()) {
        if (d.trackCount >= kMaxTracks) {
            showInfoMessage(kMaximumTracksText);
            return abandon();
        }
        const std::uint32_t position = source + 1;
        const std::uint32_t before = d.trackCount;
        CXAddTrack(position, true, false);
        if (d.trackCount != before + 1) return abandon();
        changed = true;
        TrackRecord& made = trackRecord(position);
        const TrackRecord& from = trackRecord(source);
        made.flags = static_cast<TrackFlags>((made.flags & ~kTrackFollowsReferenceBars) |
                                             (from.flags & kTrackFollowsReferenceBars));
        std::copy(std::begin(from.instrumentName), std::end(from.instrumentName), made.instrumentName);
        const std::uint32_t back = switchTo(position);
        const bool extended = extendCurrentTrackTo(made, length);
        switchTo(back);
        if (!extended) return abandon();
        copyBarlines(made, trackRecord(source));
        d.trackSelected[position] = 1;
        targets.push_back(position);
    }
    // The selected notes go to each target track (copied or moved).
    const std::vector<NoteSelectionEntry> selection = editorState().noteSelection;
    std::vector<std::uint32_t> notes;
    for (const NoteSelectionEntry& e : selection)
        if (notes.empty() || notes.back() != static_cast<std::uint32_t>(e.note)) notes.push_back(static_cast<std::uint32_t>(e.note));
    for (std::uint32_t target : targets) {
        switchTo(target);
        if (!extendCurrentTrackTo(trackRecord(target), length)) {
            switchTo(source);
            return abandon();
        }
        changed = true;
        float latest = 0.0f;
        for (std::uint32_t n : notes) {
            if (n >= trackRecord(source).noteCount) continue;
            // A copy: the note array of the target may move the source's.
            const NoteRecord note = trackRecord(source).notes[n];
            latest = std::max(latest, insertPastedNote(note, 0.0f, true));
        }
        TrackRecord& t = trackRecord(target);
        if (t.barCount == 0 || t.barEndTimes[std::min(t.barCount, kMaxBarlines) - 1] < latest)
            copyBarlines(t, trackRecord(source));
        if (!sortTrackNotes(true, static_cast<int>(target), true, 0, false)) {
            getBarContainer().rebuild({t, d.timing.timeSignature});
            recalculateRhythmForEdit({0.0f, songLengthOf(t), kWholeTrackEditFlags}, {t, d.timing.timeSignature});
        }
    }
    // The source track becomes current again with its selection.
    switchTo(source);
    editorState().noteSelection = selection;
    getBarContainer().rebuild({trackRecord(source), d.timing.timeSignature});
    buildWaveLevelEnvelope();
    updateHasLoudnessFlags();
    if (!copy) {
        deleteSelectedEntries(trackRecord(source), d.timing.timeSignature, nullptr, nullptr);
        clearNoteSelection();
        deselectPercussionEvents();
    }
    // The undo step is complete and the view redrawn.
    markUndoStepDone();
    invalidateView();
}

void deleteSelectedEntries(TrackRecord& t, const TimeSignatureRecord& signature, std::int32_t* outNote,
                           int* outEntry) {
    auto& selection = editorState().noteSelection;
    // The time span of the selection.
    float start = songLengthOf(t), end = -1.0f;
    for (const NoteSelectionEntry& e : selection) {
        if (e.note < 0 || static_cast<std::uint32_t>(e.note) >= t.noteCount) continue;
        start = std::min(start, t.notes[e.note].start);
        end = std::max(end, t.notes[e.note].end);
    }
    // The selected entries are deleted, the last deleted one kept.
    std::int32_t lastNote = -1;
    int lastEntry = -1;
    while (!selection.empty()) {
        const NoteSelectionEntry first = selection.front();
        const std::size_t before = selection.size();
        lastNote = first.note;
        lastEntry = first.entry;
        deleteChordEntry(static_cast<std::uint32_t>(first.note), first.entry, true);
        // An entry that named nothing leaves the selection all the same.
        if (selection.size() == before && !selection.empty() && selection.front() == first)
            selection.erase(selection.begin());
    }
    // The notes are sorted again and the rhythm recalculated over the span.
    const bool changed = sortTrackNotes(true, -1, true, 0, false);
    if (!changed && end >= 0.0f && !editorInBackEndMode())
        recalculateRhythmForEdit({start, end, kDeleteEditFlags}, {t, signature});
    // The caller learns the last deleted note and entry.
    if (outNote) *outNote = lastNote;
    if (outEntry) *outEntry = lastEntry;
}

}  // namespace cx
