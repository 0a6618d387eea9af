// What the track editor gives the rest of the program through its service
// slots. The start-up composition calls these in its stages; none of them
// touches a window.
#pragma once

namespace cx {

// The note order: the live recognition's last step, the MIDI file reader
// and the rhythm analysis's fitting passes sort and tidy the track's notes.
void installNoteOrderServices();

}  // namespace cx
