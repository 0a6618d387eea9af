// Spelled pitches and spelled intervals. A CNoteDef is a note as it is
// written: a diatonic step (the letter within the octave plus 7 per octave),
// the semitones added to the natural step, and whether its accidental sign
// is shown. A CInterval has the same three fields: the diatonic distance
// (negative downwards) and the semitones added to the major or perfect
// interval of that size. Adding an interval keeps the sounding result and
// re-spells it; the simplified spelling is the one chord symbols use.
//
// The key-signature and chord-symbol conversions read and rewrite records of
// the staff streams in place:
//   key byte:      bit 3 set sharps, clear flats; bits 4-6 the count; bit 7
//                  set exactly when the count is 0 (as written here);
//   notehead byte: bits 0-4 the staff position, bits 5-7 the accidental code
//                  (0 none, 1 natural, 2 sharp, 3 flat, 4 double sharp,
//                  5 double flat; 6 and 7 read as none);
//   chord symbol:  root and bass as chord spelling indexes 0..16
//                  (C C# Db D D# Eb E F F# Gb G G# Ab A A# Bb B).
#pragma once

#include <cstdint>

namespace cx {

class CInterval;

class CNoteDef {
public:
    // Step within the octave (0 = C .. 6 = B) plus 7 x octave.
    std::int32_t step = 0;
    // Semitones added to the natural step.
    std::int32_t alteration = 0;
    // The note shows its accidental sign (a natural too).
    bool explicitAccidental = false;

    // C of octave 0, no sign.
    CNoteDef() = default;
    CNoteDef(int stepInOctave, int alteration, int octave, bool explicitAccidental = false);
    CNoteDef(const CNoteDef&) = default;
    CNoteDef& operator=(const CNoteDef&) = default;
    virtual ~CNoteDef() = default;

    // Letter 0..6 and octave of the step (floor division).
    virtual int steps() const;
    virtual int octaves() const;

    void Set(int stepInOctave, int alteration, int octave);
    // The semitone number: alteration + 12 x octaves + the natural semitones
    // of the step |steps|, negated for a negative steps.
    int Semitones() const;
    // Semitones mod 12, in 0..11.
    int PitchClass() const;
    // Same step and alteration (the sign flag is not compared).
    bool Equals(const CNoteDef& other) const;

    // Adds the interval so that the result sounds semitones(this) +
    // semitones(interval) and lies interval.step steps away; double sharps
    // and flats are kept (anything beyond is re-spelled). With mark, an
    // altered result shows its sign (the flag is never cleared here).
    void AddInterval(const CNoteDef& interval, bool mark);
    // Moves the step toward the alteration until |alteration| <= limit
    // (a limit below 1 counts as 1), keeping the sounding pitch.
    void LimitAlteration(int limit);
    // The plain spelling: at most one sharp or flat; black keys as C#/Db,
    // Eb, F#/Gb, Ab, Bb; B#, E#, Fb and Cb as C, F, E and B.
    void Simplify();
    void AddAndSimplify(const CNoteDef& interval);
    // The interval from this note to the other (this class's and the
    // other's own step arithmetic).
    CInterval IntervalTo(const CNoteDef& other) const;
    // The same with both operands taken as plain notes.
    CInterval IntervalToNote(const CNoteDef& other) const;

    // Noteheads. The step is the clef offset plus the staff position.
    void SetFromHead(int step, int accidentalCode);
    void ReadHead(const std::uint8_t* chordRecord, int clefOffset, int head);
    // Writes the position (clamped into 1..31) and, when the sign is shown,
    // the accidental code of the alteration.
    void WriteHead(std::uint8_t* chordRecord, int clefOffset, int head) const;

    // Key signatures: the major tonic of a key byte, the sharps or flats of
    // the major key on this tonic, and the key byte written for it (the
    // record's kind bits kept).
    void SetFromKeySignature(const std::uint8_t* keyRecord);
    int KeyAccidentalCount() const;
    void WriteKeySignature(std::uint8_t* keyRecord) const;

    // Chord symbols: which 0 the root, 1 the bass. Reading gives octave 0 and
    // the sign shown; writing stores the simplified spelling's index with the
    // record's other bits kept. An index outside 0..16 raises
    // CNiffWriterError.
    void ReadChordSymbolNote(const std::uint8_t* record, int version, int which);
    void WriteChordSymbolNote(std::uint8_t* record, int version, int which) const;
};

class CInterval : public CNoteDef {
public:
    using CNoteDef::CNoteDef;
    CInterval() = default;
    // An interval with the fields of the note.
    explicit CInterval(const CNoteDef& fields) : CNoteDef(fields) {}

    // Truncating: steps rem 7 and steps / 7 (negative for a downward
    // interval).
    int steps() const override;
    int octaves() const override;
};

// Natural semitones of the letters C D E F G A B.
int naturalSemitones(int letter);

// Chord spelling index 0..16 of a note (its letter and alteration); -1 when
// the spelling has none.
int chordSpellingIndex(const CNoteDef& note);
// The note (octave 0) of a chord spelling index; CNiffWriterError outside
// 0..16.
CNoteDef chordSpellingNote(int index);

}  // namespace cx
