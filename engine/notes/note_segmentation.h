// Note segmentation of the monophonic engine: before the notes are
// recognised, the peak lists of a block range are rewritten into a clean
// pitch track of one peak per block (mains hum ignored, fundamentals chosen,
// octave jumps repaired, sibilants appended, vibrato and glides flattened,
// quiet segments removed, pitches retuned and snapped to semitones), and
// the blocks where a new syllable starts are marked with kBlockOnset.
//
// Runs on the wave-feed thread while the input file is locked, or on the
// user-interface thread when recognition is re-run with no input running.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

// Processes blocks firstBlock .. block count - 1 of the track (both
// block numbers are raised to the first block held); the detected-pitch
// records are rewritten from fillFromBlock on. Returns the block count, or,
// when firstBlock lies past the blocks held, changes nothing and returns
// the sample position of the end of the blocks.
std::uint32_t segmentNotesByOnsets(TrackRecord& track, std::uint32_t firstBlock, std::uint32_t fillFromBlock);

// Installs the segmentation, the note-pitch analysis of a note's blocks, the
// splitting at onsets and the removal of short quiet notes in the note
// recognition's hooks.
void installNoteSegmentationHooks();

}  // namespace cx
