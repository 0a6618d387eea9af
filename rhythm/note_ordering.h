// Putting a track's notes in order for the rhythm analysis: the document's
// tidying (trackdoc/note_tidying.h) with the rhythm's bar grid, the view's
// note filter and the rhythm's chord grouping, followed by what the new
// order means for the rest of the program.
//
// Called on the thread that owns the document: the user-interface thread,
// or the wave-feed thread at the end of a transcription.
#pragma once

#include <cstdint>

#include "trackdoc/document_timing.h"
#include "trackdoc/note_tidying.h"

namespace cx {

// Tidies the notes of track `track` in the metre given (see tidyTrackNotes).
// When notes moved, a MIDI keyboard recording into the track keeps its notes
// in step (with keepLiveIndices) and the document's observers hear the new
// order (the view's selection follows it). When the chord grouping found the
// track's staves changed, the track's rhythm is analysed again from the start
// in the metre given.
NoteTidyResult orderTrackNotes(std::uint32_t track, const NoteTidyRequest& request, bool keepLiveIndices,
                               const TimeSignatureRecord& metre);

}  // namespace cx
