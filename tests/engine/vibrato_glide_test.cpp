#include "engine/groups/vibrato_glide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "engine/groups/harmonic_group_access.h"
#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

// Groups at 0.01 s a frame whose one harmonic (numbered 1) has a constant
// level and a band of +-10 fine bins of 2 Hz.
class VibratoGlide : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        track(0.01, 1);
    }
    static HarmonicGroup group(std::int32_t frames, const std::function<float(std::int32_t)>& f) {
        HarmonicGroup g;
        g.startFrame = 0;
        g.endFrame = frames;
        g.fundamental.resize(frames);
        g.frameMarks.assign(frames, 0.01f);
        EXPECT_TRUE(allocateSongHarmonics(g, 1, static_cast<std::uint32_t>(frames)));
        g.harmonicCount = 1;
        g.harmonics[0]->number = 1;
        for (std::int32_t t = 0; t < frames; ++t) {
            g.fundamental[t] = f(t);
            g.harmonics[0]->amplitudes[t] = 100.0f;
            g.harmonics[0]->lowBins[t] = 200;
            g.harmonics[0]->highBins[t] = 220;
        }
        return g;
    }
    static int mark(const HarmonicGroup& g, std::int32_t t) { return static_cast<int>(std::trunc(g.frameMarks[t])); }
    static double semitones(double a, double b) { return 12.0 * std::log2(a / b); }
};

TEST_F(VibratoGlide, RegularVibratoIsMarkedAndFlattened) {
    // 5 Hz, +-0.8 semitone around 440 Hz for a second, then a jump to
    // 660 Hz that ends the run.
    const auto vibrato = [](double depth, double seconds) {
        return [=](std::int32_t t) {
            if (t >= seconds * 100) return 660.0f;
            return static_cast<float>(440.0 * std::pow(2.0, depth * std::sin(2.0 * std::numbers::pi * 5.0 * t * 0.01) / 12.0));
        };
    };
    struct Case {
        const char* name;
        double depth, seconds;
        bool gaps;
        bool marked;
    };
    for (const Case c : {Case{"vibrato", 0.8, 1.0, false, true}, Case{"frames without fundamental", 0.8, 1.0, true, true},
                         Case{"two half cycles", 0.8, 0.15, false, false}, Case{"too shallow", 0.2, 1.0, false, false}}) {
        SCOPED_TRACE(c.name);
        const auto f = vibrato(c.depth, c.seconds);
        HarmonicGroup g = group(120, [&](std::int32_t t) { return c.gaps && t % 7 == 3 ? 0.0f : f(t); });
        markGroupVibrato(currentTrackRecord(), g);
        std::vector<float> flattened;
        for (std::int32_t t = 0; t < 120; ++t) {
            const bool vibratoFrame = (mark(g, t) & kFrameVibrato) != 0;
            if (vibratoFrame) {
                flattened.push_back(g.fundamental[t]);
            } else if (g.fundamental[t] != 0.0f) {
                EXPECT_FLOAT_EQ(g.fundamental[t], f(t)) << t;
            }
            if (t >= c.seconds * 100) {
                EXPECT_FALSE(vibratoFrame) << t;
            }
        }
        if (!c.marked) {
            EXPECT_TRUE(flattened.empty());
            continue;
        }
        // Most of the second is marked and what swung by 1.6 semitones now
        // stays within 0.3 semitone of one pitch near 440 Hz.
        EXPECT_GT(flattened.size(), 70u);
        const auto [low, high] = std::minmax_element(flattened.begin(), flattened.end());
        EXPECT_LT(semitones(*high, *low), 0.3);
        EXPECT_LT(std::abs(semitones(*low, 440.0)), 1.0);
    }
}

TEST_F(VibratoGlide, GlidesIntoASteadyPitchAreReplacedByIt) {
    // 440 Hz for frames 0..29, a glide of `semitones` over `frames` frames,
    // then the target pitch steady for 0.3 s.
    struct Case {
        const char* name;
        double semitones;
        std::int32_t frames;
        bool intoSilence;
        bool corrected;
        bool longGlide;
        bool loud;  // the level grows from 200 to 400 over the glide
    };
    for (const Case c : {Case{"fast glide", 5.0, 10, false, true, false, false},
                         Case{"long glide", 5.0, 30, false, true, true, false},
                         Case{"small glide", 1.5, 10, false, false, false, false},
                         Case{"glide into silence", 5.0, 10, true, false, false, false},
                         Case{"loud glide", 5.0, 10, false, true, false, true}}) {
        SCOPED_TRACE(c.name);
        const std::int32_t glideEnd = 30 + c.frames;
        const double target = 440.0 * std::pow(2.0, c.semitones / 12.0);
        const auto f = [&](std::int32_t t) -> float {
            if (t < 30) return 440.0f;
            if (t < glideEnd) return static_cast<float>(440.0 * std::pow(2.0, c.semitones * (t - 29) / (c.frames + 1) / 12.0));
            return c.intoSilence ? 0.0f : static_cast<float>(target);
        };
        HarmonicGroup g = group(glideEnd + 30, f);
        if (c.loud) {
            // Levels above 255 count as 255, so the glide's rising level
            // never looks like a fall to half.
            for (std::int32_t t = 0; t < glideEnd + 30; ++t)
                g.harmonics[0]->amplitudes[t] = static_cast<float>(std::clamp(200 + 20 * (t - 29), 200, 400));
        }
        markGroupGlides(currentTrackRecord(), g);
        for (std::int32_t t = 0; t < glideEnd + 30; ++t) {
            SCOPED_TRACE(t);
            // The walk goes backward: the glide opens at the steady part's
            // first frame and ends at the first steady frame before it.
            const bool inGlide = c.corrected && t >= 29 && t <= glideEnd;
            EXPECT_EQ(mark(g, t) & kFrameGlide, inGlide ? kFrameGlide : 0);
            EXPECT_EQ(mark(g, t) & kFrameLongGlide, inGlide && c.longGlide ? kFrameLongGlide : 0);
            if (inGlide)
                EXPECT_NEAR(g.fundamental[t], target, 0.01);
            else
                EXPECT_FLOAT_EQ(g.fundamental[t], f(t));
        }
    }
}

TEST_F(VibratoGlide, GroupsWithoutHarmonicsStayAsTheyAre) {
    HarmonicGroup g = group(60, [](std::int32_t t) { return t < 30 ? 440.0f : 600.0f; });
    g.harmonicCount = 0;
    markGroupVibrato(currentTrackRecord(), g);
    markGroupGlides(currentTrackRecord(), g);
    for (std::int32_t t = 0; t < 60; ++t) {
        EXPECT_FLOAT_EQ(g.frameMarks[t], 0.01f);
        EXPECT_FLOAT_EQ(g.fundamental[t], t < 30 ? 440.0f : 600.0f);
    }
}

}  // namespace
}  // namespace cx::test
