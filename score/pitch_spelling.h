// Pitch spelling and key arithmetic: where a pitch sits on a staff in a key
// under a clef, which accidental it needs in the key, how a note is spelled
// after its pitch moves, how a key signature moves under transposition, and
// the semitones of a scale step. Pure functions; score generation, the
// editor's note rewriting and the track editor use them.
//
// Keys are signed counts of accidentals (positive sharps, negative flats);
// counts beyond seven read as seven. The clef argument is the clef type plus
// one: 1 French violin, 2 treble, 3 soprano, 4 mezzo-soprano, 5 alto, 6
// tenor, 7 baritone, 8 bass (any other code places like the French violin
// clef without adjustment). Octave kinds: 1 octave below, 2 octave above, 3
// two octaves below, 4 two octaves above. Staff positions count diatonic
// steps upwards; 16 is the middle line of a five-line staff. Alterations are
// semitones: -2 double flat .. +2 double sharp.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cx {

// The unfolded staff position of the pitch spelled in the key.
int staffPositionForPitch(int pitch, int key, int clef, int octaveKind);
// Folds a position into 1..31 by whole octaves (7 steps).
int foldStaffPosition(int position);
// foldStaffPosition of staffPositionForPitch.
int diatonicStepForPitch(int pitch, int key, int clef, int octaveKind);
// The alteration the pitch is written with in the key: -1, 0, +1 or +2.
int accidentalForPitch(int pitch, int key);
// Whether the key spells the pitch with no accidental (alteration 0) or with
// one (any other alteration).
bool spellingAgreesWithKey(int pitch, int alteration, int key);
// The alteration of a note of the given pitch and alteration after its pitch
// moves by shift semitones; the shift's size decides between sharps and flats.
int accidentalAfterShift(int pitch, int alteration, int shift);
// The folded staff position of that note after the shift.
int staffPositionAfterShift(int pitch, int alteration, int shift, int clef, int octaveKind);
// The key signature after moving the music by semitones (against the shift
// when reverse is set); the sign of semitones picks between enharmonic keys.
int transposeKeySignature(int key, int semitones, bool reverse);
// Semitones of a scale step in a mode (0, 1 or 2; others read as 1), whole
// octaves added for steps of 7 and more; negated when negate is set.
int semitonesForScaleStep(bool negate, int step, int mode);

// A pitch as written: its unfolded staff position and its alteration.
struct WrittenPitch {
    int position = 0;
    int alteration = 0;
};

// The letters (0 C .. 6 B) of the pitch classes of a chord (bit pc of the
// mask set for each pitch class that sounds), written as thirds stacked on
// the chord's root: a triad (major, minor, diminished, augmented) or a
// seventh chord, its fifth possibly left out. Of the ways to spell it, the
// one nearest the key's own spelling (fewest letters changed, no double
// accidental or white key written with a sign the key does not write), then
// the one of fewer accidentals. -1 for every pitch class when the pitch
// classes form no such chord (the key's spelling holds).
std::array<int, 12> chordLetters(std::uint16_t pitchClassMask, int key);
// The pitch written among the pitches sounding with it (written pitches, the
// pitch itself among them, repeats allowed): the chord's letter where they
// form a chord (chordLetters), else the key's spelling.
WrittenPitch spellPitchAmong(int pitch, std::span<const int> sounding, int key, int clef, int octaveKind);

// The pitch written at an unfolded staff position with no accidental, under
// the clef and octave kind (the sounding octave of the octave kind applied):
// the reverse of staffPositionForPitch for unaltered notes.
int naturalPitchAtPosition(int position, int clef, int octaveKind);
// The semitones a clef's octave kind moves the sounding pitch: 1 -> -12,
// 2 -> +12, 3 -> -24, 4 -> +24, others 0.
int octaveKindPitchShift(int octaveKind);
// The alteration of a head's accidental code (bits 5-7 of a head byte): 0
// none and 1 natural give 0, 2 and 6 sharp +1, 3 and 7 flat -1, 4 +2, 5 -2.
int accidentalCodeAlteration(int code);

// Entries 1..31 of table (one per staff position) get +1 or -1 for the
// notes the key signature alters under the clef; entry 0 stays.
void fillKeySignatureAccidentals(std::array<int, 32>& table, bool sharps, int count, int clefType);

// The MIDI pitch of a staff position (0..31, 16 the middle line) under a clef
// type (0..7; other types read as the treble clef) and its octave code.
int staffPositionPitch(int position, int clefType, int octaveCode);

// Clef A puts pitch + transposition at least as near the middle line (16) as
// clef B does.
std::uint8_t clefCandidateIsCentral(int clefA, int shiftA, int clefB, int shiftB, int key, int pitch,
                                    int transposition);

}  // namespace cx
