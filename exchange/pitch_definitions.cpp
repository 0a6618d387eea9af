/*
 * Does arithmetic on spelled pitches and converts them to and from notehead, key and chord-symbol
 * records. An operation that moves the step derives the alteration again from the semitone number,
 * so the sounding pitch survives the new spelling. Semitones() is the base of this and works
 * through the virtual steps() and octaves(): notes divide by flooring, intervals by truncating.
 * The record conversions reuse the same operations.
 */
#include "exchange/pitch_definitions.h"

#include <cstdlib>

#include "exchange/niff_writer_error.h"
#include "exchange/staff_field_decoding.h"
#include "score/chord_symbol.h"

namespace cx {

namespace {

constexpr int kNatural[7] = {0, 2, 4, 5, 7, 9, 11};
// Chord spelling index of each letter's natural.
constexpr int kChordIndexOfLetter[7] = {0, 3, 6, 7, 10, 13, 16};

struct Spelling {
    int letter;
    int alteration;
};
// The rows with alteration 0 must sit at the indexes in kChordIndexOfLetter: letter 4 has index
// 10, and row 10 is {4, 0}.
constexpr Spelling kChordSpellings[kNoteNameCount] = {
    {0, 0}, {0, 1}, {1, -1}, {1, 0}, {1, 1}, {2, -1}, {2, 0}, {3, 0}, {3, 1},
    {4, -1}, {4, 0}, {4, 1}, {5, -1}, {5, 0}, {5, 1}, {6, -1}, {6, 0},
};

// C++ division truncates toward zero, so an inexact negative quotient is lowered by one. Step -1
// gives octave -1 here, and steps() then gives 6, the B below.
int floorDiv(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Semitones of the object's step with no alteration.
int stepSemitones(const CNoteDef& n) { return n.Semitones() - n.alteration; }

// Moves the note by delta steps keeping its sounding pitch.
void moveStep(CNoteDef& n, int delta) {
    // The pitch must be taken before the step moves. C sharp moved up one step keeps semitone 1; D
    // natural is 2, so the alteration becomes -1, D flat.
    const int semitones = n.Semitones();
    n.step += delta;
    n.alteration = semitones - stepSemitones(n);
}

}  // namespace

int naturalSemitones(int letter) {
    if (letter < 0 || letter > 6) throwWriterErrorUnless(false);
    return kNatural[letter];
}

CNoteDef::CNoteDef(int stepInOctave, int alt, int octave, bool explicitSign)
    : step(stepInOctave + 7 * octave), alteration(alt), explicitAccidental(explicitSign) {}

int CNoteDef::steps() const { return step - 7 * floorDiv(step, 7); }

int CNoteDef::octaves() const { return floorDiv(step, 7); }

void CNoteDef::Set(int stepInOctave, int alt, int octave) {
    step = stepInOctave + 7 * octave;
    alteration = alt;
}

int CNoteDef::Semitones() const {
    const int s = steps();
    // An interval's steps() can be negative, so the table is read by size and the sign put back:
    // step -2 gives -4, a major third down.
    const int natural = kNatural[std::abs(s)];
    return alteration + 12 * octaves() + (s < 0 ? -natural : natural);
}

int CNoteDef::PitchClass() const { return ((Semitones() % 12) + 12) % 12; }

bool CNoteDef::Equals(const CNoteDef& other) const {
    return step == other.step && alteration == other.alteration;
}

void CNoteDef::AddInterval(const CNoteDef& interval, bool mark) {
    // Summed before the step changes. E plus a major third is 4 + 4 = 8; the step becomes 4, whose
    // natural is 7, so the alteration is 1, G sharp.
    const int before = Semitones() + interval.Semitones();
    step += interval.step;
    alteration = before - stepSemitones(*this);
    LimitAlteration(2);
    if (mark && alteration != 0) explicitAccidental = true;
}

void CNoteDef::LimitAlteration(int limit) {
    // With a limit of 0 a black key would swing between its two spellings.
    if (limit < 1) limit = 1;
    while (std::abs(alteration) > limit) moveStep(*this, alteration > 0 ? 1 : -1);
}

void CNoteDef::Simplify() {
    LimitAlteration(1);
    if (alteration == 0) return;
    // The letter each pitch class is spelled with; -1 keeps the spelling.
    static constexpr int kTargetLetter[12] = {0, -1, 1, 2, 2, 3, -1, 4, 5, 5, 6, 6};
    const int target = kTargetLetter[PitchClass()];
    if (target < 0) return;
    // Folded into -3..3 so that the note moves the short way round the octave. B sharp has target
    // 0 and letter 6: -6 becomes 1, the C directly above.
    int delta = target - steps();
    if (delta > 3) delta -= 7;
    if (delta < -3) delta += 7;
    if (delta != 0) moveStep(*this, delta);
}

void CNoteDef::AddAndSimplify(const CNoteDef& interval) {
    AddInterval(interval, false);
    Simplify();
}

CInterval CNoteDef::IntervalTo(const CNoteDef& other) const {
    CInterval i;
    i.step = other.step - step;
    // With alteration 0, Semitones() gives the plain size of the interval, and the remainder is
    // its alteration. C to E flat: 3 - 0 - 4 = -1, a minor third.
    i.alteration = 0;
    i.alteration = other.Semitones() - Semitones() - i.Semitones();
    i.explicitAccidental = false;
    return i;
}

CInterval CNoteDef::IntervalToNote(const CNoteDef& other) const {
    // Copying into plain CNoteDef objects drops a CInterval's overrides, so both operands use
    // floor division.
    const CNoteDef a(*this);
    const CNoteDef b(other);
    return a.IntervalTo(b);
}

void CNoteDef::SetFromHead(int headStep, int accidentalCode) {
    step = headStep;
    explicitAccidental = true;
    switch (accidentalCode) {
        case 1: alteration = 0; break;
        case 2: alteration = 1; break;
        case 3: alteration = -1; break;
        case 4: alteration = 2; break;
        case 5: alteration = -2; break;
        default:
            alteration = 0;
            explicitAccidental = false;
            break;
    }
}

void CNoteDef::ReadHead(const std::uint8_t* chordRecord, int clefOffset, int head) {
    // Notehead bytes begin at offset 5 of the chord record. A byte of 0x43 gives position 3 and
    // code 2, a sharp.
    const std::uint8_t b = chordRecord[5 + head];
    SetFromHead(clefOffset + (b & 0x1F), b >> 5);
}

void CNoteDef::WriteHead(std::uint8_t* chordRecord, int clefOffset, int head) const {
    int position = step - clefOffset;
    if (position < 1) position = 1;
    if (position > 31) position = 31;
    // Code 0 also remains for a shown alteration beyond two sharps or flats, which has no code.
    int code = 0;
    if (explicitAccidental) {
        switch (alteration) {
            case 0: code = 1; break;
            case 1: code = 2; break;
            case -1: code = 3; break;
            case 2: code = 4; break;
            case -2: code = 5; break;
            default: break;
        }
    }
    chordRecord[5 + head] = static_cast<std::uint8_t>((code << 5) | position);
}

void CNoteDef::SetFromKeySignature(const std::uint8_t* keyRecord) {
    const int count = (keyRecord[0] >> 4) & 7;
    const bool sharps = (keyRecord[0] & 0x08) != 0;
    // Counts fifths upward from C flat, which lies seven below C: two sharps give 9 and end on D,
    // three flats give 4 and end on E flat.
    const int fifths = sharps ? count + 7 : 7 - count;
    Set(0, -1, 6);  // C flat
    explicitAccidental = false;
    const CInterval fifth(4, 0, 0);
    for (int i = 0; i < fifths; ++i) AddInterval(fifth, false);
}

int CNoteDef::KeyAccidentalCount() const {
    static constexpr int kCounts[12] = {0, 5, 2, 3, 4, 1, 6, 1, 4, 3, 2, 5};
    const int pc = PitchClass();
    if (pc == 1 && alteration > 0) return 7;  // C sharp rather than D flat
    return kCounts[pc];
}

void CNoteDef::WriteKeySignature(std::uint8_t* keyRecord) const {
    // F, letter 3, is the natural tonic that takes flats. C counts as sharps with count 0, so its
    // byte has bits 7 and 3 set.
    const bool sharps = alteration > 0 || (alteration == 0 && steps() != 3);
    const int count = KeyAccidentalCount();
    keyRecord[0] = static_cast<std::uint8_t>((count == 0 ? 0x80 : 0) | (sharps ? 0x08 : 0) | (count << 4) |
                                             (keyRecord[0] & 7));
}

void CNoteDef::ReadChordSymbolNote(const std::uint8_t* record, int version, int which) {
    const int index = which == 0 ? chordRoot(record, version) : chordBass(record, version);
    *this = chordSpellingNote(index);
}

void CNoteDef::WriteChordSymbolNote(std::uint8_t* record, int version, int which) const {
    // Works on a copy, so the note keeps its own spelling. D sharp becomes E flat, and its index
    // is 6 - 1 = 5.
    CNoteDef n(*this);
    n.Simplify();
    const int index = kChordIndexOfLetter[n.steps()] + n.alteration;
    throwWriterErrorUnless(index >= 0 && index < kNoteNameCount);
    const ChordSymbolFields c = decodeChordSymbol(record, version);
    // Checks both fields, so a damaged other field leaves the record as it was.
    encodeChordSymbol(record, version, which == 0 ? index : c.root, which == 0 ? c.bass : index, c.kind);
}

// Both parts carry the sign: step -9 is -2 steps and -1 octave.
int CInterval::steps() const { return step % 7; }

int CInterval::octaves() const { return step / 7; }

int chordSpellingIndex(const CNoteDef& note) {
    const int letter = note.steps();
    // The sum can land on another letter's row: F flat gives 7 - 1 = 6, the row of E. The
    // comparison with the table below turns that into -1.
    const int index = kChordIndexOfLetter[letter] + note.alteration;
    if (index < 0 || index >= kNoteNameCount) return -1;
    const Spelling& s = kChordSpellings[index];
    return (s.letter == letter && s.alteration == note.alteration) ? index : -1;
}

CNoteDef chordSpellingNote(int index) {
    throwWriterErrorUnless(index >= 0 && index < kNoteNameCount);
    const Spelling& s = kChordSpellings[index];
    return CNoteDef(s.letter, s.alteration, 0, true);
}

}  // namespace cx
