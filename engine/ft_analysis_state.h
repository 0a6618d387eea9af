// The frequency-table engine's state for the current track, as far as the
// block files, the time base and the block-file loader read it.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

struct FTAnalysisState {
    // Fine bins of the linear grid; bin c is centred at binBaseFrequency +
    // (c + 0.5) binStep of the current track.
    std::uint32_t fineBinCount = 0;
    // Highest frequency whose bins the high-resolution files keep.
    float upperAnalysisFrequency = 0.0f;
    std::int32_t levelSpan = 0;
    // The combined spectrum of the current analysis window: one row of
    // fineBinCount values per block, row 0 standing for the window's first
    // block.
    std::vector<double> combinedSpectrum;
};

FTAnalysisState& ftAnalysisState();
void resetFTAnalysisState();

}  // namespace cx
