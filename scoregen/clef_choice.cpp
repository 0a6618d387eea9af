#include "scoregen/clef_choice.h"

#include <cstdlib>

namespace cx {

namespace {

// Diatonic step of a pitch (C of octave 0 is step 0); a chromatic pitch
// counts as the step of its natural below.
int diatonicStep(int pitch) {
    static constexpr int kStepOfClass[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    const int octave = pitch >= 0 ? pitch / 12 : (pitch - 11) / 12;
    const int pitchClass = pitch - octave * 12;
    return octave * 7 + kStepOfClass[pitchClass];
}

// The pitch on the middle line of a staff in the clef.
int middleLinePitch(int clef) {
    switch (clef) {
    case 1: return 74;  // French treble: D
    case 3: return 67;  // soprano: G
    case 4: return 64;  // mezzo-soprano: E
    case 5: return 60;  // alto: C
    case 6: return 57;  // tenor: A
    case 7: return 53;  // baritone: F
    case 8: return 50;  // bass: D
    default: return 71;  // treble: B
    }
}

int octaveShiftSemitones(int shift) {
    switch (shift) {
    case 1: return -12;
    case 2: return 12;
    case 3: return -24;
    case 4: return 24;
    default: return 0;
    }
}

// Distance in staff steps from the middle line.
int stepsFromMiddle(int clef, int shift, int pitch) {
    return std::abs(diatonicStep(pitch) - diatonicStep(middleLinePitch(clef) + octaveShiftSemitones(shift)));
}

}  // namespace

std::uint8_t clefCandidateIsCentral(int clefA, int shiftA, int clefB, int shiftB, int key, int pitch,
                                    int transposition) {
    // Pitches are read as the natural step at or below them; the key's
    // spelling is not applied.
    (void)key;
    const int p = pitch + transposition;
    return stepsFromMiddle(clefB, shiftB, p) >= stepsFromMiddle(clefA, shiftA, p) ? 1 : 0;
}

}  // namespace cx
