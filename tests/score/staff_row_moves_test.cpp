// Moving a staff row of the page to another staff: the chain of single moves,
// pushing and pulling the rows in the way, the messages when no staff is
// free, the target's properties, and that no line is ever lost or joined to
// another one.
#include "score/staff_row_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "score/staff_edits.h"
#include "score/staff_record.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;
// (staff, mark of the line it holds)
using Lines = std::vector<std::pair<int, int>>;

constexpr std::uint8_t kNote = 0x0C;

// The line of staff s in system k is one note whose last byte marks it
// 10 * s + k, so a test can follow where each line went.
int mark(int staff, int system) { return 10 * staff + system; }

void appendNote(Bytes& b, int m) {
    for (std::uint8_t x : {kNote, std::uint8_t(0x14), std::uint8_t(0), std::uint8_t(0), std::uint8_t(0)}) b.push_back(x);
    b.push_back(std::uint8_t(m));
}

// A score whose current page has the given systems, each listing the staves
// with a line there. With `pageBefore` a first page, on which every staff but
// the `newHere` ones has a line (marked 1..), comes before it and the second
// page is current.
void buildScore(ScoreModel& model, int staffCount, const std::vector<std::vector<int>>& systems, bool pageBefore,
                const std::vector<int>& newHere = {}) {
    model.clear();
    model.staffCount = staffCount;
    ASSERT_TRUE(model.staffStreams.assign(0, pageBefore ? Bytes{0x88, 0x88, 0x90} : Bytes{0x88, 0x90}));
    for (int s = 1; s < staffCount; ++s) {
        Bytes b;
        if (pageBefore) {
            if (std::find(newHere.begin(), newHere.end(), s) == newHere.end()) appendNote(b, s);
            b.push_back(0x80);
            b.push_back(0x88);
        }
        for (std::size_t k = 0; k < systems.size(); ++k) {
            if (std::find(systems[k].begin(), systems[k].end(), s) != systems[k].end()) appendNote(b, mark(s, int(k)));
            b.push_back(0x80);
        }
        b.push_back(0x88);
        b.push_back(0x90);
        ASSERT_TRUE(model.staffStreams.assign(s, b));
    }
    buildPageStartTable(model);
    model.currentPage = pageBefore ? 2 : 1;
}

// The marks of the notes in system n of the current page of a staff.
std::vector<int> marksIn(const ScoreModel& model, int staff, int n) {
    int start = 0, end = 0;
    barRangeOnPage(model, model.currentPage, n, staff, start, end);
    std::vector<int> marks;
    const auto stream = model.stream(staff);
    for (int at = start; at < end;) {
        const int length = recordLengthAt(stream, std::size_t(at), model.scoreFileVersion);
        if (length <= 0) break;
        if (stream[std::size_t(at)] == kNote) marks.push_back(stream[std::size_t(at + 5)]);
        at += length;
    }
    return marks;
}

// What the page renderer lays out: a row for every staff with a line in a
// system, system by system in staff order.
std::vector<PageStaffRow> layOutRows(const ScoreModel& model) {
    std::vector<PageStaffRow> rows;
    for (int n = 0; n < 16; ++n)
        for (int s = 1; s < model.staffCount; ++s)
            if (!marksIn(model, s, n).empty()) rows.push_back({n, s});
    return rows;
}

// Each staff of system n with the marks of its line (one entry per note).
Lines linesOf(const ScoreModel& model, int n) {
    Lines lines;
    for (int s = 1; s < model.staffCount; ++s)
        for (int m : marksIn(model, s, n)) lines.emplace_back(s, m);
    return lines;
}

std::vector<int> stavesOf(const std::vector<PageStaffRow>& rows, int group) {
    std::vector<int> staves;
    for (const PageStaffRow& r : rows)
        if (r.group == group) staves.push_back(r.staff);
    return staves;
}

class StaffRowMoves : public ::testing::Test {
protected:
    // A move of the row of `staff` in system `group`; every layout after a
    // step is kept as the staves the system shows.
    StaffRowMove moveOf(int group, int staff) {
        const std::vector<PageStaffRow> rows = layOutRows(model);
        int row = -1;
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[std::size_t(i)].group == group && rows[std::size_t(i)].staff == staff) row = i;
        EXPECT_GE(row, 0) << "no row of staff " << staff << " in system " << group;
        StaffRowMove move{model, rows, row, {}};
        move.hooks.refreshRows = [this, group](std::vector<PageStaffRow>& r) {
            r = layOutRows(model);
            steps.push_back(stavesOf(r, group));
        };
        move.hooks.markUnsaved = [this] { ++unsavedMarks; };
        return move;
    }

    test::RecordingUiBridge bridge;
    ScoreModel model;
    std::vector<std::vector<int>> steps;
    int unsavedMarks = 0;
};

struct ChainCase {
    std::string name;
    int staffCount;
    std::vector<int> shown;  // staves of the system with a line
    int from;
    int to;
    Lines expected;                       // (staff, mark) afterwards
    std::vector<std::vector<int>> steps;  // the staves shown after each step
};

TEST_F(StaffRowMoves, ChainsOfSingleMoves) {
    const std::vector<ChainCase> cases = {
        {"down past the row below it", 7, {1, 2, 3}, 2, 4, {{1, 10}, {4, 20}, {5, 30}}, {{1, 2, 5}, {1, 4, 5}}},
        {"down by one pushes the rows below", 7, {1, 2, 3}, 1, 2, {{2, 10}, {3, 20}, {4, 30}},
         {{1, 2, 4}, {1, 3, 4}, {2, 3, 4}}},
        {"down onto a free staff", 7, {1, 3}, 1, 2, {{2, 10}, {3, 30}}, {{2, 3}}},
        {"up pulls the rows above", 7, {3, 4, 5}, 5, 3, {{1, 30}, {2, 40}, {3, 50}}, {{1, 4, 5}, {1, 2, 5}, {1, 2, 3}}},
        {"up onto a free staff", 7, {2, 4}, 4, 3, {{2, 20}, {3, 40}}, {{2, 3}}},
        {"down with too few free staves", 7, {1, 2, 3}, 2, 6, {{1, 10}, {2, 20}, {3, 30}}, {}},
        {"down with every staff taken", 4, {1, 2, 3}, 1, 3, {{1, 10}, {2, 20}, {3, 30}}, {}},
        {"up to where staff 0 would be needed", 5, {2, 3}, 3, 1, {{2, 20}, {3, 30}}, {}},
        {"the staff the row already shows", 7, {1, 2, 3}, 2, 2, {{1, 10}, {2, 20}, {3, 30}}, {}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear();
        buildScore(model, c.staffCount, {c.shown}, false);
        StaffRowMove move = moveOf(0, c.from);
        moveStaffRow(move, c.from, c.to);
        EXPECT_EQ(linesOf(model, 0), c.expected);
        EXPECT_EQ(steps, c.steps);
        for (int s = 0; s < c.staffCount; ++s) EXPECT_TRUE(isWellFormedStaffStream(model.stream(s), 5)) << s;
    }
    EXPECT_TRUE(bridge.texts().empty());
}

TEST_F(StaffRowMoves, OnlyTheClickedSystemOfThePageMoves) {
    // Three systems on the second page; the middle one's row of staff 2 goes
    // to staff 4. The first page and the other systems keep their lines.
    buildScore(model, 6, {{1, 2}, {1, 2, 3}, {2, 3}}, true);
    const Bytes before1 = Bytes(model.stream(1).begin(), model.stream(1).end());
    StaffRowMove move = moveOf(1, 2);
    moveStaffRow(move, 2, 4);
    EXPECT_EQ(linesOf(model, 1), (Lines{{1, 11}, {4, 21}, {5, 31}}));
    EXPECT_EQ(linesOf(model, 0), (Lines{{1, 10}, {2, 20}}));
    EXPECT_EQ(linesOf(model, 2), (Lines{{2, 22}, {3, 32}}));
    EXPECT_EQ(Bytes(model.stream(1).begin(), model.stream(1).end()), before1);
    // The first page's lines stay where they were, and the page starts follow.
    model.currentPage = 1;
    EXPECT_EQ(linesOf(model, 0), (Lines{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
    for (int s = 1; s < 6; ++s) {
        ScoreModel copy;
        copy.staffCount = model.staffCount;
        copy.staffStreams = model.staffStreams;
        buildPageStartTable(copy);
        EXPECT_EQ(copy.pageStarts.at(2, s), model.pageStarts.at(2, s)) << s;
    }
    EXPECT_GT(unsavedMarks, 0);
}

struct TransferCase {
    std::string name;
    int staffCount;
    std::vector<int> shown;
    int clicked;  // the staff of the clicked row
    int s;
    int t;
    Lines expected;
    std::string message;  // "" for none
};

TEST_F(StaffRowMoves, PushingAndPullingTheRowsInTheWay) {
    // On a page after the first, so that no staff begins here.
    const std::vector<TransferCase> cases = {
        {"push the rows after into free staves", 6, {1, 2, 3}, 1, 1, 2, {{2, 11}, {3, 21}, {4, 31}}, ""},
        {"push as far as the gap needs", 7, {1, 2, 4}, 1, 1, 3, {{3, 11}, {4, 21}, {5, 41}}, ""},
        {"pull the rows before into free staves", 6, {3, 4, 5}, 5, 5, 4, {{2, 31}, {3, 41}, {4, 51}}, ""},
        {"no free staff after", 4, {1, 2, 3}, 1, 1, 2, {{1, 11}, {2, 21}, {3, 31}},
         "There are no free instruments left to push the following staves into."},
        {"no free staff before", 4, {1, 2, 3}, 3, 3, 2, {{1, 11}, {2, 21}, {3, 31}},
         "There are no free instruments left to push the previous staves into."},
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear();
        steps.clear();
        buildScore(model, c.staffCount, {{}, c.shown}, true);
        StaffRowMove move = moveOf(1, c.clicked);
        transferStaffRow(move, c.s, c.t);
        EXPECT_EQ(linesOf(model, 1), c.expected);
        if (c.message.empty()) {
            EXPECT_TRUE(bridge.texts().empty());
            EXPECT_EQ(steps.size(), 1u);
        } else {
            EXPECT_EQ(bridge.texts(), std::vector<std::string>{c.message});
            // A refused step leaves the rows as they were and lays out nothing.
            EXPECT_TRUE(steps.empty());
            EXPECT_EQ(stavesOf(move.rows, 1), c.shown);
        }
    }
}

TEST_F(StaffRowMoves, AnEmptyTargetTakesTheMovedStaffsPropertiesOneWithContentKeepsItsOwn) {
    buildScore(model, 6, {{1, 2, 3, 4}, {1, 2}}, false);
    // Staff 5 holds nothing at all; staff 4 has a line in the first system.
    StaffProperties& p = model.staves;
    p.staffTabTypes[2] = 6;
    p.staffTabFlags[2] = 1;
    p.staffAttrB[2] = 1;
    p.staffAttrE[2] = 7;
    p.staffTabTypes[4] = 5;
    StaffRowMove toEmpty = moveOf(1, 2);
    transferStaffRow(toEmpty, 2, 5);
    EXPECT_EQ(linesOf(model, 1), (Lines{{1, 11}, {5, 21}}));
    EXPECT_EQ(p.staffTabTypes[5], 6);
    EXPECT_EQ(p.staffTabFlags[5], 1);
    EXPECT_EQ(p.staffAttrB[5], 1);
    EXPECT_EQ(p.staffAttrE[5], 7);

    StaffRowMove toUsed = moveOf(1, 5);
    transferStaffRow(toUsed, 5, 4);
    EXPECT_EQ(linesOf(model, 1), (Lines{{1, 11}, {4, 21}}));
    EXPECT_EQ(p.staffTabTypes[4], 5);
    EXPECT_EQ(p.staffTabFlags[4], 0);
}

struct ExchangeCase {
    std::string name;
    int staffCount;
    bool pageBefore;
    std::vector<int> newHere;
    std::vector<std::vector<int>> systems;
    int group;
    int clicked;
    int s;
    int t;
    std::string message;
};

TEST_F(StaffRowMoves, OnTheFirstPageStavesAreExchangedAndNoLineJoinsAnother) {
    // Where the staves begin on this page they change places instead of
    // pushing rows; whatever the path, every line is kept, and no staff gets
    // two lines in one system.
    const std::vector<ExchangeCase> cases = {
        {"onto a staff that the system shows", 5, false, {}, {{1, 2, 3}, {1, 2, 3}}, 0, 1, 1, 3, ""},
        {"earlier systems reordered by exchanges", 5, false, {}, {{1, 2}, {1, 3}}, 1, 1, 1, 3, ""},
        {"the staff in the way changes places with the target", 5, false, {}, {{1, 3, 4}, {1, 2, 3, 4}}, 1, 1, 1, 3,
         ""},
        {"the staff in the way is the target", 4, true, {2}, {{1, 2, 3}}, 0, 1, 1, 2,
         "There are no free instruments left to push the following staves into."},
        {"the staff in the way is the target, upwards", 4, true, {2}, {{1, 2, 3}}, 0, 3, 3, 2,
         "There are no free instruments left to push the previous staves into."},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear();
        buildScore(model, c.staffCount, c.systems, c.pageBefore, c.newHere);
        std::vector<int> before;
        for (int n = 0; n < int(c.systems.size()); ++n)
            for (const auto& [staff, m] : linesOf(model, n)) before.push_back(m);
        StaffRowMove move = moveOf(c.group, c.clicked);
        transferStaffRow(move, c.s, c.t);
        std::vector<int> after;
        for (int n = 0; n < int(c.systems.size()); ++n)
            for (const auto& [staff, m] : linesOf(model, n)) {
                EXPECT_EQ(marksIn(model, staff, n).size(), 1u) << "staff " << staff << " system " << n;
                after.push_back(m);
            }
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        if (c.message.empty()) EXPECT_TRUE(bridge.texts().empty());
        else EXPECT_EQ(bridge.texts(), std::vector<std::string>{c.message});
        for (int s = 0; s < c.staffCount; ++s) EXPECT_TRUE(isWellFormedStaffStream(model.stream(s), 5)) << s;
    }
}

TEST_F(StaffRowMoves, ExchangesThatCannotRestoreTheOrderStopAndSaySoOnce) {
    // Staff 3 begins in the third system. Exchanging the earlier parts of
    // staves 1 and 3 puts the second system out of order, and the exchanges
    // that follow only swing staves 2 and 4 to and fro.
    buildScore(model, 5, {{}, {1, 2, 4}, {1, 3}}, false);
    StaffRowMove move = moveOf(2, 1);
    transferStaffRow(move, 1, 3);
    EXPECT_EQ(bridge.texts(),
              std::vector<std::string>{
                  "The staves cannot be shifted around to produce a suitable layout - output may look corrupted."});
    // What the passes did stays, the page is laid out and marked changed;
    // no line is lost and none shares a row with another.
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_GT(unsavedMarks, 0);
    std::vector<int> marks;
    for (int n = 0; n < 3; ++n)
        for (const auto& [staff, m] : linesOf(model, n)) {
            EXPECT_EQ(marksIn(model, staff, n).size(), 1u) << staff << " " << n;
            marks.push_back(m);
        }
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, (std::vector<int>{11, 12, 21, 32, 41}));
}

}  // namespace
}  // namespace cx
