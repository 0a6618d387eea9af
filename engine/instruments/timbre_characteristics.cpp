/*
 * Turns the harmonics of a slice, a group or a chain of slices into timbre measures, and those
 * into a descriptor that samples are compared by, or into a display colour. Per frame it derives
 * the centroid, spread, deviation and decrease from the numbered peaks; over time it averages them
 * weighted by level, using just the frames whose level lies in a band around the mean level.
 * Groups and slice lists run through parallel paths that share the band and weighting helpers. The
 * colour path measures frames directly from the group and does not touch descriptors. Within a
 * slice the order matters, because later measures read the total amplitude and centroid stored by
 * earlier steps.
 */
#include "engine/instruments/timbre_characteristics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/block_time_base.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/notes/recognition_hooks.h"
#include "engine/groups/slice_chains.h"
#include "engine/instruments/training_database.h"

namespace cx {
namespace {

struct CharacteristicInfo {
    const char16_t* name;
    float scale;
};

// Indexed directly by TimbreCharacteristic, so the rows must stay in the order of that
// enumeration. A row too few would still compile and leave the last entry with a null name and
// scale 0.
constexpr CharacteristicInfo kCharacteristics[kTimbreCharacteristics] = {
    {u"Spectral Centroid", 0.5f},
    {u"Spectral Slope", 400.0f},
    {u"Spectral Spread", 1.0f},
    {u"Spectral Skewness", 1.0f},
    {u"Spectral Kurtosis", 1.0f},
    {u"Spectral Roll-off", 1.0f},
    {u"Perceptual Low Tristimulus", 4.0f},
    {u"Perceptual Middle Tristimulus", 2.0f},
    {u"Perceptual High Tristimulus", 1.0f},
    {u"Spectral Deviation", 8.0f},
    {u"Spectral Decrease", 1.0f},
    {u"Sharpness", 1.0f},
    {u"Spread", 1.0f},
    {u"MFCC 1", 0.2f},
    {u"MFCC 2", 0.2f},
    {u"MFCC 3", 0.2f},
    {u"MFCC 4", 0.2f},
    {u"MFCC 5", 0.2f},
    {u"MFCC 6", 0.2f},
    {u"MFCC 7", 0.2f},
    {u"MFCC 8", 0.2f},
    {u"MFCC 9", 0.2f},
    {u"MFCC 10", 0.2f},
    {u"MFCC 11", 0.2f},
    {u"MFCC 12", 0.2f},
    {u"MFCC 13", 0.2f},
    {u"Odd/Even Ratio", 0.1f},
    {u"Spectral Irregularity", 1.0f},
    {u"Temporal Spectral Flux", 20.0f},
    {u"Harmonic Shape", 1.0f},
};

// Amplitudes below 1 count as 1, so the logarithm is never negative and zero amplitude is allowed.
double log10AtLeast1(double a) { return std::log10(std::max(a, 1.0)); }

// The spectral deviation of a sequence of numbered and unnumbered peaks:
// each numbered amplitude against the mean of itself and its numbered
// neighbours, in log10, over the log10 sum.
template <typename Amplitude, typename Numbered>
double spectralDeviation(int count, Amplitude amplitude, Numbered numbered) {
    // Worked example: numbered amplitudes 100 and 10 have logs 2 and 1, so l is 3. Both windows
    // average 55, whose log is 1.74; the differences 0.26 and 0.74 add up to 1, giving 1 / 3 =
    // 0.33.
    double l = 0.0;
    for (int i = 0; i < count; ++i)
        if (numbered(i)) l += log10AtLeast1(amplitude(i));
    // With no numbered peak above amplitude 1 there is nothing to divide by, and the deviation is
    // 0.
    if (l <= 0.0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        if (!numbered(i)) continue;
        double window = amplitude(i);
        int n = 1;
        // Neighbours are adjacent positions, not adjacent harmonic numbers. An unnumbered
        // neighbour is left out and the mean taken over the remaining one or two values.
        if (i > 0 && numbered(i - 1)) {
            window += amplitude(i - 1);
            ++n;
        }
        if (i + 1 < count && numbered(i + 1)) {
            window += amplitude(i + 1);
            ++n;
        }
        sum += std::abs(log10AtLeast1(amplitude(i)) - log10AtLeast1(window / n));
    }
    return sum / l;
}

// Mean and standard deviation from running sums. Weights 1 and 3 on values 10 and 20 give sums 4,
// 70 and 1300: mean 17.5, deviation sqrt(325 - 306.25) = 4.33. With zero total weight the outputs
// are left as they were, so callers must set them beforehand.
void weightedStatistics(double sumW, double sumWX, double sumWXX, float& mean, float& deviation) {
    if (sumW == 0.0) return;
    const double m = sumWX / sumW;
    mean = static_cast<float>(m);
    // Rounding can push the variance of nearly equal values slightly below zero; the clamp keeps
    // the square root from yielding NaN.
    deviation = static_cast<float>(std::sqrt(std::max(0.0, sumWXX / sumW - m * m)));
}

// The band reaches from half a standard deviation below the mean to one and a half above, so quiet
// frames such as fades drop out sooner than loud ones. Levels 1 and 3 have mean 2 and deviation 1,
// giving 1.5 .. 3.5: the frame at 1 is left out, the one at 3 kept.
LevelBand bandOf(double sum, double squares, std::size_t n) {
    if (n == 0) return {};
    const double m = sum / static_cast<double>(n);
    const double s = std::sqrt(std::max(0.0, squares / static_cast<double>(n) - m * m));
    return {m - 0.5 * s, m + 1.5 * s};
}

// An upper limit of exactly 0 means no band at all, and every level passes.
bool inBand(double level, double low, double high) { return high == 0.0 || (level >= low && level <= high); }

// Frames of a group whose first frame the statistics of k skip.
std::int32_t skippedFrames(int k) {
    // 0.05 / 0.00581 is 8.6, truncated to 8 frames; the other characteristics start at frame 0.
    return k == kTemporalSpectralFlux ? static_cast<std::int32_t>(std::trunc(0.05 / 0.00581)) : 0;
}

// The three measures of one frame of a group that the timbre colour uses;
// false when the frame is not measurable.
struct FrameTimbre {
    double deviation = 0.0;
    double decrease = 0.0;
    double spread = 0.0;
};

bool frameTimbre(const HarmonicGroup& g, std::int32_t frame, FrameTimbre& out) {
    const int count = std::min<int>(g.harmonicCount, kMaxGroupHarmonics);
    double sumA = 0.0, sumLog = 0.0, sumAF = 0.0;
    std::array<double, kMaxGroupHarmonics> amp{};
    std::array<double, kMaxGroupHarmonics> freq{};
    // The three arrays are indexed by position in the group. Absent and unnumbered harmonics keep
    // number 0, which the loops below use to pass over them.
    std::array<int, kMaxGroupHarmonics> number{};
    for (int h = 0; h < count; ++h) {
        const GroupHarmonic* gh = g.harmonics[static_cast<std::size_t>(h)];
        number[h] = gh ? gh->number : 0;
        if (!gh || gh->number == 0) continue;
        amp[h] = harmonicAmplitudeAtFrame(&g, h, frame, false);
        freq[h] = harmonicFrequencyAtFrame(&g, h, frame);
        sumA += amp[h];
        sumLog += log10AtLeast1(amp[h]);
        sumAF += amp[h] * freq[h];
    }
    // Fails for silence and also when no numbered amplitude exceeds 1, since both sums serve as
    // divisors.
    if (count == 0 || sumA == 0.0 || sumLog == 0.0) return false;
    out.deviation = spectralDeviation(
        count, [&](int i) { return amp[i]; }, [&](int i) { return number[i] != 0; });
    const double centroid = sumAF / sumA;
    // Distances from the centroid are expressed in units of the frequency at position 0, which
    // makes the spread independent of pitch. Without that frequency the spread stays 0.
    const double fs = harmonicFrequencyAtFrame(&g, 0, frame);
    out.spread = 0.0;
    if (fs != 0.0) {
        for (int h = 0; h < count; ++h) {
            if (number[h] == 0) continue;
            const double r = (freq[h] - centroid) / fs;
            out.spread += amp[h] / sumA * r * r;
        }
    }
    const double af = number[0] != 0 ? amp[0] : 0.0;
    out.decrease = 0.0;
    // The divisor sumA - af is positive only if something other than the first harmonic sounds.
    // Amplitudes 100, 50, 50 numbered 1, 2, 3 give -50 / 100 / 1 plus -50 / 100 / 2 = -0.75; a
    // falling spectrum is therefore negative.
    if (af < sumA) {
        for (int h = 0; h < count; ++h)
            if (number[h] >= 2) out.decrease += (amp[h] - af) / (sumA - af) / (number[h] - 1);
    }
    return true;
}

std::uint32_t packColour(double deviation, double decrease, double spread) {
    const auto channel = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 208.0)); };
    const std::uint32_t red = channel((deviation - static_cast<double>(0.15f)) * 500.0);
    const std::uint32_t green = channel(decrease * -50.0);
    const std::uint32_t blue = channel(spread * 4.0);
    return red | green << 8 | blue << 16;
}

}  // namespace

std::u16string_view characteristicName(TimbreCharacteristic k) {
    return k >= 0 && k < kTimbreCharacteristics ? std::u16string_view(kCharacteristics[k].name) : std::u16string_view();
}

float characteristicScale(TimbreCharacteristic k) {
    return k >= 0 && k < kTimbreCharacteristics ? kCharacteristics[k].scale : 0.0f;
}

// Peaks numbered 0 do not belong to the sum. The other slice measures skip them too, so their
// ratios to this total stay consistent.
float sliceTotalAmplitude(const GroupSlice& slice) {
    float sum = 0.0f;
    for (int i = 0; i < slice.peakCount && i < kMaxSlicePeaks; ++i)
        if (slice.peaks[i].number != 0) sum += sliceHarmonicAmplitude(slice, i);
    return sum;
}

float sliceLogAmplitudeSum(const GroupSlice& slice) {
    double sum = 0.0;
    for (int i = 0; i < slice.peakCount && i < kMaxSlicePeaks; ++i)
        if (slice.peaks[i].number != 0) sum += log10AtLeast1(sliceHarmonicAmplitude(slice, i));
    return static_cast<float>(sum);
}

float sliceSpectralCentroid(const GroupSlice& slice) {
    double sumA = 0.0, sumAF = 0.0;
    for (int i = 0; i < slice.peakCount && i < kMaxSlicePeaks; ++i) {
        if (slice.peaks[i].number == 0) continue;
        const double a = sliceHarmonicAmplitude(slice, i);
        sumA += a;
        sumAF += a * sliceHarmonicFrequency(slice, i);
    }
    return sumA != 0.0 ? static_cast<float>(sumAF / sumA) : 0.0f;
}

// Needs c.totalAmplitude and the centroid to be filled in already. The centroid is taken as a
// frequency from the deviation field, not from the normalised value in mean.
float sliceSpectralSpread(const GroupSlice& slice, const SliceCharacteristics& c) {
    const double total = c.totalAmplitude;
    const double fs = sliceHarmonicFrequency(slice, 0);
    if (total == 0.0 || fs == 0.0) return 0.0f;
    const double centroid = c.pairs[kSpectralCentroid].deviation;
    double sum = 0.0;
    for (int i = 0; i < slice.peakCount && i < kMaxSlicePeaks; ++i) {
        if (slice.peaks[i].number == 0) continue;
        const double r = (sliceHarmonicFrequency(slice, i) - centroid) / fs;
        sum += sliceHarmonicAmplitude(slice, i) / total * r * r;
    }
    return static_cast<float>(sum);
}

void computeSliceSpectralDeviation(const GroupSlice& slice, SliceCharacteristics& c) {
    const int count = std::min<int>(slice.peakCount, kMaxSlicePeaks);
    const auto v = static_cast<float>(spectralDeviation(
        count, [&](int i) { return static_cast<double>(sliceHarmonicAmplitude(slice, i)); },
        [&](int i) { return slice.peaks[i].number != 0; }));
    c.pairs[kSpectralDeviation] = {v, v};
}

// Reads c.totalAmplitude, which must be set first. If the first peak is unnumbered its amplitude
// counts as 0 and the others are measured against that.
void computeSliceSpectralDecrease(const GroupSlice& slice, SliceCharacteristics& c) {
    const double total = c.totalAmplitude;
    const double a1 = slice.peakCount > 0 && slice.peaks[0].number != 0 ? sliceHarmonicAmplitude(slice, 0) : 0.0;
    double sum = 0.0;
    // When the first peak holds the whole amplitude the divisor would be 0, and the decrease is
    // left at 0.
    if (a1 < total) {
        for (int i = 1; i < slice.peakCount && i < kMaxSlicePeaks; ++i) {
            const int n = slice.peaks[i].number;
            // A harmonic numbered 1 past the first position has no step to
            // divide by; it adds nothing.
            if (n <= 1) continue;
            sum += (sliceHarmonicAmplitude(slice, i) - a1) / ((total - a1) * (n - 1));
        }
    }
    const auto v = static_cast<float>(sum);
    c.pairs[kSpectralDecrease] = {v, v};
}

// Resets c, then fills it in dependency order: total amplitude and centroid come before the
// spread, and the total before the decrease.
void computeSliceCharacteristics(const GroupSlice& slice, SliceCharacteristics& c) {
    c = SliceCharacteristics{};
    c.totalAmplitude = sliceTotalAmplitude(slice);
    const float centroid = sliceSpectralCentroid(slice);
    const double f0 = slice.f0;
    // Normalised so that a centroid at f0 gives 0 and one at eight times f0 gives 1. With f0 100
    // and centroid 450 the value is 350 / 700 = 0.5.
    c.pairs[kSpectralCentroid].mean = f0 != 0.0 ? static_cast<float>((centroid - f0) / (8.0 * f0 - f0)) : 0.0f;
    // The deviation field carries the raw centroid frequency for sliceSpectralSpread. The
    // statistics over frames read only mean, so this does not leak into them.
    c.pairs[kSpectralCentroid].deviation = centroid;
    const float spread = sliceSpectralSpread(slice, c);
    c.pairs[kSpectralSpread] = {spread, spread};
    computeSliceSpectralDeviation(slice, c);
    computeSliceSpectralDecrease(slice, c);
}

LevelBand groupLevelRange(const HarmonicGroup& group) {
    double sum = 0.0, squares = 0.0;
    std::size_t n = 0;
    // endFrame is exclusive; a group without frames reaches bandOf with n = 0.
    for (std::int32_t f = group.startFrame; f < group.endFrame; ++f, ++n) {
        const double level = groupLevelAtFrame(&group, f);
        sum += level;
        squares += level * level;
    }
    return bandOf(sum, squares, n);
}

LevelBand sliceListLevelBand(std::span<const GroupSlice* const> slices) {
    double sum = 0.0, squares = 0.0;
    for (const GroupSlice* s : slices) {
        // An absent slice counts as level 0 and stays in the divisor, which lowers the mean and
        // widens the band. One slice at level 4 and one absent give mean 2, deviation 2 and the
        // band 1 .. 5.
        const double level = s ? sliceAmplitudeSum(*s, 0) : 0.0;
        sum += level;
        squares += level * level;
    }
    return bandOf(sum, squares, slices.size());
}

void characteristicMeanAndDeviation(const HarmonicGroup& group, int k, float& mean, float& deviation, double low,
                                    double high, std::span<const SliceCharacteristics> frames) {
    // Here mean and deviation keep the caller's values, whereas past this point they are zeroed
    // first. The slice list variant zeroes them in either case.
    if (frames.empty() || k < 0 || k >= kCharacteristicPairs) return;
    mean = 0.0f;
    deviation = 0.0f;
    double sw = 0.0, swx = 0.0, swxx = 0.0;
    // frames[i] belongs to group frame startFrame + i; the smaller count guards against a list
    // that does not cover the whole group.
    const std::int32_t n = std::min<std::int32_t>(group.frameCount(), static_cast<std::int32_t>(frames.size()));
    for (std::int32_t i = skippedFrames(k); i < n; ++i) {
        const double e = groupLevelAtFrame(&group, group.startFrame + i);
        if (!inBand(e, low, high)) continue;
        const double x = frames[static_cast<std::size_t>(i)].pairs[static_cast<std::size_t>(k)].mean;
        sw += e;
        swx += e * x;
        swxx += e * x * x;
    }
    weightedStatistics(sw, swx, swxx, mean, deviation);
}

void sliceListCharacteristicMeanAndDeviation(std::span<const GroupSlice* const> slices,
                                             std::span<const SliceCharacteristics> frames, int k, float& mean,
                                             float& deviation, double low, double high) {
    mean = 0.0f;
    deviation = 0.0f;
    if (k < 0 || k >= kCharacteristicPairs) return;
    double sw = 0.0, swx = 0.0, swxx = 0.0;
    const std::size_t n = std::min(slices.size(), frames.size());
    // The skip counts list positions, absent slices included. A list no longer than the skip
    // leaves both results at 0.
    for (std::size_t i = static_cast<std::size_t>(skippedFrames(k)); i < n; ++i) {
        const GroupSlice* s = slices[i];
        if (!s) continue;
        const double e = sliceAmplitudeSum(*s, 0);
        if (!inBand(e, low, high)) continue;
        const double x = frames[i].pairs[static_cast<std::size_t>(k)].mean;
        sw += e;
        swx += e * x;
        swxx += e * x * x;
    }
    weightedStatistics(sw, swx, swxx, mean, deviation);
}

// Writes the same results to the descriptor and to group.timbre. The descriptor passed in takes
// precedence over the group's own; with neither, nothing is computed and group.timbre stays
// unchanged too.
void computeGroupCharacteristics(HarmonicGroup& group, TrainingGroupInfo* descriptor) {
    TrainingGroupInfo* d = descriptor ? descriptor : group.sampleDescriptor.get();
    if (!d) return;
    const std::int32_t n = group.frameCount();
    std::vector<SliceCharacteristics> frames(static_cast<std::size_t>(n));
    GroupSlice slice{};
    for (std::int32_t i = 0; i < n; ++i) {
        // The slice is reused for all frames, so it is cleared to keep peaks of the previous frame
        // from surviving.
        slice = GroupSlice{};
        fillSliceFromGroup(slice, group, group.startFrame + i, -1);
        computeSliceCharacteristics(slice, frames[static_cast<std::size_t>(i)]);
    }
    const LevelBand band = groupLevelRange(group);
    for (int k = 0; k < kCharacteristicPairs; ++k) {
        // A fresh pair for each k, because the call below leaves it untouched when there are no
        // frames.
        CharacteristicPair p;
        characteristicMeanAndDeviation(group, k, p.mean, p.deviation, band.low, band.high, frames);
        d->characteristics[static_cast<std::size_t>(k)] = p;
        group.timbre.characteristics[static_cast<std::size_t>(k)] = p;
    }
    const auto lo = static_cast<float>(band.low);
    const auto hi = static_cast<float>(band.high);
    const float m = maxMeanHarmonicAmplitude(&group, lo, hi, false);
    const float s = sumMeanHarmonicAmplitudes(&group, lo, hi, false);
    // The loop below writes only the harmonics that are present, so stale entries from an earlier
    // computation have to be cleared first.
    group.timbre.harmonicProfileByMax.fill(0.0f);
    group.timbre.harmonicProfileBySum.fill(0.0f);
    d->harmonicProfileByMax.fill(0.0f);
    d->harmonicProfileBySum.fill(0.0f);
    for (int h = 0; h < group.harmonicCount && h < kMaxGroupHarmonics; ++h) {
        const GroupHarmonic* gh = group.harmonics[static_cast<std::size_t>(h)];
        if (!gh || gh->number == 0 || gh->number > kProfileHarmonics) continue;
        const float x = meanHarmonicAmplitude(&group, h, lo, hi, false);
        // Profiles are indexed by harmonic number, not by position: number 3 goes to entry 2
        // wherever it sits in the group. If two harmonics share a number, the later position wins.
        const std::size_t at = gh->number - 1u;
        if (m != 0.0f) group.timbre.harmonicProfileByMax[at] = d->harmonicProfileByMax[at] = x / m;
        if (s != 0.0f) group.timbre.harmonicProfileBySum[at] = d->harmonicProfileBySum[at] = x / s;
    }
}

void computeSliceListCharacteristics(std::span<const GroupSlice* const> slices, TrainingGroupInfo& d) {
    std::vector<SliceCharacteristics> frames(slices.size());
    // An absent slice keeps a default entry, so that frames and slices stay aligned by index.
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (slices[i]) computeSliceCharacteristics(*slices[i], frames[i]);
    const LevelBand band = sliceListLevelBand(slices);
    for (int k = 0; k < kCharacteristicPairs; ++k) {
        CharacteristicPair& p = d.characteristics[static_cast<std::size_t>(k)];
        sliceListCharacteristicMeanAndDeviation(slices, frames, k, p.mean, p.deviation, band.low, band.high);
    }
    const auto lo = static_cast<float>(band.low);
    const auto hi = static_cast<float>(band.high);
    const float m = maxMeanSlicePeakAmplitude(slices, lo, hi);
    const float s = sumMeanSlicePeakAmplitudes(slices, lo, hi);
    // Every profile entry is assigned, zero included, so the profiles need no clearing beforehand.
    for (int c = 0; c < kProfileHarmonics; ++c) {
        const float x = meanSlicePeakAmplitude(slices, c, lo, hi);
        d.harmonicProfileByMax[static_cast<std::size_t>(c)] = m != 0.0f ? x / m : 0.0f;
        d.harmonicProfileBySum[static_cast<std::size_t>(c)] = s != 0.0f ? x / s : 0.0f;
    }
}

// Compares means only and applies no scale. Harmonic shape is tested first because it lives in the
// profiles rather than in the pairs; its distance is the sum of absolute differences. Temporal
// flux and values out of range give 0 and so never tell two samples apart.
float characteristicDistance(const TrainingGroupInfo& a, const TrainingGroupInfo& b, TimbreCharacteristic k) {
    if (k == kHarmonicShape) {
        float sum = 0.0f;
        for (int n = 0; n < kProfileHarmonics; ++n)
            sum += std::abs(a.harmonicProfileByMax[static_cast<std::size_t>(n)] -
                            b.harmonicProfileByMax[static_cast<std::size_t>(n)]);
        return sum;
    }
    if (k < 0 || k >= kCharacteristicPairs || k == kTemporalSpectralFlux) return 0.0f;
    return std::abs(a.characteristics[static_cast<std::size_t>(k)].mean -
                    b.characteristics[static_cast<std::size_t>(k)].mean);
}

// White stands for a frame outside the group or without a frequency at position 0; black (0) for a
// group without harmonics or a frame that cannot be measured.
std::uint32_t timbreColourAtFrame(const HarmonicGroup& group, std::int32_t frame) {
    constexpr std::uint32_t kWhite = 0xFFFFFF;
    if (frame < group.startFrame || frame >= group.endFrame) return kWhite;
    if (group.harmonicCount == 0) return 0;
    if (harmonicFrequencyAtFrame(&group, 0, frame) == 0.0f) return kWhite;
    FrameTimbre t;
    if (!frameTimbre(group, frame, t)) return 0;
    return packColour(t.deviation, t.decrease, t.spread);
}

std::uint32_t groupTimbreColour(const HarmonicGroup* group, float startSeconds) {
    if (!group) return 0;
    const std::uint32_t block = secondsToBlockClamped(startSeconds, 0.0);
    // Declared at function level because measured may point to it until the end. Without the hook
    // the group itself is measured over its full length and the start time has no effect.
    HarmonicGroup copy;
    const GroupPipelineHooks& hooks = groupPipelineHooks();
    const HarmonicGroup* measured = group;
    if (hooks.cloneGroupWithSharedHarmonics) {
        if (!hooks.cloneGroupWithSharedHarmonics(*group, copy, block)) return 0;
        measured = &copy;
    }
    const LevelBand band = groupLevelRange(*measured);
    double w = 0.0, dev = 0.0, dec = 0.0, spr = 0.0;
    for (std::int32_t f = measured->startFrame; f < measured->endFrame; ++f) {
        const double level = groupLevelAtFrame(measured, f);
        // Compares against the band directly, without the rule that an upper limit of 0 admits
        // everything. Frames of level 0 that pass add no weight.
        if (level < band.low || level > band.high) continue;
        if (measured->harmonicCount == 0 || harmonicFrequencyAtFrame(measured, 0, f) == 0.0f) continue;
        FrameTimbre t;
        if (!frameTimbre(*measured, f, t)) continue;
        w += level;
        dev += level * t.deviation;
        dec += level * t.decrease;
        spr += level * t.spread;
    }
    if (w == 0.0) return 0;
    // The measures are averaged by level before packing, so the limits of the colour channels
    // apply once to the averages and not to single frames.
    return packColour(dev / w, dec / w, spr / w);
}

}  // namespace cx
