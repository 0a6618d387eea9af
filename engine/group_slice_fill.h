// The group-slice fill: turns one chunk of magnitude rows into the slices of
// its frames. Per row it estimates the noise, gates the magnitudes, finds
// the harmonic candidates (a first scan every 0.04 s whose vote totals are
// smoothed over 0.2 s, then a final scan per row), settles which candidate
// owns which bins, and stores up to 16 GroupSlice records per frame. The
// final chunk also runs the last pipeline step and frees the slice memory.
#pragma once

#include <cstdint>
#include <span>

namespace cx {

// Fills the slices of the current chunk (see engine/group_pipeline.h for the
// window). 1, or 0 (after an error message) when the window is too short.
//
// With more than two processor cores the rows of each step are shared out
// over processor cores - 2 helper threads besides the calling thread (the
// feed thread runs beside the fill); the slices are the same for any
// number of them.
int fillHarmonicGroupSlicesMemory();
// Ends the fill's helper threads (the next fill starts them again).
void endSliceFillHelpers();

// One noise threshold per bin of [firstBin, endBin) for one frame from the
// magnitude rows firstRow .. endRow - 1 (rows of rowLength values), starting
// from `level`: per 100 Hz stretch, the level below which the local maxima
// of the 400 Hz band around it are too many. Bins outside the range are not
// written. `work` holds at least (endRow - firstRow) x rowLength values.
// On a live-input track every threshold is 0.
void bandNoiseThresholds(std::span<const double> rows, std::uint32_t rowLength, std::span<double> work,
                         std::span<double> thresholds, std::int32_t firstRow, std::int32_t endRow,
                         std::int32_t firstBin, std::int32_t endBin, double level);

}  // namespace cx
