#include "trackview/track_editor_services.h"

#include "engine/recognition_hooks.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/midi_file_reader.h"
#include "trackview/note_order.h"

namespace cx {

void installNoteOrderServices() {
    // The end of a transcription: the staves from the instrument, snapped to
    // the barlines the input may already have.
    groupPipelineHooks().sortTrackNotes = [] { sortTrackNotes(true, -1, true, 0, false); };
    // A MIDI file read: its notes sorted and grouped before its rhythm is
    // analysed (true when the grouping analysed it already).
    midiFileReaderServices().sortTrackNotes = [] { return sortTrackNotes(true, -1, true, 0, false); };
    // Around each barline fitting pass: the notated times before it, and
    // snapped to the barlines it laid after it.
    rhythmServices().sortTrackNotes = [](bool snapToBarlines) { sortTrackNotes(false, -1, snapToBarlines, 0, false); };
}

}  // namespace cx
