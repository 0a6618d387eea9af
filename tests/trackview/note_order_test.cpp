// The note order of a track: sorting by time, chord grouping and the chords'
// shared times, edges pulled to a barline's side, gaps closed, overlaps
// trimmed; the selection following its notes; snapping of edited notes and
// dragged barlines.
#include <gtest/gtest.h>

#include <set>

#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "tests/trackview/view_fixture.h"
#include "trackview/note_order.h"
#include "trackview/view_mouse.h"
#include "trackview/view_pointer_state.h"

namespace cx {
namespace {

class NoteOrderTest : public test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        resetRhythmServices();
        resetRhythmState();
        resetWaveViewPointerState();
    }
    void TearDown() override {
        resetRhythmServices();
        resetRhythmState();
        resetWaveViewPointerState();
        ViewTest::TearDown();
    }
    // A note as the recognition leaves it: sounding times only, a fresh
    // record's chord id.
    NoteRecord& played(float start, float end, int pitch) {
        NoteRecord& n = addNote(start, end, pitch);
        n.start = n.end = 0.0f;
        n.chordId = 100.0f;
        return n;
    }
    const NoteRecord& note(std::uint32_t i) { return currentTrackRecord().notes[i]; }
    void sort(bool snap) { sortTrackNotes(false, -1, snap, 0, false); }
};

TEST_F(NoteOrderTest, NotesGoInOrderOfTheirStartThenTheirEnd) {
    oneTrack(10.0);
    played(2.0f, 2.5f, 60);
    played(1.0f, 1.8f, 62);
    played(1.0f, 1.2f, 64);  // starts with the one before, ends first
    sort(false);
    EXPECT_EQ(note(0).chordEntries[0].pitch, 64);
    EXPECT_EQ(note(1).chordEntries[0].pitch, 62);
    EXPECT_EQ(note(2).chordEntries[0].pitch, 60);
    // The sounding times stay where the notes sound.
    EXPECT_FLOAT_EQ(note(2).soundStart, 2.0f);
    EXPECT_FLOAT_EQ(note(2).soundEnd, 2.5f);
}

TEST_F(NoteOrderTest, AChordStartsTogetherAndLastsItsMeanLength) {
    oneTrack(10.0);
    played(1.02f, 1.92f, 60);  // 0.9 s
    played(1.0f, 2.0f, 64);    // 1.0 s
    played(1.01f, 2.11f, 67);  // 1.1 s
    played(4.0f, 4.5f, 72);    // alone
    sort(false);
    const float chord = note(0).chordId;
    EXPECT_FLOAT_EQ(chord, 0.0f) << "the first note heads the chord";
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(note(i).chordId, chord) << i;
        EXPECT_FLOAT_EQ(note(i).start, 1.0f) << i;
        EXPECT_NEAR(note(i).end, 2.0f, 1e-5) << i;
    }
    EXPECT_FLOAT_EQ(note(3).chordId, -1.0f) << "no fresh record's id is left";
}

TEST_F(NoteOrderTest, TwoChordsThatChangePlacesKeepTheirOwnHeads) {
    // Chord A (notes 0, 1) sounds first but its notated start is pulled
    // after a barline; chord B (notes 2, 3) then comes first. Each chord
    // must keep its own id, numbered by its head's new place.
    oneTrack(10.0, 2.0);
    rhythmState().finestNoteValue = 32;
    played(1.99f, 3.0f, 60);
    played(1.99f, 3.0f, 64);
    played(1.995f, 2.6f, 48);
    played(1.995f, 2.6f, 52);
    sort(true);
    // Both chords' starts go just after the barline; B, the shorter, then
    // comes first.
    EXPECT_EQ(note(0).chordEntries[0].pitch / 12, 4);
    std::set<float> ids;
    for (std::uint32_t i = 0; i < 4; ++i) ids.insert(note(i).chordId);
    EXPECT_EQ(ids.size(), 2u) << "two chords, not one";
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto head = static_cast<std::uint32_t>(note(i).chordId);
        EXPECT_FLOAT_EQ(note(head).chordId, static_cast<float>(head)) << "each id names its head";
        EXPECT_EQ(note(head).chordEntries[0].pitch / 12, note(i).chordEntries[0].pitch / 12) << i;
    }
}

TEST_F(NoteOrderTest, EdgesNearABarlineGoToItsSide) {
    // 2-s bars of 4/4 at grid 32: one grid step is 0.0625 s; the tolerance
    // is half the larger of a grid step and half the note's length.
    const struct {
        const char* name;
        float start, end;
        float notatedStart, notatedEnd;
    } cases[] = {
        {"short note starting 20 ms before the barline", 1.98f, 2.08f, 2.0001f, 2.08f},
        {"short note starting 50 ms before: beyond a half step", 1.95f, 2.05f, 1.95f, 2.05f},
        {"long note starting 50 ms before: a quarter of its length", 1.95f, 2.35f, 2.0001f, 2.35f},
        {"note ending 20 ms after the barline", 1.5f, 2.02f, 1.5f, 1.9999f},
        {"a note far from any barline", 0.5f, 0.9f, 0.5f, 0.9f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        oneTrack(10.0, 2.0);
        rhythmState().finestNoteValue = 32;
        played(c.start, c.end, 60);
        played(6.0f, 6.5f, 62);  // far away: no gap to close
        sortTrackNotes(false, -1, true, 0, false);
        EXPECT_NEAR(note(0).start, c.notatedStart, 1e-5);
        EXPECT_NEAR(note(0).end, c.notatedEnd, 1e-5);
    }
}

TEST_F(NoteOrderTest, ShortGapsCloseAndRestsStay) {
    const struct {
        const char* name;
        float nextStart;
        float end;  // of the first note afterwards
    } cases[] = {
        {"0.2 s after its end: legato", 1.2f, 1.1999f},
        {"0.5 s of silence stays", 1.5f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        oneTrack(10.0);
        played(0.0f, 1.0f, 60);
        played(c.nextStart, c.nextStart + 1.0f, 62);
        sort(false);
        EXPECT_NEAR(note(0).end, c.end, 1e-5);
        EXPECT_FLOAT_EQ(note(0).soundEnd, 1.0f) << "where it sounds stays";
    }
    // With barlines the gap closes only up to the barline in it (a gap of
    // less than most of an eighth: a longer one is a rest, below).
    resetTrackDocument();
    oneTrack(10.0, 2.0);
    played(1.75f, 1.93f, 60);
    played(2.05f, 2.5f, 62);
    sort(true);
    EXPECT_NEAR(note(0).end, 1.9999f, 1e-5);
}

TEST_F(NoteOrderTest, AGapOfMostOfAnEighthIsARestOnceTheBarsAreLaid) {
    // At quick tempos an eighth rest lasts less than the fixed limit below
    // which gaps close; once the barlines are laid it is kept.
    const struct {
        const char* name;
        int numerator;
        int denominator;
        double bar;  // seconds
        float end;
        float nextStart;
        bool snap;
        float notatedEnd;
    } cases[] = {
        {"6/8 at 116: a quarter and an eighth rest", 6, 8, 1.5517, 0.55f, 0.7759f, true, 0.55f},
        {"4/4 at 160: a quarter and an eighth rest", 4, 4, 1.5, 0.40f, 0.5625f, true, 0.40f},
        {"6/8 at 116: 60 ms between two notes closes", 6, 8, 1.5517, 0.716f, 0.7759f, true, 0.7758f},
        {"6/8 at 116 before the barlines are laid", 6, 8, 1.5517, 0.55f, 0.7759f, false, 0.7758f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        oneTrack(10.0, c.bar);
        documentTiming().timeSignature = TimeSignatureRecord{116, c.numerator, c.denominator};
        rhythmState().finestNoteValue = 16;
        played(0.0f, c.end, 60);
        played(c.nextStart, c.nextStart + 0.5f, 62);
        sort(c.snap);
        EXPECT_NEAR(note(0).end, c.notatedEnd, 1e-4);
    }
}

TEST_F(NoteOrderTest, ANoteNearTheLastBarlineReachesItOnlyWhenNoNoteFollowsBeforeIt) {
    // 4/4 at 180, bars of 4/3 s, the last barline at 4 s. The song's last
    // note is held to the last barline; a note followed by a rest and a
    // further note keeps its end, it does not run over the note after it.
    const struct {
        const char* name;
        float start;
        float end;
        float nextStart;  // 0: no note follows
        float notatedEnd;
    } cases[] = {
        {"the song's last note", 3.3333f, 3.75f, 0.0f, 3.9999f},
        {"a quarter, an eighth rest and an eighth", 3.3333f, 3.62f, 3.8333f, 3.62f},
        {"a note that ends close to the barline, then a short one", 3.10f, 3.72f, 3.90f, 3.72f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        oneTrack(4.0, 4.0 / 3.0);
        documentTiming().timeSignature = TimeSignatureRecord{180, 4, 4};
        rhythmState().finestNoteValue = 16;
        played(c.start, c.end, 60);
        if (c.nextStart > 0.0f) played(c.nextStart, 3.98f, 62);
        sort(true);
        EXPECT_NEAR(note(0).end, c.notatedEnd, 1e-4);
        if (c.nextStart > 0.0f) {
            EXPECT_LT(note(0).end, note(1).start) << "one voice's notes do not overlap";
            EXPECT_NEAR(note(1).end, 3.9999f, 1e-4) << "the last note reaches the last barline";
        }
    }
}

TEST_F(NoteOrderTest, ANoteOverlappingTheNextALittleEndsWhereItStarts) {
    oneTrack(10.0);
    played(0.0f, 1.05f, 60);
    played(1.0f, 2.0f, 62);
    sort(false);
    EXPECT_NEAR(note(0).end, 0.9999f, 1e-5);
    EXPECT_FLOAT_EQ(note(0).chordId, -1.0f);
}

TEST_F(NoteOrderTest, TheSelectionAndTheNoteUnderThePointerFollowTheirNotes) {
    oneTrack(10.0);
    played(3.0f, 3.5f, 60);
    played(1.0f, 1.5f, 62);
    played(2.0f, 2.5f, 64);
    selectNoteEntry(currentTrackRecord(), 0, 0);  // the note of pitch 60
    waveViewPointerState().hoverNote.note = 1;  // pitch 62
    waveViewHover().joinedNote = 2;             // pitch 64, the touching neighbour
    // The document's tidying gives the new order; the view follows it.
    const NoteTidyResult tidied = tidyTrackNotes(currentTrackRecord(), {}, {});
    followNoteOrder(tidied.order);
    ASSERT_EQ(editorState().noteSelection.size(), 1u);
    EXPECT_EQ(note(static_cast<std::uint32_t>(editorState().noteSelection[0].note)).chordEntries[0].pitch, 60);
    EXPECT_EQ(note(static_cast<std::uint32_t>(waveViewPointerState().hoverNote.note)).chordEntries[0].pitch, 62);
    EXPECT_EQ(note(static_cast<std::uint32_t>(waveViewHover().joinedNote)).chordEntries[0].pitch, 64);
    resetWaveViewMouse();
}

TEST_F(NoteOrderTest, TheSelectionFollowsAnOrderFromItsFirstNoteOnAndKeepsItsOwnOrder) {
    // Notes 2, 3 and 4 moved: the note that was at 4 is now at 2, 2 at 3,
    // 3 at 4. Notes before the first and indices that name no note stay.
    const NoteOrder order{2, {4, 2, 3}};
    editorState().noteSelection = {{1, 0}, {2, 1}, {4, 0}, {4, 2}};
    waveViewPointerState().hoverNote.note = -1;
    waveViewHover().joinedNote = 3;
    followNoteOrder(order);
    EXPECT_EQ(editorState().noteSelection,
              (std::vector<NoteSelectionEntry>{{1, 0}, {2, 0}, {2, 2}, {3, 1}}));
    EXPECT_EQ(waveViewPointerState().hoverNote.note, -1);
    EXPECT_EQ(waveViewHover().joinedNote, 4);
    // An order in which nothing moved changes nothing.
    followNoteOrder(NoteOrder{});
    EXPECT_EQ(waveViewHover().joinedNote, 4);
    resetWaveViewMouse();
}

TEST_F(NoteOrderTest, NotesBeforeTheFirstIndexAreLeftAlone) {
    oneTrack(10.0);
    played(2.0f, 2.5f, 60);
    played(1.0f, 1.5f, 62);
    played(0.5f, 0.7f, 64);
    sortTrackNotes(false, -1, false, 1, false);
    EXPECT_EQ(note(0).chordEntries[0].pitch, 60);
    EXPECT_FLOAT_EQ(note(0).chordId, 100.0f);
    EXPECT_EQ(note(1).chordEntries[0].pitch, 64);
    EXPECT_EQ(note(2).chordEntries[0].pitch, 62);
    // A track without notes: nothing happens.
    resetTrackDocument();
    oneTrack(1.0);
    EXPECT_FALSE(sortTrackNotes(true, -1, true, 0, false));
}

TEST_F(NoteOrderTest, EditedNotesSnapToBarlinesAndBeats) {
    // 2-s bars of 4/4 from 0; a 32nd note lasts 1/16 s, so the tolerance
    // is one block-snapped 1/24 s.
    const struct {
        const char* name;
        float start, end;
        int which;
        bool noSnap;
        float expectStart, expectEnd;
        bool ok;
    } cases[] = {
        {"start near a barline", 2.02f, 2.5f, kClampStart, false, 2.0f, 2.5f, true},
        {"end near a beat", 2.5f, 2.98f, kClampEnd, false, 2.5f, 3.0f, true},
        {"both edges", 3.97f, 5.03f, kClampBoth, false, 4.0f, 5.0f, true},
        {"no snap", 2.03125f, 2.5f, kClampBoth, true, 2.03125f, 2.5f, true},
        {"longer than 18 s", 0.0f, 19.0f, kClampBoth, true, 0.0f, 19.0f, false},
        {"shorter than 1.5 blocks", 5.3f, 5.33f, kClampBoth, true, 5.3f, 5.33f, false},
        {"past the end of the audio", 28.5f, 31.0f, kClampEnd, true, 28.5f, 30.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        oneTrack(30.0, 2.0);
        addNote(c.start, c.end, 60);
        EXPECT_EQ(clampNoteBounds(currentTrackRecord(), documentTiming().timeSignature, 0, false, c.which, c.noSnap),
                  c.ok);
        EXPECT_NEAR(note(0).soundStart, c.expectStart, 1e-4);
        EXPECT_NEAR(note(0).soundEnd, c.expectEnd, 1e-4);
    }
}

TEST_F(NoteOrderTest, ADraggedBarlineKeepsItsBarsAtLeastAThirdOfASecondLong) {
    TrackRecord& t = oneTrack(20.0, 2.0);
    t.barEndTimes[1] = 2.1f;  // dragged to 0.1 s after the barline before
    clampBarlineToNotes(currentTrackRecord(), documentTiming().timeSignature, 1, false);
    EXPECT_NEAR(t.barEndTimes[1], 2.3125f, 1e-4) << "the block at or after 2.3001 s";
    // A drag that moves the next barline along stops 0.3 s before it.
    t.barEndTimes[2] = 6.0f;
    t.barEndTimes[3] = 6.1f;
    t.barEndTimes[2] = 6.05f;
    clampBarlineToNotes(currentTrackRecord(), documentTiming().timeSignature, 2, true);
    EXPECT_NEAR(t.barEndTimes[2], 5.7999f, 1e-4);
    // A barline just inside a note goes to the note's start.
    addNote(9.96875f, 11.0f, 60);
    t.barEndTimes[4] = 10.0f;
    clampBarlineToNotes(currentTrackRecord(), documentTiming().timeSignature, 4, false);
    EXPECT_NEAR(t.barEndTimes[4], 9.96875f, 1e-5);
}

TEST_F(NoteOrderTest, TheSongStartStaysBeforeTheFirstBarAndTheFirstNote) {
    TrackRecord& t = oneTrack(20.0, 2.0);
    t.firstBarTime = 1.9f;
    addNote(1.0f, 1.5f, 60);
    EXPECT_TRUE(clampSongStart());
    EXPECT_FLOAT_EQ(t.firstBarTime, 1.0f) << "not after the first note";
    EXPECT_FALSE(clampSongStart());
    // The bar before the first downbeat of a piece with a pick-up (the note
    // at 1 s, the downbeat at 1.5 s, bars of 2 s after it) may start before
    // the song where a stored project (or the analysis) put it, shorter or
    // longer than the bars after it; it stays. A start before the song that
    // came from anywhere else is raised to the song's start.
    for (std::uint32_t b = 0; b < t.barCount; ++b) t.barEndTimes[b] = 1.5f + 2.0f * static_cast<float>(b);
    for (const std::uint32_t barlines : {t.barCount, 1u}) {
        t.barCount = barlines;
        for (const float start : {-0.25f, -0.5f, -1.25f, -2.0f, -2.5f, -9.0f}) {
            SCOPED_TRACE(std::to_string(start) + " s, " + std::to_string(barlines) + " barlines");
            // As the project reader keeps it.
            t.firstBarTime = t.laidFirstBarTime = start;
            EXPECT_FALSE(clampSongStart());
            EXPECT_FLOAT_EQ(t.firstBarTime, start);
            // Set by hand, the start laid another.
            t.firstBarTime = start;
            t.laidFirstBarTime = 1.0f;
            EXPECT_TRUE(clampSongStart());
            EXPECT_FLOAT_EQ(t.firstBarTime, 0.0f);
        }
    }
    // Without barlines nothing is kept before the song.
    t.barCount = 0;
    t.firstBarTime = -0.5f;
    EXPECT_TRUE(clampSongStart());
    EXPECT_FLOAT_EQ(t.firstBarTime, 0.0f);
}

// The analysis of a melody with a pick-up of a quarter at 0.2 s, bars of 2 s
// from 0.7 s: bar 0 begins before the song, and an edit's check of the song
// start leaves it there. The same bar moved by hand to another start before
// the song (a quarter later) goes to the song's start.
TEST_F(NoteOrderTest, AStartBeforeTheSongIsKeptOnlyWhereTheAnalysisPutIt) {
    TrackRecord& melody = oneTrack(16.0);
    addNote(0.2f, 0.7f, 67);
    for (int bar = 0; bar < 5; ++bar) {
        const float b = 0.7f + 2.0f * static_cast<float>(bar);
        addNote(b, b + 1.0f, 72);
        addNote(b + 1.0f, b + 1.25f, 74);
        addNote(b + 1.25f, b + 1.5f, 76);
        addNote(b + 1.5f, b + 2.0f, 74);
    }
    addNote(10.7f, 12.7f, 72);
    sort(false);
    recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {melody, documentTiming().timeSignature});
    ASSERT_LT(melody.firstBarTime, 0.0f);
    ASSERT_GE(melody.barCount, 2u);
    EXPECT_NEAR(melody.barEndTimes[0], 0.7, 0.04);
    const float laid = melody.firstBarTime;
    EXPECT_FALSE(clampSongStart());
    EXPECT_FLOAT_EQ(melody.firstBarTime, laid);
    melody.firstBarTime = laid + 0.5f * (melody.barEndTimes[1] - melody.barEndTimes[0]) / 2.0f;
    ASSERT_LT(melody.firstBarTime, 0.0f);
    EXPECT_TRUE(clampSongStart());
    EXPECT_FLOAT_EQ(melody.firstBarTime, 0.0f);
}

TEST_F(NoteOrderTest, NotesOfABarAndNotesNextToBarlines) {
    oneTrack(20.0, 2.0);
    addNote(0.5f, 1.0f, 60);
    addNote(1.5f, 2.5f, 62);  // over the first barline
    addNote(3.0f, 3.5f, 64);
    addNote(4.5f, 5.0f, 65);
    EXPECT_EQ(countNotesInBar(currentTrackRecord(), 0), 2);
    EXPECT_EQ(countNotesInBar(currentTrackRecord(), 1), 2);
    EXPECT_EQ(countNotesInBar(currentTrackRecord(), 2), 1);
    EXPECT_EQ(countNotesInBar(currentTrackRecord(), 5), 0);
    EXPECT_EQ(nextNoteAfterNextBarline(trackDocument(), currentTrackRecord(), 0), 2);
    EXPECT_EQ(nextNoteAfterNextBarline(trackDocument(), currentTrackRecord(), 3), 3) << "none after: the last note";
    EXPECT_EQ(prevNoteBeforePrevBarline(trackDocument(), currentTrackRecord(), 3), 2)
        << "the last note ending before the barline before its bar";
    float start = 0.7f, end = 3.2f;
    expandRangeToNotes(currentTrackRecord(), start, end);
    EXPECT_FLOAT_EQ(start, 0.5f);
    EXPECT_FLOAT_EQ(end, 3.5f);
}

}  // namespace
}  // namespace cx
