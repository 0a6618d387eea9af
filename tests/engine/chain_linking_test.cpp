#include "engine/groups/chain_linking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

// Slice memories at 1/32 s per frame with fine bins of 2 Hz.
class ChainLinking : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        track(kBlock, 120);
    }
    void link(std::int32_t from = 0, std::int32_t to = 120, bool onsets = true) {
        std::vector<GroupSlice*> buffer(static_cast<std::size_t>(30.0 / kBlock));
        linkSliceChains(currentTrackRecord(), buffer, static_cast<std::int32_t>(buffer.size()), from, to, true, false, onsets, 0);
    }
    // The runs (first frame, frame count) of the slices near f0, from their
    // run fields.
    static std::set<std::pair<std::int32_t, std::int32_t>> runsAlong(std::int32_t from, std::int32_t to, float f0) {
        std::set<std::pair<std::int32_t, std::int32_t>> runs;
        for (std::int32_t f = from; f < to; ++f)
            if (const GroupSlice* s = sliceNear(f, f0)) runs.insert({s->chainStart, s->chainLength});
        return runs;
    }
    static constexpr double kBlock = 0.03125;
};

TEST_F(ChainLinking, ASteadyToneAndAGlideBecomeOneChainEach) {
    addSteady(0, 60, 440.0f, 100.0f);
    addRun(10, 70, [](std::int32_t t) { return 300.0f + 0.9f * (t - 10); }, [](std::int32_t) { return 100.0f; });
    link();
    const std::vector<std::int32_t> tone = idsAlong(0, 60, 440.0f);
    const std::vector<std::int32_t> glide = idsAlong(10, 70, 300.0f);  // the glide's slices lie within 1 %
    EXPECT_EQ(std::set<std::int32_t>(tone.begin(), tone.end()).size(), 1u);
    EXPECT_GE(tone[0], 0);
    const GroupSlice& first = *sliceNear(0, 440.0f);
    const GroupSlice& last = *sliceNear(59, 440.0f);
    EXPECT_EQ(first.chainLength, 60);
    EXPECT_EQ(first.chainStart, 0);
    EXPECT_NE(first.sliceFlags & kSliceChainFirst, 0);
    EXPECT_NE(last.sliceFlags & kSliceChainLast, 0);
    EXPECT_EQ(sliceNear(30, 440.0f)->sliceFlags & (kSliceChainFirst | kSliceChainLast), 0);
    EXPECT_EQ(first.chainSlope, 0);

    // The glide's slope: the mean of the angles over the whole chain and its
    // two halves (here all alike), in degrees toward zero.
    std::set<std::int32_t> glideIds;
    for (std::int32_t f = 10; f < 70; ++f) glideIds.insert(sliceNear(f, 300.0f + 0.9f * (f - 10))->chainId);
    ASSERT_EQ(glideIds.size(), 1u);
    EXPECT_NE(*glideIds.begin(), tone[0]);
    const double whole = std::atan(0.9 * 59 / (60 * 100 * kBlock));
    const double firstHalf = std::atan(0.9 * 30 / (31 * 100 * kBlock));
    const double secondHalf = std::atan(0.9 * 29 / (30 * 100 * kBlock));
    const GroupSlice& g = *sliceNear(40, 300.0f + 0.9f * 30);
    EXPECT_EQ(g.chainSlope, static_cast<int>(std::trunc((whole + firstHalf + secondHalf) / 3 * 180 / std::numbers::pi)));
    EXPECT_EQ(g.chainLength, 60);
    EXPECT_EQ(g.chainStart, 10);
    (void)glide;
}

TEST_F(ChainLinking, ChainsJoinAcrossShortGapsOnly) {
    // A gap of g missing frames joins when g + 1 <= 2 + 1 and the distance
    // stays below f0 x 2.5 / 17.317154 / ((g + 1) x blockDuration x 100).
    struct Case {
        int missing;
        float secondF0;
        bool joined;
    };
    const auto allowance = [](int missing) { return 440.0 * 2.5 / 17.317154 / ((missing + 1) * kBlock * 100.0); };
    ASSERT_NEAR(allowance(1), 10.16, 0.01);
    for (const Case c : {Case{0, 440.0f, true}, Case{1, 440.0f, true}, Case{2, 440.0f, true}, Case{3, 440.0f, false},
                         Case{1, 447.0f, true}, Case{1, 452.0f, false}, Case{2, 445.0f, true}, Case{2, 448.0f, false}}) {
        SCOPED_TRACE(testing::Message() << c.missing << " missing, then " << c.secondF0);
        track(kBlock, 120);
        addSteady(0, 30, 440.0f, 100.0f);
        addSteady(30 + c.missing, 60, c.secondF0, 100.0f);
        link(0, 120, false);  // silent frames would count as an onset
        const GroupSlice& a = *sliceNear(0, 440.0f);
        const GroupSlice& b = *sliceNear(59, c.secondF0);
        EXPECT_EQ(a.chainId == b.chainId && a.chainLength == 60, c.joined);
        EXPECT_EQ((sliceNear(29, 440.0f)->sliceFlags & kSliceChainLast) == 0, c.joined);
        if (c.joined) {
            EXPECT_EQ(b.chainStart, 0);
            EXPECT_EQ(sliceNear(30 + c.missing, c.secondF0)->sliceFlags & kSliceChainFirst, 0);
        }
    }
}

TEST_F(ChainLinking, ChainsAreCutWhereThePitchMoves) {
    // 100 Hz, a ramp of 0.9 Hz a frame (followed as one chain) to 118 Hz,
    // then steady: the ramp moves more than half a semitone between windows.
    addRun(0, 90,
           [](std::int32_t t) { return t < 30 ? 100.0f : (t < 50 ? 100.0f + 0.9f * (t - 30) : 118.0f); },
           [](std::int32_t) { return 100.0f; });
    const auto f = [](std::int32_t t) { return t < 30 ? 100.0f : (t < 50 ? 100.0f + 0.9f * (t - 30) : 118.0f); };
    link(0, 120, false);
    const GroupSlice& start = *sliceNear(0, f(0));
    const GroupSlice& end = *sliceNear(89, f(89));
    EXPECT_EQ(start.chainId, end.chainId);  // cut runs keep their id
    EXPECT_NE(start.chainStart, end.chainStart);
    const std::int32_t firstEnd = start.chainStart + start.chainLength - 1;
    EXPECT_GE(firstEnd, 25);
    EXPECT_LT(firstEnd, 55);
    EXPECT_NE(sliceNear(firstEnd, f(firstEnd))->sliceFlags & kSliceCutEnd, 0);
    EXPECT_NE(sliceNear(firstEnd + 1, f(firstEnd + 1))->sliceFlags & kSliceChainFirst, 0);
    EXPECT_GE(end.chainStart, 30);

    // A steady tone is never cut.
    track(kBlock, 120);
    addSteady(0, 90, 100.0f, 100.0f);
    link(0, 120, false);
    EXPECT_EQ(runsAlong(0, 90, 100.0f).size(), 1u);
}

// A level before frame 50 of 100 x `before`, after it of 100 x `after`. A
// level of 0 is a shadow (every peak of the slice shared with another
// chain): such frames are left out of the rise windows, so a shadow turning
// into a sound is no onset.
TEST_F(ChainLinking, ChainsAreCutAtOnsets) {
    struct Case {
        bool onsets;
        float before;
        float after;
        float f0;
        bool cut;
    };
    for (const Case c : {Case{true, 1.0f, 6.0f, 300.0f, true}, Case{false, 1.0f, 6.0f, 300.0f, false},
                         Case{true, 1.0f, 2.0f, 300.0f, false}, Case{true, 1.0f, 6.0f, 60.0f, true},
                         Case{true, 0.0f, 1.0f, 300.0f, false}, Case{true, 0.0f, 6.0f, 60.0f, false}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.before << " then " << c.after << " at " << c.f0
                                        << (c.onsets ? "" : " without onsets"));
        track(kBlock, 120);
        addRun(0, 100, [&](std::int32_t) { return c.f0; },
               [&](std::int32_t t) { return 100.0f * (t < 50 ? c.before : c.after); });
        link(0, 120, c.onsets);
        const auto runs = runsAlong(0, 100, c.f0);
        if (!c.cut) {
            EXPECT_EQ(runs, (std::set<std::pair<std::int32_t, std::int32_t>>{{0, 100}}));
            continue;
        }
        EXPECT_EQ(runs, (std::set<std::pair<std::int32_t, std::int32_t>>{{0, 50}, {50, 50}}));
        EXPECT_NE(sliceNear(49, c.f0)->sliceFlags & kSliceCutEnd, 0);
        EXPECT_NE(sliceNear(50, c.f0)->sliceFlags & kSliceChainFirst, 0);
    }
}

// A held tone of six harmonics whose upper harmonics (4 to 6) change at
// frame 50 while the lower ones ring on. Shared with another chord tone
// before, they hold almost nothing and then their usual little: no onset.
// Struck again, they come back strong against the whole level: an onset,
// though the whole level rises too little to cut on its own.
TEST_F(ChainLinking, UpperHarmonicsCutOnlyWhenTheyComeBackStrong) {
    struct Case {
        const char* name;
        float upperBefore, upperAfter;  // each of harmonics 4 to 6
        bool cut;
    };
    for (const Case c : {Case{"shared, then its own", 1.0f, 100.0f, false},
                         Case{"struck again", 1.0f, 600.0f, true}}) {
        SCOPED_TRACE(c.name);
        track(kBlock, 120);
        addSteady(0, 100, 300.0f, 1000.0f, 6);
        for (std::int32_t t = 0; t < 100; ++t)
            for (int p = 3; p < 6; ++p) sliceNear(t, 300.0f)->peaks[p].amplitude = t < 50 ? c.upperBefore : c.upperAfter;
        link();
        const auto runs = runsAlong(0, 100, 300.0f);
        if (c.cut)
            EXPECT_EQ(runs, (std::set<std::pair<std::int32_t, std::int32_t>>{{0, 50}, {50, 50}}));
        else
            EXPECT_EQ(runs, (std::set<std::pair<std::int32_t, std::int32_t>>{{0, 100}}));
    }
}

// A tone whose level falls to a tenth at frame 46 and comes back. Of one
// pitch, it was struck again: cut after the valley. Gliding to another
// pitch in its last frames after the valley (too near its end for the pitch
// cut), it is the tone that ends, and stays one chain: a cut in the valley
// would start the next note there, before its attack.
TEST_F(ChainLinking, ADeepDipCutsOnlyAToneThatKeepsItsPitch) {
    using Runs = std::set<std::pair<std::int32_t, std::int32_t>>;
    const auto held = [](std::int32_t) { return 300.0f; };
    const auto glide = [](std::int32_t t) { return t < 48 ? 300.0f : 300.0f - 10.0f * static_cast<float>(t - 47); };
    const auto dip = [](std::int32_t t) { return t == 46 ? 10.0f : 100.0f; };
    // The runs of the chain along f0 over frames [0, end) after linking.
    const auto runs = [&](auto f0, std::int32_t end) {
        track(kBlock, 120);
        addRun(0, end, f0, dip);
        link();
        Runs found;
        for (std::int32_t f = 0; f < end; ++f)
            if (const GroupSlice* s = sliceNear(f, f0(f))) found.insert({s->chainStart, s->chainLength});
        return found;
    };
    EXPECT_EQ(runs(held, 100), (Runs{{0, 47}, {47, 53}}));
    EXPECT_EQ(runs(glide, 51), (Runs{{0, 51}}));
}

// A held tone of four harmonics whose frame 46 dips: the fundamental and
// the upper harmonics scaled apart. A gentle repeat (a flute tongued again)
// dips both about twofold and is cut after the valley; a swing of the upper
// harmonics alone, or of the fundamental alone, leaves the tone whole, as
// does a dip too shallow to be a repeat.
TEST_F(ChainLinking, AShallowDipCutsWhenFundamentalAndUpperHarmonicsDipTogether) {
    using Runs = std::set<std::pair<std::int32_t, std::int32_t>>;
    struct Case {
        const char* what;
        float fundamental, upper;  // scale of the valley's peaks
        bool cut;
    };
    const Case cases[] = {
        {"struck again gently", 0.5f, 0.5f, true},
        {"struck again after a deep gap", 0.1f, 0.1f, true},
        {"upper harmonics swing", 1.0f, 0.1f, false},
        {"the fundamental alone dips", 0.1f, 1.0f, false},
        {"too shallow", 0.65f, 0.65f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        track(kBlock, 120);
        addSteady(0, 100, 300.0f, 100.0f);
        GroupSlice& valley = *sliceNear(46, 300.0f);
        valley.peaks[0].amplitude *= c.fundamental;
        for (int p = 1; p < valley.peakCount; ++p) valley.peaks[p].amplitude *= c.upper;
        link();
        EXPECT_EQ(runsAlong(0, 100, 300.0f), c.cut ? (Runs{{0, 47}, {47, 53}}) : (Runs{{0, 100}}));
    }
}

TEST_F(ChainLinking, FramesBeforeFromKeepTheirLinks) {
    struct Case {
        bool cutEnd;
        std::int32_t expectLength;
    };
    for (const Case c : {Case{false, 60}, Case{true, 99}}) {
        SCOPED_TRACE(c.cutEnd ? "cut end" : "open end");
        track(kBlock, 120);
        addSteady(0, 60, 440.0f, 100.0f);
        addSteady(30, 60, 880.0f, 100.0f);
        // A snapshot in which frames 0..29 form chain 7 (its saved length
        // deliberately odd).
        for (std::int32_t f = 0; f < 30; ++f) {
            GroupSlice& s = *sliceNear(f, 440.0f);
            s.savedChainId = 7;
            s.savedChainStart = 0;
            s.savedChainLength = 99;
            s.savedFlags = f == 0 ? kSliceChainFirst : 0;
            if (f == 29 && c.cutEnd) s.savedFlags = kSliceChainLast | kSliceCutEnd;
        }
        // The 440 Hz tone moves an octave for the later frames when cut, so
        // the later part is its own chain.
        if (c.cutEnd)
            for (std::int32_t f = 30; f < 60; ++f) sliceNear(f, 440.0f)->f0 = 660.0f;
        link(30, 60);
        for (std::int32_t f = 0; f < 30; ++f) {
            const GroupSlice& s = *sliceNear(f, 440.0f);
            EXPECT_EQ(s.chainId, 7);
            EXPECT_EQ(s.chainLength, c.expectLength);
        }
        // Later chains are numbered after the largest earlier id.
        const std::int32_t high = sliceNear(45, 880.0f)->chainId;
        EXPECT_GT(high, 7);
        if (!c.cutEnd) {
            EXPECT_EQ(sliceNear(59, 440.0f)->chainId, 7);
        } else {
            EXPECT_NE(sliceNear(59, 660.0f)->chainId, 7);
            EXPECT_GT(sliceNear(59, 660.0f)->chainId, 7);
        }
    }
}

}  // namespace
}  // namespace cx::test
