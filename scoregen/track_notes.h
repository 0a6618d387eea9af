// What score generation asks of a track's notes: whether the wave view's
// note filter shows a note, and the pitch that stands for a note.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;
struct NoteRecord;

// The note passes the wave view's note filter (the rhythm services' entry;
// every note when none is installed). False past the last note.
bool isNoteShown(const TrackRecord& track, std::uint32_t noteIndex);
// The mean pitch of the note's chord entries (integer mean), 0 for a note
// without entries.
int averageChordPitch(const NoteRecord& note);
// A filler note added for the layout only (first value-list count -1).
bool isFillerNote(const NoteRecord& note);

}  // namespace cx
