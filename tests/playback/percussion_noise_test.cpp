// Percussion events resynthesised as band-shaped noise: the frame size, the
// noise generator, what is left out, and where the energy lands.
#include "playback/percussion_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "tests/playback/track_audio_fixture.h"

namespace cx {
namespace {

using namespace test;

// The first band whose upper edge lies above the frequency.
int bandAbove(double hz) {
    for (int k = 0; k < 255; ++k) {
        double low = 0, high = 0;
        halfSemitoneBandEdges(k, low, high);
        if (high > hz) return k;
    }
    return 255;
}

class PercussionNoise : public TrackAudioTest {
protected:
    void SetUp() override {
        TrackAudioTest::SetUp();
        addTrack(5.0);
    }

    // An event over frames [start, start + frames) and bands [low, high) of
    // steady energy.
    PercussionEvent makeEvent(std::int32_t start, int frames, int low, int high, float energy = 1.0e5f) {
        PercussionEvent e{};
        e.startFrame = start;
        e.frameCount = static_cast<std::uint16_t>(frames);
        e.lowBand = static_cast<std::uint8_t>(low);
        e.highBand = static_cast<std::uint8_t>(high);
        e.selected = 1;
        energies.emplace_back(static_cast<std::size_t>(frames * std::max(0, high - low)), energy);
        e.energies = energies.back().data();
        return e;
    }
    std::vector<std::vector<float>> energies;
};

TEST_F(PercussionNoise, TheFrameSizeFollowsTheTopBand) {
    struct Case {
        double topEdge;  // upper edge of the highest band lies just above this
        std::uint32_t frame;
    } cases[] = {{100.0, 2048}, {250.0, 1024}, {3000.0, 512}};
    for (const Case& c : cases) {
        const PercussionEvent e = makeEvent(0, 4, 10, bandAbove(c.topEdge) + 1);
        double low = 0, high = 0;
        halfSemitoneBandEdges(e.highBand - 1, low, high);
        SCOPED_TRACE(high);
        EXPECT_EQ(percussionFrameSize(e, 44100.0), c.frame);
    }
}

TEST_F(PercussionNoise, TheGeneratorGivesStandardNormalValues) {
    int low = 32767, high = 0;
    for (int i = 0; i < 100000; ++i) {
        const int r = noiseRandom();
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 32767);
    double sum = 0, squares = 0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        const double g = gaussianNoise();
        sum += g;
        squares += g * g;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.02);
    EXPECT_NEAR(squares / n, 1.0, 0.03);
}

TEST_F(PercussionNoise, EventsThatCannotSoundAddNothing) {
    const int lo = bandAbove(1000.0), hi = bandAbove(4000.0);
    struct Case {
        const char* what;
        PercussionEvent event;
        std::uint32_t firstBlock;
    } cases[] = {
        {"no bands", makeEvent(20, 40, lo, lo), 0},
        {"starts before the range", makeEvent(20, 40, lo, hi), 21},
        // 256 samples where the frames hold 1024.
        {"shorter than half a frame", makeEvent(20, 1, bandAbove(150.0), bandAbove(250.0) + 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> out(200 * 256, 0.0);
        EXPECT_TRUE(renderPercussionEvent(out, c.event, c.firstBlock, 200, false, 3));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 0.0; }));
    }
    // An unselected event is left out of a rendering of the selection.
    PercussionEvent e = makeEvent(20, 40, lo, hi);
    e.selected = 0;
    std::vector<double> out(200 * 256, 0.0);
    renderPercussionEvent(out, e, 0, 200, true, 3);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 0.0; }));
}

TEST_F(PercussionNoise, TheNoiseSoundsInTheEventsBandsAndFrames) {
    const int lo = bandAbove(2000.0), hi = bandAbove(4000.0);
    const PercussionEvent e = makeEvent(40, 60, lo, hi);
    std::vector<double> out(200 * 256, 0.0);
    ASSERT_TRUE(renderPercussionEvent(out, e, 10, 200, false, 3));

    // Nothing before the event's first frame; nothing after its end.
    const std::size_t start = 30 * 256, end = 90 * 256;
    for (std::size_t i = 0; i < start; ++i) ASSERT_EQ(out[i], 0.0) << i;
    for (std::size_t i = end; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0) << i;
    double energy = 0;
    for (std::size_t i = start; i < end; ++i) energy += out[i] * out[i];
    ASSERT_GT(energy, 0.0);

    // The spectrum of the middle holds its power between the band edges.
    const std::size_t n = 8192;
    RealFft fft(n);
    for (std::size_t i = 0; i < n; ++i) fft.input()[i] = static_cast<float>(out[start + 1024 + i]);
    fft.execute();
    double inside = 0, outside = 0;
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double hz = k * kRate / n;
        const double p = std::norm(fft.output()[k]);
        (hz > 1900.0 && hz < 4150.0 ? inside : outside) += p;
    }
    EXPECT_GT(inside, 50.0 * outside);

    // The frames join without gaps: every 5.8 ms stretch of the middle holds
    // noise of similar strength.
    std::vector<double> rms;
    for (std::size_t w = start + 1024; w + 256 <= end - 1024; w += 256) {
        double s = 0;
        for (std::size_t i = w; i < w + 256; ++i) s += out[i] * out[i];
        rms.push_back(std::sqrt(s / 256));
    }
    const double mean = std::accumulate(rms.begin(), rms.end(), 0.0) / static_cast<double>(rms.size());
    for (double r : rms) EXPECT_GT(r, 0.4 * mean);
}

TEST_F(PercussionNoise, TheNoiseMaximumOnlyGrows) {
    const int lo = bandAbove(2000.0), hi = bandAbove(4000.0);
    std::vector<double> out(200 * 256, 0.0);
    renderPercussionEvent(out, makeEvent(40, 20, lo, hi), 0, 200, false, 3);
    const double first = percussionNoiseState().noiseMaximum;
    EXPECT_GT(first, 0.0);
    renderPercussionEvent(out, makeEvent(40, 20, lo, hi), 0, 200, false, 3);
    EXPECT_GE(percussionNoiseState().noiseMaximum, first);
}

}  // namespace
}  // namespace cx
