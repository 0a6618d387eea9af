// Access to the blocks of the current track's frequency-table window for
// the note recognition: the cleaned peak list of a block, or null for a block
// the window does not hold. Blocks past the track's block count are never
// returned.
#pragma once

#include <algorithm>
#include <cstdint>

#include "trackdoc/peak_frame.h"
#include "trackdoc/track_store.h"

namespace cx {

// Bit of PeakFrame::flags set on a block where a note starts.
constexpr std::uint8_t kBlockOnset = 0x08;

// First block held.
inline std::uint32_t windowStartBlock() { return currentTrackRecord().windowFirstBlock; }

// One past the last block held (and analysed).
inline std::uint32_t windowLimitBlock() {
    const TrackRecord& t = currentTrackRecord();
    if (!t.windowData) return t.windowFirstBlock;
    return std::max(t.windowFirstBlock,
                    std::min({t.windowEndBlock, t.blockCount, t.windowFirstBlock + t.windowCapacity}));
}

inline PeakFrame* windowBlock(std::uint32_t block) {
    TrackRecord& t = currentTrackRecord();
    if (block < t.windowFirstBlock || block >= windowLimitBlock()) return nullptr;
    return &t.windowData[block - t.windowFirstBlock];
}

inline std::uint32_t peakCount(const PeakFrame& frame) {
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(frame.nEntries, 0, kMaxPeakEntries));
}

inline bool isOnsetBlock(std::uint32_t block) {
    const PeakFrame* frame = windowBlock(block);
    return frame && (frame->flags & kBlockOnset) != 0;
}

// f - f/D <= x <= f + f/D.
inline bool inFrequencyBand(float x, float f, float divisor) {
    const float half = f / divisor;
    return x >= f - half && x <= f + half;
}

}  // namespace cx
