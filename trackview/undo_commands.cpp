#include "trackview/undo_commands.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/message_boxes.h"
#include "common/ui_state.h"
#include "engine/groups/harmonic_group.h"
#include "playback/wave_level_envelope.h"
#include "rhythm/bar_container.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_undo_journal.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_undo_ring.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr int kReadingUndoText = 10354;

// The groups of the document while a snapshot is read back, with their
// serials; a serial handed out is replaced by -1.
struct Relink {
    bool active = false;
    std::vector<std::pair<HarmonicGroup*, std::int32_t>> groups;
    std::size_t handedOut = 0;
};
Relink relink;

int wrapBack(int slot) { return slot == 0 ? kTrackUndoSlots - 1 : slot - 1; }
int wrapForward(int slot) { return slot + 1 >= kTrackUndoSlots ? 0 : slot + 1; }

void collectGroups() {
    relink = Relink{};
    relink.active = true;
    const TrackDocumentState& d = trackDocument();
    for (std::uint32_t t = 0; t < d.trackCount && t < kMaxTracks; ++t) {
        const TrackRecord& track = trackRecord(t);
        for (std::uint32_t n = 0; n < track.noteCount; ++n) {
            const NoteRecord& note = track.notes[n];
            for (int e = 0; e < std::min<int>(note.chordEntryCount, kMaxChordEntries); ++e)
                if (HarmonicGroup* g = note.chordEntries[e].envelope) relink.groups.emplace_back(g, g->groupId);
        }
    }
}

// The groups no entry of the new document took.
void freeUnclaimedGroups() {
    for (auto& [group, serial] : relink.groups)
        if (serial != -1) deleteHarmonicGroup(group);
    relink = Relink{};
}

void restoreViewState(const UndoViewState& v) {
    WaveViewEditorState& s = editorState();
    // Scroll positions, held to the present ranges.
    updateHorzScrollRange();
    storeHorzScrollPos(std::clamp(v.horizontalScroll, 0, waveViewLayout().maxHorzScroll));
    updateHorzScrollRange();
    waveViewLayout().pitchScrollPos = v.pitchScroll;
    storeTrackRowsScrollPos(v.trackRowsScroll);
    updateVertScrollBars(false);
    // Selections.
    s.noteSelection.assign(v.noteSelection.begin(), v.noteSelection.end());
    s.barlineSelection.assign(v.barlineSelection.begin(), v.barlineSelection.end());
    s.timeSelection.start = v.timeSelectionStart;
    s.timeSelection.end = v.timeSelectionEnd;
    s.timeSelection.active = v.timeSelectionActive;
    s.headerSelection = v.headerSelection;
    // The block count is the snapshot's own (each track keeps its count
    // there), so it is not written into whichever track is current.
    ProjectViewState& p = projectViewState();
    p.noteFilterPercent = v.noteFilterPercent;
    inputFeedState().captureWritePosition = v.captureWritePosition;
    p.noteDisplayStyle = static_cast<std::int32_t>(v.noteDisplayStyle);
    p.pitchLayout = static_cast<std::int32_t>(v.pitchLayout);
    p.viewMode = static_cast<std::int32_t>(v.viewMode);
    p.verticalZoom = static_cast<std::int32_t>(v.finestNoteValue);
    rhythmState().finestNoteValue = v.rhythmFinestNoteValue;
}

// Restores the ring's current slot with the tracks' waves: the journal of
// journalSlot (the step between the slot and the present state) is read
// backwards for Undo, forwards for Redo, its waves rebuilt and the tracks'
// files renamed to where the slot's document has them. Nothing changes when
// the waves cannot be put back as the step left them, a file cannot be
// moved or the snapshot cannot be read.
bool restoreStepWithWaves(int journalSlot, bool backwards) {
    WaveUndoRestore waves;
    if (!waves.prepare(trackUndoWavePath(journalSlot), backwards)) {
        showErrorText(backwards ? "The audio of this step cannot be put back as it was: the track's wave has been "
                                  "changed in another way since, or the undo buffer is damaged. The step is not "
                                  "undone."
                                : "The audio of this step cannot be put back as it was: the track's wave has been "
                                  "changed in another way since, or the undo buffer is damaged. The step is not "
                                  "redone.");
        return false;
    }
    // The tracks' files take the names the step gives them before the
    // snapshot is read, so that each track finds its own.
    if (!waves.placeFiles()) {
        showErrorText("The audio files of the tracks could not be renamed back to their places in the 'Quillmark "
                      "Shared' folder. The step is not restored.");
        return false;
    }
    if (!restoreUndoStep()) {
        waves.abandon();
        return false;
    }
    if (!waves.commit())
        showErrorText("The audio of this step could not be put in place: the track's wave may no longer match its "
                      "notes.");
    // The level envelope and the loudness flags follow the wave now in place.
    buildWaveLevelEnvelope();
    updateHasLoudnessFlags();
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
    return true;
}

}  // namespace

HarmonicGroup* takeGroupOfSerial(std::int32_t serial) {
    if (!relink.active || serial == -1) return nullptr;
    for (auto& [group, id] : relink.groups) {
        if (id != serial) continue;
        id = -1;
        ++relink.handedOut;
        return group;
    }
    return nullptr;
}

bool restoreUndoStep() {
    TrackUndoRing& ring = trackUndoRing();
    TrackDocumentState& d = trackDocument();
    // The wait cursor and status line show while the step is read.
    showWaitCursor();
    setStatusText(kReadingUndoText);
    const std::uint32_t present = d.currentTrack;
    // The step's project file is loaded, its groups collected first.
    collectGroups();
    loadProjectFile(trackUndoSnapshotPath(ring.current), true, true, true);
    if (!lastProjectLoadSucceeded()) {
        // The reader checks the whole snapshot before it empties the
        // document: a snapshot it refused left everything as it was. One
        // that failed halfway has taken some groups; the rest go.
        if (relink.handedOut > 0) freeUnclaimedGroups();
        relink = Relink{};
        showArrowCursor();
        setStatusText(0);
        return false;
    }
    // The default instrument name follows the current track.
    if (d.trackCount > 0)
        std::copy(std::begin(currentTrackRecord().instrumentName), std::end(currentTrackRecord().instrumentName),
                  std::begin(d.defaultInstrumentName));
    // Groups no note claims are freed.
    freeUnclaimedGroups();
    // The step's groups are read.
    readUndoGroupFile(trackUndoGroupPath(ring.current));
    // The view of the step returns.
    const UndoViewState& v = ring.views[static_cast<std::size_t>(ring.current)];
    restoreViewState(v);
    // So does its current track.
    if (v.currentTrack != present && v.currentTrack < d.trackCount) {
        freeTrackBlockWindow(false);
        d.currentTrack = v.currentTrack;
        resetTrackView(v.currentTrack);
        wavePaintState().instrumentNamesStale = true;
        barDurationSeconds(d, true);
        getBarContainer().rebuild({trackRecord(v.currentTrack), d.timing.timeSignature});
    }
    // And its display style, pitch layout and view mode.
    setNoteDisplayStyle(v.noteDisplayStyle, true);
    setPitchLayout(v.pitchLayout, true);
    setViewMode(v.viewMode, true);
    zoomToFitIfEnabled();
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
    updateWaveViewCaption();
    showArrowCursor();
    setStatusText(0);
    return true;
}

bool undoEdit() {
    TrackUndoRing& ring = trackUndoRing();
    // Nothing to undo: a beep.
    if (!canUndo()) {
        beep();
        return false;
    }
    // The present state, so that Redo can come back to it.
    const int count = ring.count, oldest = ring.oldest, current = ring.current;
    const bool stepWasCurrent = ring.undoStepIsCurrent;
    ChangedNoteList list;
    for (std::uint32_t t = 0; t < trackDocument().trackCount && t < kMaxTracks; ++t) addTrackNotesToChangeList(list, t);
    const bool saved = saveUndoStepKeepingRing(list, ring.undoStepIsCurrent);
    if (saved) ring.current = wrapBack(ring.current);
    const int afterSave = ring.current;
    // The ring steps back and the step is restored.
    ring.current = wrapBack(ring.current);
    ring.undoStepIsCurrent = true;
    if (!restoreStepWithWaves(ring.current, true)) {
        // Nothing changed: the ring stays where the present state is.
        if (saved) {
            ring.current = wrapForward(afterSave);
        } else {
            ring.count = count;
            ring.oldest = oldest;
            ring.current = current;
            ring.undoStepIsCurrent = stepWasCurrent;
        }
        selectWaveUndoJournal();
        beep();
        return false;
    }
    selectWaveUndoJournal();
    return true;
}

bool abandonEdit() {
    TrackUndoRing& ring = trackUndoRing();
    if (!canUndo()) return false;
    const int current = ring.current;
    ring.current = wrapBack(ring.current);
    if (!restoreStepWithWaves(ring.current, true)) {
        ring.current = current;
        selectWaveUndoJournal();
        return false;
    }
    // The step is gone: the next edit saves its own in the same slot.
    int span = ring.current - ring.oldest;
    if (span < 0) span += kTrackUndoSlots;
    ring.count = span;
    ring.undoStepIsCurrent = false;
    selectWaveUndoJournal();
    return true;
}

bool redoEdit() {
    TrackUndoRing& ring = trackUndoRing();
    if (!canRedo()) {
        beep();
        return false;
    }
    const int was = ring.current;
    ring.current = wrapForward(ring.current);
    if (!restoreStepWithWaves(was, false)) {
        ring.current = was;
        beep();
        return false;
    }
    selectWaveUndoJournal();
    return true;
}

}  // namespace cx
