// Spelled notes and intervals: semitone arithmetic, adding intervals up and
// down with re-spelling, the plain spelling, key bytes and chord spellings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/niff_writer_error.h"
#include "exchange/pitch_definitions.h"
#include "score/chord_symbol.h"

namespace cx {
namespace {

// Letters 0..6 are C D E F G A B.
struct Spelled {
    int letter;
    int alteration;
    int octave;
};

Spelled spelled(const CNoteDef& n) { return {n.steps(), n.alteration, n.octaves()}; }

std::string text(const Spelled& s) {
    static const char* kLetters = "CDEFGAB";
    std::string t(1, kLetters[s.letter]);
    if (s.alteration > 0) t += std::string(static_cast<std::size_t>(s.alteration), '#');
    if (s.alteration < 0) t += std::string(static_cast<std::size_t>(-s.alteration), 'b');
    return t + std::to_string(s.octave);
}

// The interval the transpose dialog builds: size n (0 unison .. 14 two
// octaves), quality q (0 augmented, 1 major or perfect, 2 minor or
// diminished), downward or not.
CInterval dialogInterval(bool down, int n, int q) {
    CInterval i;
    i.Set(down ? -n : n, down ? q - 1 : 1 - q, 0);
    return i;
}

TEST(PitchDefinitions, IntervalSemitonesAndTruncatingSteps) {
    struct Case {
        bool down;
        int n;
        int q;
        int semitones;
        int steps;
        int octaves;
    };
    const Case cases[] = {
        {false, 0, 1, 0, 0, 0},     // perfect unison
        {false, 0, 0, 1, 0, 0},     // augmented unison
        {false, 1, 2, 1, 1, 0},     // minor second
        {false, 2, 1, 4, 2, 0},     // major third
        {false, 3, 0, 6, 3, 0},     // augmented fourth
        {false, 4, 2, 6, 4, 0},     // diminished fifth
        {false, 6, 2, 10, 6, 0},    // minor seventh
        {false, 7, 1, 12, 0, 1},    // octave
        {false, 8, 1, 14, 1, 1},    // major ninth
        {false, 9, 2, 15, 2, 1},    // minor tenth
        {false, 14, 1, 24, 0, 2},   // two octaves
        {true, 2, 1, -4, -2, 0},    // down a major third
        {true, 2, 2, -3, -2, 0},    // down a minor third
        {true, 3, 0, -6, -3, 0},    // down an augmented fourth
        {true, 7, 1, -12, 0, -1},   // down an octave
        {true, 9, 1, -16, -2, -1},  // down a major tenth
        {true, 11, 2, -18, -4, -1}, // down a diminished twelfth
    };
    for (const Case& c : cases) {
        const CInterval i = dialogInterval(c.down, c.n, c.q);
        SCOPED_TRACE((c.down ? "down " : "up ") + std::to_string(c.n) + " q" + std::to_string(c.q));
        EXPECT_EQ(i.Semitones(), c.semitones);
        EXPECT_EQ(i.steps(), c.steps);
        EXPECT_EQ(i.octaves(), c.octaves);
    }
    // The same fields read as a note use floor division: step -9 is the A two
    // octaves below C.
    const CNoteDef asNote(-9, 0, 0);
    EXPECT_EQ(asNote.steps(), 5);
    EXPECT_EQ(asNote.octaves(), -2);
    EXPECT_EQ(asNote.Semitones(), -15);
    EXPECT_EQ(CNoteDef(6, 1, -1).PitchClass(), 0);  // B sharp below C
}

TEST(PitchDefinitions, AddingIntervalsKeepsTheSoundAndRespells) {
    struct Case {
        Spelled from;
        CInterval interval;
        Spelled expected;
    };
    const Case cases[] = {
        {{0, 0, 4}, dialogInterval(false, 2, 1), {2, 0, 4}},    // C + M3 = E
        {{2, 0, 4}, dialogInterval(false, 2, 1), {4, 1, 4}},    // E + M3 = G#
        {{6, 0, 4}, dialogInterval(false, 1, 2), {0, 0, 5}},    // B + m2 = C, next octave
        {{1, 1, 4}, dialogInterval(false, 0, 0), {1, 2, 4}},    // D# + A1 = D## (kept)
        {{2, 2, 4}, dialogInterval(false, 0, 0), {3, 2, 4}},    // E## + A1 = F##
        {{6, 2, 4}, dialogInterval(false, 0, 0), {0, 2, 5}},    // B## + A1 = C## above
        {{5, -2, 4}, dialogInterval(false, 1, 2), {5, -1, 4}},  // Abb + m2 = Bbb -> Ab
        {{4, 0, 4}, dialogInterval(true, 2, 1), {2, -1, 4}},    // G - M3 = Eb
        {{0, 0, 4}, dialogInterval(true, 1, 2), {6, 0, 3}},     // C - m2 = B below
        {{3, 0, 4}, dialogInterval(true, 3, 0), {0, -1, 4}},    // F - A4 = Cb
        {{0, 0, 4}, dialogInterval(false, 9, 1), {2, 0, 5}},    // C + M10 = E above
        {{0, 0, 4}, dialogInterval(true, 8, 1), {6, -1, 2}},    // C - M9 = Bb
        {{3, 1, 4}, dialogInterval(true, 14, 1), {3, 1, 2}},    // F# - 2 octaves
        {{6, -1, 3}, dialogInterval(false, 4, 0), {3, 1, 4}},   // Bb + A5 = F#
    };
    for (const Case& c : cases) {
        CNoteDef n(c.from.letter, c.from.alteration, c.from.octave);
        n.AddInterval(c.interval, false);
        SCOPED_TRACE(text(c.from) + " + " + std::to_string(c.interval.Semitones()));
        EXPECT_EQ(text(spelled(n)), text(c.expected));
        EXPECT_FALSE(n.explicitAccidental);
    }

    // With the mark flag an altered result shows its sign; a natural result
    // keeps whatever flag it had.
    CNoteDef c(0, 0, 4);
    c.AddInterval(dialogInterval(false, 0, 0), true);
    EXPECT_TRUE(c.explicitAccidental);
    CNoteDef d(1, 0, 4);
    d.AddInterval(dialogInterval(false, 1, 1), true);
    EXPECT_FALSE(d.explicitAccidental);
    CNoteDef shown(1, 1, 4, true);
    shown.AddInterval(dialogInterval(false, 0, 0), true);  // D# -> D##, still shown
    EXPECT_TRUE(shown.explicitAccidental);
    shown.AddInterval(dialogInterval(false, 0, 0), false);  // D## -> E#
    EXPECT_TRUE(shown.explicitAccidental);
}

TEST(PitchDefinitions, LimitingAndSimplifyingSpellings) {
    struct Case {
        Spelled from;
        int limit;  // 0: Simplify
        Spelled expected;
    };
    const Case cases[] = {
        {{2, 2, 4}, 2, {2, 2, 4}},   // E## stays with limit 2
        {{6, 3, 4}, 2, {0, 2, 5}},   // B### -> C##
        {{2, 2, 4}, 1, {3, 1, 4}},   // E## -> F#
        {{3, -2, 4}, 1, {2, -1, 4}}, // Fbb -> Eb
        {{6, 1, 4}, 0, {0, 0, 5}},   // B# -> C of the next octave
        {{1, 1, 4}, 0, {2, -1, 4}},  // D# -> Eb
        {{3, -1, 4}, 0, {2, 0, 4}},  // Fb -> E
        {{2, 1, 4}, 0, {3, 0, 4}},   // E# -> F
        {{4, 1, 4}, 0, {5, -1, 4}},  // G# -> Ab
        {{5, 1, 4}, 0, {6, -1, 4}},  // A# -> Bb
        {{0, -1, 4}, 0, {6, 0, 3}},  // Cb -> B of the octave below
        {{0, 1, 4}, 0, {0, 1, 4}},   // C# stays
        {{1, -1, 4}, 0, {1, -1, 4}}, // Db stays
        {{3, 1, 4}, 0, {3, 1, 4}},   // F# stays
        {{4, -1, 4}, 0, {4, -1, 4}}, // Gb stays
        {{2, -2, 4}, 0, {1, 0, 4}},  // Ebb -> D
        {{6, 2, 4}, 0, {0, 1, 5}},   // B## -> C#
        {{5, -1, 4}, 0, {5, -1, 4}}, // Ab stays
    };
    for (const Case& c : cases) {
        CNoteDef n(c.from.letter, c.from.alteration, c.from.octave);
        if (c.limit == 0) n.Simplify();
        else n.LimitAlteration(c.limit);
        SCOPED_TRACE(text(c.from) + " limit " + std::to_string(c.limit));
        EXPECT_EQ(text(spelled(n)), text(c.expected));
    }
}

TEST(PitchDefinitions, IntervalsBetweenNotes) {
    struct Case {
        Spelled a;
        Spelled b;
        int step;
        int alteration;
    };
    const Case cases[] = {
        {{6, 0, 3}, {0, 0, 4}, 1, -1},   // B -> C: minor second
        {{0, 0, 4}, {4, 0, 4}, 4, 0},    // C -> G: perfect fifth
        {{0, 0, 4}, {3, 1, 4}, 3, 1},    // C -> F#: augmented fourth
        {{4, 0, 4}, {0, 0, 4}, -4, 0},   // G -> C below: perfect fifth down
        {{2, 0, 4}, {0, 0, 4}, -2, 0},   // E -> C: major third down
        {{0, 1, 4}, {1, 0, 4}, 1, -1},   // C# -> D: minor second
        {{0, 0, 4}, {2, -1, 5}, 9, -1},  // C -> Eb above: minor tenth
    };
    for (const Case& c : cases) {
        const CNoteDef a(c.a.letter, c.a.alteration, c.a.octave, true);
        const CNoteDef b(c.b.letter, c.b.alteration, c.b.octave, true);
        const CInterval i = a.IntervalToNote(b);
        SCOPED_TRACE(text(c.a) + " -> " + text(c.b));
        EXPECT_EQ(i.step, c.step);
        EXPECT_EQ(i.alteration, c.alteration);
        EXPECT_FALSE(i.explicitAccidental);
        // Adding the interval gives the other note back.
        CNoteDef back = a;
        back.AddInterval(i, false);
        EXPECT_TRUE(back.Equals(b));
    }
    // IntervalTo measures with each operand's own arithmetic; IntervalToNote
    // reads both as notes. Step -9 is a major tenth down as an interval
    // (-16) but the A at -15 semitones as a note.
    const CInterval tenthDown(-9, 0, 0);
    const CNoteDef c0;
    EXPECT_EQ(tenthDown.IntervalTo(c0).alteration, 0);
    EXPECT_EQ(tenthDown.IntervalToNote(c0).alteration, -1);
}

TEST(PitchDefinitions, KeyBytesToTonicsAndBack) {
    struct Case {
        std::uint8_t key;
        Spelled tonic;
        int count;
    };
    const Case cases[] = {
        {0x02, {0, 0, 0}, 0},  {0x0A, {0, 0, 0}, 0},  {0x12, {3, 0, 0}, 1},  {0x1A, {4, 0, 0}, 1},
        {0x22, {6, -1, 0}, 2}, {0x2A, {1, 0, 0}, 2},  {0x32, {2, -1, 0}, 3}, {0x3A, {5, 0, 0}, 3},
        {0x42, {5, -1, 0}, 4}, {0x4A, {2, 0, 0}, 4},  {0x52, {1, -1, 0}, 5}, {0x5A, {6, 0, 0}, 5},
        {0x62, {4, -1, 0}, 6}, {0x6A, {3, 1, 0}, 6},  {0x72, {0, -1, 0}, 7}, {0x7A, {0, 1, 0}, 7},
    };
    for (const Case& c : cases) {
        CNoteDef tonic;
        tonic.SetFromKeySignature(&c.key);
        SCOPED_TRACE(static_cast<int>(c.key));
        EXPECT_EQ(tonic.steps(), c.tonic.letter);
        EXPECT_EQ(tonic.alteration, c.tonic.alteration);
        // C flat major is reached from the key byte but never written: a
        // simplified tonic is B.
        if (c.key == 0x72) continue;
        EXPECT_EQ(tonic.KeyAccidentalCount(), c.count);
        std::uint8_t written = 0x02;
        tonic.WriteKeySignature(&written);
        // C major is written with bit 7 set and as sharps.
        const std::uint8_t expected = c.count == 0 ? std::uint8_t{0x8A} : c.key;
        EXPECT_EQ(written, expected);
    }
    // The kind bits of the byte are kept.
    std::uint8_t odd = 0x07;
    CNoteDef(1, 0, 0).WriteKeySignature(&odd);
    EXPECT_EQ(odd, 0x2F);
}

TEST(PitchDefinitions, ChordSpellingIndexes) {
    const char* kNames[] = {"C0", "C#0", "Db0", "D0", "D#0", "Eb0", "E0", "F0", "F#0",
                            "Gb0", "G0", "G#0", "Ab0", "A0", "A#0", "Bb0", "B0"};
    for (int index = 0; index < kNoteNameCount; ++index) {
        const CNoteDef n = chordSpellingNote(index);
        EXPECT_EQ(text(spelled(n)), kNames[index]);
        EXPECT_TRUE(n.explicitAccidental);
        EXPECT_EQ(chordSpellingIndex(n), index);
    }
    EXPECT_EQ(chordSpellingIndex(CNoteDef(2, 1, 0)), -1);  // E# has no index
    EXPECT_EQ(chordSpellingIndex(CNoteDef(0, -1, 0)), -1);  // nor Cb
    EXPECT_THROW(chordSpellingNote(17), CNiffWriterError);
    EXPECT_THROW(chordSpellingNote(-1), CNiffWriterError);
}

TEST(PitchDefinitions, ChordSymbolNotesAreWrittenInTheirPlainSpelling) {
    // Root and bass indexes moved by an interval, as a chord record stores
    // them; the kind and the other field are kept.
    struct Case {
        int from;
        CInterval interval;
        int to;
    };
    const Case cases[] = {
        {4, dialogInterval(false, 0, 1), 5},    // D# + P1 = Eb
        {1, dialogInterval(false, 1, 1), 5},    // C# + M2 = D# -> Eb
        {2, dialogInterval(false, 1, 1), 5},    // Db + M2 = Eb
        {8, dialogInterval(false, 1, 1), 12},   // F# + M2 = G# -> Ab
        {9, dialogInterval(false, 1, 1), 12},   // Gb + M2 = Ab
        {16, dialogInterval(false, 1, 1), 1},   // B + M2 = C#
        {15, dialogInterval(false, 1, 1), 0},   // Bb + M2 = C
        {6, dialogInterval(false, 0, 0), 7},    // E + A1 = E# -> F
        {0, dialogInterval(false, 1, 2), 2},    // C + m2 = Db
        {0, dialogInterval(false, 0, 0), 1},    // C + A1 = C#
        {7, dialogInterval(true, 1, 1), 5},     // F - M2 = Eb
        {15, dialogInterval(true, 3, 0), 6},    // Bb - A4 = Fb -> E
        {13, dialogInterval(false, 2, 2), 0},   // A + m3 = C
        {6, dialogInterval(false, 2, 1), 12},   // E + M3 = G# -> Ab
        {10, dialogInterval(false, 3, 0), 1},   // G + A4 = C#
        {16, dialogInterval(false, 0, 0), 0},   // B + A1 = B# -> C
        {3, dialogInterval(true, 8, 1), 0},     // D - M9 = C
    };
    for (const Case& c : cases) {
        for (int which = 0; which < 2; ++which) {
            auto record = makeChordRecord(5, which == 0 ? c.from : 10, 18, which == 0 ? 10 : c.from);
            CNoteDef n;
            n.ReadChordSymbolNote(record.data(), 5, which);
            n.AddInterval(c.interval, false);
            n.WriteChordSymbolNote(record.data(), 5, which);
            SCOPED_TRACE(std::to_string(c.from) + (which ? " bass" : " root"));
            EXPECT_EQ(which == 0 ? chordRoot(record.data(), 5) : chordBass(record.data(), 5), c.to);
            EXPECT_EQ(which == 0 ? chordBass(record.data(), 5) : chordRoot(record.data(), 5), 10);
            EXPECT_EQ(chordType(record.data(), 5), 18);
            EXPECT_TRUE(chordShowsSymbol(record.data(), 5));
        }
    }
    // A damaged bass leaves the record as it was when the root is written.
    auto damaged = makeChordRecord(5, 3, 0, 20);
    const auto before = damaged;
    EXPECT_THROW(CNoteDef(0, 0, 0).WriteChordSymbolNote(damaged.data(), 5, 0), CNiffWriterError);
    EXPECT_EQ(damaged, before);
    CNoteDef bass;
    EXPECT_THROW(bass.ReadChordSymbolNote(damaged.data(), 5, 1), CNiffWriterError);
}

TEST(PitchDefinitions, NoteheadBytes) {
    // Treble clef: staff position 0 is step -10, so position 12 (the bottom
    // line) is E.
    const int clefOffset = -10;
    struct Case {
        std::uint8_t head;
        Spelled note;
        bool shown;
    };
    const Case cases[] = {
        {12, {2, 0, 0}, false},         {0x20 | 12, {2, 0, 0}, true},  {0x40 | 13, {3, 1, 0}, true},
        {0x60 | 16, {6, -1, 0}, true},  {0x80 | 13, {3, 2, 0}, true},  {0xA0 | 16, {6, -2, 0}, true},
        {0xC0 | 13, {3, 0, 0}, false},  {0xE0 | 16, {6, 0, 0}, false}, {3, {0, 0, -1}, false},
    };
    for (const Case& c : cases) {
        std::uint8_t chord[6] = {0x0C, 0x14, 0, 0, 0, c.head};
        CNoteDef n;
        n.ReadHead(chord, clefOffset, 0);
        SCOPED_TRACE(static_cast<int>(c.head));
        EXPECT_EQ(text(spelled(n)), text(c.note));
        EXPECT_EQ(n.explicitAccidental, c.shown);
        // Writing back gives the byte again (codes 6 and 7 come back as none).
        n.WriteHead(chord, clefOffset, 0);
        EXPECT_EQ(chord[5], c.head >= 0xC0 ? (c.head & 0x1F) : c.head);
    }
    // Positions are clamped into 1..31.
    std::uint8_t chord[6] = {0x0C, 0x14, 0, 0, 0, 0};
    CNoteDef(0, 0, 10).WriteHead(chord, clefOffset, 0);
    EXPECT_EQ(chord[5], 31);
    CNoteDef(0, 0, -5, true).WriteHead(chord, clefOffset, 0);
    EXPECT_EQ(chord[5], 0x20 | 1);
}

}  // namespace
}  // namespace cx
