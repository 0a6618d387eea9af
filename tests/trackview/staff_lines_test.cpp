// Staff lines of the clefs: line pitches, ranges, the recorded lines and the
// ledger ranges of notes outside the staff.
#include <gtest/gtest.h>

#include "trackview/staff_lines.h"

namespace cx {
namespace {

TEST(StaffLines, LinePitchesAndRangesOfTheClefs) {
    const struct {
        int clef;
        int lines[5];
        int low, high;
    } cases[] = {
        {1, {67, 70, 74, 77, 81}, 67, 81}, {2, {64, 67, 71, 74, 77}, 64, 77}, {3, {61, 64, 68, 71, 74}, 61, 74},
        {4, {57, 61, 64, 68, 71}, 57, 71}, {5, {54, 57, 61, 64, 68}, 53, 67}, {6, {50, 54, 57, 61, 64}, 50, 64},
        {7, {47, 50, 54, 57, 61}, 47, 61}, {8, {43, 47, 50, 53, 57}, 43, 57}, {99, {64, 67, 71, 74, 77}, 64, 77},
    };
    for (const auto& c : cases) {
        int lines = 0;
        for (int p = 30; p < 100; ++p) lines += isStaffLinePitch(c.clef, 0, p) ? 1 : 0;
        EXPECT_EQ(lines, 5) << "clef " << c.clef;
        for (int p : c.lines) EXPECT_TRUE(isStaffLinePitch(c.clef, 0, p)) << "clef " << c.clef << " pitch " << p;
        int low = 0, high = 0;
        staffLinePitchRange(c.clef, 0, low, high);
        EXPECT_EQ(low, c.low) << c.clef;
        EXPECT_EQ(high, c.high) << c.clef;
        // The spelling offset moves everything down by k.
        staffLinePitchRange(c.clef, 2, low, high);
        EXPECT_EQ(low, c.low - 2);
        EXPECT_TRUE(isStaffLinePitch(c.clef, 2, c.lines[0] - 2));
    }
    // The alto clef's bottom line is 54 (on the F row), not 53.
    EXPECT_TRUE(isStaffLinePitch(5, 0, 54));
    EXPECT_FALSE(isStaffLinePitch(5, 0, 53));
    // The grand staff has both staves' lines and the range of both.
    int lines = 0;
    for (int p = 30; p < 100; ++p) lines += isStaffLinePitch(12, 0, p) ? 1 : 0;
    EXPECT_EQ(lines, 10);
    int low = 0, high = 0;
    staffLinePitchRange(12, 0, low, high);
    EXPECT_EQ(low, 43);
    EXPECT_EQ(high, 77);
}

TEST(StaffLines, TheRecordKeepsTopSecondAndBottomLines) {
    StaffLineRecord r;
    for (int p : {64, 67, 71, 74, 77}) recordStaffLineY(2, 0, p, 1000 - p, r);
    EXPECT_EQ(r.y[kStaffTopLine], 1000 - 77);
    EXPECT_EQ(r.y[kStaffSecondLine], 1000 - 67);
    EXPECT_EQ(r.y[kStaffBottomLine], 1000 - 64 - 1);
    EXPECT_EQ(r.y[kLowerStaffTopLine], -1);
    StaffLineRecord g;
    for (int p : {43, 47, 50, 53, 57, 64, 67, 71, 74, 77}) recordStaffLineY(12, 0, p, 1000 - p, g);
    EXPECT_EQ(g.y[kStaffTopLine], 1000 - 77);
    EXPECT_EQ(g.y[kLowerStaffTopLine], 1000 - 57);
    EXPECT_EQ(g.y[kLowerStaffFourthLine], 1000 - 53);
    EXPECT_EQ(g.y[kLowerStaffBottomLine], 1000 - 43 - 1);
}

TEST(StaffLines, LedgerRangesOfNotesOutsideTheStaff) {
    const struct {
        int clef, k, pitch;
        int low, high;  // -100: left as it was
    } cases[] = {
        {2, 0, 60, 60, 63},      // C4 below the treble staff
        {2, 0, 61, 60, 63},      // C#4: the sharp's ledger reaches its letter
        {2, 0, 81, 78, 81},      // A5 above
        {2, 0, 82, 78, 83},      // Bb5: the flat's ledger reaches its letter
        {2, 0, 70, -100, -100},  // inside: unchanged
        {12, 0, 60, 58, 60},     // grand staff: C4 in the gap
        {12, 0, 62, 61, 63},     // D4 in the upper half of the gap
        {8, 0, 40, 40, 42},
    };
    for (const auto& c : cases) {
        int low = -100, high = -100, parity = -1;
        ledgerRangeForPitch(c.clef, c.k, c.pitch, low, high, parity);
        EXPECT_EQ(low, c.low) << c.clef << " " << c.pitch;
        EXPECT_EQ(high, c.high) << c.clef << " " << c.pitch;
        EXPECT_EQ(parity, 1);  // k = 0: two octaves' worth of steps is even
    }
    int low = 0, high = 0, parity = -1;
    ledgerRangeForPitch(2, 1, 70, low, high, parity);
    EXPECT_EQ(parity, 1);  // 2 octaves + step of C (0)
    ledgerRangeForPitch(2, 2, 70, low, high, parity);
    EXPECT_EQ(parity, 0);  // 2 + 0 + 1 = 3
}

}  // namespace
}  // namespace cx
