// Resynthesis of harmonic groups and notes into the scratch wave: the
// partials' pitch, the fades of a chain's ends, legato joins, overtone
// sharing of hidden notes, and the writing of the samples.
#include "playback/audio_resynthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/groups/harmonic_group_access.h"
#include "playback/harmonic_synthesis.h"
#include "tests/playback/track_audio_fixture.h"

namespace cx {
namespace {

using namespace test;

// The largest magnitude of the samples in [from, to).
int peakIn(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int peak = 0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak;
}

class Resynthesis : public TrackAudioTest {
protected:
    void SetUp() override {
        TrackAudioTest::SetUp();
        track = addTrack(3.0);
        createScratchWave();
    }
    std::uint32_t track = 0;
};

TEST_F(Resynthesis, ASelectedGroupFadesInJustBeforeItsFirstFrameAndOutOverItsLast) {
    HarmonicGroup g = makeGroup(40, 80, 440.0f, 1, 16000.0f);
    selectGroupHarmonics(&g);
    harmonicGroupLists().songGroups.push_back(std::move(g));

    ASSERT_TRUE(CXPhaseVocoder_AdjustFrequencies(20, 100, kRenderSelectedGroups, false, false));
    const std::vector<std::int16_t> s = scratchSamples();
    ASSERT_EQ(s.size(), 80u * 256u);
    const std::size_t first = (40 - 20) * 256, last = (80 - 20) * 256;
    // Silent up to the last millisecond (44 samples) of the block before.
    EXPECT_EQ(peakIn(s, 0, first - 44), 0);
    EXPECT_GT(peakIn(s, first - 44, first), 0);
    EXPECT_LT(peakIn(s, first - 44, first - 30), peakIn(s, first - 14, first));
    // Steady inside, near its peak amplitude (16000 / 16 / 0.707 x 1.72).
    const int steady = peakIn(s, first + 2 * 256, last - 2 * 256);
    EXPECT_NEAR(steady, 16000.0 / 16.0 / 0.707 * 1.72, 30.0);
    // The last block fades to nothing; nothing follows.
    EXPECT_LT(peakIn(s, last - 16, last), steady / 10);
    EXPECT_EQ(peakIn(s, last, s.size()), 0);
    EXPECT_NEAR(peakFrequency(s, first + 256, 4096, kRate), 440.0, 2.0);
}

TEST_F(Resynthesis, ANoteShiftedTwoSemitonesPeaksTwoSemitonesHigherAndLeavesTheRestAlone) {
    // Two notes apart, each with a group of three harmonics from its start
    // block.
    HarmonicGroup* a = ownGroup(makeGroup(0, 69, 440.0f, 3, 12000.0f));
    HarmonicGroup* b = ownGroup(makeGroup(0, 69, 330.0f, 3, 12000.0f));
    const double aStart = 69 * kBlock, bStart = 2 * 69 * kBlock + 10 * kBlock;
    addNote(track, aStart, aStart + 69 * kBlock, a);
    addNote(track, bStart, bStart + 69 * kBlock, b);
    const auto render = [&] {
        EXPECT_TRUE(CXPhaseVocoder_AdjustFrequencies(0, 4 * 69 + 10, kRenderPerformance, false, true));
        return scratchSamples();
    };
    const std::vector<std::int16_t> before = render();
    std::fill(a->fundamental.begin(), a->fundamental.end(), static_cast<float>(440.0 * std::pow(2.0, 2.0 / 12.0)));
    createScratchWave();
    const std::vector<std::int16_t> after = render();
    ASSERT_EQ(before.size(), after.size());

    const std::size_t aMiddle = 69 * 256 + 20 * 256;
    EXPECT_NEAR(peakFrequency(before, aMiddle, 4096, kRate), 440.0, 3.0);
    EXPECT_NEAR(peakFrequency(after, aMiddle, 4096, kRate), 493.88, 3.0);
    // Outside note A, and past the cross-fade of its last block, the wave is
    // the same sample for sample.
    const std::size_t aEnd = 2 * 69 * 256;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i >= 69 * 256 - 256 && i < aEnd + 256) continue;
        ASSERT_EQ(before[i], after[i]) << "sample " << i;
    }
    EXPECT_NEAR(peakFrequency(after, aEnd + 30 * 256, 4096, kRate), 330.0, 3.0);
}

TEST_F(Resynthesis, NotesJoinedLegatoPlayOnePartialWithoutAGapOrAPhaseJump) {
    // The second note's group starts in the block where the first ends, at
    // the same level and pitch.
    HarmonicGroup* a = ownGroup(makeGroup(0, 40, 440.0f, 1, 12000.0f));
    HarmonicGroup* b = ownGroup(makeGroup(0, 40, 440.0f, 1, 12000.0f));
    addNote(track, 20 * kBlock, 60 * kBlock, a);
    addNote(track, 60 * kBlock, 100 * kBlock, b);
    ASSERT_TRUE(CXPhaseVocoder_AdjustFrequencies(0, 120, kRenderPerformance, false, true));
    const std::vector<std::int16_t> s = scratchSamples();
    const int steady = peakIn(s, 30 * 256, 50 * 256);
    ASSERT_GT(steady, 1000);
    // Around the join the sine keeps its amplitude: every 2.27 ms window
    // (one period) reaches nearly the steady peak, and no two neighbouring
    // samples differ by more than a sine of that amplitude can.
    for (std::size_t w = 55 * 256; w < 65 * 256; w += 100)
        EXPECT_GT(peakIn(s, w, w + 101), steady * 0.95) << "window at " << w;
    const double maxStep = steady * 2.0 * M_PI * 440.0 / kRate * 1.05;
    for (std::size_t i = 55 * 256; i < 65 * 256; ++i)
        ASSERT_LE(std::abs(s[i + 1] - s[i]), maxStep) << "sample " << i;
    // The chain fades out only at its end.
    EXPECT_LT(peakIn(s, 100 * 256 - 16, 100 * 256), steady / 10);
}

TEST_F(Resynthesis, AHiddenNoteAnOctaveAboveGivesItsHarmonicsToTheEvenOnes) {
    HarmonicGroup* low = ownGroup(makeGroup(0, 40, 220.0f, 6, 0.0f));
    for (int i = 0; i < 6; ++i)
        std::fill(low->harmonics[i]->amplitudes, low->harmonics[i]->amplitudes + 40, 1000.0f);
    HarmonicGroup* high = ownGroup(makeGroup(0, 40, 440.0f, 3, 0.0f));
    const float extra[3] = {300.0f, 200.0f, 100.0f};
    for (int i = 0; i < 3; ++i)
        std::fill(high->harmonics[i]->amplitudes, high->harmonics[i]->amplitudes + 40, extra[i]);
    addNote(track, 10 * kBlock, 50 * kBlock, low, 57);
    addNote(track, 10 * kBlock, 50 * kBlock, high, 69);
    tracksMidiServices().isNoteValid = [](std::uint32_t, std::uint32_t note) { return note == 0; };

    auto clone = cloneGroupWithSharedHarmonics(*low, nullptr, nullptr, 10, track);
    ASSERT_TRUE(clone);
    const float expected[6] = {1000, 1300, 1000, 1200, 1000, 1100};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(harmonicAmplitudeAtFrame(clone.get(), i, 20, false), expected[i]) << "harmonic " << i + 1;
    // The note's own group is not changed.
    EXPECT_FLOAT_EQ(harmonicAmplitudeAtFrame(low, 1, 20, false), 1000.0f);
}

TEST_F(Resynthesis, ARangeThatStartsInsideANoteRendersItFromTheRangeStart) {
    HarmonicGroup* a = ownGroup(makeGroup(0, 60, 440.0f, 1, 12000.0f));
    addNote(track, 10 * kBlock, 70 * kBlock, a);
    ASSERT_TRUE(CXPhaseVocoder_AdjustFrequencies(40, 100, kRenderPerformance, false, true));
    const std::vector<std::int16_t> s = scratchSamples();
    ASSERT_EQ(s.size(), 60u * 256u);
    // The partials start in the range's first block, faded in over its last
    // millisecond, and sound on from there.
    EXPECT_EQ(peakIn(s, 0, 256 - 44), 0);
    EXPECT_GT(peakIn(s, 256, 512), 1000);
    EXPECT_NEAR(peakFrequency(s, 256, 4096, kRate), 440.0, 3.0);
    EXPECT_EQ(peakIn(s, 30 * 256, s.size()), 0);
}

TEST_F(Resynthesis, EmptyAndReversedRangesWriteAnEmptyWave) {
    HarmonicGroup* a = ownGroup(makeGroup(0, 60, 440.0f, 1, 12000.0f));
    addNote(track, 10 * kBlock, 70 * kBlock, a);
    for (auto [first, end] : {std::pair{30u, 30u}, std::pair{50u, 20u}}) {
        SCOPED_TRACE(::testing::Message() << first << ".." << end);
        createScratchWave();
        EXPECT_TRUE(CXPhaseVocoder_AdjustFrequencies(first, end, kRenderPerformance, false, false));
        EXPECT_TRUE(scratchSamples().empty());
    }
}

TEST_F(Resynthesis, WrittenSamplesAreLimitedToTheSixteenBitRangeAndTruncated) {
    const std::vector<double> samples = {40000.0, -40000.0, 32767.9, -32768.5, 100.7, -100.7, 0.0};
    ASSERT_TRUE(updateWaveFile(samples, 0, 7, 7, true));
    EXPECT_EQ(scratchSamples(), (std::vector<std::int16_t>{32767, -32768, 32767, -32768, 100, -100, 0}));
    // The header stays scrambled between uses.
    EXPECT_EQ(waveFileHasPlainHeader(trackWaveFilePath(true)), 1);
    // Without the scratch wave nothing is written.
    std::filesystem::remove(trackWaveFilePath(true));
    EXPECT_FALSE(updateWaveFile(samples, 0, 7, 7, true));
}

}  // namespace
}  // namespace cx
