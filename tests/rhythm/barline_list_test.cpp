// The barline list of the current track, the bar queries, the stored-value
// references of a bar and the chord grouping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/app_state.h"
#include "rhythm/barline_list.h"
#include "rhythm/tempo_model.h"
#include "rhythm/time_signature.h"
#include "tests/rhythm/rhythm_track_fixture.h"
#include "tests/support/temp_dir.h"

namespace cx::test {
namespace {

// Checks how barlines are kept for a track and what is worked out from them: lookup by time, bar
// lengths, note capacity, note values and chords. Tests lay bars and notes into the shared track
// record, and the list works on that record after refresh, so a test that changes the track
// refreshes before asking the list again. The barline count is held in the list until it is
// stored, while barline times reach the table at once. Expected values come from the fixture's
// track, document timing and services.
class BarlineListTest : public RhythmTrackTest {};

TEST_F(BarlineListTest, FindsTheBarOfATimeWithTheTolerance) {
    layBars(0.0, 2.4, 5);
    CBarlineList& list = getBarlineList();
    list.refresh(currentTrackRecord());
    const float barline3 = track().barEndTimes[3];
    EXPECT_EQ(list.findBarAt(barline3 + 0.00005f), 3u);
    // Barline 3 lies at 9.6 s. A time 0.05 ms past it still belongs to bar 3, while 0.2 ms past it
    // is bar 4, so float noise on a barline does not push a note into the next bar.
    EXPECT_EQ(list.findBarAt(barline3 + 0.0002f), 4u);
    EXPECT_EQ(list.findBarAt(0.0f), 0u);
    // A time beyond the last barline gives the last bar, index 4 of five, not an index past the
    // end.
    EXPECT_EQ(list.findBarAt(100.0f), 4u);
    addNote(5.0, 5.5);
    list.refresh(currentTrackRecord());
    EXPECT_EQ(list.barOfNote(0), 2u);
    layBars(0.0, 2.4, 0);
    list.refresh(currentTrackRecord());
    // With no barlines the lookup falls back to bar 0 and an end time reads as 0, so callers
    // cannot tell an empty list from bar 0 by the index alone.
    EXPECT_EQ(list.findBarAt(3.0f), 0u);
    EXPECT_EQ(list.barEndTime(2), 0.0f);
}

TEST_F(BarlineListTest, LaysBarlinesOnTheBlockGridAndOnlyInsideTheTable) {
    CBarlineList& list = getBarlineList();
    list.refresh(currentTrackRecord());
    EXPECT_EQ(list.setBarline(0, 2.41f), 1);
    const double d = kBlockDuration;
    // The time is rounded to the nearest whole block: adding 0.5 before truncating turns 2.41 s
    // into the closest multiple of the block duration.
    EXPECT_NEAR(track().barEndTimes[0], d * std::trunc(2.41 / d + 0.5), 1e-5);
    EXPECT_EQ(list.count(), 1u);
    EXPECT_EQ(track().barCount, 0u);  // the table sees the count only when stored
    list.storeCount();
    EXPECT_EQ(track().barCount, 1u);
    // The count follows the highest index set, not the number of calls: setting the last slot
    // after slot 0 takes it from 1 to the full table size.
    EXPECT_EQ(list.setBarline(kMaxBarlines - 1, 9000.0f), 1);
    EXPECT_EQ(list.count(), kMaxBarlines);
    EXPECT_EQ(list.setBarline(kMaxBarlines, 9002.0f), 0);
    EXPECT_EQ(list.count(), kMaxBarlines);
    list.commit();
    EXPECT_EQ(track().barCount, kMaxBarlines);
}

TEST_F(BarlineListTest, TruncatesAfterABarline) {
    layBars(0.0, 2.4, 9);
    CBarlineList& list = getBarlineList();
    list.refresh(currentTrackRecord());
    // The barline named is kept, so index 5 leaves six, and the times of slots 6 to 8 are zeroed
    // in the table.
    list.truncateAfter(5);
    EXPECT_EQ(list.count(), 6u);
    for (int i = 6; i < 9; ++i) EXPECT_EQ(track().barEndTimes[i], 0.0f);
    EXPECT_NE(track().barEndTimes[5], 0.0f);
    // Past the end the count never grows.
    list.truncateAfter(20);
    EXPECT_EQ(list.count(), 6u);
    layBars(0.0, 2.4, 0);
    list.refresh(currentTrackRecord());
    list.truncateAfter(3);
    EXPECT_EQ(list.count(), 0u);
}

TEST_F(BarlineListTest, CompleteWhenTheBarlinesReachTheNotesOrTheLimit) {
    addNote(0.0, 9.60005);
    layBars(0.0, 2.4, 4);
    CBarlineList& list = getBarlineList();
    list.refresh(currentTrackRecord());
    list.startLimit(0.0f, -1, 0);
    EXPECT_TRUE(list.isComplete());  // the last barline is 0.05 ms before the end
    EXPECT_EQ(list.lastBarIndex(), -1);

    layBars(0.0, 2.4, 2);
    list.refresh(currentTrackRecord());
    list.startLimit(0.0f, -1, 0);
    EXPECT_FALSE(list.isComplete());
    // Barlines end at 4.8 s while the note lasts to 9.60005 s, so work remains and the last bar
    // index is 1. In the complete case above it was -1.
    EXPECT_EQ(list.lastBarIndex(), 1);
    list.startLimit(0.0f, 2, 1);  // two barlines, once the tempo is established
    EXPECT_FALSE(list.isComplete());
    getTempoModel().tempoEstablished = 1;
    EXPECT_TRUE(list.isComplete());
    EXPECT_EQ(list.lastBarIndex(), 1);

    // A time limit on the rhythm clock.
    std::int64_t now = 1000;
    rhythmState().clockCs = [&now] { return now; };
    // The limit runs from this call: 0.5 matches 50 ticks of the clock, which reads now by
    // reference. The barline limit of 0 does not end the work, although two barlines are already
    // there.
    list.startLimit(0.5f, 0, 0);
    EXPECT_FALSE(list.isComplete());
    now += 50;
    EXPECT_TRUE(list.isComplete());
}

TEST_F(BarlineListTest, BarQueries) {
    EXPECT_FLOAT_EQ(timeToNextBarline(2.5f, 2.0f), 1.5f);
    // A time exactly on a barline counts as the start of a bar, so the answer is a full bar of 2 s
    // and not 0.
    EXPECT_FLOAT_EQ(timeToNextBarline(4.0f, 2.0f), 2.0f);
    EXPECT_EQ(quantumLengthAt(currentTrackRecord(), 1.0, documentTiming().timeSignature), 0.0);  // no barlines
    layBars(0.5, 2.0, 3);
    addNote(0.5, 3.0);
    EXPECT_FLOAT_EQ(barStartTime(currentTrackRecord(), 0), 0.5f);
    EXPECT_FLOAT_EQ(barStartTime(currentTrackRecord(), 2), 4.5f);
    EXPECT_EQ(previousBarIndex(0), 0u);
    EXPECT_DOUBLE_EQ(quantumLengthAt(currentTrackRecord(), 1.0, documentTiming().timeSignature), 0.0625);
    // After the last note's end the bar of that end counts.
    track().barEndTimes[2] = 7.5f;
    // Bar 2 now runs from 4.5 to 7.5 s, 3 s long, and contains 7.0. The last note ends at 3.0, in
    // bar 1 of 2 s, and 2 / 32 gives 0.0625; the 3 s bar would give another value.
    EXPECT_DOUBLE_EQ(quantumLengthAt(currentTrackRecord(), 7.0, documentTiming().timeSignature), 0.0625);
    setSignature(6, 8, 120);
    layBars(0.0, 1.5, 2);
    EXPECT_DOUBLE_EQ(quantumLengthAt(currentTrackRecord(), 0.7, documentTiming().timeSignature), 0.0625);
    // The beat of 6/8 is a dotted quarter: two beats of 0.5 s make 1 s. Counting quarters would
    // give 1.5 s.
    EXPECT_DOUBLE_EQ(barLengthAtTempo(CTimeSignature{6, 8}, 120.0), 1.0);
    EXPECT_DOUBLE_EQ(barLengthAtTempo(CTimeSignature{3, 4}, 60.0), 3.0);
}

TEST_F(BarlineListTest, BarCapacityAtATempo) {
    setSignature(4, 4, 120);
    EXPECT_EQ(maxNotesInBar(timeSignatureOf(documentTiming().timeSignature), 120.0), 128);
    setSignature(6, 8, 120);
    EXPECT_EQ(maxNotesInBar(timeSignatureOf(documentTiming().timeSignature), 60.0), 192);
    setSignature(4, 4, 200);
    EXPECT_EQ(maxNotesInBar(timeSignatureOf(documentTiming().timeSignature), 200.0), 64);
    // 65 notes starting in a bar at 200 beats a minute, one sounding into it.
    addNote(-0.5, 0.2);
    // These 64 notes start from 0.00 to 0.63 s, exactly the capacity at 200 beats a minute. The
    // note held over from -0.5 s brings the bar to 65. At 100 beats a minute the same notes fit.
    for (int i = 0; i < 64; ++i) addNote(i * 0.01, i * 0.01 + 0.01);
    EXPECT_TRUE(barHasTooManyNotes(currentTrackRecord(), timeSignatureOf(documentTiming().timeSignature), 0.0, 1.2, 200.0));
    EXPECT_FALSE(barHasTooManyNotes(currentTrackRecord(), timeSignatureOf(documentTiming().timeSignature), 0.0, 1.2, 100.0));
}

NoteValueEntry valueInBar(std::uint32_t bar) {
    NoteValueEntry e;
    std::memset(&e, 0, sizeof e);
    e.bar = bar;
    return e;
}

TEST_F(BarlineListTest, CollectsTheStoredValuesOfABarRestsFirst) {
    const std::uint32_t a = addNote(0.0, 3.0);
    const std::uint32_t hidden = addNote(0.5, 1.0);
    const std::uint32_t b = addNote(3.0, 4.0);
    NoteRecord& na = track().notes[a];
    na.noteValueCount = 3;
    na.noteValues[0] = valueInBar(0);
    na.noteValues[1] = valueInBar(1);
    na.noteValues[2] = valueInBar(1);
    track().notes[hidden].noteValueCount = 1;
    track().notes[hidden].noteValues[0] = valueInBar(1);
    NoteRecord& nb = track().notes[b];
    nb.extraNoteValueCount = 1;
    nb.extraNoteValues[0] = valueInBar(1);
    // A negative count must read as an empty list, so this note contributes just its extra value.
    nb.noteValueCount = -1;
    rhythmServices().isNoteValid = [hidden](std::uint32_t i, const NoteRecord&) { return i != hidden; };

    std::vector<CNoteValueRef> refs;
    collectNoteValueRefs(currentTrackRecord(), 1, refs);
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].entry, &na.noteValues[1]);
    EXPECT_EQ(refs[0].isNoteValue, 1);
    // The position flags refer to the note's whole list, not to the bar: this is the first value
    // in bar 1, but value 0 in bar 0 comes before it.
    EXPECT_EQ(refs[0].notFirst, 1);
    EXPECT_EQ(refs[0].notLast, 1);
    EXPECT_EQ(refs[1].notLast, 0);
    EXPECT_EQ(refs[2].entry, &nb.extraNoteValues[0]);
    EXPECT_EQ(refs[2].isNoteValue, 0);
    EXPECT_EQ(refs[2].noteIndex, b);
    EXPECT_FLOAT_EQ(refs[2].startTime(), 3.0f);
    EXPECT_EQ(*refs[2].endTimePointer(), 4.0f);

    // A count beyond the list's capacity reads only the list.
    for (NoteValueEntry& e : na.noteValues) e.bar = 9;
    na.noteValueCount = 1000;
    refs.clear();
    collectNoteValueRefs(currentTrackRecord(), 9, refs);
    EXPECT_EQ(refs.size(), static_cast<std::size_t>(kMaxNoteValues));
}

TEST_F(BarlineListTest, GroupsOverlappingNotesIntoChords) {
    struct Case {
        const char* name;
        double a0, a1, b0, b1;
        bool chord;
    };
    const Case cases[] = {
        {"mostly overlapping", 0.0, 1.0, 0.1, 1.0, true},
        {"half overlapping, far starts", 0.0, 1.0, 0.5, 1.6, false},
        {"near starts and ends", 0.0, 1.0, 0.15, 1.1, true},
        {"apart", 0.0, 1.0, 1.0, 2.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Notes accumulate in the track, so each case starts from a fresh one; otherwise indices 0
        // and 1 would still be the first case's notes.
        resetAll();
        SetUp();
        addNote(c.a0, c.a1);
        addNote(c.b0, c.b1);
        groupNotesIntoChords(track(), 0, false);
        // A chord is identified by the index of its first note, here 0, and -1 marks a note
        // outside any chord.
        EXPECT_EQ(track().notes[0].chordId, c.chord ? 0.0f : -1.0f);
        EXPECT_EQ(track().notes[1].chordId, c.chord ? 0.0f : -1.0f);
    }
    monophonicStaff(track(), 0) = 1;
    // The last case left notes at 0 to 1 and 1 to 2 s. This one coincides with the second, yet a
    // monophonic staff forms no chord.
    addNote(1.0, 2.0);
    groupNotesIntoChords(track(), 0, false);
    for (std::uint32_t i = 0; i < track().noteCount; ++i) EXPECT_EQ(track().notes[i].chordId, -1.0f);
}

TEST_F(BarlineListTest, StaffFlagsFollowTheInstrumentsPolyphony) {
    appState().dataFolder = dataDir();
    track().staffCount = 2;
    const auto name = [](const char16_t* text) {
        std::memset(track().instrumentName, 0, sizeof track().instrumentName);
        std::char_traits<char16_t>::copy(track().instrumentName, text, std::char_traits<char16_t>::length(text));
    };
    name(u"Flute");
    EXPECT_TRUE(updateStaffPolyphonyFlags(track()));
    EXPECT_EQ(monophonicStaff(track(), 0), 1);
    EXPECT_EQ(monophonicStaff(track(), 1), 1);
    // The result reports a change of flags, so a second call with the same instrument returns
    // false.
    EXPECT_FALSE(updateStaffPolyphonyFlags(track()));
    name(u"Piano");
    addNote(0.0, 1.0);
    addNote(0.0, 1.0);
    // Grouping is asked to start at note 1, but the switch from Flute to Piano clears the
    // monophonic flags during this call, so earlier notes must be grouped again too.
    EXPECT_TRUE(groupNotesIntoChords(track(), 1, true));
    EXPECT_EQ(monophonicStaff(track(), 0), 0);
    EXPECT_EQ(track().notes[1].chordId, 0.0f);  // regrouped from note 0
    appState().dataFolder.clear();
}

}  // namespace
}  // namespace cx::test
