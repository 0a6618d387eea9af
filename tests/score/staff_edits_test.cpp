// Stream edits that keep the page starts in step, the byte range of a staff
// row on a page, page starts rebuilt from page breaks, moving a row between
// staves and telling an empty staff.
#include "score/staff_edits.h"

#include <gtest/gtest.h>

#include <vector>

#include "score/staff_record.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

class StaffEdits : public ::testing::Test {
protected:
    void SetUp() override {
        model.clear();
        model.staffCount = 3;
        ASSERT_TRUE(model.staffStreams.assign(0, Bytes{0x88, 0x88, 0x90}));
        // Two pages; page 1 has two rows (clef, note | barline | note), page 2 one.
        ASSERT_TRUE(model.staffStreams.assign(1, Bytes{0x09, 0x00, 0x0C, 0x14, 0, 0, 0, 16, 0x00, 0x80,  //
                                                       0x0C, 0x14, 0, 0, 0, 18, 0x80, 0x88,              //
                                                       0x0C, 0x14, 0, 0, 0, 20, 0x80, 0x88, 0x90}));
        ASSERT_TRUE(model.staffStreams.assign(2, Bytes{0x39, 0x00, 0x80, 0x00, 0x80, 0x88, 0x80, 0x88, 0x90}));
        buildPageStartTable(model);
        model.currentPage = 1;
    }
    Bytes stream(int staff) const {
        const auto s = model.stream(staff);
        return Bytes(s.begin(), s.end());
    }

    test::RecordingUiBridge bridge;
    ScoreModel model;
};

TEST_F(StaffEdits, SplicingMovesOnlyThisStaffsLaterPageStarts) {
    ASSERT_EQ(model.pageCount, 2);
    ASSERT_EQ(model.pageStarts.at(2, 1), 18);
    // Deleting the one-byte barline of page 1.
    ASSERT_TRUE(spliceStaffStream(model, 1, 8, 1, {}, 1));
    EXPECT_EQ(model.pageStarts.at(2, 1), 17);
    EXPECT_EQ(model.pageStarts.at(2, 2), 6);
    EXPECT_EQ(model.pageStarts.at(1, 1), 0);
    EXPECT_TRUE(isWellFormedStaffStream(model.stream(1), 5));
    // Inserting a key signature there again.
    const Bytes sharps{makeKeySignatureByte(2)};
    ASSERT_TRUE(spliceStaffStream(model, 1, 2, 0, sharps, 1));
    EXPECT_EQ(model.stream(1)[2], makeKeySignatureByte(2));
    EXPECT_EQ(model.pageStarts.at(2, 1), 18);
    EXPECT_FALSE(spliceStaffStream(model, 1, 40, 0, sharps, 1));  // beyond the stream
}

TEST_F(StaffEdits, RowRangesOfAPage) {
    int start = 0, end = 0;
    barRangeOnPage(model, 1, 0, 1, start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 9);
    barRangeOnPage(model, 1, 1, 1, start, end);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(end, 16);
    barRangeOnPage(model, 2, 0, 1, start, end);
    EXPECT_EQ(start, 18);
    EXPECT_EQ(end, 24);
    // A row the page does not hold is an empty range at the stream's end.
    barRangeOnPage(model, 1, 2, 1, start, end);
    EXPECT_EQ(start, 27);
    EXPECT_EQ(end, 27);
    barRangeOnPage(model, 2, 5, 2, start, end);
    EXPECT_EQ(start, end);
}

TEST_F(StaffEdits, PageStartsRebuiltFromTheStaffsPageBreaks) {
    model.pageStarts.at(2, 1) = 99;
    rebuildStaffPageStarts(model, 1);
    EXPECT_EQ(model.pageStarts.at(1, 1), 0);
    EXPECT_EQ(model.pageStarts.at(2, 1), 18);
}

TEST_F(StaffEdits, MovingARowToAnotherStaff) {
    // Row 1 of page 1 (the note at position 18) goes to staff 2's row 1.
    ASSERT_TRUE(moveBarToStaff(model, 1, 2, 1));
    EXPECT_EQ(stream(2), (Bytes{0x39, 0x00, 0x80, 0x0C, 0x14, 0, 0, 0, 18, 0x00, 0x80, 0x88, 0x80, 0x88, 0x90}));
    EXPECT_EQ(stream(1), (Bytes{0x09, 0x00, 0x0C, 0x14, 0, 0, 0, 16, 0x00, 0x80, 0x80, 0x88,  //
                                0x0C, 0x14, 0, 0, 0, 20, 0x80, 0x88, 0x90}));
    EXPECT_EQ(model.pageStarts.at(2, 1), 12);
    EXPECT_EQ(model.pageStarts.at(2, 2), 12);
    EXPECT_TRUE(isWellFormedStaffStream(model.stream(1), 5));
    EXPECT_TRUE(isWellFormedStaffStream(model.stream(2), 5));
}

TEST_F(StaffEdits, AStaffWithOnlyItsPagesGetsTheRowsItNeedsToTakeOne) {
    ASSERT_TRUE(model.staffStreams.assign(2, Bytes{0x88, 0x88, 0x90}));
    buildPageStartTable(model);
    ASSERT_TRUE(moveBarToStaff(model, 1, 2, 1));
    EXPECT_EQ(stream(2), (Bytes{0x80, 0x0C, 0x14, 0, 0, 0, 18, 0x80, 0x88, 0x88, 0x90}));
    EXPECT_EQ(model.pageStarts.at(2, 2), 9);
    EXPECT_EQ(model.pageStarts.at(2, 1), 12);
    EXPECT_TRUE(isWellFormedStaffStream(model.stream(2), 5));
}

TEST_F(StaffEdits, EmptyStaves) {
    ASSERT_TRUE(model.staffStreams.assign(2, Bytes{0x80, 0x80, 0x88, 0x90}));
    EXPECT_TRUE(isStaffEmpty(model, 2));
    ASSERT_TRUE(model.staffStreams.assign(2, Bytes{}));
    EXPECT_TRUE(isStaffEmpty(model, 2));
    ASSERT_TRUE(model.staffStreams.assign(2, Bytes{0x39, 0x00, 0x80, 0x88, 0x90}));
    EXPECT_FALSE(isStaffEmpty(model, 2));
    EXPECT_FALSE(isStaffEmpty(model, 0));  // the base staff
    EXPECT_FALSE(isStaffEmpty(model, 3));  // beyond the staff count
}

}  // namespace
}  // namespace cx
