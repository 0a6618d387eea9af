/*
 * Exercises the byte blocks that hold the staves, the page-start table built from them and the
 * out-of-memory reporting. The first tests work on a bare StaffStreamSet. The page tests put
 * streams into a model, call buildPageStartTable and read the offsets back, so a changed stream
 * needs another build before the table is read. Message boxes land in a RecordingUiBridge that is
 * created before the calls that may report.
 */
#include "score/staff_streams.h"

#include <gtest/gtest.h>

#include <vector>

#include "score/score_model.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(StaffStreams, GrowthKeepsTheSpareBytesInThirtyTwoByteSteps) {
    StaffStreamSet set;
    EXPECT_EQ(set.stream(3), nullptr);
    ASSERT_TRUE(set.reserveExtra(3, 1));
    EXPECT_EQ(set.capacity(3), 160u);  // 1 + 128 spare, rounded up to a step
    // The staff still has length 0, so 32 bytes plus 128 spare need exactly the 160 already there
    // and the block must not grow.
    ASSERT_TRUE(set.reserveExtra(3, 32));
    EXPECT_EQ(set.capacity(3), 160u);  // already room
    for (int i = 0; i < 100; ++i) {
        // 37 is no multiple of 32, so the lengths fall at changing distances from a step. The fill
        // value is the round number, which shows below that old bytes survive regrowth.
        const Bytes chunk(37, static_cast<std::uint8_t>(i));
        ASSERT_TRUE(set.append(3, chunk));
        EXPECT_GE(set.capacity(3), static_cast<std::size_t>(set.length(3)) + kStreamSpareBytes);
        EXPECT_EQ(set.capacity(3) % kStreamGrowthStep, 0u);
    }
    EXPECT_EQ(set.length(3), 3700);
    EXPECT_EQ(set.bytes(3)[3699], 99);
    EXPECT_EQ(set.bytes(3)[0], 0);
}

TEST(StaffStreams, LengthsStayInsideTheBlockAndCopiesAreDeep) {
    StaffStreamSet set;
    ASSERT_TRUE(set.assign(1, Bytes{0x88, 0x90}));
    // Assigning gives exactly 2 + 128 = 130 bytes, without rounding to a step, so even a length of
    // 3 would leave only 127 spare.
    EXPECT_EQ(set.capacity(1), 2u + kStreamSpareBytes);
    EXPECT_THROW(set.setLength(1, 3), std::length_error);  // would eat the spare bytes
    EXPECT_THROW(set.length(65), std::out_of_range);
    StaffStreamSet copy = set;
    copy.stream(1)[0] = 0x80;
    EXPECT_EQ(set.stream(1)[0], 0x88);
    // Staff 2 was never given a stream, so staff 1 takes over its null block.
    set.swapStaves(1, 2);
    EXPECT_EQ(set.stream(1), nullptr);
    EXPECT_EQ(set.length(2), 2);
}

class PageStarts : public ::testing::Test {
protected:
    void SetUp() override { model.clear(); }
    void setStream(int staff, const Bytes& b) { ASSERT_TRUE(model.staffStreams.assign(staff, b)); }
    test::RecordingUiBridge bridge;
    ScoreModel model;
};

TEST_F(PageStarts, PagesBeginAfterEveryPageBreakButTheLast) {
    setStream(0, {0x88, 0x90});
    setStream(1, {0x00, 0x80, 0x88, 0x00, 0x80, 0x88, 0x90});
    buildPageStartTable(model);
    EXPECT_EQ(model.pageCount, 2);
    // The break at offset 2 opens page 2 at offset 3. The break at offset 5 is followed by the end
    // byte, so it opens no third page, and page 2 runs to the stream length, 7.
    EXPECT_EQ(model.pageStarts.at(2, 1), 3);
    // A staff with fewer pages has its later pages start at its end.
    EXPECT_EQ(model.pageStarts.at(2, 0), 2);
    EXPECT_EQ(pageStartOffset(model, 1, 1), 0);
    EXPECT_EQ(pageEndOffset(model, 1, 1), 3);
    EXPECT_EQ(pageEndOffset(model, 2, 1), 7);
    EXPECT_TRUE(bridge.boxes().empty());
}

TEST_F(PageStarts, FourHundredPagesAreTheLimitAndEveryStaffIsStillIndexed) {
    auto pages = [](int n) {
        Bytes b;
        for (int i = 0; i < n; ++i) {
            b.push_back(0x80);
            b.push_back(0x88);
        }
        b.push_back(0x90);
        return b;
    };
    setStream(1, pages(400));
    buildPageStartTable(model);
    EXPECT_EQ(model.pageCount, 400);
    EXPECT_TRUE(bridge.boxes().empty());

    setStream(1, pages(401));
    setStream(2, pages(3));
    buildPageStartTable(model);
    EXPECT_EQ(model.pageCount, 400);
    ASSERT_EQ(bridge.boxes().size(), 1u);
    EXPECT_NE(bridge.boxes()[0].text.find("more pages"), std::string::npos);
    // The staff after the one that overflowed has its own rows, not stale ones.
    EXPECT_EQ(model.pageStarts.at(2, 2), 2);
    EXPECT_EQ(model.pageStarts.at(3, 2), 4);
    // Three pages take 3 * 2 + 1 = 7 bytes and start at 0, 2 and 4; row 4 has no page and holds
    // the length.
    EXPECT_EQ(model.pageStarts.at(4, 2), 7);
}

TEST(OutOfMemoryText, TellsTheShortfallOnlyWhenThereIsOne) {
    EXPECT_EQ(outOfMemoryText(10060, 100, false),
              "Sorry, there is insufficient memory available to complete this task");
    // Only the part of the request above 2^30 bytes counts as shortfall, here 100.
    EXPECT_EQ(outOfMemoryText(10060, (std::int64_t{1} << 30) + 100, false),
              "Sorry, there is insufficient memory available to complete this task - Need 100 bytes more.");
    EXPECT_EQ(outOfMemoryText(10037, (std::int64_t{1} << 30) + 4096, true),
              "Insufficient memory available to load file - Need 4k more. - Notaviewer will now exit.");
}

TEST(AllocOrReportNoMemory, GivesTheBlockOrReportsWithTheCallersTextAndKeepsTheSlot) {
    test::RecordingUiBridge bridge;
    std::unique_ptr<std::uint8_t[]> slot(new std::uint8_t[3]{1, 2, 3});
    ASSERT_TRUE(allocOrReportNoMemory(slot, 100, 10037, false));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Bytes(slot.get(), slot.get() + 100), Bytes(100, 0));
    EXPECT_TRUE(bridge.boxes().empty());

    // More than the machine can give: the caller's text with the shortfall,
    // and the slot as it was.
    const std::uint8_t* held = slot.get();
    const std::size_t huge = std::size_t{1} << 60;
    EXPECT_FALSE(allocOrReportNoMemory(slot, huge, 10037, true));
    EXPECT_EQ(slot.get(), held);
    ASSERT_EQ(bridge.boxes().size(), 1u);
    EXPECT_EQ(bridge.boxes()[0].text, outOfMemoryText(10037, static_cast<std::int64_t>(huge), true));
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // whatever the amount.
    EXPECT_EQ(bridge.boxes()[0].text.rfind("Insufficient memory available to load file - Need ", 0), 0u);

    // Without a message id nothing is shown.
    EXPECT_FALSE(allocOrReportNoMemory(slot, huge, 0, false));
    EXPECT_EQ(bridge.boxes().size(), 1u);
}

}  // namespace
}  // namespace cx
