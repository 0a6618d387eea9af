/*
 * Sizes the pointer buffers in which chains are collected, one entry per frame, and removes a
 * collected chain's slices from the slice memory.
 */
#include "engine/groups/chain_buffers.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/groups/group_slice_memory.h"
#include "trackdoc/track_store.h"

namespace cx {

std::int32_t chainBufferLength(const TrackRecord& track) {
    const double bd = track.blockDuration;
    if (!(bd > 0.0)) return 0;
    // The cap keeps the conversion to 32 bits in range for tiny durations; 0.03125 s gives 960
    // frames.
    return static_cast<std::int32_t>(std::min(std::trunc(30.0 / bd), 1.0e7));
}

bool allocateChainBuffer(std::vector<GroupSlice*>& buffer, std::int32_t length) {
    try {
        buffer.assign(static_cast<std::size_t>(std::max(0, length)), nullptr);
    } catch (const std::bad_alloc&) {
        // Leaves an empty buffer on failure.
        buffer = {};
        return false;
    }
    return true;
}

void deleteChain(std::span<GroupSlice* const> chain, std::int32_t first, std::int32_t length) {
    std::vector<SliceFrame>& frames = sliceMemoryState().sliceFrames;
    length = std::min<std::int32_t>(length, static_cast<std::int32_t>(chain.size()));
    for (std::int32_t j = 0; j < length; ++j) {
        const GroupSlice* s = chain[j];
        const std::int64_t f = std::int64_t{first} + j;
        if (!s || f < 0 || f >= static_cast<std::int64_t>(frames.size())) continue;
        SliceFrame& frame = frames[f];
        // Entry j must point into frame first + j, or this subtraction is meaningless. Removal
        // shifts that frame's later slices, so other pointers into it then name different slices.
        const std::ptrdiff_t index = s - frame.slices;
        if (index >= 0 && index < std::min<int>(frame.count, kMaxFrameSlices)) removeSliceFromFrame(frame, static_cast<int>(index));
    }
}

}  // namespace cx
