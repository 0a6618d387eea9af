// The score editor's core on small hand-built pages drawn by the page
// drawing: record deletion and insertion keep the drawn symbols, the page
// starts and the caret in step; removing a key signature with "Rewrite
// notes" keeps the pitches; placing a barline or a multi-bar rest reaches
// every staff, a one-bar rest only its own, and the current voice is
// stamped; the page margin pass; and pointer tracking's hit tests and grab
// cursors.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "scoreedit/column_passes.h"
#include "render/drawn_symbol_table.h"
#include "scoreedit/page_margins.h"
#include "scoreedit/pointer_tracking.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_notes_commands.h"
#include "scoreedit/score_record_edits.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/score_window_state.h"
#include "render/staff_labels.h"
#include "render/staff_row_table.h"
#include "scoreedit/template_placement.h"
#include "score/score_document.h"
#include "score/score_undo_ring.h"
#include "score/staff_record.h"
#include "tests/render/page_score_fixture.h"
#include "tests/render/staff_record_builders.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

using test::Stream;

// clef, quarter, quarter | quarter, quarter | ; page break; a second page.
Stream twoPageStaff(int position) {
    Stream s = {0x09, 0x00};
    test::quarter(s, position);
    test::quarter(s, position);
    test::add(s, {0x00});
    test::quarter(s, position);
    test::quarter(s, position);
    test::add(s, {0x00, 0x80, 0x88});
    test::quarter(s, position);
    test::add(s, {0x00, 0x80, 0x88, 0x90});
    return s;
}

const DrawnSymbol& entry(int i) { return renderUnderTest().drawnSymbols.entries[std::size_t(i)]; }

std::vector<int> entriesOfKind(int staff, SymbolKind kind) {
    std::vector<int> out;
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
        const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
        if (r && entry(i).staff == staff && recordKind(r) == kind) out.push_back(i);
    }
    return out;
}

std::vector<std::uint8_t> streamOf(int staff) {
    const auto s = scoreModel().stream(staff);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

class ScoreEditing : public test::PageDrawingTest {
protected:
    void SetUp() override {
        test::PageDrawingTest::SetUp();
        resetScoreCaretState();
        resetScoreWindowState();
        resetPointerTracking();
        rewriteNotesOption() = false;
    }
    void TearDown() override {
        rewriteNotesOption() = false;
        test::PageDrawingTest::TearDown();
    }
    static void measure() {
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        syncScoreViewOrigin(renderUnderTest());
    }
    static void setTemplate(SymbolKind kind, const std::vector<std::uint8_t>& bytes) {
        ScoreCaretState& c = scoreCaretState();
        c.activeKind = int(kind);
        c.templates[std::size_t(kind)] = bytes;
        c.activeTemplateLength = 0;
    }
    // An insertion caret at page x in row 0.
    static void insertionCaretAt(double x) {
        scoreWindowState().pointerStaffRow = 0;
        renderUnderTest().editor.currentSymbolIndex = -1;
        const double y = renderUnderTest().staffRows.rows[0].middleY;
        ASSERT_TRUE(loadSymbolForEdit(renderUnderTest(), pageToWindowX(renderUnderTest(), x), pageToWindowY(renderUnderTest(), y)));
        renderUnderTest().editor.currentStaffRow = 0;
    }

    test::RecordingUiBridge ui_;
};

TEST_F(ScoreEditing, DeletingABarlineLowersOnlyItsStaffsLaterOffsetsAndPageStarts) {
    test::setScore({test::kPageBreaks, twoPageStaff(14), twoPageStaff(18)}, 900, 500);
    measure();
    const ScoreModel& m = scoreModel();
    ASSERT_EQ(m.pageCount, 2);
    const int barline = entriesOfKind(1, SymbolKind::Barline).front();
    const int offset = entry(barline).offset;
    std::vector<DrawnSymbol> before(renderUnderTest().drawnSymbols.entries.begin(),
                                    renderUnderTest().drawnSymbols.entries.begin() + renderUnderTest().drawnSymbols.count);
    const int page2Staff1 = m.pageStarts.at(2, 1), page2Staff2 = m.pageStarts.at(2, 2);
    renderUnderTest().editor.caretSymbol = barline + 2;
    deleteRecordAt(renderUnderTest(), 1, offset);
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, int(before.size()) - 1);
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
        const DrawnSymbol& was = before[std::size_t(i < barline ? i : i + 1)];
        const int expected = was.staff == 1 && was.offset > offset ? was.offset - 1 : was.offset;
        EXPECT_EQ(entry(i).offset, expected) << "entry " << i;
    }
    EXPECT_EQ(m.pageStarts.at(2, 1), page2Staff1 - 1);
    EXPECT_EQ(m.pageStarts.at(2, 2), page2Staff2);
    EXPECT_EQ(renderUnderTest().editor.caretSymbol, barline + 1);  // still the same symbol
    EXPECT_TRUE(isWellFormedStaffStream(m.stream(1), m.scoreFileVersion));
}

TEST_F(ScoreEditing, InsertingMovesTheCaretOnAndAFullTableDropsItsLastEntry) {
    test::setScore({test::kPageBreaks, twoPageStaff(14)}, 900, 500);
    measure();
    ScoreEditorView& e = renderUnderTest().editor;
    e.caretSymbol = 5;
    const std::vector<std::uint8_t> barline = {0x00};
    ASSERT_TRUE(insertRecordAt(renderUnderTest(), barline, 1, entry(0).offset, 0, 0, 10, 0, 10, false));
    EXPECT_EQ(e.caretSymbol, 6);
    EXPECT_EQ(entry(0).offset, 0);
    EXPECT_EQ(scoreModel().stream(1)[0], 0x00);

    // A full table keeps 4096 entries: the last one falls out.
    DrawnSymbolTable& t = renderUnderTest().drawnSymbols;
    const int real = t.count;
    for (int i = real; i < kDrawnSymbolCapacity; ++i) {
        t.entries[std::size_t(i)] = DrawnSymbol{};
        t.entries[std::size_t(i)].staff = 2;
        t.entries[std::size_t(i)].offset = i;
    }
    t.count = kDrawnSymbolCapacity;
    const DrawnSymbol secondLast = t.entries[kDrawnSymbolCapacity - 2];
    ASSERT_TRUE(insertRecordAt(renderUnderTest(), barline, 1, 0, 0, 0, 10, 0, 10, false));
    EXPECT_EQ(t.count, kDrawnSymbolCapacity);
    EXPECT_EQ(t.entries[kDrawnSymbolCapacity - 1].offset, secondLast.offset);
}

TEST_F(ScoreEditing, RemovingAKeySignatureWithRewriteNotesKeepsThePitches) {
    // C major, then two sharps before notes F sharp and C sharp written plain.
    Stream s = {0x09, 0x00, 0x82, makeKeySignatureByte(2)};
    test::quarter(s, 13);  // F5 in D major: F sharp
    test::quarter(s, 17);  // C6... C sharp
    test::add(s, {0x00, 0x80, 0x88, 0x90});
    test::setScore({test::kPageBreaks, s}, 900, 500);
    scoreModel().staves.staffNames[1] = u"Piano";
    measure();
    const int key = entriesOfKind(1, SymbolKind::KeySignature).back();
    rewriteNotesOption() = true;
    deleteRecordAt(renderUnderTest(), 1, entry(key).offset);
    const auto after = streamOf(1);
    // The key signature is gone and the F and C carry sharp signs (the high
    // C's stem turns down with its group).
    EXPECT_EQ(after, (std::vector<std::uint8_t>{0x09, 0x00, 0x82, 0x0C, 0x14, 0, 0, 0, 13 | (2 << 5), 0x0C, 0x14, 0, 0,
                                                 0x20, 17 | (2 << 5), 0x00, 0x80, 0x88, 0x90}));
}

TEST_F(ScoreEditing, BarlinesGoToEveryStaffAndOneBarRestsOnlyToTheirOwn) {
    test::setScore({test::kPageBreaks, twoPageStaff(14), twoPageStaff(16), twoPageStaff(18)}, 900, 500);
    measure();
    const std::vector<int> notes = entriesOfKind(1, SymbolKind::Chord);
    ASSERT_GE(notes.size(), 2u);
    const double between = (entry(notes[0]).right + entry(notes[1]).left) / 2.0;

    // A barline after the first note of staff 1 lands after the first note of
    // every staff: before the first symbol right of the pointer.
    insertionCaretAt(between);
    setTemplate(SymbolKind::Barline, {0x00});
    placeActiveTemplate(renderUnderTest(), false, false, false, false, false);
    for (int staff = 1; staff <= 3; ++staff) {
        const auto s = streamOf(staff);
        ASSERT_GT(s.size(), 9u);
        EXPECT_EQ(s[8], 0x00) << "staff " << staff;  // clef (2), note (6), then the barline
        EXPECT_EQ(s[9], 0x0C) << "staff " << staff;
        EXPECT_TRUE(isWellFormedStaffStream(scoreModel().stream(staff), 5));
    }

    // A one-bar rest goes to one staff; a four-bar rest to all.
    measure();
    const auto before = std::vector<std::vector<std::uint8_t>>{streamOf(1), streamOf(2), streamOf(3)};
    insertionCaretAt(between);
    setTemplate(SymbolKind::Rest, {0x1D, 0x00});
    placeActiveTemplate(renderUnderTest(), false, false, false, false, false);
    EXPECT_EQ(streamOf(1).size(), before[0].size() + 2);
    EXPECT_EQ(streamOf(2), before[1]);
    EXPECT_EQ(streamOf(3), before[2]);
    measure();
    const auto withOne = std::vector<std::vector<std::uint8_t>>{streamOf(1), streamOf(2), streamOf(3)};
    insertionCaretAt(between);
    setTemplate(SymbolKind::Rest, {0x4D, 0x00});
    placeActiveTemplate(renderUnderTest(), false, false, false, false, false);
    for (int staff = 1; staff <= 3; ++staff)
        EXPECT_EQ(streamOf(staff).size(), withOne[std::size_t(staff - 1)].size() + 2) << "staff " << staff;
}

// A barline carried from the caret's row to the other staves of the system
// moves across as the row leans: by slant / 4096 of the vertical distance.
TEST_F(ScoreEditing, ABarlineOnEveryStaffLeansWithTheCaretsRow) {
    for (const double slant : {0.0, 2048.0, -1024.0}) {
        SCOPED_TRACE(slant);
        test::setScore({test::kPageBreaks, twoPageStaff(14), twoPageStaff(16), twoPageStaff(18)}, 900, 500);
        measure();
        const std::vector<int> notes = entriesOfKind(1, SymbolKind::Chord);
        ASSERT_GE(notes.size(), 2u);
        const double between = (entry(notes[0]).right + entry(notes[1]).left) / 2.0;
        StaffRowTable& rows = renderUnderTest().staffRows;
        ASSERT_GE(rows.count, 3);
        for (int r = 0; r < rows.count; ++r) rows.rows[std::size_t(r)].slant = slant;
        insertionCaretAt(between);
        setTemplate(SymbolKind::Barline, {0x00});
        placeActiveTemplate(renderUnderTest(), false, false, false, false, false);
        // The new barline of each staff sits after its clef and first note.
        auto barlineLeft = [](int staff) {
            for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
                if (entry(i).staff == staff && entry(i).offset == 8) return double(entry(i).left);
            ADD_FAILURE() << "no barline on staff " << staff;
            return 0.0;
        };
        auto middle = [&](int staff) {
            for (int r = 0; r < rows.count; ++r)
                if (rows.rows[std::size_t(r)].staff == staff && rows.rows[std::size_t(r)].system == 0)
                    return rows.rows[std::size_t(r)].middleY;
            return 0.0;
        };
        for (int staff = 2; staff <= 3; ++staff) {
            const double down = middle(staff) - middle(1);
            ASSERT_GT(down, 0);
            EXPECT_NEAR(barlineLeft(staff) - barlineLeft(1), slant * down / 4096.0, 1.0) << "staff " << staff;
        }
    }
}

// A barline replaced on every staff is carried to each staff's row as an
// inserted one is: across by the slant of the caret's row as well as down.
TEST_F(ScoreEditing, ABarlineReplacedOnEveryStaffLeansWithTheCaretsRow) {
    for (const double slant : {0.0, 2048.0, -1024.0}) {
        SCOPED_TRACE(slant);
        test::setScore({test::kPageBreaks, twoPageStaff(14), twoPageStaff(16), twoPageStaff(18)}, 900, 500);
        measure();
        StaffRowTable& rows = renderUnderTest().staffRows;
        ASSERT_GE(rows.count, 3);
        for (int r = 0; r < rows.count; ++r) rows.rows[std::size_t(r)].slant = slant;
        // The caret on the first barline of staff 1, replaced by a double barline.
        const int barline = entriesOfKind(1, SymbolKind::Barline).front();
        const int offset = entry(barline).offset;
        renderUnderTest().editor.currentSymbolIndex = barline;
        ASSERT_TRUE(loadSymbolForEdit(renderUnderTest()));
        setTemplate(SymbolKind::Barline, {0x08});
        scoreCaretState().activeTemplateLength = 1;
        placeActiveTemplate(renderUnderTest(), true, false, false, false, false);
        auto barlineLeft = [&](int staff) {
            for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
                if (entry(i).staff == staff && entry(i).offset == offset) return double(entry(i).left);
            ADD_FAILURE() << "no barline on staff " << staff;
            return 0.0;
        };
        auto middle = [&](int staff) {
            for (int r = 0; r < rows.count; ++r)
                if (rows.rows[std::size_t(r)].staff == staff && rows.rows[std::size_t(r)].system == 0)
                    return rows.rows[std::size_t(r)].middleY;
            return 0.0;
        };
        for (int staff = 1; staff <= 3; ++staff) EXPECT_EQ(streamOf(staff)[std::size_t(offset)], 0x08) << "staff " << staff;
        for (int staff = 2; staff <= 3; ++staff) {
            const double down = middle(staff) - middle(1);
            ASSERT_GT(down, 0);
            EXPECT_NEAR(barlineLeft(staff) - barlineLeft(1), slant * down / 4096.0, 1.0) << "staff " << staff;
        }
    }
}

TEST_F(ScoreEditing, APlacedNoteTakesTheCurrentVoice) {
    test::setScore({test::kPageBreaks, twoPageStaff(14)}, 900, 500);
    measure();
    const std::vector<int> notes = entriesOfKind(1, SymbolKind::Chord);
    insertionCaretAt((entry(notes[0]).right + entry(notes[1]).left) / 2.0);
    scoreCaretState().currentVoice = 2;
    setTemplate(SymbolKind::Chord, {0x0C, 0x14, 0x00, 0x00, 0x00, 16});
    placeActiveTemplate(renderUnderTest(), false, true, false, false, false);
    const auto s = streamOf(1);
    ASSERT_GT(s.size(), 13u);
    EXPECT_EQ(s[8], 0x0C);
    EXPECT_EQ((s[12] >> 3) & 3, 2);
    EXPECT_EQ(s[13], 16);
    // The caret names the new note.
    const std::uint8_t* caret = drawnSymbolRecord(renderUnderTest(), renderUnderTest().editor.caretSymbol);
    ASSERT_NE(caret, nullptr);
    EXPECT_EQ(caret - scoreModel().stream(1).data(), 8);
}

// A note without heads put over a note removes it as the Delete key does:
// one undo step that takes it back, and the score marked unsaved.
TEST_F(ScoreEditing, ANoteWithoutHeadsReplacingANoteRemovesItAsOneUndoStep) {
    test::TempHome home;
    const std::filesystem::path folderBefore = appState().makerAppDataFolder;
    appState().makerAppDataFolder = home.path() / "Quillmark";
    std::filesystem::create_directories(sharedFolder());
    test::setScore({test::kPageBreaks, twoPageStaff(14)}, 900, 500);
    measure();
    clearUndoHistory();
    setScoreSaved(true);
    const auto before = streamOf(1);
    const std::vector<int> notes = entriesOfKind(1, SymbolKind::Chord);
    ASSERT_GE(notes.size(), 2u);
    renderUnderTest().editor.currentSymbolIndex = notes[1];
    ASSERT_TRUE(loadSymbolForEdit(renderUnderTest()));
    const int length = symbolRecordLength(drawnSymbolRecord(renderUnderTest(), notes[1]));
    setTemplate(SymbolKind::Chord, {0x04, 0x14, 0x00, 0x00, 0x00});
    placeActiveTemplate(renderUnderTest(), true, false, true, false, false);
    EXPECT_EQ(streamOf(1).size(), before.size() - std::size_t(length));
    EXPECT_EQ(entriesOfKind(1, SymbolKind::Chord).size(), notes.size() - 1);
    EXPECT_FALSE(isScoreSaved());
    EXPECT_TRUE(canUndoScore());
    undoScoreCommand(renderUnderTest());
    EXPECT_EQ(streamOf(1), before);
    clearUndoHistory();
    appState().makerAppDataFolder = folderBefore;
}

TEST_F(ScoreEditing, TheMarginPassPutsTheContentAtTheMarginsOnceAndOnlyWhenOn) {
    test::setScore({test::kPageBreaks, twoPageStaff(14)}, 900, 500);
    scoreModel().staves.staffNames[1] = u"Oboe";
    StaffRowTable& rows = renderUnderTest().staffRows;
    rows.count = 1;
    rows.rows[0].staff = 1;
    rows.rows[0].middleY = 400.5;
    rows.rows[0].leftX = 250;
    pageStore().pageResolution = 300;
    PageLayout page;
    StaffRowLayout row;
    row.values[0] = 600;  // left x, right x, first and last line y (dots)
    row.values[1] = 2200;
    row.values[2] = 900;
    row.values[3] = 960;
    page.rows.push_back(row);
    // Boxes: left, top, right, bottom (dots); the last one lies off the page.
    page.boxes = {DrawnSymbolBox{650, 700, 880, 990}, DrawnSymbolBox{900, 890, 940, 970}, DrawnSymbolBox{-100, 0, -99, 10}};
    page.pageWidth = 1000;
    page.pageHeight = 1400;

    appSettings().automaticPageMargins = false;
    PageLayout off = page;
    applyAutomaticPageMargins(renderUnderTest(), off, false);
    EXPECT_EQ(off, page);

    appSettings().automaticPageMargins = true;
    const LayoutBounds c = contentBounds(renderUnderTest(), page);
    // "Oboe" is 4 characters: a name margin of 300 x 4 / 17 dots.
    EXPECT_EQ(c.left, 600 - 300 * 4 / 17);
    EXPECT_EQ(c.top, 700);
    PageLayout moved = page;
    applyAutomaticPageMargins(renderUnderTest(), moved, false);
    const LayoutBounds after = contentBounds(renderUnderTest(), moved);
    const double b = 2 * 127.0 / 300;
    EXPECT_EQ(after.left, int(145 / b));
    EXPECT_EQ(after.top, int(185 / b));
    EXPECT_EQ(moved.boxes[2], page.boxes[2]);  // a box off the page stays
    EXPECT_EQ(moved.pageWidth, int(std::trunc((int(145 / b) + int(145 / b) + c.right - c.left) * 127.0 / 300)));
    // A page already at its margins and size is left alone.
    PageLayout again = moved;
    applyAutomaticPageMargins(renderUnderTest(), again, false);
    EXPECT_EQ(again, moved);
    // A record that is not the page on screen leaves the drawn rows alone.
    EXPECT_EQ(rows.rows[0].middleY, 400.5);
    EXPECT_EQ(rows.rows[0].leftX, 250.0);
}

// The margin pass writes the page texts' stored positions: a drawn text
// takes its drawn box's place, one without a drawn entry moves by the shift.
TEST_F(ScoreEditing, TheMarginPassTakesPageTextPositionsFromTheirDrawnBoxes) {
    test::Stream texts;
    test::pageText(texts, 5, 100, 200, u"Title");
    const int second = int(texts.size());
    test::pageText(texts, 6, 300, 400, u"Sub");
    test::add(texts, {0x88, 0x90});
    test::setScore({texts, twoPageStaff(14)}, 900, 500);
    StaffRowTable& rows = renderUnderTest().staffRows;
    rows.count = 1;
    rows.rows[0].staff = 1;
    pageStore().pageResolution = 300;
    PageLayout page;
    StaffRowLayout row;
    row.values[0] = 600;
    row.values[1] = 2200;
    row.values[2] = 900;
    row.values[3] = 960;
    page.rows.push_back(row);
    page.boxes = {DrawnSymbolBox{650, 700, 880, 990}, DrawnSymbolBox{900, 500, 1500, 560}};
    page.pageWidth = 1000;
    page.pageHeight = 1400;
    // The row as last drawn (page units).
    rows.rows[0].middleY = 400.5;
    rows.rows[0].leftX = 250;
    // Only the title is drawn (its box is the page record's second).
    DrawnSymbolTable& drawn = renderUnderTest().drawnSymbols;
    drawn.rowTop[0] = 380;
    drawn.rowBottom[0] = 420;
    drawn.count = 1;
    drawn.entries[0] = DrawnSymbol{};
    drawn.entries[0].staff = 0;
    drawn.entries[0].offset = 0;
    drawn.entries[0].recordIndex = 1;

    appSettings().automaticPageMargins = true;
    const LayoutBounds c = contentBounds(renderUnderTest(), page);
    const double m = 127.0 / 300;
    const int dx = c.left - int(145 / (2 * m));
    const int dy = c.top - int(185 / (2 * m));
    ASSERT_TRUE(dx != 0 && dy != 0);
    applyAutomaticPageMargins(renderUnderTest(), page, true);
    auto stored = [](int offset, int field) {
        const std::uint8_t* r = scoreModel().stream(0).data() + offset + 3 + 2 * field;
        return r[0] | (r[1] << 8);
    };
    EXPECT_EQ(stored(0, 0), int(page.boxes[1].left * m));
    EXPECT_EQ(stored(0, 1), int(page.boxes[1].top * m));
    auto moved = [&](int v, int shift) { return int(((std::max(0, int(2 * v / m) - 2 * shift) + 1) / 2) * m); };
    EXPECT_EQ(stored(second, 0), moved(300, dx));
    EXPECT_EQ(stored(second, 1), moved(400, dy));
    // The drawn row follows: its vertical position and band by dy, where its
    // symbols start by dx, in page units.
    EXPECT_DOUBLE_EQ(rows.rows[0].middleY, 400.5 - dy * m);
    EXPECT_DOUBLE_EQ(rows.rows[0].leftX, 250 - dx * m);
    EXPECT_EQ(drawn.rowTop[0], 380 - int(dy * m));
    EXPECT_EQ(drawn.rowBottom[0], 420 - int(dy * m));
    drawn.count = 0;
}

TEST_F(ScoreEditing, TrackingPointsTheNearestCentreAndChoosesGrabCursors) {
    // Staff 1 holds a slur, a crescendo and a repeat ending; their boxes are
    // set by hand.
    Stream s = {0x8E, 0x00, 0x00, 0x00, 0x00};
    const Stream crescendo = {18 * 8 + 7, 7, 0, 0, 0, 20, 40, 0, 20, 10};
    s.insert(s.end(), crescendo.begin(), crescendo.end());
    const Stream ending = {12 * 8 + 7, 5, 0, 0, 0, 1, '1', 0};
    s.insert(s.end(), ending.begin(), ending.end());
    test::add(s, {0x80, 0x88, 0x90});
    test::setScore({test::kPageBreaks, s}, 900, 500);
    DrawnSymbolTable& t = renderUnderTest().drawnSymbols;
    t.count = 3;
    auto set = [&](int i, int left, int right, int offset) {
        DrawnSymbol& d = t.entries[std::size_t(i)];
        d = DrawnSymbol{};
        d.left = std::int16_t(left);
        d.right = std::int16_t(right);
        d.top = 100;
        d.bottom = 140;
        d.staff = 1;
        d.offset = offset;
        d.row = -1;
    };
    set(0, 100, 200, 0);
    set(1, 150, 250, 5);
    set(2, 300, 400, 15);
    renderUnderTest().staffRows.count = 0;
    ScoreWindowState& w = scoreWindowState();
    w.pointerInView = true;
    syncScoreViewOrigin(renderUnderTest());
    auto pointAt = [&](int x) {
        w.pointerX = int(pageToWindowX(renderUnderTest(), x));
        w.pointerY = int(pageToWindowY(renderUnderTest(), 120));
        trackScoreViewPointer(renderUnderTest(), false);
        return renderUnderTest().editor.currentSymbolIndex;
    };
    // Overlapping boxes: the nearer centre wins; at equal distance the earlier.
    EXPECT_EQ(pointAt(160), 0);
    EXPECT_EQ(pointAt(190), 1);
    EXPECT_EQ(pointAt(175), 0);
    EXPECT_EQ(pointerTracking().hoverBox, (PageBox{100, 200, 100, 140}));
    // The slur: its ends move, its middle moves up and down.
    EXPECT_EQ(pointAt(105), 0);
    EXPECT_EQ(pointerTracking().hoverCursor, HoverCursor::Move);
    EXPECT_EQ(pointAt(150 - 5), 0);
    EXPECT_EQ(pointerTracking().hoverCursor, HoverCursor::UpDown);
    // The crescendo: its right end stretches left and right.
    EXPECT_EQ(pointAt(245), 1);
    EXPECT_EQ(pointerTracking().hoverCursor, HoverCursor::LeftRight);
    EXPECT_EQ(pointAt(215), 1);
    EXPECT_EQ(pointerTracking().hoverCursor, HoverCursor::Arrow);
    // The repeat ending: its right half.
    EXPECT_EQ(pointAt(380), 2);
    EXPECT_EQ(pointerTracking().hoverCursor, HoverCursor::LeftRight);
    EXPECT_EQ(pointAt(320), 2);
    EXPECT_EQ(pointerTracking().hoverCursor, HoverCursor::Arrow);
    // Nothing under the pointer: the hover box is the pointer.
    EXPECT_EQ(pointAt(600), -1);
    EXPECT_EQ(pointerTracking().hoverBox, (PageBox{600, -1, 120, -1}));
    // While the page image is still being fetched nothing is pointed.
    pointerTrackingServices().pageImageName = [] { return std::string("waitimage!\xC2\xA3"); };
    EXPECT_EQ(pointAt(160), -1);
    pointerTrackingServices().pageImageName = nullptr;
}

TEST(ScoreViewCursor, PlacingGrabSplitOrNormalByWhatIsUnderThePointer) {
    struct Case {
        const char* what;
        ScoreViewCursorFacts facts;
        int shape;
    };
    ScoreViewCursorFacts page;  // a laid-out page with symbols, nothing pointed
    page.drawnCount = 12;
    auto with = [page](auto change) {
        ScoreViewCursorFacts f = page;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"empty paper", page, -1},
        {"empty paper of a split view", with([](auto& f) { f.split = true; }), kSplitViewCursor},
        {"placing voice 2 in a split view", with([](auto& f) { f.placingArmed = true, f.voice = 2, f.split = true; }),
         kPlacingCursor + 2},
        {"placing on a page without symbols", with([](auto& f) { f.placingArmed = true, f.drawnCount = 0; }), -1},
        {"a slur's middle", with([](auto& f) { f.symbolPointed = true, f.hoverCursor = HoverCursor::UpDown; }), 2},
        {"a note (no grab handle)", with([](auto& f) { f.symbolPointed = true, f.split = true; }), -1},
        {"a staff label", with([](auto& f) { f.overStaffLabel = true, f.hoverCursor = HoverCursor::Move, f.split = true; }),
         -1},
        {"a pop-up menu is open",
         with([](auto& f) { f.symbolPointed = true, f.hoverCursor = HoverCursor::Move, f.popupMenuOpen = true; }), -1},
        {"rows not laid out", with([](auto& f) { f.pageLaidOut = false, f.split = true; }), -1},
        {"a page without symbols", with([](auto& f) { f.drawnCount = 0, f.split = true; }), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseScoreViewCursor(c.facts), c.shape) << c.what;
}

// Entering the view: with the focus in one of its tool windows the leave
// handling runs and the focus goes back to the score window; the pointer is
// noted inside only with the focus in the score window and no drag running.
// Leaving does nothing while a drag runs.
TEST_F(ScoreEditing, EnteringTheViewTakesTheFocusBackFromItsToolWindows) {
    ScoreWindowState& w = scoreWindowState();
    PointerTrackingState& p = pointerTracking();
    PointerTrackingServices& services = pointerTrackingServices();
    ScoreViewFocus focus = ScoreViewFocus::Elsewhere;
    bool dragging = false;
    int focusedBack = 0;
    services.keyboardFocus = [&] { return focus; };
    services.focusScoreWindow = [&] {
        ++focusedBack;
        focus = ScoreViewFocus::ScoreWindow;
    };
    services.dragInProgress = [&] { return dragging; };
    renderUnderTest().drawnSymbols.count = 0;
    struct Case {
        const char* what;
        ScoreViewFocus focus;
        bool drag;
        bool inside;
        bool focusedBack;
        bool feedbackKept;
    };
    const Case cases[] = {
        {"focus elsewhere", ScoreViewFocus::Elsewhere, false, false, false, true},
        {"focus in the score window", ScoreViewFocus::ScoreWindow, false, true, false, true},
        {"focus in a tool window", ScoreViewFocus::ToolWindow, false, true, true, false},
        {"a drag runs", ScoreViewFocus::ScoreWindow, true, false, false, true},
        {"a drag runs, focus in a tool window", ScoreViewFocus::ToolWindow, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.pointerInside = false;
        p.feedback = HoverFeedback{};
        p.feedback.count = 1;
        focus = c.focus;
        dragging = c.drag;
        focusedBack = 0;
        scoreViewPointerEntered(renderUnderTest());
        EXPECT_EQ(w.pointerInside, c.inside);
        EXPECT_EQ(focusedBack, c.focusedBack ? 1 : 0);
        EXPECT_EQ(p.feedback.count, c.feedbackKept ? 1 : 0);
    }
    w.pointerInside = true;
    dragging = true;
    scoreViewPointerLeft(renderUnderTest());
    EXPECT_TRUE(w.pointerInside);
    dragging = false;
    scoreViewPointerLeft(renderUnderTest());
    EXPECT_FALSE(w.pointerInside);
    services.keyboardFocus = nullptr;
    services.focusScoreWindow = nullptr;
    services.dragInProgress = nullptr;
}

TEST(StaffLabelColour, HighlightsOnlyWhileThePointerIsOnTheLabel) {
    constexpr int highlight = 56, black = 7, shade = 3;
    struct Case {
        const char* what;
        StaffLabelLook look;
        int colour;
    };
    const Case cases[] = {
        // A note of the row selected: the pointer is over the row's music.
        {"pointer on the row's music", {true, false, true, false, true, false}, black},
        {"pointer on the row's music, shaded", {true, false, false, false, true, false}, shade},
        {"pointer on the label", {true, true, false, false, true, false}, highlight},
        {"pointer on the label, printing", {true, true, false, true, true, false}, shade},
        {"another row's label", {false, true, false, false, false, false}, black},
        {"performance", {false, false, false, false, true, true}, black},
    };
    for (const Case& c : cases) EXPECT_EQ(staffLabelColour(c.look), c.colour) << c.what;
}

// Hand-set drawn boxes (page units) for the records of staff 1 at the
// offsets given, all in row 0.
void setBoxes(const std::vector<std::array<int, 3>>& boxes) {
    DrawnSymbolTable& t = renderUnderTest().drawnSymbols;
    t.count = std::int16_t(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        DrawnSymbol& d = t.entries[i];
        d = DrawnSymbol{};
        d.left = std::int16_t(boxes[i][0]);
        d.right = std::int16_t(boxes[i][1]);
        d.top = 100;
        d.bottom = 130;
        d.staff = 1;
        d.offset = boxes[i][2];
        d.row = 0;
    }
}

TEST_F(ScoreEditing, ANoteSharingARestsColumnMovesInFrontOfIt) {
    // A quarter rest of voice 0, then a quarter note of voice 1 drawn over it.
    const Stream s = {0x55, 0x00, 0x0C, 0x14, 0x00, 0x00, 0x08, 16, 0x00, 0x80, 0x88, 0x90};
    test::setScore({test::kPageBreaks, s}, 900, 500);
    setBoxes({{100, 110, 0}, {102, 112, 2}, {130, 131, 8}});
    renderUnderTest().editor.caretSymbol = 1;
    int kept = 1;
    EXPECT_TRUE(reorderColumnVoices(renderUnderTest(), &kept));
    EXPECT_EQ(streamOf(1), (std::vector<std::uint8_t>{0x0C, 0x14, 0x00, 0x00, 0x08, 16, 0x55, 0x00, 0x00, 0x80, 0x88, 0x90}));
    EXPECT_EQ(renderUnderTest().editor.caretSymbol, 0);  // still the note
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(entry(0).offset, 0);
    EXPECT_EQ(entry(1).offset, 6);
}

TEST_F(ScoreEditing, ASlurLearnsTheNotesItSpans) {
    // A slur, then three quarter notes of voice 0.
    Stream s = {0x8E, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 3; ++i) test::quarter(s, 16);
    test::add(s, {0x00, 0x80, 0x88, 0x90});
    for (const int end : {290, 190}) {
        test::setScore({test::kPageBreaks, s}, 900, 500);
        renderUnderTest().editor.caretSymbol = -1;
        // Drawn from the first note to the third (or to the second).
        setBoxes({{100, end, 0}, {100, 110, 5}, {200, 210, 11}, {300, 310, 17}, {330, 331, 23}});
        reanchorAttachedSymbols(renderUnderTest(), 1, 0);
        const std::uint8_t* slur = scoreModel().stream(1).data();
        ASSERT_EQ(slur[0], 0x8E);
        // Its span: the notes after the first that it reaches (a quarter is 32).
        EXPECT_EQ(groupSpan(slur), end == 290 ? 64 : 32) << "slur to " << end;
    }
}

TEST_F(ScoreEditing, JustAfterAScoreFileWasReadARecordOf512BytesShowsAStaleTable) {
    // A text record of 600 bytes, then a quarter note and the breaks.
    Stream s = {0x07, 0x55, 0x02};
    s.resize(600, 'a');
    test::quarter(s, 16);
    test::add(s, {0x00, 0x80, 0x88, 0x90});
    for (const bool justRead : {false, true}) {
        test::setScore({test::kPageBreaks, s}, 900, 500);
        setBoxes({{100, 140, 0}, {150, 160, 600}, {200, 201, 606}});
        scoreDocument().scoreFileJustRead = justRead;
        reanchorAttachedSymbols(renderUnderTest(), 1, 0);
        // The table stands, or is emptied for the next drawing to rebuild;
        // the first failed check ends the after-read checks.
        EXPECT_EQ(renderUnderTest().drawnSymbols.count, justRead ? 0 : 3) << justRead;
        EXPECT_FALSE(scoreDocument().scoreFileJustRead) << justRead;
    }
}

}  // namespace
}  // namespace cx
