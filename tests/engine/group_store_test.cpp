/*
 * Tests merging, duplicating and deleting harmonic groups. Groups are built with constant
 * fundamentals and simple amplitude ratios, so each frame of a result reveals which source it came
 * from. Merging works in place: the earlier group absorbs the later one, which is left empty, and
 * the caller learns through a pointer which argument survived. The deletion test works on the
 * shared song group list, which has to be allocated first.
 */
#include "engine/groups/group_store.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/groups/harmonic_group_access.h"
#include "tests/engine/slice_memory_fixture.h"
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

constexpr double kBlock = 0.01;  // 0.7 s = 70 frames, 0.2 s = 20 frames

class GroupStoreTest : public SliceMemoryTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, and the track then fixes the block duration from which
        // the merge derives its frame limits.
        SliceMemoryTest::SetUp();
        track(kBlock, 8);
    }

    // A song group over [start, start + n) at f0 whose harmonic k has
    // amplitude level / (k + 1) and the band f0 (k + 1) +- 1 bins.
    static HarmonicGroup makeGroup(std::int32_t start, std::int32_t n, float f0, float level) {
        HarmonicGroup g;
        g.harmonicCount = kMaxGroupHarmonics;
        // A helper that returns a value cannot use ASSERT, so a failed allocation is reported with
        // EXPECT and the function carries on.
        EXPECT_TRUE(allocateHarmonicGroupArrays(g, static_cast<std::uint32_t>(n), false));
        g.startFrame = start;
        g.endFrame = start + n;
        for (std::int32_t i = 0; i < n; ++i) {
            g.fundamental[i] = f0;
            g.frameMarks[i] = static_cast<float>(kBlock);
            for (int k = 0; k < kMaxGroupHarmonics; ++k) {
                g.harmonics[k]->number = static_cast<std::uint8_t>(k + 1);
                g.harmonics[k]->amplitudes[i] = level / static_cast<float>(k + 1);
                // For f0 = 100 the harmonic at k = 3 gets bins 399 to 401. Nonzero bands matter
                // because a silent gap is recognised by a low bin of 0.
                g.harmonics[k]->lowBins[i] = static_cast<std::int16_t>(f0 * (k + 1) - 1);
                g.harmonics[k]->highBins[i] = static_cast<std::int16_t>(f0 * (k + 1) + 1);
            }
        }
        return g;
    }
    // Takes a frame of the track, not an index into the group. The frame must lie in [startFrame,
    // endFrame), since nothing is checked here.
    static float fundamentalAt(const HarmonicGroup& g, std::int32_t frame) {
        return g.fundamental[static_cast<std::size_t>(frame - g.startFrame)];
    }
    static float amplitudeAt(const HarmonicGroup& g, int k, std::int32_t frame) {
        return g.harmonics[k]->amplitudes[frame - g.startFrame];
    }
};

TEST_F(GroupStoreTest, MergeKeepsTheEarlierPartAndFollowsTheRulesForOverlapsAndGaps) {
    struct Case {
        const char* name;
        std::int32_t aStart, aLength, bStart, bLength;
        std::int32_t end;           // the merged end
        std::int32_t secondFrom;    // first frame holding the later part's values (end: none)
        std::int32_t gapFrom, gapTo;  // silent gap frames
    };
    // In the long overlap, frames 50 to 199 are shared, but the first group keeps its values up to
    // frame 129, as 200 - 70 = 130. In the short one the 40 shared frames are under the limit, so
    // the later part takes over at its own start, 60. A second group lying inside the first leaves
    // no trace.
    const Case cases[] = {
        {"second inside the first", 0, 100, 20, 30, 100, 100, 0, 0},
        {"short overlap", 0, 100, 60, 80, 140, 60, 0, 0},
        // Only the last 0.7 s (70 frames) of the first give way.
        {"long overlap", 0, 200, 50, 250, 300, 130, 0, 0},
        {"gap", 0, 10, 15, 10, 25, 15, 10, 15},
        {"second first", 40, 20, 0, 50, 60, 40, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because a merge changes the kept group and empties the other.
        HarmonicGroup a = makeGroup(c.aStart, c.aLength, 100.0f, 8.0f);
        HarmonicGroup b = makeGroup(c.bStart, c.bLength, 200.0f, 4.0f);
        HarmonicGroup* kept = nullptr;
        ASSERT_TRUE(mergeHarmonicGroups(currentTrackRecord(), a, b, &kept));
        HarmonicGroup& other = kept == &a ? b : a;
        // The group that starts earlier survives, whichever argument it was.
        EXPECT_EQ(kept, c.bStart < c.aStart ? &b : &a);
        EXPECT_TRUE(other.fundamental.empty());
        EXPECT_EQ(kept->startFrame, std::min(c.aStart, c.bStart));
        ASSERT_EQ(kept->endFrame, c.end);
        const float firstF = kept == &b ? 200.0f : 100.0f;
        const float secondF = kept == &b ? 100.0f : 200.0f;
        for (std::int32_t f = kept->startFrame; f < kept->endFrame; ++f) {
            SCOPED_TRACE(f);
            if (f >= c.gapFrom && f < c.gapTo) {
                // The gap holds on to the fundamental of the first part, while amplitudes and
                // bands are zero. The pitch line therefore runs on through the silence.
                EXPECT_EQ(fundamentalAt(*kept, f), 100.0f);
                EXPECT_EQ(amplitudeAt(*kept, 3, f), 0.0f);
                EXPECT_EQ(kept->harmonics[3]->lowBins[f - kept->startFrame], 0);
            } else if (f >= c.secondFrom) {
                EXPECT_EQ(fundamentalAt(*kept, f), secondF);
                // The harmonic at k = 1 has half the group's level: 4 / 2 = 2 for the 200 Hz group
                // and 8 / 2 = 4 for the 100 Hz one. This shows that amplitudes moved along with
                // the fundamental.
                EXPECT_FLOAT_EQ(amplitudeAt(*kept, 1, f), secondF == 200.0f ? 2.0f : 4.0f);
            } else {
                EXPECT_EQ(fundamentalAt(*kept, f), firstF);
            }
        }
    }
}

TEST_F(GroupStoreTest, MergeTiesKeepTheFirstArgumentAndCarryTheFlags) {
    // Both start at frame 0, so the start cannot decide and the first argument wins, although it
    // is the shorter one. Its end must then grow from 15 to 30.
    HarmonicGroup a = makeGroup(0, 15, 100.0f, 1.0f);
    HarmonicGroup b = makeGroup(0, 30, 100.0f, 1.0f);
    a.flags = kGroupNoSeriesFit;
    b.flags = kGroupNoSeriesFit | kGroupLastSliceMark;
    HarmonicGroup* kept = nullptr;
    ASSERT_TRUE(mergeHarmonicGroups(currentTrackRecord(), a, b, &kept));
    EXPECT_EQ(kept, &a);
    EXPECT_EQ(a.endFrame, 30);
    // Longer than 0.2 s: it has a series fit after all.
    EXPECT_EQ(a.flags & kGroupNoSeriesFit, 0);
    // This mark was set on b alone, so it must have been taken over from the group that was
    // emptied.
    EXPECT_NE(a.flags & kGroupLastSliceMark, 0);

    HarmonicGroup c = makeGroup(0, 10, 100.0f, 1.0f);
    HarmonicGroup d = makeGroup(5, 10, 100.0f, 1.0f);
    c.flags = d.flags = kGroupNoSeriesFit;
    // The pointer to the kept group may be left out. Here c starts first and is the one to
    // inspect.
    ASSERT_TRUE(mergeHarmonicGroups(currentTrackRecord(), c, d));
    EXPECT_NE(c.flags & kGroupNoSeriesFit, 0);  // 15 frames: not longer than 20
}

TEST_F(GroupStoreTest, ADuplicateIsADeepCopyWithTheNextSerial) {
    // The counter holds the next serial to hand out: the copy receives 41 and the counter moves on
    // to 42.
    trackDocument().groupIdCounter = 41;
    HarmonicGroup source = makeGroup(7, 12, 150.0f, 3.0f);
    source.chainId = 9;
    source.flags = kGroupFromSlices;
    source.harmonics[2]->selected = 1;
    HarmonicGroup copy;
    ASSERT_TRUE(duplicateHarmonicGroup(source, copy));
    EXPECT_EQ(copy.groupId, 41);
    EXPECT_EQ(trackDocument().groupIdCounter, 42);
    EXPECT_EQ(copy.startFrame, 7);
    EXPECT_EQ(copy.endFrame, 19);
    EXPECT_EQ(copy.chainId, 9);
    EXPECT_EQ(copy.flags, kGroupFromSlices);
    EXPECT_EQ(copy.harmonics[2]->selected, 1);
    // Compares through the access functions by track frame, which also confirms that the copy's
    // start frame fits its arrays.
    for (std::int32_t f = 7; f < 19; ++f)
        for (int k : {0, 5, 31}) {
            EXPECT_EQ(harmonicAmplitudeAtFrame(&copy, k, f, false), harmonicAmplitudeAtFrame(&source, k, f, false));
            EXPECT_EQ(harmonicLowBinAtFrame(&copy, k, f), harmonicLowBinAtFrame(&source, k, f));
        }
    // Writing to the copy must not reach the source. Shared harmonic storage would show up here as
    // 99 in place of 3.
    copy.harmonics[0]->amplitudes[0] = 99.0f;
    copy.fundamental[0] = 1.0f;
    EXPECT_EQ(source.harmonics[0]->amplitudes[0], 3.0f);
    EXPECT_EQ(source.fundamental[0], 150.0f);
}

// A group's instrument matches, profiles and characteristics belong to it:
// a duplicate carries them, and a merge keeps those of the part it keeps
// whichever argument that is.
TEST_F(GroupStoreTest, DuplicatesAndMergesCarryTheTimbre) {
    // Marks a few entries, among them high indices such as 31 and 28, so that a copy which stops
    // early is noticed. Halves of the small whole values used are exact in float, which allows
    // plain equality below.
    const auto stamp = [](HarmonicGroup& g, float v) {
        g.timbre.instrumentCandidates[1] = {static_cast<std::int32_t>(v), 17};
        g.timbre.harmonicProfileBySum[0] = v;
        g.timbre.harmonicProfileByMax[31] = v;
        g.timbre.characteristics[28] = {v, v / 2.0f};
    };
    const auto expectStamp = [](const HarmonicGroup& g, float v) {
        EXPECT_EQ(g.timbre.instrumentCandidates[1].trainingGroupId, static_cast<std::int32_t>(v));
        EXPECT_EQ(g.timbre.instrumentCandidates[1].score, 17);
        // Candidate 0 is never stamped and must still have its initial score of 255.
        EXPECT_EQ(g.timbre.instrumentCandidates[0].score, 255);
        EXPECT_EQ(g.timbre.harmonicProfileBySum[0], v);
        EXPECT_EQ(g.timbre.harmonicProfileByMax[31], v);
        EXPECT_EQ(g.timbre.characteristics[28].mean, v);
        EXPECT_EQ(g.timbre.characteristics[28].deviation, v / 2.0f);
    };

    HarmonicGroup source = makeGroup(0, 10, 100.0f, 1.0f);
    stamp(source, 5.0f);
    HarmonicGroup copy;
    ASSERT_TRUE(duplicateHarmonicGroup(source, copy));
    expectStamp(copy, 5.0f);
    EXPECT_TRUE(hasCharacteristicData(copy));

    // Early covers frames 0 to 19 and late 10 to 39. In both argument orders early is kept, grows
    // to frame 40 and retains its own stamp of 3, not the 7 of the absorbed group.
    for (const bool laterFirst : {false, true}) {
        SCOPED_TRACE(laterFirst);
        HarmonicGroup early = makeGroup(0, 20, 100.0f, 1.0f);
        HarmonicGroup late = makeGroup(10, 30, 100.0f, 1.0f);
        stamp(early, 3.0f);
        stamp(late, 7.0f);
        HarmonicGroup* kept = nullptr;
        ASSERT_TRUE(laterFirst ? mergeHarmonicGroups(currentTrackRecord(), late, early, &kept) : mergeHarmonicGroups(currentTrackRecord(), early, late, &kept));
        ASSERT_EQ(kept, &early);
        EXPECT_EQ(kept->endFrame, 40);
        expectStamp(*kept, 3.0f);
    }
}

TEST_F(GroupStoreTest, DeletingSelectedHarmonicsDeletesOnlyTheGroupsLeftEmpty) {
    ASSERT_TRUE(allocateSongGroups(false));
    std::vector<HarmonicGroup>& list = harmonicGroupLists().songGroups;
    for (int i = 0; i < 4; ++i) {
        // The fundamentals 100 to 103 identify the groups once deletion has shifted their
        // positions.
        list.push_back(makeGroup(i * 10, 5, 100.0f + i, 1.0f));
        list.back().harmonicCount = 3;
    }
    // Group 0 loses one of three; groups 1 and 2 (adjacent) lose all; group
    // 3 keeps everything.
    list[0].harmonics[1]->selected = 1;
    // Two neighbouring groups are emptied on purpose: a walk that steps on after erasing an entry
    // would skip the second one.
    for (int g : {1, 2})
        for (int k = 0; k < 3; ++k) list[g].harmonics[k]->selected = 1;
    deleteHarmonicGroups(true, false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].fundamental[0], 100.0f);
    EXPECT_EQ(list[0].harmonicCount, 2);
    // The remaining harmonics close up, so number 3 moves to index 1 and keeps its number.
    EXPECT_EQ(list[0].harmonics[1]->number, 3);
    EXPECT_EQ(list[1].fundamental[0], 103.0f);
    EXPECT_EQ(list[1].harmonicCount, 3);

    deleteHarmonicGroupAt(5, false);  // past the count: nothing
    EXPECT_EQ(list.size(), 2u);
    // Remembered while the list still holds two groups, to be compared after the second allocation
    // call.
    const HarmonicGroup* storage = list.data();
    ASSERT_TRUE(allocateSongGroups(true));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.data(), storage);  // emptied, not reallocated
    // With this capacity the vector can be filled to kMaxSongGroups without moving its elements,
    // so pointers to groups in it stay valid while it grows.
    EXPECT_GE(list.capacity(), kMaxSongGroups);
}

}  // namespace
}  // namespace cx::test
