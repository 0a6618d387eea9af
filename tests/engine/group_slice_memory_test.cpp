/*
 * Tests the memory behind the slice analysis and the small helpers that work on it. The allocation
 * tests derive frame and row counts from the block duration and check that allocating and freeing
 * both reset the track's window. The band limit, slice list and spectrum floor tests then compare
 * results with values worked out by hand or by a simple model. They share global track, settings
 * and capture state, which has to be set before the call under test.
 */
#include "engine/groups/group_slice_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

class SliceMemory : public SliceMemoryTest {};

TEST_F(SliceMemory, AllocationCoversThreeSecondsInWholeLevelSpans) {
    TrackRecord& t = harmonicGroupTrack(44100);
    ASSERT_EQ(ftAnalysisState().levelSpan, 8);
    // A window other than zero makes the reset by the allocation visible. The end is set again
    // before the freeing below for the same reason.
    t.windowFirstBlock = 40;
    t.windowEndBlock = 90;
    ASSERT_TRUE(allocateSliceMemory(currentTrackRecord()));
    SliceMemoryState& m = sliceMemoryState();
    // round(3 / (1024 / 44100)) = 129 frames, rounded up to whole spans of 8.
    EXPECT_EQ(std::lround(3.0 / t.blockDuration), 129);
    EXPECT_EQ(m.sliceMemoryFrames, 136u);
    EXPECT_EQ(m.sliceFrames.size(), 136u);
    EXPECT_EQ(m.bandSpectrumFrames.size(), 136u);
    EXPECT_EQ(sizeof(BandSpectrumFrame), 1024u);
    EXPECT_TRUE(m.sliceAnalysisRestart);
    EXPECT_EQ(t.windowFirstBlock, 0u);
    EXPECT_EQ(t.windowEndBlock, 0u);

    t.windowEndBlock = 20;
    freeSliceMemory();
    EXPECT_TRUE(m.sliceFrames.empty());
    EXPECT_TRUE(m.bandSpectrumFrames.empty());
    EXPECT_EQ(t.windowEndBlock, 0u);

    // The work buffer: (3p + 3q + levelSpan) rows of fine bins.
    const PipelineFrameConstants c = getPipelineFrameConstants();
    // Both lengths are rounded to the nearest block and are at least 1. With blocks of about 23.2
    // ms, 0.15 s gives 6.46, so p = 6, and 0.04 s gives 1.72, so q = 2. That makes 2 * 8 + 8 = 24
    // rows here and 18 + 6 + 8 = 32 rows in the work buffer.
    const int p = std::max(1, static_cast<int>(std::trunc(0.15 / t.blockDuration + 0.5)));
    const int q = std::max(1, static_cast<int>(std::trunc(0.04 / t.blockDuration + 0.5)));
    EXPECT_EQ(c.lead, p);
    EXPECT_EQ(c.tail, q);
    EXPECT_EQ(c.context, p + q);
    EXPECT_EQ(c.twoContexts, 2 * (p + q));
    EXPECT_EQ(c.rows, 2 * (p + q) + 8);
    // The slice memory is already freed at this point, so the work buffer is shown to have a
    // lifetime of its own.
    ASSERT_TRUE(allocateSliceWorkBuffer());
    EXPECT_EQ(m.sliceWorkBuffer.size(), std::size_t(3 * p + 3 * q + 8) * ftAnalysisState().fineBinCount);
    freeSliceWorkBuffer();
    EXPECT_TRUE(m.sliceWorkBuffer.empty());
}

TEST_F(SliceMemory, BandLimitsStopAt6452HzAndHalveTheLowLimit) {
    harmonicGroupTrack(44100);
    const TrackRecord& t = currentTrackRecord();
    struct Case {
        float low, high, bandLow;
    };
    // Half of 30 Hz would be 15 Hz, and the expected 20.6 shows the lower bound taking over. 60
    // and 100 Hz are simply halved. The high limit of 24000 lies above half the sample rate, while
    // 3000 stays under the 6452 Hz stop.
    for (const Case c : {Case{30.0f, 24000.0f, 20.6f}, Case{60.0f, 24000.0f, 30.0f}, Case{100.0f, 3000.0f, 50.0f}}) {
        SCOPED_TRACE(c.low);
        recognitionSettings().lowFrequencyLimit = c.low;
        recognitionSettings().highFrequencyLimit = c.high;
        const SliceBandLimits l = getSliceBandLimits(currentTrackRecord());
        // Truncation picks the bin at or below a frequency, and the cap keeps a limit beyond the
        // spectrum at the bin count.
        const auto binOf = [&](float f) {
            return std::min<int>(static_cast<int>(std::trunc((f - t.binBaseFrequency) / t.binStep)),
                                 static_cast<int>(ftAnalysisState().fineBinCount));
        };
        EXPECT_EQ(l.lowBin, binOf(c.low));
        EXPECT_EQ(l.highBin, binOf(c.high));
        EXPECT_FLOAT_EQ(l.bandLow, c.bandLow);
        EXPECT_EQ(l.topBin, std::min(binOf(c.high), binOf(std::min(c.high, 6452.0f))));
        // Holds because the bin number is truncated: rounding up could put the top bin's frequency
        // above the stop.
        EXPECT_LE(t.binBaseFrequency + l.topBin * t.binStep, 6452.0f);
        EXPECT_FLOAT_EQ(l.subStep, t.binStep / 8.0f);
        // The split is counted in eighth-bin steps from 0 Hz, so the base frequency is not
        // subtracted as it is in binOf.
        EXPECT_EQ(l.splitSub, static_cast<int>(3226.0f / (t.binStep / 8.0f)));
    }
}

TEST_F(SliceMemory, SliceListOperations) {
    track(0.03125, 6);
    sliceMemoryState().sliceFramesEnd = 4;  // frames 4 and 5 are not filled
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 3; ++i) {
            GroupSlice& s = addSlice(f, 100.0f * (i + 1), 10.0f);
            s.sliceFlags = 0x0F;
            // The id encodes frame and position, so 32 can only be slice 2 of frame 3. The checks
            // below use this to tell which slice moved or was saved.
            s.chainId = 10 * f + i;
            s.chainStart = f;
            s.chainLength = static_cast<std::uint16_t>(i + 1);
        }

    // Removal closes the gap and keeps the order: ids 0, 1, 2 become 0, 2.
    removeSliceFromFrame(frameAt(0), 1);
    ASSERT_EQ(frameAt(0).count, 2);
    EXPECT_EQ(frameAt(0).slices[0].chainId, 0);
    EXPECT_EQ(frameAt(0).slices[1].chainId, 2);
    removeSliceFromFrame(frameAt(0), 2);  // beyond the count: nothing
    EXPECT_EQ(frameAt(0).count, 2);

    // Clearing 0x09 from 0x0F leaves 0x06. Frame 0 lies before the start and frame 4 past the
    // filled end, so both keep 0x0F.
    clearSliceFlags(0x09, 1, 0);  // to the filled end only
    EXPECT_EQ(frameAt(0).slices[0].sliceFlags, 0x0F);
    EXPECT_EQ(frameAt(1).slices[2].sliceFlags, 0x06);
    EXPECT_EQ(frameAt(3).slices[0].sliceFlags, 0x06);
    EXPECT_EQ(frameAt(4).slices[0].sliceFlags, 0x0F);

    // Taken after the clearing, so the saved flags are the reduced 0x06 and not the 0x0F set at
    // first.
    snapshotGroupSlices();
    const GroupSlice& s = frameAt(3).slices[2];
    EXPECT_EQ(s.savedChainId, 32);
    EXPECT_EQ(s.savedChainStart, 3);
    EXPECT_EQ(s.savedChainLength, 3);
    EXPECT_EQ(s.savedFlags, 0x06);
    EXPECT_EQ(frameAt(4).slices[0].savedChainId, -1);  // beyond the filled frames

    GroupSlice a{}, b{};
    // Null entries break the chain into runs of 2 and 3. A slice that appears twice in a run
    // counts both times, as the test is for presence only.
    std::vector<GroupSlice*> chain = {&a, &b, nullptr, &a, &b, &a, nullptr};
    EXPECT_EQ(longestPresentRun(chain), 3);
    EXPECT_EQ(longestPresentRun({}), 0);
}

// The floor the estimate should find, by the rule: levels from the start
// rise by max(2, level / 50) while they fail; the answer is the last failing
// level, or the level reached once past 10000.
double expectedFloor(double start, const std::function<bool(double)>& fails) {
    // If the start level already passes, last still equals it and the start is the answer. The
    // step is 2 up to level 100 and a fiftieth of the level above that.
    double level = start, last = start;
    for (;;) {
        if (!fails(level)) return last;
        // Tested after the pass check and before the step, so a spectrum that still fails past
        // 10000 yields that level itself and not the one before it.
        if (level > 10000.0) return level;
        last = level;
        level += std::max(2.0, level / 50.0);
    }
}

TEST_F(SliceMemory, SpectrumFloorRisesPastCrowdedLevels) {
    harmonicGroupTrack(44100);
    const double start = scaleLevelToBlock(0.001f);
    constexpr std::uint32_t kRow = 400;
    constexpr int kRows = 3;
    struct Case {
        double value;    // level of the loud bins
        int loudEvery;   // every n-th sampled bin is loud
        bool capturing;
    };
    // Every third sample loud gives 34 hits per row and 102 in three rows. That is within the
    // normal limits of 50 and 120 but over the capture limits of 20 and 45, so the last two cases
    // differ by the capture flag alone.
    for (const Case c : {Case{0.0, 1, false}, Case{5000.0, 1, false}, Case{20000.0, 1, false},
                         Case{3000.0, 3, false}, Case{3000.0, 3, true}}) {
        SCOPED_TRACE(testing::Message() << c.value << " every " << c.loudEvery << " capturing " << c.capturing);
        inputFeedState().captureActive = c.capturing;
        std::vector<double> spectrum(kRow * kRows, 0.0);
        int loudSamples = 0;
        for (int r = 0; r < kRows; ++r)
            for (std::uint32_t b = 0; b < kRow; b += 4)
                if ((b / 4) % c.loudEvery == 0) {
                    spectrum[r * kRow + b] = c.value;
                    if (r == 0) ++loudSamples;
                }
        // Samples per row 100, so at most 50 (20 while capturing) may reach a level.
        const double rowShare = c.capturing ? 0.2 : 0.5, totalShare = c.capturing ? 0.15 : 0.4;
        const auto fails = [&](double level) {
            const int perRow = level <= c.value ? loudSamples : 0;
            return perRow > static_cast<int>(100 * rowShare) || perRow * kRows > static_cast<int>(300 * totalShare);
        };
        EXPECT_DOUBLE_EQ(estimateSpectrumFloor(spectrum, kRow, 0, kRows, 0, kRow), expectedFloor(start, fails));
    }
    inputFeedState().captureActive = false;
    // A quiet spectrum passes at the starting level; a loud one lands just below its level.
    std::vector<double> loud(kRow, 5000.0);
    // The result is the last failing level, so it cannot exceed 5000, while one more step must.
    // Near 5000 a step is about 100, which puts the result between roughly 4902 and 5000.
    const double found = estimateSpectrumFloor(loud, kRow, 0, 1, 0, kRow);
    EXPECT_LE(found, 5000.0);
    EXPECT_GT(found + std::max(2.0, found / 50.0), 5000.0);
}

}  // namespace
}  // namespace cx::test
