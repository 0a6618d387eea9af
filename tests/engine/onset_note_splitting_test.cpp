// Onsets as note boundaries: which onsets are accepted against the pitch
// track and against the notes, the split of a note at an accepted onset, and
// the removal of short quiet notes.
#include "engine/notes/onset_note_splitting.h"

#include <functional>

#include "engine/analysis/block_time_base.h"
#include "tests/engine/pitch_track_fixture.h"

namespace cx::test {
namespace {

class OnsetSplittingTest : public PitchTrackTest {
protected:
    // The event reaches 0.1 s to either side of the trough; the tests place their onsets by the
    // trough alone.
    static OnsetEvent onsetAt(float trough) { return {trough - 0.1f, trough + 0.1f, trough, kLoudnessDipOnset}; }

    // Appends a note of [start, end) seconds at the pitch whose velocity is
    // about `velocity` (the level sum over its blocks).
    static NoteRecord& addNote(float start, float end, int pitch, int velocity = 50) {
        TrackRecord& t = currentTrackRecord();
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(CXAddNote(trackDocument().currentTrack));
        NoteRecord& n = t.notes[t.noteCount - 1];
        std::memset(&n, 0, sizeof n);
        n.start = n.soundStart = start;
        n.end = n.soundEnd = end;
        // After the memset a count of 0 or a reference to id 0 would look real; -1 stands for
        // none.
        n.noteValueCount = n.extraNoteValueCount = -1;
        n.chordEntryCount = 1;
        n.chordEntries[0].pitch = static_cast<std::uint8_t>(pitch);
        for (std::int32_t& r : n.chordEntries[0].harmonicRefs) r = -1;
        // Every 10 dB below 2^18 halves the velocity.
        const double level = 262144.0 * std::pow(velocity / 127.0, 1.0 / std::log10(2.0));
        const double blocks = static_cast<double>(secondsToBlockClamped(end, 0.0)) - secondsToBlockClamped(start, 0.0);
        // The entry holds a sum over blocks, so a long and a short note of equal velocity differ
        // here. The sum must fit 32 bits: at velocity 127 that means fewer than 8192 blocks.
        n.chordEntries[0].amplitude = static_cast<std::int32_t>(level * blocks);
        return n;
    }
    static const NoteRecord& note(std::uint32_t i) { return currentTrackRecord().notes[i]; }
};

TEST_F(OnsetSplittingTest, AnOnsetIsRejectedWhereTheTrackAlreadyBreaks) {
    // A steady pitch; the onset's trough at 1.0 s is block 50.
    struct Case {
        const char* name;
        std::function<void()> change;
        // 0 means that the onset was rejected. With blocks of 0.02 s, emptying blocks 48 to 52
        // makes 0.1 s of silence, while 48 to 51 makes 0.08 s and is let through.
        std::uint32_t expected;
    } cases[] = {
        {"steady pitch", [] {}, 50},
        {"a silence of 0.1 s nearby", [] { for (std::uint32_t b = 48; b < 53; ++b) block(b).nEntries = 0; }, 0},
        {"a shorter silence", [] { for (std::uint32_t b = 48; b < 52; ++b) block(b).nEntries = 0; }, 50},
        {"a mark nearby", [] { block(47).flags |= kBlockOnset; }, 0},
        {"a mark further away", [] { block(38).flags |= kBlockOnset; }, 50},
        {"a pitch step of a semitone", [] { setPitches(52, 100, hz(70)); }, 0},
        {"a step of a third of a semitone", [] { setPitches(52, 100, shifted(hz(69), 0.35)); }, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The track is rebuilt for each case, so a change made by one row can't reach the next.
        pitchTrack(100);
        setPitches(0, 100, hz(69));
        c.change();
        EXPECT_EQ(onsetSplitBlock(currentTrackRecord(), onsetAt(1.0f), -1), c.expected);
    }
    // A trough before the blocks held or past the last gives no block.
    pitchTrack(100);
    setPitches(0, 100, hz(69));
    // With the window starting at block 10, the trough at 0.1 s is block 5 and lies before it. The
    // one at 2.5 s is block 125, past the end.
    currentTrackRecord().windowFirstBlock = 10;
    EXPECT_EQ(onsetSplitBlock(currentTrackRecord(), onsetAt(0.1f), -1), 0u);
    EXPECT_EQ(onsetSplitBlock(currentTrackRecord(), onsetAt(2.5f), -1), 0u);
}

TEST_F(OnsetSplittingTest, ANoteIsSplitAtAnOnsetAwayFromItsEdges) {
    struct Case {
        const char* name;
        double blockDuration;
        float trough;
        bool split;
    } cases[] = {
        {"in the middle", 0.02, 1.0f, true},
        {"near the start: a note edge within 0.1 s", 0.02, 0.58f, false},
        // 32 blocks a second: the onset's block starts 0.094 s into the
        // note, inside the margin of 0.1 s.
        {"inside the margin", 0.03125, 0.601f, false},
        {"just past the margin", 0.03125, 0.64f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackRecord& t = pitchTrack(100);
        // Set before the note is added and split, since both steps turn seconds into blocks.
        t.blockDuration = c.blockDuration;
        addNote(0.5f, 2.0f, 69);
        noteSegmentationState().onsets = {onsetAt(c.trough)};
        splitNotesAtOnsets(currentTrackRecord(), 0);
        // Rounds the trough to the nearest block, and the start of that block is where the cut
        // goes. At 32 blocks a second, 0.601 s gives block 19, which starts at 0.594 s: too near
        // the note's start, though the trough itself is 0.101 s in. 0.64 s gives block 20 at 0.625
        // s, which is far enough.
        const auto b = static_cast<std::uint32_t>((c.blockDuration / 2 + c.trough) / c.blockDuration);
        const auto at = static_cast<float>(b * c.blockDuration);
        if (!c.split) {
            ASSERT_EQ(t.noteCount, 1u);
            EXPECT_EQ(note(0).soundEnd, 2.0f);
            continue;
        }
        ASSERT_EQ(t.noteCount, 2u);
        EXPECT_EQ(note(0).soundStart, 0.5f);
        // Both parts meet exactly at the block's start, with no gap or overlap, and not at the
        // trough.
        EXPECT_EQ(note(0).end, at);
        EXPECT_EQ(note(0).soundEnd, at);
        EXPECT_EQ(note(1).start, at);
        EXPECT_EQ(note(1).soundStart, at);
        EXPECT_EQ(note(1).soundEnd, 2.0f);
        EXPECT_EQ(note(1).chordEntries[0].pitch, 69);
        EXPECT_TRUE(block(b).flags & kBlockOnset);
        EXPECT_TRUE(t.windowOrig[b].flags & kBlockOnset);
    }
}

TEST_F(OnsetSplittingTest, SplitsKeepTheNoteOrderAndTheCopyOwnsNothing) {
    TrackRecord& t = pitchTrack(200);
    addNote(0.2f, 1.5f, 60);
    addNote(2.0f, 3.6f, 62);
    addNote(3.8f, 3.9f, 64);
    // A heap buffer held by the note to be split. If a split copied the pointer, two notes would
    // hold the same buffer.
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(4));
    t.notes[1].noteValues[0].symbolBytes = bytes;
    t.notes[1].noteValues[0].symbolByteCount = 4;
    t.notes[1].noteValueCount = 1;
    t.notes[1].chordEntries[0].harmonicRefs[0] = 7;
    noteSegmentationState().tailStart = 150;  // block 130 is before it
    // The first onset falls inside note 0, which the start index excludes. The other two fall in
    // the same note, so the second cut has to find the piece made by the first.
    noteSegmentationState().onsets = {onsetAt(1.0f), onsetAt(2.6f), onsetAt(3.0f)};
    splitNotesAtOnsets(currentTrackRecord(), 1);  // notes from index 1 on: the first stays whole

    ASSERT_EQ(t.noteCount, 5u);
    const float starts[] = {0.2f, 2.0f, 2.6f, 3.0f, 3.8f};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(note(i).soundStart, starts[i]) << i;
    // The last piece keeps the end of the whole note, and the note at 3.8 s moves up to index 4.
    EXPECT_FLOAT_EQ(note(3).soundEnd, 3.6f);
    EXPECT_EQ(note(1).noteValues[0].symbolBytes, bytes);
    // Both later pieces are copies: they keep the pitch but drop the symbol bytes, the value count
    // and the harmonic reference 7.
    for (std::uint32_t i : {2u, 3u}) {
        EXPECT_EQ(note(i).noteValues[0].symbolBytes, nullptr);
        EXPECT_EQ(note(i).noteValueCount, -1);
        EXPECT_EQ(note(i).chordEntries[0].harmonicRefs[0], -1);
        EXPECT_EQ(note(i).chordEntries[0].pitch, 62);
    }
    // The working blocks are marked at both cuts, the `windowOrig` blocks only from `tailStart`
    // on. Block 150 equals `tailStart` and is marked, so the limit is inclusive.
    EXPECT_TRUE(block(130).flags & kBlockOnset);
    EXPECT_FALSE(t.windowOrig[130].flags & kBlockOnset);
    EXPECT_TRUE(t.windowOrig[150].flags & kBlockOnset);
}

TEST_F(OnsetSplittingTest, ShortQuietNotesGoWhenAloneOrMuchQuieterThanANeighbour) {
    struct Case {
        const char* name;
        int neighbourPitch;
        // Compared with the short note's velocity of 50: 75 is 25 steps louder and removes it, 70
        // is 20 steps louder and does not. At the same pitch even 100 leaves it in place.
        int neighbourVelocity;
        float gap;  // seconds between the notes
        bool removed;
    } cases[] = {
        {"same pitch close by", 62, 100, 0.5f, false},
        {"no neighbour within 1 s", 64, 100, 1.2f, true},
        {"25 steps quieter than another pitch", 64, 75, 0.5f, true},
        {"20 steps quieter than another pitch", 64, 70, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackRecord& t = pitchTrack(300);
        addNote(1.0f, 1.15f, 62, 50);
        // The neighbour lasts 1.35 s, so the first note is the one at risk. `gap` runs from the
        // end of one to the start of the other.
        addNote(1.15f + c.gap, 2.5f + c.gap, c.neighbourPitch, c.neighbourVelocity);
        removeShortQuietNotes(currentTrackRecord(), 0);
        ASSERT_EQ(t.noteCount, c.removed ? 1u : 2u);
        // After a removal the neighbour moves down to index 0, so the pitch there tells which note
        // went.
        EXPECT_EQ(note(0).chordEntries[0].pitch, c.removed ? c.neighbourPitch : 62);
    }
    // Long or loud notes stay whatever their neighbours.
    TrackRecord& t = pitchTrack(300);
    // The first note is quiet but lasts 0.3 s, the second is short but has velocity 90. They are
    // 1.7 s apart, so neither has a neighbour within 1 s to keep it.
    addNote(1.0f, 1.3f, 60, 40);
    addNote(3.0f, 3.1f, 60, 90);
    removeShortQuietNotes(currentTrackRecord(), 0);
    EXPECT_EQ(t.noteCount, 2u);
}

}  // namespace
}  // namespace cx::test
