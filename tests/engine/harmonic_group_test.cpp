/*
 * Checks harmonic groups through values that encode their own position: the fixture's ten-frame
 * song group holds numbers derived from harmonic and frame, so an expected result can be worked
 * out by hand. The tests read and write it through the frame accessors, then resize, cut, move and
 * measure it. Searches and selections go through the shared group lists and hooks, where a mode
 * flag decides which list they work on. Slices, harmonic bands and key lists are built separately,
 * as they need no group.
 */
#include "engine/groups/harmonic_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis/ft_weighting_tables.h"
#include "engine/groups/harmonic_group_access.h"
#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

class HarmonicGroups : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        // The resize test expects this 0.03125 again, as the mark given to newly added frames.
        track(0.03125, 1);
    }
    // A song group over blocks 10..19 with harmonics numbered 1, 2 and one
    // unnumbered at 2.5 times the fundamental; fundamental 100 + frame,
    // amplitude of harmonic h at frame k: (h + 1) x 10 + k.
    static HarmonicGroup songGroup(float b = 0.0f) {
        HarmonicGroup g;
        g.startFrame = 10;
        g.endFrame = 20;
        g.inharmonicity = b;
        g.fundamental.assign(10, 0.0f);
        g.frameMarks.assign(10, 0.0f);
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so
        // cannot be used in a function that returns a group.
        EXPECT_TRUE(allocateSongHarmonics(g, 3, 10));
        g.harmonicCount = 3;
        g.harmonics[0]->number = 1;
        g.harmonics[1]->number = 2;
        // The number stays unset here, which makes the frequency rule use the ratio instead.
        g.harmonics[2]->ratio = 2.5f;
        for (int k = 0; k < 10; ++k) {
            g.fundamental[k] = 100.0f + k;
            for (int h = 0; h < 3; ++h) {
                // Harmonic index 1 at k = 2 (frame 12) gets amplitude 22, low bin 12 and high bin
                // 14.
                g.harmonics[h]->amplitudes[k] = (h + 1) * 10.0f + k;
                g.harmonics[h]->lowBins[k] = static_cast<std::int16_t>(10 * h + k);
                g.harmonics[h]->highBins[k] = static_cast<std::int16_t>(10 * h + k + 2);
            }
        }
        return g;
    }
};

TEST_F(HarmonicGroups, AccessorsClampReadsAndIgnoreWritesOutsideTheGroup) {
    // Frame 12 is k = 2, so the fundamental is 102. The second harmonic then lies at 1.003 x 204 =
    // 204.612 and the unnumbered one at 255. For number 1 the stretch term is zero, which is why
    // the reads of harmonic 0 below expect the bare fundamental despite B.
    HarmonicGroup g = songGroup(0.001f);
    // The frequency rule: numbered ((n^2 - 1) B + 1) (f0 n), unnumbered ratio f0.
    EXPECT_FLOAT_EQ(harmonicFrequencyAtFrame(&g, 1, 12), (3.0f * 0.001f + 1.0f) * (102.0f * 2.0f));
    EXPECT_FLOAT_EQ(harmonicFrequencyAtFrame(&g, 2, 12), 2.5f * 102.0f);
    struct Read {
        std::int32_t frame;
        float fundamental, amplitude;
        std::int16_t low;
    };
    // Frames 5 and 25 lie outside the group and must read as its edge frames, 10 and 19.
    for (const Read r : {Read{5, 100.0f, 20.0f, 10}, Read{10, 100.0f, 20.0f, 10}, Read{19, 109.0f, 29.0f, 19},
                         Read{25, 109.0f, 29.0f, 19}}) {
        SCOPED_TRACE(r.frame);
        EXPECT_FLOAT_EQ(harmonicFrequencyAtFrame(&g, 0, r.frame), r.fundamental);
        EXPECT_FLOAT_EQ(harmonicAmplitudeAtFrame(&g, 1, r.frame, false), r.amplitude);
        EXPECT_EQ(harmonicLowBinAtFrame(&g, 1, r.frame), r.low);
    }
    EXPECT_EQ(harmonicFrequencyAtFrame(&g, 3, 12), 0.0f);  // index at the count
    EXPECT_EQ(harmonicAmplitudeAtFrame(nullptr, 0, 12, false), 0.0f);
    // The weighted read is the plain amplitude 22 times the table value at the frequency cut to a
    // whole number, 204.
    EXPECT_FLOAT_EQ(harmonicAmplitudeAtFrame(&g, 1, 12, true),
                    22.0f * loudnessRootWeighting(static_cast<int>(harmonicFrequencyAtFrame(&g, 1, 12))));

    // The end frame is exclusive, so 9 and 20 are the nearest frames outside the group, and
    // harmonic 3 is the nearest index outside the count. Unlike reads, writes must not be clamped.
    setHarmonicAmplitudeAtFrame(&g, 0, 9, 99.0f);
    setHarmonicAmplitudeAtFrame(&g, 0, 20, 99.0f);
    setHarmonicAmplitudeAtFrame(&g, 3, 12, 99.0f);
    setGroupFrameMark(&g, 9, 5.0f);
    setHarmonicLowBinAtFrame(&g, 0, 20, 99);
    // A clamped write would land in the first or last slot, so the whole range is scanned.
    for (int k = 0; k < 10; ++k) {
        EXPECT_NE(g.harmonics[0]->amplitudes[k], 99.0f);
        EXPECT_EQ(g.frameMarks[k], 0.0f);
        EXPECT_NE(g.harmonics[0]->lowBins[k], 99);
    }
    // Frame 19 is the last one that accepts a write; the read at 30 clamps back to it.
    setHarmonicHighBinAtFrame(&g, 2, 19, 77);
    EXPECT_EQ(harmonicHighBinAtFrame(&g, 2, 30), 77);
    setGroupFrameMark(&g, 11, 4.0f);
    EXPECT_EQ(groupFrameMark(&g, 11), 4.0f);

    // Setting a frequency: harmonic 0 sets the fundamental whatever its
    // number, an unnumbered one its ratio, a numbered one f / n.
    g.harmonics[0]->number = 3;
    // With number 3, dividing by the number would store 146.67 instead of 440.
    setHarmonicFrequencyAtFrame(&g, 0, 13, 440.0f);
    EXPECT_FLOAT_EQ(g.fundamental[3], 440.0f);
    // This relies on the line above having set frame 13 to 440: the ratio becomes 1320 / 440 = 3.
    // The ratio belongs to the whole harmonic, so the change holds for every frame.
    setHarmonicFrequencyAtFrame(&g, 2, 13, 1320.0f);
    EXPECT_FLOAT_EQ(g.harmonics[2]->ratio, 3.0f);
    // Only the number is divided out, not the stretch: 300 / 2 = 150. By the frequency rule,
    // reading it back with B = 0.001 would give 300.9.
    setHarmonicFrequencyAtFrame(&g, 1, 14, 300.0f);
    EXPECT_FLOAT_EQ(g.fundamental[4], 150.0f);
    setHarmonicFrequencyAtFrame(&g, 1, 20, 1.0f);
    EXPECT_FLOAT_EQ(g.fundamental[9], 109.0f);
}

TEST_F(HarmonicGroups, FindingAndSelecting) {
    HarmonicGroup g = songGroup();
    HarmonicGroup other = songGroup();
    // Only the pointers change places; each harmonic keeps its number and data.
    std::swap(other.harmonics[0], other.harmonics[1]);  // numbers 2, 1, 0
    // The result is an index, not a harmonic number, and -1 means not found.
    EXPECT_EQ(findHarmonicByNumber(&g, 2), 1);
    EXPECT_EQ(findHarmonicByNumber(&g, 7), -1);
    EXPECT_EQ(findFundamentalHarmonic(&other), 1);
    EXPECT_TRUE(hasHarmonicNumber(&g, 1));
    // The last argument is an index into the second group, and the result is an index into the
    // first. Here number 2 sits at 0 in one and at 1 in the other. A miss gives
    // kMaxGroupHarmonics, not -1.
    EXPECT_EQ(findMatchingHarmonic(&g, &other, 0), 1);
    EXPECT_EQ(findMatchingHarmonic(&g, &other, 2), kMaxGroupHarmonics);  // unnumbered
    // This case settles which group the index belongs to: read as an index into g it would mean
    // number 1, which the other group does hold.
    other.harmonics[0]->number = 9;
    EXPECT_EQ(findMatchingHarmonic(&g, &other, 0), kMaxGroupHarmonics);  // absent in g

    HarmonicGroupLists& lists = harmonicGroupLists();
    lists.songGroups.push_back(songGroup());
    lists.songGroups.push_back(songGroup());
    lists.trainingGroups.push_back(songGroup());
    int group = 0, harmonic = 0;
    findSelectedHarmonic(group, harmonic);
    EXPECT_EQ(group, -1);
    EXPECT_EQ(harmonic, -1);
    lists.songGroups[1].harmonics[2]->selected = 1;
    findSelectedHarmonic(group, harmonic);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(harmonic, 2);
    EXPECT_TRUE(groupHasSelection(&lists.songGroups[1]));

    // In training mode the operations work on the database list.
    lists.trainingMode = true;
    // The selection in the song list still stands, but the search must not see it now.
    findSelectedHarmonic(group, harmonic);
    EXPECT_EQ(group, -1);
    harmonicGroupHooks().trainingFilter = [](const HarmonicGroup&, int key) { return key == 7; };
    selectGroupsMatchingFilter(7);
    EXPECT_TRUE(groupHasSelection(&lists.trainingGroups[0]));
    // Clearing 0x8001 from 0x8011 leaves 0x0010, so bits outside the mask must survive.
    lists.trainingGroups[0].flags = 0x8011;
    clearGroupFlags(0x8001);
    EXPECT_EQ(lists.trainingGroups[0].flags, 0x0010);
    // Only the list of the current mode is touched; the song group stays selected until it is
    // deselected directly below.
    deselectAllHarmonics();
    EXPECT_FALSE(groupHasSelection(&lists.trainingGroups[0]));
    EXPECT_TRUE(groupHasSelection(&lists.songGroups[1]));
    lists.trainingMode = false;
    deselectGroupHarmonics(&lists.songGroups[1]);
    EXPECT_FALSE(groupHasSelection(&lists.songGroups[1]));
    selectGroupHarmonics(&lists.songGroups[0]);
    EXPECT_EQ(lists.songGroups[0].harmonics[1]->selected, 1);
}

TEST_F(HarmonicGroups, ResizeKeepsTheFirstFramesAndFillsNewOnes) {
    HarmonicGroup g = songGroup();
    // Resizing changes the array lengths but leaves the end frame at 20. Frame 18 is therefore
    // still inside the group's range while its slot, 8, is past the four that remain.
    ASSERT_TRUE(resizeHarmonicGroup(g, 4, false));
    ASSERT_EQ(g.fundamental.size(), 4u);
    EXPECT_EQ(g.harmonics[1]->frames, 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(g.fundamental[k], 100.0f + k);
        EXPECT_EQ(g.harmonics[1]->amplitudes[k], 20.0f + k);
        EXPECT_EQ(g.harmonics[2]->highBins[k], 22 + k);
    }
    // Reads past the shortened arrays give 0, writes go nowhere.
    EXPECT_EQ(harmonicFrequencyAtFrame(&g, 0, 18), 0.0f);
    setHarmonicAmplitudeAtFrame(&g, 0, 18, 5.0f);

    // The end is set by hand to match the four frames kept, 10..13, before the arrays grow again.
    g.endFrame = 14;
    ASSERT_TRUE(resizeHarmonicGroup(g, 8, false));
    EXPECT_EQ(g.harmonicRecords.size(), 3u);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // Frames 0..3 survive both resizes. New frames start at zero except for their marks, which
        // get 0.03125.
        EXPECT_EQ(g.fundamental[k], k < 4 ? 100.0f + k : 0.0f);
        EXPECT_FLOAT_EQ(g.frameMarks[k], k < 4 ? 0.0f : 0.03125f);
        EXPECT_EQ(g.harmonics[2]->amplitudes[k], k < 4 ? 30.0f + k : 0.0f);
        EXPECT_EQ(g.harmonics[0]->lowBins[k], k < 4 ? k : 0);
    }
    EXPECT_FLOAT_EQ(g.harmonics[2]->ratio, 2.5f);
    EXPECT_EQ(g.harmonics[1]->number, 2);

    // A database group: separately allocated harmonics and a fresh descriptor.
    HarmonicGroup db;
    db.startFrame = 0;
    db.endFrame = 2;
    db.fundamental = {1.0f, 2.0f};
    db.frameMarks = {0.0f, 0.0f};
    ASSERT_TRUE(allocateGroupHarmonic(db, 0, 2));
    // A frame count of 0 asks for the default length.
    ASSERT_TRUE(allocateGroupHarmonic(db, 1, 0));
    EXPECT_EQ(db.harmonics[1]->frames, kDefaultGroupFrames);
    db.harmonicCount = 2;
    db.harmonics[0]->amplitudes[1] = 6.0f;
    db.harmonics[0]->number = 4;
    static int made = 0, freed = 0;
    // The hook counts descriptors made and the deleter counts those freed, so the test can follow
    // ownership through the resize and the release.
    harmonicGroupHooks().newSampleDescriptor = [] {
        ++made;
        // The block is raw bytes behind an opaque pointer and must not be read as a
        // TrainingGroupInfo. The deleter casts back to char so that delete[] matches the new[].
        return SampleDescriptor(reinterpret_cast<TrainingGroupInfo*>(new char[8]),
                                [](TrainingGroupInfo* p) { ++freed, delete[] reinterpret_cast<char*>(p); });
    };
    ASSERT_TRUE(resizeHarmonicGroup(db, 3, true));
    EXPECT_EQ(made, 1);
    EXPECT_NE(db.sampleDescriptor.get(), nullptr);
    EXPECT_EQ(db.harmonics[0]->amplitudes[1], 6.0f);
    EXPECT_EQ(db.harmonics[0]->number, 4);
    // After the reallocation the pointer must lead to the harmonic the group owns now, with the
    // values and number carried over.
    EXPECT_EQ(db.harmonics[0], &db.ownHarmonics[0]->harmonic);
    // The descriptor is released together with the frame arrays; harmonic 0 is then freed by its
    // own call.
    freeHarmonicGroupArrays(db, true);
    EXPECT_EQ(freed, 1);
    EXPECT_TRUE(db.fundamental.empty());
    freeGroupHarmonic(db, 0);
    EXPECT_EQ(db.harmonics[0], nullptr);
}

TEST_F(HarmonicGroups, CutFramesFromTheStartOrTheMiddle) {
    HarmonicGroup g = songGroup();
    // A cut at the start moves the start frame, so the remaining frames keep their absolute
    // positions: frame 13 still reads 103.
    cutGroupFrames(g, 10, 3);
    EXPECT_EQ(g.startFrame, 13);
    EXPECT_EQ(g.endFrame, 20);
    EXPECT_EQ(harmonicFrequencyAtFrame(&g, 0, 13), 103.0f);
    EXPECT_EQ(harmonicAmplitudeAtFrame(&g, 1, 19, false), 29.0f);

    cutGroupFrames(g, 15, 2);  // frames 15 and 16 go, the end moves
    EXPECT_EQ(g.startFrame, 13);
    EXPECT_EQ(g.endFrame, 18);
    // After the middle cut the later frames move down by two: frame 15 now holds what was frame
    // 17, and frame 17 what was frame 19.
    EXPECT_EQ(harmonicFrequencyAtFrame(&g, 0, 15), 107.0f);
    EXPECT_EQ(harmonicLowBinAtFrame(&g, 2, 17), 29);

    cutGroupFrames(g, 17, 50);  // held to the frames from 17 on
    EXPECT_EQ(g.endFrame, 17);
    cutGroupFrames(g, 40, 1);  // outside: nothing
    EXPECT_EQ(g.endFrame, 17);
}

TEST_F(HarmonicGroups, MovingAGroupKeepsItsHarmonics) {
    // The harmonic pointers lead into the group's own storage. Growing the vector move-constructs
    // groups and the erase move-assigns them, so both paths must leave the pointers valid.
    std::vector<HarmonicGroup> list;
    for (int i = 0; i < 20; ++i) {
        list.push_back(songGroup());
        list.back().groupId = i;
    }
    list.erase(list.begin());
    for (const HarmonicGroup& g : list)
        for (int h = 0; h < 3; ++h) {
            ASSERT_EQ(g.harmonics[h], &g.harmonicRecords[h]);
            // One block holds the amplitudes of all harmonics end to end, ten frames each.
            ASSERT_EQ(g.harmonics[h]->amplitudes, g.amplitudeBlock.data() + h * 10);
        }
    EXPECT_EQ(list[0].groupId, 1);
    releaseSongHarmonics(list[0]);
    EXPECT_EQ(list[0].harmonics[0], nullptr);
    EXPECT_TRUE(list[0].amplitudeBlock.empty());
}

TEST_F(HarmonicGroups, LevelStatistics) {
    HarmonicGroup g = songGroup();
    // Level at frame k: 10 + k + 20 + k + 30 + k.
    EXPECT_FLOAT_EQ(groupLevelAtFrame(&g, 12), 66.0f);
    // Frame 99 clamps to frame 19: 19 + 29 + 39 = 87.
    EXPECT_FLOAT_EQ(groupLevelAtFrame(&g, 99), 87.0f);
    EXPECT_FLOAT_EQ(peakGroupHarmonicAmplitude(&g), 39.0f);
    EXPECT_FLOAT_EQ(peakHarmonicAmplitude(&g, 2), 29.0f);
    EXPECT_FLOAT_EQ(peakHarmonicAmplitude(&g, 5), 39.0f);  // no such number: the whole group
    // Frames whose level lies in [66, 72] are 12 and 14 (levels 66, 69, 72).
    EXPECT_FLOAT_EQ(meanHarmonicAmplitude(&g, 0, 66.0f, 72.0f, false), 13.0f);
    // Two zero bounds switch the level condition off. The mean then covers all ten frames, 10 to
    // 19, giving 14.5.
    EXPECT_FLOAT_EQ(meanHarmonicAmplitude(&g, 0, 0.0f, 0.0f, false), 14.5f);
    // When no frame qualifies the mean is 0, not a division by zero.
    EXPECT_EQ(meanHarmonicAmplitude(&g, 0, 1000.0f, 2000.0f, false), 0.0f);
    EXPECT_FLOAT_EQ(maxMeanHarmonicAmplitude(&g, 0.0f, 0.0f, false), 34.5f);
    EXPECT_FLOAT_EQ(sumMeanHarmonicAmplitudes(&g, 0.0f, 0.0f, false), 14.5f + 24.5f + 34.5f);

    GroupSlice a{}, b{};
    a.peakCount = 3;
    b.peakCount = 1;
    // The peaks of a are 10, 20 and 30, so its sum is 60, against 4 for b. A sum from index 1
    // gives 50.
    for (int j = 0; j < 3; ++j) a.peaks[j].amplitude = 10.0f * (j + 1);
    b.peaks[0].amplitude = 4.0f;
    EXPECT_FLOAT_EQ(sliceAmplitudeSum(a, 1), 50.0f);
    EXPECT_FLOAT_EQ(sliceAmplitudeSum(a, 5), 0.0f);
    const std::vector<const GroupSlice*> slices = {&a, nullptr, &b};
    // The null slice counts neither in the sum nor in the divisor: (10 + 4) / 2 = 7.
    EXPECT_FLOAT_EQ(meanSlicePeakAmplitude(slices, 0, 0.0f, 0.0f), 7.0f);
    EXPECT_FLOAT_EQ(meanSlicePeakAmplitude(slices, 2, 0.0f, 0.0f), 30.0f);  // only a has a third peak
    EXPECT_FLOAT_EQ(meanSlicePeakAmplitude(slices, 0, 50.0f, 70.0f), 10.0f);  // b's sum lies outside
    EXPECT_FLOAT_EQ(maxMeanSlicePeakAmplitude(slices, 0.0f, 0.0f), 30.0f);
    EXPECT_FLOAT_EQ(sumMeanSlicePeakAmplitudes(slices, 0.0f, 0.0f), 7.0f + 20.0f + 30.0f);

    // A numbered slice peak lies at ((n^2 - 1) B + 1) (f0 n) + offset.
    a.f0 = 100.0f;
    a.inharmonicity = 0.001f;
    // Number 3 gives 1.008 x 300 + 1.5 = 303.9. Peak 1 has no number, so its offset is the whole
    // frequency.
    a.peaks[2].number = 3;
    a.peaks[2].offset = 1.5f;
    a.peaks[1].offset = 222.0f;
    EXPECT_FLOAT_EQ(sliceHarmonicFrequency(a, 2), (8.0f * 0.001f + 1.0f) * 300.0f + 1.5f);
    EXPECT_FLOAT_EQ(sliceHarmonicFrequency(a, 1), 222.0f);
}

TEST_F(HarmonicGroups, MeanFrequencyOfAHarmonicBand) {
    // Fine bins of 2 Hz from 16 Hz: bin c is centred at 17 + 2c.
    std::vector<float> amplitudes(20, 0.0f);
    // The mean weights each bin by its squared amplitude: (1 x 27 + 4 x 29) / 5 = 28.6. The
    // amplitude sum is unsquared, 1 + 2 = 3, and bin 7 enters neither.
    amplitudes[5] = 1.0f;
    amplitudes[6] = 2.0f;
    amplitudes[7] = 0.04f;  // too small to count
    std::vector<float> offsets(20, 0.5f);
    std::vector<HarmonicBinStatistics> stats(2);
    stats[1].lowBin = 4;
    stats[1].highBin = 8;
    harmonicMeanFrequency(stats, 1, amplitudes, offsets);
    const float expected = (1.0f * 27.0f + 4.0f * 29.0f) / 5.0f;
    EXPECT_FLOAT_EQ(stats[1].frequency, expected);
    EXPECT_FLOAT_EQ(stats[1].adjustedFrequency, expected + 0.5f);
    EXPECT_FLOAT_EQ(stats[1].amplitudeSum, 3.0f);
    // Too little in the band: the middle bin stands in.
    amplitudes[6] = 0.0f;
    // The middle of bins 4..8 is bin 6, centred at 29 Hz. The amplitude sum must also drop to 0
    // rather than keep the 3 from the first call.
    amplitudes[5] = 0.3f;
    harmonicMeanFrequency(stats, 1, amplitudes, offsets);
    EXPECT_FLOAT_EQ(stats[1].frequency, 29.0f);
    EXPECT_FLOAT_EQ(stats[1].adjustedFrequency, 29.5f);
    EXPECT_EQ(stats[1].amplitudeSum, 0.0f);
}

TEST_F(HarmonicGroups, KeyLists) {
    std::vector<KeyList> lists(2);
    lists[0] = KeyList{};
    lists[0].low = 10;
    lists[0].high = 20;
    lists[1] = KeyList{};
    // List 1 is filled to capacity here and serves again at the end as a destination with no room.
    for (int k = 0; k < kKeyListCapacity; ++k) ASSERT_TRUE(addUniqueKey(lists, 1, 1000 + k));
    // A key already present succeeds even in a full list, so the duplicate check has to come
    // before the capacity check.
    EXPECT_TRUE(addUniqueKey(lists, 1, 1000));  // already there
    EXPECT_FALSE(addUniqueKey(lists, 1, 5));     // full
    EXPECT_FALSE(addUniqueKey(lists, 7, 5));     // no such list
    // Adding does not enforce the range 10..20: 3 and 30 go in and leave only with the move below,
    // which keeps the order of both lists.
    for (int key : {12, 3, 15, 30}) addUniqueKey(lists, 0, key);

    std::vector<KeyList> others(1);
    others[0] = KeyList{};
    moveOutOfRangeKeys(lists, 0, others, 0);
    ASSERT_EQ(lists[0].count, 2);
    EXPECT_EQ(lists[0].keys[0], 12);
    EXPECT_EQ(lists[0].keys[1], 15);
    ASSERT_EQ(others[0].count, 2);
    EXPECT_EQ(others[0].keys[0], 3);
    EXPECT_EQ(others[0].keys[1], 30);
    // A key that cannot move stays where it was.
    lists[0].keys[lists[0].count++] = 40;
    // Source and destination may be lists of the same vector. List 1 is full, so 40 stays in list
    // 0 although it is out of range.
    moveOutOfRangeKeys(lists, 0, lists, 1);
    EXPECT_EQ(lists[0].count, 3);
}

}  // namespace
}  // namespace cx::test
