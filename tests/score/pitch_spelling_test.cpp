// Staff positions, folding, accidentals and key transposition of the pitch
// spelling, against worked examples of written music; every key's spelling
// of the twelve pitch classes; and the reading back of every spelling.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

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
        {69, 7, 2, 0, 15},   // A in C sharp major is written A natural, not G double sharp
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
    EXPECT_EQ(accidentalForPitch(67, 5), 0);   // G is G natural in B major, not F double sharp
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
    {5, "B# C# D D# E E# F# G G# A A# B"},
    {6, "B# C# D D# E E# F# G G# A A# B"},
    {7, "B# C# D D# E E# F# G G# A A# B"},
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
