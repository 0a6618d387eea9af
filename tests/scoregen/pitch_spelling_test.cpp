// Staff positions, folding, accidentals and key transposition of the pitch
// spelling, against worked examples of written music.
#include <gtest/gtest.h>

#include "scoregen/pitch_spelling.h"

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
        {69, 7, 2, 0, 14},   // A in C sharp major is written G double sharp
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

}  // namespace
}  // namespace cx
