// Clearing, resetting and freeing a track's frequency-table block data.
#pragma once

#include <array>
#include <cstdint>

namespace cx {

struct TrackRecord;

struct HarmonicGroup;

constexpr std::uint32_t kFromWindowStart = 0xFFFFFFFFu;

// For every block of the track's window from firstBlock
// (kFromWindowStart: the window's first block) on, each entry of the cleaned
// peak list gets its amplitude back from the saved copy.
void restorePeakAmplitudes(TrackRecord& track, std::uint32_t firstBlock);
// The same blocks: with blockFlags the flag byte keeps only its top three
// bits; with entryBits every entry loses its claimed and shared-tail marks.
void clearPeakMarks(TrackRecord& track, bool blockFlags, bool entryBits, std::uint32_t firstBlock);
// Frees the block windows of every track (or of the current one), clears
// their block counts and deletes their block files, except the pairs that
// are open; then frees the view's frequency-table buffers.
void deleteTrackFTData(bool allTracks);
void freeFTWorkBuffers();

// The harmonic groups the wave view keeps at hand (owned here).
std::array<HarmonicGroup*, 10>& viewGroupCache();
void freeViewGroupCache();

}  // namespace cx
