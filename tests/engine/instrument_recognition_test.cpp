/*
 * Exercises the matching of harmonic groups to stored training samples, from the pitch ranges and
 * the index sort up to a recognition rate over synthetic instruments. Tests that need a database
 * store generated groups first, and the index checks rely on trainingGroups() keeping the order of
 * those calls. Calibration then fills a score and a threshold per characteristic on the samples,
 * and matching writes sample ids and scores into the candidate slots of a group. The database and
 * the recognition switch are shared state, so calibration runs after the last store and the
 * fixture resets around each database test.
 */
#include "engine/instruments/instrument_recognition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "engine/groups/group_store.h"
#include "platform/ui_bridge.h"
#include "tests/engine/timbre_fixture.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx::test {
namespace {

// The recognition state is reset on both sides of a test because one test turns the recognition
// switch on, while the same test first relies on finding it off.
class InstrumentRecognitionTest : public TrainingDatabaseFixture {
protected:
    void SetUp() override {
        TrainingDatabaseFixture::SetUp();
        resetInstrumentRecognitionState();
    }
    void TearDown() override {
        TrainingDatabaseFixture::TearDown();
        resetInstrumentRecognitionState();
    }

    // Different seeds give samples of one profile different random variation. The ASSERT inside
    // this helper returns only from the helper, so a failed store marks the test as failed but the
    // test body still runs on.
    void store(int pitch, const HarmonicProfile& profile, int family, int type, unsigned seed) {
        HarmonicGroup g = makeProfileGroup(pitch, profile, 24, seed, 0.15);
        ASSERT_TRUE(storeGroupAsTrainingSample(g, {u"sample", static_cast<std::uint8_t>(family),
                                                   static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(pitch), 0}));
    }
};

TEST(InstrumentRecognitionTables, PitchRangesAndLocalWindow) {
    struct Case {
        int family, type, low, high;
    };
    // The chooser's numbering: piano, harpsichord, violin, flute, trumpet,
    // bass guitar, drums, harmonica, then pairs the chooser does not have.
    const Case cases[] = {{0, 0, 21, 108}, {0, 2, 29, 89},  {1, 0, 55, 107}, {2, 1, 59, 98},  {3, 0, 54, 84},
                          {4, 2, 28, 77},  {6, 0, 0, 0},    {8, 2, 60, 86},  {8, 3, 21, 108}, {9, 0, 21, 108}};
    for (const Case& c : cases) {
        const auto [low, high] = instrumentPitchRange(c.family, c.type);
        EXPECT_EQ(low, c.low) << c.family << "/" << c.type;
        EXPECT_EQ(high, c.high) << c.family << "/" << c.type;
    }
    // The window is 17 semitones wide, inclusive: 77 - 60 = 17 passes and 78 - 60 = 18 does not.
    // The swapped call checks that a sample below the sound is held to the same limit.
    EXPECT_TRUE(pitchesWithinLocalRange(60, 77));
    EXPECT_FALSE(pitchesWithinLocalRange(60, 78));
    EXPECT_FALSE(pitchesWithinLocalRange(78, 60));
}

TEST(InstrumentRecognitionTables, QuickSortOrdersIndexesByKeyAndReportsADeepStack) {
    std::mt19937 random(5);
    // Four inputs of 30 keys: all equal, ascending, descending, and random with only seven
    // distinct values (0 to 3 in steps of 0.5), so that the last one is full of duplicates.
    std::vector<std::vector<float>> tables = {std::vector<float>(30, 4.0f), {}, {}, {}};
    for (int i = 0; i < 30; ++i) {
        tables[1].push_back(static_cast<float>(i));
        tables[2].push_back(static_cast<float>(30 - i));
        tables[3].push_back(static_cast<float>(random() % 7) * 0.5f);
    }
    for (const std::vector<float>& keys : tables) {
        std::vector<int> idx(keys.size());
        std::iota(idx.begin(), idx.end(), 0);
        ASSERT_TRUE(quickSortXRefTable(keys.data(), idx.data(), static_cast<int>(keys.size())));
        // The keys stay where they are and only the indexes move, so order alone would not prove
        // the result: a repeated index could also look sorted. Comparing the sorted indexes with
        // 0..29 rules out lost or doubled entries.
        std::vector<int> sorted = idx;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> all(idx.size());
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(sorted, all);  // a permutation
        for (std::size_t i = 1; i < idx.size(); ++i) EXPECT_LE(keys[idx[i - 1]], keys[idx[i]]);
    }
    // Equal keys keep a fixed order: the first pivot stays first.
    std::vector<int> idx(30);
    std::iota(idx.begin(), idx.end(), 0);
    quickSortXRefTable(tables[0].data(), idx.data(), 30);
    EXPECT_EQ(idx[0], 0);
    // Sorted input needs one segment per entry: 40 entries overflow the stack.
    std::vector<float> many(40);
    std::iota(many.begin(), many.end(), 0.0f);
    std::vector<int> manyIdx(40);
    std::iota(manyIdx.begin(), manyIdx.end(), 0);
    EXPECT_FALSE(quickSortXRefTable(many.data(), manyIdx.data(), 40));
}

TEST_F(InstrumentRecognitionTest, TwoCloseSamplesOfOneInstrumentOutrankOneCloserSampleOfAnother) {
    store(60, inverseN, 9, 0, 1);
    store(62, inverseN, 9, 0, 2);
    store(61, oddHarmonicsOnly, 9, 1, 3);
    // The first field is the database index and the third the distance ratio, where lower is
    // better. Index 2 is the only sample of type 1 and keeps its 0.4. Indexes 0 and 1 share an
    // instrument, so each is multiplied by the other's ratio: 0.5 * 0.6 = 0.3 for both, which
    // beats the closer single sample.
    const std::vector<RecognitionCandidate> found = {{2, 0, 0.4f, 0}, {0, 0, 0.5f, 0}, {1, 2, 0.6f, 1}};
    EXPECT_NEAR(adjustedCandidateScore(found, 0), 0.4f, 1e-6);
    EXPECT_NEAR(adjustedCandidateScore(found, 1), 0.3f, 1e-6);
    EXPECT_NEAR(adjustedCandidateScore(found, 2), 0.3f, 1e-6);
    // A same-instrument ratio of 1 or more does not lower the score.
    const std::vector<RecognitionCandidate> far = {{0, 0, 0.5f, 0}, {1, 0, 1.5f, 0}};
    EXPECT_NEAR(adjustedCandidateScore(far, 0), 0.5f, 1e-6);
    // The factor works in one direction here: 1.5 is left out of the first score, but the poor
    // candidate still gains from the good one, 1.5 * 0.5 = 0.75.
    EXPECT_NEAR(adjustedCandidateScore(far, 1), 0.75f, 1e-6);
}

TEST_F(InstrumentRecognitionTest, EmptyDatabaseOrPitchOutsideEveryRangeGivesEmptySlots) {
    HarmonicGroup g = makeProfileGroup(60, inverseN, 20, 4, 0.1);
    // A stale entry is planted so that the test also proves that matching clears old slots when it
    // finds nothing. An empty slot is id 0 with score 255.
    g.timbre.instrumentCandidates[0] = {7, 3};
    matchGroupToInstruments(g);
    for (const InstrumentCandidate& c : g.timbre.instrumentCandidates) {
        EXPECT_EQ(c.trainingGroupId, 0);
        EXPECT_EQ(c.score, 255);
    }
    // Family 0 type 0 plays 74 .. 108; a sound at 60 finds nothing in either pass.
    store(76, inverseN, 0, 0, 5);
    store(80, oddHarmonicsOnly, 0, 1, 6);
    calibrateTrainingSamples();
    TrainingGroupInfo d;
    d.pitch = 60;
    computeGroupCharacteristics(g, &d);
    std::vector<RecognitionCandidate> out(8);
    // The in-range pass is called directly first, so that its count of 0 is seen on its own before
    // the full matching is checked through the slots.
    EXPECT_EQ(matchGroupInstrument(d, out, kMatchInRange, -1), 0);
    matchGroupToInstruments(g);
    EXPECT_EQ(g.timbre.instrumentCandidates[0].trainingGroupId, 0);
    EXPECT_EQ(g.timbre.instrumentCandidates[0].score, 255);
}

TEST_F(InstrumentRecognitionTest, CalibrationWithoutAnotherInstrumentNearbyScoresFourAndOnlyTheSecondPassMatches) {
    store(60, inverseN, 9, 0, 1);
    store(63, inverseN, 9, 0, 2);
    store(90, oddHarmonicsOnly, 9, 1, 3);  // 27 semitones away
    // Marked inactive by hand to show that calibration clears the flag again.
    trainingGroups()[0].sampleDescriptor->styleBits |= kSampleInactive;
    calibrateTrainingSamples();
    const TrainingGroupInfo& a = *trainingGroups()[0].sampleDescriptor;
    EXPECT_EQ(a.styleBits & kSampleInactive, 0u);
    // The other instrument is 30 semitones from this sample, outside the 17 of the local window,
    // so there is nothing to tell it apart from and each characteristic gets the fixed score 4.
    for (int k = 0; k < kTimbreCharacteristics; ++k) EXPECT_EQ(a.calibration[static_cast<std::size_t>(k)].score, 4.0f) << k;
    // Threshold: the largest distance to the same instrument.
    const TrainingGroupInfo& b = *trainingGroups()[1].sampleDescriptor;
    // Only one other sample of the instrument lies in the window (63 against 60), so the largest
    // distance is simply the distance of this pair.
    EXPECT_FLOAT_EQ(a.calibration[kSpectralCentroid].threshold, characteristicDistance(a, b, kSpectralCentroid));
    // A characteristic without a formula: every distance 0, threshold 0.
    EXPECT_EQ(a.calibration[5].threshold, 0.0f);
    // The lone sample has no local neighbour at all.
    EXPECT_EQ(trainingGroups()[2].sampleDescriptor->calibration[kSpectralCentroid].threshold, -1.0f);

    HarmonicGroup g = makeProfileGroup(61, inverseN, 24, 9, 0.15);
    TrainingGroupInfo d;
    d.pitch = 61;
    computeGroupCharacteristics(g, &d);
    std::vector<RecognitionCandidate> out(4);
    const int n = matchGroupInstrument(d, out, kMatchLocalPitch, -1);
    ASSERT_GT(n, 0);
    // The count is bounded by the size of the output vector, which the caller chooses.
    EXPECT_LE(n, 4);
    EXPECT_EQ(out[0].position, 0);  // pass 1 stops at the first position with a hit
    // Index 0 or 1 is the instrument at 60 and 63; the sample at 90 is 29 semitones away from the
    // sound.
    EXPECT_LT(out[0].index, 2);
}

// Four synthetic instruments with distinct harmonic profiles, trained at
// every third pitch of an octave and a half; held-out notes at the pitches
// between, with other random variation, are recognised by their best slot.
TEST_F(InstrumentRecognitionTest, HeldOutNotesOfSyntheticInstrumentsAreRecognised) {
    const HarmonicProfile profiles[] = {oddHarmonicsOnly, inverseN, inverseNSquared, formantAt1200};
    unsigned seed = 100;
    for (int type = 0; type < 4; ++type)
        for (int pitch = 55; pitch <= 76; pitch += 3) store(pitch, profiles[type], 9, type, seed++);
    calibrateTrainingSamples();

    int right = 0, total = 0;
    for (int type = 0; type < 4; ++type) {
        for (int pitch = 56; pitch <= 76; pitch += 3) {
            for (int variant = 0; variant < 2; ++variant) {
                // Pitches 56, 59 .. 74 plus a variant of 0 or 1 fall between the trained ones, and
                // the seeds lie above the training seeds, so no training note is repeated. That
                // makes 7 * 2 * 4 = 56 notes.
                HarmonicGroup g = makeProfileGroup(pitch + variant, profiles[type], 24, 1000 + seed++, 0.15);
                matchGroupToInstruments(g);
                const TrainingGroupInfo* best = sampleWithId(g.timbre.instrumentCandidates[0].trainingGroupId);
                ++total;
                // A null result, when no sample has the id in the slot, counts as a miss instead
                // of stopping the run.
                if (best && best->type == type) ++right;
            }
        }
    }
    const double accuracy = static_cast<double>(right) / total;
    RecordProperty("top1_accuracy", std::to_string(accuracy));
    std::printf("synthetic instruments: top-1 %d of %d (%.3f)\n", right, total, accuracy);
    // With 56 notes, 0.8 means at least 45 right answers.
    EXPECT_GE(accuracy, 0.8);
}

TEST_F(InstrumentRecognitionTest, ManualAssignmentPutsTheNearestSampleOfTheInstrumentFirst) {
    store(50, inverseN, 2, 3, 1);
    store(66, inverseN, 2, 3, 2);
    // This sample has exactly the pitch of the song groups but is of another type, so choosing by
    // pitch alone would pick it. Within 2/3 the sample at 66 wins, 2 semitones away against 14.
    store(64, oddHarmonicsOnly, 2, 4, 3);
    auto& songs = harmonicGroupLists().songGroups;
    songs.push_back(makeProfileGroup(64, inverseN, 10));
    songs.push_back(makeProfileGroup(64, inverseN, 10));
    // One selected harmonic is enough to make the group count as selected.
    songs[0].harmonics[0]->selected = 1;
    songs[0].timbre.instrumentCandidates = {{{5, 10}, {6, 20}, {7, 30}, {8, 40}}};
    assignInstrumentToSelectedGroups(2, 3);
    const auto& slots = songs[0].timbre.instrumentCandidates;
    EXPECT_EQ(slots[0].trainingGroupId, trainingGroups()[1].sampleDescriptor->id);
    EXPECT_EQ(slots[0].score, 0);
    // The old candidates move down one slot and the last, id 8, drops out.
    EXPECT_EQ(slots[1].trainingGroupId, 5);
    EXPECT_EQ(slots[3].trainingGroupId, 7);
    EXPECT_EQ(songs[1].timbre.instrumentCandidates[0].trainingGroupId, 0);  // not selected
    // This function takes sample ids, while the next two calls take database positions, where the
    // no-group value matches nothing.
    EXPECT_TRUE(groupIdsSameInstrument(trainingGroups()[0].sampleDescriptor->id, trainingGroups()[1].sampleDescriptor->id));
    EXPECT_FALSE(databaseGroupsSameInstrument(0, 2));
    EXPECT_FALSE(databaseGroupsSameInstrument(0, kNoDatabaseGroup));
    // With the switch off the whole-song assignment leaves the groups alone.
    assignInstrumentsToAllGroups();
    EXPECT_EQ(songs[1].timbre.instrumentCandidates[0].score, 255);
    instrumentRecognitionState().instrumentRecognitionEnabled = true;
    calibrateTrainingSamples();
    assignInstrumentsToAllGroups();
    EXPECT_NE(songs[1].timbre.instrumentCandidates[0].trainingGroupId, 0);
    // The song groups live in a shared list, so they are removed before another test can see them.
    songs.clear();
}

}  // namespace
}  // namespace cx::test
