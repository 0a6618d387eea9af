#include "trackview/track_editor_services.h"

#include <algorithm>

#include "engine/groups/harmonic_group.h"
#include "engine/notes/recognition_hooks.h"
#include "playback/playback_state.h"
#include "playback/track_playback.h"
#include "playback/tracks_midi_writer_notes.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/document_services.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/chord_entries.h"
#include "trackview/editor_state.h"
#include "trackview/note_order.h"
#include "trackview/track_undo_ring.h"
#include "trackview/undo_commands.h"
#include "trackview/barline_propagation.h"
#include "trackview/note_volume.h"
#include "trackview/split_join.h"
#include "trackview/track_commands.h"
#include "trackdoc/recording_commands.h"

namespace cx {

namespace {

// The note selection and the note under the pointer follow the current
// track's notes when they are put in a new order.
class NoteSelectionFollower : public TrackDocumentObserver {
public:
    void notesReordered(std::uint32_t track, const NoteOrder& order) override {
        if (track == trackDocument().currentTrack) followNoteOrder(order);
    }
};

}  // namespace

void installNoteOrderServices() {
    // Whoever reorders a track's notes (the end of a transcription, each
    // barline fitting pass, a MIDI keyboard recording's poll, the editor's
    // own commands): the selection follows.
    static NoteSelectionFollower selectionFollower;
    trackDocumentObservers().add(selectionFollower);
    // Time editing keeps the first bar inside the song.
    timeEditServices().clampSongStart = [] { return clampSongStart(); };
}

void installTrackUndoServices() {
    // Opening, recording and the view's settings save a step first; an input
    // that ended leaves the document changed since the last step.
    WaveFeedServices& feed = waveFeedServices();
    feed.saveUndoStep = [] { saveUndoStep({}, false); };
    feed.markDocumentChanged = [] { markUndoStepDone(); };
    // A new document, an opened MIDI file: the ring starts empty.
    trackDocumentServices().resetUndoRing = [] { resetUndoRing(); };

    // Snapshots name each entry's group by its serial; reading one back
    // gives the entries the document's groups of those serials.
    ProjectFileServices& project = projectFileServices();
    project.harmonicGroupId = [](const HarmonicGroup* group) { return group ? group->groupId : -1; };
    project.findEnvelopeById = [](std::int32_t id) { return takeGroupOfSerial(id); };
    // A project loaded: the step before it is not the present state.
    project.clearUndoSavedMark = [] { markUndoStepDone(); };

    // Envelopes of chord entries: made for the notes of old project files and
    // MIDI files, and for the copy of a note split by a paste; filled block
    // by block from an old file's frequency table.
    project.setEntryAmplitudeAt = [](NoteRecord& note, int entry, std::uint32_t block, float frequency) {
        setEntryHarmonicFrequencyAt(note, entry, 0, static_cast<std::int32_t>(block), frequency);
    };
    project.setEntryLevelAt = [](NoteRecord& note, int entry, std::uint32_t block, float level) {
        setEntryHarmonicAmplitudeAt(note, entry, 0, static_cast<std::int32_t>(block), level);
    };
    project.setEntryLoudnessAt = [](NoteRecord& note, int entry, std::uint32_t block, double duration) {
        setEntryFrameMarkAt(note, entry, static_cast<std::int32_t>(block), static_cast<float>(duration));
    };
    TimeEditServices& edit = timeEditServices();
    edit.createEntryEnvelope = [](NoteRecord& note, int entry) { createEntryEnvelope(note, entry); };
    edit.extendEnvelopesToNoteEnd = [](NoteRecord& note) { extendEnvelopesToNoteEnd(note); };
    edit.fillEntryEnvelope = [](NoteRecord& note, int entry, const NoteRecord& source, std::int32_t offset) {
        std::int32_t first = 0, last = 0;
        entryBlockRange(note, entry, first, last);
        mergeEntryEnvelopes(note, entry, source, entry, first, last, offset);
    };
    edit.copyEntryHarmonicRefs = [](const ChordEntry& source, ChordEntry& target, std::uint32_t track, bool clone) {
        copyEntryPercussionRefs(source, target, track, !clone);
    };
    // The tracks' MIDI file covers each entry's group with its percussion;
    // an entry without a group keeps the note's own blocks.
    tracksMidiServices().entryOuterBlockRange = [](std::uint32_t track, std::uint32_t note, int entry,
                                                   std::uint32_t& first, std::uint32_t& last) {
        const TrackDocumentState& d = trackDocument();
        if (track >= d.trackCount || note >= trackRecord(track).noteCount) return;
        const NoteRecord& n = trackRecord(track).notes[note];
        if (entry < 0 || entry >= std::min<int>(n.chordEntryCount, kMaxChordEntries) || !n.chordEntries[entry].envelope)
            return;
        std::int32_t a = 0, b = 0;
        entryOuterBlockRange(n, entry, a, b);
        first = static_cast<std::uint32_t>(std::max(0, a));
        last = static_cast<std::uint32_t>(std::max(0, b));
    };
}

void installBarsAndTempoServices() {
    tracksMidiServices().songTempoBpm = [] { return songTempoBpm(); };
    // Playback's metronome and bar counting, on the reference track.
    TrackPlaybackServices& playback = trackPlaybackServices();
    playback.barIndexAtTime = [](double seconds) {
        return barIndexAtTime(static_cast<float>(seconds), nullptr, nullptr, true);
    };
    playback.beatFractionAtTime = [](double seconds) {
        return static_cast<double>(beatFractionAtTime(static_cast<float>(seconds), true));
    };
    WaveViewPlaybackServices& view = waveViewPlaybackServices();
    view.barPositionToTime = [](double position) {
        return static_cast<double>(barPositionToSeconds(static_cast<float>(position)));
    };
    view.timeToBarPosition = [](double seconds) {
        return static_cast<double>(secondsToBarPosition(static_cast<float>(seconds)));
    };
    view.timeSelectionStartBar = [] { return static_cast<double>(editorState().timeSelection.startBar); };
}

void installTrackEditorCommandServices() {
    // Opening and recording a new track go through the new-track flow (its
    // questions for the first track).
    waveFeedServices().newTrackFlow = [](std::uint32_t position) {
        return createNewTrack(position, false, true, false, -1);
    };
    // A recording that ended without audio takes its empty track away.
    recordingServices().removeTrack = [](std::uint32_t track) { removeTrackWithUndo(track, false); };
    // Time edits copy the changed barlines to the following tracks, and a
    // paste over selected notes removes their selected entries.
    TimeEditServices& edit = timeEditServices();
    edit.propagateBarlines = [](std::uint32_t track, std::uint32_t bar) {
        propagateBarlines(track, static_cast<int>(bar));
    };
    edit.propagateBarlinesFromTime = [](double seconds) {
        propagateBarlinesFromTime(trackDocument().currentTrack, seconds);
    };
    edit.removeSelectedEntries = [](std::uint32_t note) {
        const std::int32_t n = static_cast<std::int32_t>(note);
        const auto& selection = editorState().noteSelection;
        std::vector<int> entries;
        for (const NoteSelectionEntry& e : selection)
            if (e.note == n) entries.push_back(e.entry);
        // From the highest entry down, so that the lower ones keep their index.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) deleteChordEntry(note, *it, true);
    };
    // A transcribed track gets the default instrument.
    noteRecognitionHooks().setTrackInstrument = [] {
        const char16_t* name = trackDocument().defaultInstrumentName;
        setTrackInstrument(std::u16string(name, std::find(name, name + kInstrumentNameLength, u'\0')), false);
    };
    // MIDI notes and the notes of old project files: flat envelopes at the
    // velocity's level, then their loudness.
    ProjectFileServices& project = projectFileServices();
    project.recomputeEntryEnvelopes = [](NoteRecord& note, int velocity) {
        recomputeEntryEnvelopes(note, 0, false, velocity);
    };
    project.recomputeNoteLoudness = [](NoteRecord& note) { recomputeNoteLoudness(note); };
    // Playback of the selected harmonic groups while the view shows them.
    trackPlaybackServices().groupSelectionMode = [] { return editorState().harmonicGroupDisplay; };
}

}  // namespace cx
