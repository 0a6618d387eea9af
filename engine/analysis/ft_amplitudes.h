// The monophonic engine's stage after the combined spectrum of a window:
// steady mains hum is removed, the fine bins are folded into logarithmic bins
// (semitoneDivisions per semitone) whose loudness is normalised per segment
// of about a second into amplitude bytes 0..255, an automatic amplitude
// threshold is found, and every block's peak list is written twice into the
// track's block window: before the cleaning passes (windowOrig) and after
// them (windowData).
#pragma once

#include <cstdint>

namespace cx {

struct PeakFrame;
struct TrackRecord;

// The whole stage for the window whose first block is startBlock.
void computeFTAmplitudesAndPeakLists(TrackRecord& track, std::uint32_t startBlock);

// Mains hum at 50 or 60 Hz that is a peak in every block of the window is
// cut out of the combined spectrum, and then its harmonics (100, 150, 200,
// 250 Hz after 50 Hz; 120, 180, 240, 300 Hz after 60 Hz) are lowered. Does
// nothing, and sets humBandsAboveRange, when the fine grid starts above 50 Hz.
void removeMainsHum(const TrackRecord& track);
// The amplitude bytes, cell frequencies and block level bytes of the window
// from the combined spectrum.
void computeLogAmplitudes(TrackRecord& track, std::uint32_t startBlock);
// autoThresholdClass from the amplitude bytes of the window.
void computeFTThresholdClass(const TrackRecord& track);
// Appends every non-zero cell of the window to the peak list of its block
// in `frames` (a block-window array of the track), bins in ascending order,
// at most 255 entries a list.
void writePeakLists(const TrackRecord& track, PeakFrame* frames, std::uint32_t startBlock);

// The centre frequency of logarithmic bin k: 10^((logBinLow + k) logBinStep).
float logBinFrequency(std::uint32_t k);

}  // namespace cx
