#include "engine/groups/group_notes.h"

#include <gtest/gtest.h>

#include "engine/groups/group_pipeline.h"
#include "engine/groups/harmonic_group.h"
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
        // The groups of the notes the test made belong to those notes.
        for (std::uint32_t i = 0; i < trackDocument().trackCount; ++i) {
            TrackRecord& t = trackRecord(i);
            for (std::uint32_t n = 0; n < t.noteCount; ++n)
                for (ChordEntry& e : t.notes[n].chordEntries) {
                    deleteHarmonicGroup(e.envelope);
                    e.envelope = nullptr;
                }
        }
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
    ASSERT_TRUE(convertGroupsToNotes(currentTrackRecord(), 0, 80));
    const TrackRecord& t = currentTrackRecord();
    std::vector<int> pitches;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) pitches.push_back(t.notes[i].chordEntries[0].pitch);
    std::sort(pitches.begin(), pitches.end());
    EXPECT_EQ(pitches, (std::vector<int>{67, 83}));
}

// A chain whose first harmonic is never heard (the root an octave below two
// chord tones a fifth apart, whose fundamentals are its harmonics 2 and 3)
// makes no note; one frame with the fundamental, or slices without a fitted
// series (first peak unnumbered), make one.
TEST_F(GroupNotes, AChainThatNeverHoldsItsFundamentalMakesNoNote) {
    struct Case {
        const char* name;
        std::int32_t heardAt;  // the frame whose first harmonic sounds, -1 none
        bool unnumbered;
        bool note;
    };
    for (const Case c : {Case{"never heard", -1, false, false}, Case{"heard once", 30, false, true},
                         Case{"no series fit", -1, true, true}}) {
        SCOPED_TRACE(c.name);
        track(0.03125, 80);
        addSteady(5, 45, 440.0f, 100.0f);  // a tone that makes its note in every case
        for (std::int32_t f = 5; f < 45; ++f) {
            GroupSlice& root = addSlice(f, 73.4f, 1000.0f, 6);
            if (f != c.heardAt) root.peaks[0].amplitude = 0.0f;
            if (c.unnumbered) root.peaks[0].number = 0;
        }
        groupPipelineState().pipelineLimitFrame = 80;
        ASSERT_TRUE(convertGroupsToNotes(currentTrackRecord(), 0, 80));
        const TrackRecord& t = currentTrackRecord();
        std::vector<int> pitches;
        for (std::uint32_t i = 0; i < t.noteCount; ++i) pitches.push_back(t.notes[i].chordEntries[0].pitch);
        std::sort(pitches.begin(), pitches.end());
        EXPECT_EQ(pitches, c.note ? (std::vector<int>{38, 69}) : (std::vector<int>{69}));
    }
}

}  // namespace
}  // namespace cx::test
