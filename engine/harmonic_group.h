// A sound source traced over blocks (frames): its fundamental per frame and
// its harmonics. A chord entry of a note owns one as its envelope; the view
// keeps ten in a cache.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cx {

struct TrainingGroupInfo;

// One harmonic of a group.
struct GroupHarmonic {
    float ratio = 0.0f;  // frequency over the fundamental when unnumbered
    float* amplitudes = nullptr;  // per frame
    std::int16_t* lowBins = nullptr;   // per frame, lowest fine bin of the band
    std::int16_t* highBins = nullptr;  // per frame, highest fine bin of the band
    std::uint8_t number = 0;  // harmonic number, 0 = unnumbered
    std::uint8_t selected = 0;
};

constexpr int kMaxGroupHarmonics = 32;

// Bits of the per-frame marks.
constexpr int kFrameGlide = 1;
constexpr int kFrameLongGlide = 2;
constexpr int kFrameVibrato = 4;

struct HarmonicGroup {
    std::int32_t startFrame = 0;  // absolute block of the first frame; -1 for a group read back as absent
    std::int32_t endFrame = 0;    // exclusive
    std::vector<float> fundamental;  // Hz, index frame - startFrame
    std::vector<float> frameMarks;   // small integer bit values
    std::uint8_t harmonicCount = 0;
    std::array<GroupHarmonic*, kMaxGroupHarmonics> harmonics{};
    float inharmonicity = 0.0f;
    std::uint16_t flags = 0;  // bit 15: left out of the note confidence measures
    std::int32_t groupId = 0;
    // A song group's storage for all its harmonics.
    std::vector<GroupHarmonic> harmonicRecords;
    std::vector<float> amplitudeBlock;
    std::vector<std::int16_t> bandBlock;
    // A training-database group's sample descriptor (not owned).
    TrainingGroupInfo* trainingInfo = nullptr;
};

// Frees a group and everything it holds.
void deleteHarmonicGroup(HarmonicGroup* group);

}  // namespace cx
