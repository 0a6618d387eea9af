// The clef pair of a staff chosen from its notes, the clef of a single note,
// the clef changes of a staff, and the key detected from the notes.
#include <gtest/gtest.h>

#include <array>
#include <utility>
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

// On a grand staff (treble and bass) a note takes the octave clef that
// keeps it within three ledger lines of the staff, at once; an instrument
// of its own clefs keeps the clefs' ranges.
TEST_F(ClefChoiceTest, OnAGrandStaffNoNoteHangsOnMoreThanThreeLedgerLines) {
    const ClefChoice treble{2, 0, 2, 0, 8, 0};
    const ClefChoice bass{8, 0, 8, 0, 2, 0};
    const ClefChoice viola{5, 0, 5, 0, 2, 0};
    struct Case {
        const char* name;
        std::vector<int> pitches;
        const ClefChoice* choice;
        ClefAndShift forNote, change;
    } cases[] = {
        {"E6 on the third ledger line stays", {88, 72}, &treble, {2, 0}, {2, 0}},
        {"G6 above it takes treble an octave up", {91, 72, 74, 76}, &treble, {2, 2}, {2, 2}},
        {"G1 on the bass staff's third ledger line below stays", {31, 48}, &bass, {8, 0}, {8, 0}},
        {"F1 below it takes bass an octave down", {29, 43, 45, 48}, &bass, {8, 1}, {8, 1}},
        {"a viola's clefs keep their ranges: plain treble", {91, 72, 74, 76}, &viola, {2, 0}, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        setTrackCount(1);
        for (int p : c.pitches) addNote({p});
        EXPECT_EQ(clefForNote(track(), *c.choice, 0, 0, 0), c.forNote);
        EXPECT_EQ(findClefChangePoint(*c.choice, 0, track(), 0, 0, 0), c.change);
    }
}

// On a grand staff the notes of a chord take one clef: where the clef in
// force writes the chord's first note on the staff but another of its notes
// more than three ledger lines off it, the clef changes to the one that
// writes the whole chord near the staff, asked at any note of the chord.
TEST_F(ClefChoiceTest, OnAGrandStaffTheNotesOfAChordTakeOneClef) {
    const ClefChoice treble{2, 0, 2, 0, 8, 0};
    const ClefChoice bass{8, 0, 8, 0, 2, 0};
    struct Case {
        const char* name;
        std::vector<int> chord;  // the first note first
        const ClefChoice* choice;
        ClefAndShift change;
    } cases[] = {
        {"D4 G4 B-flat4 under bass take treble", {62, 67, 70}, &bass, {2, 0}},
        {"D3 over F-sharp1 under bass take bass an octave down", {50, 30}, &bass, {8, 1}},
        {"C6 over A6 under treble take treble an octave up, not two", {84, 93}, &treble, {2, 2}},
        {"a chord the clef writes near the staff keeps it", {62, 65, 69}, &treble, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        setTrackCount(1);
        std::vector<std::uint32_t> members;
        for (int p : c.chord) members.push_back(addNote({p}, 0));
        for (std::uint32_t m : members) {
            NoteRecord& n = track().notes[m];
            n.start = n.soundStart = 0.0f;
            n.end = n.soundEnd = 0.9f;
            n.chordId = static_cast<float>(members.front());
            if (m != members.front()) n.extraNoteValueCount = -1;
        }
        addNote({c.chord.front()});  // the music goes on
        for (std::uint32_t m : members) EXPECT_EQ(findClefChangePoint(*c.choice, 0, track(), 0, 0, m), c.change);
        EXPECT_EQ(scoreGenerationState().clefSearchDepth, 0u);
    }
}

// The filler notes Create Score adds at the end for the layout carry the
// track's last pitch whatever their staff: they choose no clef.
TEST_F(ClefChoiceTest, FillerNotesChooseNoClef) {
    CatalogueInstrument piano;
    piano.clefs[0] = {kClefTrebleAndBassCode, 0};
    piano.clefCount = 1;
    notes({60, 64, 67, 72, 76});
    const std::uint32_t filler = addNote({36});
    track().notes[filler].noteValueCount = -1;
    EXPECT_EQ(choose(0, 0, &piano), (ClefChoice{2, 0, 2, 0, 8, 0}));
    const ClefChoice treble{2, 0, 2, 0, 8, 0};
    EXPECT_EQ(findClefChangePoint(treble, 0, track(), 0, 0, filler), (ClefAndShift{2, 0}));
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

// Pitch-class weights from (pitch class, weight) pairs.
std::array<double, 12> weightsOf(std::initializer_list<std::pair<int, double>> pairs) {
    std::array<double, 12> w{};
    for (const auto& [pc, weight] : pairs) w[static_cast<std::size_t>(pc)] += weight;
    return w;
}

// Minor keys take the signature of their relative major; the raised
// seventh of harmonic minor does not turn them into another key.
TEST_F(ClefChoiceTest, KeysOfMinorMelodies) {
    struct Case {
        const char* name;
        std::vector<int> pitches;
        int key;
    } cases[] = {
        {"A minor with G sharp", {69, 71, 72, 74, 76, 72, 69, 68, 69, 76, 74, 72, 71, 69, 68, 69}, 0},
        {"E minor with D sharp", {64, 66, 67, 69, 71, 67, 64, 63, 64, 71, 69, 67, 66, 64, 63, 64}, 1},
        {"C minor with B natural", {60, 62, 63, 65, 67, 63, 60, 59, 60, 67, 65, 63, 62, 60, 59, 60}, -3},
        {"D minor with C sharp", {62, 64, 65, 67, 69, 65, 62, 61, 62, 69, 67, 65, 64, 62, 61, 62}, -1},
        {"B minor with A sharp", {59, 61, 62, 64, 66, 62, 59, 58, 59, 66, 64, 62, 61, 59, 58, 59}, 2},
    };
    std::array<std::int8_t, 32> transpositions{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        setTrackCount(1);
        for (int p : c.pitches) addNote({p});
        std::array<std::int8_t, 32> keys{};
        detectKeySignature(transpositions, keys);
        EXPECT_EQ(keys[0], c.key);
    }
}

// The keys a musician would write for music whose first notes mislead or
// whose chords are chromatic: the whole piece counts, each note by its
// length, in sounding pitch; a track of a transposing instrument gets the
// key moved by its transposition; notes the note filter hides do not count.
TEST_F(ClefChoiceTest, TheKeyOfTheWholePieceFromEveryTrack) {
    setTrackCount(2);
    // Track 0: an opening in C major, then a long passage in D major.
    for (int p : {60, 62, 64, 65, 67, 65, 64, 62, 60}) addNote(0, {p});
    for (int i = 0; i < 6; ++i)
        for (int p : {62, 64, 66, 67, 69, 71, 73, 74}) addNote(0, {p});
    // Track 1: D major chords, and F naturals the note filter hides; a B
    // flat instrument writes two semitones up.
    for (int i = 0; i < 4; ++i) addNote(1, {50, 54, 57});
    for (int i = 0; i < 20; ++i) addNote(1, {53});
    rhythmServices().isNoteValid = [](std::uint32_t, const NoteRecord& n) {
        return !(n.chordEntryCount == 1 && n.chordEntries[0].pitch == 53);
    };
    std::array<std::int8_t, 32> transpositions{};
    transpositions[1] = 2;
    std::array<std::int8_t, 32> keys{};
    detectKeySignature(transpositions, keys);
    EXPECT_EQ(keys[0], 2);
    EXPECT_EQ(keys[1], 4);
    // Shown, the F naturals pull the key away from two sharps.
    resetRhythmServices();
    detectKeySignature(transpositions, keys);
    EXPECT_NE(keys[0], 2);

    // A long note weighs more than a short one.
    resetAll();
    setTrackCount(1);
    for (int p : {67, 69, 71, 72, 74, 76, 78, 79}) addNote(0, {p});  // G major scale
    for (int i = 0; i < 4; ++i) addNote(0, {65});                    // short F naturals
    for (std::uint32_t i = 8; i < 12; ++i) trackRecord(0).notes[i].end = trackRecord(0).notes[i].start + 0.06f;
    std::array<std::int8_t, 32> g{};
    detectKeySignature(transpositions, g);
    EXPECT_EQ(g[0], 1);
}

// Of signatures that fit equally, the one of fewer accidentals; music
// without pitches is in C.
TEST_F(ClefChoiceTest, EqualFitsTakeTheSignatureOfFewerAccidentals) {
    EXPECT_EQ(keyFromPitchClassWeights({}), 0);
    std::array<double, 12> all;
    all.fill(1.0);
    EXPECT_EQ(keyFromPitchClassWeights(all), 0);
    // The E flat major scale with every degree alike.
    EXPECT_EQ(keyFromPitchClassWeights(weightsOf({{3, 2}, {5, 1}, {7, 1}, {8, 1}, {10, 1}, {0, 1}, {2, 1}})), -3);
    // The D major scale.
    EXPECT_EQ(keyFromPitchClassWeights(weightsOf({{2, 2}, {4, 1}, {6, 1}, {7, 1}, {9, 1}, {11, 1}, {1, 1}})), 2);
    // C D E F G A B with a long G sounds like G major to the profile, but
    // one sharp would write every F natural with a sign.
    EXPECT_EQ(keyFromPitchClassWeights(weightsOf({{0, 1}, {2, 1}, {4, 1}, {5, 1}, {7, 2}, {9, 1}, {11, 1}})), 0);
    // A melody of C D E G A fits C, G and F major alike: the profile of C.
    EXPECT_EQ(keyFromPitchClassWeights(weightsOf({{0, 3}, {2, 1}, {4, 2}, {7, 2}, {9, 1}})), 0);
}

TEST_F(ClefChoiceTest, ANoteOrChordIsNeverSpelledWithFlatNaturalsForTheKeyOfItsFlats) {
    // E major chords with F sharp and A sharp: a key of sharps, E G# B
    // spelled without flats.
    setTrackCount(1);
    for (int i = 0; i < 10; ++i) addNote(0, {64, 68, 71});
    for (int i = 0; i < 5; ++i) addNote(0, {66, 70});
    for (int i = 0; i < 3; ++i) addNote(0, {62});
    std::array<std::int8_t, 32> transpositions{};
    std::array<std::int8_t, 32> keys{};
    detectKeySignature(transpositions, keys);
    EXPECT_GT(keys[0], 0);
    for (int pitch : {64, 68, 71}) EXPECT_GE(accidentalForPitch(pitch, keys[0]), 0) << pitch;

    // Six flats or six sharps: the one that spells the music's other notes
    // plainly.
    const auto eMajor = weightsOf({{4, 10}, {8, 10}, {11, 10}, {6, 5}, {10, 5}, {2, 3}});
    EXPECT_EQ(plainlySpelledKey(-6, eMajor), 6);
    // Music of six flats with its own naturals keeps them: C and D natural
    // would be B sharp and C double sharp under six sharps.
    const auto flats =
        weightsOf({{6, 10}, {8, 10}, {10, 10}, {11, 10}, {1, 10}, {3, 10}, {5, 10}, {0, 4}, {2, 4}});
    EXPECT_EQ(plainlySpelledKey(-6, flats), -6);
    // Other keys are left as they are.
    EXPECT_EQ(plainlySpelledKey(-5, eMajor), -5);
    EXPECT_EQ(plainlySpelledKey(4, eMajor), 4);
}

}  // namespace
}  // namespace cx
