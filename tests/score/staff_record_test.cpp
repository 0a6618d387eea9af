#include "score/staff_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "score/score_model.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Treble clef, C major, 4/4, a quarter C4, a quarter rest, a barline, system
// break, page break, end.
const Bytes kMinimalStaff = {0x09, 0x00, 0x02, 0x23, 0x05, 0x0C, 0x14, 0x00, 0x00,
                             0x00, 0x0A, 0x55, 0x00, 0x00, 0x80, 0x88, 0x90};

TEST(StaffRecord, LengthsFollowTheFirstBytes) {
    struct Case {
        Bytes record;
        int version;
        int length;
    };
    const std::vector<Case> cases = {
        {{0x00}, 5, 1},                            // barline
        {{0x88}, 5, 1},                            // page break
        {{0x3A}, 5, 1},                            // key signature
        {{0x09, 0x00}, 5, 2},                      // clef
        {{0x23, 0x05}, 5, 2},                      // time signature
        {{0x55, 0x00}, 5, 2},                      // rest
        {{0x1C, 0x14, 0, 0, 0, 1, 2, 3}, 5, 8},   // chord of three heads
        {{0x86, 0x40, 0x00, 0x03, 0x00}, 5, 5},    // tuplet
        {{0xFE, 0x00, 0x00, 0x00, 0x00}, 5, 5},    // void group
        {{0x07, 0x06, 0x00, 0, 0x87, 'a', 0, 'b', 0}, 3, 9},  // two characters, wide layout
        {{0x07, 0x04, 0, 0x87, 'a', 'b'}, 2, 6},               // the same below version 3
    };
    for (const Case& c : cases) {
        EXPECT_EQ(symbolRecordLength(c.record.data(), c.version), c.length) << int(c.record[0]);
        EXPECT_EQ(recordLengthAt(c.record, 0, c.version), c.length);
    }
}

TEST(StaffRecord, RecordsThatRunPastTheStreamHaveNoLength) {
    const Bytes chord = {0x1C, 0x14, 0, 0, 0, 1, 2};        // three heads, one missing
    const Bytes text = {0x07, 0x10, 0x00, 0, 0x87};        // length 16 in a 5-byte stream
    const Bytes textHead = {0x00, 0x07, 0x01};             // length field cut off
    EXPECT_EQ(recordLengthAt(chord, 0, 5), 0);
    EXPECT_EQ(recordLengthAt(text, 0, 5), 0);
    EXPECT_EQ(recordLengthAt(textHead, 1, 5), 0);
    EXPECT_EQ(recordLengthAt(textHead, 1, 2), 0);  // narrow: 1 + 2 = 3 bytes, 2 left
    RecordWalker w(chord, 5);
    EXPECT_TRUE(w.atEnd());
    EXPECT_TRUE(w.truncated());
}

TEST(StaffRecord, TheMinimalStaffDecodes) {
    const std::uint8_t* s = kMinimalStaff.data();
    EXPECT_EQ(recordKind(s), SymbolKind::Clef);
    EXPECT_EQ(clefType(s), kClefTreble);
    EXPECT_EQ(keySignedCount(s[2]), 0);
    EXPECT_EQ(timeNumerator(s + 3), 4);
    EXPECT_EQ(timeDenominatorCode(s + 3), 5);
    const std::uint8_t* note = s + 5;
    EXPECT_EQ(recordKind(note), SymbolKind::Chord);
    EXPECT_EQ(chordHeadCount(note), 1);
    EXPECT_EQ(chordValueCode(note), 5);
    EXPECT_EQ(chordHeadPosition(note, 0), 10);  // middle C under a treble clef
    EXPECT_EQ(restValueCode(s + 11), 5);
    EXPECT_TRUE(isBarlineByte(s[13]));
    EXPECT_TRUE(isSystemBreakByte(s[14]));
    EXPECT_TRUE(isPageBreakByte(s[15]));
    EXPECT_TRUE(isEndOfScoreByte(s[16]));
    EXPECT_FALSE(isPageBreakByte(0x8E));  // a slur
    EXPECT_FALSE(isEndOfScoreByte(0x96));  // a tie
    EXPECT_TRUE(isWellFormedStaffStream(kMinimalStaff, 5));
}

TEST(StaffRecord, KeyBitThreeMeansSharpsAndGroupSpansHaveOneDecoder) {
    EXPECT_EQ(keySignedCount(0x3A), 3);   // three sharps
    EXPECT_EQ(keySignedCount(0x32), -3);  // three flats
    EXPECT_EQ(makeKeySignatureByte(-2), 0x22);
    EXPECT_EQ(makeKeySignatureByte(5), 0x5A);
    const Bytes slur = {0x8E, 0x10, 0x43, 64, 0x88};
    EXPECT_EQ(groupSpan(slur.data()), 0x10 + 256 * 3);
    EXPECT_EQ(groupVoice(slur.data()), 1);
}

TEST(StaffRecord, AWellFormedStreamEndsWithPageBreakAndEnd) {
    EXPECT_TRUE(isWellFormedStaffStream(Bytes{0x88, 0x90}, 5));
    EXPECT_FALSE(isWellFormedStaffStream(Bytes{0x8F, 0x00, 0x00, 0x90}, 5));  // 0x8F is a text record
    EXPECT_FALSE(isWellFormedStaffStream(Bytes{}, 5));
    EXPECT_FALSE(isWellFormedStaffStream(Bytes{0x90}, 5));
    EXPECT_FALSE(isWellFormedStaffStream(Bytes{0x80, 0x88}, 5));
    EXPECT_FALSE(isWellFormedStaffStream(Bytes{0x90, 0x88}, 5));
    EXPECT_FALSE(isWellFormedStaffStream(Bytes{0x88, 0x90, 0x0C}, 5));  // a cut chord after the end
    // A text whose length swallows the closing pair.
    EXPECT_FALSE(isWellFormedStaffStream(Bytes{0x07, 0x01, 0x00, 0x88, 0x90}, 5));
}

}  // namespace
}  // namespace cx
