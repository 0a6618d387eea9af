#include "engine/groups/short_chains.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

class ShortChains : public SliceMemoryTest {
protected:
    static std::int32_t slicesNear(std::int32_t from, std::int32_t to, float f0) {
        std::int32_t n = 0;
        for (std::int32_t f = from; f < to; ++f)
            if (sliceNear(f, f0)) ++n;
        return n;
    }
};

TEST_F(ShortChains, ChainsShorterThanFiftyMillisecondsGo) {
    // At 0.01 s a frame: shorter than trunc(0.05 / 0.01) = 5 frames goes,
    // unless processed, or a class-bit chain shorter than trunc(0.02 / 0.01)
    // = 2 frames. The pitches lie far apart so that no two chains join.
    struct Chain {
        float f0;
        std::int32_t first, length;
        std::uint16_t flags;
        bool kept;
    };
    const std::vector<Chain> chains = {
        {100.0f, 10, 3, 0, false},
        {200.0f, 10, 8, 0, true},
        {400.0f, 10, 3, kSliceProcessed, true},
        {800.0f, 10, 1, kSliceClassBit, true},
        {1600.0f, 10, 3, kSliceClassBit, false},
        {3200.0f, 30, 3, 0, true},  // starts at the end of the range
        {150.0f, 60, 4, 0, false},
    };
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "opened");
        track(0.01, 80);
        sliceMemoryState().liveRecordedTrack = live;
        for (const Chain& c : chains)
            for (std::int32_t f = c.first; f < c.first + c.length; ++f) addSlice(f, c.f0, 100.0f).sliceFlags = c.flags;
        removeShortChains(currentTrackRecord(), 0, 30);
        for (const Chain& c : chains) {
            SCOPED_TRACE(c.f0);
            const bool inRange = c.first < 30;
            EXPECT_EQ(slicesNear(0, 80, c.f0), c.kept || !inRange ? c.length : 0);
        }
    }
}

TEST_F(ShortChains, ProcessedChainsAreThoseReachingIntoTheRange) {
    track(0.03125, 80, 2.0f, 16.0f, 1000);
    addSteady(0, 20, 300.0f, 100.0f);   // ends before the range
    addSteady(0, 31, 500.0f, 100.0f);   // reaches its first frame
    addSteady(25, 45, 700.0f, 100.0f);  // inside
    addSteady(50, 70, 900.0f, 100.0f);  // starts at its end
    markProcessedChains(currentTrackRecord(), 1030, 1050);
    const auto processed = [](std::int32_t f, float f0) {
        return (sliceNear(f, f0)->sliceFlags & kSliceProcessed) != 0;
    };
    for (std::int32_t f = 0; f < 20; ++f) EXPECT_FALSE(processed(f, 300.0f)) << f;
    for (std::int32_t f = 0; f < 31; ++f) EXPECT_TRUE(processed(f, 500.0f)) << f;
    for (std::int32_t f = 25; f < 45; ++f) EXPECT_TRUE(processed(f, 700.0f)) << f;
    for (std::int32_t f = 50; f < 70; ++f) EXPECT_FALSE(processed(f, 900.0f)) << f;
}

}  // namespace
}  // namespace cx::test
