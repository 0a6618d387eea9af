/*
 * Reads and edits a harmonic group by absolute frame and slot index, and derives frequencies,
 * peaks, means and selections from it. Reads outside the group take the nearest frame, while
 * writes outside it are dropped; clampedIndex and insideIndex hold that difference. For the frame
 * accessors a null group, an empty slot or a short array reads as zero. The selection and flag
 * operations that take no group work on whatever list activeGroupList returns at the time. Similar
 * measures exist for the peaks of a GroupSlice, and the last two functions keep bounded lists of
 * distinct keys.
 */
#include "engine/groups/harmonic_group_access.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_weighting_tables.h"

namespace cx {

namespace {

// Index of the clamped frame, or -1 for an empty group.
std::int64_t clampedIndex(const HarmonicGroup& g, std::int32_t frame) {
    // For a group of frames 100 to 110, frame 50 reads index 0 and frame 500 reads index 9.
    if (g.endFrame <= g.startFrame) return -1;
    const std::int32_t f = std::max(g.startFrame, std::min(frame, g.endFrame - 1));
    return std::int64_t{f} - g.startFrame;
}

// Index of a frame inside the group, or -1.
std::int64_t insideIndex(const HarmonicGroup& g, std::int32_t frame) {
    if (frame < g.startFrame || frame >= g.endFrame) return -1;
    return std::int64_t{frame} - g.startFrame;
}

const GroupHarmonic* harmonicAt(const HarmonicGroup& g, int i) {
    // A slot within harmonicCount can still be null, so callers test the result. The second limit
    // guards the array, since the 8-bit count could hold more than 32.
    if (i < 0 || i >= g.harmonicCount || i >= kMaxGroupHarmonics) return nullptr;
    return g.harmonics[i];
}

GroupHarmonic* harmonicAt(HarmonicGroup& g, int i) {
    if (i < 0 || i >= g.harmonicCount || i >= kMaxGroupHarmonics) return nullptr;
    return g.harmonics[i];
}

template <typename T>
T valueAt(const std::vector<T>& values, std::int64_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < values.size() ? values[index] : T{};
}

template <typename T>
T valueAt(const T* values, std::uint32_t size, std::int64_t index) {
    return values && index >= 0 && index < std::int64_t{size} ? values[index] : T{};
}

template <typename T>
void store(std::vector<T>& values, std::int64_t index, T v) {
    if (index >= 0 && static_cast<std::size_t>(index) < values.size()) values[index] = v;
}

template <typename T>
void store(T* values, std::uint32_t size, std::int64_t index, T v) {
    if (values && index >= 0 && index < std::int64_t{size}) values[index] = v;
}

float harmonicFrequency(std::uint8_t number, float ratio, float fundamental, float b) {
    if (number == 0) return ratio * fundamental;
    const float n = number;
    // Harmonic 1 falls exactly on the fundamental and higher ones are stretched by b. For a
    // fundamental of 100, b of 0.001 and n of 3 the result is 1.008 * 300 = 302.4.
    return ((n * n - 1.0f) * b + 1.0f) * (fundamental * n);
}

int wholeHertz(float f) {
    // The negated comparison also sends NaN to 0, and the cap below keeps the cast within the
    // range of int. Fractions are cut off, so 440.9 gives 440.
    if (!(f > 0.0f)) return 0;
    return f >= 2.0e9f ? 2000000000 : static_cast<int>(f);
}

}  // namespace

float harmonicFrequencyAtFrame(const HarmonicGroup* group, int i, std::int32_t frame) {
    if (!group) return 0.0f;
    const GroupHarmonic* h = harmonicAt(*group, i);
    if (!h) return 0.0f;
    const float f0 = valueAt(group->fundamental, clampedIndex(*group, frame));
    return harmonicFrequency(h->number, h->ratio, f0, group->inharmonicity);
}

// What gets written depends on the slot. Slot 0 sets this frame's fundamental directly; an
// unnumbered harmonic changes its ratio, which applies to all frames; a numbered one sets the
// frame's fundamental to f / number, so 880 for number 4 stores 220, which moves the group's other
// harmonics too.
void setHarmonicFrequencyAtFrame(HarmonicGroup* group, int i, std::int32_t frame, float f) {
    if (!group) return;
    GroupHarmonic* h = harmonicAt(*group, i);
    const std::int64_t at = insideIndex(*group, frame);
    if (!h || at < 0) return;
    if (i == 0)
        store(group->fundamental, at, f);
    else if (h->number == 0)
        h->ratio = f / valueAt(group->fundamental, at);
    else
        store(group->fundamental, at, f / static_cast<float>(h->number));
}

float groupFrameMark(const HarmonicGroup* group, std::int32_t frame) {
    return group ? valueAt(group->frameMarks, clampedIndex(*group, frame)) : 0.0f;
}

void setGroupFrameMark(HarmonicGroup* group, std::int32_t frame, float value) {
    if (group) store(group->frameMarks, insideIndex(*group, frame), value);
}

float harmonicAmplitudeAtFrame(const HarmonicGroup* group, int i, std::int32_t frame, bool weighted) {
    if (!group) return 0.0f;
    const GroupHarmonic* h = harmonicAt(*group, i);
    if (!h) return 0.0f;
    const float a = valueAt(h->amplitudes, h->frames, clampedIndex(*group, frame));
    if (!weighted) return a;
    // The weight is looked up at the harmonic's own frequency in the same frame, cut to whole
    // hertz.
    return a * loudnessRootWeighting(wholeHertz(harmonicFrequencyAtFrame(group, i, frame)));
}

void setHarmonicAmplitudeAtFrame(HarmonicGroup* group, int i, std::int32_t frame, float value) {
    if (!group) return;
    if (GroupHarmonic* h = harmonicAt(*group, i)) store(h->amplitudes, h->frames, insideIndex(*group, frame), value);
}

std::int16_t harmonicLowBinAtFrame(const HarmonicGroup* group, int i, std::int32_t frame) {
    if (!group) return 0;
    const GroupHarmonic* h = harmonicAt(*group, i);
    return h ? valueAt(h->lowBins, h->frames, clampedIndex(*group, frame)) : std::int16_t{0};
}

std::int16_t harmonicHighBinAtFrame(const HarmonicGroup* group, int i, std::int32_t frame) {
    if (!group) return 0;
    const GroupHarmonic* h = harmonicAt(*group, i);
    return h ? valueAt(h->highBins, h->frames, clampedIndex(*group, frame)) : std::int16_t{0};
}

void setHarmonicLowBinAtFrame(HarmonicGroup* group, int i, std::int32_t frame, std::int16_t bin) {
    if (!group) return;
    if (GroupHarmonic* h = harmonicAt(*group, i)) store(h->lowBins, h->frames, insideIndex(*group, frame), bin);
}

void setHarmonicHighBinAtFrame(HarmonicGroup* group, int i, std::int32_t frame, std::int16_t bin) {
    if (!group) return;
    if (GroupHarmonic* h = harmonicAt(*group, i)) store(h->highBins, h->frames, insideIndex(*group, frame), bin);
}

// For a numbered peak, offset is the deviation from the computed harmonic; for an unnumbered one
// it is returned as the frequency itself. The ratio argument is 0 because a nonzero number leaves
// it unused.
float sliceHarmonicFrequency(const GroupSlice& slice, int j) {
    if (j < 0 || j >= kMaxSlicePeaks) return 0.0f;
    const SlicePeak& p = slice.peaks[j];
    if (p.number == 0) return p.offset;
    return harmonicFrequency(p.number, 0.0f, slice.f0, slice.inharmonicity) + p.offset;
}

float sliceHarmonicAmplitude(const GroupSlice& slice, int j) {
    return j >= 0 && j < kMaxSlicePeaks ? slice.peaks[j].amplitude : 0.0f;
}

// Weights each bin's centre by its squared amplitude, so strong bins dominate: amplitudes 1 and
// 0.5 at centres 100 and 110 give 127.5 / 1.25 = 102. adjustedFrequency is the same mean with each
// bin's offset added. Bins at or below 0.05 are ignored.
void harmonicMeanFrequency(std::span<HarmonicBinStatistics> stats, int harmonic, std::span<const float> amplitudes,
                           std::span<const float> offsets) {
    if (harmonic < 0 || static_cast<std::size_t>(harmonic) >= stats.size()) return;
    HarmonicBinStatistics& s = stats[harmonic];
    const std::int32_t low = std::max(0, s.lowBin);
    const std::int32_t high = std::min<std::int32_t>(s.highBin, static_cast<std::int32_t>(amplitudes.size()) - 1);
    const auto offsetAt = [&](std::int32_t b) {
        return static_cast<std::size_t>(b) < offsets.size() ? offsets[b] : 0.0f;
    };
    double sum = 0.0, squares = 0.0, weightedCentre = 0.0, weightedAdjusted = 0.0;
    for (std::int32_t b = low; b <= high; ++b) {
        const double a = amplitudes[b];
        if (a <= 0.05) continue;
        const double centre = fineBinCentreFrequency(static_cast<std::uint32_t>(b));
        sum += a;
        squares += a * a;
        weightedCentre += a * a * centre;
        weightedAdjusted += a * a * (centre + offsetAt(b));
    }
    const std::int32_t bins = s.highBin - s.lowBin + 1;
    // The bar is an average of 0.1 per bin over the band as stored, so 5 bins need a sum above
    // 0.5. The test on squares prevents a division by zero when highBin lies below lowBin and bins
    // turns negative.
    if (sum > 0.1 * bins && squares > 0.0) {
        s.frequency = static_cast<float>(weightedCentre / squares);
        s.adjustedFrequency = static_cast<float>(weightedAdjusted / squares);
        s.spare = 0.0f;
        s.amplitudeSum = static_cast<float>(sum);
    } else {
        // Too weak for a mean: the middle bin stands in, and an amplitudeSum of 0 marks the result
        // as such.
        const std::int32_t middle = std::max(0, (s.lowBin + s.highBin) / 2);
        s.frequency = fineBinCentreFrequency(static_cast<std::uint32_t>(middle));
        s.adjustedFrequency = s.frequency + offsetAt(middle);
        s.spare = 0.0f;
        s.amplitudeSum = 0.0f;
    }
}

int findHarmonicByNumber(const HarmonicGroup* group, int number) {
    if (!group) return -1;
    for (int i = 0; i < group->harmonicCount && i < kMaxGroupHarmonics; ++i)
        if (group->harmonics[i] && group->harmonics[i]->number == number) return i;
    return -1;
}

int findFundamentalHarmonic(const HarmonicGroup* group) { return findHarmonicByNumber(group, 1); }

bool hasHarmonicNumber(const HarmonicGroup* group, int number) { return findHarmonicByNumber(group, number) >= 0; }

// i is a slot of b and the result is a slot of a. No match is reported as kMaxGroupHarmonics,
// unlike the -1 of findHarmonicByNumber, and unnumbered harmonics never match.
int findMatchingHarmonic(const HarmonicGroup* a, const HarmonicGroup* b, int i) {
    if (!b) return kMaxGroupHarmonics;
    const GroupHarmonic* h = harmonicAt(*b, i);
    if (!h || h->number == 0) return kMaxGroupHarmonics;
    const int found = findHarmonicByNumber(a, h->number);
    return found < 0 ? kMaxGroupHarmonics : found;
}

bool groupHasSelection(const HarmonicGroup* group) {
    if (!group) return false;
    for (int i = 0; i < group->harmonicCount && i < kMaxGroupHarmonics; ++i)
        if (group->harmonics[i] && group->harmonics[i]->selected) return true;
    return false;
}

// Takes the first selected harmonic in list order. The indices refer to the active list, and both
// stay -1 when nothing is selected.
void findSelectedHarmonic(int& group, int& harmonic) {
    group = -1;
    harmonic = -1;
    const std::vector<HarmonicGroup>& list = activeGroupList();
    for (std::size_t g = 0; g < list.size(); ++g) {
        for (int i = 0; i < list[g].harmonicCount && i < kMaxGroupHarmonics; ++i) {
            if (list[g].harmonics[i] && list[g].harmonics[i]->selected) {
                group = static_cast<int>(g);
                harmonic = i;
                return;
            }
        }
    }
}

namespace {
void setSelection(HarmonicGroup* group, std::uint8_t value) {
    if (!group) return;
    for (int i = 0; i < group->harmonicCount && i < kMaxGroupHarmonics; ++i)
        if (group->harmonics[i]) group->harmonics[i]->selected = value;
}
}  // namespace

void selectGroupHarmonics(HarmonicGroup* group) { setSelection(group, 1); }
void deselectGroupHarmonics(HarmonicGroup* group) { setSelection(group, 0); }

void deselectAllHarmonics() {
    for (HarmonicGroup& g : activeGroupList()) deselectGroupHarmonics(&g);
}

// Adds to the selection: harmonics already selected in groups the filter rejects stay selected.
void selectGroupsMatchingFilter(int key) {
    const auto& filter = harmonicGroupHooks().trainingFilter;
    if (!filter) return;
    for (HarmonicGroup& g : activeGroupList())
        if (filter(g, key)) selectGroupHarmonics(&g);
}

void clearGroupFlags(std::uint16_t bits) {
    // The complement is computed as int and the cast returns it to 16 bits: clearing 0x0004 masks
    // with 0xFFFB. Clearing 0x8000 drops both kGroupNoConfidence and kGroupNoSeriesFit.
    for (HarmonicGroup& g : activeGroupList()) g.flags &= static_cast<std::uint16_t>(~bits);
}

float groupLevelAtFrame(const HarmonicGroup* group, std::int32_t frame) {
    if (!group) return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < group->harmonicCount; ++i) sum += harmonicAmplitudeAtFrame(group, i, frame, false);
    return sum;
}

float peakGroupHarmonicAmplitude(const HarmonicGroup* group) {
    if (!group) return 0.0f;
    float peak = 0.0f;
    for (int i = 0; i < group->harmonicCount && i < kMaxGroupHarmonics; ++i) {
        const GroupHarmonic* h = group->harmonics[i];
        if (!h || !h->amplitudes) continue;
        // Both limits matter: frames guards the array, and frameCount leaves out values that
        // remain past the group's end, as after cutGroupFrames.
        const std::size_t n = std::min<std::size_t>(h->frames, static_cast<std::size_t>(group->frameCount()));
        for (std::size_t k = 0; k < n; ++k) peak = std::max(peak, h->amplitudes[k]);
    }
    return peak;
}

float peakHarmonicAmplitude(const HarmonicGroup* group, int number) {
    if (!group) return 0.0f;
    float peak = 0.0f;
    for (int i = 0; i < group->harmonicCount && i < kMaxGroupHarmonics; ++i) {
        const GroupHarmonic* h = group->harmonics[i];
        if (!h || !h->amplitudes || h->number != number) continue;
        const std::size_t n = std::min<std::size_t>(h->frames, static_cast<std::size_t>(group->frameCount()));
        for (std::size_t k = 0; k < n; ++k) peak = std::max(peak, h->amplitudes[k]);
    }
    // When the number is missing or has no positive amplitude, the group's overall peak is
    // returned instead.
    return peak == 0.0f ? peakGroupHarmonicAmplitude(group) : peak;
}

float sliceAmplitudeSum(const GroupSlice& slice, int from) {
    float sum = 0.0f;
    for (int j = std::max(0, from); j < slice.peakCount && j < kMaxSlicePeaks; ++j) sum += slice.peaks[j].amplitude;
    return sum;
}

// Averages over the frames whose level lies in lo to hi, both included; a hi of 0 turns the window
// off and lo is then ignored. The level is the unweighted sum of all harmonics even when weighted
// is set. Amplitudes 0.2, 0.4 and 0.9 at levels 1, 2 and 5 with a window of 1 to 3 give 0.3.
float meanHarmonicAmplitude(const HarmonicGroup* group, int i, float lo, float hi, bool weighted) {
    if (!group) return 0.0f;
    double sum = 0.0;
    int frames = 0;
    for (std::int32_t f = group->startFrame; f < group->endFrame; ++f) {
        if (hi != 0.0f) {
            const float level = groupLevelAtFrame(group, f);
            if (level < lo || level > hi) continue;
        }
        sum += harmonicAmplitudeAtFrame(group, i, f, weighted);
        ++frames;
    }
    return frames > 0 ? static_cast<float>(sum / frames) : 0.0f;
}

float maxMeanHarmonicAmplitude(const HarmonicGroup* group, float lo, float hi, bool weighted) {
    float best = 0.0f;
    for (int i = 0; group && i < group->harmonicCount; ++i)
        best = std::max(best, meanHarmonicAmplitude(group, i, lo, hi, weighted));
    return best;
}

// The same frames pass the window for each harmonic, so the unweighted result is the mean group
// level over those frames, up to rounding.
float sumMeanHarmonicAmplitudes(const HarmonicGroup* group, float lo, float hi, bool weighted) {
    float sum = 0.0f;
    for (int i = 0; group && i < group->harmonicCount; ++i) sum += meanHarmonicAmplitude(group, i, lo, hi, weighted);
    return sum;
}

// A slice without peak j is left out of the count rather than taken as zero: amplitudes 0.4 and
// 0.6 in two of three slices average 0.5.
float meanSlicePeakAmplitude(std::span<const GroupSlice* const> slices, int j, float lo, float hi) {
    double sum = 0.0;
    int count = 0;
    for (const GroupSlice* s : slices) {
        if (!s || j < 0 || j >= s->peakCount || j >= kMaxSlicePeaks) continue;
        if (hi != 0.0f) {
            const float total = sliceAmplitudeSum(*s, 0);
            if (total < lo || total > hi) continue;
        }
        sum += s->peaks[j].amplitude;
        ++count;
    }
    return count > 0 ? static_cast<float>(sum / count) : 0.0f;
}

float maxMeanSlicePeakAmplitude(std::span<const GroupSlice* const> slices, float lo, float hi) {
    float best = 0.0f;
    for (int j = 0; j < kMaxSlicePeaks; ++j) best = std::max(best, meanSlicePeakAmplitude(slices, j, lo, hi));
    return best;
}

// Each mean has its own divisor, as slices may hold different numbers of peaks, so this is not in
// general the mean of the slice totals.
float sumMeanSlicePeakAmplitudes(std::span<const GroupSlice* const> slices, float lo, float hi) {
    float sum = 0.0f;
    for (int j = 0; j < kMaxSlicePeaks; ++j) sum += meanSlicePeakAmplitude(slices, j, lo, hi);
    return sum;
}

// True means the key is in the list afterwards, whether added now or present before. False means
// the list index is out of range or the list is full.
bool addUniqueKey(std::span<KeyList> lists, int list, std::int32_t key) {
    if (list < 0 || static_cast<std::size_t>(list) >= lists.size()) return false;
    KeyList& l = lists[list];
    l.count = std::clamp(l.count, 0, kKeyListCapacity);
    if (std::find(l.keys, l.keys + l.count, key) != l.keys + l.count) return true;
    if (l.count >= kKeyListCapacity) return false;
    l.keys[l.count++] = key;
    return true;
}

// Keys outside low to high go to the other list and the rest close up in order. With limits 40 and
// 60, keys 35, 50 and 70 leave 50 alone with a count of 1. The two must be different lists, since
// a key already present counts as moved.
void moveOutOfRangeKeys(std::span<KeyList> lists, int list, std::span<KeyList> other, int otherList) {
    if (list < 0 || static_cast<std::size_t>(list) >= lists.size()) return;
    KeyList& l = lists[list];
    l.count = std::clamp(l.count, 0, kKeyListCapacity);
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < l.count; ++k) {
        const std::int32_t key = l.keys[k];
        const bool inRange = key >= l.low && key <= l.high;
        // A key leaves only once the other list holds it, so a full or invalid target loses
        // nothing. kept never passes k, so writing in place does not overwrite an unread key.
        if (inRange || !addUniqueKey(other, otherList, key)) l.keys[kept++] = key;
    }
    l.count = kept;
}

}  // namespace cx
