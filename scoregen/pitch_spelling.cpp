/*
 * Spells pitches for notation: given a pitch and a key from -7 to 7, it finds the staff position
 * and the accidental, and it also transposes key signatures. Position and accidental come from two
 * tables read with the same row and column, so they must be changed together. Clef and octave
 * marks then shift the position by whole steps.
 */
#include "scoregen/pitch_spelling.h"

#include <cstdlib>

namespace cx {

namespace {

// Position within the octave of each pitch class, per key -7..7.
constexpr int kPositionTable[15][12] = {
    {10, 11, 11, 12, 13, 13, 14, 14, 8, 8, 9, 10},  // -7
    {10, 11, 11, 12, 13, 13, 14, 14, 8, 8, 9, 10},  // -6
    {10, 11, 11, 12, 13, 13, 14, 14, 8, 8, 9, 10},  // -5
    {10, 11, 11, 12, 12, 13, 14, 14, 8, 8, 9, 10},  // -4
    {10, 11, 11, 12, 12, 13, 14, 14, 8, 8, 9, 9},   // -3
    {10, 11, 11, 12, 12, 13, 13, 14, 8, 8, 9, 9},   // -2
    {10, 10, 11, 12, 12, 13, 13, 14, 8, 8, 9, 9},   // -1
    {10, 10, 11, 12, 12, 13, 13, 14, 7, 8, 9, 9},   // 0
    {10, 10, 11, 11, 12, 13, 13, 14, 7, 8, 9, 9},   // 1
    {10, 10, 11, 11, 12, 13, 13, 14, 7, 8, 8, 9},   // 2
    {10, 10, 11, 11, 12, 12, 13, 14, 7, 8, 8, 9},   // 3
    {9, 10, 11, 11, 12, 12, 13, 14, 7, 8, 8, 9},    // 4
    {9, 10, 11, 11, 12, 12, 13, 13, 7, 8, 8, 9},    // 5
    {9, 10, 10, 11, 12, 12, 13, 14, 7, 8, 8, 9},    // 6
    {9, 10, 11, 11, 12, 12, 13, 14, 7, 7, 8, 9},    // 7
};

// An entry belongs to the position at the same place in the table above. In key 5, pitch class 7
// has position 13 with the value 2, while in key 0 it has position 14 with 0.
constexpr int kAccidentalTable[15][12] = {
    {0, -1, 0, -1, -1, 0, -1, 0, -1, 0, -1, -1},  // -7
    {0, -1, 0, -1, -1, 0, -1, 0, -1, 0, -1, -1},  // -6
    {0, -1, 0, -1, -1, 0, -1, 0, -1, 0, -1, -1},  // -5
    {0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, -1},   // -4
    {0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0},    // -3
    {0, -1, 0, -1, 0, 0, 1, 0, -1, 0, -1, 0},     // -2
    {0, 1, 0, -1, 0, 0, 1, 0, -1, 0, -1, 0},      // -1
    {0, 1, 0, -1, 0, 0, 1, 0, 1, 0, -1, 0},       // 0
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, -1, 0},        // 1
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},         // 2
    {0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0},         // 3
    {1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0},         // 4
    {1, 1, 0, 1, 0, 1, 1, 2, 1, 0, 1, 0},         // 5
    {1, 1, 2, 1, 0, 1, 1, 0, 1, 0, 1, 0},         // 6
    {1, 1, 0, 1, 0, 1, 1, 0, 1, 2, 1, 0},         // 7
};

int keyRow(int key) {
    if (key < -7) key = -7;
    if (key > 7) key = 7;
    return key + 7;
}

// The second remainder brings negative pitches into 0..11, so -1 gives 11.
int pitchClass(int pitch) { return ((pitch % 12) + 12) % 12; }

int clefAdjustment(int clef) {
    return clef >= 1 && clef <= 8 ? 2 * clef - 4 : 0;
}

int octaveAdjustment(int octaveKind) {
    switch (octaveKind) {
        case 1: return 7;
        case 2: return -7;
        case 3: return 14;
        case 4: return -14;
        default: return 0;
    }
}

}  // namespace

int staffPositionForPitch(int pitch, int key, int clef, int octaveKind) {
    // Subtracting 8 makes the octave change at pitch class 8, where the table columns drop back by
    // a step of seven. In key 0 with no adjustments, pitches 67 and 68 both give 14, as 14 + 28 -
    // 28 and 7 + 35 - 28.
    const int q = (pitch - 8) / 12;  // truncates toward zero
    return kPositionTable[keyRow(key)][pitchClass(pitch)] + 7 * q - 28 + clefAdjustment(clef) +
           octaveAdjustment(octaveKind);
}

// Brings any position into 1..31 by whole octaves of seven steps: 0 becomes 7, -1 becomes 6, and
// 32 becomes 25.
int foldStaffPosition(int e) {
    if (e <= 0) return 7 - ((-e) % 7);
    if (e <= 31) return e;
    return ((e - 32) % 7) + 25;
}

int diatonicStepForPitch(int pitch, int key, int clef, int octaveKind) {
    return foldStaffPosition(staffPositionForPitch(pitch, key, clef, octaveKind));
}

int accidentalForPitch(int pitch, int key) { return kAccidentalTable[keyRow(key)][pitchClass(pitch)]; }

int transposeKeySignature(int key, int semitones, bool reverse) {
    const long e = reverse ? -static_cast<long>(semitones) : semitones;
    // A multiple of 12 gives 0 or 12 here, and both leave the key as it is.
    const long f = e >= 0 ? e % 12 : 12 - (std::labs(e) % 12);
    int result = key;
    if (f >= 1 && f <= 11) {
        // Each semitone up moves the key by 7 fifths, modulo 12. From key 0, 2 semitones give 14
        // and thus 2, while 3 give 21, then 9, and finally -3.
        long v = (static_cast<long>(key) + 7 * f) % 12;
        if (v < 0) v += 12;
        if (v > 5) v -= 12;  // into -6..5
        result = static_cast<int>(v);
    }
    // Keys with two spellings follow the sign of semitones, regardless of reverse. From key 0, -6
    // semitones first give -6, which becomes 6.
    if (semitones > 0) {
        if (result == 6) result = -6;
        else if (result == 7) result = -5;
    } else if (semitones < 0) {
        if (result == -6) result = 6;
        else if (result == -5) result = 7;
    }
    return result;
}

}  // namespace cx
