// The frequency-table engine's state for the current track: its resolution
// levels, the linear fine-bin grid (bin c centred at binBaseFrequency +
// (c + 0.5) binStep of the current track), the logarithmic bin grid (a
// semitone divided into semitoneDivisions bins) and the spectra of the
// current analysis window. One per program: the engine analyses one track at
// a time, and every field belongs to the current track's last set-up
// (engine/ft_analysis_setup.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cx {

constexpr std::uint32_t kMaxResolutionLevels = 9;

struct FTAnalysisState {
    // Resolution levels, 1 to 9: level v frames are blockSize x 2^v samples
    // long, so each further level halves the bin width.
    std::uint32_t levelCount = 0;
    // 2^(levelCount - 1): blocks covered by one frame of the coarsest level.
    std::int32_t levelSpan = 0;
    // Blocks computed per analysis window (equal to levelSpan).
    std::uint32_t windowBlocks = 0;
    // trunc(1 / blockDuration) rounded up to a multiple of levelSpan: the
    // length of one loudness segment.
    std::uint32_t blocksPerLevelStep = 0;
    // Fine bins of the linear grid: blockSize x levelSpan.
    std::uint32_t fineBinCount = 0;
    // Entry v (1..levelCount): the lowest note frequency level v - 1 resolves.
    std::array<float, kMaxResolutionLevels + 1> levelLowestFrequency{};
    float lowestAnalysedFrequency = 0.0f;
    // Above it the combined spectrum takes the level-0 values alone; the
    // high-resolution files keep the bins up to it.
    float upperAnalysisFrequency = 0.0f;
    // Logarithmic bins: log10 step, and the bins of the track's limits.
    float logBinStep = 0.0f;
    std::int32_t logBinLow = 0;
    std::int32_t logBinHigh = 0;
    std::uint32_t logBinCount = 0;  // 0 with the harmonic-group engine

    // Per-level power spectra of one window: level v holds levelSpan /
    // 2^v rows of blockSize x 2^v bins, levelSpan x blockSize values.
    std::vector<double> levelSpectra;
    // The combined spectrum of the current analysis window: one row of
    // fineBinCount values per block, row 0 standing for the window's first
    // block.
    std::vector<double> combinedSpectrum;
    // windowBlocks rows of logBinCount cells (monophonic engine only).
    std::vector<std::uint8_t> logAmplitudes;
    std::vector<float> logFrequencies;  // weighted mean frequency of a cell, Hz
    std::vector<std::uint8_t> logMarks;  // scratch of the cleaning passes

    // Carried from one loudness segment to the next: the level, the largest
    // plain block sum and the peak level of the last segment.
    std::array<double, 3> previousSegmentLevels{};
    std::int32_t autoThresholdClass = 0;
    // A block whose summed squared samples stay at or below it is silent.
    std::uint32_t silenceEnergy = 0;
    // Frequency-table blocks kept in memory (the track's block window).
    std::uint32_t ftWindowBlocks = 0;
    // The lowest fine bin lies above the mains-hum bands.
    bool humBandsAboveRange = false;
};

FTAnalysisState& ftAnalysisState();
void resetFTAnalysisState();

}  // namespace cx
