// The small operations through which the wave view, the group pipeline, the
// resynthesis and the engine's scoring reach harmonic groups and slices:
// per-frame accessors with their clamping rules, selection flags, finding
// harmonics by number, and level statistics.
//
// Frames are absolute blocks. A reading accessor clamps the frame to the
// group (max(startFrame, min(frame, endFrame - 1))); a writing one does
// nothing outside startFrame .. endFrame - 1 or for a harmonic index at or
// above harmonicCount. A null group reads 0.
//
// A numbered harmonic n lies at ((n^2 - 1) B + 1) (fundamental x n); an
// unnumbered one at ratio x fundamental.
#pragma once

#include <cstdint>
#include <span>

#include "engine/groups/group_slice.h"
#include "engine/groups/harmonic_group.h"

namespace cx {

float harmonicFrequencyAtFrame(const HarmonicGroup* group, int i, std::int32_t frame);
// Harmonic 0 sets the fundamental; an unnumbered harmonic its ratio; a
// numbered one the fundamental f / n.
void setHarmonicFrequencyAtFrame(HarmonicGroup* group, int i, std::int32_t frame, float f);
float groupFrameMark(const HarmonicGroup* group, std::int32_t frame);
void setGroupFrameMark(HarmonicGroup* group, std::int32_t frame, float value);
// weighted: times the loudness root weighting at the harmonic's whole hertz.
float harmonicAmplitudeAtFrame(const HarmonicGroup* group, int i, std::int32_t frame, bool weighted);
void setHarmonicAmplitudeAtFrame(HarmonicGroup* group, int i, std::int32_t frame, float value);
std::int16_t harmonicLowBinAtFrame(const HarmonicGroup* group, int i, std::int32_t frame);
std::int16_t harmonicHighBinAtFrame(const HarmonicGroup* group, int i, std::int32_t frame);
void setHarmonicLowBinAtFrame(HarmonicGroup* group, int i, std::int32_t frame, std::int16_t bin);
void setHarmonicHighBinAtFrame(HarmonicGroup* group, int i, std::int32_t frame, std::int16_t bin);

float sliceHarmonicFrequency(const GroupSlice& slice, int j);
float sliceHarmonicAmplitude(const GroupSlice& slice, int j);

// The band statistics of one harmonic over a spectrum of fine bins.
struct HarmonicBinStatistics {
    std::int32_t lowBin = 0;   // in: the harmonic's band
    std::int32_t highBin = 0;
    float frequency = 0.0f;          // out: squared-amplitude-weighted mean of the bin centres
    float adjustedFrequency = 0.0f;  // out: the same of centre plus offset
    float spare = 0.0f;              // out: 0
    float amplitudeSum = 0.0f;       // out
};
// Fills entry `harmonic` of `stats` from the amplitudes per fine bin (and
// optional per-bin frequency offsets). Bins whose amplitude is 0.05 or less
// are skipped; when the amplitude sum is not above 0.1 x the band's bins, the
// middle bin's centre stands in.
void harmonicMeanFrequency(std::span<HarmonicBinStatistics> stats, int harmonic, std::span<const float> amplitudes,
                           std::span<const float> offsets);

// Finding and selecting.
int findHarmonicByNumber(const HarmonicGroup* group, int number);  // -1 none
int findFundamentalHarmonic(const HarmonicGroup* group);
bool hasHarmonicNumber(const HarmonicGroup* group, int number);
// Index in a of the harmonic numbered like harmonic i of b; 32 when that
// number is 0 or a has none.
int findMatchingHarmonic(const HarmonicGroup* a, const HarmonicGroup* b, int i);
// The first selected harmonic of the active list; -1 and -1 when none.
void findSelectedHarmonic(int& group, int& harmonic);
bool groupHasSelection(const HarmonicGroup* group);
void selectGroupHarmonics(HarmonicGroup* group);
void deselectGroupHarmonics(HarmonicGroup* group);
void deselectAllHarmonics();
void selectGroupsMatchingFilter(int key);
void clearGroupFlags(std::uint16_t bits);

// Statistics.
float groupLevelAtFrame(const HarmonicGroup* group, std::int32_t frame);
float peakGroupHarmonicAmplitude(const HarmonicGroup* group);
float peakHarmonicAmplitude(const HarmonicGroup* group, int number);
float sliceAmplitudeSum(const GroupSlice& slice, int from);
// Mean over the frames whose level lies in [lo, hi] (every frame when hi is
// 0); 0 when no frame qualifies.
float meanHarmonicAmplitude(const HarmonicGroup* group, int i, float lo, float hi, bool weighted);
float maxMeanHarmonicAmplitude(const HarmonicGroup* group, float lo, float hi, bool weighted);
float sumMeanHarmonicAmplitudes(const HarmonicGroup* group, float lo, float hi, bool weighted);
// Mean of peak j's amplitude over the present slices having a peak j whose
// amplitude sum lies in [lo, hi] (all when hi is 0).
float meanSlicePeakAmplitude(std::span<const GroupSlice* const> slices, int j, float lo, float hi);
float maxMeanSlicePeakAmplitude(std::span<const GroupSlice* const> slices, float lo, float hi);
float sumMeanSlicePeakAmplitudes(std::span<const GroupSlice* const> slices, float lo, float hi);

// Key lists: per list up to 128 keys and the range [low, high] its keys
// belong to.
constexpr int kKeyListCapacity = 128;
struct KeyList {
    std::int32_t keys[kKeyListCapacity];
    std::int32_t count;
    std::int32_t low;
    std::int32_t high;
};
// Appends the key unless present; false when the list is full.
bool addUniqueKey(std::span<KeyList> lists, int list, std::int32_t key);
// Moves the keys of lists[list] outside its range to other[otherList],
// closing the gaps; a key that does not fit there stays.
void moveOutOfRangeKeys(std::span<KeyList> lists, int list, std::span<KeyList> other, int otherList);

}  // namespace cx
