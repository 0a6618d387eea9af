// The harmonic candidate search: turns the band spectrum of one frame into at
// most 16 harmonic candidates (sound sources), each with a fundamental and up
// to 32 harmonics that own bins of the spectrum.
//
// It is a sieve. Every spectral peak votes for the fundamental of which it
// could be a harmonic (pickFramePeaks), the fundamentals with the largest
// totals are taken one after the other, and each claims the bins near the
// positions of its fitted harmonic series. It runs twice per frame: a first
// scan (final = false, the given number of vote passes) whose vote totals the
// caller smooths over neighbouring frames, and a final scan (final = true,
// one weighted pass over those smoothed totals) whose candidates become the
// frame's slices.
#pragma once

#include <cstdint>
#include <span>

#include "engine/analysis/frame_peaks.h"

namespace cx {

struct TrackRecord;

constexpr int kMaxFrameCandidates = 16;
constexpr int kMaxCandidateHarmonics = 32;
constexpr int kMaxHarmonicBins = 128;

// Bits of HarmonicCandidate::flags.
constexpr std::uint16_t kCandidateShadowed = 0x4000;

// One candidate. Harmonic n is at index n - 1. A harmonic is present exactly
// when both bounds are 0 or more; every entry of its bins row lies within
// [lowBin, highBin].
struct HarmonicCandidate {
    std::int32_t peakIndex;  // the absolute fundamental index that started it
    std::int32_t lowBin[kMaxCandidateHarmonics];   // -1: none
    std::int32_t highBin[kMaxCandidateHarmonics];  // -2: none
    double amplitude[kMaxCandidateHarmonics];      // the spectrum summed over the harmonic's bins
    float centreBin[kMaxCandidateHarmonics];       // spectrum-weighted mean band bin as first built
    std::uint16_t flags;
    std::int32_t bins[kMaxCandidateHarmonics][kMaxHarmonicBins];  // band bins owned, each once
    std::int32_t binCount[kMaxCandidateHarmonics];
};

// The caller's arrays: per fundamental index (at least the fundamental limit
// long) and the peak assignment per band bin.
struct CandidateSearchArrays {
    std::span<double> fundamentalVotes;  // out: vote totals (in: the smoothed totals for the final scan)
    std::span<double> voteWork;
    std::span<double> strongestVoter;
    PeakAssignment peaks;
};

// Searches a frame of the track's slice analysis. Returns the number of
// candidates written to `candidates` (at most 16 and at most its size).
// lo .. hi - 1 is the band of bins searched, floor the frame's floor level,
// fundamentalLimit the end of the fundamental indices.
int searchHarmonicCandidates(const TrackRecord& track, std::span<const double> spectrum,
                             const CandidateSearchArrays& arrays, std::span<HarmonicCandidate> candidates,
                             int votePasses, double floor, std::int32_t lo, std::int32_t hi,
                             std::int32_t fundamentalLimit, bool final);

}  // namespace cx
