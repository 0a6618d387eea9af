// The pages of the score: the time signature in force where a page begins,
// whether a staff holds anything before it, and removing a page.
#include <gtest/gtest.h>

#include <vector>

#include "score/score_model.h"
#include "score/score_pages.h"
#include "score/staff_record.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ScorePagesTest : public ::testing::Test {
protected:
    void TearDown() override { scoreModel().clear(); }

    static void setStaves(const std::vector<Bytes>& staves) {
        ScoreModel& m = scoreModel();
        m.clear();
        m.staffCount = int(staves.size());
        for (int s = 0; s < m.staffCount; ++s) ASSERT_TRUE(m.staffStreams.assign(s, staves[std::size_t(s)]));
        buildPageStartTable(m);
        m.currentPage = 1;
    }
    static Bytes stream(int staff) {
        const auto s = scoreModel().stream(staff);
        return Bytes(s.begin(), s.end());
    }
};

TEST_F(ScorePagesTest, TheTimeSignatureInForceAtAPageStartIsTheLatestBeforeIt) {
    const Bytes base{0x88, 0x88, 0x90};
    // Staff 1: 3/4 at system 1; staff 2: 6/8 at system 1 after one barline.
    // A marker (second byte 0x80) never counts.
    const Bytes one{0x23, 0x05, 0x80, 0x13, 0x05, 0x80, 0x88, 0x03, 0x80, 0x80, 0x88, 0x90};
    const Bytes two{0x23, 0x05, 0x80, 0x00, 0x33, 0x04, 0x80, 0x88, 0x80, 0x88, 0x90};
    setStaves({base, one, two});
    ASSERT_EQ(scoreModel().pageCount, 2);
    EXPECT_EQ(timeSignatureBeforePage(scoreModel()), (PageTimeSignature{-1, -1}));
    scoreModel().currentPage = 2;
    EXPECT_EQ(timeSignatureBeforePage(scoreModel()), (PageTimeSignature{6, 4}));
    // At an equal position the later staff wins.
    const Bytes three{0x23, 0x05, 0x80, 0x00, 0x13, 0x06, 0x80, 0x88, 0x80, 0x88, 0x90};
    setStaves({base, two, three});
    scoreModel().currentPage = 2;
    EXPECT_EQ(timeSignatureBeforePage(scoreModel()), (PageTimeSignature{2, 6}));
}

TEST_F(ScorePagesTest, AStaffStartsOnAPageWhenOnlyBreaksComeBeforeIt) {
    const Bytes base{0x88, 0x88, 0x90};
    const Bytes empty{0x80, 0x88, 0x0C, 0x14, 0, 0, 0, 0x10, 0x80, 0x88, 0x90};
    const Bytes full{0x09, 0x00, 0x80, 0x88, 0x80, 0x88, 0x90};
    setStaves({base, empty, full});
    scoreModel().currentPage = 2;
    EXPECT_FALSE(staffHasContentBeforePage(scoreModel(), 1));
    EXPECT_TRUE(staffHasContentBeforePage(scoreModel(), 2));
    scoreModel().currentPage = 1;
    EXPECT_FALSE(staffHasContentBeforePage(scoreModel(), 2));
}

TEST_F(ScorePagesTest, RemovingAPageMovesTheLaterPagesDownInEveryStream) {
    const Bytes base{0x88, 0x88, 0x88, 0x90};
    const Bytes staff{0x09, 0x00, 0x80, 0x88, 0x0C, 0x14, 0, 0, 0, 0x10, 0x80, 0x88, 0x55, 0x00, 0x80, 0x88, 0x90};
    setStaves({base, staff});
    ScoreModel& m = scoreModel();
    ASSERT_EQ(m.pageCount, 3);
    for (int p = 1; p <= 3; ++p) m.pageEntries[std::size_t(p)].key = 100 + p;

    // The middle page: the third becomes the second.
    m.currentPage = 2;
    ASSERT_TRUE(removePageFromStreams(m, 2));
    EXPECT_EQ(m.pageCount, 2);
    EXPECT_EQ(m.currentPage, 2);
    EXPECT_EQ(stream(1), (Bytes{0x09, 0x00, 0x80, 0x88, 0x55, 0x00, 0x80, 0x88, 0x90}));
    EXPECT_EQ(stream(0), (Bytes{0x88, 0x88, 0x90}));
    EXPECT_EQ(pageStartOffset(m, 2, 1), 4);
    EXPECT_EQ(m.pageEntries[2].key, 103);
    EXPECT_EQ(m.pageEntries[3].key, -1);

    // The last page: the page before ends the stream with its page break and the end.
    ASSERT_TRUE(removePageFromStreams(m, 2));
    EXPECT_EQ(m.pageCount, 1);
    EXPECT_EQ(m.currentPage, 1);
    EXPECT_EQ(stream(1), (Bytes{0x09, 0x00, 0x80, 0x88, 0x90}));
    EXPECT_EQ(stream(0), (Bytes{0x88, 0x90}));
    EXPECT_TRUE(isWellFormedStaffStream(m.stream(1), kLatestScoreFileVersion));
    // The only page is never removed here (closing the score does that).
    EXPECT_FALSE(removePageFromStreams(m, 1));
}

TEST(ScorePageTexts, DecimalNumbers) {
    EXPECT_EQ(formatDecimal(0), u"0");
    EXPECT_EQ(formatDecimal(1000000000), u"1000000000");
    EXPECT_EQ(formatDecimal(42), u"42");
}

}  // namespace
}  // namespace cx
