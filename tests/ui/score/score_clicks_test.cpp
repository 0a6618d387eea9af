// The score edited with the mouse and the note-entry keypad in the running
// program: clicks and drags on the score view (select a note, place a note
// from the keypad, drag a note up a step, drag a dynamic, hand-drag the
// page, drag the title, a marquee over two bars) give the records they
// should and one Undo takes each change back byte for byte; a text dragged
// to the next staff row moves there; right clicks show the barline pop-up or
// the Create menu.
#include <QImage>
#include <QMenu>
#include <algorithm>
#include <set>

#include "tests/support/render_under_test.h"
#include "score/score_undo_ring.h"
#include "app/menu_resources.h"
#include "interface/keypad.h"
#include "ui/interface/keypad_window.h"
#include "render/colour_tables.h"
#include "scoreedit/score_clicks.h"
#include "render/score_view_metrics.h"
#include "render/staff_row_table.h"
#include "scoreedit/symbol_templates.h"
#include "score/score_document_observer.h"
#include "scoregen/create_score.h"
#include "score/record_predicates.h"
#include "ui/score/score_dialogs.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/ui/score/score_editing_helpers.h"

namespace cx::test {
namespace {


// Adds nothing to the shared window fixture; it gives the mouse and keypad tests a suite name of
// their own.
class ScoreClicksTest : public ScoreWindowProgramTest {};

// The cases run in table order on one open window. A case that changes the score ends on an Undo,
// so the next one finds the melody's notes where it expects them, while whatever a prepare step
// added stays: the expression text is still in the score when the title is placed. Chord numbers
// such as [2] or [3] count on this, so a new case must leave the notes as it found them.
TEST_F(ScoreClicksTest, ClicksAndDragsGiveTheirRecordsAndOneUndoTakesEachBack) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "clicks.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        ASSERT_TRUE(keypad->isVisible());
        ScoreEditorView& e = renderUnderTest().editor;
        // Read at the opening zoom and used again by the hand-drag case after the zoom command,
        // where windowPoint turns it into a window position for the zoom then in force.
        const double middle = renderUnderTest().staffRows.rows[0].middleY;

        // The loop below takes its snapshot of the streams between prepare and act. Changes made
        // in prepare therefore lie outside the step that Undo must take back, and check receives
        // the streams as prepare left them. changesScore chooses between demanding identical
        // streams and running the Undo and Redo round.
        struct Case {
            const char* name;
            std::function<void()> prepare;  // may add what the case needs
            std::function<void()> act;
            std::function<void(const std::vector<std::vector<std::uint8_t>>& before)> check;
            bool changesScore;
        };
        // The lambdas capture these by reference, which is how act hands values to check.
        // noteBefore changes its meaning from case to case: first the index of a drawn symbol,
        // then a number of chords, then the position of a note head.
        int noteBefore = -1;
        int textIndex = -1;
        Bytes textBefore;
        int scrollBefore[2] = {0, 0};
        std::set<int> enclosed;
        int notesEnclosed = 0;
        const std::vector<Case> cases = {
            {"select a note", [] {},
             [&] {
                 // ofKind gives indexes into the list of all drawn symbols, so the third chord's
                 // value here is not 2 but its place among clefs, barlines and the rest. That same
                 // index is what caretSymbol holds.
                 const int note = ofKind(SymbolKind::Chord)[2];
                 QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(note));
                 noteBefore = note;
             },
             [&](const auto&) {
                 EXPECT_EQ(e.caretSymbol, noteBefore);
                 EXPECT_TRUE(e.selectionList.empty());
             },
             false},
            {"place a quarter note from the keypad at position 20", [&] { clearEditor(view); },
             [&] {
                 // The keypad has to be pressed after prepare has run, because clearEditor also
                 // disarms placing.
                 pressKeypadCell(keypad, kCellQuarter);
                 ASSERT_TRUE(scoreWindowState().placingArmed);
                 const auto notes = ofKind(SymbolKind::Chord);
                 noteBefore = int(notes.size());
                 const DrawnSymbol a = drawn(notes[0]);
                 const DrawnSymbol b = drawn(notes[1]);
                 // Halfway between the right edge of the first chord and the left edge of the
                 // second, so the click meets paper and not a note. With edges at 100 and 140 it
                 // lands at 120. The new chord then falls between the two, which is why check
                 // looks for it at notes[1].
                 QTest::mouseClick(view, Qt::LeftButton, {}, pointAtPosition(view, (a.right + b.left) / 2.0, 0, 20));
             },
             [&](const auto&) {
                 const auto notes = ofKind(SymbolKind::Chord);
                 ASSERT_EQ(int(notes.size()), noteBefore + 1);
                 const std::uint8_t* placed = drawnSymbolRecord(renderUnderTest(), notes[1]);
                 ASSERT_NE(placed, nullptr);
                 EXPECT_EQ(chordHeadCount(placed), 1);
                 EXPECT_EQ(chordHeadPosition(placed, 0), 20);
                 // Value codes rise with the length of the note: 4 is the eighth, 5 the quarter
                 // and 6 the half, as the keypad tests further down also use them.
                 EXPECT_EQ(chordValueCode(placed), 5);
                 EXPECT_EQ(chordVoice(placed), 0);
                 EXPECT_EQ(e.caretSymbol, notes[1]);
                 // Placing stays armed for the next note.
                 EXPECT_TRUE(scoreWindowState().placingArmed);
             },
             true},
            {"drag a note up a step", [&] { clearEditor(view); },
             [&] {
                 const int note = ofKind(SymbolKind::Chord)[3];
                 noteBefore = chordHeadPosition(drawnSymbolRecord(renderUnderTest(), note), 0);
                 const DrawnSymbol d = drawn(note);
                 // The chord is grabbed at the height of its head and not at the centre of its
                 // box, so that the way from this point to the one for noteBefore + 1 is exactly
                 // one staff position.
                 const QPoint head = pointAtPosition(view, d.left + 3, d.row, noteBefore);
                 QTest::mouseClick(view, Qt::LeftButton, {}, head);
                 ASSERT_EQ(e.caretSymbol, note);
                 drag(view, head, pointAtPosition(view, d.left + 3, d.row, noteBefore + 1));
             },
             [&](const auto& before) {
                 const int note = ofKind(SymbolKind::Chord)[3];
                 EXPECT_EQ(chordHeadPosition(drawnSymbolRecord(renderUnderTest(), note), 0), noteBefore + 1);
                 // Raising a head rewrites its position inside the record, so the staff's stream
                 // must keep its length; a longer or shorter one would mean that a record was
                 // added or lost.
                 EXPECT_EQ(streams()[1].size(), before[1].size());
                 EXPECT_FALSE(symbolCommandState().symbolDragActive);
             },
             true},
            {"drag a dynamic down",
             [&] {
                 clearEditor(view);
                 // An expression text on the fifth note.
                 QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(ofKind(SymbolKind::Chord)[4]));
                 // Creating a text opens the Text dialog; its default expression is kept.
                 onNextDialog<TextDialog>([](QDialog& d) { cx::test::click(d, "ok"); });
                 // The answer to the dialog is queued before this call, because a modal dialog
                 // holds the call until it is closed; queued afterwards, it would come too late.
                 createTextSymbol(renderUnderTest(), 0);
                 settle();
                 clearEditor(view);
                 const auto texts =
                     drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Text && textSubtype(r) == 21; });
                 ASSERT_EQ(texts.size(), 1u);
                 textIndex = texts.front();
                 int n = 0;
                 const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), textIndex, &n);
                 // The bytes are copied and not kept as a pointer, since the drag is about to
                 // change the record they are compared with.
                 textBefore.assign(r, r + symbolRecordLength(r));
             },
             [&] {
                 const QPoint at = centreOf(textIndex);
                 QTest::mouseClick(view, Qt::LeftButton, {}, at);
                 ASSERT_EQ(e.caretSymbol, textIndex);
                 drag(view, at, at + QPoint(0, 40));
             },
             [&](const auto&) {
                 // The symbol is looked up again by its kind, not by textIndex, because the redraw
                 // after the drag builds the drawn list anew and may number it differently.
                 const auto texts =
                     drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Text && textSubtype(r) == 21; });
                 ASSERT_EQ(texts.size(), 1u);
                 const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), texts.front());
                 const Bytes now(r, r + symbolRecordLength(r));
                 ASSERT_EQ(now.size(), textBefore.size());
                 // The vertical offset is the second byte of the text header. It goes through
                 // signMagnitude8 before it is compared because the order of the raw bytes is not
                 // the order of the signed values. A smaller value lies lower on the page.
                 const std::size_t y = std::size_t(textHeaderOffset(scoreModel().scoreFileVersion)) + 1;
                 // Only its vertical offset changed: the text went down.
                 EXPECT_LT(signMagnitude8(now[y]), signMagnitude8(textBefore[y]));
                 for (std::size_t k = 0; k < now.size(); ++k) {
                     if (k != y) {
                         EXPECT_EQ(now[k], textBefore[k]) << "byte " << k;
                     }
                 }
             },
             true},
            {"drag the title across the page",
             [&] {
                 clearEditor(view);
                 frame.sendCommand(42305);  // Create > Text > Title, placed by a click
                 // The click opens the Text dialog for the title's words.
                 onNextDialog<TextDialog>([](QDialog& d) {
                     typeInto(d, "text", QStringLiteral("Title"));
                     cx::test::click(d, "ok");
                 });
                 // The command above only arms the title; this click places it and brings up the
                 // dialog, so the dialog's answer must already be queued by now.
                 QTest::mouseClick(view, Qt::LeftButton, {}, windowPoint(300, 60));
                 settle();
                 clearEditor(view);
                 // The whole first byte is compared, not just its kind: 5 shifted up by three bits
                 // is 40, and with 7 in the low three bits it makes 47. Other texts that share the
                 // low bits are left out.
                 const auto titles = drawnWhere([](const std::uint8_t* r) { return r[0] == ((5 << 3) | 7); });
                 ASSERT_EQ(titles.size(), 1u);
                 textIndex = titles.front();
                 const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), textIndex);
                 textBefore.assign(r, r + symbolRecordLength(r));
             },
             [&] {
                 const QPoint at = centreOf(textIndex);
                 QTest::mouseClick(view, Qt::LeftButton, {}, at);
                 ASSERT_EQ(e.caretSymbol, textIndex);
                 // The drag goes both right and down so that both stored coordinates have to grow;
                 // a move along one axis would leave the other unproved.
                 drag(view, at, at + QPoint(60, 40));
             },
             [&](const auto&) {
                 const auto titles = drawnWhere([](const std::uint8_t* r) { return r[0] == ((5 << 3) | 7); });
                 ASSERT_EQ(titles.size(), 1u);
                 const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), titles.front());
                 const Bytes now(r, r + symbolRecordLength(r));
                 ASSERT_EQ(now.size(), textBefore.size());
                 // From h on, the title keeps two 16-bit numbers with the low byte first: across
                 // in h and h + 1, down in h + 2 and h + 3. Bytes 44 and 1, for example, read as
                 // 44 + 256 = 300, which is 60 mm in units of 0.2 mm. The bytes have to be joined
                 // before comparing, as the low byte alone may fall when the number grows past a
                 // multiple of 256.
                 const std::size_t h = std::size_t(textHeaderOffset(scoreModel().scoreFileVersion));
                 // Its place (0.2 mm units) moved right and down; its length
                 // field and its text stayed.
                 EXPECT_GT(now[h] + 256 * now[h + 1], textBefore[h] + 256 * textBefore[h + 1]);
                 EXPECT_GT(now[h + 2] + 256 * now[h + 3], textBefore[h + 2] + 256 * textBefore[h + 3]);
                 EXPECT_EQ(Bytes(now.begin(), now.begin() + 3), Bytes(textBefore.begin(), textBefore.begin() + 3));
                 EXPECT_EQ(Bytes(now.begin() + h + 4, now.end()), Bytes(textBefore.begin() + h + 4, textBefore.end()));
                 for (int staff = 0; staff < scoreModel().staffCount; ++staff)
                     EXPECT_TRUE(isWellFormedStaffStream(scoreModel().stream(staff), scoreModel().scoreFileVersion));
             },
             true},
            {"marquee over the first two bars", [&] { clearEditor(view); },
             [&] {
                 const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
                 const auto notes = ofKind(SymbolKind::Chord);
                 ASSERT_GE(barlines.size(), 2u);
                 const DrawnSymbol first = drawn(notes[0]);
                 const DrawnSymbol bar2 = drawn(barlines[1]);
                 // The frame has to clear the tallest and the lowest symbol of the row, not just
                 // the first note, because a symbol that sticks out of it is not selected. The
                 // loop widens top and bottom over everything drawn in row 0.
                 int top = first.top, bottom = first.bottom;
                 for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
                     if (drawn(i).row == 0) {
                         top = std::min<int>(top, drawn(i).top);
                         bottom = std::max<int>(bottom, drawn(i).bottom);
                     }
                 const double left = first.left - 2, right = bar2.right + 2;
                 // The corners become whole window pixels here, so the frame that is really
                 // dragged can differ slightly from the page rectangle asked for. The expected set
                 // is therefore worked out from these pixels turned back into page coordinates,
                 // not from left, right, top and bottom.
                 const QPoint from = windowPoint(left, top - 3), to = windowPoint(right, bottom + 3);
                 // What lies wholly inside the frame, barlines and time
                 // signatures left out.
                 const double l = windowToPageX(renderUnderTest(), from.x()), r = windowToPageX(renderUnderTest(), to.x());
                 const double t = windowToPageY(renderUnderTest(), from.y()), b = windowToPageY(renderUnderTest(), to.y());
                 notesEnclosed = 0;
                 for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
                     const DrawnSymbol& d = drawn(i);
                     const std::uint8_t* rec = drawnSymbolRecord(renderUnderTest(), i);
                     // The edges are cut to whole page units before comparing. With a left edge of
                     // 41.7 the limit is 41, so a symbol starting at 41 still counts as inside and
                     // one starting at 40 does not. Symbols without a record or with a negative
                     // left edge are passed over.
                     if (!rec || d.left < std::trunc(l) || d.right > std::trunc(r) || d.top < std::trunc(t) ||
                         d.bottom > std::trunc(b) || d.left < 0)
                         continue;
                     if (recordKind(rec) == SymbolKind::Barline || recordKind(rec) == SymbolKind::TimeSignature)
                         continue;
                     enclosed.insert(i);
                     if (recordKind(rec) == SymbolKind::Chord) ++notesEnclosed;
                 }
                 drag(view, from, to);
             },
             [&](const auto&) {
                 // The notes and rests of the two bars, never their barlines.
                 const std::set<int> selected(e.selectionList.begin(), e.selectionList.end());
                 // Both sides are compared as sets, so the order in which the marquee collects its
                 // symbols does not matter, but one symbol too many or too few does.
                 EXPECT_EQ(selected, enclosed);
                 // The eight notes of the first two bars.
                 EXPECT_EQ(notesEnclosed, 8);
                 // Unlike a click, which sets the caret and leaves the selection list empty, a
                 // marquee fills the list and leaves no caret.
                 EXPECT_EQ(e.caretSymbol, -1);
                 EXPECT_FALSE(scoreClickState().marqueeActive);
             },
             false},
            {"hand-drag the page",
             [&] {
                 clearEditor(view);
                 frame.sendCommand(42085);  // 200 %: the page is larger than the view
                 settle();
                 setScoreScroll(60, 60);
                 // The scroll is read back and not taken to be 60, so the check holds even if the
                 // view settled on another value.
                 scrollBefore[0] = scoreWindowState().scrollX;
                 scrollBefore[1] = scoreWindowState().scrollY;
             },
             [&] {
                 // Shift drags the page; from empty paper between the staves.
                 const QPoint from = windowPoint(drawn(ofKind(SymbolKind::Chord)[0]).left, middle + 60);
                 // The paper follows the pointer, so a drag to the left and up makes the scroll
                 // values grow. Starting from 60 and 60, a move of 40 left and 30 up ends at 100
                 // and 90.
                 drag(view, from, from - QPoint(40, 30), Qt::ShiftModifier);
             },
             [&](const auto&) {
                 EXPECT_EQ(scoreWindowState().scrollX, scrollBefore[0] + 40);
                 EXPECT_EQ(scoreWindowState().scrollY, scrollBefore[1] + 30);
                 EXPECT_FALSE(scoreClickState().handDragActive);
             },
             false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.prepare();
            // A failed ASSERT inside a lambda returns from that lambda alone. Without this test,
            // and the same one after act, the loop would go on with symbol indexes that were never
            // set.
            if (::testing::Test::HasFatalFailure()) return;
            const auto before = streams();
            const bool couldUndo = canUndoScore();
            // The ring's next slot tells how many undo steps an act has stored. It wraps, so an
            // act that starts at the last slot is expected to end at 0, hence the remainder in the
            // check below.
            const int next = scoreUndoRing().next;
            c.act();
            if (::testing::Test::HasFatalFailure()) return;
            settle();
            c.check(before);
            const auto after = streams();
            // A selection or a scroll must leave no trace: the streams are the same bytes, and
            // Undo is available exactly if it was before.
            if (!c.changesScore) {
                EXPECT_EQ(after, before);
                EXPECT_EQ(canUndoScore(), couldUndo);
                continue;
            }
            ASSERT_NE(after, before);
            // The change is one step: one Undo gives the streams back, Redo
            // makes it again.
            EXPECT_EQ(scoreUndoRing().next, (next + 1) % kUndoRingSlots);
            frame.sendCommand(57643);
            settle();
            EXPECT_EQ(streams(), before);
            frame.sendCommand(57644);
            settle();
            EXPECT_EQ(streams(), after);
            // This second Undo does more than repeat the check: it leaves the score as prepare
            // left it, so the next case does not start from this one's change.
            frame.sendCommand(57643);
            settle();
            EXPECT_EQ(streams(), before);
        }
    });
}

// A paste with nothing selected arms the copied symbol for the next click;
// a note value pressed on the keypad afterwards arms that value instead.
TEST_F(ScoreClicksTest, AfterAPasteTheKeypadsEighthPlacesAnEighthNotTheCopiedNote) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "paste.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        ScoreEditorView& e = renderUnderTest().editor;

        const auto notes = ofKind(SymbolKind::Chord);
        ASSERT_GE(notes.size(), 2u);
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(notes[0]));
        ASSERT_EQ(e.caretSymbol, notes[0]);
        const int copiedValue = chordValueCode(drawnSymbolRecord(renderUnderTest(), notes[0]));
        // The copied note must not be an eighth itself, or the value 4 found at the end could come
        // from the clipboard just as well as from the keypad.
        ASSERT_NE(copiedValue, 4);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // Clearing between copy and paste leaves nothing selected, so the paste has no place to go
        // and arms the copied note for the next click.
        clearEditor(view);
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        settle();
        ASSERT_TRUE(scoreWindowState().placingArmed);

        pressKeypadCell(keypad, kCellEighth);
        ASSERT_TRUE(scoreWindowState().placingArmed);
        // The indexes from before the copy still hold, as neither copying nor arming has changed
        // the score.
        const DrawnSymbol a = drawn(notes[0]);
        const DrawnSymbol b = drawn(notes[1]);
        QTest::mouseClick(view, Qt::LeftButton, {}, pointAtPosition(view, (a.right + b.left) / 2.0, 0, 20));
        settle();
        const auto after = ofKind(SymbolKind::Chord);
        ASSERT_EQ(after.size(), notes.size() + 1);
        const std::uint8_t* placed = drawnSymbolRecord(renderUnderTest(), after[1]);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(chordValueCode(placed), 4);
        EXPECT_EQ(chordHeadCount(placed), 1);
        EXPECT_EQ(chordHeadPosition(placed, 0), 20);
    });
}

// Arming a note value shows the placing cursor over the page; it goes when
// placing is disarmed.
TEST_F(ScoreClicksTest, ArmedPlacingShowsThePlacingCursorOverThePage) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "cursor.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        const auto notes = ofKind(SymbolKind::Chord);
        ASSERT_GE(notes.size(), 2u);
        const QPoint empty = pointAtPosition(view, (drawn(notes[0]).right + drawn(notes[1]).left) / 2.0, 0, 20);
        clearEditor(view);
        // The pointer is first moved there unarmed, which shows that the bitmap cursor seen later
        // comes from arming and not from this spot on the page.
        QTest::mouseMove(view, empty);
        EXPECT_NE(view->cursor().shape(), Qt::BitmapCursor);
        pressKeypadCell(keypad, kCellQuarter);
        ASSERT_TRUE(scoreWindowState().placingArmed);
        // One pixel further on than the last move, so that the view gets a real change of position
        // and chooses its cursor again.
        QTest::mouseMove(view, empty + QPoint(1, 0));
        EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
        EXPECT_EQ(view->cursor().hotSpot(), QPoint(11, 11));
        clearEditor(view);
        ASSERT_FALSE(scoreWindowState().placingArmed);
        QTest::mouseMove(view, empty);
        EXPECT_NE(view->cursor().shape(), Qt::BitmapCursor);
    });
}

// The marquee's frame is drawn in XOR colours: over the white paper it shows
// white turned by the XOR of its two colour entries.
TEST_F(ScoreClicksTest, TheMarqueeFrameShowsInXorColours) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "marquee.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        clearEditor(view);
        // From the paper above the first note to below its row.
        const DrawnSymbol first = drawn(ofKind(SymbolKind::Chord)[0]);
        int top = first.top;
        for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
            if (drawn(i).row == 0 && drawn(i).left >= 0) top = std::min<int>(top, drawn(i).top);
        const QPoint from = windowPoint(first.left - 2, top - 3), to = from + QPoint(160, 90);
        ASSERT_TRUE(QRect(QPoint(0, 0), view->size()).contains(from));
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        // A short move comes first so that the drag is under way before the long one sets the far
        // corner.
        QTest::mouseMove(view, from + QPoint(5, 0));
        QTest::mouseMove(view, to);
        const ScoreClickState& c = scoreClickState();
        // The picture is taken while the button is still down, since releasing it ends the
        // marquee. The wait makes sure that the frame has already grown away from its anchor; c is
        // a reference, so it shows the state as it changes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.marqueeActive && c.marqueeEndX != c.marqueeAnchorX; }));
        view->repaint();
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        savePicture(*view, "score-marquee");
        const ColourTables& t = renderUnderTest().colourTables;
        // If the two entries combine to the colour 0x808080, for example, the frame over white
        // shows 0x7F7F7F. The mask drops the alpha byte, which QRgb carries and the comparison
        // must ignore.
        const QRgb framed = (0xFFFFFF ^ toQColor(t.colours[kMarqueeColour] ^ t.colours[kMarqueeXorPartner]).rgb()) & 0xFFFFFF;
        // Along the frame's top edge, clear of the notes.
        int found = 0;
        // Forty columns are searched in a band of five rows around the expected edge, which allows
        // for rounding by a pixel or two. An unbroken line one pixel thick gives 40 hits, the
        // least the check accepts.
        for (int x = from.x() + 20; x < from.x() + 60; ++x)
            for (int y = from.y() - 2; y <= from.y() + 2; ++y) found += (shot.pixel(x, y) & 0xFFFFFF) == framed;
        EXPECT_GE(found, 40);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        settle();
        EXPECT_FALSE(c.marqueeActive);
    });
}

// Undo and Redo bring the caret's symbol back: the keypad shows its value
// again and the list of bars with bad timing is repainted.
TEST_F(ScoreClicksTest, UndoAndRedoRefreshTheKeypadAndTheRhythmErrorWindow) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "undo-keypad.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        struct RhythmErrorRepaints : ScoreDocumentObserver {
            int count = 0;
            void rhythmErrorsChanged() override { ++count; }
        } rhythmErrors;
        // Registered for the rest of this lambda. The observer is declared first and so is
        // destroyed last, which means it is never called after its end.
        const ScopedObserver<ScoreDocumentObserver> registered(scoreDocumentObservers(), rhythmErrors);
        int& repaints = rhythmErrors.count;
        // Keypad codes of the quarter and the half.
        constexpr int kQuarterCode = 0, kHalfCode = 3;
        const auto quarters =
            drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord && chordValueCode(r) == 5; });
        ASSERT_FALSE(quarters.empty());
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(quarters.front()));
        ASSERT_TRUE(noteKeypad().isActive(kQuarterCode));
        // With a note as the caret, the keypad changes that note's value from 5 to 6; with no
        // caret it arms placing, as in the tests above. This change is the step that Undo and Redo
        // then work on.
        pressKeypadCell(keypad, kCellHalf);
        ASSERT_EQ(chordValueCode(drawnSymbolRecord(renderUnderTest(), renderUnderTest().editor.caretSymbol)), 6);
        ASSERT_TRUE(noteKeypad().isActive(kHalfCode));

        struct Step {
            const char* name;
            Qt::Key key;
            int valueCode;
            int activeCode;
            int staleCode;
        };
        // Undo takes the half back to a quarter, value 6 to 5, and Redo turns it into a half
        // again. Each time the key of the other value must go out, so a keypad that merely lights
        // a second key fails.
        for (const Step& s : {Step{"undo", Qt::Key_Z, 5, kQuarterCode, kHalfCode},
                              Step{"redo", Qt::Key_Y, 6, kHalfCode, kQuarterCode}}) {
            // Set back for each step, so that a repaint caused by the keypad or by the step before
            // does not count.
            repaints = 0;
            QTest::keyClick(view, s.key, Qt::ControlModifier);
            settle();
            const std::uint8_t* caret = drawnSymbolRecord(renderUnderTest(), renderUnderTest().editor.caretSymbol);
            ASSERT_NE(caret, nullptr) << s.name;
            EXPECT_EQ(chordValueCode(caret), s.valueCode) << s.name;
            EXPECT_TRUE(noteKeypad().isActive(s.activeCode)) << s.name;
            EXPECT_FALSE(noteKeypad().isActive(s.staleCode)) << s.name;
            EXPECT_GT(repaints, 0) << s.name;
        }
    });
}

TEST_F(ScoreClicksTest, ATextDraggedPastTheNextRowsMiddleGoesToItsFirstNoteAsOneUndoStep) {
    const std::filesystem::path path = writeGeneratedScore(longMelody(2), "rows.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        QWidget* view = window->view();
        ASSERT_GE(renderUnderTest().staffRows.count, 2);
        auto expressions = [] {
            return drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Text && textSubtype(r) == 21; });
        };
        // An expression text on the second note of the first row.
        int note = -1, seen = 0;
        // Thanks to the short circuit, seen grows only for chords in row 0. For chords in rows 0,
        // 0, 0, 1 it reaches 2 at the second one, and note keeps that index.
        for (int i : ofKind(SymbolKind::Chord))
            if (drawn(i).row == 0 && ++seen == 2) note = i;
        ASSERT_GE(note, 0);
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(note));
        onNextDialog<TextDialog>([](QDialog& d) { cx::test::click(d, "ok"); });
        createTextSymbol(renderUnderTest(), 0);
        settle();
        clearEditor(view);
        ASSERT_EQ(expressions().size(), 1u);
        const int text = expressions().front();
        ASSERT_EQ(drawn(text).row, 0);
        const auto before = streams();
        const int next = scoreUndoRing().next;

        // Dragged down past the second row's middle line.
        const QPoint from = centreOf(text);
        QTest::mouseClick(view, Qt::LeftButton, {}, from);
        ASSERT_EQ(renderUnderTest().editor.caretSymbol, text);
        const double rowGap = renderUnderTest().staffRows.rows[1].middleY - renderUnderTest().staffRows.rows[0].middleY;
        // Six page units below the middle line of the second row, with the horizontal place
        // unchanged, so that only the change of row decides where the text goes.
        const QPoint to = windowPoint((drawn(text).left + drawn(text).right) / 2.0,
                                      renderUnderTest().staffRows.rows[1].middleY + 6);
        ASSERT_GT(to.y(), from.y() + int(rowGap / 2));
        drag(view, from, to);
        const auto moved = expressions();
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(drawn(moved.front()).row, 1);
        // It follows the first note or rest of that row.
        int first = -1;
        for (int i = 0; i < renderUnderTest().drawnSymbols.count && first < 0; ++i) {
            const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
            if (drawn(i).row == 1 && r && (recordKind(r) == SymbolKind::Chord || recordKind(r) == SymbolKind::Rest))
                first = i;
        }
        ASSERT_GE(first, 0);
        // The offsets are places in the staff's stream, so a larger one means that the text's
        // record now stands after that note's record.
        EXPECT_GT(drawn(moved.front()).offset, drawn(first).offset);
        EXPECT_EQ(scoreUndoRing().next, (next + 1) % kUndoRingSlots);
        // The text leaves one place in the stream and enters another; a single Undo has to take
        // back both halves.
        frame.sendCommand(57643);
        settle();
        EXPECT_EQ(streams(), before);
    });
}

TEST_F(ScoreClicksTest, RightClicksShowTheBarlinePopUpOrTheCreateMenuAtThePointer) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "popups.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        QWidget* view = window->view();
        QMenu* barlinePopup = frame.findChild<QMenu*>(QStringLiteral("symbolPopup52000"));
        // The menu is found by its title in the score's own menu bar, with the ampersand that
        // marks its shortcut letter. Finding the object itself lets the check below prove that the
        // right click shows this very menu and not one that looks like it.
        QMenu* create = nullptr;
        for (QMenu* top : frame.menuBarMenus(kScoreMenuBar))
            if (top->title() == QLatin1String("&Create")) create = top;
        ASSERT_NE(barlinePopup, nullptr);
        ASSERT_NE(create, nullptr);
        const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
        const int note = ofKind(SymbolKind::Chord)[1];
        struct Case {
            const char* where;
            QPoint point;
            QMenu* menu;
            int caret;  // the symbol made the caret, -1 none
        };
        const std::vector<Case> cases = {
            {"a barline", centreOf(barlines[0]), barlinePopup, barlines[0]},
            {"a note", centreOf(note), create, note},
            {"empty paper", windowPoint(300, 20), create, -1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.where);
            // Clears the caret left by the case before; otherwise the empty paper case could not
            // tell whether its click set no caret.
            clearEditor(view);
            QTest::mouseClick(view, Qt::RightButton, {}, c.point);
            settle();
            EXPECT_EQ(QApplication::activePopupWidget(), c.menu);
            EXPECT_EQ(renderUnderTest().editor.caretSymbol, c.caret);
            // The barline's choice is to replace the clicked barline.
            EXPECT_EQ(symbolCommandState().editClickedSymbol, c.menu == barlinePopup);
            // An open pop-up takes the mouse input, so it must be closed before the next right
            // click can reach the view.
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            settle();
        }
    });
}

}  // namespace
}  // namespace cx::test
