// Transposing staves in place: key signatures, noteheads, chord symbols,
// grids and tablature chords in both modes; the key-signature check; and the
// round trip up and back down by the same interval.
#include <gtest/gtest.h>

#include <string>

#include "exchange/key_signature_check.h"
#include "exchange/niff_writer_error.h"
#include "exchange/staff_field_decoding.h"
#include "exchange/transposer.h"
#include "tests/exchange/fingering_fixtures.h"

namespace cx {
namespace {

using test::concat;
using test::StreamBytes;
using test::X;

const StreamBytes kTreble = {0x09, 0x00};
const StreamBytes kBass = {0x39, 0x00};
const StreamBytes kTab = {0x49, 0x00};
const StreamBytes kPercussion = {0x51, 0x00};
const StreamBytes kFourFour = {0x23, 0x05};
const StreamBytes kEnd = {0x88, 0x90};

// A quarter-note chord of one or more head bytes.
StreamBytes chord(std::initializer_list<std::uint8_t> heads) {
    StreamBytes r{static_cast<std::uint8_t>((heads.size() << 3) | 4), 0x14, 0x00, 0x00, 0x00};
    for (std::uint8_t h : heads) r.push_back(h);
    return r;
}

CInterval dialogInterval(bool down, int n, int q) {
    CInterval i;
    i.Set(down ? -n : n, down ? q - 1 : 1 - q, 0);
    return i;
}

StreamBytes bytesOf(const ScoreModel& m, int staff) { return StreamBytes(m.stream(staff).begin(), m.stream(staff).end()); }

// What the transpose command does for one music staff (0-based index).
void transposeStaff(ScoreModel& m, int musicStaff, const CInterval& interval, bool symbolsOnly) {
    CTransposer t(m, interval);
    t.Attach(m.staffStreams.stream(musicStaff + 1), musicStaff + 1);
    t.TransposeStaff(symbolsOnly);
}

TEST(Transposer, KeySignaturesMoveToTheSimplifiedTonic) {
    struct Case {
        std::uint8_t key;
        CInterval interval;
        std::uint8_t written;
        int keyStep;
        int keyAlteration;
    };
    const Case cases[] = {
        {0x7A, dialogInterval(false, 1, 2), 0x2A, 1, -1},  // C# + m2 = D
        {0x72, dialogInterval(false, 1, 1), 0x52, 1, 0},   // Cb + M2 = Db
        {0x6A, dialogInterval(false, 1, 2), 0x1A, 1, -1},  // F# + m2 = G
        {0x5A, dialogInterval(false, 0, 0), 0x8A, 1, -1},  // B + A1 = C, notes up a minor second
        {0x2A, dialogInterval(false, 7, 1), 0x2A, 7, 0},   // D + octave
        {0x22, dialogInterval(false, 1, 1), 0x8A, 1, 0},   // Bb + M2 = C
        {0x3A, dialogInterval(true, 2, 2), 0x6A, -2, 1},   // A - m3 = F#
        {0x12, dialogInterval(false, 3, 0), 0x5A, 3, 1},   // F + A4 = B
        {0x4A, dialogInterval(false, 0, 0), 0x12, 1, -1},  // E + A1 = E# -> F
        {0x32, dialogInterval(true, 0, 0), 0x2A, -1, 1},   // Eb - A1 = Ebb -> D
        {0x62, dialogInterval(false, 4, 1), 0x52, 4, 0},   // Gb + P5 = Db
        {0x1A, dialogInterval(false, 1, 1), 0x3A, 1, 0},   // G + M2 = A
    };
    auto score = test::makeScore({kEnd, kEnd});
    for (const Case& c : cases) {
        CTransposer t(*score, c.interval);
        std::uint8_t key = c.key;
        t.TransposeKeySignature(&key);
        SCOPED_TRACE(static_cast<int>(c.key));
        EXPECT_EQ(key, c.written);
        EXPECT_EQ(t.keyInterval.step, c.keyStep);
        EXPECT_EQ(t.keyInterval.alteration, c.keyAlteration);
        EXPECT_EQ(t.requestedInterval.step, c.interval.step);
    }
}

TEST(Transposer, FullModeMovesKeysAndNotesBetweenTheSpelledTonics) {
    // D major up a major second: E major, and every note up a major second.
    // Signless notes stay signless (they follow the key); a shown sign stays
    // shown. A later key signature restarts from the requested interval.
    const StreamBytes staff = concat({
        kTreble, {0x2A}, kFourFour,
        chord({12}),                     // E (signless)
        chord({0x40 | 13}),              // F# shown
        chord({0x20 | 10, 14}),          // C natural shown, G
        chord({0x60 | 16}),              // Bb
        chord({0x80 | 13, 0xA0 | 16}),   // F##, Bbb
        {0x00},
        {0x32},                          // Eb major
        chord({0x60 | 12}),              // Eb shown
        {0x80},
        kBass, chord({12}),              // bass clef G
        kEnd,
    });
    auto score = test::makeScore({kEnd, staff});
    transposeStaff(*score, 0, dialogInterval(false, 1, 1), false);
    const StreamBytes expected = concat({
        kTreble, {0x4A}, kFourFour,
        chord({13}),
        chord({0x40 | 14}),
        chord({0x20 | 11, 15}),
        chord({0x20 | 17}),
        chord({0x80 | 14, 0x60 | 17}),
        {0x00},
        {0x12},
        chord({0x20 | 13}),
        {0x80},
        kBass, chord({13}),
        kEnd,
    });
    EXPECT_EQ(bytesOf(*score, 1), expected);
}

TEST(Transposer, FullModeWithoutKeySignatureShowsEveryAlteredResult) {
    const StreamBytes staff = concat({
        kTreble, kFourFour,
        chord({10, 12, 16}),   // C E B
        chord({13, 11, 15}),   // F D A
        chord({0x20 | 12}),    // E natural shown
        chord({0x60 | 12}),    // Eb
        kEnd,
    });
    auto score = test::makeScore({kEnd, staff});
    CTransposer t(*score, dialogInterval(false, 1, 1));
    t.AttachAt(0, 1);
    t.TransposeStaff(false);
    EXPECT_EQ(bytesOf(*score, 1), concat({
                                      kTreble, kFourFour,
                                      chord({11, 0x40 | 13, 0x40 | 17}),  // D F# C#
                                      chord({14, 12, 16}),                // G E B
                                      chord({0x40 | 13}),                 // F#
                                      chord({0x20 | 13}),                 // F natural
                                      kEnd,
                                  }));
    // The staff has no key signature: one would stand before the time
    // signature.
    EXPECT_EQ(t.keyPosition, std::optional<std::size_t>(2));
}

TEST(Transposer, OnlyHeadBytesChangeOnAnOrdinaryStaff) {
    // Tuplets, slurs, ties, a lyric, two voices and rests: up an octave only
    // the head bytes move (7 positions), every record keeps its length.
    auto score = test::makeScore({kEnd, test::kTwoVoiceStaff});
    transposeStaff(*score, 0, dialogInterval(false, 7, 1), false);
    const StreamBytes& before = test::kTwoVoiceStaff;
    const StreamBytes after = bytesOf(*score, 1);
    ASSERT_EQ(after.size(), before.size());
    int heads = 0;
    for (RecordWalker w(before, 5); !w.atEnd(); w.next()) {
        const std::size_t at = w.offset();
        const bool chordRecord = recordKind(w.record()) == SymbolKind::Chord;
        for (int k = 0; k < w.length(); ++k) {
            const std::size_t i = at + static_cast<std::size_t>(k);
            if (chordRecord && k >= 5) {
                EXPECT_EQ(after[i], before[i] + 7) << i;
                ++heads;
            } else {
                EXPECT_EQ(after[i], before[i]) << i;
            }
        }
    }
    EXPECT_EQ(heads, 7);
}

TEST(Transposer, PositionsAreClampedAndOctavesKeepTheKey) {
    const StreamBytes staff = concat({kTreble, {0x3A}, chord({30, 2, 0x40 | 20, 24}), kEnd});
    struct Case {
        CInterval interval;
        StreamBytes heads;
        std::uint8_t key;
    };
    const Case cases[] = {
        // A major up a major third: C# major; 30 clamps to 31, F# -> A#.
        {dialogInterval(false, 2, 1), {31, 4, 0x40 | 22, 26}, 0x7A},
        // Down a major third: F major; 2 clamps to 1, F# -> D natural.
        {dialogInterval(true, 2, 1), {28, 1, 0x20 | 18, 22}, 0x12},
        // Up an octave: the same key, every head 7 positions up.
        {dialogInterval(false, 7, 1), {31, 9, 0x40 | 27, 31}, 0x3A},
    };
    for (const Case& c : cases) {
        auto score = test::makeScore({kEnd, staff});
        transposeStaff(*score, 0, c.interval, false);
        const StreamBytes out = bytesOf(*score, 1);
        SCOPED_TRACE(c.interval.Semitones());
        EXPECT_EQ(out[2], c.key);
        EXPECT_EQ(StreamBytes(out.begin() + 8, out.begin() + 12), c.heads);
    }
}

TEST(Transposer, ChordSymbolsAreSpelledPlainly) {
    // Root/bass pairs in symbols-only mode (the key signature is not read):
    // they move by the requested interval.
    const StreamBytes staff = concat({
        kTreble, {0x2A},
        test::chordSymbolRecord(4, 1, 4),     // D#m
        test::chordSymbolRecord(1, 12, 8),    // C#7/F#
        test::chordSymbolRecord(16, 20, 16),  // Bmaj7
        test::chordSymbolRecord(15, 0, 2),    // Bb/Db
        kEnd,
    });
    struct Case {
        CInterval interval;
        int roots[4];
        int basses[4];
    };
    const Case cases[] = {
        {dialogInterval(false, 1, 1), {7, 5, 1, 0}, {7, 12, 1, 5}},   // F, Eb/Ab, C#, C/Eb
        {dialogInterval(false, 0, 1), {5, 1, 16, 15}, {5, 8, 16, 2}}, // D# -> Eb; the rest stay
        {dialogInterval(true, 4, 1), {12, 8, 6, 5}, {12, 16, 6, 9}},  // down P5: Ab, F#/B, E, Eb/Gb
    };
    for (const Case& c : cases) {
        auto score = test::makeScore({kEnd, staff});
        transposeStaff(*score, 0, c.interval, true);
        const std::uint8_t* s = score->stream(1).data();
        SCOPED_TRACE(c.interval.Semitones());
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t* r = s + 3 + 10 * k;
            EXPECT_EQ(chordRoot(r, 5), c.roots[k]) << k;
            EXPECT_EQ(chordBass(r, 5), c.basses[k]) << k;
        }
        EXPECT_EQ(chordType(s + 3 + 10, 5), 12);
        EXPECT_EQ(s[2], 0x2A);  // symbols only: the key stays
    }
}

TEST(Transposer, SymbolsOnlyLeavesKeysAndNoteheadsAndMovesTheRest) {
    const StreamBytes ordinary = concat({
        kTreble, {0x2A}, kFourFour,
        test::gridRecord(5, 0, 5, 0, {1, 3, 3, 2, 1, 1}),  // Eb with an F barre grid (as written)
        chord({12, 0x40 | 13}),
        {0x00},
        test::gridRecord(10, 0, 10, 8, {X, X, X, X, 5, 5}, false),
        chord({14}),
        kEnd,
    });
    const StreamBytes tab = concat({
        kTab, kFourFour,
        test::tabChordRecord({{0, 1}, {1, 3}, {2, 3}, {3, 2}, {4, 1}, {5, 1}}),
        test::chordSymbolRecord(10, 0, 10),
        kEnd,
    });
    auto score = test::makeScoreWithTab(ordinary, tab);
    const StreamBytes before = bytesOf(*score, 1);
    transposeStaff(*score, 0, dialogInterval(false, 1, 1), true);
    transposeStaff(*score, 1, dialogInterval(false, 1, 1), true);

    StreamBytes expected = before;
    const StreamBytes movedGrid = test::gridRecord(7, 0, 7, 0, {3, 5, 5, 4, 3, 3});
    std::copy(movedGrid.begin(), movedGrid.end(), expected.begin() + 5);
    const StreamBytes highGrid = test::gridRecord(10, 0, 10, 10, {X, X, X, X, 5, 5}, false);
    std::copy(highGrid.begin(), highGrid.end(), expected.begin() + 23);
    EXPECT_EQ(bytesOf(*score, 1), expected);
    EXPECT_EQ(bytesOf(*score, 2), concat({
                                      kTab, kFourFour,
                                      test::tabChordRecord({{0, 3}, {1, 5}, {2, 5}, {3, 4}, {4, 3}, {5, 3}}),
                                      test::chordSymbolRecord(13, 0, 13),
                                      kEnd,
                                  }));
}

TEST(Transposer, OnlyRecordsUnderAPitchedClefMove) {
    // A symbol before the first clef and one under a percussion clef stay.
    const StreamBytes staff = concat({
        test::gridRecord(0, 0, 0, 0, {X, 3, 2, 0, 1, 0}),
        kTreble, test::chordSymbolRecord(0, 0, 0), chord({12}),
        {0x80},
        kPercussion, test::chordSymbolRecord(0, 0, 0), chord({12}),
        kEnd,
    });
    auto score = test::makeScore({kEnd, staff});
    transposeStaff(*score, 0, dialogInterval(false, 4, 1), false);
    StreamBytes expected = staff;
    expected[20] = 10;      // the symbol under the treble clef: C -> G (root)
    expected[21] = 10 << 3; // and bass
    expected[27] = 16;      // E -> B
    EXPECT_EQ(bytesOf(*score, 1), expected);
}

TEST(Transposer, KeySignatureCheck) {
    struct Case {
        StreamBytes stream;
        bool found;
        std::size_t position;
    };
    const Case cases[] = {
        {concat({kTreble, {0x2A}, kFourFour, chord({12}), kEnd}), true, 2},
        {concat({kTreble, kFourFour, chord({12}), kEnd}), false, 2},
        {concat({kTreble, chord({12}), kEnd}), false, 2},
        {concat({chord({12}), kTreble, kEnd}), false, 0},
        {concat({kTreble, kFourFour, {0x1B, 0x05}, chord({12}), kEnd}), false, 4},
        {concat({kTreble, chord({12}), {0x2A}, kEnd}), false, 2},
        {concat({kTreble, {0x80}, {0x2A}, chord({12}), kEnd}), false, 2},
        {concat({kTreble, {0xAA}, {0x05, 0x00}, kEnd}), false, 2},   // hidden key, then a rest
        {concat({kTreble, {0x2A}, {0x05, 0x00}, kEnd}), true, 2},
    };
    for (const Case& c : cases) {
        auto score = test::makeScore({kEnd, c.stream});
        CNVReaderCheckKeySig check(*score);
        check.AttachAt(0, 1);
        SCOPED_TRACE(testing::PrintToString(c.stream));
        EXPECT_EQ(check.Check(), c.found);
        if (!c.found) {
            EXPECT_EQ(check.GetResultPosition(), c.position);
        }
        // The transposer remembers the position only when there is no key.
        CTransposer t(*score, dialogInterval(false, 7, 1));
        t.AttachAt(0, 1);
        t.TransposeStaff(true);
        EXPECT_EQ(t.keyPosition.has_value(), !c.found);
    }
}

TEST(Transposer, AnErrorKeepsWhatWasAlreadyRewritten) {
    const StreamBytes damaged = test::chordSymbolRecord(3, 0, 20);  // bass out of range
    const StreamBytes staff = concat({kTreble, test::chordSymbolRecord(0, 0, 0), damaged,
                                      test::chordSymbolRecord(0, 0, 0), kEnd});
    auto score = test::makeScore({kEnd, staff});
    EXPECT_THROW(transposeStaff(*score, 0, dialogInterval(false, 1, 1), true), CNiffWriterError);
    StreamBytes expected = staff;
    expected[2 + 8] = 3;  // C -> D, written before the error
    expected[2 + 9] = static_cast<std::uint8_t>(3 << 3);
    EXPECT_EQ(bytesOf(*score, 1), expected);

    // A staff index outside the score.
    CTransposer t(*score, dialogInterval(false, 1, 1));
    EXPECT_THROW(t.AttachAt(0, 5), CNiffWriterError);
}

TEST(Transposer, UpAndBackDownRestoresGridsAndTablature) {
    const StreamBytes ordinary = concat({
        kTreble, {0x2A}, kFourFour,
        test::gridRecord(0, 0, 0, 0, {1, 3, 3, 2, 1, 1}),  // C with an F barre shape
        chord({12, 0x40 | 13, 0x20 | 10}),
        chord({0x60 | 16, 0x80 | 13, 0xA0 | 16}),
        test::chordSymbolRecord(5, 18, 15),  // Ebm7/Bb
        {0x00},
        {0x32},
        chord({0x60 | 12, 15}),
        test::gridRecord(13, 1, 13, 8, {X, X, X, X, 5, 5}, false),
        {0x80},
        kBass, chord({12, 16}), test::chordSymbolRecord(16, 12, 6),  // B7/E
        kEnd,
    });
    const StreamBytes tab = concat({
        kTab, kFourFour,
        test::tabChordRecord({{0, 1}, {1, 3}, {2, 3}, {3, 2}, {4, 1}, {5, 1}}),
        test::chordSymbolRecord(13, 1, 13),
        test::tabChordRecord({{2, 3}, {3, 2}, {4, 3}}),
        kEnd,
    });
    const StreamBytes bass = concat({kTab, test::tabChordRecord({{0, 3}, {1, 5}}), kEnd});
    for (const bool symbolsOnly : {true, false}) {
        auto score = test::makeScoreWithTab(ordinary, tab);
        score->staffCount = 4;
        score->staffStreams.assign(3, bass);
        score->staves.staffTabFlags[3] = 1;
        score->staves.staffTabTypes[3] = 4;
        SCOPED_TRACE(symbolsOnly ? "symbols only" : "full");
        for (int i = 0; i < 3; ++i) transposeStaff(*score, i, dialogInterval(false, 1, 1), symbolsOnly);
        // On the way up the second tablature chord becomes three open strings
        // and the bass chord an open A with an E.
        EXPECT_NE(bytesOf(*score, 1), ordinary);
        EXPECT_EQ(bytesOf(*score, 2), concat({
                                          kTab, kFourFour,
                                          test::tabChordRecord({{0, 3}, {1, 5}, {2, 5}, {3, 4}, {4, 3}, {5, 3}}),
                                          test::chordSymbolRecord(16, 1, 16),
                                          test::tabChordRecord({{3, 0}, {4, 0}, {5, 0}}),
                                          kEnd,
                                      }));
        EXPECT_EQ(bytesOf(*score, 3), concat({kTab, test::tabChordRecord({{1, 0}, {2, 2}}), kEnd}));
        for (int i = 0; i < 3; ++i) transposeStaff(*score, i, dialogInterval(true, 1, 1), symbolsOnly);
        EXPECT_EQ(bytesOf(*score, 1), ordinary);
        EXPECT_EQ(bytesOf(*score, 2), tab);
        EXPECT_EQ(bytesOf(*score, 3), bass);
    }
}

TEST(Transposer, UpAndBackDownRestoresKeysNotesAndSymbols) {
    // Keys, signed and signless heads under two clefs, and chord symbols in
    // their plain spellings come back by every interval that does not pass
    // through C major (which is written as a hidden key).
    const StreamBytes staff = concat({
        kTreble, {0x2A}, kFourFour,
        chord({12, 0x40 | 13, 0x20 | 10}),
        chord({0x60 | 16, 0x80 | 13, 0xA0 | 16}),
        test::chordSymbolRecord(5, 18, 15),   // Ebm7/Bb
        test::chordSymbolRecord(12, 0, 7),    // Ab/F
        {0x00},
        {0x32},
        chord({0x60 | 12, 15}),
        test::chordSymbolRecord(16, 12, 6),   // B7/E
        {0x80},
        kBass, chord({12, 16}), test::chordSymbolRecord(3, 1, 13),  // Dm/A
        kEnd,
    });
    struct Case {
        int n;
        int q;
    };
    const Case cases[] = {{1, 2}, {1, 1}, {2, 2}, {2, 1}, {3, 1}, {3, 0}, {4, 1}, {7, 1}};
    for (const bool symbolsOnly : {true, false}) {
        for (const Case& c : cases) {
            auto score = test::makeScore({kEnd, staff});
            SCOPED_TRACE(std::string(symbolsOnly ? "symbols only " : "full ") + std::to_string(c.n) + " q" +
                         std::to_string(c.q));
            transposeStaff(*score, 0, dialogInterval(false, c.n, c.q), symbolsOnly);
            // Chord symbols carry no octave: in symbols-only mode an octave
            // changes nothing.
            if (!(symbolsOnly && c.n == 7)) {
                EXPECT_NE(bytesOf(*score, 1), staff);
            }
            transposeStaff(*score, 0, dialogInterval(true, c.n, c.q), symbolsOnly);
            EXPECT_EQ(bytesOf(*score, 1), staff);
        }
    }
}

}  // namespace
}  // namespace cx
