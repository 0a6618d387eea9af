// Timbre characteristics: numbers that describe the shape of the harmonic
// spectrum of a sound source in one frame, their level-weighted mean and
// deviation over a harmonic group or a chain of slices, the two 32-entry
// harmonic profiles, the distance instrument recognition compares with, and
// the display colours the wave view draws from the same measures.
//
// Of the 30 characteristics only the spectral centroid (0), spread (2),
// deviation (9) and decrease (10) have a per-frame formula; the harmonic
// shape (29) is compared through the by-max profile. The others keep a slot
// everywhere with the value 0, so their means, deviations and distances are
// 0 too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/groups/group_slice.h"
#include "engine/groups/group_timbre.h"

namespace cx {

struct HarmonicGroup;
struct TrainingGroupInfo;

constexpr int kTimbreCharacteristics = 30;
using TimbreCharacteristic = int;  // 0 .. 29

constexpr TimbreCharacteristic kSpectralCentroid = 0;
constexpr TimbreCharacteristic kSpectralSpread = 2;
constexpr TimbreCharacteristic kSpectralDeviation = 9;
constexpr TimbreCharacteristic kSpectralDecrease = 10;
constexpr TimbreCharacteristic kTemporalSpectralFlux = 28;
constexpr TimbreCharacteristic kHarmonicShape = 29;

// The display name of a characteristic ("" outside 0 .. 29).
std::u16string_view characteristicName(TimbreCharacteristic k);
// The factor by which the wave view multiplies a characteristic for display
// (0 outside 0 .. 29).
float characteristicScale(TimbreCharacteristic k);

// The per-frame characteristics of one slice: pairs 0 .. 28 {value, second}
// and the sum of the amplitudes of its numbered peaks. Pair 0 keeps the raw
// centroid in Hz as its second value; pairs 2, 9 and 10 a copy of the value.
struct SliceCharacteristics {
    std::array<CharacteristicPair, kCharacteristicPairs> pairs{};
    float totalAmplitude = 0.0f;
};

// The frames whose level lies in [low, high] take part in the statistics;
// high = 0 lets every frame take part.
struct LevelBand {
    double low = 0.0;
    double high = 0.0;
};

// Measures over the numbered peaks of a slice.
float sliceTotalAmplitude(const GroupSlice& slice);
float sliceLogAmplitudeSum(const GroupSlice& slice);
float sliceSpectralCentroid(const GroupSlice& slice);
// Reads the total amplitude and the raw centroid of `c`, which must be set.
float sliceSpectralSpread(const GroupSlice& slice, const SliceCharacteristics& c);
void computeSliceSpectralDeviation(const GroupSlice& slice, SliceCharacteristics& c);
void computeSliceSpectralDecrease(const GroupSlice& slice, SliceCharacteristics& c);
// All of a slice's characteristics, in order (total, centroid, spread,
// deviation, decrease); the others are 0.
void computeSliceCharacteristics(const GroupSlice& slice, SliceCharacteristics& c);

// Level bands: of a group's frames (by groupLevelAtFrame), of a slice list
// (by the sum of all peaks of each slice; an absent entry counts as level 0).
LevelBand groupLevelRange(const HarmonicGroup& group);
LevelBand sliceListLevelBand(std::span<const GroupSlice* const> slices);

// Weighted mean and deviation of characteristic k (0 .. 28) over a group,
// with one entry of `frames` per frame of the group in frame order. An empty
// `frames` leaves both outputs unchanged.
void characteristicMeanAndDeviation(const HarmonicGroup& group, int k, float& mean, float& deviation, double low,
                                    double high, std::span<const SliceCharacteristics> frames);
// The same over a slice list; `frames` holds the characteristics of each
// entry (absent entries are skipped).
void sliceListCharacteristicMeanAndDeviation(std::span<const GroupSlice* const> slices,
                                             std::span<const SliceCharacteristics> frames, int k, float& mean,
                                             float& deviation, double low, double high);

// Fills the group's characteristics block and the descriptor's (descriptor
// absent: the group's own sample descriptor; nothing when it has none).
void computeGroupCharacteristics(HarmonicGroup& group, TrainingGroupInfo* descriptor);
// Fills the descriptor's characteristics block from a chain of slices
// (absent entries allowed).
void computeSliceListCharacteristics(std::span<const GroupSlice* const> slices, TrainingGroupInfo& descriptor);

// |a - b| of the means of k (0 .. 28), the summed difference of the by-max
// profiles for k = 29, and 0 for the spectral flux (28).
float characteristicDistance(const TrainingGroupInfo& a, const TrainingGroupInfo& b, TimbreCharacteristic k);

// Packed RGB colours (red in the low byte, blue in the third): the timbre of
// one absolute frame of a group, and the level-weighted timbre of a chord
// entry's group whose note starts at `startSeconds` (0 for no group).
std::uint32_t timbreColourAtFrame(const HarmonicGroup& group, std::int32_t frame);
std::uint32_t groupTimbreColour(const HarmonicGroup* group, float startSeconds);

}  // namespace cx
