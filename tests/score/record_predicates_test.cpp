/*
 * Checks the functions that judge a score record from its raw bytes and the builders that make
 * text records. The low three bits of the first byte give the class and the upper five the
 * subtype, so a clef of type 1 begins with 1 * 8 + 1 = 0x09. The predicate tests pass hand-written
 * bytes, while the text tests build a record and read its text back with textOfRecord.
 */
#include "score/record_predicates.h"

#include <gtest/gtest.h>

#include <vector>

#include "score/text_record.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes 1 and 2 are the little-endian length of what follows, here two bytes. text(5) begins with
// 5 * 8 + 7 = 0x2F.
Bytes text(int subtype) { return {static_cast<std::uint8_t>(subtype * 8 + 7), 2, 0, 0, 0}; }

TEST(RecordPredicates, SignMagnitudeAndTupletDurations) {
    EXPECT_EQ(signMagnitude8(0x85), -5);
    EXPECT_EQ(signMagnitude8(0x05), 5);
    EXPECT_EQ(signMagnitude16(0x8000), 0);
    EXPECT_EQ(signMagnitude16(0x8123), -0x123);
    // The byte holds a sign bit and seven bits of magnitude, so -300 is clamped to -127, stored as
    // 0x80 | 0x7F.
    EXPECT_EQ(toSignMagnitude8(-300), 0xFF);
    EXPECT_EQ(toSignMagnitude8(7), 0x07);
    struct Case {
        int n, d, result;
    };
    // The duration is scaled by the next lower power of two over n: 3 in 96 gives 96 * 2 / 3 = 64.
    // When n is itself a power of two the factor is 3 / 2, so 256 in 10 gives 15.
    for (const Case& c : {Case{3, 96, 64}, Case{2, 96, 144}, Case{5, 100, 80}, Case{200, 200, 128},
                          Case{256, 10, 15}, Case{7, 70, 40}}) {
        EXPECT_EQ(tupletDuration(c.n, c.d), c.result) << c.n << ":" << c.d;
    }
}

TEST(RecordPredicates, VisibilityAndMarkers) {
    struct Case {
        Bytes record;
        bool visible, marker;
    };
    const std::vector<Case> cases = {
        {{0x00}, true, false},
        {{0x80}, false, false},             // system break
        {{0x09, 0x08}, false, false},       // hidden clef
        {{0xBA}, false, false},             // hidden key signature
        {{0x23, 0x80}, false, true},        // time-signature marker
        {{0x23, 0x08}, false, false},       // hidden time signature
        {{0x23, 0x05}, true, false},
        {{0x55, 0x20}, false, false},       // hidden rest
        {{0x1D, 0x20}, true, false},        // a 33-bar rest is not hidden by its count bits
        {{0xFE, 0, 0, 0, 0}, true, true},   // void group
    };
    // The predicates get a pointer without a size, so the first byte must tell them whether there
    // is a second: {0xBA} ends after one. The int cast makes a failure print a number instead of a
    // character.
    for (const Case& c : cases) {
        EXPECT_EQ(isVisibleSymbol(c.record.data()), c.visible) << int(c.record[0]);
        EXPECT_EQ(isMarkerSymbol(c.record.data()), c.marker) << int(c.record[0]);
    }
}

TEST(RecordPredicates, DragAndReplaceRules) {
    const Bytes slur = {0x8E, 0, 0, 64, 0x88}, tuplet = {0x86, 0, 0, 3, 0}, pedal = {0xD6, 0, 0, 0, 0};
    const Bytes note = {0x0C, 0x14, 0, 0, 0, 10}, rest = {0x55, 0}, clef = {0x09, 0}, time = {0x23, 5};
    EXPECT_TRUE(allowsHorizontalDrag(note.data()));
    EXPECT_TRUE(allowsHorizontalDrag(pedal.data()));
    EXPECT_FALSE(allowsHorizontalDrag(tuplet.data()));
    EXPECT_TRUE(allowsVerticalDrag(tuplet.data()));
    EXPECT_FALSE(allowsVerticalDrag(note.data()));
    EXPECT_FALSE(allowsHorizontalDrag(text(11).data()));
    EXPECT_FALSE(allowsVerticalDrag(text(16).data()));
    EXPECT_TRUE(allowsVerticalDrag(text(25).data()));

    EXPECT_TRUE(canReplaceWith(slur.data(), slur.data()));
    // Slur (0x8E) and tuplet (0x86) share the low bits 6, so the upper five decide here. Being of
    // one kind is not enough either: a tuplet is refused even against itself.
    EXPECT_FALSE(canReplaceWith(slur.data(), tuplet.data()));
    EXPECT_FALSE(canReplaceWith(tuplet.data(), tuplet.data()));
    EXPECT_TRUE(canReplaceWith(clef.data(), rest.data()));
    EXPECT_FALSE(canReplaceWith(clef.data(), time.data()));
    EXPECT_TRUE(canReplaceWith(time.data(), time.data()));
    EXPECT_TRUE(canReplaceWith(text(5).data(), text(25).data()));
    EXPECT_FALSE(canReplaceWith(text(5).data(), text(0).data()));
    EXPECT_TRUE(canReplaceWith(text(18).data(), text(19).data()));
    EXPECT_FALSE(canReplaceWith(text(15).data(), text(15).data()));
    EXPECT_TRUE(canReplaceWith(text(0).data(), text(14).data()));
    EXPECT_FALSE(canReplaceWith(text(0).data(), text(12).data()));
}

TEST(RecordPredicates, ClefListIndices) {
    struct Case {
        int type, octave, index, result;
    };
    const std::vector<Case> cases = {
        {1, 0, 0, 0}, {1, 1, 6, 1}, {1, 2, 5, 2}, {1, 4, 4, 4}, {1, 3, 0, 3}, {4, 0, 1, 0},  {5, 2, 2, 2},
        {7, 0, 3, 0}, {7, 1, 12, 0}, {7, 2, 11, 0}, {7, 4, 0, 2}, {0, 0, 7, 0}, {6, 0, 13, 0}, {8, 0, 15, 0},
        {9, 0, 14, 0}, {10, 1, 16, 1}, {11, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Bytes clef = {static_cast<std::uint8_t>(c.type * 8 + 1), static_cast<std::uint8_t>(c.octave)};
        // Preset to a value no row expects, so a match proves that the call wrote the index. After
        // the loop the same value shows that a record that is no clef leaves it alone.
        int index = -5;
        EXPECT_EQ(clefListIndex(clef.data(), index), c.result) << c.type << "/" << c.octave;
        EXPECT_EQ(index, c.index) << c.type << "/" << c.octave;
    }
    int index = -5;
    EXPECT_EQ(clefListIndex(Bytes{0x55, 0}.data(), index), -1);
    EXPECT_EQ(index, -5);
}

TEST(TextRecords, TitleTextsHaveTheLengthOfTheirLayout) {
    const auto wide = makeTitleTextRecord(6, 3);
    ASSERT_TRUE(wide);
    EXPECT_EQ((*wide)[0], 25 * 8 + 7);
    EXPECT_EQ((*wide)[1] + 256 * (*wide)[2], 20);
    EXPECT_EQ(textOfRecord(wide->data(), wide->size()), u"Subtitle");
    const auto narrow = makeTitleTextRecord(5, 2);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(*narrow, (Bytes{0x2F, 9, 0, 0, 0, 0, 'T', 'i', 't', 'l', 'e'}));
    EXPECT_FALSE(makeTitleTextRecord(10, 3));
}

TEST(TextRecords, RelativeAndPageTextsRoundTripTheirText) {
    TextOffsetScale scale;
    const Bytes lyric = makeTextRecord(1, u"la", 3, -500, 1.0, scale);
    EXPECT_EQ(lyric, (Bytes{0x0F, 6, 0, 3, 0xFF, 'l', 0, 'a', 0}));  // -500 clamps to -127
    EXPECT_EQ(textOfRecord(lyric.data(), lyric.size()), u"la");
    const Bytes ending = makeTextRecord(12, u"1.", 0, 30, 1.0, scale, 2);
    EXPECT_EQ(ending[5], 2);
    EXPECT_EQ(ending[1], 7);
    EXPECT_EQ(textOfRecord(ending.data(), ending.size()), u"1.");
    const Bytes title = makeTextRecord(5, u"T", 480, 48, 2.0, scale);
    EXPECT_EQ(title, (Bytes{0x2F, 6, 0, 10, 0, 1, 0, 'T', 0}));
    EXPECT_EQ(textOfRecord(title.data(), title.size()), u"T");

    // The length 7 fits the ten bytes exactly, so it is the subtype 18 that yields no text, not a
    // bad length.
    const Bytes hairpin = {18 * 8 + 7, 7, 0, 0, 0, 20, 40, 0, 20, 10};
    EXPECT_FALSE(textOfRecord(hairpin.data(), hairpin.size()));
    // A length that runs past the record's bytes gives no text.
    EXPECT_FALSE(textOfRecord(lyric.data(), lyric.size() - 1));
}

TEST(TextRecords, RelativeOffsetsKeepTheirMillimetresAtThePageStoresScale) {
    // A page of 300 dots to the inch, as the page store keeps its layout
    // scale: in drawing units, 24 / S of them to a page unit of 0.2 mm. An
    // inch of page units (127) right of and two inches below the anchor is
    // 25 and 50 millimetres (truncated), whatever the scale divisor S.
    for (int divisor : {1, 2}) {
        TextOffsetScale scale;
        // Both divisors give the same ratio to pageUnitFactor: 1016 to 24 for 1, and 508 to 12 for
        // 2. So 127 units are 127 * 24 / 10.16 = 300 dots, and 300 * 25.4 / 300 = 25.4 mm.
        scale.pageScalePercent = 1200.0 / (300.0 / 254.0 * divisor);
        scale.pageUnitFactor = 24.0 / divisor;
        scale.zoom = 1.0;
        scale.lineUnitScale = 25.4 / 300.0;
        const Bytes lyric = makeTextRecord(1, u"la", 127, 254, 1.0, scale);
        EXPECT_EQ(signMagnitude8(lyric[3]), 25) << "divisor " << divisor;
        EXPECT_EQ(signMagnitude8(lyric[4]), 50) << "divisor " << divisor;
        // At a zoom of 2 the same place is twice the pixels.
        scale.zoom = 2.0;
        // -254 at zoom 2 is -25.4 mm, which truncates toward zero to -25; rounding down would give
        // -26.
        const Bytes zoomed = makeTextRecord(1, u"la", -254, 0, 1.0, scale);
        EXPECT_EQ(signMagnitude8(zoomed[3]), -25);
    }
}

}  // namespace
}  // namespace cx
