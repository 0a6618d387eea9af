// Staves and voices: a piano texture is split between the staves and into
// voices, chords stay together on one staff unless they are too wide, too
// many simultaneous groups get no voice, and the successor chain.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "rhythm/bar_container.h"
#include "rhythm/barline_list.h"
#include "rhythm/notation_builder.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/staff_voice_assignment.h"
#include "score/pitch_spelling.h"
#include "tests/rhythm/rhythm_track_fixture.h"
#include "tests/support/temp_dir.h"

namespace cx::test {
namespace {

constexpr double kBeat = 0.6;

class StaffVoiceTest : public RhythmTrackTest {
protected:
    void SetUp() override {
        RhythmTrackTest::SetUp();
        appState().dataFolder = dataDir();
        getNotationBuilder()->resetForTimeSignature(4, 4);
    }
    void TearDown() override {
        appState().dataFolder.clear();
        RhythmTrackTest::TearDown();
    }
    static void instrument(const char16_t* name) {
        std::memset(track().instrumentName, 0, sizeof track().instrumentName);
        std::char_traits<char16_t>::copy(track().instrumentName, name, std::char_traits<char16_t>::length(name));
    }
    // A note from beat a to beat b.
    static std::uint32_t note(double a, double b, int pitch) {
        return addNote(a * kBeat, b * kBeat - 0.005, 0, 0, pitch);
    }
    static std::string values(std::uint32_t i) {
        const NoteRecord& n = track().notes[i];
        std::string out;
        for (int k = 0; k < n.noteValueCount; ++k) {
            if (k > 0) out += "~";
            out += std::to_string(n.noteValues[k].valueCode) + "." + std::to_string(n.noteValues[k].dots);
        }
        return out;
    }
    // The notes' staves (and voices) as one text, note by note.
    static std::string staves() {
        std::string out;
        for (std::uint32_t i = 0; i < track().noteCount; ++i) out += std::to_string(track().notes[i].staff);
        return out;
    }
    static std::string voices() {
        std::string out;
        for (std::uint32_t i = 0; i < track().noteCount; ++i) {
            const int v = track().notes[i].voice;
            out += v < 4 ? std::to_string(v) : v == kVoiceUnplaced ? "x" : "?";
        }
        return out;
    }
    // Groups the chords as the track editor does, then notates bars
    // first..last in place.
    static void analyse(std::uint32_t bars) {
        groupNotesIntoChords(track(), 0, true);
        layBars(0.0, 4 * kBeat, bars);
        EXPECT_EQ(recalculateRhythmForEdit({0.0f, static_cast<float>(bars * 4 * kBeat), kRhythmEditWithoutBars},
            {currentTrackRecord(), documentTiming().timeSignature}), -1);
    }
};

TEST_F(StaffVoiceTest, APianoTextureIsSplitIntoStavesAndVoices) {
    instrument(u"Piano");
    // Bar 0: right hand C-E-G chord, then A and B; left hand a whole C.
    // Bar 1: right hand G over E-D, then C; left hand G and C.
    note(0, 4, 48);   // 0 left hand
    note(0, 2, 72);   // 1 chord
    note(0, 2, 76);   // 2 chord
    note(0, 2, 79);   // 3 chord
    note(2, 3, 81);   // 4
    note(3, 4, 83);   // 5
    note(4, 6, 43);   // 6 left hand
    note(4, 6, 79);   // 7 upper voice
    note(4, 5, 76);   // 8 lower voice
    note(5, 6, 74);   // 9 lower voice
    note(6, 8, 48);   // 10 left hand
    note(6, 8, 72);   // 11
    analyse(2);

    EXPECT_EQ(track().staffCount, 2);
    EXPECT_EQ(staves(), "100000100010");
    // The chord shares the voice and the values of its head; the inner line
    // E-D-C of bar 1 is the second voice; each hand starts at voice 0.
    EXPECT_EQ(voices(), "000000001101");
    const char* expected[] = {"7.0", "6.0", "6.0", "6.0", "5.0", "5.0", "6.0", "6.0", "5.0", "5.0", "6.0", "6.0"};
    for (std::uint32_t i = 0; i < track().noteCount; ++i) EXPECT_EQ(values(i), expected[i]) << "note " << i;
    // The second voice is silent through bar 0: a whole-bar rest before its
    // first note.
    ASSERT_EQ(track().notes[8].extraNoteValueCount, 1);
    EXPECT_EQ(track().notes[8].extraNoteValues[0].beamOrBars, 1u);
    EXPECT_EQ(track().notes[8].extraNoteValues[0].bar, 0u);
    EXPECT_EQ(track().notes[2].extraNoteValueCount, -1);  // merged into its head
}

TEST_F(StaffVoiceTest, ChordsStayOnOneStaffUpToFourteenSemitones) {
    struct Case {
        int top;
        int staffCount;
        const char* staves;
    };
    const Case cases[] = {{74, 1, "000"}, {75, 2, "110"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        resetTrackDocument();
        SetUp();
        instrument(u"Piano");
        note(0, 4, 60);
        note(0, 4, 64);
        note(0, 4, c.top);
        analyse(1);
        EXPECT_EQ(track().staffCount, c.staffCount);
        EXPECT_EQ(staves(), c.staves);
    }
}

// Single notes and compact chords make a second staff when the music spans
// both: notes the bass clef suits beside notes the treble clef suits. Music
// in one register keeps one staff.
TEST_F(StaffVoiceTest, MusicSpanningBothStavesIsWrittenOnBoth) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> bars;  // a whole-bar chord (or note) per bar
        int staffCount;
        const char* staves;
    } cases[] = {
        {"a high note and a low one", {{72}, {40}}, 2, "01"},
        {"close triads climbing from C3 to C5",
         {{48, 52, 55}, {52, 55, 59}, {55, 59, 62}, {60, 64, 67}, {64, 67, 71}, {72, 76, 79}}, 2, "111111111000000000"},
        {"high notes only", {{72}, {76}}, 1, "00"},
        {"low notes only", {{40}, {43, 47}}, 1, "000"},
        // F3 to E4 lies within three ledger lines of the treble staff: one
        // staff, not a melody handed between two bar by bar.
        {"a melody around middle C", {{57}, {60}, {64}, {53}, {55}, {62}}, 1, "000000"},
        {"chords around middle C", {{53, 57, 60}, {60, 64}, {55, 59, 62}}, 1, "00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        SetUp();
        instrument(u"Piano");
        for (std::size_t b = 0; b < c.bars.size(); ++b)
            for (int pitch : c.bars[b]) note(4.0 * static_cast<double>(b), 4.0 * static_cast<double>(b + 1), pitch);
        analyse(static_cast<std::uint32_t>(c.bars.size()));
        EXPECT_EQ(track().staffCount, c.staffCount);
        EXPECT_EQ(staves(), c.staves);
    }
}

// A melody around middle C keeps its own staff as it comes from audio: its
// notes overlapping as they are played legato are no second hand, and short
// low notes struck with its notes (the left hand's, or a hammer's thump)
// take the lower staff alone, not the melody's low bars with them.
TEST_F(StaffVoiceTest, AMelodyAroundMiddleCKeepsItsStaffBesideLowNotesStruckWithIt) {
    // Four bars of quarters from G3 to F4; the bass clef suits bars 1 and 3
    // better than the treble clef.
    const int melody[] = {64, 65, 64, 62, 55, 57, 55, 59, 60, 62, 64, 65, 57, 55, 57, 59};
    struct Low {
        double beat;
        double late;     // seconds after the beat
        double seconds;  // how long it sounds
        int pitch;
    };
    struct Case {
        const char* name;
        double legato;  // beats each melody note sounds into the next
        std::vector<Low> low;
        int staffCount;
        const char* staves;  // the melody's sixteen notes, then the low ones
    } cases[] = {
        {"overlapping as played legato", 0.1, {}, 1, "0000000000000000"},
        {"a short B1 at the attack of a note of a low bar", 0.0, {{4.0, 0.0, 0.07, 35}}, 2, "00000000000000001"},
        {"short low notes at attacks, one 40 ms late", 0.1, {{0.0, 0.0, 0.1, 38}, {12.0, 0.04, 0.2, 43}}, 2,
         "000000000000000011"},
        {"staccato left-hand notes struck with the melody's", 0.0, {{4.0, 0.0, 0.25, 40}, {13.0, 0.0, 0.25, 41}}, 2,
         "000000000000000011"},
        // A note struck again and heard as one long note: the thump of its
        // second attack lies inside it.
        {"a short D2 inside a held note of a low bar", 0.0, {{4.5, 0.0, 0.07, 38}}, 2, "00000000000000001"},
        {"a short F#2 inside a legato note", 0.1, {{12.5, 0.02, 0.1, 42}}, 2, "00000000000000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        SetUp();
        instrument(u"Piano");
        for (int k = 0; k < 16; ++k) note(k, k + 1 + c.legato, melody[k]);
        for (const Low& l : c.low) {
            const double start = l.beat * kBeat + l.late;
            addNote(start, start + l.seconds, 0, 0, l.pitch);
        }
        analyse(4);
        EXPECT_EQ(track().staffCount, c.staffCount);
        EXPECT_EQ(staves(), c.staves);
    }
}

// Bars notated again after an edit keep the melody on its staff beside a
// short low note of other bars that the lower staff holds alone.
TEST_F(StaffVoiceTest, BarsNotatedAgainKeepTheMelodyBesideAShortLowNoteElsewhere) {
    instrument(u"Piano");
    // The melody of the test above, G3 to F4, and a short D2 inside its
    // fifth note; bars 1 and 3 lie low enough for the bass clef.
    const int melody[] = {64, 65, 64, 62, 55, 57, 55, 59, 60, 62, 64, 65, 57, 55, 57, 59};
    for (int k = 0; k < 16; ++k) note(k, k + 1, melody[k]);
    addNote(4.5 * kBeat, 4.5 * kBeat + 0.07, 0, 0, 38);
    analyse(4);
    ASSERT_EQ(staves(), "00000000000000001");
    // An edit in bar 3 notates bars 2 and 3 again.
    recalculateRhythmForEdit({static_cast<float>(8 * kBeat), static_cast<float>(16 * kBeat - 0.01), 0x1},
                             {currentTrackRecord(), documentTiming().timeSignature});
    EXPECT_EQ(track().staffCount, 2);
    EXPECT_EQ(staves(), "00000000000000001");
}

// Notes of one staff that sound together are written with one clef: a low
// note that the split leaves on the upper staff beside high ones, where no
// clef writes them all within three ledger lines, goes to the lower staff
// when the lower staff writes it with its own notes there; where it does
// not, the note stays.
TEST_F(StaffVoiceTest, NotesOfOneStaffStayWithinReachOfOneClef) {
    struct Note {
        double a, b;
        int pitch;
    };
    struct Case {
        const char* name;
        std::vector<Note> notes;
        const char* staves;
    } cases[] = {
        // A held G1, G5 for two beats, then D4, A4 and G6 struck together:
        // D4 lies as near G6 as G1 and is left above, where neither treble
        // nor treble an octave up writes D4 beside G6.
        {"a low note beside high ones goes down",
         {{0, 4, 31}, {0, 2, 79}, {2, 3, 62}, {2, 3, 69}, {2, 3, 91}},
         "10100"},
        // The same over a held E1, which only the bass clef an octave down
        // writes, and not with D4: the lower staff cannot take D4 either.
        {"a note the other staff cannot write stays",
         {{0, 4, 28}, {0, 2, 79}, {2, 3, 62}, {2, 3, 69}, {2, 3, 91}},
         "10000"},
        // Notes one clef writes together are left where the split put them.
        {"notes within one clef's reach stay",
         {{0, 4, 31}, {0, 2, 79}, {2, 3, 67}, {2, 3, 72}, {2, 3, 84}},
         "10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        SetUp();
        instrument(u"Piano");
        for (const Note& n : c.notes) note(n.a, n.b, n.pitch);
        analyse(1);
        EXPECT_EQ(track().staffCount, 2);
        EXPECT_EQ(staves(), c.staves);
    }
}

TEST_F(StaffVoiceTest, MoreThanFourGroupsAtOnceGetNoVoice) {
    instrument(u"Acoustic Guitar");
    // Five overlapping notes, none close enough to another to make a chord.
    const double spans[][2] = {{0, 10}, {1, 4.5}, {2, 7}, {3, 9.5}, {4, 13}};
    for (const auto& s : spans) note(s[0], s[1], 60);
    analyse(4);
    EXPECT_EQ(voices(), "xxxxx");
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(track().notes[i].noteValueCount, 0);
    EXPECT_EQ(track().staffCount, 1);
}

TEST_F(StaffVoiceTest, SuccessorChainAndClefTest) {
    note(0, 2, 60);
    note(1, 3, 62);  // overlaps the first
    note(2, 4, 64);
    note(4, 5, 65);
    buildNoteSuccessorChain(currentTrackRecord());
    EXPECT_EQ(noteSuccessorChain(), (std::vector<std::uint32_t>{2, 3}));
    // Treble against bass: middle C sits as near the middle in both.
    EXPECT_EQ(clefCandidateIsCentral(kTrebleClef, 0, kBassClef, 0, 0, 60, 0), 1);
    EXPECT_EQ(clefCandidateIsCentral(kTrebleClef, 0, kBassClef, 0, 0, 59, 0), 0);
    EXPECT_EQ(clefCandidateIsCentral(kTrebleClef, 0, kBassClef, 0, 0, 48, 12), 1);
}

}  // namespace
}  // namespace cx::test
