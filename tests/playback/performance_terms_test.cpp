/*
 * Checks how the words and symbols of a score become numbers for playing. The first tests call the
 * pure steps with small tables of cases: term lookup, metronome marks, reading of text records,
 * key accidentals and pitch by staff position. The last test joins them, building staves as bytes
 * and asking for the state in force at given byte offsets. It goes through the shared score model,
 * so loadScore has to run before scoreModel is read.
 */
#include "score/performance_terms.h"

#include <gtest/gtest.h>

#include <vector>

#include "playback/performance_start.h"
#include "score/score_model.h"
#include "score/pitch_spelling.h"
#include "score/text_record.h"
#include "tests/playback/score_builder.h"

namespace cx {
namespace {

// A text is tried as a phrase first and then word by word, without regard to case. Only some rows
// accept longer words: "Allargando" is found through a prefix, while "Flugel" must not be taken
// for "Fl". The row count is pinned, so adding or removing a term means changing it here.
TEST(PerformanceTerms, TheTableIsSearchedInRowOrder) {
    EXPECT_EQ(performanceTermTable().size(), 127u);
    const struct {
        std::u16string text;
        bool found;
        int kind, value;
    } cases[] = {
        {u"Allegro", true, 5, 120},
        {u"allegro ma non troppo", true, 5, 120},  // the phrase of two words matches nothing, the word does
        {u"Pi\u00f9 mosso", true, 6, 110},
        {u"ppp", true, 1, 34},
        {u"pp", true, 1, 40},
        {u"Allargando", true, 6, 80},  // prefix row
        {u"  (mf)", true, 1, 66},      // the word starts at the first letter; punctuation is left out
        {u"crescendo", true, 2, 10},
        {u"decrescendo", true, 2, -10},
        {u"non legato", true, 4, 90},
        {u"M\u00c4SSIG", true, 5, 100},
        {u"molto f", true, 1, 77},  // no row for the first word: the next word is tried
        {u"Flute", true, 7, 73},
        {u"Fl", true, 7, 73},
        {u"Flugel", false, 0, 0},
        {u"", false, 0, 0},
        {u"12 34", false, 0, 0},
    };
    for (const auto& c : cases) {
        int kind = 0, value = 0;
        // The narrowing to std::string only serves the failure message; letters outside ASCII may
        // print wrongly there.
        EXPECT_EQ(parseTempoWord(c.text, kind, value), c.found) << std::string(c.text.begin(), c.text.end());
        if (c.found) {
            EXPECT_EQ(kind, c.kind) << std::string(c.text.begin(), c.text.end());
            EXPECT_EQ(value, c.value) << std::string(c.text.begin(), c.text.end());
        }
    }
}

// Without a state argument the result is in quarters per minute: a dotted quarter at 80 gives 80 *
// 3 / 2 = 120, an eighth at 150 gives 75. The number must also be in range, as 5 and 1200 are both
// refused.
TEST(PerformanceTerms, MetronomeMarks) {
    const struct {
        std::u16string text;
        bool found;
        int value;
    } cases[] = {
        {u"<Quarter> = 120", true, 120},
        {u"<Dotted><Quarter> = 80", true, 120},
        {u"<Half> = 60", true, 120},
        {u"<Eighth> = 150", true, 75},
        {u"<Dotted><Half> = 40", true, 120},
        {u"= 96", true, 96},  // no note value: quarters
        {u"<Quarter> = 5", false, 0},
        {u"<Quarter> = 1200", false, 0},
        {u"Allegro", false, 0},
    };
    for (const auto& c : cases) {
        int value = 0;
        EXPECT_EQ(parseMetronomeMark(c.text, value), c.found) << std::string(c.text.begin(), c.text.end());
        if (c.found) {
            EXPECT_EQ(value, c.value) << std::string(c.text.begin(), c.text.end());
        }
    }
    int value = 0, state = -1;
    // With the state argument the number stays as written, 80 instead of 120, and the note value
    // is reported apart, here as 5.
    ASSERT_TRUE(parseMetronomeMark(u"<Dotted><Quarter> = 80", value, &state));
    EXPECT_EQ(state, 5);
    EXPECT_EQ(value, 80);
}

TEST(PerformanceTerms, TextRecordsAreReadWithinTheirLength) {
    // A note-value code in a tempo text reads as its word.
    const auto tempo = makeTextRecord(23, std::u16string(u"\x04 = 90"), 0, 0, 1.0, TextOffsetScale{});
    EXPECT_EQ(readTextRecordExpanded(tempo.data(), tempo.size(), 5), u"<Quarter> = 90");
    const auto ending = makeTextRecord(12, u"1., 2.", 0, 0, 1.0, TextOffsetScale{}, 3);
    EXPECT_EQ(readTextRecordExpanded(ending.data(), ending.size(), 5), u"1., 2.");
    // Narrow records (before version 3).
    const std::vector<std::uint8_t> narrow = {0x07 | (21 << 3), 4, 0, 0, 'm', 'f'};
    // The length byte 4 counts what follows it: two bytes before the text and the two letters. The
    // page text below has four bytes before its letters, hence 8.
    EXPECT_EQ(readTextRecordExpanded(narrow.data(), narrow.size(), 2), u"mf");
    const std::vector<std::uint8_t> page = {0x07 | (5 << 3), 8, 0, 0, 0, 0, 'T', 'i', 't', 'l'};
    EXPECT_EQ(readTextRecordPlain(page.data(), page.size(), 2), u"Titl");
    // Length fields that are too short or run past the record give what is
    // there and nothing beyond it.
    const std::vector<std::uint8_t> tooShort = {0x07 | (21 << 3), 1, 0};
    EXPECT_EQ(readTextRecordExpanded(tooShort.data(), tooShort.size(), 2), u"");
    EXPECT_EQ(readTextRecordPlain(tooShort.data(), tooShort.size(), 2), u"");
    const std::vector<std::uint8_t> wideShort = {0x07 | (21 << 3), 1, 0, 0};
    EXPECT_EQ(readTextRecordExpanded(wideShort.data(), wideShort.size(), 5), u"");
    // The length claims 0xFFFF bytes, but after the two zero bytes only one wide character is
    // left, so the result is "p".
    std::vector<std::uint8_t> overlong = {0x07 | (21 << 3), 0xFF, 0xFF, 0, 0, 'p', 0};
    EXPECT_EQ(readTextRecordExpanded(overlong.data(), overlong.size(), 5), u"p");
    // At most 255 characters.
    const auto longText = makeTextRecord(0, std::u16string(400, u'x'), 0, 0, 1.0, TextOffsetScale{});
    EXPECT_EQ(readTextRecordExpanded(longText.data(), longText.size(), 5).size(), 255u);
}

TEST(PerformanceTerms, KeySignatureAccidentalsAndPitches) {
    std::array<int, 32> table{};
    // Entry 0 is no staff position; the 9 shows whether the fill leaves it alone.
    table[0] = 9;
    fillKeySignatureAccidentals(table, true, 2, 1);  // D major, treble clef
    for (int p = 1; p < 32; ++p) {
        const int letter = (p + 4) % 7;  // 0 C .. 6 B
        EXPECT_EQ(table[static_cast<std::size_t>(p)], letter == 0 || letter == 3 ? 1 : 0) << p;
    }
    EXPECT_EQ(table[0], 9);
    // The same table is filled again without being cleared. Positions 17 and 20 still hold 1 from
    // D major (C and F in treble), so the fill has to overwrite old entries.
    fillKeySignatureAccidentals(table, false, 3, 7);  // E flat major, bass clef: position 16 is D
    EXPECT_EQ(table[16], 0);
    EXPECT_EQ(table[17], -1);  // E
    EXPECT_EQ(table[20], -1);  // A
    EXPECT_EQ(table[21], -1);  // B

    // The octave codes are checked on treble position 10, which is 60: code 1 gives 48, 2 gives
    // 72, 3 gives 36 and 4 gives 84. Clef 10 reads as treble, so position 12 is 64.
    const struct {
        int position, clef, octave, pitch;
    } cases[] = {
        {0, 0, 0, 47}, {16, 0, 0, 74}, {0, 1, 0, 43}, {16, 1, 0, 71}, {16, 2, 0, 67}, {16, 3, 0, 64},
        {16, 4, 0, 60}, {16, 5, 0, 57}, {16, 6, 0, 53}, {16, 7, 0, 50}, {10, 1, 0, 60}, {10, 7, 0, 40},
        {10, 1, 1, 48}, {10, 1, 2, 72}, {10, 1, 3, 36}, {10, 1, 4, 84}, {17, 1, 0, 72}, {12, 10, 0, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(staffPositionPitch(c.position, c.clef, c.octave), c.pitch) << c.position << " " << c.clef;
}

TEST(PerformanceStart, StateInForceAtTheStartOffset) {
    using namespace test;
    StaffBuilder a;
    a.clef(7).key(-2).time(3, 5).text(23, u"Adagio").note(kC4, kHalf, {.dots = 1}).bar();
    a.text(21, u"pp").clef(4, 1).key(3).text(23, u"Faster");
    // The offset is the number of bytes built so far, so it must be taken between two records. The
    // later change to 2 beats lies behind it and must not show in the result.
    const int startA = static_cast<int>(a.bytes.size());
    a.note(kC4, kHalf, {.dots = 1}).bar().time(2, 5).finish();
    StaffBuilder b;
    b.text(21, u"pizz").note(kC4, kHalf, {.dots = 1}).bar();
    const int startB = static_cast<int>(b.bytes.size());
    b.note(kC4, kHalf, {.dots = 1}).bar().finish();
    // A percussion clef (type 10) keeps its type: it is no soprano clef.
    StaffBuilder c;
    c.clef(10).note(kC4, kHalf, {.dots = 1}).bar();
    const int startC = static_cast<int>(c.bytes.size());
    c.note(kC4, kHalf, {.dots = 1}).bar().finish();
    loadScore({{u"Viola", a}, {u"Violin", b}, {u"Drums", c}});
    // One offset per stream: entry 0 comes before the three staves, which are 1 to 3.
    const std::vector<int> starts = {0, startA, startB, startC};
    const PerformanceStartState s = findInitialTempoAndMeter(scoreModel(), starts);
    EXPECT_EQ(s.numerator, 3);
    EXPECT_EQ(s.code, 5);
    EXPECT_EQ(s.tempo, 66);  // Adagio 60, then Faster 110 %
    EXPECT_EQ(s.page, 1);
    EXPECT_EQ(s.staves[1].clefType, 4);
    EXPECT_EQ(s.staves[1].octaveCode, 1);
    EXPECT_TRUE(s.staves[1].keySharps);
    EXPECT_EQ(s.staves[1].keyCount, 3);
    // The value 40 of "pp" is a percentage of 127, cut to a whole number: 5080 / 100 = 50.
    EXPECT_EQ(s.staves[1].dynamicLevel, 40 * 127 / 100);
    EXPECT_EQ(s.staves[2].instrumentChange, 45);
    EXPECT_EQ(s.staves[2].clefType, 1);  // none before the start, none after: the default
    EXPECT_EQ(s.staves[2].dynamicLevel, kDefaultDynamicLevel);
    EXPECT_EQ(s.staves[3].clefType, 10);

    // From the very start the first records after it count.
    const std::vector<int> zero = {0, 0, 0, 0};
    const PerformanceStartState t = findInitialTempoAndMeter(scoreModel(), zero);
    EXPECT_EQ(t.staves[1].clefType, 7);
    EXPECT_EQ(t.staves[3].clefType, 10);
    EXPECT_EQ(t.staves[1].keyCount, 2);
    EXPECT_FALSE(t.staves[1].keySharps);
    // Clef, key and meter are picked up from behind the start, but a tempo word is not: "Adagio"
    // also follows offset 0 and the default tempo stays.
    EXPECT_EQ(t.tempo, kDefaultTempo);
    EXPECT_EQ(t.numerator, 3);
}

}  // namespace
}  // namespace cx
