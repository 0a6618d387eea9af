// Syllable onsets from the high-resolution frames: the loudness function
// and the dips in it that count as onsets. Frames are 10 ms apart
// (hop 512 at 51200 Hz) with 512 bins of 50 Hz.
#include "engine/notes/syllable_onsets.h"

#include "engine/analysis/hires_frames.h"
#include "tests/engine/pitch_track_fixture.h"

namespace cx::test {
namespace {

class SyllableOnsetsTest : public PitchTrackTest {
protected:
    static constexpr std::uint32_t kBins = 512;

    // `count` frames; every frame holds a partial at 300 Hz (bin 5) so that
    // the partial edge lies below 524 Hz.
    static HiresFrameBuffer& frames(std::uint32_t count, bool partial = true) {
        pitchTrack(200);
        HiresFrameBuffer& b = hiresFrameBuffer();
        b.hop = 512;
        b.binsPerFrame = kBins;
        b.binWidth = 50.0f;
        b.firstSample = 0;
        b.frameCount = count;
        b.frames.assign(std::size_t{count} * kBins, 0);
        if (partial) {
            for (std::uint32_t h = 0; h < count; ++h) b.frames[std::size_t{h} * kBins + 5] = 1000;
        }
        return b;
    }
    // A loudness function: `level` everywhere with a V-shaped dip to
    // `dip` at frame 50, falling from `left` (frames 40..50) and rising to
    // `right` (50..60).
    static void dipAt50(double left, double dip, double right) {
        std::vector<double>& L = noteSegmentationState().onsetFunctions.loudness;
        L.assign(120, 0.0);
        for (std::size_t h = 0; h < L.size(); ++h) {
            if (h <= 40) L[h] = left;
            else if (h < 50) L[h] = left + (dip - left) * (h - 40.0) / 10.0;
            else if (h == 50) L[h] = dip;
            else if (h < 60) L[h] = dip + (right - dip) * (h - 50.0) / 10.0;
            else L[h] = right;
        }
    }
};

TEST_F(SyllableOnsetsTest, ADipBetweenTwoPeaksIsAnOnsetWhenBothSidesRiseEnough) {
    struct Case {
        const char* name;
        double left, dip, right;
        bool onset;
    } cases[] = {
        {"0.2 between peaks of 0.6", 0.6, 0.2, 0.6, true},
        {"the left side rises by under 0.01", 0.209, 0.2, 0.6, false},
        {"the left side rises by 0.02", 0.22, 0.2, 0.6, true},
        {"the right rise under max(peak / 2.2, 0.2)", 0.6, 0.35, 0.6, false},
        {"a plain rise", 0.2, 0.2, 0.6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frames(120);
        dipAt50(c.left, c.dip, c.right);
        detectSyllableOnsets(currentTrackRecord());
        const auto& onsets = noteSegmentationState().onsets;
        ASSERT_EQ(onsets.size(), c.onset ? 1u : 0u);
        if (!c.onset) continue;
        EXPECT_FLOAT_EQ(onsets[0].troughTime, 0.5f);
        EXPECT_FLOAT_EQ(onsets[0].leftPeakTime, 0.4f);
        EXPECT_FLOAT_EQ(onsets[0].rightPeakTime, 0.6f);
        EXPECT_EQ(onsets[0].kind, kLoudnessDipOnset);
    }
}

TEST_F(SyllableOnsetsTest, AHigherPartialEdgeAsksForALargerRise) {
    // Without a partial below 4 kHz the edge is the top of the spectrum,
    // and the rise must be 1.5 times as large.
    frames(120, false);
    dipAt50(0.6, 0.2, 0.6);
    detectSyllableOnsets(currentTrackRecord());
    EXPECT_TRUE(noteSegmentationState().onsets.empty());
    EXPECT_FLOAT_EQ(lowestPartialEdgeFrequency(currentTrackRecord(), 60, 1), 50.0f * kBins + 40.0f);
    frames(120, true);
    EXPECT_FLOAT_EQ(lowestPartialEdgeFrequency(currentTrackRecord(), 60, 1), 50.0f * 7 + 40.0f);
}

TEST_F(SyllableOnsetsTest, SilenceGivesFlatFunctionsAndNoOnsets) {
    frames(300, false);
    computeOnsetFunctions(currentTrackRecord());
    const OnsetFunctions& f = noteSegmentationState().onsetFunctions;
    ASSERT_GE(f.loudness.size(), 300u);
    for (std::uint32_t h = 0; h < 300; ++h) {
        ASSERT_EQ(f.loudness[h], 0.0) << h;
        ASSERT_EQ(f.balance[h], 0.0) << h;
    }
    detectSyllableOnsets(currentTrackRecord());
    EXPECT_TRUE(noteSegmentationState().onsets.empty());
}

TEST_F(SyllableOnsetsTest, LoudnessIsNormalisedToTheCommonLoudLevel) {
    // A loud half and a quiet half (a tenth as loud), each with a partial at
    // 300 Hz and four times its power at 5 kHz, above the cut of 3 kHz.
    HiresFrameBuffer& b = frames(200);
    for (std::uint32_t h = 0; h < 200; ++h) {
        const std::uint32_t scale = h < 100 ? 10 : 1;
        b.frames[std::size_t{h} * kBins + 5] = 100 * scale;
        b.frames[std::size_t{h} * kBins + 100] = 400 * scale;
    }
    computeOnsetFunctions(currentTrackRecord());
    const OnsetFunctions& f = noteSegmentationState().onsetFunctions;
    // The loudest class is the highest of the ten most populated: the loud
    // frames reach 1 and the quiet ones a tenth of 16/15.
    EXPECT_DOUBLE_EQ(f.loudness[50], 1.0);
    EXPECT_NEAR(f.loudness[150], 0.1 * 16.0 / 15.0, 1e-9);
    // The balance is High / Low; quiet frames are scaled by L / 0.2.
    EXPECT_DOUBLE_EQ(f.balance[50], 4.0);
    EXPECT_NEAR(f.balance[150], 4.0 * f.loudness[150] / 0.2f, 1e-9);
}

}  // namespace
}  // namespace cx::test
