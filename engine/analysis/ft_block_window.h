// Access to the blocks of the current track's frequency-table window for
// the note recognition: the cleaned peak list of a block, or null for a block
// the window does not hold. Blocks past the track's block count are never
// returned.
#pragma once

#include <algorithm>
#include <cmath>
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

// round(x) with halves up, for non-negative x; 0 for x <= 0.
inline std::uint32_t roundHalfUp(double x) {
    return x <= 0.0 ? 0u : static_cast<std::uint32_t>(std::floor(x + 0.5));
}

// The sum of the non-zero peak amplitudes of a block inside the band around f.
inline std::uint32_t bandSum(std::uint32_t block, float f, float divisor) {
    const PeakFrame* frame = windowBlock(block);
    std::uint32_t sum = 0;
    if (!frame) return sum;
    for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
        const PeakEntry& e = frame->entries[p];
        if (e.amplitude != 0 && inFrequencyBand(e.frequency, f, divisor)) sum += e.amplitude;
    }
    return sum;
}

}  // namespace cx
