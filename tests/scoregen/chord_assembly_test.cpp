// Note heads become chord records: which heads join a chord, stacked chords
// of other voices, the records before and after a chord (ties, slurs,
// wedges, fingering, texts), the tuplet record of a beam group and the
// arithmetic the chord path shares with the editor.
#include <gtest/gtest.h>

#include <algorithm>

#include "scoregen/chord_assembly.h"
#include "tests/scoregen/emission_fixtures.h"

namespace cx {
namespace {

using test::Bytes;
using test::EmissionTest;

using ChordAssemblyTest = EmissionTest;

TEST(ChordArithmetic, DottedUnitsAndHeadSorting) {
    struct Case {
        int code, dots, units;
    } cases[] = {{7, 0, 128}, {5, 0, 32}, {5, 1, 48}, {5, 2, 56}, {5, 3, 60}, {0, 0, 1}, {15, 2, 1}, {5, -1, 0}};
    for (const Case& c : cases) EXPECT_EQ(dottedUnits(c.code, c.dots), c.units) << c.code << "." << c.dots;

    // By position (low five bits); the editor's detail bytes move along.
    std::uint8_t record[] = {0x1C, 0x14, 0, 0, 0, 0x32, 0x10, 0x4C};
    std::uint8_t details[] = {'a', 'b', 'c'};
    EXPECT_EQ(sortChordNoteBytes(record, 5, 7, 0, details), 1);
    EXPECT_EQ(Bytes(record + 5, record + 8), (Bytes{0x4C, 0x10, 0x32}));
    EXPECT_EQ(Bytes(details, details + 3), (Bytes{'c', 'b', 'a'}));
    // By string (high three bits) on a tablature staff.
    std::uint8_t tab[] = {0x1C, 0x14, 0, 0, 0, 0x61, 0x23, 0x45};
    sortChordNoteBytes(tab, 5, 7, 1);
    EXPECT_EQ(Bytes(tab + 5, tab + 8), (Bytes{0x23, 0x45, 0x61}));
    // Mode 3 sorts nothing.
    EXPECT_EQ(sortChordNoteBytes(tab, 5, 7, 3), 0);
}

TEST_F(ChordAssemblyTest, HeadsJoinTheirChordOnce) {
    struct Case {
        const char* name;
        std::vector<int> positions;  // heads at one x, in array order
        int staffKind;
        Bytes heads;  // the head bytes written
    } cases[] = {
        {"two heads, sorted lowest first", {18, 14}, 0, {0x0E, 0x12}},
        {"inside the staff a position may carry two heads, not three", {16, 16, 16}, 0, {0x10, 0x10}},
        {"outside it only one", {8, 8, 24, 24}, 0, {0x08, 0x18}},
        {"one head a string on tablature", {2, 2, 4}, 1, {0x45, 0x45 + 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUpScore(1);
        ctx.systemStaves[0].staffKind = static_cast<std::int16_t>(c.staffKind);
        for (int p : c.positions) head(400, p, 5).fret = 5;
        ASSERT_TRUE(emit());
        Bytes expected = {static_cast<std::uint8_t>((c.heads.size() << 3) | 4), 0x14, 0, 0, 0};
        expected.insert(expected.end(), c.heads.begin(), c.heads.end());
        EXPECT_EQ(body(1), expected);
        for (const PlacedNote& n : ctx.notes) EXPECT_EQ(n.state, kStateWritten);
        EXPECT_EQ(boxCount(), 2);  // the system start and the chord
    }
}

TEST_F(ChordAssemblyTest, AChordHoldsAtMostThirtyOneHeads) {
    // Forty heads at one x: every position once and the middle ones twice.
    for (int p = 0; p < 32; ++p) head(400, p, 6);
    for (int p = 12; p < 20; ++p) head(400, p, 6);
    ASSERT_TRUE(emit());
    const Bytes b = body(1);
    ASSERT_EQ(b.size(), 5u + 31u);
    EXPECT_EQ(b[0], 0xFC);  // 31 heads, kind 4
    EXPECT_TRUE(std::is_sorted(b.begin() + 5, b.end()));
    for (const PlacedNote& n : ctx.notes) EXPECT_EQ(n.state, kStateWritten);
    EXPECT_EQ(readBack(1).front(), "chord v0 1/2 heads 31");
}

TEST_F(ChordAssemblyTest, ChordsOfOtherVoicesAtTheSameXAreStacked) {
    // Overlapping heads of two voices with opposite stems.
    head(400, 18, 5, 0, false);
    head(400, 10, 5, 1, true);
    // Heads of two voices that only touch: the second starts where the
    // first ends.
    head(600, 18, 5, 0, false);
    head(613, 16, 5, 1, false);
    ASSERT_TRUE(emit());
    const Bytes expected = {0x0C, 0x14, 0, 0, 0x00, 0x12,   // voice 0
                            0x0C, 0x15, 0, 0, 0x28, 0x0A,   // voice 1, stacked, stem down
                            0x0C, 0x14, 0, 0, 0x00, 0x12,   // voice 0
                            0x0C, 0x15, 4, 0, 0x08, 0x10};  // voice 1, stacked and touching
    EXPECT_EQ(body(1), expected);
}

TEST_F(ChordAssemblyTest, AChordIsStackedOnlyOntoOneThatStartsWithIt) {
    // Overlapping heads of two voices: stacked when both events start at the
    // same time, or when a start is not known; written as the next event of
    // its voice when its voice comes to it later (or earlier).
    struct Case {
        const char* name;
        int bar0, tick0, bar1, tick1;
        std::uint8_t byte1;  // the second chord's byte 1
    } cases[] = {
        {"same bar and tick", 2, 256, 2, 256, 0x15},
        {"a later tick (beside a triplet note)", 2, 85, 2, 384, 0x14},
        {"an earlier tick", 2, 384, 2, 256, 0x14},
        {"the same tick of another bar", 2, 0, 3, 0, 0x14},
        {"start not known", -1, 0, 2, 384, 0x15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUpScore(1);
        PlacedNote& a = head(400, 18, 5, 0, false);
        a.onsetBar = c.bar0;
        a.onsetTick = c.tick0;
        PlacedNote& b = head(400, 10, 5, 1, true);
        b.onsetBar = c.bar1;
        b.onsetTick = c.tick1;
        ASSERT_TRUE(emit());
        const Bytes expected = {0x0C, 0x14, 0, 0, 0x00, 0x12, 0x0C, c.byte1, 0, 0, 0x28, 0x0A};
        EXPECT_EQ(body(1), expected);
    }
}

TEST_F(ChordAssemblyTest, TiesSlursAndTheirChordCounts) {
    // Heads on the middle line have their top at 615.
    ctx.slurs = {PlacedSlur{400, 610, 600, 620, 0x12, 0x34},   // a tie from the first chord
                 PlacedSlur{440, 610, 560, 620, 0x01, 0x02},   // a slur over three chords
                 PlacedSlur{480, 600, 600, 610, 0x03, 0x04},   // a slur that never ends
                 PlacedSlur{520, 100, 600, 110, 0x05, 0x06},   // a slur far above its head
                 PlacedSlur{520, 610, 600, 620, 255, 0}};      // an unused slur
    attach(head(400, 16, 5), 164, 0);
    attach(head(440, 16, 5), 162, 1);
    attach(head(480, 16, 5), 162, 2);
    PlacedNote& last = head(520, 16, 5);
    attach(last, 167, 1);
    attach(last, 162, 3);
    attach(last, 162, 4);
    ASSERT_TRUE(emit());
    const Bytes note = {0x0C, 0x14, 0, 0, 0, 0x10};
    EXPECT_EQ(body(1), test::concat({{0x8E, 0, 0, 0x12, 0x34}, note,          // the tie, closed at once
                                     {0x8E, 1, 0, 0x01, 0x02}, note,          // three chords: count - 1 = 1
                                     {0x8E, 0xFF, 0xFF, 0x03, 0x04}, note,    // open: left for the page's end
                                     {0xF6, 0xFF, 0xFF, 0x05, 0x06}, note}));
    EXPECT_EQ(box(1), (SymbolBox{400, 600, 610, 620}));  // a slur's box is the slur's
}

TEST_F(ChordAssemblyTest, ABeamGroupShowingItsTupletNumberGetsATupletRecord) {
    // Three beamed eighths with the number 3 bound to them, then a barline;
    // a slur from the second eighth to the note after the barline.
    ctx.slurs = {PlacedSlur{440, 610, 620, 620, 0x01, 0x02}};
    const std::int32_t three = text(u"3", 17, 395, 560, 405, 575);
    PlacedNote& first = head(400, 16, 4);
    first.beamed = first.beamBreak = 1;
    attach(first, 20, three);
    PlacedNote& second = head(440, 17, 4);
    second.beamed = 1;
    attach(second, 162, 0);
    head(480, 18, 4).beamed = 1;
    symbol(48, 0, 520, 522);
    attach(head(600, 16, 5), 167, 0);
    ASSERT_TRUE(emit());

    // Two eighths played by three notes of 16 128ths, bracketed; written
    // in front of the group's first note.
    const Bytes tuplet = {0x86, 32, 0x00, 0x83, 15};
    const Bytes expected = test::concat({tuplet,
                                         {0x0C, 0x10, 0, 0, 0xC0, 0x10},
                                         {0x8E, 1, 0, 0x01, 0x02},  // its count written past the tuplet
                                         {0x0C, 0x10, 0, 0, 0x40, 0x11},
                                         {0x0C, 0x10, 0, 0, 0x40, 0x12},
                                         {0x00, 0x03, 0x80},
                                         {0x0C, 0x14, 0, 0, 0, 0x10}});
    EXPECT_EQ(body(1), expected);
    EXPECT_EQ(ctx.texts[0].kind, kTextWritten);
    // The number's box goes in front of the first note's.
    EXPECT_EQ(box(1), (SymbolBox{395, 405, 560, 575}));
    EXPECT_EQ(box(2), (SymbolBox{400, 413, kTop + 15, kTop + 25}));

    // The staff reader plays the three eighths in the time of a quarter (a
    // bar of 1/4 holds them); the slur still holds its chord count, which
    // becomes a duration after the page.
    const TimeSignatureQueue bars{FileExporting::CTimeSig(1, 4), FileExporting::CTimeSig(1, 4)};
    EXPECT_EQ(readBack(1, bars), (std::vector<std::string>{"tuplet 3/8 1/4", "chord v0 1/8 heads 1", "slur v0 1/128",
                                                           "chord v0 1/8 heads 1", "chord v0 1/8 heads 1", "bar 0",
                                                           "chord v0 1/4 heads 1", "bar 0"}));
}

TEST_F(ChordAssemblyTest, AGroupWhoseNoteCountDiffersFromItsNumberGetsNone) {
    const std::int32_t three = text(u"3", 11, 395, 560, 405, 575);
    for (int i = 0; i < 4; ++i) {
        PlacedNote& n = head(400 + 30 * i, 16, 3);
        n.beamed = 1;
        n.beamBreak = i == 0;
        if (i == 0) attach(n, 20, three);
    }
    symbol(48, 0, 520, 522);
    ASSERT_TRUE(emit());
    const Bytes b = body(1);
    EXPECT_EQ(b.front(), 0x0C);
    EXPECT_EQ(b.size(), 4u * 6u + 3u);
}

TEST_F(ChordAssemblyTest, FingeringWedgesAndTextsAroundTheChord) {
    // Fingering 1, 3 and 5 on the heads of one chord, the 1 lowest on the
    // page; a crescendo from the lower head; a text after the chord.
    const std::int32_t f5 = text(u"5", 16, 380, 500, 390, 510);
    const std::int32_t f1 = text(u"1", 16, 380, 700, 390, 710);
    const std::int32_t f3 = text(u"3", 16, 380, 600, 390, 610);
    const std::int32_t dolce = text(u"dolce", 6, 430, 680, 480, 690);
    ctx.hairpins = {PlacedHairpin{418, 680, 300, 730, 705, 24, 1}};  // ends left of its start
    PlacedNote& low = head(400, 12, 5);
    attach(low, 20, f1);
    attach(low, 160, 0);
    attach(low, 21, dolce);
    PlacedNote& high = head(400, 20, 5);
    attach(high, 20, f5);
    attach(high, 20, f3);
    ASSERT_TRUE(emit());

    const Bytes wedge = {0x97, 7, 0, 0x01, 0x00,  // 18 dots right of the head: 1 mm
                         0x82,                    // 25 dots above the reference: -2 mm
                         0x00, 0x00,              // taken as 10 dots wide: 0 mm
                         0x02, 0x02};             // 25 dots below; opening 24 dots = 2 mm
    const Bytes fingering = {0x7F, 5, 0, 0x31, 0x05, 0, 0, 0};
    const Bytes note = {0x14, 0x14, 0, 0, 0, 0x0C, 0x14};
    // 30 dots right of the head: 2 mm; 70 dots under the staff's centre: -5 mm.
    Bytes dolceRecord = {0xAF, 12, 0, 0x02, 0x85};
    for (char16_t c : std::u16string(u"dolce")) dolceRecord.insert(dolceRecord.end(), {static_cast<std::uint8_t>(c), 0});
    EXPECT_EQ(body(1), test::concat({wedge, fingering, note, dolceRecord}));
    for (const PlacedText& t : ctx.texts) EXPECT_EQ(t.kind, kTextWritten);
    EXPECT_EQ(box(1), (SymbolBox{418, 300, 656, 754}));  // the wedge opens around its ends
    // The fingering's box covers its three digits.
    EXPECT_EQ(box(2), (SymbolBox{380, 390, 500, 710}));
}

}  // namespace
}  // namespace cx
