#include "engine/groups/chain_pruning.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

// Slice memories at 1/32 s per frame with fine bins of 2 Hz from 16 Hz: the
// bin of 200 Hz is 92.
class ChainPruning : public SliceMemoryTest {
protected:
    static std::int32_t slicesNear(std::int32_t from, std::int32_t to, float f0) {
        std::int32_t n = 0;
        for (std::int32_t f = from; f < to; ++f)
            if (sliceNear(f, f0)) ++n;
        return n;
    }
};

TEST_F(ChainPruning, WeakSlicesCrowdingAStrongChainGoWithinTheRange) {
    struct Case {
        const char* name;
        int strongBand;          // half width of the strong chain's peak bands
        std::uint16_t strongFlags;
        std::int32_t crowdFrames;  // frames of the crowding chain from frame 20
        std::int32_t toBlock;
        std::vector<std::int32_t> keptCrowd;  // frames whose crowding slice stays
    };
    const std::vector<Case> cases = {
        {"crowding", 3, 0, 4, 22, {22, 23}},
        {"whole range", 3, 0, 4, 60, {}},
        // A steady crowding chain stays where it spans more than round(0.2 s)
        // = 6 frames within 0.15 s either side: all but its ends.
        {"steady neighbour", 3, 0, 20, 60, {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38}},
        {"narrow bands", 0, 0, 4, 60, {20, 21, 22, 23}},
        {"class bit", 3, kSliceClassBit, 4, 60, {20, 21, 22, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track(0.03125, 60);
        for (std::int32_t f = 0; f < 60; ++f) addSlice(f, 200.0f, 1000.0f, 4, c.strongBand).sliceFlags = c.strongFlags;
        // 192 Hz lies at bin 88: its band [85, 91] reaches into the strong
        // chain's, four bins from its centre.
        for (std::int32_t f = 20; f < 20 + c.crowdFrames; ++f) addSlice(f, 192.0f, 10.0f);
        pruneSliceChains(currentTrackRecord(), 0, static_cast<std::uint32_t>(c.toBlock));
        std::vector<std::int32_t> kept;
        for (std::int32_t f = 0; f < 60; ++f)
            if (sliceNear(f, 192.0f)) kept.push_back(f);
        EXPECT_EQ(kept, c.keptCrowd);
        EXPECT_EQ(slicesNear(0, 60, 200.0f), 60);
        for (std::int32_t f = 0; f < 60; ++f)
            for (int i = 0; i < frameAt(f).count; ++i) EXPECT_EQ(frameAt(f).slices[i].sliceFlags & kSliceDeleteMark, 0);
    }
}

TEST_F(ChainPruning, IsolatedSlicesBesideAMovingChainGo) {
    // Fine bins of 6 Hz. A chain wobbling by 3 Hz a frame around 223 Hz
    // (more than a third of a semitone within its window, but no pitch
    // change between windows) with a lone slice 5 Hz above it in frame 30,
    // and a lone one in frame 50 beyond the range.
    track(0.03125, 60, 6.0f);
    const auto wobble = [](std::int32_t t) {
        const int phase = t % 4;
        return 220.0f + 3.0f * static_cast<float>(phase == 3 ? 1 : phase);
    };
    addRun(0, 60, wobble, [](std::int32_t) { return 1000.0f; });
    addSlice(30, wobble(30) + 5.0f, 10.0f);
    addSlice(50, wobble(50) + 5.0f, 10.0f);
    pruneSliceChains(currentTrackRecord(), 0, 45);
    EXPECT_EQ(frameAt(30).count, 1);
    EXPECT_FLOAT_EQ(frameAt(30).slices[0].f0, wobble(30));
    EXPECT_EQ(frameAt(50).count, 2);
    // The moving chain escapes the trend check of joining.
    EXPECT_NE(sliceNear(20, wobble(20))->sliceFlags & kSliceTrendExempt, 0);
}

TEST_F(ChainPruning, MarkedSlicesStillCountAsCrowdingTheBand) {
    // The wobbling chain of the test above ends in frame 41; a two-frame
    // chain 12 Hz above it shares its last two frames. In the second pass
    // each slice with a missing neighbour goes, the weakest first; a frame
    // keeps counting its slices already marked, so once the short chain is
    // marked the main chain's own open end goes too, frame by frame, as
    // long as a marked slice still stands beside it.
    track(0.03125, 60, 6.0f);
    const auto wobble = [](std::int32_t t) {
        const int phase = t % 4;
        return 220.0f + 3.0f * static_cast<float>(phase == 3 ? 1 : phase);
    };
    addRun(0, 42, wobble, [](std::int32_t) { return 1000.0f; });
    addSlice(40, wobble(40) + 12.0f, 10.0f);
    addSlice(41, wobble(41) + 12.0f, 10.0f);
    pruneSliceChains(currentTrackRecord(), 0, 60);
    for (std::int32_t f : {40, 41}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(frameAt(f).count, 0);
    }
    EXPECT_NE(sliceNear(39, wobble(39)), nullptr);
    EXPECT_EQ(slicesNear(0, 40, 223.0f) + slicesNear(0, 40, 220.0f) + slicesNear(0, 40, 226.0f), 40);
}

TEST_F(ChainPruning, LiveShortChainAnOctaveTooHighMovesDown) {
    for (const bool samePitchNeighbour : {false, true}) {
        SCOPED_TRACE(samePitchNeighbour ? "neighbour at its own pitch" : "octave below only");
        track(0.03125, 60);
        sliceMemoryState().liveRecordedTrack = true;
        addSteady(0, 20, 220.0f, 1.0e6f);
        if (samePitchNeighbour) addSteady(0, 20, 440.0f, 1.0e6f);
        addSteady(20, 22, 440.0f, 1.0e6f);
        pruneSliceChains(currentTrackRecord(), 0, 60);
        const float expected = samePitchNeighbour ? 440.0f : 220.0f;
        EXPECT_NE(sliceNear(20, expected), nullptr);
        EXPECT_NE(sliceNear(21, expected), nullptr);
        EXPECT_EQ(frameAt(20).count, 1);
    }
}

TEST_F(ChainPruning, LiveSpuriousChainsGoWhole) {
    track(0.03125, 60);
    sliceMemoryState().liveRecordedTrack = true;
    addSteady(0, 30, 50.0f, 10.0f);      // weak, in the hum band
    addSteady(0, 40, 300.0f, 1.0e6f);    // strong
    addSteady(0, 30, 60.0f, 10.0f);      // weak and hum, but already processed
    for (std::int32_t f = 0; f < 30; ++f) sliceNear(f, 60.0f)->sliceFlags |= kSliceProcessed;
    pruneSliceChains(currentTrackRecord(), 10, 60);
    EXPECT_EQ(slicesNear(0, 60, 50.0f), 0);  // also before the range
    EXPECT_EQ(slicesNear(0, 60, 300.0f), 40);
    EXPECT_EQ(slicesNear(0, 60, 60.0f), 30);
}

}  // namespace
}  // namespace cx::test
