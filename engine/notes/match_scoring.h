// Scoring a candidate note of the template matching against its template:
// how much of the template's expected level each harmonic shows in the
// frequency-table blocks, and, for the polyphonic recognition, how the
// harmonic's onset, tremolo and vibrato compare with the instrument
// definition. The timbre measures are small integers from 0 to 15 so that
// they fit the nibbles of a SampleHarmonic.
#pragma once

#include <cstdint>

#include "engine/notes/note_template.h"

namespace cx {

// Sum over the template's harmonics of their harmonicMatchScore weighted by
// their share of the total amplitude (0..100). earliestStart becomes the
// earliest harmonic start; matchedLevel is only added to; timbre gets the
// weighted timbre score.
float templateMatchScore(std::uint32_t block, const NoteTemplate& tpl, const MatchRecord& record,
                         std::uint32_t& matchedLevel, std::uint32_t& earliestStart, float& timbre);

float harmonicMatchScore(std::uint32_t block, const SampleHarmonic& harmonic, const BlockSpan& extent, float duration,
                         const float ratios[3], std::uint32_t& matchedLevel, std::uint32_t& earliestStart,
                         float& timbre);

// 100 less the onset deviations of every harmonic from the definition.
float noteTimbreScore(const MatchRecord& record, const NoteTemplate& tpl);

void harmonicOnsetMeasures(std::uint32_t start, float f, std::uint8_t& timeToPeak, std::uint8_t& upwardSpread,
                           std::uint8_t& downwardSpread, std::uint8_t& lowerEnergy);

struct TurningPoint {
    std::uint32_t value;
    std::uint32_t block;
};
constexpr int kMaxTurningPoints = 128;

// False (all outputs 0) for a span of at most 4 blocks.
bool tremoloMeasures(std::uint32_t start, std::uint32_t end, float f, std::uint8_t& rate, std::uint8_t& depth,
                     std::uint8_t& regularity);
// False (all outputs 0) for a span of fewer than 5 blocks.
bool vibratoMeasures(std::uint32_t start, std::uint32_t end, float f, std::uint8_t& rate, std::uint8_t& depth,
                     std::uint8_t& regularity);
void modulationMeasures(const TurningPoint* points, std::uint32_t count, float reference, std::uint8_t& rate,
                        std::uint8_t& depth, std::uint8_t& regularity);

}  // namespace cx
