// What the score dialogs read from their controls and show, without a
// display: the typed numbers and their limits, the remembered reverb text,
// the text codes and tags, the effect line, the chord diagram's clicks and
// the style lists.
#include <gtest/gtest.h>

#include "score/text_style_list.h"
#include "ui/score/score_dialog_forms.h"

namespace cx::test {
namespace {

// Each case goes through readTimeSignature with the two typed texts; an empty optional stands for
// a refused entry, and the array holds what a readable one must give. The preset choices pass
// empty texts, so their numbers come from the choice alone, while Other depends on what was typed.
TEST(ScoreDialogForms, TimeSignatureChoicesGiveNumeratorNoteValueAndSymbol) {
    struct Case {
        TimeChoice choice;
        const char16_t* numerator;
        const char16_t* denominator;
        std::optional<std::array<int, 3>> want;  // numerator, code, symbol
    };
    // The note value code falls by one as the denominator doubles: 2 gives 6, 4 gives 5 and 8
    // gives 4. Common and Cut give the numbers of FourFour and TwoTwo and differ from them in the
    // symbol flag. For Other a leading blank is read over, but 5 and 12 are refused as numerators
    // and 16 as a denominator although they are plain numbers.
    const Case cases[] = {
        {TimeChoice::TwoTwo, u"", u"", std::array{2, 6, 0}},      {TimeChoice::TwoFour, u"", u"", std::array{2, 5, 0}},
        {TimeChoice::ThreeFour, u"", u"", std::array{3, 5, 0}},   {TimeChoice::FourFour, u"", u"", std::array{4, 5, 0}},
        {TimeChoice::SixEight, u"", u"", std::array{6, 4, 0}},    {TimeChoice::Common, u"", u"", std::array{4, 5, 1}},
        {TimeChoice::Cut, u"", u"", std::array{2, 6, 1}},         {TimeChoice::Other, u"9", u"8", std::array{9, 4, 0}},
        {TimeChoice::Other, u"3", u"2", std::array{3, 6, 0}},     {TimeChoice::Other, u" 6", u"4", std::array{6, 5, 0}},
        {TimeChoice::Other, u"5", u"4", std::nullopt},            {TimeChoice::Other, u"4", u"16", std::nullopt},
        {TimeChoice::Other, u"", u"4", std::nullopt},             {TimeChoice::Other, u"12", u"8", std::nullopt},
        {TimeChoice::Other, u"4", u"x", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto t = readTimeSignature(c.choice, c.numerator, c.denominator, true);
        // Both optionals must agree before either is dereferenced below; a refused case has
        // nothing more to compare and is skipped.
        ASSERT_EQ(t.has_value(), c.want.has_value()) << static_cast<int>(c.choice);
        if (!t) continue;
        EXPECT_EQ(t->numerator, (*c.want)[0]);
        EXPECT_EQ(t->noteValueCode, (*c.want)[1]);
        EXPECT_EQ(t->symbol, (*c.want)[2] != 0);
        EXPECT_TRUE(t->hidden);
    }
    // Common has the higher id although it stands before Cut in the cases above. The dialog tests
    // find the radio buttons by these same numbers, as in "radio1030".
    EXPECT_EQ(timeChoiceControlId(TimeChoice::Common), 1029);
    EXPECT_EQ(timeChoiceControlId(TimeChoice::Cut), 1028);
    EXPECT_EQ(timeChoiceControlId(TimeChoice::Other), 1030);
}

TEST(ScoreDialogForms, NumbersOfTheSmallDialogsAndTheirLimits) {
    // Key signatures: 0 = seven flats, 7 = none, 14 = seven sharps.
    EXPECT_EQ(readKeySignature(false, u"7"), 0);
    // The index is 7 minus the number of flats or 7 plus the number of sharps, so three sharps
    // give 10. Counts outside 0 to 7 are refused, not clamped.
    EXPECT_EQ(readKeySignature(false, u"0"), 7);
    EXPECT_EQ(readKeySignature(true, u"7"), 14);
    EXPECT_EQ(readKeySignature(true, u"3"), 10);
    EXPECT_EQ(readKeySignature(true, u"8"), std::nullopt);
    EXPECT_EQ(readKeySignature(false, u"-1"), std::nullopt);

    // Bar counts: six characters, 1..1023.
    const std::pair<const char16_t*, std::optional<int>> counts[] = {
        {u"1", 1}, {u"1023", 1023}, {u"0", std::nullopt}, {u"1024", std::nullopt}, {u"many", std::nullopt},
        {u"20 bars", 20}, {u"0000012", 1}, {u"1234567", std::nullopt}, {u"-5", std::nullopt}};
    // Reading stops at the first character that is no digit, so "20 bars" is 20. The cut to six
    // characters comes first: "0000012" shrinks to "000001" and gives 1, while "1234567" shrinks
    // to 123456, which is still over the limit.
    for (const auto& [text, want] : counts) EXPECT_EQ(readBarCount(text), want);
    // Stepping clamps where typing refuses: 1023 stays 1023 going up, and a value already below
    // the range, such as -4, comes back as 1.
    EXPECT_EQ(stepBarCount(1022, 1), 1023);
    EXPECT_EQ(stepBarCount(1023, 1), 1023);
    EXPECT_EQ(stepBarCount(2, -1), 1);
    EXPECT_EQ(stepBarCount(1, -1), 1);
    EXPECT_EQ(stepBarCount(-4, -1), 1);

    // A bar rest of 300 bars: low four bits in byte 0, the rest in byte 1.
    const std::uint8_t rest[] = {static_cast<std::uint8_t>((300 % 16) * 16 + 13), 300 / 16 + 64};
    // 300 is 18 * 16 + 12, so the bytes are 12 * 16 + 13 = 205 and 18 + 64 = 82, and reading them
    // has to put 18 and 12 together again.
    EXPECT_EQ(multiBarRestCount(rest), 300);
    const std::uint8_t quarterRest[] = {0x55, 0x00};
    // The low four bits here are 5 instead of the 13 used above, so the record is no bar rest and
    // has no count, which is different from a count of zero.
    EXPECT_EQ(multiBarRestCount(quarterRest), std::nullopt);

    // Tuplets: "n" or "n:m" within eight characters.
    struct Tuplet {
        const char16_t* text;
        int number, second;
    };
    // A missing part reads as 0, and anything after a second colon is ignored. In the last case
    // the cut after eight characters removes the colon and the 9, so no ratio is left. Reading
    // does not judge the numbers: "1" passes here and is refused later by the tuplet command.
    const Tuplet tuplets[] = {{u"3", 3, 0}, {u"3:2", 3, 2}, {u"5:4", 5, 4}, {u"1", 1, 0}, {u":4", 0, 4},
                              {u"7:4:2", 7, 4}, {u"12345678:9", 12345678, 0}};
    for (const Tuplet& t : tuplets) {
        const TupletEntry e = readTupletText(t.text);
        EXPECT_EQ(e.number, t.number);
        EXPECT_EQ(e.second, t.second);
    }
}

// Two digits share a byte, the even index in the low four bits and the odd one in the high four.
// The digits start at byte 2 for version 2 and at byte 3 for version 3, so reader and writer must
// be given the same version.
TEST(ScoreDialogForms, FingeringDigitsSitInNibblesAfterTheHeader) {
    for (int version : {2, 3}) {
        std::vector<std::uint8_t> record(8, 0);
        const int values[] = {10, 0, 3, 7, 1};
        // The values 10 and 0 make 0x0A, 3 and 7 make 0x73, and the fifth digit stands alone in
        // the low half of the third byte as 0x01.
        for (int i = 0; i < 5; ++i) setFingeringDigit(record.data(), version, i, values[i]);
        const int at = version >= 3 ? 3 : 2;
        EXPECT_EQ(record[std::size_t(at)], 0x0A);
        EXPECT_EQ(record[std::size_t(at + 1)], 0x73);
        EXPECT_EQ(record[std::size_t(at + 2)], 0x01);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(fingeringDigit(record.data(), version, i), values[i]);
        // Index 3 is the high half of the byte that held 0x73. Writing 2 there must leave the 3 of
        // index 2 in the low half as it was.
        setFingeringDigit(record.data(), version, 3, 2);
        EXPECT_EQ(fingeringDigit(record.data(), version, 2), 3);
        EXPECT_EQ(fingeringDigit(record.data(), version, 3), 2);
    }
}

TEST(ScoreDialogForms, ReverbLevelsOfPresetsAndPercents) {
    EXPECT_EQ(reverbChoiceForLevel(60), 3);
    EXPECT_EQ(reverbChoiceForLevel(0), 0);
    EXPECT_EQ(reverbChoiceForLevel(101), 5);
    // A level that matches no preset exactly selects the custom choice, even when it is just one
    // away from a preset, as 61 is from 60.
    EXPECT_EQ(reverbChoiceForLevel(61), kReverbCustomChoice);
    struct Case {
        int choice;
        const char16_t* typed;
        int level;
        const char16_t* shown;
    };
    // Percentages are held to 0 to 100 and scaled to 0 to 127, rounding down: 50 gives 63 (from
    // 63.5), and the text shown is worked back from 63 as 49 (from 49.6). An empty entry counts as
    // 0. A preset leaves the remembered text "old" untouched.
    const Case cases[] = {{4, u"", 81, u"old"},   {kReverbCustomChoice, u"150", 127, u"100"},
                          {kReverbCustomChoice, u"50", 63, u"49"}, {kReverbCustomChoice, u"-3", 0, u"0"},
                          {kReverbCustomChoice, u"", 0, u"0"},     {kReverbCustomChoice, u"100", 127, u"100"}};
    for (const Case& c : cases) {
        const ReverbResult r = readReverb(c.choice, c.typed, u"old");
        EXPECT_EQ(r.level, c.level) << c.choice;
        EXPECT_EQ(r.customText, c.shown);
    }
}

TEST(ScoreDialogForms, TextCodesBecomeBoxesAndTagsAndBack) {
    // Hide and italic codes open as boxes; note-value codes as tags.
    const std::u16string stored = std::u16string{126, 15, 8} + u"Slow " + char16_t(4) + char16_t(7) + u" = 60";
    const DialogText shown = loadTextForDialog(stored);
    EXPECT_TRUE(shown.hide);
    EXPECT_TRUE(shown.italic);
    EXPECT_FALSE(shown.bold);
    EXPECT_FALSE(shown.underline);
    EXPECT_EQ(shown.edit, u"Slow <Quarter><Dotted> = 60");
    // The round trip is not exact: code 8 stood in the prefix but matched no box or tag, so it was
    // dropped on loading and cannot come back.
    EXPECT_EQ(storeTextFromDialog(shown), (std::u16string{126, 15} + u"Slow " + char16_t(4) + char16_t(7) + u" = 60"));

    // Tags compare without case; codes past the prefix are dropped.
    DialogText typed;
    typed.edit = u"<quarter>=<EIGHTH>";
    typed.bold = typed.underline = true;
    // The box codes are written in front of the text, bold (13) before underline (17), and the
    // tags are then replaced in place.
    EXPECT_EQ(storeTextFromDialog(typed), (std::u16string{13, 17, 4} + u"=" + char16_t(3)));
    // Code 13 means bold at the start of a text; after the "a" it is no longer in the prefix and
    // just disappears, as does 130.
    EXPECT_EQ(loadTextForDialog(std::u16string(u"a") + char16_t(13) + u"b" + char16_t(130)).edit, u"ab");
    // At most 160 characters, codes included.
    typed.edit = std::u16string(200, u'x');
    // Bold and underline are still set from above, so their two codes take two of the 160 places
    // and 158 of the 200 letters remain.
    EXPECT_EQ(storeTextFromDialog(typed).size(), kMaxStoredTextLength);
}

TEST(ScoreDialogForms, EffectLineOfEachTextType) {
    struct Case {
        bool relative;
        int type;
        const char16_t* text;
        const char16_t* effect;
    };
    // For types 9, 10, 12 and 23 the words decide the effect. "To Coda" jumps where "Coda" marks,
    // the longer "D.S. al" forms must not be taken for the plain "D.S." they begin with, the
    // ending "1, 2." loses its full stop, and a tempo type without text has no effect.
    const Case cases[] = {
        {true, 1, u"la", u"Attaches lyric to note"},
        {true, 9, u"To Coda", u"On repeat, jumps to the Coda section"},
        {true, 9, u"Coda", u"Marks the Coda section"},
        {true, 10, u"", u"Repeats from here after a Dal Segno (D.S.) instruction"},
        {true, 10, u"D.S. al Coda",
         u"Repeats back to the Segno symbol and when the Coda symbol is reached, jumps to the Coda section"},
        {true, 10, u"Fine", u"Playback stops here after a D.S. al Fine"},
        {true, 10, u"D.S. al Fine", u"Repeats back to the Segno symbol and ends piece at the measure marked 'fine'"},
        {true, 10, u"D.S.", u"Repeats back to the Segno symbol"},
        {true, 12, u"1, 2.", u"Alternative repeat ending 1, 2"},
        {true, 0, u"anything", u"Attaches marker text to note"},
        {true, 4, u"A", u"Attaches marker text to note"},
        {true, 22, u"pizz.", u"Attaches marker text to note"},
        {true, 23, u"<Quarter> = 90", u"Changes tempo to 90 quarter notes/min"},
        {true, 23, u"<Quarter><Dotted> = 60", u"Changes tempo to 60 dotted quarter notes/min"},
        {true, 23, u"<Half> = 50", u"Changes tempo to 50 half notes/min"},
        {true, 23, u"", u"No effect"},
        {true, 21, u"blue", u"Attaches marker text to note"},
        {false, 5, u"Title", u"Adds track name"},
        {false, 6, u"", u"Adds general text"},
        {false, 25, u"", u"Adds general text"},
        {false, 8, u"(c)", u"Adds copyright text"},
        {false, 20, u"", u"No effect"},
    };
    for (const Case& c : cases) EXPECT_EQ(describeTextEffect(c.relative, c.type, c.text), c.effect) << c.type;
}

TEST(ScoreDialogForms, StyleListsAndTheirTextTypes) {
    // Indexed by position in the combined list: the styles attached to notes come first, -1 marks
    // the separator, and the page styles follow it.
    const int types[] = {21, 22, 23, 1, 4, 0, 9, 10, 12, -1, 5, 25, 6, 7, 8, 17};
    for (int p = 0; p < kTextStyleCount; ++p) {
        EXPECT_EQ(textTypeForFindStyle(p), types[p]) << p;
        if (p == kTextStyleSeparator) continue;
        const bool relative = p < kTextStyleSeparator;
        // textTypeForStyle counts within one group, so the page styles start again at 0. The types
        // 0 and 17, at positions 5 and 15, therefore both have index 5 in their groups.
        const int inGroup = relative ? p : p - kPageTextStyleFirst;
        EXPECT_EQ(textTypeForStyle(relative, inGroup), types[p]);
        // Every type shows at its own position, except that 0 and 17 share
        // the "Miscellaneous" place of their groups.
        EXPECT_EQ(textStyleIndex(types[p]), inGroup) << p;
    }
    // Type 14 is in neither group and falls back to the first position.
    EXPECT_EQ(textStyleIndex(14), 0);
    // With separators at positions 1 and 11 a choice landing on one moves to the style below it;
    // other positions stay as they are.
    EXPECT_EQ(styleAfterSeparator(1, 1, 11), 2);
    EXPECT_EQ(styleAfterSeparator(11, 1, 11), 12);
    EXPECT_EQ(styleAfterSeparator(5, 1, 11), 5);
}

TEST(ScoreDialogForms, ClicksInTheFretDiagram) {
    // H = 96 gives s = 13: string j at x = 13 + 13 j, fret rows below the
    // nut at y = 22.75 + 13 (r - 1).
    EXPECT_DOUBLE_EQ(fretSpacing(96), 13.0);
    FretDiagram d;
    d.strings = {0, 3, 2, 0, 1, 0};
    struct Click {
        double x, y;
        bool hit;
        std::array<int, 6> after;
    };
    // The diagram is not reset between clicks, so each expected state builds on the one before. A
    // 7 stands for a muted string. The strings lie at x = 13 to 78 and the five rows end at y =
    // 87.75, so the clicks at x = 95 and y = 95 miss and must change nothing.
    const Click clicks[] = {
        {41, 36, true, {0, 3, 2, 0, 1, 0}},   // string 3, row 2: stays on fret 2
        {41, 5, true, {0, 3, 7, 0, 1, 0}},    // row 0 above the nut: muted
        {41, 5, true, {0, 3, 0, 0, 1, 0}},    // again: open
        {15, 80, true, {5, 3, 0, 0, 1, 0}},   // string 1, row 5
        {80, 49, true, {5, 3, 0, 0, 1, 3}},   // string 6, row 3
        {95, 49, false, {5, 3, 0, 0, 1, 3}},  // right of the last string
        {41, 95, false, {5, 3, 0, 0, 1, 3}},  // below the last row
    };
    for (const Click& c : clicks) {
        EXPECT_EQ(clickFretDiagram(96, c.x, c.y, d), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(d.strings, c.after) << c.x << "," << c.y;
    }
    bool symbol = false, diagram = false;
    // The last argument tells which box was just clicked, true for the symbol box. With both boxes
    // off, the clicked one is switched on again.
    keepOneChordBox(symbol, diagram, true);
    EXPECT_TRUE(symbol);
    symbol = false;
    keepOneChordBox(symbol, diagram, false);
    EXPECT_TRUE(diagram);
    // The symbol box is still on here, so switching the diagram off is allowed to stand.
    symbol = true, diagram = false;
    keepOneChordBox(symbol, diagram, false);
    EXPECT_FALSE(diagram);
    // The base fret stays within 0 to 15, and a step past either end leaves it there.
    EXPECT_EQ(stepBaseFret(15, 1), 15);
    EXPECT_EQ(stepBaseFret(0, -1), 0);
    EXPECT_EQ(stepBaseFret(7, 1), 8);
}

}  // namespace
}  // namespace cx::test

namespace cx::test {
namespace {

TEST(ScoreDialogForms, TheFindDialogMovesOffTheMatchedSymbol) {
    const ScreenBox work{0, 0, 1000, 800};
    struct Case {
        const char* name;
        ScreenBox dialog;
        ScreenBox symbol;
        // Empty when the dialog may stay where it is; otherwise its new top left corner.
        std::optional<std::pair<int, int>> to;
    };
    // The preferred place is right of the symbol and a caption's height below it: for "right and
    // below" that is x = 240 and y = 180 + 20. If the 300 wide dialog would pass x = 1000, it goes
    // left, to 800 - 300 = 500. If it would pass y = 800, its box starts a caption below the
    // symbol's top, 560 + 20 = 580, and if that is still too low it is held at 800 - 200 = 600.
    const Case cases[] = {
        {"apart", {500, 100, 800, 300}, {100, 100, 150, 130}, std::nullopt},
        // The caption (20 pixels above the box) counts as covering.
        {"under the caption", {100, 140, 400, 340}, {120, 125, 160, 135}, std::pair{160, 155}},
        {"right and below", {100, 100, 400, 300}, {200, 150, 240, 180}, std::pair{240, 200}},
        {"left at the right edge", {600, 100, 900, 300}, {800, 150, 840, 180}, std::pair{500, 200}},
        {"level with its top near the bottom", {100, 500, 400, 700}, {200, 560, 240, 590}, std::pair{240, 580}},
        {"kept inside the work area", {100, 500, 400, 700}, {200, 650, 240, 680}, std::pair{240, 600}},
    };
    for (const Case& c : cases) EXPECT_EQ(placeOffSymbol(c.dialog, 20, c.symbol, work), c.to) << c.name;
}

}  // namespace
}  // namespace cx::test
