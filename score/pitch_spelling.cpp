#include "score/pitch_spelling.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace cx {

namespace {

// Position within the octave of each pitch class, per key -7..7 (7 is G, 10
// C, 14 the G above). The keys of five to seven sharps are shared with G
// sharp, D sharp and A sharp minor, whose leading notes are F, C and G double
// sharp: pitch classes 7, 2 and 9 of those keys are written so.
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

// Whether the key agrees with a note spelled with no accidental (alteration
// 0) and with one (any other), per key: a note agrees when the signature
// writes it without an accidental sign, a plain letter the signature leaves
// alone or a letter the signature alters. The notes the key writes with a
// sign (C sharp in C, F double sharp in B) do not agree; rewriting notes
// under a new key keeps their spelling.
constexpr bool kAgreesPlain[15][12] = {
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},  // -7
    {0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0},  // -6
    {1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0},  // -5
    {1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0},  // -4
    {1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 0},  // -3
    {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0},  // -2
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},  // -1
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},  // 0
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1},  // 1
    {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1},  // 2
    {0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1},  // 3
    {0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1},  // 4
    {0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1},  // 5
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1},  // 6
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},  // 7
};

constexpr bool kAgreesAltered[15][12] = {
    {0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1},  // -7
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1},  // -6
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},  // -5
    {0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0},  // -4
    {0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0},  // -3
    {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0},  // -2
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},  // -1
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 0
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},  // 1
    {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},  // 2
    {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0},  // 3
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0},  // 4
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},  // 5
    {0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0},  // 6
    {1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0},  // 7
};

// Semitones of the scale steps of the three modes.
constexpr int kScaleSteps[3][7] = {
    {1, 3, 5, 6, 8, 10, 12},
    {0, 2, 4, 5, 7, 9, 11},
    {-1, 1, 3, 4, 6, 8, 10},
};

// Semitones above C of the letters C D E F G A B.
constexpr int kLetterSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

int keyRow(int key) {
    if (key < -7) key = -7;
    if (key > 7) key = 7;
    return key + 7;
}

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

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool isBlackKey(int pitchClassValue) {
    switch (pitchClassValue) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10: return true;
        default: return false;
    }
}

// The letter (0 C .. 6 B) the key writes a pitch class with.
int keyLetter(int pc, int key) { return ((kPositionTable[keyRow(key)][pc] - 10) % 7 + 7) % 7; }

// The alteration of a pitch class written on a letter, -6..5.
int alterationOnLetter(int pc, int letter) { return ((pc - kLetterSemitones[letter]) % 12 + 18) % 12 - 6; }

// Chords of stacked thirds: the intervals above the root of their pitch
// classes and the letters those lie above the root's letter.
struct ChordForm {
    int size;
    int intervals[4];
    int letters[4];
};
constexpr ChordForm kChordForms[] = {
    {3, {0, 4, 7}, {0, 2, 4}},         // major
    {3, {0, 3, 7}, {0, 2, 4}},         // minor
    {3, {0, 3, 6}, {0, 2, 4}},         // diminished
    {3, {0, 4, 8}, {0, 2, 4}},         // augmented
    {4, {0, 4, 7, 10}, {0, 2, 4, 6}},  // dominant seventh
    {4, {0, 4, 7, 11}, {0, 2, 4, 6}},  // major seventh
    {4, {0, 3, 7, 10}, {0, 2, 4, 6}},  // minor seventh
    {4, {0, 3, 7, 11}, {0, 2, 4, 6}},  // minor with major seventh
    {4, {0, 3, 6, 10}, {0, 2, 4, 6}},  // half-diminished seventh
    {4, {0, 3, 6, 9}, {0, 2, 4, 6}},   // diminished seventh
    {3, {0, 4, 10}, {0, 2, 6}},        // dominant seventh without its fifth
    {3, {0, 4, 11}, {0, 2, 6}},        // major seventh without its fifth
    {3, {0, 3, 10}, {0, 2, 6}},        // minor seventh without its fifth
};

// How far a pitch class written on a letter is from the key's spelling of
// it: 0 for the key's own letter; else 1, and more for a double accidental
// or a white key written with a sign.
int spellingCost(int pc, int letter, int key) {
    if (letter == keyLetter(pc, key)) return 0;
    const int alteration = alterationOnLetter(pc, letter);
    if (std::abs(alteration) == 2) return 4;
    return alteration != 0 && !isBlackKey(pc) ? 2 : 1;
}

}  // namespace

std::array<int, 12> chordLetters(std::uint16_t mask, int key) {
    std::array<int, 12> best;
    best.fill(-1);
    int bestCost = 0, bestAccidentals = 0;
    bool bestKeepsRoot = false, found = false;
    for (int root = 0; root < 12; ++root) {
        if ((mask & (1u << root)) == 0) continue;
        for (const ChordForm& form : kChordForms) {
            std::uint16_t formMask = 0;
            for (int k = 0; k < form.size; ++k) formMask |= static_cast<std::uint16_t>(1u << ((root + form.intervals[k]) % 12));
            if (formMask != (mask & 0xFFF)) continue;
            for (int rootLetter = 0; rootLetter < 7; ++rootLetter) {
                std::array<int, 12> letters;
                letters.fill(-1);
                int cost = 0, accidentals = 0;
                bool writable = true;
                for (int k = 0; k < form.size && writable; ++k) {
                    const int pc = (root + form.intervals[k]) % 12;
                    const int letter = (rootLetter + form.letters[k]) % 7;
                    const int alteration = alterationOnLetter(pc, letter);
                    if (std::abs(alteration) > 2) writable = false;
                    letters[static_cast<std::size_t>(pc)] = letter;
                    cost += spellingCost(pc, letter, key);
                    accidentals += std::abs(alteration);
                }
                if (!writable) continue;
                const bool keepsRoot = rootLetter == keyLetter(root, key);
                const bool better = !found || cost < bestCost ||
                                    (cost == bestCost && (accidentals < bestAccidentals ||
                                                          (accidentals == bestAccidentals && keepsRoot && !bestKeepsRoot)));
                if (better) {
                    best = letters;
                    bestCost = cost;
                    bestAccidentals = accidentals;
                    bestKeepsRoot = keepsRoot;
                    found = true;
                }
            }
        }
    }
    return best;
}

WrittenPitch spellPitchAmong(int pitch, std::span<const int> sounding, int key, int clef, int octaveKind) {
    WrittenPitch written{staffPositionForPitch(pitch, key, clef, octaveKind), accidentalForPitch(pitch, key)};
    std::uint16_t mask = 0;
    for (int p : sounding) mask |= static_cast<std::uint16_t>(1u << pitchClass(p));
    mask |= static_cast<std::uint16_t>(1u << pitchClass(pitch));
    const int pc = pitchClass(pitch);
    const int letter = chordLetters(mask, key)[static_cast<std::size_t>(pc)];
    const int own = keyLetter(pc, key);
    if (letter < 0 || letter == own) return written;
    // The chord's letter lies at most two letters from the key's.
    int step = letter - own;
    if (step > 3) step -= 7;
    if (step < -3) step += 7;
    written.position += step;
    written.alteration = pitch - naturalPitchAtPosition(written.position, clef, octaveKind);
    return written;
}

int staffPositionForPitch(int pitch, int key, int clef, int octaveKind) {
    // Octaves counted from G sharp (the table's rows start at A flat). Whole
    // octaves below it are counted downwards too, so that the lowest pitches
    // keep their octave.
    const int q = floorDiv(pitch - 8, 12);
    return kPositionTable[keyRow(key)][pitchClass(pitch)] + 7 * q - 28 + clefAdjustment(clef) +
           octaveAdjustment(octaveKind);
}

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
    const long f = e >= 0 ? e % 12 : 12 - (std::labs(e) % 12);
    int result = key;
    if (f >= 1 && f <= 11) {
        long v = (static_cast<long>(key) + 7 * f) % 12;
        if (v < 0) v += 12;
        if (v > 5) v -= 12;  // into -6..5
        result = static_cast<int>(v);
    }
    if (semitones > 0) {
        if (result == 6) result = -6;
        else if (result == 7) result = -5;
    } else if (semitones < 0) {
        if (result == -6) result = 6;
        else if (result == -5) result = 7;
    }
    return result;
}


bool spellingAgreesWithKey(int pitch, int alteration, int key) {
    const int row = keyRow(key);
    const int pc = pitchClass(pitch);
    return alteration == 0 ? kAgreesPlain[row][pc] : kAgreesAltered[row][pc];
}

int accidentalAfterShift(int pitch, int alteration, int shift) {
    const int c = pitchClass(pitch + shift);
    const bool black = isBlackKey(c);
    int b = shift;
    if (b % 12 == 0) return alteration;
    if (std::abs(b % 12) < 7 && (b & 1) != 0) b = -b;
    if (std::abs(b % 12) >= 7 && (b & 1) == 0) b = -b;
    const bool sharpWay = b > 0;
    switch (alteration) {
        case 0: return black ? (sharpWay ? 1 : -1) : 0;
        case -1: return black || c == 4 || c == 11 ? -1 : (sharpWay ? 0 : -2);
        case 1: return black || c == 0 || c == 5 ? 1 : (sharpWay ? 2 : 0);
        case -2: return black || c == 4 || c == 11 ? -1 : -2;
        case 2: return black || c == 0 || c == 5 ? 1 : 2;
        default: return alteration;
    }
}

int staffPositionAfterShift(int pitch, int alteration, int shift, int clef, int octaveKind) {
    int f = staffPositionForPitch(pitch + shift, 0, clef, octaveKind);
    const int n = accidentalAfterShift(pitch, alteration, shift);
    const int c = pitchClass(pitch + shift);
    switch (n) {
        case 1:
            if (c == 0 || c == 3 || c == 5 || c == 10) --f;
            break;
        case -1:
            if (c == 1 || c == 4 || c == 6 || c == 8 || c == 11) ++f;
            break;
        case 2: --f; break;
        case -2: ++f; break;
        default: break;
    }
    return foldStaffPosition(f);
}

int semitonesForScaleStep(bool negate, int step, int mode) {
    if (step < 0) return -semitonesForScaleStep(negate, -step, mode);
    const int m = mode >= 0 && mode <= 2 ? mode : 1;
    const int semitones = kScaleSteps[m][step % 7] + 12 * (step / 7);
    return negate ? -semitones : semitones;
}

int octaveKindPitchShift(int octaveKind) {
    switch (octaveKind) {
        case 1: return -12;
        case 2: return 12;
        case 3: return -24;
        case 4: return 24;
        default: return 0;
    }
}

int naturalPitchAtPosition(int position, int clef, int octaveKind) {
    // Middle C's position under the clef and octave kind, then C major
    // upwards and downwards from it.
    const int middleC = staffPositionForPitch(60, 0, clef, octaveKind);
    const int d = position - middleC;
    const int octave = floorDiv(d, 7);
    return 60 + 12 * octave + kLetterSemitones[d - 7 * octave];
}

int accidentalCodeAlteration(int code) {
    switch (code) {
        case 2:
        case 6: return 1;
        case 3:
        case 7: return -1;
        case 4: return 2;
        case 5: return -2;
        default: return 0;
    }
}

void fillKeySignatureAccidentals(std::array<int, 32>& table, bool sharps, int count, int clefType) {
    static constexpr int kLetterOffset[] = {2, 0, 5, 3, 1, 6, 4, 2};
    const int b = clefType >= 0 && clefType <= 7 ? kLetterOffset[clefType] : 0;
    // Letters 0 C .. 6 B; the order in which a key signature alters them.
    static constexpr int kSharpOrder[] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
    static constexpr int kFlatOrder[] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
    const int n = std::clamp(count, 0, 7);
    for (int i = 1; i < 32; ++i) {
        const int letter = (i + b + 4) % 7;
        int alter = 0;
        for (int k = 0; k < n; ++k) {
            if ((sharps ? kSharpOrder[k] : kFlatOrder[k]) == letter) alter = sharps ? 1 : -1;
        }
        table[static_cast<std::size_t>(i)] = alter;
    }
}

int staffPositionPitch(int position, int clefType, int octaveCode) {
    // Diatonic index (7 per octave from C0) of position 0 under each clef.
    static constexpr int kPositionZero[] = {
        2 * 7 + 6,  // B2, French violin
        2 * 7 + 4,  // G2, treble
        2 * 7 + 2,  // E2, soprano
        2 * 7 + 0,  // C2, mezzo-soprano
        1 * 7 + 5,  // A1, alto
        1 * 7 + 3,  // F1, tenor
        1 * 7 + 1,  // D1, baritone
        0 * 7 + 6,  // B0, bass
    };
    static constexpr int kSemitone[] = {0, 2, 4, 5, 7, 9, 11};
    const int base = clefType >= 0 && clefType <= 7 ? kPositionZero[clefType] : kPositionZero[1];
    const int d = base + position;
    int pitch = 12 * (d / 7) + kSemitone[d % 7] + 12;
    switch (octaveCode) {
        case 1: pitch -= 12; break;
        case 2: pitch += 12; break;
        case 3: pitch -= 24; break;
        case 4: pitch += 24; break;
        default: break;
    }
    return pitch;
}

std::uint8_t clefCandidateIsCentral(int clefA, int shiftA, int clefB, int shiftB, int key, int pitch,
                                    int transposition) {
    const int pA = staffPositionForPitch(pitch + transposition, key, clefA, shiftA);
    const int pB = staffPositionForPitch(pitch + transposition, key, clefB, shiftB);
    return std::abs(16 - pB) >= std::abs(16 - pA) ? 1 : 0;
}

}  // namespace cx
