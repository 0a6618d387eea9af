// The block time base of a track: conversions between block indexes, seconds,
// sample positions and fine frequency bins, and the per-block column times.
// Unless a function takes a track, it works on the current track; every
// conversion gives 0 for a track without blocks.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

struct TrackPosition {
    std::int32_t index = 0;
    double value = 0.0;
    std::int32_t track = 0;
};

// (min(a, blockCount) - b) x blockDuration: the time from block b to block a.
double blockRangeToSeconds(std::uint32_t a, std::uint32_t b);
// min(a, that track's blockCount) x the current track's blockDuration.
double trackBlockToSeconds(std::uint32_t a, const TrackPosition& position);
// The end of block a measured from the start of block b.
double blockEndToSeconds(std::uint32_t a, std::uint32_t b);
// round((t - t0) / blockDuration), limited to 0..blockCount.
std::uint32_t secondsToBlockClamped(double t, double t0);
// (t - t0) / blockDuration, limited to 0..blockCount.
double secondsToBlockFraction(double t, double t0);
// trunc(blockRangeToSeconds(a, b) x rate + 0.5); times before b give 0.
std::uint32_t blockToSampleIndex(std::uint32_t a, std::uint32_t b);
std::uint32_t sampleToBlockIndex(std::uint32_t sample, std::uint32_t sample0);
// trunc(rate x columnTime + 0.5) of a column of a track (-1: the current
// one), rate of the current track; 0 beyond the track's column times.
std::uint32_t columnTimeToSample(std::uint32_t column, std::int32_t track);
// Stores a column time of the track, growing the array to the next multiple
// of 300 seconds' worth of blocks above the column (new entries 0). False
// when the array cannot grow.
bool setColumnTime(TrackRecord& track, std::uint32_t column, double value);
// blockDuration x trunc(t / blockDuration + 0.5), never below 0.
double snapSecondsToBlock(double t);
double currentBlockDuration();
// Clears the position and sets its track (-1: the current track).
void initTrackPosition(TrackPosition& position, std::int32_t track);

// binBaseFrequency + binStep x (bin + 0.5).
float fineBinCentreFrequency(std::uint32_t bin);
// trunc(max(0, f - binBaseFrequency) / binStep); with clamp at most
// fineBinCount.
std::int32_t frequencyToFineBin(float frequency, bool clamp);

}  // namespace cx
