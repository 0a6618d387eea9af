/*
 * Deletes chains too short to count as a sound and marks those that touch a processed range. Both
 * stages first link the slices into chains, then draw the chains one at a time with
 * collectNextChain, whose walk marks keep a chain from being drawn twice. The cursor and the
 * length carry the walk from call to call, and the buffer holds the current chain.
 */
#include "engine/groups/short_chains.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/groups/chain_buffers.h"
#include "engine/groups/chain_linking.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/slice_chains.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// Whole frames, rounded down: 0.05 s in blocks of 0.012 s gives 4. Without a block duration the
// result is 0, and as no length is below 0, nothing is then deleted.
std::int32_t truncatedFrames(const TrackRecord& track, double seconds) {
    const double bd = track.blockDuration;
    return bd > 0.0 ? static_cast<std::int32_t>(std::trunc(seconds / bd)) : 0;
}

}  // namespace

void removeShortChains(const TrackRecord& track, std::int32_t from, std::int32_t to) {
    const std::int32_t maxLength = chainBufferLength(track);
    const std::int32_t shortLength = truncatedFrames(track, 0.05);
    const std::int32_t tinyLength = truncatedFrames(track, 0.02);
    std::vector<GroupSlice*> buffer;
    if (maxLength <= 0 || !allocateChainBuffer(buffer, maxLength)) return;

    linkSliceChains(track, buffer, maxLength, from, to, true, true, true, 0);
    std::int32_t cursor = 0;
    std::int32_t length = 0;
    for (;;) {
        const std::int32_t s0 = collectNextChain(buffer, length, cursor, true, 0, false, -1);
        if (s0 < 0 || s0 >= to) break;
        const GroupSlice* head = buffer[0];
        if (!head || s0 + length < from || (head->sliceFlags & kSliceProcessed) || length >= shortLength) continue;
        if ((head->sliceFlags & kSliceClassBit) && length < tinyLength) continue;
        deleteChain(buffer, s0, length);
    }

    // On an ordinary track the chains are linked once more over what is
    // left; nothing here marks a slice for deletion, so none goes.
    if (!sliceMemoryState().liveRecordedTrack) {
        linkSliceChains(track, buffer, maxLength, from, to, true, true, true, 0);
        clearSliceFlags(kSliceDeleteMark, 0, filledSliceFrames());
    }
}

void markProcessedChains(const TrackRecord& track, std::uint32_t fromBlock, std::uint32_t toBlock) {
    const std::int64_t first = track.windowFirstBlock;
    // The subtraction runs in 64 bits so that a block before the window turns negative and is held
    // to 0 instead of wrapping: block 100 with a window from 150 gives frame 0.
    const auto from = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{fromBlock} - first, 0));
    const auto to = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{toBlock} - first, 0));
    const std::int32_t maxLength = chainBufferLength(track);
    std::vector<GroupSlice*> buffer;
    if (maxLength <= 0 || !allocateChainBuffer(buffer, maxLength)) return;

    linkSliceChains(track, buffer, maxLength, from, to, true, true, true, 0);
    std::int32_t cursor = 0;
    std::int32_t length = 0;
    for (;;) {
        const std::int32_t s0 = collectNextChain(buffer, length, cursor, true, 0, false, -1);
        if (s0 < 0) break;
        if (s0 >= to || s0 + length < from) continue;
        for (std::int32_t j = 0; j < length; ++j)
            if (GroupSlice* s = buffer[j]) s->sliceFlags |= kSliceProcessed;
    }
}

}  // namespace cx
