// The score editor's geometry, selection and caret over a drawn-symbol table
// and staff rows set up by hand: staff positions under the pointer, heads,
// the grabbed part of a symbol, the list and head flags, the insertion caret
// in the page store's layout units, copying, drag limits and tuplet checks.
#include <gtest/gtest.h>

#include <QSize>
#include <initializer_list>
#include <optional>
#include <vector>

#include "tests/support/render_under_test.h"
#include "interface/press_hold.h"
#include "interface/view_windows.h"
#include "render/performance_mode_state.h"
#include "render/pointer_hover.h"
#include "render/render_state.h"
#include "score/score_undo_ring.h"
#include "scoreedit/score_editor_keys.h"
#include "scoreedit/score_notes_commands.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_metrics.h"
#include "render/score_view_services.h"
#include "scoreedit/score_window_state.h"
#include "score/page_store.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A view of the window's logic that records what it is asked.
class RecordingHost : public ScoreWindowHost {
public:
    void invalidateView() override { ++invalidated; }
    void invalidateViewRect(int l, int t, int r, int b) override { rects.push_back({l, t, r, b}); }
    void updateViewNow() override {}
    int viewWidth() const override { return 400; }
    int viewHeight() const override { return 300; }
    void applyScroll() override { ++scrolled; }
    void setTitle(const std::u16string& t) override { title = t; }
    void setPageFields(const std::u16string&, const std::u16string&) override {}
    void refreshButtons() override {}
    void showIfHidden() override {}
    void closeWindow() override {}
    void startPageSettleTimer() override {}
    void restoreCursor() override {}
    void forgetStaffLabels() override {}

    int invalidated = 0;
    int scrolled = 0;
    std::vector<WindowRect> rects;
    std::u16string title;
};

class ScoreEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetRenderUnderTest();
        resetScoreWindowState();
        resetScoreCaretState();
        resetPageStore();
        renderUnderTest().view.zoom = 1.0;
        scoreModel().clear();
    }
    void TearDown() override {
        setScoreWindowHost(nullptr);
        resetRenderUnderTest();
        resetScoreWindowState();
        resetScoreCaretState();
        resetPageStore();
        scoreModel().clear();
    }

    // Staff 1 holds the records; each becomes a drawn symbol of row 0 with
    // its box (left, top, right, bottom) in page units.
    struct Placed {
        Bytes record;
        int left, top, right, bottom;
    };
    static void setRow(const std::vector<Placed>& symbols, double middle = 100, int lines = 5, bool tab = false) {
        ScoreModel& m = scoreModel();
        m.clear();
        m.staffCount = 2;
        Bytes stream;
        std::vector<int> offsets;
        for (const Placed& p : symbols) {
            offsets.push_back(int(stream.size()));
            stream.insert(stream.end(), p.record.begin(), p.record.end());
        }
        stream.insert(stream.end(), {0x80, 0x88, 0x90});
        ASSERT_TRUE(m.staffStreams.assign(0, Bytes{0x88, 0x90}));
        ASSERT_TRUE(m.staffStreams.assign(1, stream));
        m.staves.staffTabTypes[1] = lines;
        m.staves.staffTabFlags[1] = tab ? 1 : 0;
        buildPageStartTable(m);
        m.currentPage = 1;
        DrawnSymbolTable& t = renderUnderTest().drawnSymbols;
        t.count = 0;
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            DrawnSymbol& d = t.entries[i];
            d = DrawnSymbol{std::int16_t(symbols[i].left), std::int16_t(symbols[i].right), std::int16_t(symbols[i].top),
                            std::int16_t(symbols[i].bottom), 1, offsets[i], 0};
            ++t.count;
        }
        t.rowTop[0] = int(middle) - 40;
        t.rowBottom[0] = int(middle) + 40;
        StaffRowTable& rows = renderUnderTest().staffRows;
        rows.count = 1;
        rows.rows[0] = StaffRowEntry{};
        rows.rows[0].staff = 1;
        rows.rows[0].middleY = middle;
        rows.rows[0].leftX = 20;
        rows.rows[0].lineLeft = 20;
        rows.rows[0].lineRight = 700;
    }
    static Bytes note(std::initializer_list<int> positions, int code = 5, int voice = 0) {
        Bytes r{std::uint8_t((positions.size() << 3) | 4), std::uint8_t(code << 2), 0, 0, std::uint8_t(voice << 3)};
        for (int p : positions) r.push_back(std::uint8_t(p));
        return r;
    }
    // The window y (zoom 1, no scroll) at the upward height v.
    static double atHeight(int v) { return -v; }
};

TEST_F(ScoreEditorTest, StaffPositionsUnderThePointer) {
    setRow({{note({16}), 100, 90, 110, 103}});
    syncScoreViewOrigin(renderUnderTest());
    // Position p of the staff whose middle line is at 100 lies at 100 + 3 (16 - p).
    for (int p = 1; p <= 31; ++p) EXPECT_EQ(staffPositionAtY(renderUnderTest(), 0, 100 + 3 * (16 - p), 1, 0, 0), p) << p;
    EXPECT_EQ(staffPositionOrigin(renderUnderTest(), 1, 0), -148);
    // Half a space past position 31's centre is past the top: 32; below the
    // lowest, 0.
    EXPECT_EQ(staffPositionAtY(renderUnderTest(), 0, 100 + 3 * (16 - 31) - 3, 1, 0, 0), 32);
    EXPECT_EQ(staffPositionAtY(renderUnderTest(), 0, 100 + 3 * 16 + 2, 1, 0, 0), 0);
    // A small staff has positions 2 apart.
    scoreModel().staves.staffAttrB[1] = 1;
    EXPECT_EQ(staffPositionAtY(renderUnderTest(), 0, 100 + 2 * (16 - 20), 1, 0, 0), 20);
    scoreModel().staves.staffAttrB[1] = 0;

    // A six-string tablature: strings 9 apart; past the last string 6,
    // before the first -1.
    setRow({{note({0x21}), 100, 90, 110, 103}}, 100, 6, true);
    syncScoreViewOrigin(renderUnderTest());
    const int m = staffPositionOrigin(renderUnderTest(), 1, 0);
    EXPECT_EQ(m, -1 - 9 * 5 / 2 - 100);
    for (int s = 0; s < 6; ++s) EXPECT_EQ(staffPositionAtY(renderUnderTest(), 0, atHeight(m + 9 * s), 1, 0, 0), s) << s;
    EXPECT_EQ(staffPositionAtY(renderUnderTest(), 0, atHeight(m + 9 * 5 + 5), 1, 0, 0), 6);
    EXPECT_EQ(staffPositionAtY(renderUnderTest(), 0, atHeight(m - 5), 1, 0, 0), -1);
    // The head on string 1 is found there.
    const std::uint8_t* r = scoreModel().stream(1).data();
    EXPECT_EQ(headAtPoint(renderUnderTest(), 0, atHeight(m + 9), 1, 0, 0, r), 0);
    EXPECT_EQ(headAtPoint(renderUnderTest(), 0, atHeight(m + 18), 1, 0, 0, r), -1);
}

TEST_F(ScoreEditorTest, HeadsNearThePointerAndTheGrabbedPartOfASymbol) {
    setRow({{note({10, 11}), 100, 80, 120, 150}, {note({16}, 5, 0), 200, 90, 220, 103}});
    syncScoreViewOrigin(renderUnderTest());
    const std::uint8_t* chord = scoreModel().stream(1).data();
    // Between positions 10 and 11 (the test lowers the pointer by a page unit
    // and 0.8 pixels first) both windows hold it: the later head.
    const double between = 100 + 3 * (16 - 10.5) - 1.8;
    EXPECT_EQ(headNearPoint(renderUnderTest(), 0, between, 1, 0, 0, chord), 1);
    EXPECT_EQ(headAtPoint(renderUnderTest(), 0, 100 + 3 * (16 - 10), 1, 0, 0, chord), 0);
    EXPECT_EQ(headNearPoint(renderUnderTest(), 0, 100 + 3 * (16 - 20), 1, 0, 0, chord), -1);

    // Quarters of the current symbol's width (100 .. 120): the quarter mark
    // itself is the middle part.
    renderUnderTest().editor.currentSymbolIndex = 0;
    EXPECT_EQ(hitSymbolQuarters(renderUnderTest(), 104, false), 0);
    EXPECT_TRUE(scoreCaretState().dragGrabStart);
    EXPECT_FALSE(scoreCaretState().dragGrabEnd);
    EXPECT_EQ(hitSymbolQuarters(renderUnderTest(), 105, false), 1);
    EXPECT_EQ(hitSymbolQuarters(renderUnderTest(), 116, false), 2);
    EXPECT_FALSE(scoreCaretState().dragGrabStart);
    EXPECT_TRUE(scoreCaretState().dragGrabEnd);
    EXPECT_EQ(hitSymbolHalves(renderUnderTest(), 109, true), 0);
    EXPECT_EQ(hitSymbolHalves(renderUnderTest(), 111, true), 1);
    renderUnderTest().editor.currentSymbolIndex = -1;
    EXPECT_EQ(hitSymbolQuarters(renderUnderTest(), 105, true), -1);

    EXPECT_EQ(findDrawnSymbol(renderUnderTest(), 1, 7), 1);
    EXPECT_EQ(findDrawnSymbol(renderUnderTest(), 1, 3), -1);
    // A note marked "above" on staff 1 stays on its staff; "below" goes down
    // only when there is a staff below.
    Bytes above = note({16});
    above[2] = 0x08;
    EXPECT_EQ(crossStaffTarget(above.data(), 1), 0);
    EXPECT_EQ(crossStaffTarget(above.data(), 2), -1);
    Bytes below = note({16});
    below[2] = 0x10;
    EXPECT_EQ(crossStaffTarget(below.data(), 1), 0);
    scoreModel().staffCount = 3;
    EXPECT_EQ(crossStaffTarget(below.data(), 1), 1);
}

TEST_F(ScoreEditorTest, TheSelectionListAndTheHeadFlags) {
    setRow({{note({10, 12, 14}), 100, 80, 120, 150}, {note({16}), 200, 90, 220, 103}, {note({16}), 300, 90, 320, 103}});
    ScoreEditorView& e = renderUnderTest().editor;
    e.selectionList = {5, -1, 7};
    compactSelection(renderUnderTest());
    EXPECT_EQ(e.selectionList, (std::vector<std::int16_t>{5, 7}));
    e.selectionList = {-1, 9};
    EXPECT_EQ(compactSelection(renderUnderTest()), 9);
    EXPECT_TRUE(e.selectionList.empty());
    EXPECT_EQ(e.caretSymbol, 9);

    // The last selected head of the current symbol takes it out of a
    // selection of three.
    e.selectionList = {0, 1, 2};
    e.currentSymbolIndex = 0;
    selectOnlyHead(renderUnderTest(), 1);
    const std::uint8_t* chord = drawnSymbolRecord(renderUnderTest(), 0);
    EXPECT_EQ(toggleHeadSelection(renderUnderTest(), 1, chord), 0);
    EXPECT_EQ(e.selectionList, (std::vector<std::int16_t>{1, 2}));
    EXPECT_EQ(firstSelectedSymbol(renderUnderTest()), 1);
    EXPECT_EQ(lastSelectedSymbol(renderUnderTest()), 2);

    // Flags beyond the chord's heads do not count.
    clearHeadSelection(renderUnderTest());
    for (int h = 0; h < 3; ++h) addHeadToSelection(renderUnderTest(), h);
    EXPECT_TRUE(allChordHeadsSelected(renderUnderTest().editor, chord));
    EXPECT_FALSE(allChordHeadsSelected(renderUnderTest().editor, nullptr));
    addHeadToSelection(renderUnderTest(), 40);
    EXPECT_EQ(firstSelectedHead(renderUnderTest(), chord), 0);
}

TEST_F(ScoreEditorTest, TheInsertionCaretLandsBesideTheSymbolsOfTheRowInLayoutUnits) {
    // A page laid out at 300 dots to the inch: the layout scale is 1200 /
    // (300 / 254) = 1016 drawing units, 24 of them to a page unit, so one
    // inch (127 page units) is 300 layout units.
    PageStoreState& store = pageStore();
    store.pageResolution = 300;
    store.pageScalePercent = 1016.0;
    EXPECT_NEAR(1200.0 / (300.0 / 254.0), store.pageScalePercent, 1e-9);
    EXPECT_NEAR(pageToLayoutUnits(renderUnderTest(), 127), 300.0, 1e-9);
    EXPECT_NEAR(layoutToPageUnits(renderUnderTest(), 300), 127.0, 1e-9);

    const Bytes text{0x0F, 0x06, 0x00, 0x00, 0x87, 'a', 0, 'b', 0};  // lyrics after the first note
    Bytes attached = note({14});
    attached[1] |= 1;  // shares the column of the symbol before
    setRow({{note({16}), 100, 90, 110, 103}, {text, 100, 110, 120, 120}, {attached, 100, 90, 110, 103},
            {note({18}), 200, 90, 210, 103}});
    syncScoreViewOrigin(renderUnderTest());
    scoreWindowState().pointerStaffRow = 0;
    ScoreEditorView& e = renderUnderTest().editor;
    e.currentSymbolIndex = -1;
    scoreCaretState().currentVoice = 2;

    // Between the two columns: after the first, past what shares its column.
    ASSERT_TRUE(loadSymbolForEdit(renderUnderTest(), 127, 100));
    EXPECT_EQ(e.caretSymbol, 2);
    EXPECT_FALSE(scoreCaretState().caretBeforeSymbol);
    const ScoreCaretState& c = scoreCaretState();
    EXPECT_EQ(c.pointerLayoutX, 300);
    EXPECT_DOUBLE_EQ(c.caretLeft, 300);
    EXPECT_DOUBLE_EQ(c.caretRight, 330);
    EXPECT_NEAR(c.caretTop, pageToLayoutUnits(renderUnderTest(), 100), 1e-9);
    EXPECT_EQ(c.activeTemplateLength, 0);
    // The note and rest templates take the voice.
    EXPECT_EQ(chordVoice(c.templates[4].data()), 2);
    EXPECT_EQ(restVoice(c.templates[5].data()), 2);

    // Left of every symbol: the first one, before it.
    ASSERT_TRUE(loadSymbolForEdit(renderUnderTest(), 40, 100));
    EXPECT_EQ(e.caretSymbol, 0);
    EXPECT_TRUE(scoreCaretState().caretBeforeSymbol);

    // A symbol loaded for editing: its record in the template of its kind.
    e.currentSymbolIndex = 3;
    ASSERT_TRUE(loadSymbolForEdit(renderUnderTest()));
    EXPECT_EQ(e.caretSymbol, 3);
    EXPECT_EQ(scoreCaretState().activeKind, 4);
    EXPECT_EQ(scoreCaretState().activeTemplateLength, 6);
    EXPECT_EQ(activeTemplate()[5], 18);
    EXPECT_NEAR(scoreCaretState().caretLeft, pageToLayoutUnits(renderUnderTest(), 200), 1e-9);
}

TEST_F(ScoreEditorTest, CopyingTakesTheSelectedHeadsAndDragLimitsStopAtTheNeighbours) {
    setRow({{Bytes{0x09, 0x00}, 30, 88, 50, 130}, {note({10, 12, 14, 16}), 100, 80, 112, 150},
            {note({18}), 200, 90, 212, 103}});
    ScoreEditorView& e = renderUnderTest().editor;
    e.currentSymbolIndex = 1;
    ASSERT_TRUE(loadSymbolForEdit(renderUnderTest()));
    clearHeadSelection(renderUnderTest());
    addHeadToSelection(renderUnderTest(), 1);
    addHeadToSelection(renderUnderTest(), 3);
    copySymbolRecord(renderUnderTest());
    EXPECT_FALSE(scoreCaretState().symbolClipboardEmpty);
    EXPECT_EQ(scoreCaretState().symbolClipboard, (Bytes{0x14, 0x14, 0, 0, 0, 12, 16}));

    findCaretDragLimits(renderUnderTest());
    EXPECT_EQ(scoreCaretState().dragLimitLeft, 50);
    EXPECT_EQ(scoreCaretState().dragLimitRight, 200 - 12);

    // A tuplet record copied keeps its unit: the span over count.
    setRow({{Bytes{0x86, 0x30, 0x00, 0x83, 0x0F}, 100, 60, 130, 70}});
    e.selectionList = {0};
    copySymbolRecord(renderUnderTest());
    EXPECT_EQ(scoreCaretState().symbolClipboard[4], 0x30 / 16);
}

TEST_F(ScoreEditorTest, ATupletIsOpenUntilItsNotesFillIt) {
    const Bytes triplet{0x86, 0x20, 0x00, 0x83, 0x0F};  // 3 in the time of 2, unit 16
    const Bytes eighth{0x0C, 0x10, 0, 0, 0x00, 0x10};
    setRow({{triplet, 90, 60, 130, 70}, {eighth, 100, 90, 110, 103}, {eighth, 120, 90, 130, 103},
            {eighth, 140, 90, 150, 103}, {eighth, 160, 90, 170, 103}});
    // Two eighths in: open; three: full.
    EXPECT_TRUE(tupletOpenBefore(renderUnderTest(), 3, 0));
    EXPECT_FALSE(tupletOpenBefore(renderUnderTest(), 4, 0));
    EXPECT_FALSE(tupletOpenBefore(renderUnderTest(), 3, 1));
    EXPECT_TRUE(tupletStartsWithin(renderUnderTest(), 0, 0, 32));
    EXPECT_FALSE(tupletStartsWithin(renderUnderTest(), 1, 0, 32));
}

TEST_F(ScoreEditorTest, RepaintsAndScrollingGoToTheWindow) {
    RecordingHost host;
    setScoreWindowHost(&host);
    setRow({{note({16}), 100, 90, 110, 103}});
    renderUnderTest().view.splitRowHeight = kNotSplit;
    scoreWindowState().maxScrollX = 2000;
    scoreWindowState().maxScrollY = 2000;
    // Forced, a symbol in view is centred anyway.
    scrollSymbolIntoView(renderUnderTest(), 0, true);
    EXPECT_EQ(scoreWindowState().scrollX, 0);
    renderUnderTest().view.zoom = 4.0;
    std::optional<WindowRect> shown = scrollSymbolIntoView(renderUnderTest(), 0, true);
    EXPECT_EQ(scoreWindowState().scrollX, 420 - 200);
    EXPECT_EQ(scoreWindowState().scrollY, int(4 * 96.5) - 150);
    EXPECT_GT(host.scrolled, 0);
    // The outline where it shows: zoomed, less the scroll positions.
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, (WindowRect{400 - 220, 360 - 236, 440 - 220, 412 - 236}));
    // The split pane above the view shows a row of the page: the symbol
    // goes to the middle of what is left below it.
    renderUnderTest().services.scoreFrameClientSize = [] { return QSize(800, 1000); };
    renderUnderTest().view.splitRowHeight = 15;
    ASSERT_EQ(getSplitPaneHeight(renderUnderTest()), 60);
    shown = scrollSymbolIntoView(renderUnderTest(), 0, true);
    EXPECT_EQ(scoreWindowState().scrollY, 60 + int(4 * 96.5) - 150);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->top, 360 - scoreWindowState().scrollY);
    renderUnderTest().services.scoreFrameClientSize = nullptr;
    renderUnderTest().view.splitRowHeight = kNotSplit;
    EXPECT_FALSE(scrollSymbolIntoView(renderUnderTest(), 5, false).has_value());

    // A stemmed note's repaint reaches down for its stem and across its row.
    renderUnderTest().view.zoom = 1.0;
    resetScoreWindowState();
    scoreCaretState().activeKind = 4;
    const WindowRect r = symbolRepaintRect(renderUnderTest(), 100, 90, 110, 103);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.right, 8191 + 1);
    EXPECT_LE(r.top, 100 - 40 - 32);
    EXPECT_GE(r.bottom, 100 + 40 + 32);
    invalidateSymbolBox(renderUnderTest(), 100, 90, 110, 103);
    ASSERT_EQ(host.rects.size(), 1u);
    EXPECT_EQ(host.rects.front(), r);
}

// Arming placing remembers the pointer's row as the row the placement goes
// to; the insertion caret's outline is the pointed box's corner grown by 4.
TEST_F(ScoreEditorTest, ArmingRemembersThePointersRowAndTheCaretOutlineIsThePointedCorner) {
    setRow({{note({16}), 100, 90, 110, 103}, {note({18}), 200, 90, 210, 103}});
    syncScoreViewOrigin(renderUnderTest());
    ScoreEditorView& e = renderUnderTest().editor;
    ScoreWindowState& w = scoreWindowState();
    for (const int row : {0, -1, -2}) {
        w.pointerStaffRow = row;
        e.currentStaffRow = 5;
        armSymbolPlacement(renderUnderTest());
        EXPECT_TRUE(w.placingArmed);
        EXPECT_EQ(e.currentStaffRow, row);
    }
    // The pointer tracked at page (150, 70), above the row's middle (100).
    w.pointerStaffRow = 0;
    e.currentSymbolIndex = -1;
    pointerTracking().hoverBox = PageBox{150, -1, 70, -1};
    ASSERT_TRUE(loadSymbolForEdit(renderUnderTest(), 150, 70));
    const ScoreCaretState& c = scoreCaretState();
    EXPECT_DOUBLE_EQ(c.outlineLeft, 146);
    EXPECT_DOUBLE_EQ(c.outlineRight, 154);
    EXPECT_DOUBLE_EQ(c.outlineTop, 66);
    EXPECT_DOUBLE_EQ(c.outlineBottom, 74);
    // The caret frame still stands on the row's middle.
    EXPECT_NEAR(c.centreY, pageToLayoutUnits(renderUnderTest(), 100), 1e-9);
    pointerTracking() = PointerTrackingState{};
}

// The selection's repaint: a symbol of a staff kept out of the rows (bit 22,
// the base staff's page texts) repaints its own box grown by 8 units; any
// other symbol its row's band from the row's start.
TEST_F(ScoreEditorTest, TheSelectionRepaintsTheRowBandOrAKeptOutStaffsOwnBand) {
    RecordingHost host;
    setScoreWindowHost(&host);
    setRow({{note({16}), 100, 90, 110, 103}});
    renderUnderTest().editor.selectionList = {0};
    struct Case {
        const char* name;
        bool keptOut;
        WindowRect expected;
    };
    // Row band 60..140 from x 20; the symbol 100..110 x 90..103.
    for (const Case& c : {Case{"a music staff", false, WindowRect{20, 60, 8191, 141}},
                          Case{"a staff kept out of the rows", true, WindowRect{92, 82, 8191, 112}}}) {
        SCOPED_TRACE(c.name);
        scoreModel().staves.staffAttrA[1] = c.keptOut ? 1 : 0;
        host.rects.clear();
        invalidateSelectionBox(renderUnderTest());
        ASSERT_EQ(host.rects.size(), 1u);
        EXPECT_EQ(host.rects.front(), c.expected);
    }
    scoreModel().staves.staffAttrA[1] = 0;
    renderUnderTest().editor.selectionList.clear();
}

// Esc while a press may still become a drag: the press ends, nothing is
// undone (the drag would take its undo step only when it starts).
TEST_F(ScoreEditorTest, EscEndsAPendingDragWithoutUndoingAnything) {
    setRow({{note({16}), 100, 90, 110, 103}});
    scoreModel().pageCount = 1;
    renderUnderTest().editor.caretSymbol = 0;
    const ScoreUndoRing before = scoreUndoRing();
    beginPressHold(7777, 105, 95, PressKind::ClientLeft);
    ASSERT_TRUE(pressHoldState().pending);
    EXPECT_TRUE(scoreKeyCommand(renderUnderTest(), 27));
    EXPECT_FALSE(pressHoldState().pending);
    EXPECT_EQ(scoreUndoRing().next, before.next);
    EXPECT_EQ(scoreUndoRing().span, before.span);
    // The press gone, the next Esc clears the caret as usual.
    EXPECT_EQ(renderUnderTest().editor.caretSymbol, 0);
    EXPECT_TRUE(scoreKeyCommand(renderUnderTest(), 27));
    EXPECT_EQ(renderUnderTest().editor.caretSymbol, -1);
    resetPressHold();
}

// A view port that records its closing.
class RecordingViewPort : public ViewWindowPort {
public:
    ScreenSize viewAreaSize() const override { return {400, 300}; }
    bool viewShown() const override { return true; }
    void applyViewScrollBars(const ViewScrollBars&) override {}
    void scrollViewContents(int, int) override {}
    void showView() override {}
    void destroyView() override { ++destroyed; }
    void updateViewNow() override {}
    int destroyed = 0;
};

// A page turned in performance mode closes the scanned page's view.
TEST_F(ScoreEditorTest, APageTurnInPerformanceModeClosesTheScannedPage) {
    setRow({{note({16}), 100, 90, 110, 103}});
    ScoreModel& m = scoreModel();
    m.pageCount = 3;
    m.currentPage = 1;
    renderUnderTest().staffRows.count = 0;
    RecordingViewPort port;
    registerViewWindow(ViewKind::ScannedPage, 1001, 1002, &port);
    performanceModeState().performanceMode = true;
    EXPECT_TRUE(scoreKeyCommand(renderUnderTest(), 414));
    performanceModeState().performanceMode = false;
    EXPECT_EQ(m.currentPage, 2);
    EXPECT_EQ(port.destroyed, 1);
    EXPECT_EQ(viewWindowRecord(ViewKind::ScannedPage).frame, kScannedPageClosed);
    resetViewWindows();
}

}  // namespace
}  // namespace cx
