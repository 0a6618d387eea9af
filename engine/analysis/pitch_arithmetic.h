// Conversions between frequencies in hertz and pitch numbers, and between
// block indexes of the current track and seconds.
//
// A pitch is 12 log2(32 f / ref) + 9 for the reference frequency ref of A, so
// that ref = 440 Hz gives MIDI note numbers (69 is A, 60 middle C). Callers
// pass 440 except the instrument-definition code, which passes a
// definition's own middle-A frequency.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

// f / kSemitoneWidthDivisor is the width in hertz of the semitone centred on
// f (0.5 + 1 / (2^(1/12) - 1)).
constexpr float kSemitoneWidthDivisor = 17.317154f;

// Its multiples, used as frequency tolerances.
struct SemitoneWidthMultiples {
    float times16 = kSemitoneWidthDivisor * 16.0f;
    float times8 = kSemitoneWidthDivisor * 8.0f;
    float times4 = kSemitoneWidthDivisor * 4.0f;
    float times3 = kSemitoneWidthDivisor * 3.0f;
    float times2 = kSemitoneWidthDivisor * 2.0f;
    float times1_5 = kSemitoneWidthDivisor * 1.5f;
    float times0_75 = kSemitoneWidthDivisor * 0.75f;
    float times0_5 = kSemitoneWidthDivisor * 0.5f;
};
constexpr SemitoneWidthMultiples kSemitoneWidths{};

// The reference A of routines that take none.
constexpr float kModuleReferenceFrequency = 440.0f;

// The divisor D that widens a frequency f into the matching band
// f - f/D .. f + f/D: 3 semitone-width divisors at start-up, set per
// recognition run (2 with monophonic recognition on, 3 with it off).
float& pitchToleranceDivisor();
void setPitchToleranceForRecognition(bool monophonic);
void resetPitchArithmetic();

// b when b > a, else a.
float maxFloat(float a, float b);
// b when b <= a, else a.
float minFloat(float a, float b);

// (t + d/2) / d truncated, d the current track's block duration; negative
// times count as 0, and so does a track without a block duration.
std::uint32_t secondsToBlockIndex(double seconds);
// The start of block b of the track in seconds.
double blockIndexToSeconds(const TrackRecord& track, std::uint32_t block);

float pitchToFrequency(std::uint32_t pitch, float referenceA);
float fractionalPitchToFrequency(float pitch, float referenceA);
double pitchToFrequencyDouble(double pitch, double referenceA);
// Clamped to 0..255.
float frequencyToPitch(float frequency, float referenceA);
double frequencyToPitchDouble(double frequency, double referenceA);
// The clamped pitch rounded half up.
std::uint32_t frequencyToNearestPitch(float frequency, float referenceA);
// The unclamped pitch in half-semitone steps, rounded half up: even results
// lie nearest a semitone, odd ones between two. Callers keep the low byte.
std::uint32_t frequencyToNearestQuarterTone(float frequency, float referenceA);
// Whether both frequencies round to the same pitch (reference 440 Hz).
bool isSameNearestPitch(float frequency1, float frequency2);

}  // namespace cx
