/*
 * Converts hertz to pitch numbers and back on a scale of twelve steps per octave, and seconds to
 * block indexes and back. The nearest-pitch routines take the logarithm in double, round the pitch
 * to float and pass twice the value to one integer rounding helper. The pitch conversions depend
 * on their arguments alone, whereas the matching tolerance is one value shared by its callers, and
 * secondsToBlockIndex reads the current track.
 */
#include "engine/analysis/pitch_arithmetic.h"

#include <cmath>

#include "trackdoc/track_store.h"

namespace cx {

namespace {

float toleranceDivisor = kSemitoneWidths.times3;

// log10(2), computed once: as a float for the single-precision routines and
// as a double for the double-precision ones.
float log10Of2Float() {
    static const float value = static_cast<float>(std::log10(2.0));
    return value;
}

double log10Of2Double() {
    static const double value = std::log10(2.0);
    return value;
}

// The pitch of f before clamping, rounded to float.
float unclampedPitch(float frequency, float referenceA) {
    // For 440 Hz against a reference of 440 the ratio is 32, whose base-2 logarithm is 5, so the
    // pitch is 12 x 5 + 9 = 69.
    const double ratio = 32.0 * static_cast<double>(frequency) / static_cast<double>(referenceA);
    return static_cast<float>(12.0 * std::log10(ratio) / static_cast<double>(log10Of2Float()) + 9.0);
}

// Half-up rounding of x / 2 by the truncated double: n = trunc(x), one more
// when n is odd, then halved.
std::int64_t halfUp(float twice) {
    // Pitch 60.5 arrives as 121, is odd, becomes 122 and gives 61; pitch 60.4 arrives as 120.8,
    // truncates to 120 and gives 60.
    auto n = static_cast<std::int64_t>(std::trunc(static_cast<double>(twice)));
    if (n % 2 != 0) n += 1;
    return n / 2;
}

}  // namespace

float& pitchToleranceDivisor() { return toleranceDivisor; }

void setPitchToleranceForRecognition(bool monophonic) {
    toleranceDivisor = monophonic ? kSemitoneWidths.times2 : kSemitoneWidths.times3;
}

void resetPitchArithmetic() { toleranceDivisor = kSemitoneWidths.times3; }

// If either argument is NaN the comparison is false, so both this and minFloat return a.
float maxFloat(float a, float b) { return b > a ? b : a; }
float minFloat(float a, float b) { return b <= a ? b : a; }

std::uint32_t secondsToBlockIndex(double seconds) {
    const double d = currentTrackRecord().blockDuration;
    if (seconds < 0.0) seconds = 0.0;
    if (!(d > 0.0)) return 0;
    // Adding half a block picks the nearest block start: with d = 0.1, 0.26 s gives 3.1 and so
    // block 3.
    const double x = std::trunc((seconds + d / 2.0) / d);
    // Keeps the 64-bit cast in range; a NaN time fails the comparison too and gives the largest
    // index.
    if (!(x < 9.2e18)) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(x));  // the low 32 bits
}

double blockIndexToSeconds(const TrackRecord& track, std::uint32_t block) { return block * track.blockDuration; }

float pitchToFrequency(std::uint32_t pitch, float referenceA) {
    const auto exponent = static_cast<float>((static_cast<double>(pitch) - 9.0) / 12.0);
    const auto power = static_cast<float>(std::pow(2.0, static_cast<double>(exponent)));
    return (referenceA * 0.03125f) * power;
}

float fractionalPitchToFrequency(float pitch, float referenceA) {
    const auto exponent = static_cast<float>((static_cast<double>(pitch) - 9.0) / 12.0);
    const auto power = static_cast<float>(std::pow(2.0, static_cast<double>(exponent)));
    return (referenceA * 0.03125f) * power;
}

double pitchToFrequencyDouble(double pitch, double referenceA) {
    return std::pow(2.0, (pitch - 9.0) / 12.0) * (referenceA * 0.03125);
}

float frequencyToPitch(float frequency, float referenceA) {
    const float p = unclampedPitch(frequency, referenceA);
    if (!(p >= 0.0f)) return 0.0f;  // below 0, and no frequency at all
    return p > 255.0f ? 255.0f : p;
}

double frequencyToPitchDouble(double frequency, double referenceA) {
    const double p = 12.0 * std::log10(32.0 * frequency / referenceA) / log10Of2Double() + 9.0;
    if (!(p >= 0.0)) return 0.0;
    return p > 255.0 ? 255.0 : p;
}

std::uint32_t frequencyToNearestPitch(float frequency, float referenceA) {
    const float p = frequencyToPitch(frequency, referenceA);
    return static_cast<std::uint32_t>(halfUp(p * 2.0f));
}

std::uint32_t frequencyToNearestQuarterTone(float frequency, float referenceA) {
    const float p = unclampedPitch(frequency, referenceA);
    // Infinity and NaN have no integer value to cast to, so they are answered before the rounding.
    if (!std::isfinite(p)) return 0;
    const float doubled = p * 2.0f;
    // The second doubling is the one halfUp expects: pitch 60.5 is 121 half-semitones, goes in as
    // 242 and comes out as 121.
    return static_cast<std::uint32_t>(halfUp(doubled * 2.0f));
}

bool isSameNearestPitch(float frequency1, float frequency2) {
    // Clamping to 0..255 means the byte casts lose nothing, but two different frequencies beyond
    // the same end of the range compare as equal.
    return static_cast<std::uint8_t>(frequencyToNearestPitch(frequency1, kModuleReferenceFrequency)) ==
           static_cast<std::uint8_t>(frequencyToNearestPitch(frequency2, kModuleReferenceFrequency));
}

}  // namespace cx
