// Tidying a track's notes: they are put in order of their sounding times,
// their notated times rebuilt and tidied by the rules handed in, and the new
// order comes back as a value.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "trackdoc/note_tidying.h"

namespace cx {
namespace {

constexpr float kEdge = 0.0001f;

// A track over records this fixture owns.
class NoteTidyingTest : public ::testing::Test {
protected:
    void SetUp() override {
        track.blockDuration = 0.01;
        track.blockCount = 1000;
    }
    void TearDown() override { track.notes = nullptr; }
    void play(std::initializer_list<std::tuple<float, float, int>> played) {
        for (const auto& [start, end, pitch] : played) {
            NoteRecord n{};
            n.soundStart = start;
            n.soundEnd = end;
            n.chordId = -1.0f;
            n.chordEntries[0].pitch = static_cast<std::uint8_t>(pitch);
            notes.push_back(n);
        }
        track.notes = notes.data();
        track.noteCount = static_cast<std::uint32_t>(notes.size());
    }
    std::vector<int> pitches() const {
        std::vector<int> out;
        for (const NoteRecord& n : notes) out.push_back(n.chordEntries[0].pitch);
        return out;
    }
    TrackRecord track{};
    std::vector<NoteRecord> notes;
};

TEST_F(NoteTidyingTest, NotesOutOfOrderAndOverlappingAreOrderedAndTidiedAndTheOrderIsReturned) {
    for (const bool withFilter : {true, false}) {
        SCOPED_TRACE(withFilter ? "pitch 70 filtered out" : "every note counts");
        notes.clear();
        play({{2.0f, 2.6f, 60}, {1.0f, 2.05f, 62}, {0.5f, 0.9f, 64}, {0.2f, 0.3f, 70}});
        NoteTidyRules rules;
        if (withFilter)
            rules.isNoteValid = [](std::uint32_t, const NoteRecord& n) { return n.chordEntries[0].pitch != 70; };
        const NoteTidyResult result = tidyTrackNotes(track, {}, rules);

        EXPECT_EQ(pitches(), (std::vector<int>{70, 64, 62, 60}));
        EXPECT_EQ(result.order.first, 0u);
        EXPECT_EQ(result.order.from, (std::vector<std::uint32_t>{3, 2, 1, 0}));
        EXPECT_EQ(result.order.to(), (std::vector<std::uint32_t>{3, 2, 1, 0}));
        EXPECT_FALSE(result.stavesChanged);
        // The note that overlaps the next a little ends where it starts; a
        // short gap closes; the last note keeps its end.
        EXPECT_FLOAT_EQ(notes[2].end, 2.0f - kEdge);
        EXPECT_FLOAT_EQ(notes[1].end, 1.0f - kEdge);
        EXPECT_FLOAT_EQ(notes[3].end, 2.6f);
        // A note the filter leaves out is ordered but not tidied.
        EXPECT_FLOAT_EQ(notes[0].end, withFilter ? 0.3f : 0.5f - kEdge);
        // The sounding times stay.
        EXPECT_FLOAT_EQ(notes[2].soundEnd, 2.05f);
    }
}

TEST_F(NoteTidyingTest, TheChordGroupingHandedInIsUsedAndItsHeadIsFollowedIntoTheNotatedOrder) {
    // Sounding order: pitch 61 (1.0-1.1), 62 (1.0-1.3), 63 (1.0-1.6). The
    // grouping makes 61 and 63 a chord: both last their mean length (0.35 s)
    // and so come after 62 in notated order.
    play({{1.0f, 1.6f, 63}, {1.0f, 1.3f, 62}, {1.0f, 1.1f, 61}});
    std::vector<int> groupedFrom;
    NoteTidyRules rules;
    rules.groupChords = [&](TrackRecord& t, std::uint32_t first, bool refreshStaves) {
        EXPECT_EQ(first, 0u);
        EXPECT_TRUE(refreshStaves);
        for (std::uint32_t i = 0; i < t.noteCount; ++i) groupedFrom.push_back(t.notes[i].chordEntries[0].pitch);
        t.notes[0].chordId = 0.0f;
        t.notes[2].chordId = 0.0f;
        return true;
    };
    const NoteTidyResult result = tidyTrackNotes(track, {.refreshStaves = true}, rules);

    EXPECT_EQ(groupedFrom, (std::vector<int>{61, 62, 63}));
    EXPECT_TRUE(result.stavesChanged);
    EXPECT_EQ(pitches(), (std::vector<int>{62, 61, 63}));
    EXPECT_EQ(result.order.from, (std::vector<std::uint32_t>{1, 2, 0}));
    // The chord's head is now at 1, and its notes end together.
    EXPECT_FLOAT_EQ(notes[0].chordId, -1.0f);
    EXPECT_FLOAT_EQ(notes[1].chordId, 1.0f);
    EXPECT_FLOAT_EQ(notes[2].chordId, 1.0f);
    EXPECT_FLOAT_EQ(notes[1].start, 1.0f);
    EXPECT_FLOAT_EQ(notes[1].end, 1.35f);
    EXPECT_FLOAT_EQ(notes[2].end, 1.35f);
}

// A track without audio holds notes played from MIDI. Once the bars are
// laid (4/4 at 120, bars of 2 s), notes let go early by a steady share of
// their length or by a steady time get their written lengths back, up to
// the next onset; a track with audio keeps them. A long note that enters an
// eighth before the barline keeps its start there (with audio, where onsets
// are heard late or early, it is taken for the downbeat), and a quarter
// held from the last eighth over the barline is not cut at the barline.
TEST_F(NoteTidyingTest, NotesPlayedFromMidiAreWrittenAsLongAsTheyWereMeant) {
    struct Case {
        const char* name;
        bool audio;
        // Each note's start and written end; the share of each note held, or
        // the time each note is let go early.
        std::vector<std::pair<float, float>> written;
        float share;
        float early;
        // The notated start and end expected of each note (up to the tenth
        // of a millisecond that keeps an edge on its side of a barline or
        // of the next note).
        std::vector<std::pair<float, float>> expected;
    };
    const std::vector<Case> cases = {
        {"three quarters of each note, a half before a rest",
         false,
         {{0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.5f}, {1.5f, 2.5f}, {3.0f, 3.5f}, {3.5f, 4.0f}, {4.0f, 6.0f}},
         0.75f,
         0.0f,
         {{0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.5f}, {1.5f, 2.5f}, {3.0f, 3.5f}, {3.5f, 4.0f}, {4.0f, 6.0f}}},
        {"each note let go 30 ms early, a quarter before a rest",
         false,
         {{0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 2.0f}, {2.0f, 2.25f}, {2.25f, 2.5f}, {2.5f, 3.0f}, {3.5f, 4.0f}},
         1.0f,
         0.03f,
         {{0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 2.0f}, {2.0f, 2.25f}, {2.25f, 2.5f}, {2.5f, 3.0f}, {3.5f, 3.97f}}},
        {"three quarters of each note, with audio",
         true,
         {{0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.5f}, {1.5f, 2.5f}, {3.0f, 3.5f}, {3.5f, 4.0f}, {4.0f, 6.0f}},
         0.75f,
         0.0f,
         {{0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.5f}, {1.5f, 2.25f}, {3.0f, 3.5f}, {3.5f, 4.0f}, {4.0f, 5.5f}}},
        {"a long note from the last eighth, a quarter held over the barline",
         false,
         {{0.0f, 1.0f}, {1.0f, 1.75f}, {1.75f, 3.0f}, {3.0f, 3.75f}, {3.75f, 4.25f}, {4.25f, 5.0f}, {5.0f, 6.0f}},
         0.9f,
         0.0f,
         {{0.0f, 1.0f}, {1.0f, 1.75f}, {1.75f, 3.0f}, {3.0f, 3.75f}, {3.75f, 4.25f}, {4.25f, 5.0f}, {5.0f, 6.0f}}},
        {"a long note from the last eighth, with audio",
         true,
         {{0.0f, 1.0f}, {1.0f, 1.75f}, {1.75f, 3.0f}, {3.0f, 3.75f}, {3.75f, 4.25f}, {4.25f, 5.0f}, {5.0f, 6.0f}},
         1.0f,
         0.0f,
         {{0.0f, 1.0f}, {1.0f, 1.75f}, {2.0f, 3.0f}, {3.0f, 3.75f}, {3.75f, 4.25f}, {4.25f, 5.0f}, {5.0f, 6.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        for (const auto& [start, end] : c.written) play({{start, start + (end - start) * c.share - c.early, 60}});
        track.tempFileNumber = c.audio ? 0 : kNoTempFiles;
        track.firstBarTime = 0.0f;
        track.barCount = 3;
        for (std::uint32_t b = 0; b < 3; ++b) track.barEndTimes[b] = 2.0f * static_cast<float>(b + 1);
        NoteTidyRules rules;
        rules.finestNoteValue = 8;
        rules.timeSignature = {120, 4, 4};
        tidyTrackNotes(track, {.snapToBarlines = true}, rules);
        ASSERT_EQ(notes.size(), c.expected.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_NEAR(notes[i].start, c.expected[i].first, 2 * kEdge) << "note " << i;
            EXPECT_NEAR(notes[i].end, c.expected[i].second, 2 * kEdge) << "note " << i;
        }
    }
}

// Once the notes of a MIDI track hold their written lengths (played full
// length, or given back what a steady articulation took), a gap after a note
// is a rest of the file down to less than a thirty-second: the rest that ends
// an unfinished triplet (two thirds of an eighth) and a sixteenth rest stay.
// A dotted quarter let go a little later than the rest, given back to just
// past the barline, ends at the barline before the triplet rest that follows
// it instead of running on to the next onset. With audio (or with notes let
// go unsteadily) such gaps still close.
TEST_F(NoteTidyingTest, RestsOfAMidiTrackWhoseNotesHoldTheirLengthsStay) {
    constexpr float t = 1.0f / 6.0f;  // a triplet eighth at 120 beats a minute
    struct Case {
        const char* name;
        bool audio;
        // Each note's sounding start and end.
        std::vector<std::pair<float, float>> played;
        // The notated ends expected (the starts stay).
        std::vector<float> ends;
    };
    const std::vector<Case> cases = {
        {"played full length",
         false,
         {{0.0f, t}, {t, 2 * t}, {0.5f, 1.0f}, {1.0f, 1.25f}, {1.25f, 1.375f}, {1.5f, 2.0f}, {2.0f, 4.0f}},
         {t, 2 * t, 1.0f, 1.25f, 1.375f, 2.0f, 4.0f}},
        {"played full length, with audio",
         true,
         {{0.0f, t}, {t, 2 * t}, {0.5f, 1.0f}, {1.0f, 1.25f}, {1.25f, 1.375f}, {1.5f, 2.0f}, {2.0f, 4.0f}},
         {t, 0.5f, 1.0f, 1.25f, 1.5f, 2.0f, 4.0f}},
        {"nine tenths, a dotted quarter let go a little late",
         false,
         {{0.0f, 0.45f},
          {0.5f, 0.95f},
          {1.0f, 1.225f},
          {1.25f, 1.25f + 0.675f + 0.002f},
          {2.0f + t, 2.0f + t + 0.9f * t},
          {2.0f + 2 * t, 2.0f + 2 * t + 0.9f * t},
          {2.5f, 2.95f},
          {3.0f, 3.9f},
          {4.0f, 5.8f}},
         {0.5f, 1.0f, 1.25f, 2.0f, 2.0f + 2 * t, 2.5f, 3.0f, 4.0f, 6.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        for (const auto& [start, end] : c.played) play({{start, end, 60}});
        track.tempFileNumber = c.audio ? 0 : kNoTempFiles;
        track.firstBarTime = 0.0f;
        track.barCount = 3;
        for (std::uint32_t b = 0; b < 3; ++b) track.barEndTimes[b] = 2.0f * static_cast<float>(b + 1);
        NoteTidyRules rules;
        rules.finestNoteValue = 8;
        rules.timeSignature = {120, 4, 4};
        tidyTrackNotes(track, {.snapToBarlines = true}, rules);
        ASSERT_EQ(notes.size(), c.ends.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_NEAR(notes[i].start, c.played[i].first, 2 * kEdge) << "note " << i;
            EXPECT_NEAR(notes[i].end, c.ends[i], 2 * kEdge) << "note " << i;
        }
    }
}

// A note that overlaps the next onset a little ends where it starts (a key
// let go late, a sound dying away), unless it was written so on a track
// without audio that shows a second voice: its end and the onset both on
// the bar's grid of thirty-seconds and their triplets, the other voice
// entering under it. On a track of one voice such an overlap is a slur
// played legato and is trimmed, also when one key was held long by
// mistake. 4/4 at 120, bars of 2 s.
TEST_F(NoteTidyingTest, ANoteOfTwoVoicesReadFromMidiKeepsItsEndWhereTheOtherVoiceEnters) {
    constexpr float t = 1.0f / 6.0f;  // a triplet eighth
    struct Case {
        const char* name;
        bool audio;
        // Each note's sounding start, end and pitch, in order of starts.
        std::vector<std::tuple<float, float, int>> played;
        // The notated ends expected, in the notes' order.
        std::vector<float> ends;
    };
    // In bar 3 the lower voice holds a half under two quarters of the upper.
    const auto withHalfUnderQuarters = [](std::vector<std::tuple<float, float, int>> played) {
        played.insert(played.end(), {{4.0f, 5.0f, 48}, {4.25f, 4.5f, 79}, {4.5f, 5.0f, 77}});
        return played;
    };
    const std::vector<float> halfUnderQuarters = {5.0f, 4.5f, 5.0f};
    const auto withEnds = [&](std::vector<float> ends) {
        ends.insert(ends.end(), halfUnderQuarters.begin(), halfUnderQuarters.end());
        return ends;
    };
    const std::vector<Case> cases = {
        {"triplet eighths, the other voice entering in the middle of the second",
         false,
         withHalfUnderQuarters(
             {{0.5f, 0.5f + t, 77}, {0.5f + t, 0.5f + 2 * t, 76}, {0.75f, 1.25f, 60}, {0.5f + 2 * t, 1.0f, 74}}),
         withEnds({0.5f + t, 0.5f + 2 * t, 1.25f, 1.0f})},
        {"a quarter before a rest, the other voice entering on its last sixteenth",
         false,
         withHalfUnderQuarters({{1.0f, 1.5f, 76}, {1.375f, 2.0f, 60}}),
         withEnds({1.5f, 2.0f})},
        {"one voice, a slur held a thirty-second into the next note",
         false,
         {{0.5f, 1.0625f, 72}, {1.0f, 1.5f, 74}, {1.5f, 2.0f, 76}},
         {1.0f - kEdge, 1.5f, 2.0f - kEdge}},
        {"one voice, a slur held a thirty-second into the next note and a key held long by mistake",
         false,
         {{0.5f, 1.0625f, 72}, {1.0f, 1.5f, 74}, {1.5f, 2.0f, 76}, {2.0f, 3.0f, 77}, {2.25f, 2.5f, 79}, {3.0f, 3.5f, 76}},
         {1.0f - kEdge, 1.5f, 2.0f - kEdge, 3.0f, 2.5f, 3.5f}},
        {"triplet eighths and the other voice, with audio",
         true,
         {{0.5f, 0.5f + t, 77}, {0.5f + t, 0.5f + 2 * t, 76}, {0.75f, 1.25f, 60}, {0.5f + 2 * t, 1.0f, 74}},
         {0.5f + t, 0.75f - kEdge, 1.25f, 1.0f}},
        {"a key let go after the next went down, off the grid",
         false,
         {{3.0f, 3.53f, 62}, {3.5f, 4.0f, 64}},
         {3.5f - kEdge, 4.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        for (const auto& note : c.played) play({note});
        track.tempFileNumber = c.audio ? 0 : kNoTempFiles;
        track.firstBarTime = 0.0f;
        track.barCount = 3;
        for (std::uint32_t b = 0; b < 3; ++b) track.barEndTimes[b] = 2.0f * static_cast<float>(b + 1);
        NoteTidyRules rules;
        rules.finestNoteValue = 16;
        rules.timeSignature = {120, 4, 4};
        tidyTrackNotes(track, {.snapToBarlines = true}, rules);
        ASSERT_EQ(notes.size(), c.ends.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].chordEntries[0].pitch, std::get<2>(c.played[i])) << "note " << i;
            EXPECT_NEAR(notes[i].end, c.ends[i], 2 * kEdge) << "note " << i;
        }
    }
}

TEST_F(NoteTidyingTest, NotesInOrderAndNotesBeforeTheFirstStayAndTheOrderSaysNothingMoved) {
    play({{3.0f, 3.5f, 60}, {1.0f, 1.5f, 62}, {2.0f, 2.5f, 64}});
    NoteTidyResult result = tidyTrackNotes(track, {.firstNote = 2}, {});
    EXPECT_FALSE(result.order.moved());
    EXPECT_EQ(pitches(), (std::vector<int>{60, 62, 64}));
    result = tidyTrackNotes(track, {.firstNote = 1}, {});
    EXPECT_FALSE(result.order.moved());
    result = tidyTrackNotes(track, {.firstNote = 3}, {});
    EXPECT_FALSE(result.order.moved());
}

}  // namespace
}  // namespace cx
