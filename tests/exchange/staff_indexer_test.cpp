// Indexing systems and pages before an export.
#include <gtest/gtest.h>

#include <sstream>

#include "exchange/niff_writer_error.h"
#include "exchange/staff_indexer.h"
#include "fuzz/staff_reader_walk.h"
#include "score/score_model.h"
#include "tests/exchange/score_file_fixtures.h"
#include "tests/exchange/staff_reader_fixtures.h"

namespace cx {
namespace {

using FileExporting::CTimeSig;
using test::StreamBytes;

std::string str(const CBeatCounter& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string queue(const TimeSignatureQueue& q) {
    std::string s;
    for (const CTimeSig& t : q) s += (s.empty() ? "" : " ") + str(t);
    return s;
}

// Two systems on two pages. Staff 1: 3/4 and a position pair in system 0,
// two dotted halves; one in system 1. Staff 2: two dotted-half rests; a 6/8
// time signature and one rest in system 1. Staff 3 is empty.
std::unique_ptr<ScoreModel> twoPageScore() {
    const StreamBytes staff0 = test::concat(
        {test::textRecord(5, {0, 0, 0, 0}, u"T"), {0x88}, test::textRecord(20, {0, 0, 0, 0}, u"2"), {0x88, 0x90}});
    const StreamBytes staff1 = test::concat({
        {0x09, 0x00, 0x1B, 0x05},
        test::textRecord(16, {100, 0, 200, 0}, u""),
        {0x0C, 0x58, 0, 0, 0, 0x0E, 0x00, 0x0C, 0x58, 0, 0, 0, 0x0E, 0x00, 0x80, 0x88},
        {0x0C, 0x58, 0, 0, 0, 0x0E, 0x00, 0x80, 0x88, 0x90},
    });
    const StreamBytes staff2 = {0x39, 0x00, 0x65, 0x01, 0x00, 0x65, 0x01, 0x00, 0x80, 0x88,
                                0x33, 0x04, 0x65, 0x01, 0x00, 0x80, 0x88, 0x90};
    const StreamBytes staff3 = {0x80, 0x88, 0x80, 0x88, 0x90};
    return test::makeScore({staff0, staff1, staff2, staff3});
}

TEST(StaffIndexer, SystemsPagesAndTheirTimeSignatures) {
    auto score = twoPageScore();
    CNVReaderIndexer index(*score);
    index.Build();
    ASSERT_EQ(index.entries.size(), 6u);
    EXPECT_EQ(index.systemBreakCount, 2);
    EXPECT_EQ(index.pageBreakCount, 2);
    EXPECT_EQ(index.TotalBars(), 3);
    EXPECT_EQ(index.pageStarts, (std::vector<std::size_t>{0, 10}));
    EXPECT_EQ(index.PageStart(1), 10u);
    EXPECT_THROW(index.PageStart(2), CNiffWriterError);
    EXPECT_EQ(index.SystemsOnPage(0), 1);
    EXPECT_EQ(index.SystemsOnPage(1), 1);
    EXPECT_EQ(index.SystemsOnPage(2), 0);

    struct Want {
        int system, staff, page, firstRecord, startBar, bars;
        std::string duration, start, startTs, bars_, placement;
    } wants[] = {
        {0, 1, 0, 0, 1, 2, "3/2", "0/1", "3/4", "3/4 0/1", "100 200"},
        {1, 1, 1, 27, 3, 1, "3/4", "3/2", "6/8", "6/8", "100 200"},
        {0, 2, 0, 0, 1, 2, "3/2", "0/1", "3/4", "3/4 0/1", "100 200"},
        {1, 2, 1, 10, 3, 1, "3/4", "3/2", "6/8", "6/8", "100 200"},
        {0, 3, 0, 0, 1, 0, "0/1", "0/1", "3/4", "3/4 0/1", "100 200"},
        {1, 3, 1, 2, 1, 0, "0/1", "3/2", "6/8", "6/8", "100 200"},
    };
    // The last position pair read stays in force, for the later systems and
    // the later staves.
    for (const Want& w : wants) {
        const SystemStaffEntry* e = index.FindEntry(w.system, w.staff);
        ASSERT_NE(e, nullptr) << w.system << " " << w.staff;
        const std::string where = std::to_string(w.system) + "/" + std::to_string(w.staff);
        EXPECT_EQ(e->page, w.page) << where;
        EXPECT_EQ(e->firstRecord, static_cast<std::size_t>(w.firstRecord)) << where;
        EXPECT_EQ(e->startBarNumber, w.startBar) << where;
        EXPECT_EQ(e->barCount, w.bars) << where;
        EXPECT_EQ(str(e->duration), w.duration) << where;
        EXPECT_EQ(str(e->startPosition), w.start) << where;
        EXPECT_EQ(str(e->startTimeSignature), w.startTs) << where;
        EXPECT_EQ(queue(e->barTimeSignatures), w.bars_) << where;
        EXPECT_EQ(std::to_string(e->placementX) + " " + std::to_string(e->placementY), w.placement) << where;
    }
    EXPECT_EQ(index.FindEntry(1, 2, 0), nullptr);
    EXPECT_EQ(index.FirstStaffWithContent(1)->staff, 1);
    EXPECT_EQ(str(index.EntryDuration(2, 1)), "3/4");
    EXPECT_THROW(index.EntryDuration(4, 0), CNiffWriterError);
    EXPECT_EQ(index.FindEntry(0, 2)->BarTimeSignature(5).CompareExact(CTimeSig::NoChange()), 0);
}

TEST(StaffIndexer, ChangesInLaterBarsReachEveryStaffAndTheNextSystem) {
    // Three bars; staff 1 writes 2/4 and staff 2 writes 6/8 in bar 3: the
    // higher staff wins, for every staff, and the next system starts in 6/8.
    const StreamBytes staff1 = {0x00, 0x00, 0x13, 0x05, 0x00, 0x80, 0x00, 0x80, 0x88, 0x90};
    const StreamBytes staff2 = {0x00, 0x00, 0x33, 0x04, 0x00, 0x80, 0x00, 0x80, 0x88, 0x90};
    auto score = test::makeScore({{0x88, 0x90}, staff1, staff2});
    CNVReaderIndexer index(*score);
    index.Build();
    for (int staff : {1, 2}) {
        const SystemStaffEntry* first = index.FindEntry(0, staff);
        EXPECT_EQ(queue(first->barTimeSignatures), "0/1 0/1 6/8");
        EXPECT_EQ(str(first->duration), "11/4");
        EXPECT_EQ(str(first->startTimeSignature), "4/4");
        const SystemStaffEntry* second = index.FindEntry(1, staff);
        EXPECT_EQ(str(second->startTimeSignature), "6/8");
        EXPECT_EQ(str(second->startPosition), "11/4");
        EXPECT_EQ(str(second->duration), "3/4");
    }
    EXPECT_EQ(index.TotalBars(), 4);

    // A reader given an entry's queue reads that system in its own time.
    CNVReader reader(*score);
    reader.Reset(index.FindEntry(0, 1)->barTimeSignatures);
    reader.AttachAt(index.FindEntry(0, 1)->firstRecord, 1);
    reader.Read(0);
    EXPECT_EQ(str(reader.timing.barStart), "11/4");
    EXPECT_EQ(str(reader.timing.timeSignature), "6/8");
}

TEST(StaffIndexer, OneStaffScoresAndStavesThatDisagree) {
    auto single = test::makeScore({{0x88, 0x88, 0x90}});
    CNVReaderIndexer none(*single);
    none.Build();
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(none.TotalBars(), 0);
    EXPECT_TRUE(none.pageStarts.empty());

    // Staff 2 has a system that staff 1 lacks.
    auto uneven = test::makeScore({{0x88, 0x90}, {0x00, 0x80, 0x88, 0x90}, {0x00, 0x80, 0x00, 0x80, 0x88, 0x90}});
    CNVReaderIndexer broken(*uneven);
    EXPECT_THROW(broken.Build(), CNiffWriterError);

    // Staff 0 with more pages than the music staves: only as many page
    // starts as the music has pages are kept.
    auto morePages = test::makeScore({{0x88, 0x88, 0x88, 0x90}, {0x00, 0x80, 0x88, 0x90}});
    CNVReaderIndexer pages(*morePages);
    pages.Build();
    EXPECT_EQ(pages.pageStarts, (std::vector<std::size_t>{0}));

    // The longest staff of a system must not have fewer bars than a shorter
    // one before it.
    auto score = twoPageScore();
    CNVReaderIndexer index(*score);
    index.Build();
    index.FindEntry(0, 2)->duration = CBeatCounter(2, 1);
    index.FindEntry(0, 2)->barCount = 1;
    int bars = 0;
    EXPECT_THROW(index.LongestStaffOfSystem(0, bars), CNiffWriterError);
    index.FindEntry(0, 2)->barCount = 4;
    EXPECT_EQ(str(index.LongestStaffOfSystem(0, bars)), "2/1");
    EXPECT_EQ(bars, 4);
}

TEST(StaffIndexer, ScoresOfTheScoreFileTestsWalkCleanly) {
    for (auto load : {&test::loadMinimalScore, &test::loadLargerScore}) {
        load();
        const ReaderWalkResult result = walkScoreWithReaders(scoreModel());
        EXPECT_TRUE(result.indexed);
        EXPECT_EQ(result.failures, 0);
        EXPECT_GT(result.systemsRead, 0);
    }
    scoreModel().clear();
}

}  // namespace
}  // namespace cx
