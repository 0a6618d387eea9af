// What the track editor gives the rest of the program through its service
// slots. The start-up composition calls these in its stages; none of them
// touches a window.
#pragma once

namespace cx {

// The note order: the live recognition's last step, the MIDI file reader
// and the rhythm analysis's fitting passes sort and tidy the track's notes;
// time editing keeps the song start inside the song.
void installNoteOrderServices();
// The undo ring for the open and feed road and the project files: steps
// saved before an input or an edit, the ring emptied with the document, the
// snapshots' group serials; the chord entries' envelopes that project files,
// the MIDI reader and time editing make and fill.
void installTrackUndoServices();
// Bars and tempo: the document's time signature (opening its cached rhythm
// solutions), the song tempo, and bar positions for playback, recording and
// the MIDI export.
void installBarsAndTempoServices();
// The track editor's commands for the rest of the road: tracks made,
// selected and removed for files, recordings and MIDI files; barlines
// copied to the tracks that follow them after time edits; the selected
// entries a paste replaces; the instrument a transcription gives its track;
// envelopes and loudness rebuilt for MIDI notes and old project files; the
// harmonic-group display for playback.
void installTrackEditorCommandServices();

}  // namespace cx
