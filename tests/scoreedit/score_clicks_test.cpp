// The score view's click handler on small hand-built pages, fed pointer
// events as the view's pointer dispatch makes them (client pixels, y
// negated) with what the pointer tracking found under the pointer: Shift
// and Ctrl clicks grow and shrink the selection without barlines, a double
// click adds a head where the chord has none, an Alt-click on empty space
// copies the caret note to the pointer's height, an armed note template is
// placed after the symbol left of the click; dragged heads keep their
// distance and stay on the staff, a slur's middle bends it and its left
// quarter moves its start, a hairpin's right end lengthens it, a marquee
// selects what it encloses, and the keypad armed places what its toggles say.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/render_under_test.h"
#include "common/ui_state.h"
#include "interface/keypad.h"
#include "interface/press_hold.h"
#include "scoreedit/keypad_input.h"
#include "scoreedit/pointer_tracking.h"
#include "scoreedit/score_clicks.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/score_window_state.h"
#include "render/staff_row_table.h"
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

// Ctrl and Shift as the test holds them.
class HeldKeys : public UiStateProvider {
public:
    bool ctrl = false;
    bool shift = false;
    int beeps = 0;
    bool isKeyDown(int key) override { return (key == kKeyControl && ctrl) || (key == kKeyShift && shift); }
    bool isEscapePressed() override { return false; }
    void setCursor(CursorShape) override {}
    void beep() override { ++beeps; }
    void setStatusBarText(const std::string&) override {}
};

// The score view's window as the pointer dispatch knows it.
constexpr WindowRef kView = 0x5C0;

// The mouse over the view at a window point, as the view records it.
void moveTo(QPoint p) { recordMousePosition(kView, p.x(), p.y()); }

const DrawnSymbol& entry(int i) { return renderUnderTest().drawnSymbols.entries[std::size_t(i)]; }

std::vector<int> drawnOfStaff1() {
    std::vector<int> out;
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
        if (entry(i).staff == 1) out.push_back(i);
    return out;
}

std::vector<Bytes> records() {
    std::vector<Bytes> out;
    for (RecordWalker w(scoreModel().stream(1), scoreModel().scoreFileVersion); !w.atEnd(); w.next())
        out.emplace_back(w.record(), w.record() + w.length());
    return out;
}

class ScoreClickHandler : public test::PageDrawingTest {
protected:
    void SetUp() override {
        test::PageDrawingTest::SetUp();
        resetScoreCaretState();
        resetScoreWindowState();
        resetPointerTracking();
        resetSymbolCommandState();
        resetScoreClickState();
        clearSelection(renderUnderTest());
        clearUndoHistory();
        setUiStateProvider(&keys_);
        setPointerWindow(PointerWindowRole::ScoreView, kView);
    }
    void TearDown() override {
        resetPointerDispatch();
        resetPressHold();
        setUiStateProvider(nullptr);
        clearUndoHistory();
        test::PageDrawingTest::TearDown();
    }
    // A page of one staff: treble clef, then the records.
    static void page(const std::vector<Bytes>& content) {
        Stream s = {0x09, 0x00};
        for (const Bytes& r : content) s.insert(s.end(), r.begin(), r.end());
        test::add(s, {0x80, 0x88, 0x90});
        test::setScore({test::kPageBreaks, s}, 900, 500);
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        syncScoreViewOrigin(renderUnderTest());
    }
    // A window point at page x with the staff position on row 0.
    static QPoint at(double pageX, int position) {
        syncScoreViewOrigin(renderUnderTest());
        const int x = int(pageToWindowX(renderUnderTest(), pageX));
        std::vector<int> ys;
        for (int y = 0; y < 500; ++y)
            if (staffPositionAtY(renderUnderTest(), x, y, 1, 0, 0) == position) ys.push_back(y);
        return QPoint(x, ys.empty() ? -1 : ys[ys.size() / 2]);
    }
    // The press of a code at a window point, over the drawn symbol given
    // (-1 empty space), as the tracking leaves it.
    static bool click(int code, QPoint p, int pointed) {
        renderUnderTest().editor.currentSymbolIndex = pointed;
        scoreWindowState().pointerStaffRow = 0;
        scoreWindowState().pointerInside = true;
        PointerEvent e;
        e.x = p.x();
        e.y = -p.y();
        e.buttonCode = code;
        return handleScoreClick(renderUnderTest(), e);
    }
    static QPoint centre(int i) {
        syncScoreViewOrigin(renderUnderTest());
        return QPoint(int(pageToWindowX(renderUnderTest(), (entry(i).left + entry(i).right) / 2.0)),
                      int(pageToWindowY(renderUnderTest(), (entry(i).top + entry(i).bottom) / 2.0)));
    }

    HeldKeys keys_;
    test::TempHome home_;
    test::RecordingUiBridge ui_;
};

const Bytes kQ16 = {0x0C, 0x14, 0, 0, 0, 16};

TEST_F(ScoreClickHandler, ShiftAndCtrlClicksGrowAndShrinkTheSelectionWithoutBarlines) {
    page({kQ16, kQ16, {0x00}, kQ16, kQ16, {0x00}, kQ16});
    const std::vector<int> s = drawnOfStaff1();  // clef, q, q, |, q, q, |, q
    ASSERT_EQ(s.size(), 8u);
    click(kPointerLeftPress, centre(s[1]), s[1]);
    ASSERT_EQ(renderUnderTest().editor.caretSymbol, s[1]);

    // Shift-click after the caret: the range up to it, barline left out.
    keys_.shift = true;
    click(kPointerLeftPress, centre(s[5]), s[5]);
    const std::vector<std::int16_t> range = {std::int16_t(s[1]), std::int16_t(s[2]), std::int16_t(s[4]),
                                             std::int16_t(s[5])};
    EXPECT_EQ(renderUnderTest().editor.selectionList, range);
    EXPECT_EQ(renderUnderTest().editor.caretSymbol, -1);

    // Ctrl-click takes one out, and a barline never joins.
    keys_.shift = false;
    keys_.ctrl = true;
    click(kPointerLeftPress, centre(s[2]), s[2]);
    click(kPointerLeftPress, centre(s[6]), s[6]);
    EXPECT_EQ(renderUnderTest().editor.selectionList,
              (std::vector<std::int16_t>{std::int16_t(s[1]), std::int16_t(s[4]), std::int16_t(s[5])}));

    // Down to one: it becomes the caret and the list empties.
    click(kPointerLeftPress, centre(s[1]), s[1]);
    click(kPointerLeftPress, centre(s[4]), s[4]);
    EXPECT_TRUE(renderUnderTest().editor.selectionList.empty());
    EXPECT_EQ(renderUnderTest().editor.caretSymbol, s[5]);

    // A plain click elsewhere starts again.
    keys_.ctrl = false;
    click(kPointerLeftPress, centre(s[7]), s[7]);
    EXPECT_EQ(renderUnderTest().editor.caretSymbol, s[7]);
    EXPECT_TRUE(renderUnderTest().editor.selectionList.empty());
}

TEST_F(ScoreClickHandler, PressesThatAddOrCopyHeadsGiveTheirRecords) {
    struct Case {
        const char* name;
        std::vector<Bytes> page;
        int code;
        int caret;      // index into the staff's drawn symbols
        int pointed;    // -1 empty space (between symbols 1 and 2)
        int position;   // staff position of the press
        std::vector<Bytes> after;
    };
    const Bytes chord1418 = {0x14, 0x14, 0, 0, 0, 14, 18};
    const std::vector<Case> cases = {
        {"double click on a free position adds a sorted head", {chord1418, kQ16}, kPointerDoubleClick, 1, 1, 16,
         {{0x09, 0x00}, {0x1C, 0x14, 0, 0, 0, 14, 16, 18}, kQ16, {0x80}, {0x88}, {0x90}}},
        {"double click above the staff adds the head at 31", {kQ16, kQ16}, kPointerDoubleClick, 1, 1, 33,
         {{0x09, 0x00}, {0x14, 0x14, 0, 0, 0, 16, 31}, kQ16, {0x80}, {0x88}, {0x90}}},
        {"double click on an existing head adds nothing", {chord1418, kQ16}, kPointerDoubleClick, 1, 1, 18,
         {{0x09, 0x00}, chord1418, kQ16, {0x80}, {0x88}, {0x90}}},
        {"alt-click on empty space copies the caret note to the pointer's height", {kQ16, kQ16},
         kPointerAltLeftPress, 1, -1, 20,
         {{0x09, 0x00}, kQ16, {0x0C, 0x14, 0, 0, 0x20, 20}, kQ16, {0x80}, {0x88}, {0x90}}},
        {"alt-click of the caret note on another note adds a head to it there", {kQ16, kQ16},
         kPointerAltLeftPress, 1, 2, 20,
         {{0x09, 0x00}, kQ16, {0x14, 0x14, 0, 0, 0, 16, 20}, {0x80}, {0x88}, {0x90}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        page(c.page);
        const std::vector<int> s = drawnOfStaff1();
        click(kPointerLeftPress, centre(s[std::size_t(c.caret)]), s[std::size_t(c.caret)]);
        ASSERT_EQ(renderUnderTest().editor.caretSymbol, s[std::size_t(c.caret)]);
        const double x = c.pointed >= 0 ? entry(s[std::size_t(c.pointed)]).left + 3
                                        : (entry(s[1]).right + entry(s[2]).left) / 2.0;
        QPoint p = at(x, std::min(c.position, 32));
        if (c.position > 32) p.ry() -= 12;
        ASSERT_GE(p.y(), 0);
        click(c.code, p, c.pointed >= 0 ? s[std::size_t(c.pointed)] : -1);
        EXPECT_EQ(records(), c.after);
    }
}

TEST_F(ScoreClickHandler, AnArmedNoteGoesAfterTheSymbolLeftOfTheClickAtItsHeight) {
    page({kQ16, kQ16});
    const std::vector<int> s = drawnOfStaff1();
    setActiveTemplate(Bytes{0x0C, 0x10, 0, 0, 0, 0});
    armSymbolPlacement(renderUnderTest());
    click(kPointerLeftPress, at((entry(s[1]).right + entry(s[2]).left) / 2.0, 12), -1);
    EXPECT_EQ(records(), (std::vector<Bytes>{{0x09, 0x00}, kQ16, {0x0C, 0x10, 0, 0, 0, 12}, kQ16, {0x80}, {0x88},
                                             {0x90}}));
    // Placing stays armed; a click left of the staff's start beeps and
    // places nothing.
    EXPECT_TRUE(scoreWindowState().placingArmed);
    const auto before = records();
    const int beeps = keys_.beeps;
    click(kPointerLeftPress, at(renderUnderTest().staffRows.rows[0].lineLeft - 20, 16), -1);
    EXPECT_EQ(records(), before);
    EXPECT_EQ(keys_.beeps, beeps + 1);

    // A barline may not take a note's place: pressed on a note it beeps and
    // changes nothing (no head is added either).
    setActiveTemplate(Bytes{0x00});
    armSymbolPlacement(renderUnderTest());
    const std::vector<int> now = drawnOfStaff1();
    click(kPointerLeftPress, at(entry(now[1]).left + 3, 20), now[1]);
    EXPECT_EQ(records(), before);
    EXPECT_EQ(keys_.beeps, beeps + 2);
}

std::vector<int> headsOf(int index) {
    std::vector<int> out;
    const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), index);
    for (int h = 0; r && h < chordHeadCount(r); ++h) out.push_back(chordHeadPosition(r, h));
    return out;
}

TEST_F(ScoreClickHandler, DraggedHeadsKeepTheirDistanceStopAtTheTopAndShunABusyPosition) {
    page({{0x14, 0x14, 0, 0, 0, 20, 24}, kQ16});
    std::vector<int> s = drawnOfStaff1();
    const double x = entry(s[1]).left + 3;
    click(kPointerLeftPress, at(x, 24), s[1]);
    ASSERT_EQ(renderUnderTest().editor.caretSymbol, s[1]);
    selectAllHeads(renderUnderTest());
    const int next = scoreUndoRing().next;
    click(kPointerDrag, at(x, 24), s[1]);
    ASSERT_TRUE(symbolCommandState().symbolDragActive);
    // One undo step for the whole drag, taken at its start.
    EXPECT_EQ(scoreUndoRing().next, next + 1);
    moveTo(at(x, 30));
    dragSymbolStep(renderUnderTest());
    EXPECT_EQ(headsOf(s[1]), (std::vector<int>{26, 30}));
    moveTo(at(x, 32));
    dragSymbolStep(renderUnderTest());
    moveTo(QPoint(at(x, 32).x(), at(x, 32).y() - 30));
    dragSymbolStep(renderUnderTest());
    EXPECT_EQ(headsOf(s[1]), (std::vector<int>{27, 31}));
    endSymbolDrag();
    EXPECT_FALSE(symbolCommandState().symbolDragActive);
    EXPECT_EQ(scoreUndoRing().next, next + 1);

    // A head dragged where two heads of the chord stand stays where it was.
    SetUp();
    page({{0x1C, 0x14, 0, 0, 0, 14, 18, 18}, kQ16});
    s = drawnOfStaff1();
    click(kPointerLeftPress, at(entry(s[1]).left + 3, 14), s[1]);
    ASSERT_EQ(renderUnderTest().editor.caretSymbol, s[1]);
    selectOnlyHead(renderUnderTest(), 0);
    click(kPointerDrag, at(entry(s[1]).left + 3, 14), s[1]);
    moveTo(at(entry(s[1]).left + 3, 18));
    dragSymbolStep(renderUnderTest());
    endSymbolDrag();
    EXPECT_EQ(headsOf(s[1]), (std::vector<int>{14, 18, 18}));
}

TEST_F(ScoreClickHandler, AMarqueeSelectsWhatItEnclosesButBarlinesAndOneBecomesTheCaret) {
    page({kQ16, kQ16, {0x00}, kQ16, kQ16});
    const std::vector<int> s = drawnOfStaff1();  // clef, q, q, |, q, q
    auto marquee = [&](double left, double right) {
        const int top = renderUnderTest().drawnSymbols.rowTop[0] - 4, bottom = renderUnderTest().drawnSymbols.rowBottom[0] + 4;
        syncScoreViewOrigin(renderUnderTest());
        const QPoint from(int(pageToWindowX(renderUnderTest(), left)), int(pageToWindowY(renderUnderTest(), top)));
        const QPoint to(int(pageToWindowX(renderUnderTest(), right)), int(pageToWindowY(renderUnderTest(), bottom)));
        beginPressHold(kView, from.x(), from.y(), PressKind::ClientLeft);
        click(kPointerDrag, from, -1);
        moveTo(to);
        marqueeDragStep(renderUnderTest());
        EXPECT_EQ(scoreClickState().marqueeEndX, int(std::trunc(windowToPageX(renderUnderTest(), to.x()))));
        marqueeRelease(renderUnderTest());
        EXPECT_FALSE(scoreClickState().marqueeActive);
    };
    // The two notes either side of the barline: the barline stays out.
    marquee(entry(s[2]).left - 1, entry(s[4]).right + 1);
    EXPECT_EQ(renderUnderTest().editor.selectionList, (std::vector<std::int16_t>{std::int16_t(s[2]), std::int16_t(s[4])}));
    EXPECT_EQ(renderUnderTest().editor.caretSymbol, -1);
    // One note alone becomes the caret.
    marquee(entry(s[5]).left - 1, entry(s[5]).right + 1);
    EXPECT_TRUE(renderUnderTest().editor.selectionList.empty());
    EXPECT_EQ(renderUnderTest().editor.caretSymbol, s[5]);
}

TEST_F(ScoreClickHandler, ASlursMiddleBendsItUpTo120AndItsLeftQuarterMovesOnlyItsStart) {
    page({{kGroupSlurByte, 2, 0, 64, 0}, kQ16, kQ16, kQ16});
    const std::vector<int> s = drawnOfStaff1();  // clef, slur, q, q, q
    const DrawnSymbol slur = entry(s[1]);
    ASSERT_GT(slur.right - slur.left, 16);
    auto grab = [&](double pageX) {
        syncScoreViewOrigin(renderUnderTest());
        const QPoint p(int(pageToWindowX(renderUnderTest(), pageX)), int(pageToWindowY(renderUnderTest(), (slur.top + slur.bottom) / 2.0)));
        click(kPointerLeftPress, p, s[1]);
        EXPECT_EQ(renderUnderTest().editor.caretSymbol, s[1]);
        click(kPointerDrag, p, s[1]);
        EXPECT_TRUE(symbolCommandState().symbolDragActive);
        return p;
    };
    auto curvature = [&] { return int(drawnSymbolRecord(renderUnderTest(), s[1])[3]); };
    // The middle: a wobble bends nothing, a long pull right stops at 120.
    QPoint p = grab((slur.left + slur.right) / 2.0);
    moveTo(p + QPoint(10, 0));
    dragSymbolStep(renderUnderTest());
    EXPECT_EQ(curvature(), 64);
    moveTo(p + QPoint(17, 0));
    dragSymbolStep(renderUnderTest());
    const int started = curvature();
    EXPECT_GE(started, 64);
    moveTo(p + QPoint(900, 0));
    dragSymbolStep(renderUnderTest());
    EXPECT_EQ(curvature(), 120);
    endSymbolDrag();

    // The left quarter grabs only the start.
    p = grab(slur.left + (slur.right - slur.left) / 8.0);
    EXPECT_TRUE(scoreCaretState().dragGrabStart);
    EXPECT_FALSE(scoreCaretState().dragGrabEnd);
    const DrawnSymbol bent = entry(s[1]);
    moveTo(p + QPoint(30, 0));
    dragSymbolStep(renderUnderTest());
    endSymbolDrag();
    int moved = -1;
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
        if (const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i); r && r[0] == kGroupSlurByte) moved = i;
    ASSERT_GE(moved, 0);
    // Its start went on to the next note; its bend stayed.
    EXPECT_GT(entry(moved).left, bent.left);
    EXPECT_GT(moved, s[1]);
    EXPECT_EQ(int(drawnSymbolRecord(renderUnderTest(), moved)[3]), 120);
}

TEST_F(ScoreClickHandler, AHairpinsRightEndLengthensItAndLeavesItsOtherFieldsAlone) {
    page({kQ16, kQ16, kQ16, kQ16});
    std::vector<int> s = drawnOfStaff1();
    click(kPointerLeftPress, centre(s[1]), s[1]);
    createLine(renderUnderTest(), 0);  // a crescendo on the first note
    int wedge = -1;
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
        if (const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
            r && recordKind(r) == SymbolKind::Text && textSubtype(r) == 18)
            wedge = i;
    ASSERT_GE(wedge, 0);
    const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), wedge);
    const Bytes before(r, r + symbolRecordLength(r));
    const std::size_t h = std::size_t(textHeaderOffset(scoreModel().scoreFileVersion));
    ASSERT_GT(before.size(), h + 5);
    const DrawnSymbol d = entry(wedge);
    ASSERT_GT(d.right - d.left, 8);
    syncScoreViewOrigin(renderUnderTest());
    const QPoint p(int(pageToWindowX(renderUnderTest(), d.right - (d.right - d.left) / 8.0)), int(pageToWindowY(renderUnderTest(), (d.top + d.bottom) / 2.0)));
    click(kPointerLeftPress, p, wedge);
    ASSERT_EQ(renderUnderTest().editor.caretSymbol, wedge);
    click(kPointerDrag, p, wedge);
    EXPECT_FALSE(scoreCaretState().dragGrabStart);
    EXPECT_TRUE(scoreCaretState().dragGrabEnd);
    moveTo(p + QPoint(60, 0));
    dragSymbolStep(renderUnderTest());
    endSymbolDrag();
    wedge = -1;
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
        if (const std::uint8_t* w = drawnSymbolRecord(renderUnderTest(), i);
            w && recordKind(w) == SymbolKind::Text && textSubtype(w) == 18)
            wedge = i;
    ASSERT_GE(wedge, 0);
    r = drawnSymbolRecord(renderUnderTest(), wedge);
    const Bytes after(r, r + symbolRecordLength(r));
    ASSERT_EQ(after.size(), before.size());
    // The record's own length field, the x offset and the heights stay.
    for (std::size_t k : {std::size_t(1), std::size_t(2), h, h + 1, h + 2, h + 5})
        EXPECT_EQ(after[k], before[k]) << "byte " << k;
    EXPECT_GT(after[h + 3] + 256 * after[h + 4], before[h + 3] + 256 * before[h + 4]);
}

TEST_F(ScoreClickHandler, TheArmedKeypadPlacesWhatItsTogglesSay) {
    struct Case {
        const char* name;
        std::vector<int> down;  // the keypad's codes held down
        int position;
        std::vector<Bytes> bar;  // staff 1 afterwards, breaks left out
        bool beeps;
    };
    const std::vector<Case> cases = {
        {"an eighth with a sharp and an accent", {1, 13, 6}, 20,
         {{0x09, 0x00}, kQ16, {0x0C, 0x10, 0, 1, 0, 20 | 0x40}, kQ16}, false},
        {"a quarter rest", {0, 128}, 20, {{0x09, 0x00}, kQ16, {0x55, 0x00}, kQ16}, false},
        {"a note in voice 2 has its stem down", {3}, 12, {{0x09, 0x00}, kQ16, {0x0C, 0x18, 0, 0, 0x28, 12}, kQ16},
         false},
        {"no note value: nothing", {6}, 20, {{0x09, 0x00}, kQ16, kQ16}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        page({kQ16, kQ16});
        const std::vector<int> s = drawnOfStaff1();
        Keypad& keypad = noteKeypad();
        for (int code = 0; code < 256; ++code) keypad.setActive(code, false);
        for (int code : c.down) keypad.setActive(code, true);
        scoreCaretState().currentVoice = c.position == 12 ? 1 : 0;
        // Arming from the keypad with nothing selected.
        KeypadInput in;
        in.button = kKeypadFirstCell + 8;
        in.code = c.down.front();
        in.toggles = keypad.activeCodes();
        applyKeypadButtonToSelection(renderUnderTest(), in);
        ASSERT_TRUE(scoreWindowState().placingArmed);
        const int beeps = keys_.beeps;
        click(kPointerLeftPress, at((entry(s[1]).right + entry(s[2]).left) / 2.0, c.position), -1);
        std::vector<Bytes> now = records();
        now.resize(now.size() - 3);  // the breaks
        EXPECT_EQ(now, c.bar);
        EXPECT_EQ(keys_.beeps, beeps + (c.beeps ? 1 : 0));
    }
    for (int code = 0; code < 256; ++code) noteKeypad().setActive(code, false);
}

}  // namespace
}  // namespace cx
