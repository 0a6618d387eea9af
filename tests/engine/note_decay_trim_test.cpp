#include "engine/notes/note_decay_trim.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_store.h"
#include "engine/groups/group_timbre.h"
#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

// Blocks of 0.01 s: the level window is 5 frames, the sustained part starts
// 40 frames in.
class NoteDecayTrim : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        resetGroupPipelineState();
        track(0.01, 1);
    }
    void TearDown() override {
        TrackRecord& t = currentTrackRecord();
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            for (ChordEntry& e : t.notes[i].chordEntries) {
                delete e.envelope;
                e.envelope = nullptr;
            }
        }
        resetGroupPipelineState();
        SliceMemoryTest::TearDown();
    }
    // A group of `frames` frames at level 1 up to frame `decay`, 0.01 after.
    static HarmonicGroup* decaying(std::int32_t frames, std::int32_t decay) {
        auto* g = new HarmonicGroup;
        EXPECT_TRUE(allocateHarmonicGroupArrays(*g, static_cast<std::uint32_t>(frames), false));
        g->startFrame = 0;
        g->endFrame = frames;
        g->harmonicCount = 1;
        for (std::int32_t i = 0; i < frames; ++i) g->harmonics[0]->amplitudes[i] = i < decay ? 1.0f : 0.01f;
        return g;
    }
    NoteRecord& note(float start, float end, std::vector<HarmonicGroup*> groups) {
        EXPECT_TRUE(CXAddNote(trackDocument().currentTrack));
        TrackRecord& t = currentTrackRecord();
        NoteRecord& n = t.notes[t.noteCount - 1];
        n.start = n.soundStart = start;
        n.end = n.soundEnd = end;
        n.chordEntryCount = static_cast<std::uint8_t>(groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) n.chordEntries[i].envelope = groups[i];
        return n;
    }
};

TEST_F(NoteDecayTrim, GroupsAreCutWhereTheirLevelStaysBelowATenthOfThePeak) {
    struct Case {
        const char* what;
        std::int32_t frames, decay;
        std::int32_t endFrame;  // after trimming
    };
    const Case cases[] = {
        // The 5-frame window still holding frame 59 is the last at a tenth.
        {"decays at frame 60", 200, 60, 64},
        {"never decays", 200, 200, 200},
        {"one frame", 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        note(1.0f, 3.0f, {decaying(c.frames, c.decay)});
        NoteRecord& n = currentTrackRecord().notes[currentTrackRecord().noteCount - 1];
        trimNoteEndsByDecay(-1, 0.0f);
        const HarmonicGroup& g = *n.chordEntries[0].envelope;
        EXPECT_EQ(g.endFrame, c.endFrame);
        EXPECT_TRUE(hasCharacteristicData(g));
        const float end = c.endFrame < c.frames ? static_cast<float>(c.endFrame * 0.01 + 1.0) : 3.0f;
        EXPECT_FLOAT_EQ(n.soundEnd, end);
        EXPECT_FLOAT_EQ(n.end, end);
    }
}

TEST_F(NoteDecayTrim, EachEntryIsTrimmedOnceAndTheNoteEndFollowsTheLastEntry) {
    NoteRecord& n = note(0.5f, 2.5f, {decaying(200, 60), decaying(200, 50)});
    trimNoteEndsByDecay(-1, 0.0f);
    EXPECT_EQ(n.chordEntries[0].envelope->endFrame, 64);
    EXPECT_EQ(n.chordEntries[1].envelope->endFrame, 54);
    EXPECT_FLOAT_EQ(n.soundEnd, 1.04f);
    // A second run finds both groups marked.
    n.soundEnd = n.end = 9.0f;
    trimNoteEndsByDecay(-1, 0.0f);
    EXPECT_FLOAT_EQ(n.soundEnd, 9.0f);
}

// Blocks of 0.005 s: the level window is 10 frames, the sustained part
// starts 80 frames in. A loud attack (frames 0..54), a sustain at level 1 up
// to frame 90, then a tail at 0.01. The first pass cuts the tail at frame
// 100; the second, whose skip shrinks to half the 100 frames left, measures
// the attack as the peak and would cut back to frame 64, but may take only
// 33 of the 100 frames: the group ends at frame 67. Computed with the float
// 0.33f the bound came out at 66.
TEST_F(NoteDecayTrim, TheSecondPassCutsAtMostThirtyThreePerCent) {
    currentTrackRecord().blockDuration = 0.005;
    auto* g = new HarmonicGroup;
    ASSERT_TRUE(allocateHarmonicGroupArrays(*g, 400, false));
    g->startFrame = 0;
    g->endFrame = 400;
    g->harmonicCount = 1;
    for (std::int32_t i = 0; i < 400; ++i) g->harmonics[0]->amplitudes[i] = i < 55 ? 100.0f : i < 91 ? 1.0f : 0.01f;
    NoteRecord& n = note(1.0f, 3.0f, {g});
    trimNoteEndsByDecay(-1, 0.0f);
    EXPECT_EQ(g->endFrame, 67);
    EXPECT_FLOAT_EQ(n.soundEnd, static_cast<float>(67 * 0.005 + 1.0));
}

TEST_F(NoteDecayTrim, NotesStillSoundingAndLiveInputTracksWait) {
    note(0.0f, 2.0f, {decaying(200, 60)});
    note(1.0f, 3.0f, {decaying(200, 60)});
    // The note array may move while notes are added.
    NoteRecord& early = currentTrackRecord().notes[0];
    NoteRecord& late = currentTrackRecord().notes[1];
    groupPipelineState().liveInputTrack = true;
    trimNoteEndsByDecay(-1, 0.0f);
    EXPECT_EQ(early.chordEntries[0].envelope->endFrame, 200);
    groupPipelineState().liveInputTrack = false;
    trimNoteEndsByDecay(-1, 2.5f);
    EXPECT_EQ(early.chordEntries[0].envelope->endFrame, 64);
    EXPECT_EQ(late.chordEntries[0].envelope->endFrame, 200);
    EXPECT_FALSE(hasCharacteristicData(*late.chordEntries[0].envelope));
}

// A note from 1.0 s (level 1 up to the next note's onset, then `tail` for
// the rest of its frames) and the next note of the line: the first note's
// group ends at the next onset when what follows it there is a release.
TEST_F(NoteDecayTrim, ANoteLetGoAsTheNextIsPlayedEndsAtItsOnset) {
    struct Case {
        const char* what;
        std::int32_t frames;    // of the first note, from 1.0 s
        float tail;             // its level after the next onset
        float nextStart, nextEnd;
        int pitch, nextPitch;
        float end;              // the first note's end afterwards
    };
    const Case cases[] = {
        {"a legato step: the release runs 0.2 s into the next note", 60, 0.3f, 1.4f, 2.0f, 62, 64, 1.4f},
        {"the same pitch played again", 60, 0.3f, 1.4f, 2.0f, 62, 62, 1.4f},
        {"the note is held on under the next one", 60, 0.8f, 1.4f, 2.0f, 62, 64, 1.6f},
        {"the next note is two octaves below: another line", 60, 0.3f, 1.4f, 2.0f, 64, 40, 1.6f},
        {"the next note is an octave above: it takes over the held tone's harmonics", 60, 0.3f, 1.4f, 2.0f, 62, 74, 1.6f},
        {"the next note ends inside the first", 60, 0.3f, 1.4f, 1.55f, 62, 64, 1.6f},
        {"more than 0.35 s sounds on after the onset", 100, 0.3f, 1.5f, 2.5f, 62, 64, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto onsetFrame = static_cast<std::int32_t>((c.nextStart - 1.0f) / 0.01f + 0.5f);
        auto* g = new HarmonicGroup;
        ASSERT_TRUE(allocateHarmonicGroupArrays(*g, static_cast<std::uint32_t>(c.frames), false));
        g->startFrame = 0;
        g->endFrame = c.frames;
        g->harmonicCount = 1;
        for (std::int32_t i = 0; i < c.frames; ++i) g->harmonics[0]->amplitudes[i] = i < onsetFrame ? 1.0f : c.tail;
        note(1.0f, 1.0f + 0.01f * static_cast<float>(c.frames), {g}).chordEntries[0].pitch =
            static_cast<std::uint8_t>(c.pitch);
        note(c.nextStart, c.nextEnd, {decaying(static_cast<std::int32_t>((c.nextEnd - c.nextStart) / 0.01f + 0.5f), 1000)})
            .chordEntries[0]
            .pitch = static_cast<std::uint8_t>(c.nextPitch);
        // As the recognition does when the input has ended.
        trimNoteEndsByDecay(-1, 0.0f);
        cutReleasesIntoNextNotes(-1);
        const NoteRecord& first = currentTrackRecord().notes[0];
        EXPECT_NEAR(first.soundEnd, c.end, 1e-4);
        EXPECT_NEAR(first.end, c.end, 1e-4);
        EXPECT_NEAR(currentTrackRecord().notes[1].soundEnd, c.nextEnd, 1e-4) << "the next note keeps its end";
        for (std::uint32_t i = 0; i < currentTrackRecord().noteCount; ++i) {
            delete currentTrackRecord().notes[i].chordEntries[0].envelope;
            currentTrackRecord().notes[i].chordEntries[0].envelope = nullptr;
        }
        currentTrackRecord().noteCount = 0;
    }
}

}  // namespace
}  // namespace cx::test
