// The timbre summary every harmonic group carries: its four best instrument
// matches and its harmonic profiles and characteristic pairs. The measures
// themselves are computed by the timbre analysis; this header holds the
// records and the mark that says a group's summary has been filled in.
#pragma once

#include <array>
#include <cstdint>

namespace cx {

struct HarmonicGroup;

constexpr int kInstrumentCandidates = 4;
constexpr int kProfileHarmonics = 32;
constexpr int kCharacteristicPairs = 29;

// One instrument match: a training-database sample and its score, 0 best,
// 255 worst. An empty slot is {0, 255}.
struct InstrumentCandidate {
    std::int32_t trainingGroupId = 0;
    std::uint8_t score = 255;
};

struct CharacteristicPair {
    float mean = 0.0f;
    float deviation = 0.0f;
};

struct GroupTimbre {
    std::array<InstrumentCandidate, kInstrumentCandidates> instrumentCandidates{};
    std::array<float, kProfileHarmonics> harmonicProfileBySum{};
    std::array<float, kProfileHarmonics> harmonicProfileByMax{};
    std::array<CharacteristicPair, kCharacteristicPairs> characteristics{};
};

// True when any profile value or any pair value is non-zero.
bool hasCharacteristicData(const HarmonicGroup& group);
// Sets the first value of the by-sum profile to 1; a note's group so marked
// has been through end trimming (or its note was deleted).
void markGroupCharacterised(HarmonicGroup& group);

}  // namespace cx
