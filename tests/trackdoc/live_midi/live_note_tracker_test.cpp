// Notes from held and released keys, on a 10 ms block grid.
#include "trackdoc/live_note_tracker.h"

#include <gtest/gtest.h>

#include "tests/trackdoc/live_midi/live_midi_fixture.h"

namespace cx::test {
namespace {

// Feeds the tracker key presses, releases and time updates in seconds, then reads the notes it
// wrote into track 0. A press adds a note, later calls stretch the notes still held up to the time
// given, and a release fixes the end and drops the note from the live list. Each test starts with
// a fresh tracker, and its calls build on one another in rising time order.
class LiveNoteTrackerTest : public LiveMidiTest {
protected:
    const TrackRecord& track() const { return trackRecord(0); }
    LiveNoteTracker tracker;
};

TEST_F(LiveNoteTrackerTest, AKeyPressedAndReleasedWithinOneBlockGivesANoteOfAtLeastFifteenHundredths) {
    // Press and release both fall in the block that starts at 1.00 s, so the start snaps to 1.0
    // and the minimum length of 0.15 s puts the end at 1.15, not 1.004.
    EXPECT_EQ(tracker.noteOn(1.002, 60, 100), 0);
    EXPECT_EQ(tracker.noteOff(1.004, 60), 0);
    ASSERT_EQ(track().noteCount, 1u);
    const NoteRecord& n = track().notes[0];
    EXPECT_FLOAT_EQ(n.start, 1.0f);
    EXPECT_FLOAT_EQ(n.soundStart, 1.0f);
    EXPECT_NEAR(n.end, 1.15, 1e-6);
    EXPECT_NEAR(n.soundEnd, 1.15, 1e-6);
    EXPECT_EQ(n.chordEntryCount, 1);
    EXPECT_EQ(n.chordEntries[0].pitch, 60);
    EXPECT_NEAR(n.chordEntries[0].frequency, 261.63f, 0.01f);
    EXPECT_EQ(n.chordEntries[0].harmonicRefs[0], -1);
    // Released: the tracker forgets it.
    EXPECT_TRUE(tracker.liveNotes().empty());
    EXPECT_EQ(tracker.keyDown()[60], 0);
}

TEST_F(LiveNoteTrackerTest, AHeldKeyGrowsWithEachUpdateAndItsReleaseFixesTheEnd) {
    tracker.noteOn(0.5, 64, 90);
    EXPECT_EQ(tracker.keyDown()[64], 1);
    EXPECT_NEAR(track().notes[0].end, 0.65, 1e-6);  // at least 0.15 s from the start
    EXPECT_EQ(tracker.update(1.0), 0);
    EXPECT_NEAR(track().notes[0].end, 1.0, 1e-6);
    EXPECT_EQ(tracker.update(1.53), 0);
    EXPECT_NEAR(track().notes[0].end, 1.53, 1e-6);
    ASSERT_EQ(tracker.liveNotes().size(), 1u);
    tracker.noteOff(1.8, 64);
    EXPECT_NEAR(track().notes[0].end, 1.8, 1e-6);
    EXPECT_TRUE(tracker.liveNotes().empty());
    // Later updates leave it alone; nothing is added.
    EXPECT_EQ(tracker.update(3.0), -1);
    // The -1 above reports that no live note was touched, so the end stays at the release time.
    EXPECT_NEAR(track().notes[0].end, 1.8, 1e-6);
    EXPECT_EQ(track().noteCount, 1u);
}

TEST_F(LiveNoteTrackerTest, ASecondNoteOnOfAHeldKeyContinuesTheSameNote) {
    tracker.noteOn(0.2, 67, 90);
    // With no release in between, this press adds no record and leaves the start at 0.2.
    tracker.noteOn(0.7, 67, 30);
    tracker.noteOff(1.0, 67);
    ASSERT_EQ(track().noteCount, 1u);
    EXPECT_NEAR(track().notes[0].start, 0.2, 1e-6);
    EXPECT_NEAR(track().notes[0].end, 1.0, 1e-6);
}

TEST_F(LiveNoteTrackerTest, OverlappingKeysMakeOneNoteEachAndTheResultIsTheLastTouched) {
    EXPECT_EQ(tracker.noteOn(0.0, 60, 90), 0);
    EXPECT_EQ(tracker.noteOn(0.1, 64, 90), 1);
    EXPECT_EQ(tracker.noteOn(0.2, 67, 90), 2);
    // The result is 2, not the released note 0, because a release also carries the other held
    // notes forward and note 2 is the last of them.
    EXPECT_EQ(tracker.noteOff(0.5, 60), 2);
    EXPECT_EQ(tracker.update(0.6), 2);  // the last live note touched
    ASSERT_EQ(track().noteCount, 3u);
    EXPECT_EQ(track().notes[1].chordEntries[0].pitch, 64);
    EXPECT_NEAR(track().notes[1].end, 0.6, 1e-6);
    EXPECT_NEAR(track().notes[0].end, 0.5, 1e-6);
}

TEST_F(LiveNoteTrackerTest, TheTracksAudioAlwaysReachesAFifthOfASecondBeyondTheLatestTime) {
    EXPECT_EQ(track().blockCount, 0u);
    tracker.noteOn(2.0, 60, 90);
    // At least two blocks and 0.2 s more than asked for: to 2.2 + 0.2 s.
    EXPECT_GE(track().blockCount * kBlock, 2.2 - 1e-9);
    const std::uint32_t blocks = track().blockCount;
    // This needs audio to 2.25 s, which the extra length added by the press already covers.
    tracker.update(2.05);
    EXPECT_EQ(track().blockCount, blocks);  // already long enough
    tracker.update(5.0);
    EXPECT_GE(track().blockCount * kBlock, 5.2 - 1e-9);
}

TEST_F(LiveNoteTrackerTest, AfterTheSortExchangesTwoNotesTheLiveNotesFollowThem) {
    tracker.noteOn(0.3, 60, 90);
    tracker.noteOn(0.5, 62, 90);
    ASSERT_EQ(track().noteCount, 2u);
    // The sort exchanges the records, then tells the tracker.
    std::swap(trackRecord(0).notes[0], trackRecord(0).notes[1]);
    // Live notes refer to records by index; 0 is the lower index of the exchanged pair. Without
    // this call, releasing key 60 would end record 0, which now holds key 62.
    tracker.renumberAfterSwap(0);
    tracker.update(1.0);
    EXPECT_EQ(track().notes[0].chordEntries[0].pitch, 62);
    EXPECT_NEAR(track().notes[0].end, 1.0, 1e-6);
    EXPECT_NEAR(track().notes[1].end, 1.0, 1e-6);
    tracker.noteOff(1.2, 60);
    EXPECT_NEAR(track().notes[1].end, 1.2, 1e-6);
    EXPECT_NEAR(track().notes[0].end, 1.2, 1e-6);  // still held, grows with the time
    tracker.update(1.4);
    EXPECT_NEAR(track().notes[1].end, 1.2, 1e-6);
    EXPECT_NEAR(track().notes[0].end, 1.4, 1e-6);
}

}  // namespace
}  // namespace cx::test
