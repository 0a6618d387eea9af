/*
 * Tests the two smoothing steps for harmonic groups on tiny groups whose results can be worked out
 * by hand. The fundamental is averaged over nearby frames with the levels as weights, and may draw
 * on the groups before and after. Amplitudes are pulled towards lines drawn between close maxima
 * and close minima. The block duration given to track() sets how many frames each step reaches, so
 * it comes first.
 */
#include "engine/groups/group_smoothing.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

class GroupSmoothing : public SliceMemoryTest {
protected:
    // A group over blocks start.. with one harmonic: fundamentals f, levels l.
    static HarmonicGroup group(std::int32_t start, const std::vector<float>& f, const std::vector<float>& l) {
        HarmonicGroup g;
        g.startFrame = start;
        g.endFrame = start + static_cast<std::int32_t>(f.size());
        g.fundamental = f;
        g.frameMarks.assign(f.size(), 0.0f);
        // EXPECT is used because ASSERT macros need a function returning void.
        EXPECT_TRUE(allocateSongHarmonics(g, 1, static_cast<std::uint32_t>(f.size())));
        g.harmonicCount = 1;
        g.harmonics[0]->number = 1;
        for (std::size_t k = 0; k < l.size(); ++k) g.harmonics[0]->amplitudes[k] = l[k];
        return g;
    }
};

TEST_F(GroupSmoothing, FundamentalIsALevelWeightedMeanRunningIntoTheNeighbours) {
    const HarmonicGroup previous = group(0, {40.0f, 50.0f}, {5.0f, 1.0f});
    const HarmonicGroup next = group(30, {500.0f, 600.0f}, {3.0f, 9.0f});
    const HarmonicGroup source = group(10, {100.0f, 200.0f, 300.0f, 400.0f}, {1.0f, 1.0f, 2.0f, 0.0f});
    struct Case {
        double blockDuration;  // 0.01 s: one frame either side; 1/32 s: none
        bool neighbours;
        std::vector<float> expected;
    };
    // Frame 0 borrows the last frame of the previous group (50 Hz, level 1), and frame 3 the first
    // of the next: (300 * 2 + 400 * 0 + 500 * 3) / 5 = 420. The neighbours count as adjacent
    // although their blocks lie far away. In the last case frame 3 stands alone with level 0, so
    // there is no weight to divide by and 0 is expected.
    for (const Case& c : {Case{0.01, true, {(50 + 100 + 200) / 3.0f, (100 + 200 + 600) / 4.0f, (200 + 600) / 3.0f,
                                            (600 + 1500) / 5.0f}},
                          Case{0.01, false, {150.0f, 900.0f / 4.0f, 800.0f / 3.0f, 300.0f}},
                          Case{0.03125, true, {100.0f, 200.0f, 300.0f, 0.0f}}}) {
        SCOPED_TRACE(c.blockDuration);
        track(c.blockDuration, 1);
        HarmonicGroup target = group(10, {0.0f, 0.0f, 0.0f, 0.0f}, {});
        smoothGroupFundamental(source, target, c.neighbours ? &previous : nullptr, c.neighbours ? &next : nullptr);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(target.fundamental[k], c.expected[k]) << k;
    }
}

TEST_F(GroupSmoothing, AmplitudesBridgeCloseExtremes) {
    track(0.01, 1);  // 0.04 s: extremes fewer than 4 frames apart
    HarmonicGroup g = group(0, std::vector<float>(8, 1000.0f), {0.0f, 10.0f, 2.0f, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    // Each result is the mean of the old value and the bridged one: (2 + 10) / 2 = 6 and (10 + 1)
    // / 2 = 5.5. Both lines are drawn from the original amplitudes; using the new 6 as a minimum
    // would change frame 3.
    smoothHarmonicAmplitudes(g, 0);
    // Maxima at 1 and 3 put frame 2 at 10; minima at 2 and 4 put frame 3 at 1.
    const std::vector<float> expected = {0.0f, 10.0f, 6.0f, 5.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(g.harmonics[0]->amplitudes[k], expected[k]) << k;
}

}  // namespace
}  // namespace cx::test
