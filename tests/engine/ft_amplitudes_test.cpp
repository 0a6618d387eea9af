#include "engine/analysis/ft_amplitudes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_weighting_tables.h"
#include "tests/engine/ft_analysis_feed.h"
#include "tests/engine/ft_analysis_fixture.h"

namespace cx::test {
namespace {

class FTAmplitudes : public FTAnalysisTest {
protected:
    static std::uint32_t bin(float f) { return static_cast<std::uint32_t>(frequencyToFineBin(f, true)); }
    static double& cell(std::uint32_t block, std::uint32_t fineBin) {
        FTAnalysisState& a = ftAnalysisState();
        return a.combinedSpectrum[std::size_t{block} * a.fineBinCount + fineBin];
    }
    // A flat floor in every block, with a peak of `level` from f - 1% to
    // f + 1% in the given blocks (every block when empty).
    static void fillSpectrum(double floor) {
        std::fill(ftAnalysisState().combinedSpectrum.begin(), ftAnalysisState().combinedSpectrum.end(), floor);
    }
    static void addPeak(float f, double level, std::uint32_t skipBlock = ~0u) {
        for (std::uint32_t t = 0; t < ftAnalysisState().windowBlocks; ++t) {
            if (t == skipBlock) continue;
            for (std::uint32_t c = bin(f * 0.99f); c <= bin(f * 1.01f); ++c) cell(t, c) = level;
        }
    }
    static double bandMax(float lo, float hi) {
        double m = 0.0;
        for (std::uint32_t t = 0; t < ftAnalysisState().windowBlocks; ++t)
            for (std::uint32_t c = bin(lo); c <= bin(hi); ++c) m = std::max(m, cell(t, c));
        return m;
    }
    // The frequencies of the peaks of a block's list.
    static std::vector<float> peaks(const PeakFrame& frame) {
        std::vector<float> f;
        for (int i = 0; i < frame.nEntries; ++i) f.push_back(frame.entries[i].frequency);
        return f;
    }
    static bool anyPeakBetween(const TrackRecord& t, float lo, float hi, bool cleaned) {
        for (std::uint32_t s = 0; s < t.windowEndBlock - t.windowFirstBlock; ++s) {
            for (float f : peaks(cleaned ? t.windowData[s] : t.windowOrig[s]))
                if (f >= lo && f <= hi) return true;
        }
        return false;
    }
};

TEST_F(FTAmplitudes, SteadyMainsHumIsCutAndItsHarmonicsLowered) {
    struct Case {
        const char* name;
        float hum;               // 50 or 60
        std::uint32_t gapBlock;  // a block without the hum, or none
        bool removed;
    };
    const Case cases[] = {
        {"50 Hz", 50.0f, ~0u, true},
        {"60 Hz", 60.0f, ~0u, true},
        {"50 Hz missing in one block", 50.0f, 17, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        resetEngine();
        monophonicTrack(44100);
        fillSpectrum(1.0);
        addPeak(c.hum, 100.0, c.gapBlock);
        addPeak(2 * c.hum, 500.0);
        addPeak(3 * c.hum, 150.0);
        const float other = c.hum == 50.0f ? 120.0f : 100.0f;  // a harmonic of the other mains frequency
        addPeak(other, 500.0);
        removeMainsHum(currentTrackRecord());
        EXPECT_FALSE(ftAnalysisState().humBandsAboveRange);
        if (c.removed) {
            // The fundamental's band (twice its half-width) is emptied ...
            EXPECT_EQ(bandMax(c.hum * 0.94f, c.hum * 1.06f), 0.0);
            // ... and the harmonics lose twice the largest value removed.
            EXPECT_EQ(bandMax(2 * c.hum * 0.99f, 2 * c.hum * 1.01f), 300.0);
            EXPECT_EQ(bandMax(3 * c.hum * 0.99f, 3 * c.hum * 1.01f), 0.0);
            EXPECT_EQ(cell(5, bin(2 * c.hum * 0.95f)), 0.0);  // the floor in the harmonic's band goes too
        } else {
            EXPECT_EQ(bandMax(c.hum * 0.99f, c.hum * 1.01f), 100.0);
            EXPECT_EQ(bandMax(2 * c.hum * 0.99f, 2 * c.hum * 1.01f), 500.0);
        }
        EXPECT_EQ(bandMax(other * 0.99f, other * 1.01f), 500.0);  // never examined
        EXPECT_EQ(cell(3, bin(1000.0f)), 1.0);
    }
}

TEST_F(FTAmplitudes, NoHumRemovalWhenTheGridStartsAbove50Hz) {
    recognitionSettings().blockDurationSetting = 1.0f / 128;  // 256-sample blocks: bins from 86 Hz
    TrackRecord& t = monophonicTrack(44100, 60.0f, 4000.0f);
    ASSERT_GT(t.binBaseFrequency, 50.0f);
    fillSpectrum(1.0);
    addPeak(100.0f, 1000.0);
    const std::vector<double> before = ftAnalysisState().combinedSpectrum;
    removeMainsHum(currentTrackRecord());
    EXPECT_TRUE(ftAnalysisState().humBandsAboveRange);
    EXPECT_EQ(ftAnalysisState().combinedSpectrum, before);
}

TEST_F(FTAmplitudes, HumInARecordingLeavesNoPeaks) {
    // A voice-like tone over mains hum with its harmonics; and the same with
    // a quarter second of silence every second, so that no window has the
    // hum in every block.
    struct Case {
        const char* name;
        float mains;
        bool gaps;
    };
    for (const Case c : {Case{"50 Hz hum", 50.0f, false}, Case{"60 Hz hum", 60.0f, false},
                         Case{"50 Hz hum with gaps", 50.0f, true}}) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        resetEngine();
        TrackRecord& t = monophonicTrack(44100, 30.0f, 4000.0f);
        // Four whole windows and the lead-in after them.
        const double seconds = (4.0 * analysisWindowSamples() + analysisLeadInSamples()) / 44100.0;
        std::vector<std::int16_t> audio = synthesise(44100, seconds, {{440.0, 0.2}, {880.0, 0.1}, {1320.0, 0.05}});
        const auto hum = synthesise(44100, seconds, {{c.mains, 0.2}, {2 * c.mains, 0.1}, {3 * c.mains, 0.05}});
        for (std::size_t i = 0; i < audio.size(); ++i) {
            audio[i] = static_cast<std::int16_t>(audio[i] + hum[i]);
            if (c.gaps && i % 44100 >= 33075) audio[i] = 0;
        }
        ASSERT_TRUE(feedRecording(audio));
        ASSERT_EQ(t.blockCount, 4u * ftAnalysisState().windowBlocks);
        EXPECT_TRUE(anyPeakBetween(t, 430.0f, 450.0f, false));
        EXPECT_TRUE(anyPeakBetween(t, 430.0f, 450.0f, true));
        EXPECT_EQ(anyPeakBetween(t, c.mains * 0.97f, c.mains * 1.03f, false), c.gaps);
        EXPECT_EQ(anyPeakBetween(t, 2 * c.mains * 0.97f, 2 * c.mains * 1.03f, false), c.gaps);
    }
}

TEST_F(FTAmplitudes, SegmentLevelNormalisesTheAmplitudes) {
    TrackRecord& t = monophonicTrack(44100, 30.0f, 4000.0f);
    FTAnalysisState& a = ftAnalysisState();
    ASSERT_TRUE(CXAllocateAndInitialiseFTMemory(currentTrackRecord(), 0, a.windowBlocks, true));
    // Three logarithmic bins of equal weighted energy in every block: each
    // block sum is the largest, so the level is 15/16 of it, halved for the
    // two divisions, and each bin's byte is 255 x (1/3) / (15/32) = 181.
    const std::uint32_t k0 = 100;
    auto fill = [&](double energy) {
        std::fill(a.combinedSpectrum.begin(), a.combinedSpectrum.end(), 0.0);
        for (std::uint32_t k = k0; k < k0 + 3; ++k) {
            const std::uint32_t c = bin(logBinFrequency(k));
            const auto hz = static_cast<int>(t.binBaseFrequency + (c + 0.5f) * t.binStep);
            for (std::uint32_t b = 0; b < a.windowBlocks; ++b) cell(b, c) = energy / (frequencyWeighting(hz) * loudnessWeighting(hz));
        }
    };
    auto byteAt = [&](std::uint32_t block, std::uint32_t k) { return a.logAmplitudes[std::size_t{block} * a.logBinCount + k]; };

    fill(1e14);
    computeLogAmplitudes(currentTrackRecord(), 0);
    for (std::uint32_t b : {0u, a.windowBlocks / 2, a.windowBlocks - 1}) {
        EXPECT_EQ(byteAt(b, k0), 181);
        EXPECT_EQ(byteAt(b, k0 + 2), 181);
        EXPECT_EQ(byteAt(b, k0 + 3), 0);
        EXPECT_NEAR(a.logFrequencies[std::size_t{b} * a.logBinCount + k0 + 1], logBinFrequency(k0 + 1), 0.05 * logBinFrequency(k0 + 1));
        EXPECT_EQ(t.windowData[b].level, 255);
        EXPECT_EQ(t.windowOrig[b].level, 255);
    }

    // A much louder segment next: its level may only rise by a bounded
    // factor from the last one, so its reference starts low and its bytes
    // saturate.
    fill(1e14 * 1e9);
    computeLogAmplitudes(currentTrackRecord(), 0);
    EXPECT_EQ(byteAt(0, k0), 255);
    // Right after a set-up the same segment is not limited.
    initialiseFTAnalysis();
    fill(1e14 * 1e9);
    computeLogAmplitudes(currentTrackRecord(), 0);
    EXPECT_EQ(byteAt(0, k0), 181);

    // A silent segment (plain block sums at or below silenceEnergy) gives
    // no amplitudes and level 0.
    fill(1.0);
    computeLogAmplitudes(currentTrackRecord(), 0);
    EXPECT_EQ(byteAt(10, k0), 0);
    EXPECT_EQ(t.windowData[10].level, 0);
}

TEST_F(FTAmplitudes, PeakListsHoldAtMost255Entries) {
    TrackRecord& t = monophonicTrack(44100, 30.0f, 4000.0f);
    FTAnalysisState& a = ftAnalysisState();
    ASSERT_TRUE(CXAllocateAndInitialiseFTMemory(currentTrackRecord(), 0, a.windowBlocks, true));
    a.autoThresholdClass = 0x123;
    // Block 0: 250 entries already and the flag byte set; block 1: empty.
    t.windowOrig[0].nEntries = 250;
    t.windowOrig[0].flags = 0xFF;
    t.windowOrig[1].flags = 0xFF;
    // Ten bins from bin 20 on (inside the limits) in blocks 0 and 1.
    for (std::uint32_t i = 0; i < 10; ++i) {
        for (std::uint32_t row = 0; row < 2; ++row) {
            a.logAmplitudes[row * a.logBinCount + 20 + i] = static_cast<std::uint8_t>(10 + i);
            a.logFrequencies[row * a.logBinCount + 20 + i] = 100.0f + i;
        }
    }
    writePeakLists(t, t.windowOrig, 0);
    EXPECT_EQ(t.windowOrig[0].nEntries, 255);
    EXPECT_EQ(t.windowOrig[0].flags, 0);
    EXPECT_EQ(t.windowOrig[0].entries[254].frequency, 104.0f);
    ASSERT_EQ(t.windowOrig[1].nEntries, 10);
    EXPECT_EQ(t.windowOrig[1].flags, 0);
    const PeakEntry& e = t.windowOrig[1].entries[3];
    EXPECT_EQ(e.frequency, 103.0f);
    EXPECT_FLOAT_EQ(e.logFrequency, 103.0f * a.logBinStep);
    EXPECT_EQ(e.amplitude, 13);
    EXPECT_EQ(e.savedAmplitude, 13);
    EXPECT_EQ(e.thresholdClass, 0x23);
    EXPECT_EQ(e.peakFlags, 0);
    EXPECT_EQ(t.windowOrig[2].flags, 0);  // new blocks start clear
    EXPECT_EQ(t.windowOrig[2].nEntries, 0);
}

TEST_F(FTAmplitudes, OnlyBinsWithinTheLimitsMakePeaks) {
    TrackRecord& t = monophonicTrack(44100, 30.0f, 4000.0f);
    FTAnalysisState& a = ftAnalysisState();
    ASSERT_TRUE(CXAllocateAndInitialiseFTMemory(currentTrackRecord(), 0, a.windowBlocks, true));
    // Every cell of block 0 has a byte; the first bin is centred below the
    // 30 Hz limit.
    std::fill_n(a.logAmplitudes.begin(), a.logBinCount, 50);
    writePeakLists(t, t.windowData, 0);
    std::uint32_t inside = 0;
    for (std::uint32_t k = 0; k < a.logBinCount; ++k) {
        const float f = logBinFrequency(k);
        inside += f >= t.minFrequency && f <= t.maxFrequency;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(t.windowData[0].nEntries), inside);
    EXPECT_LT(inside, a.logBinCount);
}

}  // namespace
}  // namespace cx::test
