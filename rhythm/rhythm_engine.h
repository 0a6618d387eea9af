// Life cycle of the rhythm engine as a whole.
#pragma once

namespace cx {

// Destroys the tempo model, the barline list, the notation builder's contents
// and the bar container; called when a new document starts.
void shutdownRhythmEngine();

// Hands the track document, the MIDI file reader, time editing and the audio
// module the rhythm engine's part of their services, and points the engine
// at the document's time signature and tempo.
void installRhythmDocumentServices();

}  // namespace cx
