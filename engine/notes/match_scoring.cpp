/*
 * Rates a template note by walking the peak frames of the current block window around the
 * frequency of its harmonics. templateMatchScore runs harmonicMatchScore per harmonic, which
 * splits the harmonic's span into attack, sustain and release, compares observed with expected
 * level and, in polyphonic mode, deducts for tremolo and vibrato that differ from the definition.
 * Both modulation measures build a per-block series, reduce it to turning points and pass these to
 * modulationMeasures. noteTimbreScore is a separate entry that compares onset measures. Nothing is
 * stored between calls, but results depend on the window, block duration and settings in force.
 */
#include "engine/notes/match_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_block_window.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/analysis/recognition_settings.h"
#include "trackdoc/input_feed_state.h"

namespace cx {

namespace {

bool monophonic() { return audioInputOptions().monophonicRecognition; }



int absDiff(int a, int b) { return std::abs(a - b); }

// The turning points of a per-block series: from the third value on, a
// change of direction makes the previous value a turning point.
std::uint32_t turningPoints(const std::vector<std::uint32_t>& values, std::uint32_t start, TurningPoint* points,
                            bool skipAfterZero) {
    // Equal neighbours count as not rising, so a plateau on a climb yields two points: 1, 2, 2, 3
    // gives the value 2 at indices 1 and 2.
    std::uint32_t count = 0;
    if (values.size() < 2) return 0;
    bool rising = values[1] > values[0];
    for (std::size_t i = 2; i < values.size() && count < kMaxTurningPoints; ++i) {
        const bool nowRising = values[i] > values[i - 1];
        // The direction is updated even when a zero value is skipped; otherwise the next
        // comparison would run against a stale direction.
        if (nowRising != rising) {
            if (!skipAfterZero || values[i - 1] != 0)
                points[count++] = {values[i - 1], start + static_cast<std::uint32_t>(i - 1)};
            rising = nowRising;
        }
    }
    return count;
}

}  // namespace

// Turns turning points into three values from 0 to 15. Rate comes from the mean spacing in blocks,
// depth from the mean swing relative to reference, regularity from how evenly the points are
// spaced. Fewer than five points leave all three at 0.
void modulationMeasures(const TurningPoint* points, std::uint32_t count, float reference, std::uint8_t& rate,
                        std::uint8_t& depth, std::uint8_t& regularity) {
    rate = depth = regularity = 0;
    if (count <= 4) return;
    const double steps = count - 1.0;
    double indexSum = 0.0;
    double valueSum = 0.0;
    // The casts to double come before the subtraction because the fields are unsigned and a
    // falling value would wrap.
    for (std::uint32_t i = 1; i < count; ++i) {
        indexSum += static_cast<double>(points[i].block) - points[i - 1].block;
        valueSum += std::fabs(static_cast<double>(points[i].value) - points[i - 1].value);
    }
    const double e = indexSum / steps;
    if (e <= 0.0) return;
    // Points at blocks 2, 5, 8, 11 and 14 have a mean spacing of 3 and give rate 5. A spacing
    // above 15 blocks gives 0.
    rate = static_cast<std::uint8_t>(std::min(15.0, std::trunc(15.0 / e)));
    if (reference > 0.0f)
        depth = static_cast<std::uint8_t>(std::clamp(std::trunc((valueSum / steps) * 15.0 / reference), 0.0, 15.0));
    double spread = 0.0;
    for (std::uint32_t i = 1; i < count; ++i)
        spread += std::fabs((static_cast<double>(points[i].block) - points[i - 1].block) - e);
    // Mean deviation from the mean spacing, in fifteenths of that spacing. Spacings 2, 4, 2, 4
    // have mean 3 and mean deviation 1, so irregularity is 5 and regularity 10. From 16 on the
    // difference would be negative, hence the fixed 0.
    const double irregularity = std::trunc((spread / steps) * 15.0 / e);
    regularity = irregularity < 16.0 ? static_cast<std::uint8_t>(15.0 - irregularity) : 0;
}

// Follows the summed level in the band around f from block to block. The mean level of the span is
// the reference, so depth is relative to loudness, and a silent span gets depth 0. True means the
// span was long enough, not that tremolo was found.
bool tremoloMeasures(std::uint32_t start, std::uint32_t end, float f, std::uint8_t& rate, std::uint8_t& depth,
                     std::uint8_t& regularity) {
    rate = depth = regularity = 0;
    end = std::min(end, windowLimitBlock());
    // The order matters: end may now lie before start, and the unsigned difference would then wrap
    // to a huge length.
    if (end <= start || end - start <= 4) return false;
    const float divisor = pitchToleranceDivisor();
    std::vector<std::uint32_t> levels;
    double sum = 0.0;
    for (std::uint32_t b = start; b < end; ++b) {
        levels.push_back(bandSum(b, f, divisor));
        sum += levels.back();
    }
    TurningPoint points[kMaxTurningPoints];
    const std::uint32_t count = turningPoints(levels, start, points, false);
    modulationMeasures(points, count, static_cast<float>(sum / (end - start)), rate, depth, regularity);
    return true;
}

// Follows the level-weighted mean frequency of the band from block to block. The depth reference
// is proportional to f, so the same relative swing rates about the same at any pitch.
bool vibratoMeasures(std::uint32_t start, std::uint32_t end, float f, std::uint8_t& rate, std::uint8_t& depth,
                     std::uint8_t& regularity) {
    rate = depth = regularity = 0;
    end = std::min(end, windowLimitBlock());
    if (end <= start || end - start < 5) return false;
    const float divisor = pitchToleranceDivisor();
    std::vector<std::uint32_t> means;
    // Blocks without a peak in the band repeat the last mean, so gaps add no swing. Before the
    // first peak the value is 0, and turningPoints is told to skip points of that value.
    std::uint32_t previous = 0;
    for (std::uint32_t b = start; b < end; ++b) {
        const PeakFrame* frame = windowBlock(b);
        std::uint64_t weighted = 0;
        std::uint64_t amplitudes = 0;
        if (frame) {
            for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
                const PeakEntry& e = frame->entries[p];
                if (e.amplitude == 0 || !inFrequencyBand(e.frequency, f, divisor)) continue;
                weighted += static_cast<std::uint64_t>(std::llround(static_cast<double>(e.amplitude) * e.frequency));
                amplitudes += e.amplitude;
            }
        }
        // The mean is cut to a whole number: level 100 at 440 and level 50 at 446 give 442.
        // Smaller movements therefore produce no turning point.
        if (amplitudes > 0) previous = static_cast<std::uint32_t>(weighted / amplitudes);
        means.push_back(previous);
    }
    TurningPoint points[kMaxTurningPoints];
    const std::uint32_t count = turningPoints(means, start, points, true);
    modulationMeasures(points, count, f / kSemitoneWidths.times4, rate, depth, regularity);
    return true;
}

void harmonicOnsetMeasures(std::uint32_t start, float f, std::uint8_t& timeToPeak, std::uint8_t& upwardSpread,
                           std::uint8_t& downwardSpread, std::uint8_t& lowerEnergy) {
    timeToPeak = upwardSpread = downwardSpread = lowerEnergy = 0;
    const float divisor = pitchToleranceDivisor();
    const std::uint32_t limit = windowLimitBlock();

    // Time to peak over the first 0.2 s.
    const std::uint32_t peakEnd = std::min(limit, start + secondsToBlockIndex(0.2));
    if (peakEnd > start) {
        const std::uint32_t length = peakEnd - start;
        std::uint32_t loudest = 0;
        std::uint32_t peakBlock = start;
        // The strict comparison keeps the earliest of equally loud peaks.
        for (std::uint32_t b = start; b < peakEnd; ++b) {
            const PeakFrame* frame = windowBlock(b);
            if (!frame) continue;
            for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
                const PeakEntry& e = frame->entries[p];
                if (e.amplitude > loudest && inFrequencyBand(e.frequency, f, divisor)) {
                    loudest = e.amplitude;
                    peakBlock = b;
                }
            }
        }
        // An early peak scores high: 15 at the first block, falling towards 0 at the end. With
        // length 20 and the peak 10 blocks in, 15 * -10 / 20 truncates to -7 and the result is 8.
        // The casts to int keep the difference signed. Without any peak the result is 15.
        const int value = 15 + 15 * (static_cast<int>(start) - static_cast<int>(peakBlock)) / static_cast<int>(length);
        timeToPeak = static_cast<std::uint8_t>(std::clamp(value, 0, 15));
    }

    // Spreads and lower energy over the first 0.1 s.
    const std::uint32_t onsetEnd = std::min(limit, start + secondsToBlockIndex(0.1));
    bool above[17] = {};
    bool below[17] = {};
    std::uint32_t centre = 0;
    std::uint32_t lowerLoudest = 0;
    const float step = f / kSemitoneWidths.times2;
    for (std::uint32_t b = start; b < onsetEnd; ++b) {
        const PeakFrame* frame = windowBlock(b);
        if (!frame) continue;
        for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
            const PeakEntry& e = frame->entries[p];
            if (e.amplitude == 0) continue;
            if (inFrequencyBand(e.frequency, f, kSemitoneWidths.times0_5 * 0.5f) && step > 0.0f) {
                // Half-semitone steps, the odd rounding moved up, then halved.
                auto v = static_cast<std::int64_t>(std::llround(std::fabs(e.frequency - f) * 2.0 / step));
                // A distance of 1.3 steps doubles to 2.6, rounds to 3, moves up to 4 and ends as
                // 2, while 1.1 steps ends as 1.
                if (v % 2 != 0) ++v;
                v = std::clamp<std::int64_t>(v / 2, 0, 15);
                bool* side = e.frequency >= f ? above : below;
                side[v] = true;
                // Marking the next lower step too lets a peak bridge a one-step hole towards the
                // centre.
                if (v > 0) side[v - 1] = true;
            }
            if (inFrequencyBand(e.frequency, f, kSemitoneWidths.times2)) centre = std::max<std::uint32_t>(centre, e.amplitude);
            if (e.frequency >= f - f / kSemitoneWidthDivisor && e.frequency < f)
                lowerLoudest = std::max<std::uint32_t>(lowerLoudest, e.amplitude);
        }
    }
    // The spread is the unbroken run of marked steps from 1 outwards, at most 14. Peaks at steps 1
    // and 3 give 3, but a peak at step 3 alone marks 3 and 2, leaves 1 empty and gives 0.
    for (int k = 1; k <= 14 && above[k]; ++k) upwardSpread = static_cast<std::uint8_t>(k);
    for (int k = 1; k <= 14 && below[k]; ++k) downwardSpread = static_cast<std::uint8_t>(k);
    // Nonzero when a peak just below f is louder than the loudest near f: centre 40 against 100
    // gives 60 * 15 / 100 = 9. The condition also ensures that the divisor is above 0.
    if (centre < lowerLoudest)
        lowerEnergy = static_cast<std::uint8_t>(std::min<std::uint32_t>(15, (lowerLoudest - centre) * 15 / lowerLoudest));
}

// Scores one harmonic by the share of its expected level that is observed, in percent. Polyphonic
// deductions of up to 20 each for tremolo and vibrato can take the result below 0. An empty span
// returns 0 with timbre 100 and leaves matchedLevel alone.
float harmonicMatchScore(std::uint32_t block, const SampleHarmonic& harmonic, const BlockSpan& extent, float duration,
                         const float ratios[3], std::uint32_t& matchedLevel, std::uint32_t& earliestStart,
                         float& timbre) {
    const bool mono = monophonic();
    const float f = harmonic.frequency;
    const float divisor = pitchToleranceDivisor();
    const double d = currentBlockDuration();

    // The harmonic's span.
    std::uint32_t spanStart;
    std::uint32_t spanEnd;
    if (recognitionSettings().adjustHarmonicFitDuration) {
        spanStart = extent.start;
        spanEnd = extent.end;
    } else {
        // The fractions are in 255ths of the note's duration: with 100 blocks, a startFraction of
        // 51 starts the span 20 blocks after block.
        const std::uint32_t c = secondsToBlockIndex(duration);
        spanStart = block + roundHalfUp(static_cast<double>(c) * harmonic.startFraction / 255.0);
        spanEnd = block + roundHalfUp(static_cast<double>(c) * harmonic.endFraction / 255.0);
    }
    // Updated before the empty-span exit, so a harmonic beyond the window still counts towards the
    // earliest start.
    earliestStart = std::min(earliestStart, spanStart);
    spanEnd = std::min(spanEnd, windowLimitBlock());
    timbre = 100.0f;
    if (spanEnd <= spanStart) return 0.0f;

    // Attack, sustain and release.
    const std::uint32_t n = spanEnd - spanStart;
    // Attack is about 5/16 of the span, limited to 0.04 s or 2 blocks, whichever is longer, and at
    // least 1 block. For 40 blocks of 0.012 s, 13 is cut to 3; sustain then takes 19 blocks and
    // release 18.
    const std::uint32_t x = (10 * n) / 16;
    std::uint32_t attack = (x + (x % 2)) / 2;
    const auto c = static_cast<std::uint32_t>(d > 0.0 ? std::trunc(0.04 / d) : 0.0);
    if (attack > std::max(2u, c)) attack = std::max(c, 2u);
    if (attack == 0) attack = 1;
    attack = std::min(attack, n);
    const std::uint32_t sustain = (n - attack + 1) / 2;
    auto phaseOf = [&](std::uint32_t i) {
        // Tested first, so a span of one block is scored against the release level alone.
        if (i + 1 == n) return 2;  // the last block is release
        if (i < attack) return 0;
        if (i < attack + sustain) return 1;
        return 2;
    };

    // Expected and observed levels per phase.
    const std::uint32_t phaseLevels[3] = {harmonic.attackLevel, harmonic.sustainLevel, harmonic.releaseLevel};
    double expected[3] = {};
    double observed[3] = {};
    bool found = false;
    const float wide = f / kSemitoneWidthDivisor;
    const float spreadStep = f / kSemitoneWidths.times2;
    for (std::uint32_t i = 0; i < n; ++i) {
        const int phase = phaseOf(i);
        expected[phase] += std::trunc(static_cast<double>(phaseLevels[phase]) * ratios[phase]);
        const std::uint32_t b = spanStart + i;
        const PeakFrame* frame = windowBlock(b);
        float low = f - wide;
        float high = f + wide;
        // The first block's window is widened by the definition's downward and upward spreads, in
        // the same step size harmonicOnsetMeasures uses.
        if (i == 0) {
            low -= static_cast<float>(harmonic.onsetB & 15) * spreadStep;
            high += static_cast<float>(harmonic.onsetA >> 4) * spreadStep;
        }
        std::uint32_t own = 0;
        std::uint32_t foreign = 0;
        bool anyPeak = false;
        if (frame) {
            for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
                const PeakEntry& e = frame->entries[p];
                if (e.amplitude == 0) continue;
                anyPeak = true;
                if (e.frequency < low || e.frequency > high) continue;
                if (inFrequencyBand(e.frequency, f, divisor)) own += e.amplitude;
                else foreign = std::max<std::uint32_t>(foreign, e.amplitude);
            }
        }
        // One block that is silent, or where the harmonic's own level is not below the loudest
        // foreign peak in the window, is enough to accept the span. If a foreign peak dominates in
        // every block, the observed levels are dropped.
        if (!anyPeak || own >= foreign) found = true;
        observed[phase] += own;
    }
    if (!found) observed[0] = observed[1] = observed[2] = 0.0;

    // A polyphonic note never observes more than expected.
    if (!mono) {
        // The cap per phase stops a loud attack from making up for a missing sustain. Expected
        // 100, 200, 100 and observed 300, 100, 0 score 50 here, whereas the monophonic cap on the
        // total gives 100.
        for (int p = 0; p < 3; ++p) observed[p] = std::min(observed[p], expected[p]);
    }
    const double e = expected[0] + expected[1] + expected[2];
    double o = observed[0] + observed[1] + observed[2];
    if (mono) o = std::min(o, e);
    double score = e > 0.0 ? o / e * 100.0 : 100.0;
    matchedLevel += static_cast<std::uint32_t>(std::max(0.0, o));

    // Tremolo and vibrato against the definition.
    if (!mono) {
        std::uint8_t rate;
        std::uint8_t depth;
        std::uint8_t regularity;
        tremoloMeasures(spanStart, spanEnd, f, rate, depth, regularity);
        // Three differences of up to 15 make d1 at most 45. The divisions are on integers: d1 = 10
        // takes 4 from the score and 11 from the timbre. Spans too short to measure compare as all
        // zeros.
        const int d1 = absDiff(regularity, harmonic.tremoloRegularity & 15) + absDiff(depth, harmonic.tremolo >> 4) +
                       absDiff(rate, harmonic.tremolo & 15);
        score -= (d1 * 20) / 45;
        int t = 100 - (d1 * 50) / 45;
        vibratoMeasures(spanStart, spanEnd, f, rate, depth, regularity);
        const int d2 = absDiff(regularity, harmonic.vibratoRegularity & 15) + absDiff(depth, harmonic.vibrato >> 4) +
                       absDiff(rate, harmonic.vibrato & 15);
        score -= (d2 * 20) / 45;
        t -= (d2 * 50) / 45;
        timbre = static_cast<float>(std::max(0, t));
    }
    return static_cast<float>(score);
}

float templateMatchScore(std::uint32_t block, const NoteTemplate& tpl, const MatchRecord& record,
                         std::uint32_t& matchedLevel, std::uint32_t& earliestStart, float& timbre) {
    // A start value above real block indices, so that the harmonics can lower it by minimum. It
    // remains in place when the template is empty.
    earliestStart = 0x40000000u;
    timbre = 0.0f;
    const int count = std::min<int>(tpl.harmonicCount, kMaxSampleHarmonics);
    if (count == 0 || tpl.totalAmplitude == 0) return 0.0f;
    const float ratios[3] = {record.attackRatio, record.sustainRatio, record.releaseRatio};
    double result = 0.0;
    double timbreSum = 0.0;
    for (int i = 0; i < count; ++i) {
        const SampleHarmonic& h = tpl.harmonics[i];
        float t = 0.0f;
        const float s =
            harmonicMatchScore(block, h, record.extents[i], record.duration, ratios, matchedLevel, earliestStart, t);
        const double share = static_cast<double>(h.amplitude) / tpl.totalAmplitude;
        result += s * share;
        timbreSum += t * share;
    }
    timbre = static_cast<float>(timbreSum);
    return static_cast<float>(result);
}

// Measures the onset at each harmonic's recorded extent start, whatever the duration setting says.
// A template without amplitude keeps the full 100.
float noteTimbreScore(const MatchRecord& record, const NoteTemplate& tpl) {
    double score = 100.0;
    const int count = std::min<int>(tpl.harmonicCount, kMaxSampleHarmonics);
    if (tpl.totalAmplitude == 0) return static_cast<float>(score);
    for (int i = 0; i < count; ++i) {
        const SampleHarmonic& h = tpl.harmonics[i];
        std::uint8_t timeToPeak;
        std::uint8_t up;
        std::uint8_t down;
        std::uint8_t lower;
        harmonicOnsetMeasures(record.extents[i].start, h.frequency, timeToPeak, up, down, lower);
        const int e = absDiff(lower, h.onsetB >> 4) + absDiff(up, h.onsetA >> 4) + absDiff(down, h.onsetB & 15) +
                      absDiff(timeToPeak, h.onsetA & 15);
        // Four differences of up to 15 give e at most 60. With e = 16, a harmonic holding half the
        // total amplitude costs 16 * 50 / 64 = 12.5 points.
        score -= static_cast<double>(e) * (static_cast<double>(h.amplitude) * 100.0) / 64.0 / tpl.totalAmplitude;
    }
    return static_cast<float>(score);
}

}  // namespace cx
