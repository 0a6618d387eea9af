#include "engine/group_notes.h"

#include <gtest/gtest.h>

#include "engine/group_pipeline.h"
#include "tests/engine/slice_memory_fixture.h"
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

class GroupNotes : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        resetGroupPipelineState();
    }
    void TearDown() override {
        resetGroupPipelineState();
        SliceMemoryTest::TearDown();
    }
};

// A chain whose every slice has level 0 (all its peaks shared with other
// chains, as the shadow an octave below a chord tone has) makes no note; a
// chain with a level makes one, even when most of its slices are shadows.
TEST_F(GroupNotes, AChainWithoutLevelMakesNoNote) {
    track(0.03125, 80);
    addSteady(5, 45, 400.0f, 100.0f);
    addSteady(5, 45, 200.0f, 0.0f);  // the shadow
    addRun(5, 45, [](std::int32_t) { return 1000.0f; }, [](std::int32_t t) { return t == 30 ? 50.0f : 0.0f; });
    groupPipelineState().pipelineLimitFrame = 80;
    ASSERT_TRUE(convertGroupsToNotes(0, 80));
    const TrackRecord& t = currentTrackRecord();
    std::vector<int> pitches;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) pitches.push_back(t.notes[i].chordEntries[0].pitch);
    std::sort(pitches.begin(), pitches.end());
    EXPECT_EQ(pitches, (std::vector<int>{67, 83}));
}

}  // namespace
}  // namespace cx::test
