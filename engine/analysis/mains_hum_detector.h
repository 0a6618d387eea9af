// Mains hum in the monophonic engine's peak lists: 50 Hz or 60 Hz and their
// low harmonics that sound through a whole range of blocks. Their peaks are
// then left out when a block's fundamental is chosen. The detection runs
// only while the track's analysis starts above 50 Hz (below that the block
// builder takes the hum out of the spectrum itself).
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

// Whether hum detection is on for the current track.
bool humDetectionEnabled();

// Recomputes the hum table from the working peak lists of blocks
// firstBlock..endBlock-1 of the track. Every entry is cleared first;
// the detection itself runs only when detection is on and the blocks cover
// at least 2 s.
void detectMainsHum(const TrackRecord& track, std::uint32_t firstBlock, std::uint32_t endBlock);

// False while detection is off; otherwise whether f lies within a quarter
// semitone of an active hum frequency.
bool isHumFrequency(float f);

}  // namespace cx
