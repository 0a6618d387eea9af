// Life cycle of the rhythm engine as a whole.
#pragma once

namespace cx {

// Destroys the tempo model, the barline list, the notation builder's contents
// and the bar container; called when a new document starts.
void shutdownRhythmEngine();

// Hands the track document and the audio module the rhythm engine's part of
// their services.
void installRhythmDocumentServices();

}  // namespace cx
