// The records the emission writes for the placed symbols of small pages,
// their boxes, and what the staff reader makes of the streams.
#include <gtest/gtest.h>

#include "tests/scoregen/emission_fixtures.h"

namespace cx {
namespace {

using test::Bytes;
using test::EmissionTest;

TEST_F(EmissionTest, AStaffOfClefSignaturesNotesBarlineAndRest) {
    symbol(2, 0, 310, 330);                       // treble clef
    symbol(17, 2, 335, 350);                      // two sharps
    digit(2, true, 355);                          // 2/4
    digit(4, false, 355);
    head(400, 16, 5);                             // quarter B4
    PlacedNote& b = head(440, 18, 4);             // beamed eighths D5, C5
    b.beamed = b.beamBreak = 1;
    head(470, 17, 4).beamed = 1;
    symbol(48, 0, 500, 502);                      // barline
    symbol(69, 0, 520, 540);                      // quarter rest
    head(560, 14, 5, 0, true);                    // quarter G4, stem down
    ASSERT_TRUE(emit());

    const Bytes expected = {0x09, 0x00, 0x2A, 0x13, 0x05,        // clef, key, time
                            0x0C, 0x14, 0, 0, 0x00, 0x10,        // quarter
                            0x0C, 0x10, 0, 0, 0xC0, 0x12,        // eighth opening its beam
                            0x0C, 0x10, 0, 0, 0x40, 0x11,        // eighth
                            0x00, 0x03, 0x80,                    // barline and its marker
                            0x55, 0x00,                          // rest
                            0x0C, 0x14, 0, 0, 0x20, 0x0E};       // quarter, stem down
    EXPECT_EQ(stream(1), test::concat({systemStart(kTop), expected, {0x80}}));
    // The other streams hold only the end of the system.
    for (int s : {0, 2, 64}) EXPECT_EQ(stream(s), s == 0 ? Bytes{} : Bytes{0x80}) << s;

    // One box per record, in writing order.
    ASSERT_EQ(boxCount(), 11);
    EXPECT_EQ(box(0), (SymbolBox{-100, -99, kTop, kTop + 40}));          // system start
    EXPECT_EQ(box(1), (SymbolBox{310, 330, kTop, kTop + 40}));           // clef: positions 4 to 12
    EXPECT_EQ(box(2), (SymbolBox{335, 350, kTop - 19, kTop + 61}));      // key: two spaces above, 16 half spaces
    EXPECT_EQ(box(3), (SymbolBox{355, 356, kTop + 1, kTop + 41}));       // time signature
    EXPECT_EQ(box(4), (SymbolBox{400, 413, kTop + 15, kTop + 25}));      // the first head
    EXPECT_EQ(box(8), (SymbolBox{503, 503, kTop, kTop}));                // the marker: a point right of the barline

    const TimeSignatureQueue twoFour{FileExporting::CTimeSig(2, 4), FileExporting::CTimeSig(2, 4)};
    EXPECT_EQ(readBack(1, twoFour), (std::vector<std::string>{"clef 1", "key 2", "time 2/4", "chord v0 1/4 heads 1",
                                                     "chord v0 1/8 heads 1", "chord v0 1/8 heads 1", "bar 0",
                                                     "rest v0 1/4", "chord v0 1/4 heads 1", "bar 0"}));
    for (const PlacedSymbol& s : ctx.symbols) EXPECT_EQ(s.state, kStateWritten);
    for (const PlacedNote& n : ctx.notes) EXPECT_EQ(n.state, kStateWritten);
}

TEST_F(EmissionTest, StavesWithoutObjectsAndTheClefsOfPageOne) {
    setUpScore(3);
    symbol(15, 0, 310, 330, 0);  // repeat the staff's clef: treble on the top staff
    symbol(15, 0, 310, 330, 2);  // and bass on the last
    ASSERT_TRUE(emit());
    EXPECT_EQ(stream(1), test::concat({systemStart(kTop), {0x09, 0x00, 0x80}}));
    EXPECT_EQ(stream(2), test::concat({systemStart(kTop + 150), {0x80}}));
    EXPECT_EQ(stream(3), test::concat({systemStart(kTop + 300), {0x39, 0x00, 0x80}}));
    for (int s = 4; s <= 64; ++s) EXPECT_EQ(stream(s), Bytes{0x80});

    // A clef symbol changes the clef the next repeat writes; a second system
    // of the page keeps it.
    ctx.symbols.clear();
    for (int s = 0; s < 3; ++s) ctx.systemStaves[static_cast<std::size_t>(s)].systemNumber = 1;
    symbol(5, 1, 310, 330, 0);   // alto with its octave mark
    symbol(15, 0, 340, 360, 0);
    ASSERT_TRUE(emit());
    EXPECT_EQ(stream(1), test::concat({systemStart(kTop), {0x09, 0x00, 0x80}, systemStart(kTop),
                                       {0x21, 0x01, 0x21, 0x01, 0x80}}));
}

TEST_F(EmissionTest, SignaturesFromTheirSymbols) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::uint32_t>> typesAndValues;  // one symbol each, one dot apart
        Bytes records;
    } cases[] = {
        {"three flats", {{16, 3}}, {0x32}},
        {"three sharps", {{17, 3}}, {0x3A}},
        {"no accidentals", {{16, 8}}, {0x82}},
        {"no accidentals, sharp form", {{17, 8}}, {0x8A}},
        {"common time, small", {{42, 0x1000}}, {0x23, 0x2D}},
        {"cut time", {{43, 0}}, {0x13, 0x26}},
        {"bass clef an octave below", {{8, 1}}, {0x39, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUpScore(1);
        int x = 400;
        for (const auto& [type, value] : c.typesAndValues) symbol(type, value, x, x + 10), x += 1;
        ASSERT_TRUE(emit());
        EXPECT_EQ(body(1), c.records);
    }

    struct Digits {
        const char* name;
        std::vector<int> numerator, denominator;
        std::uint32_t firstValue;
        Bytes records;
    } digitCases[] = {
        {"12/8", {1, 2}, {8}, 0, {0x63, 0x04}},
        {"45 over 4 reads 4/4", {4, 5}, {4}, 0, {0x23, 0x05}},
        {"a small 3/4", {3}, {4}, 0x1000, {0x1B, 0x0D}},
        {"no denominator", {3}, {}, 0, {}},
        {"3 is no denominator", {6}, {3}, 0, {}},
        {"0 is no numerator", {0}, {4}, 0, {}},
    };
    for (const Digits& c : digitCases) {
        SCOPED_TRACE(c.name);
        setUpScore(1);
        for (std::size_t i = 0; i < c.numerator.size(); ++i)
            digit(c.numerator[i], true, 400 + static_cast<int>(i)).value = i == 0 ? c.firstValue : 0;
        for (std::size_t i = 0; i < c.denominator.size(); ++i) digit(c.denominator[i], false, 400 + static_cast<int>(i));
        symbol(48, 0, 450, 452);  // a barline after the signature ends the digits
        ASSERT_TRUE(emit());
        EXPECT_EQ(body(1), test::concat({c.records, {0x00, 0x03, 0x80}}));
        for (const PlacedSymbol& s : ctx.symbols) EXPECT_EQ(s.state, kStateWritten);
    }
}

TEST_F(EmissionTest, RestsMovedAsideTheirStylesRatiosAndBarRests) {
    symbol(69, 0, 520, 540).voice = 0;
    symbol(69, 1, 520, 540).voice = 1;               // a dotted rest of voice 1 at the same x
    PlacedSymbol& styled = symbol(68, 0, 600, 620);  // an eighth rest with style 2 and a triplet ratio
    styled.voice = 2;
    attach(styled, 146, 0);
    attach(styled, 192, 4 * 65536 + 3 * 256 + 2);
    head(700, 16, 5);
    symbol(69, 0, 705, 725).hidden = 1;              // a hidden rest under a head
    symbol(74, 1, 800, 900);                         // a bar rest of one bar
    displaceOverlappingRests(ctx);
    EXPECT_FALSE(ctx.symbols[0].aligned);
    EXPECT_TRUE(ctx.symbols[1].aligned);
    EXPECT_EQ(ctx.symbols[1].leftX, 521);
    EXPECT_EQ(ctx.symbols[1].rightX, 541);
    EXPECT_EQ(ctx.symbols[3].leftX, 701);
    ASSERT_TRUE(emit());
    const Bytes expected = {0x55, 0x00,                    // voice 0
                            0xD5, 0x41,                    // voice 1, aligned, one dot
                            0x86, 32, 0x80, 0x83, 15,      // the ratio: 2 eighths played, 3 notes, bracketed
                            0x45, 0x88,                    // eighth rest of voice 2, style 2
                            0x0C, 0x14, 0, 0, 0, 0x10,     // the head
                            0xD5, 0x20,                    // the hidden rest, aligned after the head
                            0x1D, 0x00};                   // the bar rest
    EXPECT_EQ(body(1), expected);
    EXPECT_EQ(box(3), (SymbolBox{600, 620, kTop - 10, kTop - 10}));  // the ratio above the staff
    ASSERT_EQ(boxCount(), 8);
    EXPECT_EQ(box(7).left, 850);                                      // the bar rest from its middle
    EXPECT_EQ(box(7).right, 900);
}

TEST_F(EmissionTest, ASymbolWaitsForTheHeadItLiesRightOf) {
    symbol(48, 0, 395, 415);  // centre 405, right of the head's left x
    head(400, 16, 5);
    symbol(48, 0, 380, 400);  // centre 390: before the head
    ASSERT_TRUE(emit());
    EXPECT_EQ(body(1), (Bytes{0x00, 0x03, 0x80, 0x0C, 0x14, 0, 0, 0, 0x10, 0x00, 0x03, 0x80}));
}

TEST_F(EmissionTest, PageTextsGoToStreamZero) {
    text(u"Song", 1, 300, 100, 400, 150);
    text(u"Dolce", 5, 300, 200, 400, 250);  // not a page text
    PlacedTextBlock block;
    const std::u16string words = u"Words and music";
    std::copy(words.begin(), words.end(), block.text.begin());
    block.kind = 18;
    block.left = 1500;
    block.referenceY = 300;
    ctx.blocks.push_back(block);
    ASSERT_TRUE(emit());
    Bytes expected = {0x2F, 12, 0, 127, 0, 63, 0};  // x 300 dots = 127 units, reference y 150 = 63
    for (char16_t c : std::u16string(u"Song")) expected.insert(expected.end(), {static_cast<std::uint8_t>(c), 0});
    expected.insert(expected.end(), {0x8F, 34, 0, 0x7B, 0x02, 127, 0});  // x 1500 = 635
    for (char16_t c : words) expected.insert(expected.end(), {static_cast<std::uint8_t>(c), 0});
    EXPECT_EQ(stream(0), expected);
    EXPECT_EQ(ctx.texts[0].kind, kTextWritten);
    EXPECT_EQ(ctx.texts[1].kind, 5);
    EXPECT_EQ(ctx.blocks[0].kind, kTextWritten);

    // Before version 3: one length byte and 8-bit characters.
    setUpScore(1, 2);
    text(u"Song", 2, 300, 100, 400, 150);
    ASSERT_TRUE(writePageTexts(ctx, scoreModel()));
    EXPECT_EQ(stream(0), (Bytes{0x37, 8, 127, 0, 63, 0, 'S', 'o', 'n', 'g'}));
}

TEST_F(EmissionTest, APageStartsAfterTheEndOfTheScore) {
    ScoreModel& model = scoreModel();
    const Bytes firstPage = {0x09, 0x00, 0x80, 0x88, 0x90};
    model.staffStreams.assign(1, firstPage);
    model.pageCount = 2;
    ASSERT_TRUE(beginPageInStreams(scoreModel()));
    EXPECT_EQ(model.staffStreams.length(1), 4);
    EXPECT_EQ(model.pageStarts.at(2, 1), 4);
    EXPECT_EQ(model.pageStarts.at(2, 5), 0);
    EXPECT_GE(model.staffStreams.capacity(5), 128u + 128u);
    model.pageCount = kMaxPages + 1;
    EXPECT_FALSE(beginPageInStreams(scoreModel()));
}

}  // namespace
}  // namespace cx
