// Syllable onsets as note boundaries in the monophonic engine: an onset is
// accepted unless a break is already there (a pitch change, a silence, an
// onset mark or, among notes, a note edge), then a note spanning it is split
// in two. The same recogniser afterwards drops short notes that are much
// quieter than their neighbours.
#pragma once

#include <cstdint>

#include "engine/notes/note_segmentation_state.h"

namespace cx {

struct TrackRecord;

// Whether the pitch track between t0 and t1 (seconds) holds an onset mark,
// a silence of 0.1 s or a step of more than half a semitone.
bool pitchBreakBetween(const TrackRecord& track, float t0, float t1);
// Whether the blocks between t0 and t1 hold an onset mark, or a note of the
// track from index fromNote on starts or ends in [t0, t1).
bool noteEdgeOrMarkBetween(const TrackRecord& track, float t0, float t1, int fromNote);
// The block at which the onset splits, or 0 when it is rejected. fromNote
// -1 tests the pitch track, fromNote >= 0 the notes from that index on.
std::uint32_t onsetSplitBlock(const TrackRecord& track, const OnsetEvent& onset, int fromNote);

// Splits the track's notes from index fromNote on at the accepted onsets.
void splitNotesAtOnsets(TrackRecord& track, int fromNote);
// Removes the short quiet notes from index fromNote on that stand alone or
// are much quieter than a neighbour of another pitch.
void removeShortQuietNotes(TrackRecord& track, int fromNote);

}  // namespace cx
