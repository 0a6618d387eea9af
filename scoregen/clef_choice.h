// Clef choice of score generation: which of two clefs puts a pitch nearer the
// middle of the staff.
#pragma once

#include <cstdint>

namespace cx {

// Clef codes: 1 French treble, 2 treble, 3 soprano, 4 mezzo-soprano, 5 alto,
// 6 tenor, 7 baritone, 8 bass, 12 treble and bass. Octave shift codes: 0
// none, 1 octave below, 2 octave above, 3 two octaves below, 4 two above.
//
// True when clef A (with its octave shift) puts pitch + transposition, spelled
// in the key, at least as near the middle of the staff as clef B does.
std::uint8_t clefCandidateIsCentral(int clefA, int shiftA, int clefB, int shiftB, int key, int pitch,
                                    int transposition);

}  // namespace cx
