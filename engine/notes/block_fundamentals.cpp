#include "engine/notes/block_fundamentals.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/mains_hum_detector.h"
#include "engine/notes/note_segmentation_state.h"
#include "engine/analysis/recognition_settings.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr float kHalfSemitoneDivisor = kSemitoneDivisor * 2.0f;

std::uint32_t truncPercent(std::uint32_t x, std::uint32_t percent) {
    return static_cast<std::uint32_t>(std::uint64_t{x} * percent / 100);
}

struct Chooser {
    const TrackRecord& track;
    std::uint32_t block;
    std::uint32_t end;
    const PitchTrackLimits& limits;

    std::uint32_t support(std::uint32_t j, float f, float halfWindow) const {
        std::uint8_t unused = 0;
        return pitchLevelAround(track, j, end, f, halfWindow, unused);
    }

    // Whether candidate f, found above the previous candidate fp, starts a
    // note of its own here: quiet before while fp sounded, and clearly the
    // stronger of the two over the next blocks.
    bool takesOver(float f, float fp) const {
        const std::int64_t run = blocksIn(0.05f);
        const auto quietF = static_cast<std::uint32_t>(std::max(limits.threshold, 40));
        const auto quietP = static_cast<std::uint32_t>(std::max(limits.threshold / 8, 5));
        const std::int64_t lowest =
            std::max<std::int64_t>(std::int64_t{block} - blocksIn(0.1f), track.windowFirstBlock);
        std::int64_t runF = 0, runP = 0;
        bool fQuiet = false, pQuiet = false;
        for (std::int64_t j = std::int64_t{block} - 1; j >= lowest; --j) {
            const auto b = static_cast<std::uint32_t>(j);
            runF = support(b, f, 0.0f) <= quietF ? runF + 1 : 0;
            runP = support(b, fp, 0.0f) <= quietP ? runP + 1 : 0;
            fQuiet = fQuiet || runF >= run;
            pQuiet = pQuiet || runP >= run;
        }
        if (!fQuiet || pQuiet) return false;

        const std::uint32_t stop = std::min(block + blocksIn(0.2f), end);
        const std::int64_t strongRun = blocksIn(0.06f);
        std::int64_t quiet = 0, falling = 0, strong = 0;
        std::uint32_t previous = 0;
        for (std::uint32_t j = block; j < stop; ++j) {
            const std::uint32_t sj = support(j, f, 0.02f);
            const std::uint32_t pj = support(j, fp, 0.02f);
            quiet = sj <= quietP ? quiet + 1 : 0;
            falling = j > block && sj < previous ? falling + 1 : 0;
            if (quiet > run || falling > run) return false;
            strong = sj > std::uint64_t{pj} * 3 / 2 ? strong + 1 : 0;
            if (strong >= strongRun) return true;
            previous = sj;
        }
        return false;
    }

    // The chosen peak's slot and level, or -1.
    int choose(const PeakFrame& frame, double lowPitch, double highPitch, std::uint32_t& chosenLevel) const {
        const double fMax = limits.highest;
        const auto quietLevel = static_cast<std::uint32_t>(std::max(limits.threshold / 8, 5));
        float fChosen = 0.0f;
        int slot = -1;
        std::uint32_t V = 0;
        double C = 0.0, H = 0.0;
        std::int64_t p = 0;
        float fp = limits.lowest;
        std::int64_t strongPitch = 0, strongRegion = 0;
        std::int64_t regionStart = 0;
        std::uint32_t B = 0, valley = 0;
        bool rising = false, octave = false;
        for (std::uint32_t i = 0; i < peakCount(frame); ++i) {
            const PeakEntry& e = frame.entries[i];
            const float f = e.frequency;
            if (!(f > 0.0f) || isHumFrequency(f)) continue;
            const auto n = static_cast<std::int64_t>(frequencyToNearestPitch(f, 440.0f));
            if (highPitch != 0.0 && (n < lowPitch - 12.0 || n > highPitch + 12.0)) continue;
            const std::uint32_t v = e.amplitude;
            std::uint8_t m = 0;
            const std::uint32_t S = pitchLevelAround(track, block, end, f, 0.02f, m);

            bool takeover = false;
            if (p != 0 && n <= p + 1) {
                if (rising) {
                    if (S > truncPercent(B, 50)) {
                        B = std::max(B, S);
                    } else {
                        rising = false;
                        valley = S;
                    }
                } else if (S >= truncPercent(valley, 200)) {
                    rising = true;
                    B = S;
                    H = C;
                } else {
                    valley = std::min(valley, S);
                }
            } else {
                if (strongPitch != 0 && n - strongRegion < 11 && !octave) takeover = takesOver(f, fp);
                if (!takeover) {
                    if (strongPitch != 0 && n - p > 13) {
                        const double octaves = static_cast<double>(n - strongPitch) / 12.0;
                        V = static_cast<std::uint32_t>(std::trunc(V / (octaves * octaves)));
                        C = V * fMax / f;
                    }
                    const std::int64_t interval = n - strongPitch;
                    if (interval <= 14 && (interval >= 10 || (interval >= 5 && fp < 150.0f))) {
                        octave = true;
                        C *= fp;
                    }
                }
                B = S;
                rising = true;
                regionStart = n;
                H = C;
            }
            // A peak at the level of silence is no strong candidate: it
            // would bar the real pitch 10 to 14 semitones above it from the
            // choice (the first candidate of a block is stronger than the
            // nothing chosen before it whatever its level).
            if (v > V / 2 && v > quietLevel) {
                strongPitch = n;
                strongRegion = regionStart;
            }
            p = n;
            fp = f;
            if (takeover || (v > V && v * fMax / f > H)) {
                C = std::max(C, m * fMax / f);
                V = v;
                fChosen = f;
                slot = static_cast<int>(i);
                if (takeover) break;
            }
        }
        (void)fChosen;
        chosenLevel = V;
        return slot;
    }
};

// The window around the chosen peak, widened over neighbouring peaks of the
// same partial.
FrequencyWindow windowAround(const PeakFrame& frame, int slot, std::uint32_t level, const PitchTrackLimits& limits) {
    if (slot < 0) return {limits.lowest, 0.0f};
    const float F = frame.entries[slot].frequency;
    FrequencyWindow w{std::max(F - F / kHalfSemitoneDivisor, limits.lowest),
                      std::min(F + F / kHalfSemitoneDivisor, limits.highest)};
    const std::uint32_t least = level / 2;
    auto joins = [&](const PeakEntry& next, float g, std::uint8_t gLevel) {
        return !isHumFrequency(next.frequency) && inFrequencyBand(next.frequency, g, kSemitoneDivisor) &&
               next.amplitude >= least && next.amplitude <= gLevel;
    };
    float g = F;
    std::uint8_t gLevel = frame.entries[slot].amplitude;
    for (int k = slot - 1; k >= 0; --k) {
        const PeakEntry& e = frame.entries[k];
        if (!joins(e, g, gLevel)) break;
        w.low = std::max(e.frequency - e.frequency / kHalfSemitoneDivisor, limits.lowest);
        g = e.frequency;
        gLevel = e.amplitude;
    }
    g = F;
    gLevel = frame.entries[slot].amplitude;
    for (int k = slot + 1; k < static_cast<int>(peakCount(frame)); ++k) {
        const PeakEntry& e = frame.entries[k];
        if (!joins(e, g, gLevel)) break;
        w.high = std::min(e.frequency + e.frequency / kHalfSemitoneDivisor, limits.highest);
        g = e.frequency;
        gLevel = e.amplitude;
    }
    return w;
}

// One sweep that makes the windows continuous over short runs between
// jumps; true when an octave correction changed something.
bool continuitySweep(std::uint32_t start, std::uint32_t end, std::vector<FrequencyWindow>& win) {
    auto W = [&](std::int64_t b) -> FrequencyWindow& { return win[static_cast<std::size_t>(b - start)]; };
    auto has = [&](std::int64_t b) { return b >= start && b < end && blockHasPeak(static_cast<std::uint32_t>(b)); };
    const std::int64_t longRun = blocksIn(0.1f);
    const std::int64_t shortRun = blocksIn(0.05f);
    bool changed = false;
    std::int64_t q = std::int64_t{start} + 1;
    for (std::int64_t b = std::int64_t{start} + 1; b < end; ++b) {
        if (!has(b - 1) || !has(b)) continue;
        if (!(W(b - 1).high <= W(b).low || W(b - 1).low > W(b).high)) continue;
        const std::int64_t k = b - q;
        const FrequencyWindow w = W(b - 1);
        const FrequencyWindow next = W(b);
        const float ratio = next.low < 150.0f ? 1.4f : 1.8f;
        const bool P = has(q - 1);
        const FrequencyWindow before = q - 1 >= start ? W(q - 1) : FrequencyWindow{};
        if (k > longRun) {
            q = b;
            continue;
        }
        const bool up = (!P || w.low > before.high) && w.low > next.high;
        const bool octaveUp = up && (!P || w.high > ratio * before.low) && w.high > ratio * next.low;
        const bool down = (P && w.high < before.low) || w.high < next.low;
        const bool octaveDown = down && ((P && w.low < before.high / ratio) || w.low < next.high / ratio);
        const bool octaveFlag = octaveUp || octaveDown;
        if (!octaveFlag && k > shortRun) {
            q = b;
            continue;
        }
        if (up == down) continue;
        if (!octaveFlag) {
            bool agrees = true;
            for (std::int64_t d = 2; d <= shortRun && agrees; ++d) {
                const std::int64_t x = q - d;
                const std::int64_t y = b + d - 1;
                if (x < start || x >= end || y < start || y >= end || (!has(x) && !has(y))) {
                    agrees = false;
                    break;
                }
                const bool upHere = (!has(x) || w.low > W(x).high) && (!has(y) || w.low > W(y).high);
                const bool downHere = (!has(x) || w.high < W(x).low) && (!has(y) || w.high < W(y).low);
                agrees = up == upHere && down == downHere;
            }
            if (!agrees) continue;
        }
        FrequencyWindow fill;
        if (!P) {
            fill = next;
        } else if (before.high <= next.low || before.low >= next.high) {
            fill = before;
            if (octaveFlag) changed = true;
        } else {
            fill = {std::min(before.low, next.low), std::max(before.high, next.high)};
        }
        for (std::int64_t j = q; j < b; ++j) W(j) = fill;
    }
    return changed;
}

}  // namespace

PitchTrackLimits pitchTrackLimits(const TrackRecord& t) {
    const FTAnalysisState& a = ftAnalysisState();
    PitchTrackLimits l;
    l.lowest = t.minFrequency;
    l.highest = t.maxFrequency;
    l.threshold = a.autoThresholdClass;
    l.divisions = recognitionSettings().semitoneDivisions > 0.0f ? recognitionSettings().semitoneDivisions : 2.0f;
    l.logBinStep = a.logBinStep > 0.0f ? a.logBinStep : 0.0250858f / l.divisions;
    return l;
}

std::uint32_t pitchLevelAround(const TrackRecord& track, std::uint32_t block, std::uint32_t endBlock, float f,
                               float halfWindowSeconds, std::uint8_t& maxLevel) {
    const double divisions = pitchTrackLimits(track).divisions;
    const std::int64_t w = blocksIn(halfWindowSeconds);
    const std::int64_t from = std::max<std::int64_t>(std::int64_t{block} - w, track.windowFirstBlock);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{block} + w, std::int64_t{endBlock} - 1);
    const float half = f / kSemitoneDivisor;
    std::uint32_t acc = 0;
    std::uint32_t blocks = 0;
    maxLevel = 0;
    for (std::int64_t j = from; j <= to; ++j) {
        ++blocks;
        const PeakFrame* frame = workingFrame(static_cast<std::uint32_t>(j));
        std::uint32_t sum = 0;
        if (frame) {
            for (std::uint32_t i = 0; i < peakCount(*frame); ++i) {
                const PeakEntry& e = frame->entries[i];
                if (e.frequency < f - half || e.frequency > f + half || isHumFrequency(e.frequency)) continue;
                sum += e.amplitude;
                maxLevel = std::max(maxLevel, e.amplitude);
            }
        }
        acc = static_cast<std::uint32_t>(std::trunc(acc + sum / (2.0 * divisions)));
    }
    return blocks > 0 ? acc / blocks : acc;
}

void selectBlockFundamentals(const TrackRecord& track, std::uint32_t start, std::uint32_t end, double lowPitch,
                             double highPitch) {
    start = std::max(start, track.windowFirstBlock);
    end = std::min(end, windowLimitBlock());
    if (start >= end) return;
    const PitchTrackLimits limits = pitchTrackLimits(track);
    std::vector<FrequencyWindow>& win = noteSegmentationState().windows;
    if (win.size() < end - start) win.resize(end - start);

    // A peak and a window per block.
    for (std::uint32_t b = start; b < end; ++b) {
        const PeakFrame* frame = workingFrame(b);
        FrequencyWindow& w = win[b - start];
        if (!frame || frame->nEntries <= 0) {
            w = {limits.lowest, 0.0f};
            continue;
        }
        const Chooser chooser{track, b, end, limits};
        std::uint32_t level = 0;
        const int slot = chooser.choose(*frame, lowPitch, highPitch, level);
        w = windowAround(*frame, slot, level, limits);
    }

    // Continuous windows.
    for (int sweep = 0; sweep < 4; ++sweep) {
        if (!continuitySweep(start, end, win)) break;
    }

    // Only the peaks inside the windows stay.
    for (std::uint32_t b = start; b < end; ++b) {
        PeakFrame* frame = workingFrame(b);
        const FrequencyWindow& w = win[b - start];
        for (std::uint32_t i = 0; i < peakCount(*frame); ++i) {
            PeakEntry& e = frame->entries[i];
            if (e.frequency < w.low || e.frequency > w.high) e.amplitude = e.savedAmplitude = 0;
        }
    }

    // One peak per block.
    const std::uint32_t bridgeable = blocksIn(0.06f);
    std::uint32_t sinceWeight = 0;
    for (std::uint32_t b = start; b < end; ++b) {
        PeakFrame* frame = workingFrame(b);
        const FrequencyWindow& w = win[b - start];
        double weight = 0.0;
        double weightedLog = 0.0;
        for (std::uint32_t i = 0; i < peakCount(*frame); ++i) {
            const PeakEntry& e = frame->entries[i];
            if (e.amplitude == 0 || !(e.frequency > 0.0f) || isHumFrequency(e.frequency)) continue;
            weight += e.amplitude;
            weightedLog += e.amplitude * std::log(static_cast<double>(e.frequency));
        }
        if (weight > 0.0) {
            const PeakFrame* source = sourceFrame(track, b);
            std::uint32_t sourceLevel = source ? source->level : 0;
            if (source) {
                for (std::uint32_t i = 0; i < peakCount(*source); ++i) {
                    if (!isHumFrequency(source->entries[i].frequency)) sourceLevel += source->entries[i].amplitude;
                }
            }
            const auto f = static_cast<float>(std::exp(weightedLog / weight));
            const auto level = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, sourceLevel / 2));
            PeakEntry e{};
            e.frequency = f;
            e.logFrequency = std::max(w.high - w.low, f * limits.logBinStep);
            e.amplitude = e.savedAmplitude = level;
            e.thresholdClass = frame->entries[0].thresholdClass;
            frame->entries[0] = e;
            frame->nEntries = 1;
            sinceWeight = 0;
            continue;
        }
        // A block that had no peaks stays empty; one whose peaks all went
        // bridges a short gap after a block with a peak.
        const bool hadPeaks = frame->nEntries > 0;
        frame->nEntries = 0;
        if (!hadPeaks) continue;
        ++sinceWeight;
        const PeakFrame* previous = b > start ? workingFrame(b - 1) : nullptr;
        if (sinceWeight <= bridgeable && previous && previous->nEntries > 0) {
            PeakEntry e = previous->entries[0];
            e.amplitude = e.savedAmplitude = 0;
            frame->entries[0] = e;
            frame->nEntries = 1;
        }
    }
}

}  // namespace cx
