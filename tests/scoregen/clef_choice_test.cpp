// The clef pair of a staff chosen from its notes, the clef of a single note,
// the clef changes of a staff, and the key detected from the first notes.
#include <gtest/gtest.h>

#include <vector>

#include "score/instrument_catalogue.h"
#include "score/pitch_spelling.h"
#include "scoregen/clef_choice.h"
#include "tests/scoregen/scoregen_fixtures.h"

namespace cx {
namespace {

using test::TrackNotesTest;

class ClefChoiceTest : public TrackNotesTest {
protected:
    static void notes(std::initializer_list<int> pitches, int staff = 0) {
        for (int p : pitches) addNote({p}, staff);
    }
    static ClefChoice choose(int staff = 0, int transposition = 0, const CatalogueInstrument* instrument = nullptr) {
        ClefChoice c;
        return chooseClefsForStaff(c, track(), staff, 0, transposition, instrument);
    }
};

TEST_F(ClefChoiceTest, StaffRangesBesideTheOtherClef) {
    EXPECT_EQ(clefStaffRange(2, 0, 8, 0), (StaffRange{31, 7}));  // treble above bass keeps the upper part
    EXPECT_EQ(clefStaffRange(8, 0, 2, 0), (StaffRange{25, 1}));  // bass below treble the lower part
    EXPECT_EQ(clefStaffRange(2, 0, 2, 0), (StaffRange{31, 1}));
}

TEST_F(ClefChoiceTest, LowHighAndWideTracks) {
    struct Case {
        const char* name;
        std::vector<int> pitches;
        int transposition;
        ClefChoice expected;
    } cases[] = {
        {"melody", {64, 67, 72, 76, 79, 72}, 0, {2, 0, 2, 0, 8, 0}},
        {"bass line", {36, 43, 48, 41, 38, 45}, 0, {8, 0, 8, 0, 2, 0}},
        {"around middle C fits both: treble", {57, 59, 60, 62, 60}, 0, {2, 0, 2, 0, 8, 0}},
        {"a low line written an octave up", {48, 52, 55, 53, 50}, 12, {2, 0, 2, 0, 8, 0}},
        {"mostly low with a few high notes", {36, 40, 43, 38, 41, 84, 36, 40}, 0, {8, 0, 8, 0, 2, 0}},
        {"mostly high with a few low notes", {72, 76, 79, 74, 77, 28, 72, 76}, 0, {2, 0, 2, 0, 8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        setTrackCount(1);
        for (int p : c.pitches) addNote({p});
        EXPECT_EQ(choose(0, c.transposition), c.expected);
    }
}

TEST_F(ClefChoiceTest, InstrumentClefsAndTwoStaffInstruments) {
    CatalogueInstrument viola;
    viola.clefs[0] = {5, 0};
    viola.clefs[1] = {2, 0};
    viola.clefCount = 2;
    notes({48, 55, 60, 62, 64});
    EXPECT_EQ(choose(0, 0, &viola), (ClefChoice{5, 0, 5, 0, 2, 0}));
    // A line that only treble holds takes the instrument's second clef.
    resetAll();
    setTrackCount(1);
    notes({79, 84, 88, 91});
    EXPECT_EQ(choose(0, 0, &viola), (ClefChoice{2, 0, 2, 0, 5, 0}));

    // Treble and bass: each staff starts from treble, bass, and the lower
    // staff swaps them.
    resetAll();
    setTrackCount(1);
    CatalogueInstrument piano;
    piano.clefs[0] = {kClefTrebleAndBassCode, 0};
    piano.clefCount = 1;
    notes({72, 76, 79, 84}, 0);
    notes({36, 43, 48, 40}, 1);
    EXPECT_EQ(choose(0, 0, &piano), (ClefChoice{2, 0, 2, 0, 8, 0}));
    EXPECT_EQ(choose(1, 0, &piano), (ClefChoice{8, 0, 8, 0, 2, 0}));

    // No notes: the first candidate.
    resetAll();
    setTrackCount(1);
    EXPECT_EQ(choose(0, 0, &viola).clef, 5);
    EXPECT_EQ(choose(0, 0, nullptr), (ClefChoice{2, 0, 2, 0, 8, 0}));
}

TEST_F(ClefChoiceTest, NotesBeyondTheStaffTakeOctaveClefs) {
    const ClefChoice treble{2, 0, 2, 0, 8, 0};
    const ClefChoice bass{8, 0, 8, 0, 2, 0};
    struct Case {
        int pitch;
        const ClefChoice* choice;
        ClefAndShift clef;
    } cases[] = {
        {72, &treble, {2, 0}},  {100, &treble, {2, 2}}, {120, &treble, {2, 4}},
        {40, &treble, {8, 0}},  {20, &bass, {8, 1}},    {9, &bass, {8, 3}},
        {84, &bass, {2, 0}},
    };
    for (const Case& c : cases) {
        resetAll();
        setTrackCount(1);
        addNote({c.pitch});
        EXPECT_EQ(clefForNote(track(), *c.choice, 0, 0, 0), c.clef) << c.pitch;
    }
}

TEST_F(ClefChoiceTest, ClefChangesFollowTheNotesAhead) {
    // Treble is in force after a change from the staff's bass clef.
    const ClefChoice trebleNow{2, 0, 8, 0, 2, 0};
    struct Case {
        const char* name;
        std::vector<int> pitches;
        ClefAndShift clef;
    } cases[] = {
        {"a note in the middle of the staff never changes it", {64}, {2, 0}},
        {"a low note among high ones keeps treble", {55, 72, 74, 76}, {2, 0}},
        {"a low note that starts a low passage changes to bass", {55, 50, 48, 45, 43}, {8, 0}},
        {"a note below the staff changes at once", {36, 79, 81}, {8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        setTrackCount(1);
        for (int p : c.pitches) addNote({p});
        EXPECT_EQ(findClefChangePoint(trebleNow, 0, track(), 0, 0, 0), c.clef);
        EXPECT_EQ(scoreGenerationState().clefSearchDepth, 0u);
    }
    // Past the last note: the first candidate.
    EXPECT_EQ(findClefChangePoint(trebleNow, 0, track(), 0, 0, 99), (ClefAndShift{8, 0}));
    // A long passage is looked at only ten notes deep.
    resetAll();
    setTrackCount(1);
    for (int i = 0; i < 200; ++i) addNote({i % 2 ? 55 : 53});
    EXPECT_EQ(findClefChangePoint(trebleNow, 0, track(), 0, 0, 0), (ClefAndShift{8, 0}));
    EXPECT_EQ(scoreGenerationState().clefSearchDepth, 0u);
}

// Two octaves of a major scale from the tonic's pitch class (upwards from
// octave 4).
std::vector<int> majorScale(int tonic) {
    static constexpr int kSteps[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23, 24};
    std::vector<int> out;
    for (int s : kSteps) out.push_back(60 + tonic + s);
    return out;
}

TEST_F(ClefChoiceTest, KeysOfMajorScales) {
    struct Case {
        const char* name;
        int tonic;
        int key;
    } cases[] = {
        {"C", 0, 0},   {"G", 7, 1},    {"D", 2, 2},    {"A", 9, 3},    {"E", 4, 4},  {"B", 11, 5},
        {"F", 5, -1},  {"B flat", 10, -2}, {"E flat", 3, -3}, {"A flat", 8, -4}, {"D flat", 1, -5},
        {"G flat", 6, -6},
    };
    std::array<std::int8_t, 32> transpositions{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        setTrackCount(1);
        for (int p : majorScale(c.tonic)) addNote({p});
        std::array<std::int8_t, 32> keys{};
        detectKeySignature(transpositions, keys);
        EXPECT_EQ(keys[0], c.key);
    }
}

TEST_F(ClefChoiceTest, KeyFromTheFirstFiftyNotesOfEveryTrack) {
    setTrackCount(2);
    // Track 0: fifty notes of G major, then F naturals that come too late.
    for (int i = 0; i < 50; ++i) addNote(0, {majorScale(7)[static_cast<std::size_t>(i % 15)]});
    for (int i = 0; i < 30; ++i) addNote(0, {65});
    // Track 1: F naturals the note filter hides, a G major chord and scale;
    // a B flat instrument writes two semitones up.
    for (int i = 0; i < 10; ++i) addNote(1, {53});
    addNote(1, {55, 59, 62});
    for (int p : majorScale(7)) addNote(1, {p});
    rhythmServices().isNoteValid = [](std::uint32_t, const NoteRecord& n) {
        return !(n.chordEntryCount == 1 && n.chordEntries[0].pitch == 53);
    };
    std::array<std::int8_t, 32> transpositions{};
    transpositions[1] = 2;
    std::array<std::int8_t, 32> keys{};
    detectKeySignature(transpositions, keys);
    EXPECT_EQ(keys[0], 1);
    EXPECT_EQ(keys[1], 3);
    // Shown, the F naturals outweigh the F sharps.
    resetRhythmServices();
    detectKeySignature(transpositions, keys);
    EXPECT_EQ(keys[0], 0);

    // All five black keys: the three comparisons of the last row.
    std::array<std::uint32_t, 12> counts{};
    for (int pc : {1, 3, 6, 8, 10}) counts[static_cast<std::size_t>(pc)] = 5;
    counts[0] = 2;  // C over B: D flat major
    EXPECT_EQ(keyFromPitchClassCounts(counts), -5);
    counts[0] = 0;
    counts[11] = 2;
    counts[5] = 2;  // F with B: G flat major
    EXPECT_EQ(keyFromPitchClassCounts(counts), -6);
    counts[5] = 0;
    counts[4] = 2;  // E with B: B major
    EXPECT_EQ(keyFromPitchClassCounts(counts), 5);
}

TEST_F(ClefChoiceTest, ANoteOrChordIsNeverSpelledWithFlatNaturalsForTheKeyOfItsFlats) {
    // E major chords with F sharp and B flat (A sharp) but no C sharp or D
    // sharp: the table's row gives six flats, which writes E as F flat.
    std::array<std::uint32_t, 12> counts{};
    counts[4] = counts[8] = counts[11] = 10;  // E G# B
    counts[6] = counts[10] = 5;               // F# A#
    counts[2] = 3;                            // a few D naturals
    ASSERT_EQ(keyFromPitchClassCounts(counts), -6);
    const int key = plainlySpelledKey(-6, counts);
    EXPECT_EQ(key, 6);
    for (int pitch : {64, 68, 71}) EXPECT_NE(accidentalForPitch(pitch, key), -1) << pitch;

    // Music of six flats with its own naturals keeps them: C and D natural
    // would be B sharp and C double sharp under six sharps.
    std::array<std::uint32_t, 12> flats{};
    for (int pc : {6, 8, 10, 11, 1, 3, 5}) flats[static_cast<std::size_t>(pc)] = 10;
    flats[0] = flats[2] = 4;
    EXPECT_EQ(plainlySpelledKey(-6, flats), -6);
    // Other keys are left as they are.
    EXPECT_EQ(plainlySpelledKey(-5, counts), -5);
    EXPECT_EQ(plainlySpelledKey(4, counts), 4);

    // Through the detection of the track's key.
    setTrackCount(1);
    for (int i = 0; i < 10; ++i) addNote(0, {64, 68, 71});
    for (int i = 0; i < 5; ++i) addNote(0, {66, 70});
    for (int i = 0; i < 3; ++i) addNote(0, {62});
    std::array<std::int8_t, 32> transpositions{};
    std::array<std::int8_t, 32> keys{};
    detectKeySignature(transpositions, keys);
    EXPECT_EQ(keys[0], 6);
}

}  // namespace
}  // namespace cx
