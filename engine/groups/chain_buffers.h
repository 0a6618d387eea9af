// The chain buffers of the chain passes and the deletion of a whole chain
// from the slice memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/groups/group_slice.h"

namespace cx {

struct TrackRecord;

// trunc(30 s / blockDuration): the longest chain the passes collect, the
// frames of the in-memory window.
std::int32_t chainBufferLength(const TrackRecord& track);
// Sizes a chain buffer; false when the memory cannot be had.
bool allocateChainBuffer(std::vector<GroupSlice*>& buffer, std::int32_t length);
// Deletes every slice of a chain whose first slice lies in frame `first` from
// its frame (the later slices of each frame move down).
void deleteChain(std::span<GroupSlice* const> chain, std::int32_t first, std::int32_t length);

}  // namespace cx
