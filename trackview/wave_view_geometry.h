// The pitch axis of the wave view's upper pane: how a pitch or a frequency
// becomes a y coordinate and back in the two pitch layouts (Diatonic: rows
// follow the staff letters; Chromatic: y linear in the logarithm of the
// frequency), how the axis is sized, how a pitch is named and spelled, and
// how tall the box of a note's chord entry is. Pure computation on the
// user-interface thread; nothing draws.
//
// y grows downwards and is measured from yOrigin = wave strip + top margin +
// axis height, so higher pitches have smaller y. During a layout change-over
// (both layout bits set) the conversions to y return the mean of the two.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace cx {

struct NoteRecord;

// One pitch class of the spelling table: its letter, the diatonic step to
// the next semitone (0 or 1) and its accidental (-1 flat, 0, +1 sharp).
struct SpellingEntry {
    char letter;
    std::uint8_t step;
    std::int8_t accidental;
};
// C, C#, D, Eb, E, F, F#, G, G#, A, Bb, B: the score's spelling in C major.
extern const std::array<SpellingEntry, 12> kSpellingTable;

// The values every conversion takes, computed once per paint.
struct PitchAxis {
    int height = 0;           // pixels
    float lowest = 0.0f;      // Hz, snapped to a semitone
    float highest = 0.0f;
    float scale = 0.0f;       // pixels per unit of ln(frequency)
    float logBase = 0.0f;     // ln(lowest)
    std::uint8_t lowPosition = 0;   // diatonic positions of lowest and highest
    std::uint8_t highPosition = 0;
};

constexpr int kPitchAxisMinHeight = 120;
constexpr int kPitchAxisMaxHeight = 65536;

// The low, second and third byte of a COLORREF (red in the low byte).
std::uint8_t colourRed(std::uint32_t colour);
std::uint8_t colourGreen(std::uint32_t colour);
std::uint8_t colourBlue(std::uint32_t colour);

// The name of pitch + offset: with a spelling table its letter and "#" or
// "b", else "C", "C#/Db", ...; with the octave "%s%d" (pitch 60 is "C4").
// Empty for a negative sum. At most 7 characters.
std::string pitchNoteName(int pitch, int offset, bool withOctave, const SpellingEntry* spelling = nullptr);

// yOrigin of the present layout values for an axis of the given height.
int pitchAxisOrigin(int height);

// Diatonic positions (7 per octave, C of octave -1 at 0) under spelling
// offset k (k >= -24). The key argument is passed along but not read.
void diatonicPositionOfPitch(int pitch, int key, int k, std::uint8_t& position, std::int8_t& accidental);
int pitchToDiatonicPosition(int pitch, int key, int k, std::uint8_t& position, std::int8_t& accidental,
                            float& fraction);
// The nearest pitch, and the fraction of a semitone the frequency lies from it.
int frequencyToDiatonicPosition(float frequency, int key, int k, std::uint8_t& position, std::int8_t& accidental,
                                float& fraction);

// Diatonic layout.
int diatonicPositionToY(std::uint8_t position, int height, int lowPosition, int highPosition);
int frequencyToYDiatonic(float frequency, int key, int k, int height, int lowPosition, int highPosition,
                         bool bypass = false);
int pitchToYDiatonic(int pitch, int key, int k, int height, int lowPosition, int highPosition);
float yToFrequencyDiatonic(int y, int key, int k, int height, int lowPosition, int highPosition, float lowest,
                           float highest);

// Chromatic layout.
int frequencyToYChromatic(float frequency, int height, float scale, float logBase);
int pitchToYChromatic(int pitch, int height, float scale, float logBase);
float yToFrequencyChromatic(int y, int height, float scale, float logBase);

// In the present pitch layout.
int frequencyToY(float frequency, int key, int k, const PitchAxis& axis);
int pitchToY(int pitch, int key, int k, const PitchAxis& axis);
float yToFrequency(int y, int key, int k, const PitchAxis& axis);

// The bottom and top y of chord entry `entry` of a current-track note over
// the times t0..t1.
void noteEntryVerticalExtent(const NoteRecord& note, int entry, float t0, float t1, int& bottom, int& top, int key,
                             int k, const PitchAxis& axis);

// The axis for a view whose client area is clientHeight pixels high.
PitchAxis computePitchAxis(int clientHeight);

// Entries of the Diatonic y cache that hold a value (tests).
int diatonicCacheFill();

}  // namespace cx
