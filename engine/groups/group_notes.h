// Notes from harmonic groups: every slice chain of a pipeline range that
// lasts long enough becomes a harmonic group, which either extends the note
// holding the earlier part of its chain or becomes the single chord entry of
// a new note. Also the chord-entry operations this needs: a new record, the
// representative frequency and the loudness of an entry, deleting an entry
// or a note.
//
// An entry's group counts its frames from the block of the note's sounding
// start (the group starts at frame 0).
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

struct NoteRecord;

// Frames are absolute blocks of the track. Runs on the wave-feed thread (or
// the pipeline's step thread) under groupPipelineMutex. Always true.
bool convertGroupsToNotes(TrackRecord& track, std::int32_t startFrame, std::int32_t endFrame);

// A fresh note record: chord id 100, no values, and entryCount empty
// entries (frequency, pitch and loudness 0, no group, no percussion).
void initNoteRecord(NoteRecord& note, int entryCount);
// The frequency of harmonic i of an entry's group at an absolute block.
float entryHarmonicFrequencyAt(const NoteRecord& note, int entry, int harmonic, std::int32_t block);
// The level (summed harmonic amplitudes) of an entry's group at an absolute
// block; 0 for an entry without a group.
float entryGroupLevelAt(const NoteRecord& note, int entry, std::int32_t block);
// The representative frequency of an entry of a current-track note: the
// level-weighted mean pitch of its steady frames (vibrato and glide frames
// left out) within a semitone of the guess (0: their geometric mean).
float estimateEntryFrequency(std::uint32_t note, int entry, float guess);
// The largest level of an entry's group over its first half second (at most
// two thirds of its frames); 255 without a group.
float peakEntryLoudness(std::uint32_t note, int entry);
// The same for a note record of the current track (in its note array or not).
float peakEntryLoudnessOfNote(const NoteRecord& note, int entry);
// Removes a note of the current track with everything it owns.
void deleteNote(std::uint32_t note);
// Removes one chord entry (and its group); the note goes when it was its
// only entry.
void deleteChordEntry(std::uint32_t note, int entry);

}  // namespace cx
