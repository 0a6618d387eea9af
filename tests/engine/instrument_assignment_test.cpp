// The group pipeline's instrument step over the slice memory: chains get the
// four best training samples and voice numbers, short chains go.
#include <gtest/gtest.h>

#include "engine/groups/group_store.h"
#include "engine/instruments/instrument_recognition.h"
#include "tests/engine/slice_memory_fixture.h"
#include "tests/engine/timbre_fixture.h"

namespace cx::test {
namespace {

class InstrumentAssignment : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        resetTrainingDatabase();
        resetInstrumentRecognitionState();
        installTrainingDatabaseHooks();
    }
    void TearDown() override {
        resetTrainingDatabase();
        resetInstrumentRecognitionState();
        SliceMemoryTest::TearDown();
    }

    // A chain of 8-peak slices shaped by the profile over frames [from, to).
    static void addShaped(std::int32_t from, std::int32_t to, float f0, const HarmonicProfile& profile) {
        for (std::int32_t f = from; f < to; ++f) {
            GroupSlice& s = addSlice(f, f0, 1000.0f, 8);
            for (int p = 0; p < 8; ++p) s.peaks[p].amplitude = static_cast<float>(1000.0 * profile(p + 1, f0));
        }
    }
};

TEST_F(InstrumentAssignment, ChainsGetTheirInstrumentAndVoicesOnlyWithTheSwitchOn) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        resetTrainingDatabase();
        installTrainingDatabaseHooks();
        // Two instruments at the pitches of the two chains.
        for (int pitch : {55, 64}) {
            HarmonicGroup odd = makeProfileGroup(pitch, oddHarmonicsOnly, 20, static_cast<unsigned>(pitch), 0.1);
            HarmonicGroup soft = makeProfileGroup(pitch, inverseNSquared, 20, static_cast<unsigned>(pitch) + 1, 0.1);
            for (HarmonicGroup* g : {&odd, &soft})
                for (int h = 8; h < 16; ++h) g->harmonics[static_cast<std::size_t>(h)]->number = 0;  // 8 like the slices
            ASSERT_TRUE(storeGroupAsTrainingSample(odd, {u"odd", 9, 0, static_cast<std::uint8_t>(pitch), 0}));
            ASSERT_TRUE(storeGroupAsTrainingSample(soft, {u"soft", 9, 1, static_cast<std::uint8_t>(pitch), 0}));
        }
        calibrateTrainingSamples();
        instrumentRecognitionState().instrumentRecognitionEnabled = on;
        track(0.01, 80);
        addShaped(5, 45, 196.0f, oddHarmonicsOnly);
        addShaped(5, 45, 330.0f, inverseNSquared);
        addSteady(10, 13, 1500.0f, 100.0f);  // too short: removed either way
        assignInstrumentsInRange(currentTrackRecord(), 0, 30);
        EXPECT_EQ(sliceNear(11, 1500.0f), nullptr);
        const GroupSlice* odd = sliceNear(20, 196.0f);
        const GroupSlice* soft = sliceNear(20, 330.0f);
        ASSERT_TRUE(odd && soft);
        if (!on) {
            EXPECT_EQ(odd->instrumentCandidates[0].trainingGroupId, -1);
            EXPECT_EQ(odd->instrumentCandidates[0].score, 255);
            EXPECT_EQ(odd->voice, 0);
            continue;
        }
        const TrainingGroupInfo* a = sampleWithId(odd->instrumentCandidates[0].trainingGroupId);
        const TrainingGroupInfo* b = sampleWithId(soft->instrumentCandidates[0].trainingGroupId);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->type, 0);
        EXPECT_EQ(b->type, 1);
        EXPECT_EQ(odd->sampleId, odd->instrumentCandidates[0].trainingGroupId);
        // Every slice of a chain carries the same slots, and the two chains
        // that start together get voices 1 and 2.
        EXPECT_EQ(sliceNear(40, 196.0f)->instrumentCandidates[0].trainingGroupId,
                  odd->instrumentCandidates[0].trainingGroupId);
        EXPECT_EQ(std::min(odd->voice, soft->voice), 1);
        EXPECT_EQ(std::max(odd->voice, soft->voice), 2);
        EXPECT_EQ(sliceNear(44, 330.0f)->voice, soft->voice);
    }
}

}  // namespace
}  // namespace cx::test
