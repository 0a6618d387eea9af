// A note played on a MIDI keyboard grows while its key is held: on the
// program's own composition its envelope grows with it by silent blocks up
// to the note's end, the same group all along, and takes the key's level.
#include "tests/app/track_editor_fixture.h"
#include "trackdoc/live_note_tracker.h"

namespace cx::test {
namespace {

using LiveNoteEnvelope = TrackEditorFixture;

TEST_F(LiveNoteEnvelope, AHeldKeysEnvelopeGrowsToTheNoteEndAndStaysTheSameGroup) {
    addTrack(0);
    trackDocument().currentTrack = 0;
    LiveNoteTracker tracker;
    ASSERT_EQ(tracker.noteOn(1.0, 60, 100), 0);
    const NoteRecord& n = trackRecord(0).notes[0];
    ASSERT_NE(n.chordEntries[0].envelope, nullptr);
    const HarmonicGroup* made = n.chordEntries[0].envelope;
    const std::int32_t serial = made->groupId;
    // Each key event grows the held note; the release gives its end.
    for (const double t : {1.5, 2.0, 2.6}) tracker.update(t);
    tracker.noteOff(3.0, 60);
    ASSERT_EQ(trackRecord(0).noteCount, 1u);
    EXPECT_FLOAT_EQ(n.soundEnd, 3.0f);
    const HarmonicGroup* g = n.chordEntries[0].envelope;
    ASSERT_EQ(g, made);
    EXPECT_EQ(g->groupId, serial);
    // Two seconds of 1/32 s blocks, every frame at the key's level.
    ASSERT_EQ(g->frameCount(), 64);
    double marks = 0.0;
    for (float m : g->frameMarks) marks += m;
    EXPECT_NEAR(marks, 2.0, 1e-4);
    for (std::int32_t k = 0; k < g->frameCount(); ++k) {
        EXPECT_FLOAT_EQ(g->harmonics[0]->amplitudes[k], g->harmonics[0]->amplitudes[0]) << "frame " << k;
        EXPECT_FLOAT_EQ(g->fundamental[static_cast<std::size_t>(k)], n.chordEntries[0].frequency) << "frame " << k;
    }
    EXPECT_GT(g->harmonics[0]->amplitudes[0], 0.0f);
}

}  // namespace
}  // namespace cx::test
