// The keypad's buttons in the score, on small hand-built pages drawn by the
// page drawing: each press applied to the caret, to a selection (one undo
// step for all) or, with neither, arming placing; the record each gives.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/render_under_test.h"
#include "interface/keypad.h"
#include "scoreedit/keypad_input.h"
#include "scoreedit/pointer_tracking.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/symbol_templates.h"
#include "score/score_undo_ring.h"
#include "score/staff_record.h"
#include "tests/render/page_score_fixture.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

using test::Stream;
using Bytes = std::vector<std::uint8_t>;

// The bytes are copied, so a snapshot taken before a press can still be compared after the press
// has edited the stream.
Bytes streamOf(int staff) {
    const auto s = scoreModel().stream(staff);
    return Bytes(s.begin(), s.end());
}

// The records of staff 1 between the clef and the first barline.
std::vector<Bytes> recordsOfBar() {
    std::vector<Bytes> out;
    for (RecordWalker w(scoreModel().stream(1), scoreModel().scoreFileVersion); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        if (recordKind(r) == SymbolKind::Clef) continue;
        // The page ends in a barline byte and the breaks after it; stopping here keeps both out of
        // the expected bars. Clefs are skipped rather than counted, so the list starts at the
        // first record a case put on the page.
        if (isBarlineByte(r[0])) break;
        out.emplace_back(r, r + w.length());
    }
    return out;
}

// Turns a record's place on the page, counted from 0 without the clef, into its index in the drawn
// symbol table, which the caret and the selection work with. It relies on the table holding staff
// 1 in stream order and gives -1 when fewer symbols are drawn. Call it after the layout, and again
// after an edit, since indices shift when records come or go.
int drawnIndexOfRecord(int n) {
    int seen = -1;
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
        const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
        if (!r || renderUnderTest().drawnSymbols.entries[std::size_t(i)].staff != 1 || recordKind(r) == SymbolKind::Clef) continue;
        if (++seen == n) return i;
    }
    return -1;
}

// A press of a cell of the first layout with the codes held down.
KeypadInput press(int slot, int code, std::initializer_list<int> down) {
    // The codes in down are the toggles as they stand once the button has gone in or out. A press
    // lists its own code, and a release leaves it out: press(15, 29, {29}) puts the tie down and
    // press(15, 29, {}) lets it up.
    KeypadInput in;
    in.layout = 0;
    in.button = kKeypadFirstCell + slot;
    in.code = code;
    for (int c : down) in.toggles[std::size_t(c)] = 1;
    return in;
}

KeypadInput voiceButton(int voice) {
    KeypadInput in;
    // Voices count from 0 here, so voiceButton(1) is the button for voice 2.
    in.button = kKeypadFirstVoice + voice;
    in.code = -2;
    in.voice = voice;
    return in;
}

// Caret, selection, armed placing, keypad entry and undo history live outside the fixture object,
// so they are cleared for every test; one left over would change what a press applies to.
class KeypadInputTest : public test::PageDrawingTest {
protected:
    void SetUp() override {
        test::PageDrawingTest::SetUp();
        resetScoreCaretState();
        resetScoreWindowState();
        resetPointerTracking();
        resetSymbolCommandState();
        resetKeypadEntryState();
        clearSelection(renderUnderTest());
        clearUndoHistory();
    }
    void TearDown() override {
        clearUndoHistory();
        test::PageDrawingTest::TearDown();
    }
    // A page of one staff: clef, the records given, a barline.
    static void page(std::initializer_list<Bytes> records) {
        // The stream is the clef, the case's records, the barline that recordsOfBar stops at, and
        // the breaks. The relayout must follow setScore, because carets and selections are found
        // through the drawn symbols.
        Stream s = {0x09, 0x00};
        for (const Bytes& r : records) s.insert(s.end(), r.begin(), r.end());
        test::add(s, {0x00, 0x80, 0x88, 0x90});
        test::setScore({test::kPageBreaks, s}, 900, 500);
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        syncScoreViewOrigin(renderUnderTest());
    }
    static void caretOn(int record) {
        // Selecting all heads makes a press act on the whole chord; a case that wants a single
        // head narrows the selection after this call. The assertion leaves only this function, so
        // a caller has to check for the failure itself.
        renderUnderTest().editor.currentSymbolIndex = drawnIndexOfRecord(record);
        ASSERT_TRUE(loadSymbolForEdit(renderUnderTest()));
        selectAllHeads(renderUnderTest());
    }
    static void select(std::initializer_list<int> records) {
        for (int r : records) addToSelection(renderUnderTest(), drawnIndexOfRecord(r));
        selectAllHeads(renderUnderTest());
    }

    test::TempHome home_;
    test::RecordingUiBridge ui_;
};

// The last byte is the head's staff position, and chords with more heads append one byte for each:
// the first byte is 0x0C for one head, 0x14 for two and 0x1C for three. The dot is 0x40 in the
// second byte, so 0x14 becomes 0x54.
const Bytes kQuarter16 = {0x0C, 0x14, 0, 0, 0, 16};
const Bytes kDottedQuarter16 = {0x0C, 0x54, 0, 0, 0, 16};

TEST_F(KeypadInputTest, EachPressGivesTheRecordsItShould) {
    struct Case {
        const char* name;
        std::vector<Bytes> page;
        std::function<void()> choose;  // caret or selection
        std::vector<KeypadInput> presses;
        std::vector<Bytes> bar;  // the records of the bar afterwards
        // Counts undo steps by press, not by note: the accent on five notes expects 1, the tie put
        // in and taken out expects 2.
        int undoSteps;
    };
    // Expected bars show which bytes a press may touch. The eighth also drops the dot (0x54 to
    // 0x10); the accent flips the fourth byte note by note, so 0, 1, 0, 1, 0 becomes 1, 0, 1, 0,
    // 1; the sharp adds 0x40 to the chosen head, 16 becoming 80, while 14 and 18 stay.
    const std::vector<Case> cases = {
        {"eighth on a dotted quarter caret",
         {kDottedQuarter16},
         [] { caretOn(0); },
         {press(14, 1, {1})},
         {{0x0C, 0x10, 0, 0, 0, 16}},
         1},
        {"accent on five selected notes flips each",
         {kQuarter16, {0x0C, 0x14, 0, 1, 0, 17}, kQuarter16, {0x0C, 0x14, 0, 1, 0, 18}, kQuarter16},
         [] { select({0, 1, 2, 3, 4}); },
         {press(1, 6, {6})},
         {{0x0C, 0x14, 0, 1, 0, 16}, {0x0C, 0x14, 0, 0, 0, 17}, {0x0C, 0x14, 0, 1, 0, 16},
          {0x0C, 0x14, 0, 0, 0, 18}, {0x0C, 0x14, 0, 1, 0, 16}},
         1},
        {"rest on a selected breve gives two whole rests",
         {kQuarter16, {0x0C, 0x20, 0, 0, 0, 16}},
         [] { select({1}); },
         {press(16, 128, {128})},
         {kQuarter16, {0x75, 0x00}, {0x75, 0x00}},
         1},
        {"rest on a breve caret goes on with the second whole rest: the fermata down gives it a fermata",
         {kQuarter16, {0x0C, 0x20, 0, 0, 0, 16}},
         [] { caretOn(1); },
         {press(16, 128, {128, 54, 9})},
         {kQuarter16, {0x75, 0x00}, {0x75, 0x04}},
         1},
        {"accent on a selection with flip stem down flips the stems too",
         {kQuarter16, {0x0C, 0x14, 0, 0, 0x20, 18}},
         [] { select({0, 1}); },
         {press(1, 6, {6, 69})},
         {{0x0C, 0x14, 0, 1, 0x20, 16}, {0x0C, 0x14, 0, 1, 0, 18}},
         1},
        {"sharp on the caret note's selected head only",
         {{0x1C, 0x14, 0, 0, 0, 14, 16, 18}},
         [] {
             caretOn(0);
             // This must come after caretOn, which selects every head. Heads count from 0 in
             // record order, so 1 is the head at position 16.
             selectOnlyHead(renderUnderTest(), 1);
         },
         {press(5, 13, {13, 0})},
         {{0x1C, 0x14, 0, 0, 0, 14, 16 | 0x40, 18}},
         1},
        {"voice 2 on the top head of a three-head chord splits it",
         {{0x1C, 0x14, 0, 0, 0, 14, 16, 18}},
         [] {
             caretOn(0);
             selectOnlyHead(renderUnderTest(), 2);
             scoreCaretState().currentVoice = 1;
         },
         {voiceButton(1)},
         {{0x0C, 0x14, 0, 0, 0x28, 18}, {0x14, 0x15, 0, 0, 0, 14, 16}},  // the second shares the column
         1},
        {"tie pressed twice goes in before the note and out again",
         {kQuarter16, kQuarter16},
         [] { caretOn(1); },
         {press(15, 29, {29}), press(15, 29, {})},
         {kQuarter16, kQuarter16},
         2},
        {"rest released on a rest caret gives a note on the middle line",
         {{0x55, 0x00}},
         [] { caretOn(0); },
         {press(16, 128, {})},
         {{0x0C, 0x14, 0, 0, 0x20, 16}},
         1},
        {"bar rest on a note gives a one-bar rest",
         {kQuarter16},
         [] { caretOn(0); },
         {KeypadInput{1, kKeypadFirstCell + 16, 134, 0, {}}},
         {{0x1D, 0x00}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs SetUp once for the whole test, so each case calls it again to start
        // without the previous one's caret, selection and undo steps.
        SetUp();
        {
            // Builds the same page as page(), which takes an initializer list and so cannot be
            // given the case's vector.
            Stream s = {0x09, 0x00};
            for (const Bytes& r : c.page) s.insert(s.end(), r.begin(), r.end());
            test::add(s, {0x00, 0x80, 0x88, 0x90});
            test::setScore({test::kPageBreaks, s}, 900, 500);
            relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
            syncScoreViewOrigin(renderUnderTest());
        }
        c.choose();
        // A failed assertion in caretOn returns only from there; without this check the presses
        // would run with no caret.
        if (HasFatalFailure()) return;
        // Read after the caret or selection is set, so that the difference below counts the
        // presses alone.
        const int next = scoreUndoRing().next;
        for (const KeypadInput& in : c.presses) {
            EXPECT_FALSE(applyKeypadButtonToSelection(renderUnderTest(), in));
            // Cleared after each press so that the next one takes an undo point of its own, as
            // separate presses of the keypad would.
            scoreUndoRing().undoPointTaken = false;
            // With neither caret nor selection, a further value press would arm placing instead of
            // editing, so record 1 gets the caret again.
            if (renderUnderTest().editor.caretSymbol < 0 && renderUnderTest().editor.selectionList.empty()) caretOn(1);
        }
        EXPECT_EQ(recordsOfBar(), c.bar);
        EXPECT_EQ(scoreUndoRing().next, next + c.undoSteps);
        EXPECT_FALSE(scoreWindowState().placingArmed);
    }
}

// No caret or selection is set after the page is laid out, which is what sends the press to
// placing. The layout remembered for placing is the one the press came from, 0.
TEST_F(KeypadInputTest, AValueWithNothingSelectedArmsPlacingAndChangesNothing) {
    page({kQuarter16});
    const Bytes before = streamOf(1);
    EXPECT_FALSE(applyKeypadButtonToSelection(renderUnderTest(), press(8, 0, {0})));
    EXPECT_TRUE(scoreWindowState().placingArmed);
    EXPECT_TRUE(symbolCommandState().keypadPlacing);
    EXPECT_EQ(keypadEntryState().armLayout, 0);
    EXPECT_EQ(streamOf(1), before);
    // The tabs and Clear tools are not the score's.
    resetScoreWindowState();
    KeypadInput tab;
    tab.button = 2;
    EXPECT_FALSE(applyKeypadButtonToSelection(renderUnderTest(), tab));
    EXPECT_FALSE(applyKeypadButtonToSelection(renderUnderTest(), press(0, 16, {})));
    // The window state was reset before these two presses, so the flag stays false only if neither
    // of them arms placing; the first press had left it true.
    EXPECT_FALSE(scoreWindowState().placingArmed);
}

}  // namespace
}  // namespace cx
