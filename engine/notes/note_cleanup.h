// Refining the notes that the note recognition added to the current track:
// the frequency of a note measured from its blocks, time order, trimming of
// overlapping neighbours and removal of too-short notes, the chord limits of
// the polyphonic recognition, and the correction of the most recent notes'
// pitches when the performance as a whole is detuned.
//
// A note removed from the middle of the array takes its owned buffers with
// it; the later notes move down by one.
#pragma once

#include <cstdint>
#include <optional>

namespace cx {

struct NoteRecord;

// Bit of NoteRecord::noteFlags: the note's end pitch has been checked.
constexpr std::uint8_t kNoteEndPitchChecked = 0x01;

// The frequency of a note over blocks first..end-1 from detected entry k of
// each block; f = 0 asks for a first estimate, otherwise f is the starting
// guess. The blocks are unchanged afterwards.
float estimateNoteFrequency(std::uint32_t first, std::uint32_t end, std::uint8_t k, float f);

void sortNotesByStart(int firstIndex);
// firstIndex is lowered when a removed note lies just before it.
void trimOverlapsAndRemoveShortNotes(int& firstIndex);
void limitChordNotes(int firstIndex);
void removeSemitoneNeighbours(int firstIndex);
// noteIndex -1: the notes of the track's last 20 s from firstIndex on are
// examined and corrected; otherwise only note noteIndex is corrected. The
// track's length is `blockCount` blocks when given, else its block count
// now (a step running beside the feed thread gives the count it started
// with, as the feed thread adds blocks meanwhile).
void correctEndNotePitches(int firstIndex, int noteIndex, std::optional<std::uint32_t> blockCount = std::nullopt);

// Frees what a note owns (envelopes, notated-value symbol bytes).
void releaseNoteBuffers(NoteRecord& note);
// Removes note i of the current track.
void removeTrackNote(std::uint32_t index);

}  // namespace cx
