// The score undo ring: its capacity of 101 steps, the view state each step
// keeps beside its snapshot, Undo saving the present state first when the
// running command took no step, Redo, and a change taken back (the dialog
// of a symbol just placed cancelled) leaving the steps as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/app_state.h"
#include "score/score_model.h"
#include "exchange/score_undo_steps.h"
#include "score/staff_record.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

class ScoreUndoRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        appState().makerAppDataFolder = dir.path() / "Quillmark";
        scoreUndoRing() = ScoreUndoRing{};
        // One staff of one page whose first note's head stands at a position
        // that marks the state.
        ScoreModel& m = scoreModel();
        m.clear();
        m.staffCount = 2;
        const std::vector<std::uint8_t> base{0x88, 0x90};
        const std::vector<std::uint8_t> staff{0x09, 0x00, 0x0C, 0x14, 0x00, 0x00, 0x00, 0x10, 0x80, 0x88, 0x90};
        ASSERT_TRUE(m.staffStreams.assign(0, base));
        ASSERT_TRUE(m.staffStreams.assign(1, staff));
        m.staves.staffTabTypes[1] = 5;
        m.gPageWidth = m.scorePageWidth = 1050;
        m.gPageHeight = m.scorePageHeight = 1485;
        buildPageStartTable(m);
        m.currentPage = 1;
    }
    void TearDown() override {
        scoreModel().clear();
        scoreUndoRing() = ScoreUndoRing{};
        appState().makerAppDataFolder.clear();
    }

    static void mark(int value) { scoreModel().stream(1)[7] = static_cast<std::uint8_t>(value); }
    static int marked() { return scoreModel().stream(1)[7]; }
    static ScoreUndoSlot view(int scroll, int page = 1) {
        ScoreUndoSlot v;
        v.scrollX = scroll;
        v.scrollY = 2 * scroll;
        v.page = page;
        v.caretSymbol = scroll % 7;
        v.selection = {std::int16_t(scroll), std::int16_t(scroll + 1)};
        v.headFlags[std::size_t(scroll % 31)] = 1;
        return v;
    }
    // A command: its step before the change, the change, its end.
    static void command(int value) {
        pushScoreUndo(view(marked()));
        scoreUndoRing().undoPointTaken = true;
        mark(value);
    }

    test::TempDir dir;
};

TEST_F(ScoreUndoRingTest, AFullRingHolds101StepsAndDropsTheOldest) {
    EXPECT_FALSE(canUndoScore());
    for (int i = 1; i <= 101; ++i) command(i);
    EXPECT_EQ(scoreUndoRing().span, 101);
    for (int k = 100; k >= 0; --k) {
        const auto restored = undoScore(view(999));
        ASSERT_TRUE(restored) << k;
        EXPECT_EQ(marked(), k == 0 ? 0x10 : k);
        EXPECT_EQ(*restored, view(k == 0 ? 0x10 : k));
    }
    EXPECT_FALSE(canUndoScore());
    EXPECT_FALSE(undoScore(view(999)));

    // One more push than the ring holds: the first state is gone.
    clearUndoHistory();
    mark(0x10);
    for (int i = 1; i <= 102; ++i) command(i);
    int undone = 0;
    while (undoScore(view(999))) ++undone;
    EXPECT_EQ(undone, 101);
    EXPECT_EQ(marked(), 1);
}

TEST_F(ScoreUndoRingTest, UndoKeepsThePresentStateForRedoWhenTheCommandTookNoStep) {
    command(20);
    // The command has ended: the present state has no step of its own.
    scoreUndoRing().undoPointTaken = false;
    ASSERT_TRUE(undoScore(view(20)));
    EXPECT_EQ(marked(), 0x10);
    ASSERT_TRUE(canRedoScore());
    const auto redone = redoScore();
    ASSERT_TRUE(redone);
    EXPECT_EQ(marked(), 20);
    // Redo shows the view of the moment the redone command started.
    EXPECT_EQ(*redone, view(0x10));
    EXPECT_FALSE(canRedoScore());

    // With the step taken, Undo saves nothing: the present cannot come back.
    command(30);
    ASSERT_TRUE(undoScore(view(30)));
    EXPECT_EQ(marked(), 20);
    EXPECT_FALSE(canRedoScore());
    EXPECT_FALSE(redoScore());
}

// A change taken back right after its step: the score is as before it, the
// change comes back by neither Undo nor Redo, and the steps around it are
// as they were: after an Undo the undone step is still there to redo (with
// the view it keeps), in the middle of the history and with the ring full.
TEST_F(ScoreUndoRingTest, AChangeTakenBackLeavesTheStepsAsTheyWere) {
    constexpr int kSymbol = 0xF0;  // the symbol's mark: no command's
    struct Case {
        const char* name;
        int commands;  // before the Undo
    };
    for (const Case& c : {Case{"two commands", 2}, Case{"a full ring", 101}, Case{"a ring wrapped round", 150}}) {
        SCOPED_TRACE(c.name);
        clearUndoHistory();
        mark(0x10);
        for (int i = 1; i <= c.commands; ++i) command(i);
        scoreUndoRing().undoPointTaken = false;
        ASSERT_TRUE(undoScore(view(c.commands)));
        scoreUndoRing().undoPointTaken = false;
        const int present = marked();
        ASSERT_EQ(present, c.commands - 1);
        ASSERT_TRUE(canRedoScore());

        // The new symbol's step, the symbol, then Esc.
        command(kSymbol);
        const auto back = withdrawLastScoreStep();
        ASSERT_TRUE(back);
        EXPECT_EQ(marked(), present);
        EXPECT_EQ(*back, view(present));
        // Redo brings the undone command back, with the view it keeps.
        ASSERT_TRUE(canRedoScore());
        const auto redone = redoScore();
        ASSERT_TRUE(redone);
        EXPECT_EQ(marked(), c.commands);
        EXPECT_EQ(*redone, view(c.commands - 1));
        // Undo goes back through every step the ring held before the symbol.
        int undone = 0;
        while (undoScore(view(999))) {
            ++undone;
            EXPECT_NE(marked(), kSymbol);
        }
        EXPECT_EQ(undone, std::min(c.commands, 100));
    }

    // Without an Undo before: the step of the change goes, the earlier ones
    // stay, and nothing is there to redo.
    clearUndoHistory();
    mark(0x10);
    command(1);
    scoreUndoRing().undoPointTaken = false;
    command(kSymbol);
    ASSERT_TRUE(withdrawLastScoreStep());
    EXPECT_EQ(marked(), 1);
    EXPECT_FALSE(canRedoScore());
    scoreUndoRing().undoPointTaken = false;
    ASSERT_TRUE(undoScore(view(1)));
    EXPECT_EQ(marked(), 0x10);
    EXPECT_FALSE(undoScore(view(999)));
}

TEST_F(ScoreUndoRingTest, EdgesOfTheRing) {
    // No page: the push clears the history and fails.
    scoreModel().pageCount = 0;
    EXPECT_FALSE(pushScoreUndo(view(1)));
    EXPECT_EQ(scoreUndoRing().span, 0);
    EXPECT_FALSE(canUndoScore());
    scoreModel().pageCount = 1;

    // A step that names a page the score no longer has shows the last page.
    pushScoreUndo(view(3, 9));
    scoreUndoRing().undoPointTaken = true;
    const auto restored = undoScore(view(4));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->page, 1);

    // A wrapped ring (oldest 0, next 101) has nothing to redo.
    ScoreUndoRing& ring = scoreUndoRing();
    ring.oldest = 0;
    ring.next = 101;
    ring.span = 101;
    EXPECT_FALSE(canRedoScore());
    EXPECT_TRUE(canUndoScore());

    // The snapshots live in the shared "Undo" folder until the history is cleared.
    EXPECT_TRUE(std::filesystem::exists(undoSnapshotPath(0)));
    EXPECT_EQ(undoSnapshotPath(0).filename(), "Undo0000");
    EXPECT_EQ(undoSnapshotPath(0x2a).filename(), "Undo002a");
    clearUndoHistory();
    EXPECT_FALSE(std::filesystem::exists(undoSnapshotPath(0)));
    EXPECT_FALSE(canUndoScore());
}

}  // namespace
}  // namespace cx
