// Staff positions, folding, accidentals and key transposition of the pitch
// spelling, against worked examples of written music; every key's spelling
// of the twelve pitch classes; and the reading back of every spelling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "score/pitch_spelling.h"

namespace cx {
namespace {

TEST(PitchSpelling, PositionsFollowTheKeysSpelling) {
    struct Case {
        int pitch, key, clef, octave, position;
    } cases[] = {
        {60, 0, 1, 0, 8},    // middle C under the French violin clef
        {61, 0, 1, 0, 8},    // C sharp in C major
        {61, -2, 1, 0, 9},   // D flat in B flat major
        {60, 4, 1, 0, 7},    // B sharp in E major
        {60, 0, 2, 0, 10},   // middle C, treble clef: a ledger line below
        {71, 0, 2, 0, 16},   // B4 on the treble staff's middle line
        {50, 0, 8, 0, 16},   // D3 on the bass staff's middle line
        {60, 0, 8, 0, 22},   // middle C, bass clef: a ledger line above
        {72, 0, 2, 2, 10},   // C5 under treble with an octave above
        {48, 0, 8, 1, 22},   // C3 under bass with an octave below
        {67, 7, 2, 0, 14},   // G4 in C sharp major
        {69, 7, 2, 0, 14},   // A in C sharp major is G double sharp, the leading note of A sharp minor
        {67, 5, 2, 0, 13},   // G in B major is F double sharp, the leading note of G sharp minor
        {62, 6, 2, 0, 10},   // D in F sharp major is C double sharp, the leading note of D sharp minor
    };
    for (const Case& c : cases)
        EXPECT_EQ(staffPositionForPitch(c.pitch, c.key, c.clef, c.octave), c.position)
            << c.pitch << " key " << c.key << " clef " << c.clef;
}

TEST(PitchSpelling, FoldingKeepsPositionsOnTheStaffByOctaves) {
    EXPECT_EQ(foldStaffPosition(0), 7);
    EXPECT_EQ(foldStaffPosition(-7), 7);
    EXPECT_EQ(foldStaffPosition(-1), 6);
    EXPECT_EQ(foldStaffPosition(31), 31);
    EXPECT_EQ(foldStaffPosition(33), 26);
    EXPECT_EQ(diatonicStepForPitch(108, 0, 2, 0), foldStaffPosition(staffPositionForPitch(108, 0, 2, 0)));
}

TEST(PitchSpelling, AccidentalsAndKeysOutsideTheTable) {
    EXPECT_EQ(accidentalForPitch(66, 0), 1);   // F sharp in C
    EXPECT_EQ(accidentalForPitch(66, 1), 1);   // in G the signature carries it
    EXPECT_EQ(accidentalForPitch(70, 0), -1);  // B flat
    EXPECT_EQ(accidentalForPitch(67, 5), 2);   // G is F double sharp in B major
    EXPECT_EQ(accidentalForPitch(62, 6), 2);   // D is C double sharp in F sharp major
    EXPECT_EQ(accidentalForPitch(69, 7), 2);   // A is G double sharp in C sharp major
    // Keys beyond seven accidentals read as seven.
    EXPECT_EQ(accidentalForPitch(69, 12), accidentalForPitch(69, 7));
    EXPECT_EQ(staffPositionForPitch(60, -20, 2, 0), staffPositionForPitch(60, -7, 2, 0));
}

TEST(PitchSpelling, KeySignaturesMoveWithTransposition) {
    struct Case {
        int key, semitones;
        bool reverse;
        int result;
    } cases[] = {
        {0, -1, false, 5},  {0, -6, false, 6}, {0, 1, false, -5}, {0, -11, false, 7},
        {6, 0, false, 6},   {6, 12, false, -6}, {0, 2, false, 2},  {0, 2, true, -2},
        {-3, 7, false, -2}, {1, -14, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transposeKeySignature(c.key, c.semitones, c.reverse), c.result) << c.key << " by " << c.semitones;
}

// The written name of each pitch class from C, key by key, as the keys'
// spelling tables give them.
struct KeySpelling {
    int key;
    const char* names;
};
constexpr KeySpelling kKeySpellings[] = {
    {-7, "C Db D Eb Fb F Gb G Ab A Bb Cb"},
    {-6, "C Db D Eb Fb F Gb G Ab A Bb Cb"},
    {-5, "C Db D Eb Fb F Gb G Ab A Bb Cb"},
    {-4, "C Db D Eb E F Gb G Ab A Bb Cb"},
    {-3, "C Db D Eb E F Gb G Ab A Bb B"},
    {-2, "C Db D Eb E F F# G Ab A Bb B"},
    {-1, "C C# D Eb E F F# G Ab A Bb B"},
    {0, "C C# D Eb E F F# G G# A Bb B"},
    {1, "C C# D D# E F F# G G# A Bb B"},
    {2, "C C# D D# E F F# G G# A A# B"},
    {3, "C C# D D# E E# F# G G# A A# B"},
    {4, "B# C# D D# E E# F# G G# A A# B"},
    {5, "B# C# D D# E E# F# F## G# A A# B"},
    {6, "B# C# C## D# E E# F# G G# A A# B"},
    {7, "B# C# D D# E E# F# G G# G## A# B"},
};

// The name a key gives a pitch: the letter of its staff position (treble
// clef, middle C on position 10) and its alteration.
std::string writtenName(int pitch, int key) {
    static const char kLetters[] = "CDEFGAB";
    const int d = staffPositionForPitch(pitch, key, 2, 0) - 10;
    const int letter = ((d % 7) + 7) % 7;
    std::string name(1, kLetters[letter]);
    switch (accidentalForPitch(pitch, key)) {
        case -2: name += "bb"; break;
        case -1: name += "b"; break;
        case 1: name += "#"; break;
        case 2: name += "##"; break;
        default: break;
    }
    return name;
}

// The alteration the key signature gives a letter (C = 0 .. B = 6).
int signatureAlteration(int key, int letter) {
    static constexpr int kSharpOrder[] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
    static constexpr int kFlatOrder[] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
    for (int k = 0; k < std::abs(key); ++k)
        if ((key > 0 ? kSharpOrder[k] : kFlatOrder[k]) == letter) return key > 0 ? 1 : -1;
    return 0;
}

TEST(PitchSpelling, EveryKeySpellsTheTwelvePitchClassesAsItsTableSays) {
    for (const KeySpelling& k : kKeySpellings) {
        std::istringstream expected(k.names);
        for (int pitch = 60; pitch < 72; ++pitch) {
            std::string name;
            expected >> name;
            EXPECT_EQ(writtenName(pitch, k.key), name) << "pitch class " << pitch - 60 << " in key " << k.key;
            // The same spelling an octave higher and lower.
            EXPECT_EQ(writtenName(pitch + 12, k.key), name);
            EXPECT_EQ(writtenName(pitch - 24, k.key), name);
            // The rewriting of notes under a new key treats the key's own
            // spelling as agreeing with the key exactly when the signature
            // writes it without an accidental sign: a plain letter the
            // signature leaves alone, or a letter the signature alters. A
            // pitch the key writes with a sign (C sharp in C, F double sharp
            // in B) keeps its spelling.
            const int letter = ((staffPositionForPitch(pitch, k.key, 2, 0) - 10) % 7 + 7) % 7;
            const int alteration = accidentalForPitch(pitch, k.key);
            EXPECT_EQ(spellingAgreesWithKey(pitch, alteration, k.key), alteration == signatureAlteration(k.key, letter))
                << "pitch class " << pitch - 60 << " (" << name << ") in key " << k.key;
        }
    }
}

// The name of a pitch as written among the pitches sounding with it.
std::string nameAmong(int pitch, const std::vector<int>& sounding, int key) {
    static const char kLetters[] = "CDEFGAB";
    const WrittenPitch w = spellPitchAmong(pitch, sounding, key, 2, 0);
    std::string name(1, kLetters[((w.position - 10) % 7 + 7) % 7]);
    static const char* const kSigns[] = {"bb", "b", "", "#", "##"};
    return name + (w.alteration >= -2 && w.alteration <= 2 ? kSigns[w.alteration + 2] : "?");
}

TEST(PitchSpelling, ChordsAreSpelledAsThirdsOverTheirRoot) {
    struct Case {
        int key;
        std::vector<int> pitches;  // low to high
        const char* names;
    } cases[] = {
        // One flat: E and F sharp major are not E-A flat-B and F sharp-B
        // flat-C sharp; the key's own chords keep the key's spelling.
        {-1, {64, 68, 71}, "E G# B"},
        {-1, {66, 70, 73}, "F# A# C#"},
        {-1, {68, 71, 76}, "G# B E"},           // E major in first inversion
        {-1, {64, 68, 71, 74}, "E G# B D"},     // its seventh
        {-1, {65, 69, 72}, "F A C"},
        {-1, {70, 74, 77}, "Bb D F"},
        {-1, {61, 64, 67, 70}, "C# E G Bb"},    // the diminished seventh on C sharp
        // C major: A flat and E flat major with their flats, E major with
        // G sharp, D flat major with the fewest accidentals.
        {0, {68, 72, 75}, "Ab C Eb"},
        {0, {63, 67, 70}, "Eb G Bb"},
        {0, {64, 68, 71}, "E G# B"},
        {0, {61, 65, 68}, "Db F Ab"},
        {0, {60, 64, 68}, "C E G#"},            // augmented
        {0, {59, 62, 65, 68}, "B D F G#"},      // the leading note's seventh in A minor
        // Five to seven sharps: the leading notes of G sharp, D sharp and A
        // sharp minor stay double sharps in their dominants, while a chord
        // the key's table would write with a diminished fourth is written
        // as thirds.
        {5, {63, 67, 70}, "D# F## A#"},
        {5, {67, 71, 74}, "G B D"},
        {5, {64, 67, 71}, "E G B"},
        {5, {67, 70, 73, 76}, "F## A# C# E"},   // the diminished seventh on F double sharp
        {6, {70, 74, 77}, "A# C## E#"},
        {7, {65, 69, 72}, "E# G## B#"},
        {7, {69, 72, 76}, "A C E"},
        // Flat keys: B major in five flats is C flat major.
        {-5, {71, 75, 78}, "Cb Eb Gb"},
        {-3, {71, 74, 77}, "B D F"},
    };
    for (const Case& c : cases) {
        std::string names;
        for (int p : c.pitches) names += (names.empty() ? "" : " ") + nameAmong(p, c.pitches, c.key);
        EXPECT_EQ(names, c.names) << "key " << c.key;
        // Every spelling sounds its pitch.
        for (int p : c.pitches) {
            const WrittenPitch w = spellPitchAmong(p, c.pitches, c.key, 8, 1);
            EXPECT_EQ(naturalPitchAtPosition(w.position, 8, 1) + w.alteration, p);
        }
    }
    // Pitches that form no triad or seventh chord, two notes and single
    // notes keep the key's spelling: the key's table decides there.
    for (const std::vector<int>& pitches : std::vector<std::vector<int>>{{60, 62, 64}, {64, 68}, {68}, {60, 65, 67}}) {
        for (int key : {-1, 0, 5}) {
            for (int p : pitches) EXPECT_EQ(nameAmong(p, pitches, key), writtenName(p, key)) << p << " in key " << key;
        }
    }
}

TEST(PitchSpelling, EverySpellingReadsBackAsItsPitch) {
    // All keys, all MIDI pitches, every pitched clef and octave kind: the
    // written position with its accidental sounds the pitch again, and the
    // key's agreement table says whether the spelling carries an accidental
    // the key knows.
    for (int key = -7; key <= 7; ++key) {
        for (int pitch = 0; pitch <= 127; ++pitch) {
            const int alteration = accidentalForPitch(pitch, key);
            for (int clef = 1; clef <= 8; ++clef) {
                for (int octave = 0; octave <= 4; ++octave) {
                    const int position = staffPositionForPitch(pitch, key, clef, octave);
                    ASSERT_EQ(naturalPitchAtPosition(position, clef, octave) + alteration, pitch)
                        << "pitch " << pitch << " key " << key << " clef " << clef << " octave " << octave;
                    const int folded = diatonicStepForPitch(pitch, key, clef, octave);
                    ASSERT_GE(folded, 1);
                    ASSERT_LE(folded, 31);
                    ASSERT_EQ((position - folded) % 7, 0);
                }
            }
        }
    }
}

TEST(PitchSpelling, TheKeyAgreesWithItsOwnAccidentals) {
    // In D major F sharp and C sharp are the key's; B flat is not.
    EXPECT_TRUE(spellingAgreesWithKey(66, 1, 2));
    EXPECT_TRUE(spellingAgreesWithKey(61, 1, 2));
    EXPECT_FALSE(spellingAgreesWithKey(70, -1, 2));
    // Plain C and F are not the key's there; plain D is.
    EXPECT_FALSE(spellingAgreesWithKey(60, 0, 2));
    EXPECT_FALSE(spellingAgreesWithKey(65, 0, 2));
    EXPECT_TRUE(spellingAgreesWithKey(62, 0, 2));
    // C major agrees with every plain note and with no accidental.
    for (int pitch = 60; pitch < 72; ++pitch) {
        EXPECT_TRUE(spellingAgreesWithKey(pitch, 0, 0));
        EXPECT_FALSE(spellingAgreesWithKey(pitch, 1, 0));
    }
}

TEST(PitchSpelling, ShiftedNotesReadBackAsTheShiftedPitch) {
    // Every way of writing every pitch (letter plus -2..+2), moved by every
    // shift within two octaves: the new folded position and accidental sound
    // the moved pitch, octaves aside.
    for (int pitch = 30; pitch <= 100; ++pitch) {
        for (int alteration = -2; alteration <= 2; ++alteration) {
            const int letterPitch = ((pitch - alteration) % 12 + 12) % 12;
            if (letterPitch == 1 || letterPitch == 3 || letterPitch == 6 || letterPitch == 8 || letterPitch == 10)
                continue;  // no letter is written that way
            for (int shift = -24; shift <= 24; ++shift) {
                const int n = accidentalAfterShift(pitch, alteration, shift);
                ASSERT_GE(n, -2);
                ASSERT_LE(n, 2);
                const int position = staffPositionAfterShift(pitch, alteration, shift, 2, 0);
                const int sounding = naturalPitchAtPosition(position, 2, 0) + n;
                ASSERT_EQ(((sounding - (pitch + shift)) % 12 + 12) % 12, 0)
                    << pitch << " alteration " << alteration << " shift " << shift;
            }
        }
    }
}

TEST(PitchSpelling, ShiftsChooseSharpsOrFlatsBySize) {
    struct Case {
        int pitch, alteration, shift, result;
    } cases[] = {
        {60, 0, 2, 0},    // C up a tone: D
        {60, 0, 1, -1},   // C up a semitone: D flat (odd shifts below 7 prefer flats)
        {60, 0, 6, 1},    // C up a tritone: F sharp
        {60, 0, 8, -1},   // C up a minor sixth: A flat
        {60, 0, -1, 0},   // C down a semitone: B
        {62, 0, -1, 1},   // D down a semitone: C sharp
        {61, -1, 12, -1}, // a whole octave keeps the accidental
        {61, 1, 1, 0},    // C sharp up a semitone: D
        {64, 0, 1, 0},    // E up a semitone: F
        {66, 1, 1, 0},    // F sharp up a semitone in the flat direction: G
    };
    for (const Case& c : cases)
        EXPECT_EQ(accidentalAfterShift(c.pitch, c.alteration, c.shift), c.result)
            << c.pitch << " " << c.alteration << " by " << c.shift;
    // D flat written a semitone above C sits one position above C.
    EXPECT_EQ(staffPositionAfterShift(60, 0, 1, 2, 0), 11);
    EXPECT_EQ(staffPositionAfterShift(60, 0, 6, 2, 0), 13);  // F sharp
}

TEST(PitchSpelling, ScaleStepsOfTheThreeModes) {
    EXPECT_EQ(semitonesForScaleStep(false, 9, 1), 16);
    EXPECT_EQ(semitonesForScaleStep(true, 9, 1), -16);
    EXPECT_EQ(semitonesForScaleStep(false, 0, 0), 1);
    EXPECT_EQ(semitonesForScaleStep(false, 6, 2), 10);
    EXPECT_EQ(semitonesForScaleStep(false, 4, 7), 7);  // other modes read as mode 1
    EXPECT_EQ(semitonesForScaleStep(false, 14, 1), 24);
}

TEST(PitchSpelling, AccidentalCodesAndOctaveKinds) {
    const int alterations[] = {0, 0, 1, -1, 2, -2, 1, -1};
    for (int code = 0; code < 8; ++code) EXPECT_EQ(accidentalCodeAlteration(code), alterations[code]);
    EXPECT_EQ(octaveKindPitchShift(1), -12);
    EXPECT_EQ(octaveKindPitchShift(4), 24);
    EXPECT_EQ(octaveKindPitchShift(0), 0);
    // The lowest pitches keep their octave: G0 lies a whole octave below G1.
    EXPECT_EQ(staffPositionForPitch(19, 0, 2, 0) - staffPositionForPitch(7, 0, 2, 0), 7);
}

}  // namespace
}  // namespace cx
