/*
 * Lays out small runs of slices by hand and checks how they are weighed, joined into chains, cut
 * in two, filled from a harmonic group and judged spurious. Each scenario sets up a track first,
 * then adds slices, and labels them where the code under test goes by chain ids rather than
 * frequencies. The walking functions hand out one chain per call through a shared buffer, a length
 * and a frame cursor, and mark the slices they have used. Successive calls in a test therefore
 * depend on each other, and their order matters.
 */
#include "engine/groups/slice_chains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis/ft_weighting_tables.h"
#include "engine/groups/harmonic_group_access.h"
#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

class SliceChains : public SliceMemoryTest {
protected:
    // Gives the slices near f0 in frames [from, to) one chain id and the run
    // fields of one chain from `from` to `to`.
    static void label(std::int32_t from, std::int32_t to, float f0, std::int32_t id) {
        for (std::int32_t f = from; f < to; ++f) {
            GroupSlice* s = sliceNear(f, f0);
            // A missing slice is skipped, but the run length below still counts its frame. If the
            // frame at `from` is empty, no slice gets the first mark.
            if (!s) continue;
            s->chainId = id;
            // Run starts are stored as document frames, not window frames: with a window that
            // begins at 100, a run from frame 2 starts at 102.
            s->chainStart = static_cast<std::int32_t>(currentTrackRecord().windowFirstBlock) + from;
            s->chainLength = static_cast<std::uint16_t>(to - from);
            // Old end marks are cleared first, so that relabelling a slice cannot leave it as the
            // end of an earlier run.
            s->sliceFlags &= static_cast<std::uint16_t>(~(kSliceChainFirst | kSliceChainLast));
            if (f == from) s->sliceFlags |= kSliceChainFirst;
            if (f == to - 1) s->sliceFlags |= kSliceChainLast;
        }
    }
    // The frames of the chain's slices, -1 for a gap.
    std::vector<std::int32_t> framesOf(std::int32_t first, std::int32_t length) const {
        std::vector<std::int32_t> frames;
        for (std::int32_t j = 0; j < length; ++j) frames.push_back(chain[j] ? first + j : -1);
        return frames;
    }
    // Receives one pointer per frame, null for a gap. The longest run used here has 50 frames, so
    // a longer one needs more than these 64 entries.
    std::vector<GroupSlice*> chain = std::vector<GroupSlice*>(64, nullptr);
};

TEST_F(SliceChains, EnvelopeSumCountsEachPeakAtMostAsTheOneBefore) {
    GroupSlice s{};
    s.peakCount = 5;
    const float amplitudes[5] = {10, 20, 30, 5, 40};
    for (int i = 0; i < 5; ++i) s.peaks[i].amplitude = amplitudes[i];
    // The first peak counts in full and each later one as the smaller of itself and its
    // predecessor, so the 40 after a 5 adds just 5. The total is 50.
    EXPECT_FLOAT_EQ(sliceEnvelopeSum(s, 0, false), 10 + 10 + 20 + 5 + 5);
    // From peak 1: min(20, 10) + min(30, 20) + min(5, 30) + min(40, 5).
    EXPECT_FLOAT_EQ(sliceEnvelopeSum(s, 1, false), 10 + 20 + 5 + 5);
    // From peak 1, every second: peaks 1 and 3.
    EXPECT_FLOAT_EQ(sliceEnvelopeSum(s, 1, true), 10 + 5);
}

TEST_F(SliceChains, ScoreDampsHumBandsAndLowFundamentals) {
    // The block duration matters even for a single slice, because the score measures a chain's age
    // against one second of frames.
    track(0.03125, 1);
    GroupSlice s{};
    s.peakCount = 1;
    s.peaks[0].amplitude = 1000.0f;
    struct Case {
        float f0;
        bool live;
        std::int32_t age;
        double factor;
    };
    // One second is 32 frames at 1/32 s.
    for (const Case c : {Case{50.0f, false, 0, 0.8}, Case{40.0f, false, 0, 0.8}, Case{60.0f, false, 0, 0.8},
                         Case{100.0f, false, 0, 1.0}, Case{50.0f, true, 40, 0.7}, Case{80.0f, true, 40, 0.8},
                         Case{300.0f, true, 0, 1.0}, Case{150.0f, true, 40, 1.0},
                         Case{150.0f, true, 8, 1.0 - 24.0 / 32.0 * 50.0 / 200.0}}) {
        SCOPED_TRACE(testing::Message() << c.f0 << (c.live ? " live" : "") << " age " << c.age);
        sliceMemoryState().liveRecordedTrack = c.live;
        s.f0 = c.f0;
        // With one peak of 1000 the envelope sum is 1000, which leaves the loudness weighting and
        // the damping factor to be checked.
        EXPECT_NEAR(sliceScore(s, c.age), 1000.0 * loudnessRootWeighting(static_cast<int>(c.f0)) * c.factor, 1e-3);
    }
}

TEST_F(SliceChains, CollectingFollowsOneChainIdAcrossShortGaps) {
    track(0.01, 30);  // gaps of up to round(0.025 s) = 3 frames are bridged
    addSteady(0, 4, 200.0f, 10.0f);
    addSteady(6, 10, 200.0f, 10.0f);   // a gap of 2 frames
    addSteady(14, 20, 200.0f, 10.0f);  // a gap of 4 frames
    addSteady(0, 6, 440.0f, 10.0f);
    // Both 200 Hz gaps lie inside one chain id, so it is the gap length alone that decides where a
    // walk ends.
    label(0, 20, 200.0f, 5);
    label(0, 6, 440.0f, 7);
    using Frames = std::vector<std::int32_t>;
    // The cursor carries over from call to call and must be set back to 0 to start a new pass.
    // Each call returns the first frame of its chain, or -1 when none is left.
    std::int32_t frame = 0, length = 0;

    // With gaps: 0..9 with two empty frames, then 14..19 on its own.
    EXPECT_EQ(collectNextChain(chain, length, frame, true, 0, false, -1), 0);
    EXPECT_EQ(framesOf(0, length), (Frames{0, 1, 2, 3, -1, -1, 6, 7, 8, 9}));
    // Frame 0 comes back a second time because it also holds the 440 Hz slice; the 200 Hz one is
    // already marked as used.
    EXPECT_EQ(collectNextChain(chain, length, frame, true, 0, false, -1), 0);
    EXPECT_EQ(framesOf(0, length), (Frames{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(collectNextChain(chain, length, frame, true, 0, false, -1), 14);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(collectNextChain(chain, length, frame, true, 0, false, -1), -1);

    // Without gaps every missing frame ends a chain; the second pass marks
    // with its own bit, so it hands the chains out again.
    frame = 0;
    EXPECT_EQ(collectNextChain(chain, length, frame, false, 0, true, 9), 0);  // pitch group of 200 Hz: 55 / 6
    EXPECT_EQ(framesOf(0, length), (Frames{0, 1, 2, 3}));
    // One bit is left from the first pass and the other was set by this one, so both are present.
    EXPECT_EQ(chain[0]->sliceFlags & (kSliceWalkMark | kSliceScanMark), kSliceWalkMark | kSliceScanMark);
    EXPECT_EQ(collectNextChain(chain, length, frame, false, 0, true, 9), 6);
    EXPECT_EQ(length, 4);

    // A slice that ends a cut chain ends the walk; so does the end frame.
    clearSliceFlags(kSliceWalkMark | kSliceScanMark, 0, 0);
    sliceNear(2, 200.0f)->sliceFlags |= kSliceCutEnd;
    frame = 0;
    EXPECT_EQ(collectNextChain(chain, length, frame, true, 0, false, 11), 0);  // 440 Hz: pitch 69 / 6
    EXPECT_EQ(length, 6);
    EXPECT_EQ(chain[0]->chainId, 7);
    // The cut mark on frame 2 ends this walk although frame 3 holds a slice of the same chain id;
    // the next call picks up from there.
    EXPECT_EQ(collectNextChain(chain, length, frame, true, 0, false, 9), 0);
    EXPECT_EQ(framesOf(0, length), (Frames{0, 1, 2}));
    // A gap reaching the second-to-last frame ends the chain.
    EXPECT_EQ(collectNextChain(chain, length, frame, true, 6, false, 9), 3);
    EXPECT_EQ(framesOf(3, length), (Frames{3}));
    // The end frame is exclusive: with 9 the chain holds frames 6 to 8, although frame 9 has a
    // slice too.
    EXPECT_EQ(collectNextChain(chain, length, frame, true, 9, false, 9), 6);
    EXPECT_EQ(framesOf(6, length), (Frames{6, 7, 8}));
}

TEST_F(SliceChains, FindingFollowsAFrequencyTrend) {
    track(0.01, 30);
    addSteady(0, 20, 300.0f, 10.0f);
    // The glide rises by 1% of 500 Hz, or 5 Hz, each frame and reaches 595 Hz at frame 19.
    addRun(0, 20, [](std::int32_t t) { return 500.0f * (1.0f + 0.01f * t); }, [](std::int32_t) { return 10.0f; });
    // These two runs meet at frame 10 without a gap, so the jump in frequency is all that
    // separates them.
    addSteady(0, 10, 800.0f, 10.0f);
    addSteady(10, 20, 900.0f, 10.0f);
    std::int32_t frame = 0, length = 0;
    // Steady: the 300 Hz run whole, then 800 Hz up to its jump; the glide
    // moves too fast for a steady trend.
    EXPECT_EQ(findSliceChain(currentTrackRecord(), chain, length, frame, 10, 0.0, 0, 0), 0);
    EXPECT_EQ(length, 20);
    EXPECT_FLOAT_EQ(chain[19]->f0, 300.0f);
    EXPECT_EQ(findSliceChain(currentTrackRecord(), chain, length, frame, 10, 0.0, 0, 0), 0);
    EXPECT_EQ(length, 10);
    EXPECT_FLOAT_EQ(chain[9]->f0, 800.0f);
    EXPECT_EQ(findSliceChain(currentTrackRecord(), chain, length, frame, 10, 0.0, 0, 0), 10);
    EXPECT_FLOAT_EQ(chain[0]->f0, 900.0f);
    // The glide is still unclaimed at this point, yet it does not count as a chain under a steady
    // trend.
    EXPECT_EQ(findSliceChain(currentTrackRecord(), chain, length, frame, 10, 0.0, 0, 0), -1);
    // The glide follows a trend of 1 per second: f0 x 0.01 Hz per frame.
    frame = 0;
    EXPECT_EQ(findSliceChain(currentTrackRecord(), chain, length, frame, 10, 1.0, 0, 0), 0);
    EXPECT_EQ(length, 20);
    EXPECT_NEAR(chain[19]->f0, 500.0f * 1.19f, 0.01f);
    // Found slices carry bit 0; the scan marks are gone.
    for (std::int32_t f = 0; f < 20; ++f)
        for (int i = 0; i < frameAt(f).count; ++i) {
            EXPECT_EQ(frameAt(f).slices[i].sliceFlags & kSliceScanMark, 0);
            EXPECT_EQ(frameAt(f).slices[i].sliceFlags & kSliceWalkMark, kSliceWalkMark);
        }
}

TEST_F(SliceChains, SplittingCutsARunInTwo) {
    // The window starts at document frame 100, so the run starts checked below differ from the
    // window frames passed in.
    track(0.01, 20, 2.0f, 16.0f, 100);
    addSteady(2, 12, 300.0f, 10.0f);
    label(2, 12, 300.0f, 3);
    // Frame 5 is the last one of the first part, which leaves 4 frames (2 to 5) and 6 frames (6 to
    // 11).
    ASSERT_TRUE(splitSliceChain(currentTrackRecord(), 2, 0, 5));
    for (std::int32_t f = 2; f < 12; ++f) {
        SCOPED_TRACE(f);
        const GroupSlice& s = *sliceNear(f, 300.0f);
        EXPECT_EQ(s.chainId, 3);
        EXPECT_EQ(s.chainStart, f <= 5 ? 102 : 106);
        EXPECT_EQ(s.chainLength, f <= 5 ? 4 : 6);
        EXPECT_EQ((s.sliceFlags & (kSliceChainLast | kSliceCutEnd)) != 0, f == 5 || f == 11);
        // The cut mark tells an end made by splitting from the run's natural end at frame 11,
        // which must not carry it.
        EXPECT_EQ((s.sliceFlags & kSliceCutEnd) != 0, f == 5);
        EXPECT_EQ((s.sliceFlags & kSliceChainFirst) != 0, f == 2 || f == 6);
    }
    // Nothing of the run after frame 11: no cut.
    EXPECT_FALSE(splitSliceChain(currentTrackRecord(), 6, 0, 11));

    // Across missing frames the parts end and start at the nearest slices.
    track(0.01, 20, 2.0f, 16.0f, 100);
    addSteady(2, 5, 300.0f, 10.0f);
    addSteady(7, 12, 300.0f, 10.0f);
    label(2, 12, 300.0f, 3);
    // The cut falls into the gap at frames 5 and 6, so the parts become 2 to 4 with length 3 and 7
    // to 11 with length 5. Neither length counts the gap.
    ASSERT_TRUE(splitSliceChain(currentTrackRecord(), 2, 0, 5));
    EXPECT_EQ(sliceNear(4, 300.0f)->chainLength, 3);
    EXPECT_NE(sliceNear(4, 300.0f)->sliceFlags & kSliceCutEnd, 0);
    EXPECT_EQ(sliceNear(7, 300.0f)->chainStart, 107);
    EXPECT_EQ(sliceNear(11, 300.0f)->chainLength, 5);
    EXPECT_NE(sliceNear(7, 300.0f)->sliceFlags & kSliceChainFirst, 0);
}

TEST_F(SliceChains, FillingASliceFromAGroup) {
    track(0.01, 1);
    HarmonicGroup g;
    g.startFrame = 5;
    g.endFrame = 7;
    g.inharmonicity = 0.0002f;
    g.fundamental = {220.0f, 221.0f};
    g.frameMarks = {0.0f, 0.0f};
    // The harmonics must be allocated, here 3 of 2 frames each, before their pointers are used
    // below.
    ASSERT_TRUE(allocateSongHarmonics(g, 3, 2));
    g.harmonicCount = 3;
    g.harmonics[0]->number = 1;
    g.harmonics[1]->number = 4;
    g.harmonics[2]->ratio = 2.7f;  // unnumbered
    for (int h = 0; h < 3; ++h) {
        // Just index 1 is filled, because frame 6 of a group that starts at frame 5 is read from
        // there.
        g.harmonics[h]->amplitudes[1] = 10.0f * (h + 1);
        g.harmonics[h]->lowBins[1] = static_cast<std::int16_t>(h * 50);
        g.harmonics[h]->highBins[1] = static_cast<std::int16_t>(h * 50 + 4);
    }
    GroupSlice s{};
    // With -1 the slice takes the numbered harmonics, each placed at its number minus one.
    // Harmonic 4 lands in peak 3, and numbers 2 and 3 become silent peaks.
    fillSliceFromGroup(s, g, 6, -1);
    EXPECT_FLOAT_EQ(s.f0, 221.0f);
    EXPECT_FLOAT_EQ(s.inharmonicity, 0.0002f);
    EXPECT_EQ(s.group, &g);
    ASSERT_EQ(s.peakCount, 4);  // up to the largest number
    for (int p = 0; p < 4; ++p) EXPECT_EQ(s.peaks[p].number, p + 1);
    EXPECT_FLOAT_EQ(s.peaks[0].amplitude, 10.0f);
    EXPECT_FLOAT_EQ(s.peaks[3].amplitude, 20.0f);
    EXPECT_EQ(s.peaks[1].amplitude, 0.0f);
    EXPECT_EQ(s.peaks[3].linkLowBin, 50);
    EXPECT_EQ(s.peaks[3].highBin, 54);
    // 10 + 20: the unnumbered harmonic, of amplitude 30, is left out.
    EXPECT_FLOAT_EQ(s.amplitudeSum, 30.0f);

    // Naming harmonic 2 gives a slice with that one alone. Its peak has number 0 and keeps a
    // frequency in hertz as its offset, 221 x 2.7 = 596.7. The sum of 30 is now this harmonic's
    // own amplitude.
    fillSliceFromGroup(s, g, 6, 2);
    ASSERT_EQ(s.peakCount, 1);
    EXPECT_EQ(s.peaks[0].number, 0);
    EXPECT_FLOAT_EQ(s.peaks[0].offset, 221.0f * 2.7f);
    EXPECT_FLOAT_EQ(sliceHarmonicFrequency(s, 0), 221.0f * 2.7f);
    EXPECT_FLOAT_EQ(s.amplitudeSum, 30.0f);
}

TEST_F(SliceChains, AWeakChainBesideAStrongOneIsSpurious) {
    struct Case {
        const char* name;
        bool live;
        float weakF0;
        bool strongNeighbour;
        bool spurious;
    };
    for (const Case c : {Case{"alone", false, 300.0f, false, false}, Case{"beside a strong one", false, 300.0f, true, true},
                         Case{"strong one alone is kept", false, 0.0f, true, false},
                         Case{"live hum band", true, 50.0f, false, true},
                         Case{"live low and short", true, 300.0f, false, true}}) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        track(0.01, 100);
        sliceMemoryState().liveRecordedTrack = c.live;
        // The short run is selected by the case's name, so renaming that case would silently make
        // it 20 frames long.
        const std::int32_t weakLength = c.name == std::string("live low and short") ? 10 : 20;
        if (c.weakF0 > 0.0f) {
            addSteady(40, 40 + weakLength, c.weakF0, 10.0f);
            label(40, 40 + weakLength, c.weakF0, 1);
        }
        if (c.strongNeighbour) {
            // The strong run is a hundred times louder and extends beyond the weak one on both
            // sides.
            addSteady(30, 80, 400.0f, 1000.0f);
            label(30, 80, 400.0f, 2);
        }
        // A weakF0 of 0 means there is no weak run, and the strong run itself is judged.
        const float f0 = c.weakF0 > 0.0f ? c.weakF0 : 400.0f;
        const std::int32_t first = c.weakF0 > 0.0f ? 40 : 30;
        const std::int32_t n = c.weakF0 > 0.0f ? weakLength : 50;
        std::int32_t frame = first, length = 0;
        for (std::int32_t f = first; f < first + n; ++f) chain[f - first] = sliceNear(f, f0);
        std::vector<GroupSlice*> scratch(200);
        // The span is limited to n because the buffer can still hold pointers from a longer run
        // beyond that.
        EXPECT_EQ(isSpuriousChain(std::span<GroupSlice* const>(chain.data(), n), first, n, scratch, true), c.spurious);
        (void)frame;
        (void)length;
    }
}

}  // namespace
}  // namespace cx::test
