// Two small chain stages of the group pipeline step: removeShortChains
// deletes chains too short to be a sound, markProcessedChains marks every
// chain that reaches into the processed range (bit 9) so that later steps
// leave it alone. Both run with sliceMemoryMutex() held.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

// from, to: slice-memory frames of the range.
void removeShortChains(const TrackRecord& track, std::int32_t from, std::int32_t to);
// fromBlock, toBlock: absolute blocks of the range.
void markProcessedChains(const TrackRecord& track, std::uint32_t fromBlock, std::uint32_t toBlock);

}  // namespace cx
