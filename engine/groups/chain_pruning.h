// The first stage of each group pipeline step: links the slices of the new
// frame range into chains and removes the slices that would make false
// sources. On an ordinary track three passes delete weak slices crowding
// around a chain's first peak; on a live-recorded track short chains an
// octave too high are moved down and chains judged spurious are deleted.
// Runs with sliceMemoryMutex() held.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

// fromBlock, toBlock: absolute blocks of the pipeline step's range. On an
// ordinary track only slices in that range are deleted; on a live-recorded
// track a spurious chain goes whole.
void pruneSliceChains(const TrackRecord& track, std::uint32_t fromBlock, std::uint32_t toBlock);

}  // namespace cx
