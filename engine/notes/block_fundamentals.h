// The first pass over the monophonic pitch track: every block of a range is
// reduced to one peak, its fundamental. A peak is chosen per block from the
// support its frequency has in the neighbouring blocks, with care for
// octaves; the frequency windows around the chosen peaks are then made
// continuous over time, the peaks outside them cleared, and each block
// collapsed to one peak at the level-weighted mean of what is left. Short
// gaps are bridged with level-0 peaks.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

// The analysis-wide values the pitch-track passes read.
struct PitchTrackLimits {
    float lowest = 0.0f;   // Fmin: the lowest analysed frequency, Hz
    float highest = 0.0f;  // Fmax
    std::int32_t threshold = 0;  // T: the level threshold of the block builder, 0..255
    float logBinStep = 0.0f;     // s: log10 step of the logarithmic bins
    float divisions = 2.0f;      // logarithmic bins per semitone
};
PitchTrackLimits pitchTrackLimits(const TrackRecord& track);

// The summed non-hum level within a semitone of f in the blocks within
// halfWindowSeconds of block b of the track (not past end - 1), averaged
// over the blocks; maxLevel receives the largest single level.
std::uint32_t pitchLevelAround(const TrackRecord& track, std::uint32_t block, std::uint32_t endBlock, float f,
                               float halfWindowSeconds, std::uint8_t& maxLevel);

// Reduces blocks [start, end) of the track to their fundamentals. With highPitch != 0
// only peaks whose nearest pitch lies within an octave of
// [lowPitch, highPitch] are considered.
void selectBlockFundamentals(const TrackRecord& track, std::uint32_t start, std::uint32_t end, double lowPitch,
                             double highPitch);

}  // namespace cx
