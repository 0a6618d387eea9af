// The field decoders, record kind by record kind, on hand-built records.
#include <gtest/gtest.h>

#include <functional>

#include "exchange/niff_writer_error.h"
#include "exchange/reader_error_codes.h"
#include "exchange/staff_field_decoding.h"
#include "exchange/staff_reader.h"
#include "score/chord_symbol.h"
#include "tests/exchange/staff_reader_fixtures.h"

namespace cx {
namespace {

using FileExporting::CTimeSig;
using test::StreamBytes;

// Compares the two terms and not the value, so 6/8 does not pass for 3/4. Cases such as the 6/16
// tuplet depend on this to show that a fraction is left unreduced.
bool same(const CBeatCounter& v, int n, int d) { return v.numerator == n && v.denominator == d; }

// Runs the callable and turns a CNiffWriterError into its numeric code. A call that does not throw
// gives -1, so a decoder that wrongly accepts its record fails the comparison. Other exception
// types pass through to the test framework.
int errorCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const CNiffWriterError& e) {
        return writerErrorCode(e);
    }
    return -1;
}

// The codes follow the byte shifted right by three. Shifted values 0 to 8 are the code itself, and
// 16 to 18 become 9 to 11: 0x88 >> 3 is 17, which gives 10. Values outside these two runs, such as
// 0x48 >> 3 = 9 or 0x98 >> 3 = 19, fall back to 0 and do not throw.
TEST(FieldDecoding, BarlinesAndMarks) {
    struct Case {
        std::uint8_t byte;
        int code;
        std::string_view style, repeat;
    } cases[] = {
        {0x00, 0, "", ""},           {0x08, 1, "light-light", ""},  {0x10, 2, "heavy-light", "forward"},
        {0x18, 3, "light-heavy", "backward"}, {0x20, 4, "heavy-heavy", "backward"}, {0x28, 5, "light-heavy", ""},
        {0x30, 6, "light-light", ""}, {0x38, 7, "light-heavy", ""}, {0x40, 8, "light-light", ""},
        {0x48, 0, "", ""},           {0x80, 9, "", ""},             {0x88, 10, "", ""},
        {0x90, 11, "", ""},          {0x98, 0, "", ""},             {0xF8, 0, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(barlineCode(&c.byte), c.code) << int(c.byte);
        EXPECT_EQ(barStyleName(c.code), c.style) << int(c.byte);
        EXPECT_EQ(repeatDirectionName(c.code), c.repeat) << int(c.byte);
    }
    // No byte in the table yields code 12, so the repeat name for it is checked directly.
    EXPECT_EQ(repeatDirectionName(12), "forward");
    // The boundary lies between 8 and 9: codes 9 to 11 are barline codes too, but they have
    // neither a style nor a repeat name.
    EXPECT_TRUE(isBarlineStyle(8));
    EXPECT_FALSE(isBarlineStyle(9));
}

// The clef type is the first byte shifted right by three (0x21 >> 3 = 4, alto), and the second
// byte selects the octave mark. Staff steps count lines and spaces up from the bottom line at 0,
// so the treble clef's second line is 2. The line count matters for percussion: one line gives
// step 0, five lines give the middle step 4.
TEST(FieldDecoding, Clefs) {
    struct Case {
        std::uint8_t b0, b1;
        int lines, shape, step, octave;
    } cases[] = {
        {0x01, 0, 5, 1, 0, 0},  // G on the bottom line
        {0x09, 1, 5, 1, 2, 2},  // treble, 8 below
        {0x09, 2, 5, 1, 2, 1},  // treble, 8 above
        {0x21, 3, 5, 3, 4, 4},  // alto, 15 below
        {0x39, 4, 5, 2, 6, 3},  // bass, 15 above
        {0x41, 0, 4, 6, 6, 0},  // bass tablature
        {0x49, 0, 6, 6, 8, 0},  // tablature
        {0x51, 0, 1, 4, 0, 0},  // percussion on one line
        {0x51, 0, 5, 4, 4, 0},  // percussion on five lines
    };
    for (const Case& c : cases) {
        const std::uint8_t r[2] = {c.b0, c.b1};
        const ClefFields f = decodeClef(r, c.lines);
        EXPECT_EQ(f.shape, c.shape) << int(c.b0);
        EXPECT_EQ(f.staffStep, c.step) << int(c.b0);
        EXPECT_EQ(f.octave, c.octave) << int(c.b0);
    }
    // 0x59 >> 3 is 11, one past the last type in the table, and it has to throw and not fall back
    // to some clef.
    const std::uint8_t type11[2] = {0x59, 0};
    EXPECT_THROW(decodeClef(type11, 5), CNiffWriterError);
    const std::uint8_t treble[2] = {0x09, 0};
    // The line count is checked even for a clef such as treble: 0 and 7 throw, while 1, 4, 5 and 6
    // are accepted above.
    EXPECT_THROW(decodeClef(treble, 0), CNiffWriterError);
    EXPECT_THROW(decodeClef(treble, 7), CNiffWriterError);
    // Tablature (6) counts as pitched although it shows no note name; percussion (4) does not.
    EXPECT_TRUE(isPitchedClefShape(6));
    EXPECT_FALSE(isPitchedClefShape(4));
}

// Bits 4 to 6 of the key byte hold a count. With bit 3 set the code is the count, with bit 3 clear
// it is the count plus 7, and bit 7 adds 64: 0xB2 has count 3, bit 3 clear and bit 7 set, so 3 + 7
// + 64 = 74. A count of 0 stays 0 whatever bit 3 says.
TEST(FieldDecoding, KeysAndTimeSignatures) {
    struct KeyCase {
        std::uint8_t b;
        int code;
    } keys[] = {{0x32, 10}, {0x3A, 3}, {0x02, 0}, {0x0A, 0}, {0xB2, 74}, {0x7A, 7}, {0x72, 14}};
    for (const KeyCase& k : keys) EXPECT_EQ(decodeKeySignature(&k.b), k.code) << int(k.b);

    // The numerator is the first byte shifted right by three, and the denominator is 128 shifted
    // right by the low three bits of the second: 0x33, 0x04 gives 6 and 128 >> 4 = 8. In the
    // second byte, 0x20 asks for the symbol, 0x08 sets the second flag and 0x80 the skip flag. A
    // skipped signature is still decoded, here to 0/128.
    struct TimeCase {
        std::uint8_t b0, b1;
        int n, d, symbol;
        bool skip, second;
    } times[] = {
        {0x33, 0x04, 6, 8, 0, false, false},  {0x0B, 0x07, 1, 1, 0, false, false},
        {0x23, 0x25, 4, 4, 1, false, false},  {0x13, 0x26, 2, 2, 1, false, false},
        {0x03, 0x80, 0, 128, 0, true, false}, {0x1B, 0x0D, 3, 4, 0, false, true},
    };
    for (const TimeCase& c : times) {
        const std::uint8_t r[2] = {c.b0, c.b1};
        // The decoder fills this object through a reference, so a new one for each case keeps the
        // previous signature from hiding a field left unset.
        CTimeSig ts;
        const TimeSignatureFlags f = decodeTimeSignature(r, ts);
        EXPECT_TRUE(same(ts, c.n, c.d)) << ts;
        EXPECT_EQ(ts.showAsSymbol, c.symbol);
        EXPECT_EQ(f.skip, c.skip);
        EXPECT_EQ(f.second, c.second);
    }
}

// Bits 2 to 5 of the second byte give the note value as a power of two over 128, and the top two
// bits give the dots. For 0x20 | 0x40 the value is 2^8 / 128 = 2, and one dot makes it 3/1. In the
// fifth byte the low two bits choose the head style, 0x04 marks a grace note and 0x18 holds the
// voice.
TEST(FieldDecoding, NoteRecords) {
    struct Case {
        std::uint8_t b1, b4;
        int n, d, shape, voice;
        bool stemDown, grace, startsAt;
    } cases[] = {
        {0x20 | 0x40, 0x00, 3, 1, 1, 0, false, false, false},  // breve, one dot
        {0x1C | 0x80, 0x00, 7, 4, 2, 0, false, false, false},  // whole, two dots
        {0x00, 0x00, 1, 128, 4, 0, false, false, false},       // 128th
        {0x18, 0x01, 1, 2, 8, 0, false, false, false},         // cross-headed half
        {0x20, 0x02, 2, 1, 5, 0, false, false, false},         // diamond breve
        {0x14 | 0x01, 0x18 | 0x20, 1, 4, 4, 3, true, false, true},
        {0x10, 0x04, 1, 8, 4, 0, false, true, false},          // grace eighth
    };
    for (const Case& c : cases) {
        // A note record has five fixed bytes and then one byte for each head. The first byte holds
        // the head count above its low three bits: 0x0C >> 3 = 1, hence the six bytes.
        const std::uint8_t r[6] = {0x0C, c.b1, 0, 0, c.b4, 0x0C};
        const NoteFields f = decodeNoteRecord(r);
        EXPECT_TRUE(same(f.duration, c.n, c.d)) << f.duration;
        EXPECT_EQ(f.noteheadShape, c.shape) << int(c.b1);
        EXPECT_EQ(f.voice, c.voice);
        EXPECT_EQ(f.stemDown, c.stemDown);
        EXPECT_EQ(f.grace, c.grace);
        EXPECT_EQ(f.startsAtBarPosition, c.startsAt);
        EXPECT_EQ(f.headCount, 1);
    }
    // 0x3C holds note value 15, past the breve's 8, and the next record holds head style 3, past
    // the diamond's 2. Both must throw, as no duration or shape exists for them.
    const std::uint8_t code15[6] = {0x0C, 0x3C, 0, 0, 0, 0x0C};
    EXPECT_THROW(decodeNoteRecord(code15), CNiffWriterError);
    const std::uint8_t style3[6] = {0x0C, 0x14, 0, 0, 0x03, 0x0C};
    EXPECT_THROW(decodeNoteRecord(style3), CNiffWriterError);
}

// The low seven bits of the fourth byte each map to one flag, not in bit order: 0x01 gives 0x2 and
// 0x02 gives 0x1. The top three bits of the third byte are a code and not flags, so 0x20 and 0x80
// give the same result and 0xE0 gives none. Both sources are joined: 0xA0 with 0x03 is 0x8 | 0x2 |
// 0x1 = 0xB.
TEST(FieldDecoding, ArticulationsAndAccidentals) {
    struct Case {
        std::uint8_t b2, b3;
        std::uint32_t bits;
    } cases[] = {
        {0x00, 0x01, 0x2},   {0x00, 0x02, 0x1},   {0x00, 0x04, 0x4},   {0x00, 0x08, 0x20}, {0x00, 0x10, 0x10},
        {0x00, 0x20, 0x40},  {0x00, 0x40, 0x400}, {0x20, 0x00, 0x80},  {0x80, 0x00, 0x80}, {0xA0, 0x00, 0x8},
        {0xC0, 0x80, 0x800}, {0xE0, 0x00, 0x0},   {0xA0, 0x03, 0xB},
    };
    for (const Case& c : cases) {
        const std::uint8_t r[5] = {0x04, 0x14, c.b2, c.b3, 0};
        EXPECT_EQ(decodeArticulations(r), c.bits) << int(c.b2) << " " << int(c.b3);
    }
    const std::array<std::uint8_t, 2> shapes[8] = {{0, 0}, {3, 0}, {4, 0}, {2, 0}, {5, 0}, {1, 0}, {7, 4}, {6, 2}};
    const int back[8] = {0, 1, 2, 3, 4, 5, 2, 3};  // the compound codes come back as their second sign
    // The way back is lossy for compound signs. Code 6 becomes shapes 7 and 4, and shape 4 belongs
    // to code 2, so 2 comes back. Code 7 returns as 3 in the same way, so a rewritten record
    // cannot rely on this round trip.
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(accidentalShapes(code), shapes[code]) << code;
        EXPECT_EQ(accidentalCodeFromShapes(shapes[code]), back[code]) << code;
    }
    EXPECT_THROW(accidentalShapes(8), CNiffWriterError);
    // Alterations lead to the same shape numbers as the codes: -2 gives shape 1, as code 5 does,
    // and +2 gives shape 5, as code 4 does. Three semitones have no sign and throw.
    EXPECT_EQ(accidentalShapeFromAlteration(-2)[0], 1);
    EXPECT_EQ(accidentalShapeFromAlteration(2)[0], 5);
    EXPECT_THROW(accidentalShapeFromAlteration(3), CNiffWriterError);
}

TEST(FieldDecoding, NoteheadsOnOrdinaryAndTablatureStaves) {
    // Staves 0 and 1 stay ordinary, 2 becomes a six-string tablature staff and 3 a four-string
    // one. The same record bytes decode differently depending on these flags.
    auto score = test::makeScore({{0x88, 0x90}, {0x88, 0x90}, {0x88, 0x90}, {0x88, 0x90}});
    score->staves.staffTabFlags[2] = 1;
    score->staves.staffTabTypes[2] = 6;
    score->staves.staffTabFlags[3] = 1;
    score->staves.staffTabTypes[3] = 4;
    const std::uint8_t chord[8] = {0x1C, 0x14, 0, 0, 0, 0xE7, 0xA7, 0x0C};
    const NoteheadEntry a = decodeNotehead(*score, chord, 1, 0, 0, nullptr, false);
    // On an ordinary staff the low five bits of a head byte, less 12, are the position, and the
    // top three bits are the accidental code. 0xE7 gives 7 - 12 = -5 and code 7, whose shapes are
    // 6 and 2. The line field has no meaning here and reads 255.
    EXPECT_EQ(a.position, -5);
    EXPECT_EQ(a.accidental, 6);
    EXPECT_EQ(a.accidental2, 2);
    EXPECT_EQ(a.line, 255);
    const NoteheadEntry b = decodeNotehead(*score, chord, 1, 1, 0, nullptr, false);
    EXPECT_EQ(b.position, -5);
    EXPECT_EQ(b.accidental, 1);
    // Sorted highest first, equal positions in record order.
    const auto heads = decodeNoteheads(*score, chord, 1, 3, 0, nullptr, false);
    ASSERT_EQ(heads.size(), 3u);
    // 0x0C is the last head in the record, but 12 - 12 = 0 lies above -5, so it moves to the
    // front.
    EXPECT_EQ(heads[0].position, 0);
    EXPECT_EQ(heads[1].accidental, 6);
    EXPECT_EQ(heads[2].accidental, 1);
    // Neither head decoder accepts the other kind of staff: staff 2 is tablature, staff 1 is not.
    EXPECT_THROW(decodeNotehead(*score, chord, 2, 0, 0, nullptr, false), CNiffWriterError);
    EXPECT_THROW(decodeTabNotehead(*score, chord, 1, 0, 0, nullptr, false, true), CNiffWriterError);

    // A tablature head byte is the string times 32 plus the fret, with string 0 the lowest. The
    // pitch is the open string plus the fret: string 5 of the six-string staff is 64 open, so fret
    // 3 gives 67. The four-string staff starts at 28.
    struct Pitch {
        int staff, string, fret, midi;
    } pitches[] = {{2, 0, 0, 40}, {2, 5, 3, 67}, {3, 0, 5, 33}, {3, 0, 0, 28}, {2, 1, 1, 46}, {2, 2, 1, 51}};
    for (const Pitch& p : pitches) {
        const std::uint8_t r[6] = {0x0C, 0x14, 0, 0, 0, static_cast<std::uint8_t>(p.string * 32 + p.fret)};
        EXPECT_EQ(getNotePitch(*score, r, p.staff, 0), p.midi) << p.staff << " " << p.string << " " << p.fret;
    }
    // A black key is spelled as B flat (position of B, a flat).
    const std::uint8_t bflat[6] = {0x0C, 0x14, 0, 0, 0, 0x21};  // string 1, fret 1
    const NoteheadEntry t = decodeTabNotehead(*score, bflat, 2, 0, 0, nullptr, false, true);
    EXPECT_EQ(t.line, 1);
    EXPECT_EQ(t.fret, 1);
    EXPECT_EQ(t.accidental, 2);
    // A string that a bass does not have.
    const std::uint8_t string5[6] = {0x0C, 0x14, 0, 0, 0, 0xA0};
    // 0xA0 >> 5 is string 5, while a four-string staff ends at string 3. Staff 1 has no strings at
    // all, so asking for a pitch there throws as well.
    EXPECT_THROW(getNotePitch(*score, string5, 3, 0), CNiffWriterError);
    EXPECT_THROW(getNotePitch(*score, string5, 1, 0), CNiffWriterError);
}

// The time signature is an input because it can replace the written value: an undotted whole rest
// in 3/4 lasts the bar, and a multi-bar rest takes the signature as its duration. The bar count is
// split over both bytes: 0x2D has 2 in its upper half and 0x03 supplies 3, so 3 * 16 + 2 = 50. The
// top two bits of the second byte are the voice.
TEST(FieldDecoding, Rests) {
    struct Case {
        std::uint8_t b0, b1;
        CTimeSig ts;
        int n, d, shape, voice, bars;
    } cases[] = {
        {0x75, 0x00, {3, 4}, 3, 4, 2, 0, 0},   // whole rest filling a 3/4 bar
        {0x75, 0x00, {4, 4}, 1, 1, 2, 0, 0},   // whole rest in 4/4
        {0x75, 0x01, {3, 4}, 3, 2, 2, 0, 0},   // dotted whole rest in 3/4
        {0x75, 0x00, {6, 8}, 1, 1, 2, 0, 0},   // 6/8 is not exactly 3/4
        {0x55, 0x80, {4, 4}, 1, 4, 4, 2, 0},   // quarter rest, voice 2
        {0x2D, 0x03, {3, 4}, 3, 4, 12, 0, 50}, // multi-bar rest of 50 bars
        {0x2D, 0xC3, {6, 8}, 6, 8, 12, 3, 50}, // its duration is the bar as written
    };
    for (const Case& c : cases) {
        const std::uint8_t r[2] = {c.b0, c.b1};
        const RestFields f = decodeRestOrBarRest(r, c.ts);
        EXPECT_TRUE(same(f.duration, c.n, c.d)) << int(c.b0) << " " << f.duration;
        EXPECT_EQ(f.restShape, c.shape) << int(c.b0);
        EXPECT_EQ(f.voice, c.voice);
        EXPECT_EQ(f.barCount, c.bars);
    }
    // A denominator that is no power of two still gets a shape and does not throw. For powers of
    // two the shape rises by one per halving: 1 gives 2, 4 gives 4, 64 gives 8.
    EXPECT_EQ(restShapeForDenominator(12), 9);
    EXPECT_EQ(restShapeForDenominator(64), 8);
}

TEST(FieldDecoding, TupletsSlursAndLines) {
    auto score = test::makeScore({{0x88, 0x90}, {0x88, 0x90}});
    CNVReader reader(*score);
    // Bytes 1 and 2 hold the span in 128ths, with the voice in the top two bits of byte 2: 0x00,
    // 0x01 is 256/128 = 2/1. Byte 3 holds the note count, with bit 7 changing the bracket from 1
    // to 7. Byte 4 is the base value in 128ths less one: 15 means 16/128 = 1/8, and three of those
    // make the ratio 3/8.
    struct Case {
        std::uint8_t b1, b2, b3, b4;
        int rn, rd, sn, sd, bracket, voice;
    } cases[] = {
        {32, 0x00, 3, 15, 3, 8, 1, 4, 1, 0},
        {32, 0x40, 0x83, 0, 3, 128, 1, 4, 7, 1},
        {48, 0xC0, 6, 7, 6, 16, 3, 8, 1, 3},  // 6/16 keeps its terms
        {0x00, 0x01, 5, 63, 5, 2, 2, 1, 1, 0},
    };
    for (const Case& c : cases) {
        const std::uint8_t r[5] = {0x86, c.b1, c.b2, c.b3, c.b4};
        const TupletFields f = decodeTupletRecord(r, 1, reader, false);
        EXPECT_TRUE(same(f.ratio, c.rn, c.rd)) << f.ratio;
        EXPECT_TRUE(same(f.span, c.sn, c.sd)) << f.span;
        EXPECT_EQ(f.bracket, c.bracket);
        EXPECT_EQ(f.voice, c.voice);
        EXPECT_TRUE(f.found);
    }
    // A base value without a note value, no notes, or no span: code 4, the
    // record is dropped.
    for (const auto& bytes : {std::array<std::uint8_t, 5>{0x86, 32, 0, 3, 128}, {0x86, 32, 0, 3, 255},
                              {0x86, 32, 0, 0x80, 15}, {0x86, 0, 0, 3, 15}}) {
        // The exact code matters and not just the throw, since it is what marks the record as one
        // to drop.
        EXPECT_EQ(errorCode([&] { decodeTupletRecord(bytes.data(), 1, reader, false); }), kWriterErrorDropRecord);
    }

    const std::uint8_t slur[5] = {0x8E, 0x40, 0x40, 0x40, 0x08};
    const SlurFields s = decodeSlurRecord(slur, 1, reader, false, false);
    // The length is in 128ths here too: 0x40 is 64, and 64/128 is returned reduced to 1/2.
    EXPECT_TRUE(same(s.length, 1, 2));
    EXPECT_EQ(s.voice, 1);

    const int ornaments[] = {7, 2, 1, 5, 6, 0};
    for (int b3 = 0; b3 < 6; ++b3) {
        const std::uint8_t r[5] = {0xE6, 0, 0, static_cast<std::uint8_t>(b3), 0};
        // Both decoders read the same byte, so value 1 means ornament 2 to one and on/off state 2
        // to the other; which applies depends on the caller.
        EXPECT_EQ(decodeOrnamentCode(r), ornaments[b3]);
        EXPECT_EQ(decodeLineOnOff(r), b3 == 1 ? 2 : 1);
    }
}

TEST(FieldDecoding, TextFilteringAndRecordTexts) {
    const char16_t wide[] = {u'A', 19, u'x', u'y', 20, u'B', 0};
    std::u16string out;
    // The returned count includes the closing zero: A and B are kept, so 2 + 1 = 3. Codes 19 and
    // 20 go together with the text between them. Without an output string the call only counts,
    // and a limit of 1 keeps just A, giving 2.
    EXPECT_EQ(filterWideText(wide, &out, 10), 3);
    EXPECT_EQ(out, u"AB");
    EXPECT_EQ(filterWideText(wide, nullptr, 1), 2);
    const char16_t outside[] = {0x263A, 21, 0x263A, 22, 0x0101, 9, 0};
    // 21 and 22 enclose hidden text as 19 and 20 do, so only one 0x263A survives, and the tab is
    // dropped as a control character.
    EXPECT_EQ(filteredWideCopy(outside, 10), std::u16string({0x263A, 0x0101}));
    const std::uint8_t narrow[] = {'a', 0x7F, 0x9F, 'b', 0xE9, 0};
    // 0x7F and 0x9F are removed while 0xE9 stays a single byte: the narrow copy does not convert
    // to UTF-8.
    EXPECT_EQ(filteredNarrowCopy(narrow, 10), std::string("ab\xE9"));

    // The same relative text in both encodings.
    for (int version : {2, 5}) {
        const StreamBytes r = test::textRecord(0, {0x02, 0x83}, u"Dolce\x13hidden\x14!", version);
        const std::u16string text = textRecordString(r.data() + textStartOffset(version), textCharCount(r.data(), version), version);
        EXPECT_EQ(text, u"Dolce!") << version;
        const PositionPair p = decodeRelativeOffset(r.data(), version);
        // Offsets are sign and magnitude in steps of 5, with bit 7 meaning negative: 0x02 gives 10
        // and 0x83 gives -15.
        EXPECT_EQ(p.first, 10);
        EXPECT_EQ(p.second, -15);
    }
    // Page texts: two 16-bit coordinates, then the text.
    const StreamBytes title = test::textRecord(5, {0x34, 0x12, 0x00, 0x80}, u"Title");
    const PositionPair at = decodePositionPair(title.data(), 5);
    EXPECT_EQ(at.first, 0x1234);
    // Page coordinates are little-endian and unsigned, so 0x8000 stays 32768 and does not turn
    // negative.
    EXPECT_EQ(at.second, 0x8000);
    EXPECT_EQ(textCharCountLong(title.data(), 5), 5);
    // A record too short for its header reads the missing bytes as 0 and
    // has no text.
    const StreamBytes stub = {0x07, 0x01, 0x00, 0x85};
    EXPECT_EQ(textCharCount(stub.data(), 5), 0);
    EXPECT_EQ(decodeRelativeOffset(stub.data(), 5).first, -25);
    EXPECT_EQ(decodeRelativeOffset(stub.data(), 5).second, 0);

    const StreamBytes ending2 = test::textRecord(10, {0, 5}, u"1.", 2);
    // The kind number does not follow the record type passed to the fixture: type 10 gives kind 1
    // and type 9 gives kind 2.
    EXPECT_EQ(decodeEndingText(ending2.data(), 2).kind, 1);
    EXPECT_EQ(decodeEndingText(ending2.data(), 2).text, u"1.");
    const StreamBytes ending5 = test::textRecord(9, {0, 5}, u"To Coda", 5);
    EXPECT_EQ(decodeEndingText(ending5.data(), 5).kind, 2);
    EXPECT_EQ(decodeEndingText(ending5.data(), 5).text, u"To Coda");
}

TEST(FieldDecoding, HairpinFieldsFollowTheLengthField) {
    // After the length field (one byte before version 3, two from it): x
    // offset (16-bit sign-magnitude), start y, length, end y, opening.
    const StreamBytes v2 = {0x97, 7, 0x00, 0x82, 0x04, 30, 0, 0x85, 3};
    const StreamBytes v5 = {0x9F, 7, 0, 0x00, 0x82, 0x04, 30, 0, 0x85, 3};
    for (const auto& [record, version] : {std::pair{v2, 2}, std::pair{v5, 5}}) {
        const HairpinPlacement h = decodeHairpinPlacement(record.data(), version);
        // The bytes 0x00, 0x82 form 0x8200, where the top bit is the sign and 0x200 = 512 the
        // magnitude, so x1 is -2560. The y bytes use the opposite sign rule to the text offsets.
        EXPECT_EQ(h.x1, -(2 * 256) * 5) << version;
        EXPECT_EQ(h.y1, -20) << version;  // bit 7 clear: negative
        EXPECT_EQ(h.x2, 150) << version;
        EXPECT_EQ(h.y2, 25) << version;   // bit 7 set: positive
        // The opening is scaled by 10 and not by 5 as the positions are: 3 gives 30.
        EXPECT_EQ(h.size, 30) << version;
        EXPECT_TRUE(same(h.duration, 1, 1));
    }
    // Lengths up to 65535 are unsigned.
    const StreamBytes longOne = {0x9F, 7, 0, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(decodeHairpinPlacement(longOne.data(), 5).x2, 65535 * 5);
}

TEST(FieldDecoding, ChordSymbolsAndGuitarGrids) {
    // The arguments are root, kind, bass. A bass equal to the root prints no slash part, which is
    // how a plain chord is written.
    EXPECT_EQ(chordSymbolName(1, 18, 1), u"C#m7");
    EXPECT_EQ(chordSymbolName(0, 0, 7), u"C/F");
    EXPECT_EQ(chordSymbolName(16, 2, 16), u"Bm\\(maj7\\)");
    EXPECT_EQ(chordSymbolName(15, 48, 2), u"B@dim7/D@");
    // The last valid root is 16 and the last valid kind 48, both used above; one past either
    // throws.
    EXPECT_THROW(chordSymbolName(17, 0, 17), CNiffWriterError);
    EXPECT_THROW(chordSymbolName(0, 49, 0), CNiffWriterError);
    EXPECT_THROW(chordSymbolName(0, 1, 20), CNiffWriterError);

    for (int version : {2, 5}) {
        auto bytes = makeChordRecord(version, 8, 20, 3);
        std::uint8_t* r = bytes.data();
        EXPECT_TRUE(hasChordSymbol(r, version));
        EXPECT_FALSE(hasGuitarGrid(r, version));
        EXPECT_EQ(chordSymbolNameCopy(r, version), u"F#maj7/D");
        EXPECT_THROW(encodeGuitarGrid(r, version, GuitarGrid{}), CNiffWriterError);  // no grid in the record
        FretDiagram d;
        d.baseFret = 3;
        // In a diagram 7 marks a string that is not played, 0 an open one, and other values count
        // frets from the base. Decoding turns 7 into present = false with fret 0, so the flag is
        // needed to tell it from an open string.
        d.strings = {7, 0, 1, 2, 6, 7};
        encodeFretDiagram(r, version, true, d);
        EXPECT_TRUE(hasGuitarGrid(r, version));
        const GuitarGrid g = decodeGuitarGrid(r, version);
        EXPECT_EQ(g.baseFret, 3);
        EXPECT_EQ(g.present, (std::array<bool, 6>{false, true, true, true, true, false}));
        EXPECT_EQ(g.frets, (std::array<int, 6>{0, 0, 1, 2, 6, 0}));
        EXPECT_EQ(guitarGridText(r, version), u"x0459x");
        GuitarGrid moved = g;
        moved.baseFret = 5;
        moved.frets[1] = 3;
        encodeGuitarGrid(r, version, moved);
        // Each played fret is written as one character, '0' plus base plus fret: 5 + 3 gives 8,
        // and 5 + 6 = 11 gives ';', the eleventh character after '0'. Open strings stay 0 and
        // unplayed ones are x.
        EXPECT_EQ(guitarGridText(r, version), u"x867;x");
        EXPECT_TRUE(hasChordSymbol(r, version));  // the symbol flag is kept
        moved.baseFret = 16;
        EXPECT_THROW(encodeGuitarGrid(r, version, moved), CNiffWriterError);

        // The order here is root, bass, kind, unlike chordSymbolName and makeChordRecord, which
        // take the kind before the bass. All three are plain numbers, so swapped arguments would
        // compile.
        encodeChordSymbol(r, version, 13, 16, 47);
        const ChordSymbolFields c = decodeChordSymbol(r, version);
        EXPECT_EQ(c.root, 13);
        EXPECT_EQ(c.bass, 16);
        EXPECT_EQ(c.kind, 47);
        EXPECT_THROW(encodeChordSymbol(r, version, 17, 0, 0), CNiffWriterError);
    }
}

TEST(FieldDecoding, TablatureChordsAreRewrittenInTheirStream) {
    // A guitar chord of two heads (string 0 fret 3, string 2 fret 5), then a
    // page break and a second page.
    const StreamBytes staff1 = {0x14, 0x14, 0, 0, 0, 0x03, 0x45, 0x00, 0x80, 0x88, 0x00, 0x80, 0x88, 0x90};
    auto score = test::makeScore({{0x88, 0x88, 0x90}, staff1});
    score->staves.staffTabFlags[1] = 1;
    score->staves.staffTabTypes[1] = 6;
    score->pageCount = 2;
    // Offset 10 is the byte just after the page break at offset 9. A rewrite that changes the
    // chord's length has to move this start with the bytes behind it.
    score->pageStarts.at(2, 1) = 10;

    const TabChord chord = decodeTabChord(score->stream(1).data(), 6);
    EXPECT_TRUE(chord.played);
    EXPECT_EQ(chord.present, (std::array<bool, 6>{true, false, true, false, false, false}));
    EXPECT_EQ(chord.frets[2], 5);

    TabChord three = chord;
    three.present[5] = true;
    three.frets[5] = 0;
    // The result is the new record length, 5 + 3 = 8. The record grows by one byte, so the tail of
    // the stream and the second page's start both move up by one, from 10 to 11.
    EXPECT_EQ(encodeTabChord(*score, 1, 0, three, 6, 3), 8);
    const StreamBytes grown = {0x1C, 0x14, 0, 0, 0, 0x03, 0x45, 0xA0, 0x00, 0x80, 0x88, 0x00, 0x80, 0x88, 0x90};
    EXPECT_EQ(StreamBytes(score->stream(1).begin(), score->stream(1).end()), grown);
    EXPECT_EQ(score->pageStarts.at(2, 1), 11);

    TabChord one{};
    one.present[4] = true;
    one.frets[4] = 7;
    // Going from three heads to one removes two bytes: the length is 6 and the page start falls
    // from 11 to 9. 0x87 is string 4 * 32 + fret 7.
    EXPECT_EQ(encodeTabChord(*score, 1, 0, one, 6, 1), 6);
    const StreamBytes shrunk = {0x0C, 0x14, 0, 0, 0, 0x87, 0x00, 0x80, 0x88, 0x00, 0x80, 0x88, 0x90};
    EXPECT_EQ(StreamBytes(score->stream(1).begin(), score->stream(1).end()), shrunk);
    EXPECT_EQ(score->pageStarts.at(2, 1), 9);

    // No strings: the chord keeps its heads and is drawn with cross heads.
    encodeTabChord(*score, 1, 0, TabChord{}, 6, 0);
    EXPECT_FALSE(decodeTabChord(score->stream(1).data(), 6).played);
    EXPECT_EQ(score->stream(1).size(), shrunk.size());

    EXPECT_THROW(encodeTabChord(*score, 1, 0, three, 6, 2), CNiffWriterError);  // 3 strings for a count of 2
    EXPECT_THROW(encodeTabChord(*score, 1, 0, three, 5, 3), CNiffWriterError);
    // The chord is six bytes long by now, so offset 6 is the record after it.
    EXPECT_THROW(encodeTabChord(*score, 1, 6, three, 6, 3), CNiffWriterError);  // not a chord record
    const std::uint8_t bad[7] = {0x14, 0x14, 0, 0, 0, 0xC3, 0x00};             // string 6 on a 6-line staff
    EXPECT_THROW(decodeTabChord(bad, 6), CNiffWriterError);
    EXPECT_THROW(decodeTabChord(bad, 5), CNiffWriterError);
}

}  // namespace
}  // namespace cx
