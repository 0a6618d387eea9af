// The notation objects and what they store into the note records: value
// durations, beams, the insertion of a note's values and of rests, chord
// copies, full lists and the attachments that entries carry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "rhythm/notation_builder.h"
#include "rhythm/notation_model.h"
#include "rhythm/note_value_lists.h"
#include "rhythm/note_value_ref.h"
#include "tests/rhythm/rhythm_track_fixture.h"

namespace cx::test {
namespace {

NoteValueEntry value(std::uint8_t code, std::uint8_t dots, std::uint32_t bar, std::uint32_t bars = 0) {
    NoteValueEntry e = emptyValueEntry();
    e.valueCode = code;
    e.dots = dots;
    e.bar = bar;
    e.beamOrBars = bars;
    e.tupletNormal = e.tupletActual = 1;
    return e;
}

class NotationModelTest : public RhythmTrackTest {
protected:
    void SetUp() override {
        RhythmTrackTest::SetUp();
        getNotationBuilder()->resetForTimeSignature(4, 4);
    }

    // A note over units [start, end) of the plain grid of bar.
    static INote plainNote(std::uint32_t note, std::uint32_t bar, std::uint32_t start, std::uint32_t end) {
        NoteEndPoint s;
        s.position = {start, 0};
        s.bar = bar;
        s.noteIndex = note;
        s.isStart = 1;
        s.span = MetricSpan::makePlain(bar);
        NoteEndPoint e = s;
        e.position = {end, 0};
        e.isStart = 0;
        return INote(s, e);
    }
    static IRest plainRest(std::uint32_t note, std::uint32_t bar, UnitRange range, float time, bool whole = false) {
        return IRest(range, time, bar, note, whole);
    }
};

TEST_F(NotationModelTest, Durations) {
    EXPECT_DOUBLE_EQ(valueDuration(value(4, 1, 0)), 0.1875);  // dotted eighth
    EXPECT_DOUBLE_EQ(valueDuration(value(7, 3, 0)), 1.875);   // triple-dotted whole
    EXPECT_DOUBLE_EQ(valueDuration(value(0, 0, 0)), 1.0 / 128);
    EXPECT_DOUBLE_EQ(valueDuration(value(8, 0, 0)), 0.0);  // not a value code
    const NoteValueEntry seq[] = {value(5, 0, 0), value(4, 1, 0), value(9, 0, 0)};
    EXPECT_DOUBLE_EQ(sequenceDuration(seq, 3), 0.4375);
}

TEST_F(NotationModelTest, BeamsWithinANote) {
    // Two eighths of one note that meet inside a beat are beamed; across the
    // beat they are not. Triplet eighths are beamed whatever the beat.
    INote inBeat = plainNote(0, 0, 0, 0);
    const NoteValueEntry eighths[] = {value(4, 0, 0), value(4, 0, 0)};
    inBeat.appendValues(eighths, 2, {0, 4});
    inBeat.beamWithin();
    EXPECT_EQ(inBeat.values[0].beamOrBars, kBeamBegins);
    EXPECT_EQ(inBeat.values[1].beamOrBars, kBeamEnds);

    INote across = plainNote(0, 0, 0, 0);
    across.position = {2, 0};
    across.appendValues(eighths, 2, {2, 4});
    across.beamWithin();
    EXPECT_EQ(across.values[0].beamOrBars, kBeamNone);
    EXPECT_EQ(across.values[1].beamOrBars, kBeamNone);

    INote triplet = plainNote(0, 0, 0, 0);
    NoteValueEntry t[] = {value(4, 0, 0), value(4, 0, 0)};
    for (NoteValueEntry& e : t) e.tupletNormal = 2, e.tupletActual = 3;
    triplet.position = {2, 0};
    triplet.appendValues(t, 2, {2, 4});
    triplet.beamWithin();
    EXPECT_EQ(triplet.values[0].beamOrBars, kBeamBegins);
    EXPECT_EQ(triplet.toString(), "008   <_^ <2,2>  008   _> <4,2>  ");
    triplet.removeTrailingBeam();
    EXPECT_EQ(triplet.values[1].beamOrBars, kBeamEnds);
}

TEST_F(NotationModelTest, StoringNoteValues) {
    const std::uint32_t a = addNote(0.0, 1.0);
    // Never notated: the count -1 becomes the number of values stored.
    INote first = plainNote(a, 2, 0, 4);
    EXPECT_TRUE(first.writeToTrack(currentTrackRecord(), 0, 10));
    EXPECT_EQ(track().notes[a].noteValueCount, 1);
    // Values of a later bar go after the stored ones, of an earlier bar
    // before them.
    INote later = plainNote(a, 4, 0, 8);
    INote earlier = plainNote(a, 1, 0, 16);
    EXPECT_TRUE(later.writeToTrack(currentTrackRecord(), 0, 10));
    EXPECT_TRUE(earlier.writeToTrack(currentTrackRecord(), 0, 10));
    const NoteRecord& n = track().notes[a];
    ASSERT_EQ(n.noteValueCount, 3);
    EXPECT_EQ(n.noteValues[0].bar, 1u);
    EXPECT_EQ(n.noteValues[0].valueCode, 7);
    EXPECT_EQ(n.noteValues[1].bar, 2u);
    EXPECT_EQ(n.noteValues[2].bar, 4u);
    // A note whose every value lies beyond the last bar stores nothing.
    INote beyond = plainNote(a, 12, 0, 4);
    EXPECT_TRUE(beyond.writeToTrack(currentTrackRecord(), 0, 10));
    EXPECT_EQ(beyond.valueCount, 0u);
    EXPECT_EQ(track().notes[a].noteValueCount, 3);
}

TEST_F(NotationModelTest, ChordMembersShowTheHeadsValuesWithoutItsAttachments) {
    const std::uint32_t head = addNote(0.0, 1.0, 0, 0, 60);
    const std::uint32_t member = addNote(0.0, 1.0, 0, 0, 64);
    const std::uint32_t after = addNote(1.0, 2.0, 0, 0, 67);
    track().notes[head].chordId = 0.0f;
    track().notes[member].chordId = 0.0f;
    track().notes[after].chordId = 0.0f;  // same id, but starts at the head's end
    // The member owns an attachment of its own from an earlier notation.
    track().notes[member].noteValueCount = 1;
    track().notes[member].noteValues[0] = value(5, 0, 0);
    track().notes[member].noteValues[0].symbolBytes = static_cast<std::uint8_t*>(std::malloc(4));
    INote note = plainNote(head, 0, 0, 8);
    note.values[0].symbolBytes = nullptr;
    ASSERT_TRUE(note.writeToTrack(currentTrackRecord(), 0, 0));
    EXPECT_EQ(track().notes[member].noteValueCount, 1);
    EXPECT_EQ(track().notes[member].noteValues[0].valueCode, 6);
    EXPECT_EQ(track().notes[member].noteValues[0].symbolBytes, nullptr);
    EXPECT_EQ(track().notes[after].noteValueCount, -1);
}

TEST_F(NotationModelTest, StoringRests) {
    const std::uint32_t a = addNote(4.0, 5.0);
    // A rest stands before its note: 0.00005 s late is still before it,
    // 0.001 s late is not.
    EXPECT_TRUE(plainRest(a, 0, {0, 4}, 4.00005f).writeToTrack(currentTrackRecord(), 0, 0));
    EXPECT_FALSE(plainRest(a, 0, {4, 4}, 4.001f).writeToTrack(currentTrackRecord(), 0, 0));
    EXPECT_EQ(track().notes[a].extraNoteValueCount, 1);
    // Whole-bar rests: the first inserts an entry of one bar, later ones
    // count up the first whole-bar entry, which keeps the smaller bar.
    EXPECT_TRUE(plainRest(a, 3, {0, 16}, 9.0f, true).writeToTrack(currentTrackRecord(), 0, 0));
    EXPECT_TRUE(plainRest(a, 4, {0, 16}, 9.0f, true).writeToTrack(currentTrackRecord(), 0, 0));
    EXPECT_TRUE(plainRest(a, 2, {0, 16}, 9.0f, true).writeToTrack(currentTrackRecord(), 0, 0));
    const NoteRecord& n = track().notes[a];
    ASSERT_EQ(n.extraNoteValueCount, 2);
    EXPECT_EQ(n.extraNoteValues[1].bar, 2u);
    EXPECT_EQ(n.extraNoteValues[1].beamOrBars, 3u);
    EXPECT_EQ(n.extraNoteValues[1].valueCode, 7);
    // A note that carries no rests, or no note at all, refuses them.
    track().notes[a].extraNoteValueCount = -1;
    EXPECT_FALSE(plainRest(a, 0, {0, 4}, 0.0f).writeToTrack(currentTrackRecord(), 0, 0));
    EXPECT_FALSE(plainRest(a + 1, 0, {0, 4}, 0.0f).writeToTrack(currentTrackRecord(), 0, 0));
}

TEST_F(NotationModelTest, ValuesBeyondTheListsCapacityAreNotWritten) {
    // A note held over many bars of 9/8 needs two values a bar: past 64 the
    // values are cut and the bar counts as not written.
    getNotationBuilder()->resetForTimeSignature(9, 8);
    const std::uint32_t a = addNote(0.0, 100.0);
    INote held = plainNote(a, 0, 0, 36);
    const NoteValueSequence bar = getNotationBuilder()->noteValuesFor(36);
    ASSERT_EQ(bar.count, 2u);
    for (std::uint32_t b = 1; b <= 40; ++b) held.appendWholeBars(bar.entries, bar.count, {0, 36}, b);
    EXPECT_EQ(held.valueCount, 64u);
    EXPECT_FALSE(held.valuesFitted());
    EXPECT_FALSE(held.writeToTrack(currentTrackRecord(), 0, 100));
    EXPECT_EQ(track().notes[a].noteValueCount, 64);
    // Rests likewise stop at 16 entries.
    const std::uint32_t b = addNote(200.0, 201.0);
    track().notes[b].extraNoteValueCount = 15;
    for (int k = 0; k < 15; ++k) track().notes[b].extraNoteValues[k] = value(5, 0, 0);
    EXPECT_FALSE(plainRest(b, 1, {0, 5}, 0.0f).writeToTrack(currentTrackRecord(), 0, 0));  // two values, room for one
    EXPECT_EQ(track().notes[b].extraNoteValueCount, 16);
}

TEST_F(NotationModelTest, StoredListsNeverShareAnAttachment) {
    const std::uint32_t a = addNote(0.0, 1.0);
    NoteRecord& n = track().notes[a];
    n.noteValueCount = 2;
    n.noteValues[0] = value(5, 0, 0);
    n.noteValues[1] = value(5, 0, 1);
    auto* mine = static_cast<std::uint8_t*>(std::malloc(4));
    n.noteValues[1].symbolBytes = mine;
    {
        // An entry that leaves the list and comes back keeps its attachment;
        // a copy of it does not get one.
        ScopedAttachmentLedger scope;
        NoteValueEntry copy = n.noteValues[1];
        rewriteList(noteValueList(n), {n.noteValues[0]}, scope.ledger());
        EXPECT_EQ(scope.ledger().heldCount(), 1u);
        insertEntries(noteValueList(n), 1, &copy, 1, scope.ledger());
        insertEntries(noteValueList(n), 2, &copy, 1, scope.ledger());
        EXPECT_EQ(n.noteValues[1].symbolBytes, mine);
        EXPECT_EQ(n.noteValues[2].symbolBytes, nullptr);
        // Removing the first entry moves the attachment down with its entry
        // and leaves no stale pointer behind the count.
        removeEntry(noteValueList(n), 0, scope.ledger());
        EXPECT_EQ(n.noteValues[0].symbolBytes, mine);
        EXPECT_EQ(n.noteValues[2].symbolBytes, nullptr);
    }
    // The document frees every slot's attachment: one owner each.
    resetTrackDocument();
}

// A rest of a triplet group written as several values (a quarter and a
// sixteenth of a group of three quarters) stands in the group as one event:
// only its first value can start the group and only its last can end it.
// Readers count the group's time at the value that ends it, so a rest whose
// every value ended the group made its voice run long.
TEST_F(NotationModelTest, ARestOfSeveralTupletValuesStartsOrEndsItsGroupOnce) {
    const std::uint32_t quarter = getNotationBuilder()->unitsPerBar() / 4;
    ASSERT_EQ(quarter % 4, 0u);
    const std::uint32_t restLength = quarter + quarter / 4;
    MetricSpan group = MetricSpan::makeBar(0, 0.0, 2.0, static_cast<std::int32_t>(3 * quarter));
    group.tupletNormal = 2;
    group.tupletActual = 3;
    struct Case {
        const char* name;
        UnitRange range;
        std::vector<std::uint8_t> positions;
    };
    const std::vector<Case> cases = {
        {"last", {3 * quarter - restLength, restLength}, {1, 2}},
        {"first", {0, restLength}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        group.setCurrent(c.range);
        const IRest rest(group, 0.0f, 0);
        std::vector<std::uint8_t> positions;
        for (std::uint32_t i = 0; i < rest.valueCount; ++i) {
            EXPECT_EQ(rest.values[i].tupletActual, 3);
            positions.push_back(rest.values[i].tupletPosition);
        }
        EXPECT_EQ(positions, c.positions);
    }
}

}  // namespace
}  // namespace cx::test
