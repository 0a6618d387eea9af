// The fixed tables of the frequency-table analysis: the frequencies of the
// 128 notes, the equal-loudness coefficients and the loudness and frequency
// weightings derived from them, indexed by whole hertz from 20 to 14999.
#pragma once

#include <array>
#include <cstdint>

namespace cx {

// One row of the equal-loudness table: the loudness in phon of a tone of
// level P dB at `frequency` is a + b P + c P^2.
struct EqualLoudnessRow {
    std::uint16_t frequency;
    float a;
    float b;
    float c;
};

constexpr int kEqualLoudnessRows = 43;
extern const std::array<EqualLoudnessRow, kEqualLoudnessRows> equalLoudnessCoefficients;

constexpr int kWeightingFirstHz = 20;
constexpr int kWeightingEndHz = 15000;  // exclusive

// 13.75 x 2^((i - 9) / 12) Hz for note i (note 69 is 440 Hz).
float noteFrequency(int note);

// Fill the tables; the track module's start-up calls both once. The table
// readers below build them on first use when that has not happened.
void buildLoudnessWeightingTables();
void buildFrequencyWeightingTable();

// The weightings at a whole frequency. A frequency outside 20..14999 Hz takes
// the value of the nearest end of the table.
// 10^((L70 - 70) / 10), L70 the loudness of a 70 dB tone.
float loudnessWeighting(int hz);
// sqrt(2^((L70 - 40) / 10) / 8): the square root of an eighth of the loudness in sone.
float loudnessRootWeighting(int hz);
// 10^(0.5 log10(15000)^2) / 10^(0.5 log10(hz)^2), further times 2^(40 - hz) / 4
// below 38 Hz.
double frequencyWeighting(int hz);

}  // namespace cx
