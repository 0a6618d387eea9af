// The notes of a track and their chord entries as the track editor works on
// them: each entry's group (its envelope) read and written block by block,
// the block ranges an entry covers, making, growing, merging and freeing
// envelopes, the percussion events an entry names, the order and the
// uniqueness of a chord's pitches, stepping through the shown notes, and
// deleting a note.
//
// An entry's group counts its frames from the block of the note's sounding
// start: frame k lies at block (start block + k). Blocks here are absolute
// blocks of the current track. The operations that record-keep the
// transcription engine also uses (a fresh note record, an entry's
// representative frequency, its group's level) are the engine's
// (engine/group_notes.h).
#pragma once

#include <cstdint>

namespace cx {

struct ChordEntry;
struct HarmonicGroup;
struct NoteRecord;
struct TrackRecord;

// The block of the note's sounding start on the current track.
std::int32_t noteStartBlock(const NoteRecord& note);

// Group accessors by absolute block. An entry beyond the note's entries, or
// one without a group, reads through a null group (0).
std::int32_t envelopeOffsetOfEntry(const NoteRecord& note, int entry, std::int32_t block, HarmonicGroup** outGroup);
float entryHarmonicAmplitudeAt(const NoteRecord& note, int entry, int harmonic, std::int32_t block);
void setEntryHarmonicFrequencyAt(NoteRecord& note, int entry, int harmonic, std::int32_t block, float value);
void setEntryFrameMarkAt(NoteRecord& note, int entry, std::int32_t block, float value);
void setEntryHarmonicAmplitudeAt(NoteRecord& note, int entry, int harmonic, std::int32_t block, float value);

// Block ranges: the group's frames; with the entry's percussion events
// (lowest start and highest end of those found, from the group's own
// range); and the union of the two. 0 and 0 without a group.
void entryBlockRange(const NoteRecord& note, int entry, std::int32_t& first, std::int32_t& last);
void entryHarmonicBlockRange(const NoteRecord& note, int entry, std::int32_t& first, std::int32_t& last,
                             std::int32_t& low, std::int32_t& high);
void entryOuterBlockRange(const NoteRecord& note, int entry, std::int32_t& first, std::int32_t& last);

// A new group (or the entry's own, made again) over the note's blocks: one
// harmonic at the entry's frequency and loudness, frame marks of one block.
// False when its arrays cannot be had.
bool createEntryEnvelope(NoteRecord& note, int entry);
// Frees the groups of every entry (entry < 0) or of one; freeAll frees the
// group's harmonics with it.
void freeEntryEnvelopes(NoteRecord& note, int entry, bool freeAll);
// Lengthens each entry's group with silent frames at the entry's frequency
// up to the note's sounding end.
void extendEnvelopesToNoteEnd(NoteRecord& note);
// Copies the frames of a source entry's group into a target entry's group,
// block b of the target from block b - offset of the source, for the blocks
// [first, last) (first or last -1: the source group's blocks), and gives the
// target the harmonics it lacks.
void mergeEntryEnvelopes(NoteRecord& target, int targetEntry, const NoteRecord& source, int sourceEntry,
                         std::int32_t first, std::int32_t last, std::int32_t offset);
// Copies an entry's percussion references; unless keepIds each event named
// is copied (while the track has room) and the copy named instead.
void copyEntryPercussionRefs(const ChordEntry& source, ChordEntry& target, std::uint32_t track, bool keepIds);

// Orders a note's entries by frequency; unless leaveSelection the current
// track's selection of the entries follows them.
void sortChordEntries(std::uint32_t track, std::uint32_t note, bool leaveSelection);
// The integer mean of a note's entry pitches (0 without entries).
std::uint8_t averageChordPitch(std::uint32_t track, std::uint32_t note);
// The first entry with the highest pitch.
std::uint8_t highestPitchEntry(const NoteRecord& note);
// Moves an entry whose pitch another entry has to the nearest free pitch
// (one below first); true when it moved.
bool resolveDuplicateEntryPitch(NoteRecord& note, int entry);
// The pitch of a natural note letter (A..G) on the staff of the track's
// instrument.
std::uint8_t pitchForNoteLetter(const TrackRecord& track, char letter);
// Orders pointers to floats by the values they point to.
void sortValuePointers(const float** values, int count);

// The shown notes: the first at or after `from` (the note count when none),
// the last at or before it (-1 when none).
int nextValidNote(std::uint32_t track, int from);
int nextValidNoteInCurrentTrack(int from);
int prevValidNote(std::uint32_t track, int from);

// Deletes a note of the current track (the one given): its chord leaves the
// selection, the later selected notes move down, its groups are freed (with
// redistributeHarmonics an entry's harmonics go into the group of an
// overlapping note it is an overtone of first), the peaks of a note without
// groups are cleared from the frequency table, and the note goes.
void deleteNote(TrackRecord& track, std::uint32_t note, bool redistributeHarmonics);

}  // namespace cx
