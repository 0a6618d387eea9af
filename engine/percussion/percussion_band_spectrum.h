// The half-semitone band spectrum of the residual energy of one frame: what
// is left of a frame's magnitudes once the bins its harmonic slices explain
// are masked out. Percussion events are taken out of these spectra.
//
// Band k spans f(k) .. f(k + 1) Hz with f(k) = 13.75 x 2^((k / 2 - 9) / 12):
// band 0 starts at 13.75 Hz and two bands make one semitone.
#pragma once

#include <cstdint>
#include <span>

#include "engine/groups/group_slice.h"

namespace cx {

struct TrackRecord;

// The lower edge of band k in Hz.
double halfSemitoneBandFrequency(int k);
// The edges of band k: f(k) and f(k + 1).
void halfSemitoneBandEdges(int k, double& low, double& high);
// The lower edge of band a and the lower edge of band b (a band range
// [a, b) in Hz).
void halfSemitoneBandsToHz(int a, int b, double& low, double& high);

// The mean of one band over `count` frames of the slice window's band
// spectra from window frame firstFrame on; 0 for a band outside 0..255, no
// frames, or frames outside the window.
double meanBandEnergy(std::int32_t firstFrame, int band, std::int32_t count);

// The fine-bin grid the band sums work on: the lowest bin frequency, the bin
// step and the analysed bins [firstBin, endBin) of the slice fill.
struct BandSumGrid {
    float base = 0.0f;
    float step = 0.0f;
    std::int32_t firstBin = 0;
    std::int32_t endBin = 0;
};
// The grid of the track, with the analysed bins as the slice fill takes
// them from the slice band limits.
BandSumGrid bandSumGrid(const TrackRecord& track);

// One frame's band spectrum. magnitudes and thresholds are indexed by fine
// bin (the magnitudes as stored, before any gating); work holds at least
// grid.endBin values. Bins of the frame's slice peaks, and those around
// them that are loud (at or above their noise threshold) or below 1000 Hz,
// are masked; a band is the mean of its unmasked bins when more than half
// of them are unmasked, else 0. Bands ending below 600 Hz and bands not
// wholly inside the analysed bins are 0.
void bandEnergySums(const SliceFrame& frame, const double* magnitudes, std::span<double> work,
                    BandSpectrumFrame& bands, const double* thresholds, const BandSumGrid& grid);

}  // namespace cx
