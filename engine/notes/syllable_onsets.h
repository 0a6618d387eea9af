// Syllable onsets from the high-resolution frames of the current input: a
// loudness function L and a spectral-balance function S are computed per
// frame, and every clear dip of L between two peaks is an onset.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

// The track time of a high-resolution frame: (h x hop + first sample) / rate.
float hiresFrameToSeconds(const TrackRecord& track, std::int32_t frame);

// Just above the upper half-level edge of the k-th partial at or above
// 100 Hz that reaches a fifth of the local peak, around a frame; the top of
// the spectrum when there is none below 4 kHz.
float lowestPartialEdgeFrequency(const TrackRecord& track, std::int32_t frame, std::uint32_t k);

// Fills L and S of every frame of the buffer and normalises L.
void computeOnsetFunctions(const TrackRecord& track);

// Replaces the onset list with the loudness dips of L.
void detectSyllableOnsets(const TrackRecord& track);

// Grows both onset lists to hold the onsets of frameCount frames (one per
// 0.1 s); they never shrink. Throws std::bad_alloc when they cannot grow.
void reserveOnsetLists(const TrackRecord& track, std::uint32_t frameCount);

// Empties both onset lists and frees their storage.
void freeOnsetLists();

}  // namespace cx
