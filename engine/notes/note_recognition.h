// Note recognition from the frequency-table blocks of a track: the
// pitches are scanned from the lowest upward, and for each the blocks are
// walked in time order matching the harmonic templates of every instrument
// definition against the peaks. Each accepted match becomes a note, and the
// peaks it used are taken out of the blocks so that higher pitches do not see
// them again. With two or more definitions a first pass finds the dominant
// MIDI voice and a second keeps only the definitions of that voice.
//
// Runs on the wave-feed thread under the input-file mutex, or on the
// user-interface thread for a re-run; never for one track on two threads.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

// Recognises the track's notes from block firstBlock on, after dropping its
// last redoCount notes. Returns the track's block count.
std::uint32_t recogniseNotesFromFTBlocks(TrackRecord& track, std::uint32_t firstBlock, std::uint32_t redoCount);

}  // namespace cx
