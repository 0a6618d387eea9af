/*
 * Flattens vibrato and glides in the fundamental of a group and marks the frames it changes. The
 * vibrato pass runs forward, cuts the frequency curve at its turning points into half cycles and
 * replaces accepted runs by their centres. The glide pass runs backward in time, so that it meets
 * the steady pitch a glide arrives at before the glide itself, and gives the glide's frames that
 * pitch. Both average log frequencies weighted by the group's level.
 */
#include "engine/groups/vibrato_glide.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr int kMaxHalfCycles = 1024;
constexpr double kCentreWindowDivisor = 5.772385;   // a third of the semitone width divisor
constexpr double kSwingDivisor = 34.634308;         // half a semitone
constexpr double kSteadyDivisor = 17.317154;        // one semitone

// The fundamental of frame i becomes f: the group's fundamental when its
// first harmonic is numbered, else that harmonic's ratio.
void setFrameFrequency(HarmonicGroup& g, std::int32_t frame, float f) {
    if (g.harmonicCount < 1 || !g.harmonics[0] || frame < g.startFrame || frame >= g.endFrame) return;
    const auto i = static_cast<std::size_t>(frame - g.startFrame);
    if (i >= g.fundamental.size()) return;
    if (g.harmonics[0]->number != 0)
        g.fundamental[i] = f;
    else
        g.harmonics[0]->ratio = f / g.fundamental[i];
}

void setFrameMarkBit(HarmonicGroup& g, std::int32_t frame, int bit) {
    if (g.harmonicCount < 1 || frame < g.startFrame || frame >= g.endFrame) return;
    const auto i = static_cast<std::size_t>(frame - g.startFrame);
    if (i >= g.frameMarks.size()) return;
    const auto whole = static_cast<std::int64_t>(std::trunc(g.frameMarks[i]));
    g.frameMarks[i] = static_cast<float>(whole | bit);
}

// A level under 1 counts as 1, so the weight is above 0 after a single frame. Fractions are cut at
// every step: 10 and 2.7 give 12.
std::uint32_t addWeight(std::uint32_t w, float level) {
    return static_cast<std::uint32_t>(std::trunc(static_cast<double>(w) + std::max(level, 1.0f)));
}

struct HalfCycle {
    std::int32_t first;
    std::int32_t last;
    float centre;
    bool applied;
};

}  // namespace

// While prev is 0 no run is open, and the next frame with a frequency clears the state. T is the
// frame of the last turning point; rising and falling hold the direction, which a flat step leaves
// alone. Frames without a frequency are passed over and do not end a run.
void markGroupVibrato(const TrackRecord& track, HarmonicGroup& group) {
    std::vector<HalfCycle> cycles(kMaxHalfCycles);
    float prev = 0.0f;
    double S = 0.0;
    std::uint32_t W = 0;
    std::int32_t T = 0;
    float fT = 0.0f;
    bool rising = false, falling = false;
    int n = 0;
    bool overflow = false;

    for (std::int32_t t = group.startFrame; t < group.endFrame; ++t) {
        bool endRun = false;
        const float c = harmonicFrequencyAtFrame(&group, 0, t);
        if (c == 0.0f) continue;
        if (prev == 0.0f) {
            S = 0.0;
            W = 0;
            T = 0;
            fT = 0.0f;
            n = 0;
            rising = falling = false;
        } else {
            const double centre = W > 0 ? std::exp(S / W) : c;
            const double band = centre / kCentreWindowDivisor;
            bool turning = false;
            if (c < centre - band || c > centre + band) {
                endRun = true;
            } else if (!rising && !falling) {
                rising = c > prev;
                falling = c < prev;
            } else if (rising && c < prev) {
                turning = true;
                rising = false;
                falling = true;
            } else if (falling && c > prev) {
                turning = true;
                falling = false;
                rising = true;
            }
            // A turn shows one frame late, so the turning point is t - 1. From the second turn on,
            // the stretch between two turns is a half cycle, accepted when it lasts at most 0.2 s
            // and swings by at least half a semitone.
            if (turning) {
                if (T == 0) {
                    T = t - 1;
                    fT = c;
                } else if (blockIndexToSeconds(track, static_cast<std::uint32_t>(t - T - 1)) <= 0.2 &&
                           (prev <= fT - fT / kSwingDivisor || prev >= fT + fT / kSwingDivisor)) {
                    if (n >= kMaxHalfCycles) {
                        endRun = true;
                        overflow = true;
                    } else {
                        // The stored centre lies below the mean by the swing over 3.5, in log
                        // frequency: a mean of 440 Hz with a swing from 452 to 428 Hz gives ln(452
                        // / 428) = 0.0546 and a centre of about 433 Hz.
                        const double swing = std::abs(std::log(static_cast<double>(fT)) - std::log(static_cast<double>(prev)));
                        cycles[n++] = {T, t - 1, static_cast<float>(std::exp(std::log(centre) - swing / 3.5)), false};
                        if (n >= kMaxHalfCycles) {
                            endRun = true;
                            overflow = true;
                        }
                    }
                    S = 0.0;
                    W = 0;
                    T = t - 1;
                    fT = c;
                } else {
                    endRun = true;
                    overflow = false;
                    T = t - 1;
                    fT = c;
                }
            }
        }
        // The log frequency is summed, weighted by the group's level.
        prev = c;
        const float level = groupLevelAtFrame(&group, t);
        S += std::log(static_cast<double>(c)) * std::max(level, 1.0f);
        W = addWeight(W, level);
        // A run of fewer than three frames counts for nothing.
        if (!endRun) continue;
        // Here n counts half cycles: with fewer than three the frames keep their frequencies, and
        // the next sounding frame opens a new run.
        if (n < 3) {
            n = 0;
            prev = 0.0f;
            continue;
        }
        for (int k = 0; k < n; ++k) {
            HalfCycle& h = cycles[k];
            for (std::int32_t i = h.first; i <= h.last; ++i) {
                setFrameFrequency(group, i, h.centre);
                setFrameMarkBit(group, i, kFrameVibrato);
            }
            h.applied = true;
        }
        if (overflow) {
            // When the buffer has filled, the last three half cycles move to its front, so the run
            // goes on with its minimum of three already met. Applying them again writes the same
            // centres.
            std::copy(cycles.begin() + (n - 3), cycles.begin() + n, cycles.begin());
            n = 3;
        } else {
            n = 0;
            prev = 0.0f;
        }
    }
}

void markGroupGlides(const TrackRecord& track, HarmonicGroup& group) {
    const double bd = track.blockDuration;
    if (!(bd > 0.0)) return;
    // The steady limit is one semitone per 0.1 s: with blocks of 0.01 s step is about 173, which
    // at 440 Hz allows about 2.5 Hz per frame.
    const double step = kSteadyDivisor / (bd / 0.1);
    const auto minSteady = static_cast<std::int32_t>(secondsToBlockIndex(0.1));
    const auto longGlide = static_cast<std::int32_t>(secondsToBlockIndex(0.2));
    const double binStep = track.binStep;
    const auto width = [&](std::int32_t i) {
        return (harmonicHighBinAtFrame(&group, 0, i) - harmonicLowBinAtFrame(&group, 0, i) + 1) * binStep * 0.7;
    };

    // S and W average the steady stretch and g is the direction of a glide, 0 while the pitch is
    // steady. As t falls, sStart and gStart are the late ends in time and sEnd the early one.
    double S = 0.0;
    std::uint32_t W = 0;
    std::int32_t sStart = 0, sEnd = 0;
    float lastF = 0.0f;
    std::uint8_t lastLevel = 0;
    int g = 0;
    int m = 0;
    std::int32_t gStart = 0;

    // A glide counts only with more than 0.1 s of steady pitch after it and a distance to that
    // pitch of at least one semitone per 0.1 s, and no less than two: 31 blocks of 0.01 s need 3.1
    // semitones, 10 blocks need 2. Whether it counts or not, the steady sums start afresh.
    const auto endGlide = [&](std::int32_t a, float c, std::uint8_t lv) {
        const std::int32_t length = gStart - a;
        const double limit = std::max((length + 1) * bd / 0.1, 2.0);
        if (m >= 1 && W != 0 && sStart - sEnd > minSteady) {
            const double target = std::exp(S / W);
            if (std::abs(frequencyToPitchDouble(c, 440.0) - frequencyToPitchDouble(target, 440.0)) >= limit) {
                for (std::int32_t i = a; i <= gStart; ++i) {
                    setFrameFrequency(group, i, static_cast<float>(target));
                    setFrameMarkBit(group, i, kFrameGlide);
                    if (length > longGlide) setFrameMarkBit(group, i, kFrameLongGlide);
                }
            }
        }
        S = 0.0;
        W = 0;
        g = 0;
        lastF = c;
        lastLevel = lv;
    };

    for (std::int32_t t = group.endFrame - 1; t >= group.startFrame + 1; --t) {
        const float c = harmonicFrequencyAtFrame(&group, 0, t);
        if (c == 0.0f) continue;
        const float level = groupLevelAtFrame(&group, t);
        // The level as a byte, held to 255.
        const auto lv = static_cast<std::uint8_t>(std::min(255.0, std::trunc(static_cast<double>(std::max(level, 1.0f)))));
        if (t == group.startFrame + 1) {
            if (g != 0) {
                endGlide(t, c, lv);
            } else {
                lastF = c;
                lastLevel = lv;
            }
            continue;
        }
        const float e = harmonicFrequencyAtFrame(&group, 0, t - 1);
        if (e == 0.0f) continue;
        // The bands around the two frequencies no longer touch: with widths of 10 Hz, 440 and 455
        // Hz still belong together, 440 and 465 Hz do not.
        if (e - width(t - 1) > c + width(t) || c - width(t) > e + width(t - 1)) {
            // The fundamental jumped.
            if (g != 0) {
                endGlide(t, c, lv);
            } else {
                lastF = c;
                lastLevel = lv;
            }
            continue;
        }
        const int d = c < e ? 1 : (c > e ? -1 : 0);
        const double perFrame = c / step;
        if (g == 0) {
            if (lastF == 0.0f || (c - perFrame < e && e < c + perFrame)) {
                const double centre = W == 0 ? 0.0 : std::exp(S / W);
                if (S == 0.0 || c < centre - centre / kSteadyDivisor || c > centre + centre / kSteadyDivisor) {
                    S = 0.0;
                    W = 0;
                    sStart = t;
                }
                S += std::log(static_cast<double>(c)) * std::max(level, 1.0f);
                W = addWeight(W, level);
                lastF = c;
                lastLevel = lv;
                sEnd = t;
            } else {
                g = d;
                m = 1;
                gStart = t;
                lastF = c;
                lastLevel = lv;
            }
        } else if (d == g) {
            // Going back in time, a drop to half the level or less ends the glide: after 100, a
            // level of 51 goes on and 50 ends it. The quiet frame t is left out, hence t + 1.
            if (lv > lastLevel / 2) {
                if (e <= c - perFrame || e >= c + perFrame) ++m;
                lastF = c;
                lastLevel = lv;
            } else {
                endGlide(t + 1, c, lv);
            }
        } else {
            endGlide(t, c, lv);
        }
    }
}

}  // namespace cx
