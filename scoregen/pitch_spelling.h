// Pitch spelling for score generation: where a pitch sits on a staff in a key
// under a clef, which accidental it needs in the key, and how a key signature
// moves under transposition. Pure functions.
//
// Keys are signed counts of accidentals (positive sharps, negative flats);
// counts beyond seven read as seven. Clef codes: 1 French treble, 2 treble,
// 3 soprano, 4 mezzo-soprano, 5 alto, 6 tenor, 7 baritone, 8 bass (any other
// code places like treble). Octave kinds: 1 octave below, 2 octave above, 3
// two octaves below, 4 two octaves above. Staff positions count diatonic
// steps upwards; 16 is the middle line of a five-line staff.
#pragma once

namespace cx {

// The unfolded staff position of the pitch spelled in the key.
int staffPositionForPitch(int pitch, int key, int clef, int octaveKind);
// Folds a position into 1..31 by whole octaves (7 steps).
int foldStaffPosition(int position);
// foldStaffPosition of staffPositionForPitch.
int diatonicStepForPitch(int pitch, int key, int clef, int octaveKind);
// The accidental the pitch needs in the key: -1, 0, +1 or +2.
int accidentalForPitch(int pitch, int key);
// The key signature after moving the music by semitones (against the shift
// when reverse is set); the sign of semitones picks between enharmonic keys.
int transposeKeySignature(int key, int semitones, bool reverse);

}  // namespace cx
