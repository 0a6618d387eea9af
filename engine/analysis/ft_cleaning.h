// The "Pre-processing of Frequency table" passes of the monophonic engine.
// Each works in place on a window's amplitude bytes: `amplitudes` holds
// `blocks` rows of `bins` cells, cell [t x bins + k] being block t and
// logarithmic bin k (bin k centred on 10^((logBinLow + k) logBinStep) Hz).
// Durations become block counts of the current track (secondsToBlockIndex).
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

struct TrackRecord;

// The split s (1 <= s <= count - 2) of a histogram that minimises the summed
// class variances of its two parts; 0 for fewer than three classes. With
// showProgress the progress window ("Calculating threshold") follows the
// search.
std::int32_t calculateFTThreshold(const double* histogram, std::uint32_t count, bool showProgress);

// "Remove Low Amplitudes": cells below a fraction of the threshold class go,
// except weak low-frequency cells bridged in time by strong ones.
void clearLowAmplitudes(const TrackRecord& track, std::uint8_t* amplitudes, std::uint8_t* marks, std::uint32_t blocks,
                        std::uint32_t bins, std::int32_t thresholdClass);
// "Remove Bass Noise" with "Remove Bass Hum (Alg 1.5)": the mean of the
// blocks that sound only at or below 100 Hz, per bin; empty when it cannot
// be allocated.
std::vector<std::int32_t> computeBassNoiseProfile(std::uint32_t blocks, const std::uint8_t* amplitudes,
                                                  std::uint32_t bins, std::int32_t logBinLow,
                                                  std::int32_t thresholdClass);
// Every cell becomes max(0, cell - profile[bin]).
void subtractBassNoiseProfile(std::uint8_t* amplitudes, std::uint32_t blocks, std::uint32_t bins,
                              const std::vector<std::int32_t>& profile);
// "Remove Excessive Attack Noise": short runs that spread over more than a
// semitone upward are cleared unless a long run lies near them.
void clearAttackNoiseBursts(std::uint32_t bins, std::uint8_t* amplitudes, std::uint32_t blocks,
                            std::int32_t logBinLow, float logBinStep);
// "Remove Attack Interference": notes held through another note's attack
// are smoothed over the attack.
void smoothAttackInterference(std::uint32_t bins, std::uint8_t* amplitudes, std::uint32_t blocks);
// "Strip Surrounding Amplitudes": weak cells next to much stronger ones are
// cleared together with the weak cells around them (copy is scratch).
void stripWeakSurroundings(std::uint32_t bins, std::uint8_t* amplitudes, std::uint8_t* copy, std::uint32_t blocks,
                           std::int32_t thresholdClass);
// "Remove Amplitude Blips": short isolated runs (all: every short run) of
// the bins up to `upperFrequency` are cleared.
void clearAmplitudeBlips(std::uint8_t* amplitudes, std::uint32_t blocks, std::uint32_t bins, std::int32_t logBinLow,
                         float upperFrequency, bool all);
// "Remove Weak Note Trails": weak runs soon after a strong run of the bin go.
void clearWeakNoteTrails(std::uint32_t bins, std::uint8_t* amplitudes, std::uint32_t blocks,
                         std::int32_t thresholdClass);
// "Remove Note Joins": a dip between a note and a clear re-attack of the
// same bin is cut so that the two notes separate.
void splitNoteJoins(std::uint8_t* amplitudes, std::uint32_t blocks, std::uint32_t bins);

// The passes of the current window of the track in their order, each when
// its option is on: before the uncleaned peak lists, and after them.
void runFirstCleaningPasses(const TrackRecord& track);
void runSecondCleaningPasses(const TrackRecord& track);

}  // namespace cx
