// Synthetic harmonic groups with a chosen harmonic profile, for the timbre,
// training database and recognition tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/instruments/training_database.h"
#include "platform/ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx::test {

// Amplitude of harmonic n (1 ..) of a note at fundamental f0.
using HarmonicProfile = std::function<double(int n, double f0)>;

inline double oddHarmonicsOnly(int n, double) { return n % 2 == 1 ? 1.0 / n : 0.0; }
inline double inverseN(int n, double) { return 1.0 / n; }
inline double inverseNSquared(int n, double) { return 1.0 / (static_cast<double>(n) * n); }
// A resonance around 1.2 kHz over a weak 1/n series.
inline double formantAt1200(int n, double f0) {
    const double f = n * f0;
    const double octaves = std::log2(f / 1200.0);
    return 0.15 / n + std::exp(-octaves * octaves / (2.0 * 0.3 * 0.3));
}

inline float pitchFrequency(int pitch) { return 440.0f * std::pow(2.0f, (static_cast<float>(pitch) - 69.0f) / 12.0f); }

// A song-form group of `frames` frames at the pitch: 16 numbered harmonics
// shaped by the profile, with an attack and decay over the frames and, with
// a seed, per-frame jitter of each harmonic (uniform, +-jitter relative).
inline HarmonicGroup makeProfileGroup(int pitch, const HarmonicProfile& profile, int frames, unsigned seed = 0,
                                      double jitter = 0.0, std::int32_t start = 0) {
    HarmonicGroup g;
    allocateHarmonicGroupArrays(g, static_cast<std::uint32_t>(frames), false);
    g.startFrame = start;
    g.endFrame = start + frames;
    g.harmonicCount = 16;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> spread(-jitter, jitter);
    const double f0 = pitchFrequency(pitch);
    for (int i = 0; i < frames; ++i) {
        g.fundamental[static_cast<std::size_t>(i)] = static_cast<float>(f0);
        g.frameMarks[static_cast<std::size_t>(i)] = 0.01f;
        const double envelope = std::min(1.0, (i + 1) / 4.0) * std::exp(-1.5 * i / frames);
        for (int h = 0; h < 16; ++h) {
            const double a = 1000.0 * envelope * profile(h + 1, f0) * (1.0 + (jitter > 0.0 ? spread(random) : 0.0));
            g.harmonics[static_cast<std::size_t>(h)]->amplitudes[i] = static_cast<float>(std::max(0.0, a));
        }
    }
    for (int h = 0; h < 16; ++h) g.harmonics[static_cast<std::size_t>(h)]->number = static_cast<std::uint8_t>(h + 1);
    return g;
}

// An empty training database with its hooks installed, and a user interface
// that records the messages shown.
class TrainingDatabaseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetTrainingDatabase();
        resetHarmonicGroupHooks();
        installTrainingDatabaseHooks();
        setUiBridge(&ui);
    }
    void TearDown() override {
        setUiBridge(nullptr);
        resetTrainingDatabase();
        resetHarmonicGroupHooks();
    }

    RecordingUiBridge ui;
};

}  // namespace cx::test
