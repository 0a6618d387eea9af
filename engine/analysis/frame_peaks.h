// Peak picking of one frame's band spectrum for the harmonic candidate
// search, and the fit of an inharmonic (stiff-string) series
// f(n) = n f0 (1 + (n^2 - 1) B) to measured harmonic frequencies.
//
// Two axes share the step binStep of the track analysed: band bins k (the
// spectrum's index) and absolute fundamental indices j (frequency j x
// binStep). Band bin k lies at absolute index k + baseBinOffset().
//
// pickFramePeaks decides for every peak bin which fundamental it votes for,
// with which weight and as which harmonic number: a peak first votes for
// itself; every later peak that could be its next harmonic opens a series
// that is followed upwards, scored, and allowed to take over the votes of
// its member peaks where it beats what they hold.
#pragma once

#include <cstdint>
#include <span>

namespace cx {

struct TrackRecord;

// trunc(binBaseFrequency / binStep + 0.5) of the track.
std::int32_t baseBinOffset(const TrackRecord& track);

// Per spacing value: the band bin of the latest peak a series of that spacing
// claimed, for direct series and for odd-harmonic series.
struct SeriesTailEntry {
    std::int32_t direct;
    std::int32_t odd;
};

// Bits of the peak flags.
constexpr std::uint8_t kPeakOddSeries = 0x01;  // peakFundamental is twice the fundamental index
constexpr std::uint8_t kPeakSeriesVote = 0x02;

// The peak assignment, one entry per band bin (seriesTail: per spacing).
struct PeakAssignment {
    std::span<float> peakWeight;             // weight of the bin's vote, 0 none
    std::span<std::int32_t> peakFundamental; // the spacing voted for; -1 none
    std::span<std::uint8_t> peakHarmonic;    // harmonic number in that series (read as a signed byte)
    std::span<std::uint8_t> peakFlags;
    std::span<SeriesTailEntry> seriesTail;
};

// Fills the assignment of band bins lo .. hi - 1 from the spectrum of a
// frame of the track. A non-zero pass weighs every score by the previous
// pass's fundamentalVotes. Bins and spacings beyond what the arrays hold are
// left out.
void pickFramePeaks(const TrackRecord& track, std::span<const double> spectrum,
                    std::span<const double> fundamentalVotes, const PeakAssignment& a, std::int32_t lo,
                    std::int32_t hi, std::int32_t fundamentalLimit, std::int32_t pass, double thr);

// Fits f0 (estimated when given as 0) and B to the harmonics k = index + 1
// whose frequency and amplitude are both non-zero, leaving out the one
// harmonic (if any, and only with at least three others left) whose removal
// fits best. Returns B. With rewrite every frequency becomes its model
// frequency. inBins: the frequencies are fine-bin indices, not hertz, of
// bins binStep Hz wide.
float fitInharmonicSeries(float& f0, std::span<float> frequencies, std::span<const double> amplitudes, bool rewrite,
                          bool inBins, float binStep);

}  // namespace cx
