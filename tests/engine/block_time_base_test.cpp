/*
 * Checks the conversions between seconds, block indices, sample indices and frequency bins against
 * values worked out by hand. The conversions read the block duration, block count, sample format
 * and bin grid from shared track and analysis state, not from arguments. The fixture therefore
 * resets that state around every test and fills in the current track, and single tests then change
 * one of its fields to reach an edge case.
 */
#include "engine/analysis/block_time_base.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/analysis/ft_analysis_state.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

class BlockTimeBase : public ::testing::Test {
protected:
    void SetUp() override {
        resetTrackDocument();
        resetFTAnalysisState();
        CXAddTrack(0, false, true);
        CXAddTrack(1, false, true);
        TrackRecord& t = currentTrackRecord();
        t.blockDuration = 0.01;
        t.blockCount = 100;
        // At 44100 Hz a block of 0.01 s spans 441 samples, the ratio behind the sample
        // expectations below.
        t.waveFormat = makePcmFormat(44100, 16, 1);
        t.binBaseFrequency = 10.0f;
        t.binStep = 2.5f;
        ftAnalysisState().fineBinCount = 1000;
    }
    void TearDown() override {
        resetTrackDocument();
        resetFTAnalysisState();
    }
};

TEST_F(BlockTimeBase, EveryConversionGivesZeroWithoutBlocks) {
    // The block duration stays at 0.01, so the zeros must come from the empty track; with blocks,
    // sample 4410 would give block 10.
    currentTrackRecord().blockCount = 0;
    TrackPosition other;
    initTrackPosition(other, 1);
    const std::function<double()> conversions[] = {
        [] { return blockRangeToSeconds(10, 2); },
        [&] { return trackBlockToSeconds(10, other); },
        [] { return blockEndToSeconds(10, 2); },
        [] { return double(secondsToBlockClamped(0.5, 0.0)); },
        [] { return secondsToBlockFraction(0.5, 0.0); },
        [] { return double(blockToSampleIndex(10, 2)); },
        [] { return double(sampleToBlockIndex(4410, 0)); },
    };
    for (const auto& convert : conversions) EXPECT_EQ(convert(), 0.0);
}

TEST_F(BlockTimeBase, SecondsAndBlocksConvertWithinTheTrack) {
    EXPECT_DOUBLE_EQ(blockRangeToSeconds(50, 10), 0.4);
    EXPECT_DOUBLE_EQ(blockRangeToSeconds(500, 0), 1.0);   // limited to the block count
    EXPECT_DOUBLE_EQ(blockRangeToSeconds(10, 20), -0.1);  // backwards, not wrapped round
    EXPECT_DOUBLE_EQ(blockEndToSeconds(105, 0), 1.0);     // the end of the last block
    // The end of block 9 is the start of block 10, so one block is added before scaling: 10 x
    // 0.01.
    EXPECT_DOUBLE_EQ(blockEndToSeconds(9, 0), 0.1);

    EXPECT_EQ(secondsToBlockClamped(0.3, 0.5), 0u);   // before t0
    EXPECT_EQ(secondsToBlockClamped(5.0, 0.0), 100u); // past the end
    EXPECT_EQ(secondsToBlockClamped(0.0149, 0.0), 1u);
    EXPECT_EQ(secondsToBlockClamped(0.0144, 0.0), 1u);
    // The start time comes off first, then the result is rounded to the nearest block: 0.0151 /
    // 0.01 = 1.51 gives 2, while 1.49 above gives 1.
    EXPECT_EQ(secondsToBlockClamped(0.0251, 0.01), 2u);
    EXPECT_DOUBLE_EQ(secondsToBlockFraction(0.255, 0.0), 25.5);
    EXPECT_DOUBLE_EQ(secondsToBlockFraction(-1.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(secondsToBlockFraction(9.0, 0.0), 100.0);

    EXPECT_EQ(blockToSampleIndex(50, 0), 22050u);
    // Unlike the seconds above, a sample index cannot go negative, so a start after the block
    // gives 0.
    EXPECT_EQ(blockToSampleIndex(10, 20), 0u);
    EXPECT_EQ(sampleToBlockIndex(22050, 0), 50u);
    EXPECT_EQ(sampleToBlockIndex(22050, 441), 49u);

    EXPECT_DOUBLE_EQ(snapSecondsToBlock(0.026), 0.03);
    EXPECT_DOUBLE_EQ(snapSecondsToBlock(0.024), 0.02);
    EXPECT_DOUBLE_EQ(snapSecondsToBlock(-1.0), 0.0);
    EXPECT_DOUBLE_EQ(currentBlockDuration(), 0.01);

    // Another track's block count with the current track's block duration.
    trackRecord(1).blockCount = 30;
    TrackPosition other;
    initTrackPosition(other, 1);
    EXPECT_DOUBLE_EQ(trackBlockToSeconds(50, other), 0.3);
    // A track of -1 selects the current track, whose 100 blocks no longer limit block 50.
    initTrackPosition(other, -1);
    EXPECT_EQ(other.track, 0);
    EXPECT_DOUBLE_EQ(trackBlockToSeconds(50, other), 0.5);
}

TEST_F(BlockTimeBase, ColumnTimesGrowInStepsOf300SecondsOfBlocks) {
    // 300 seconds at 100 blocks a second.
    ASSERT_TRUE(setColumnTime(currentTrackRecord(), 70000, 1.5));
    TrackRecord& t = currentTrackRecord();
    // One step is 300 / 0.01 = 30000 entries, so index 70000 needs three.
    EXPECT_EQ(t.columnTimeCount, 90000u);
    EXPECT_EQ(t.columnTimes[69999], 0.0);
    // 1.5 s x 44100 samples a second.
    EXPECT_EQ(columnTimeToSample(70000, -1), 66150u);
    EXPECT_EQ(columnTimeToSample(70000, 0), 66150u);
    EXPECT_EQ(columnTimeToSample(90000, -1), 0u);  // beyond the array
    EXPECT_EQ(columnTimeToSample(5, 1), 0u);       // a track without column times
    ASSERT_TRUE(setColumnTime(currentTrackRecord(), 5, 0.25));
    EXPECT_EQ(t.columnTimeCount, 90000u);
    EXPECT_EQ(t.columnTimes[70000], 1.5);
    t.blockDuration = 0.0;  // no time base, no growth
    EXPECT_FALSE(setColumnTime(currentTrackRecord(), 95000, 1.0));
}

TEST_F(BlockTimeBase, FineBinsOfTheLinearGrid) {
    // Centres lie half a step above the lower edge: 10 + 0.5 x 2.5.
    EXPECT_FLOAT_EQ(fineBinCentreFrequency(0), 11.25f);
    EXPECT_FLOAT_EQ(fineBinCentreFrequency(10), 36.25f);
    EXPECT_EQ(frequencyToFineBin(5.0f, false), 0);
    EXPECT_EQ(frequencyToFineBin(10.0f + 2.5f * 7.3f, false), 7);
    EXPECT_EQ(frequencyToFineBin(20000.0f, false), 7996);
    // The flag limits the result to the fine bin count; without it (20000 - 10) / 2.5 = 7996
    // stands.
    EXPECT_EQ(frequencyToFineBin(20000.0f, true), 1000);
}

}  // namespace
}  // namespace cx
