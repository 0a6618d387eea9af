// The score editor's keys in the running program: each key of the score
// view, pressed with QTest on a score that score generation made, reaches
// its action (a scroll, a caret move, a pitch or head step, a Create
// command, a pop-up, a dialog, playback, the Edit commands); the edits among
// them come back with Undo.
#include <QLineEdit>
#include <QMenu>

#include "tests/support/render_under_test.h"
#include "app/command_map.h"
#include "app/menu_resources.h"
#include "interface/keypad.h"

#include "playback/score_playback.h"
#include "scoreedit/score_editor_keys.h"
#include "scoreedit/symbol_templates.h"
#include "score/record_predicates.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the key table. The test loop runs setup, takes a snapshot of the streams, presses the
// key, runs check, and then undoes. Edits made in setup lie before the snapshot, so the single
// undo after the key has to bring back the state setup left, not the untouched score.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Both callbacks are lambdas that capture the test body's locals by reference, so a row may
    // only be run while that body is still active.
    std::function<void()> setup;
    std::function<void()> check;
    // Undo after the key gives back the streams of before it.
    bool undoes = true;
};

// The fixture adds only the clean-up of the dialog service, which two of its tests replace with a
// lambda of their own.
class ScoreKeysTest : public ScoreWindowProgramTest {
protected:
    // The replaced service captures a vector local to the test body, which no longer exists here.
    // It is cleared before the base class tears down, so nothing run from there can call into it.
    // This also holds when an ASSERT leaves the test early.
    void TearDown() override {
        scoreEditorServices().openScoreDialog = nullptr;
        ScoreWindowProgramTest::TearDown();
    }
};

// Copies the bytes out, because a pointer into the stream would not outlast an edit. The result
// can therefore be compared with the stream after the key. A symbol without a record gives an
// empty vector.
Bytes recordBytes(int i) {
    const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
    return r ? Bytes(r, r + symbolRecordLength(r)) : Bytes{};
}

// The record of staff 1 at a byte offset.
Bytes recordAt(int offset) {
    // An offset that is negative or at or past the end of the stream gives an empty vector, since
    // there is no first byte from which to take a record length.
    const auto s = scoreModel().stream(1);
    if (offset < 0 || std::size_t(offset) >= s.size()) return {};
    return Bytes(s.begin() + offset, s.begin() + offset + symbolRecordLength(s.data() + offset));
}

// A table of rows, each with its own setup and check, run one after another on the same open
// score. The rows stay independent only because the loop takes the score back to its starting
// streams after each one.
TEST_F(ScoreKeysTest, EveryKeyOfTheScoreViewReachesItsAction) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "keys.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        // Room to scroll both ways.
        zoomScoreToPercent(renderUnderTest(), 200);
        QApplication::processEvents();
        // The streams every case has to come back to. They are taken after the zoom and before the
        // first edit.
        const auto start = streams();
        // References to the live editor and window state, not copies: the checks read through them
        // what the key has just changed.
        ScoreEditorView& e = renderUnderTest().editor;
        const ScoreWindowState& w = scoreWindowState();

        // Searched again on each call, because an inserted or removed symbol shifts the drawn
        // indices. An index kept from before a key could name another symbol.
        auto notes = [] { return drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; }); };
        // Makes drawn symbol i the caret with all its heads selected.
        auto caretOn = [&](int i) {
            // The old selection goes first, so that nothing from the case before is left beside
            // the new caret.
            clearSelection(renderUnderTest());
            e.currentSymbolIndex = i;
            // The call takes no index: the symbol to load is the one put in currentSymbolIndex
            // just above. A failing ASSERT leaves only this lambda, so the caller carries on with
            // the failure recorded.
            ASSERT_TRUE(loadSymbolForEdit(renderUnderTest()));
            e.currentStaffRow = drawn(i).row;
            selectAllHeads(renderUnderTest());
        };
        // Where the caret note starts in staff 1's stream, and its bytes before the key. A byte
        // offset serves better than a drawn index here: after an insertion in front of the note
        // the same offset holds the new record, and after a change in place it holds the changed
        // note.
        int caretOffset = 0;
        Bytes caretRecord;
        // n counts notes from 0, so caretOnNote(1) is the second note. Besides setting the caret
        // it refreshes caretOffset and caretRecord, on which most of the edit checks rest.
        auto caretOnNote = [&](int n) {
            const int i = notes()[std::size_t(n)];
            caretOn(i);
            caretOffset = drawn(i).offset;
            caretRecord = recordBytes(i);
        };
        // The rest that takes the caret note's place: kind 5 with its value
        // code, its dots and its voice.
        auto restInPlace = [&] {
            // The value code goes in the high four bits of the first byte, the dots in the low
            // bits of the second and the voice from bit 6 up. Value code 2 without dots in voice 0
            // gives 0x25 0x00; one dot in voice 1 makes the second byte 1 | 64 = 0x41.
            return Bytes{std::uint8_t(5 | (chordValueCode(caretRecord.data()) << 4)),
                         std::uint8_t(chordDots(caretRecord.data()) | (chordVoice(caretRecord.data()) << 6))};
        };
        // The arrow keys scroll the view when there is no caret and move the caret when there is
        // one, so the scrolling cases start from here.
        auto noCaret = [&] {
            clearSelection(renderUnderTest());
            e.currentSymbolIndex = -1;
        };
        // The caret is dropped before the scroll position is set, so the position given is the
        // last thing changed before the key.
        auto scrollTo = [&](int x, int y) {
            noCaret();
            setScoreScroll(x, y);
        };
        // Reads head 0, the lowest, from the stream as it is now. It suits keys that change the
        // note in place, where the record still starts at caretOffset.
        auto caretHead = [&] { return chordHeadPosition(recordAt(caretOffset).data(), 0); };
        const int middleX = std::max(1, w.maxScrollX / 2);
        const int middleY = std::max(1, w.maxScrollY / 2);
        // Leaves room for a step of 16 either way from the middle without reaching an end. With
        // the smallest passing value, 33, the middle is 16, and the steps lead to 0 and 32, both
        // within range.
        ASSERT_GT(w.maxScrollX, 32);
        ASSERT_GT(w.maxScrollY, 32);
        int scrollXBefore = 0, scrollYBefore = 0, caretBefore = -1;
        // Called last in a setup, after the scroll or the caret is in place, so that the check can
        // state the key's effect as a difference from these values.
        auto rememberView = [&] {
            scrollXBefore = w.scrollX;
            scrollYBefore = w.scrollY;
            caretBefore = e.caretSymbol;
        };
        std::vector<ScoreDialog> dialogs;
        // Takes the place of the real dialogs: Q, T and Alt+B only leave an entry in the list, and
        // no dialog waits for input.
        scoreEditorServices().openScoreDialog = [&](ScoreDialog d) { dialogs.push_back(d); };
        // The record inserted before (after) the caret note.
        auto before = [&] { return recordAt(caretOffset); };
        // The end of the note as it was before the key. For a note of 6 bytes at offset 40,
        // before() reads at 40 and after() at 46. This holds only while the note in front keeps
        // its length.
        auto after = [&] { return recordAt(caretOffset + int(caretRecord.size())); };
        auto popupShown = [](const QString& title, const QString& name) {
            // The match is worked out before the menu is closed, and an empty title or name
            // matches any menu. Closing it here matters, as an open pop-up would take the next key
            // meant for the view.
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            const bool shown = menu && (title.isEmpty() || menu->title() == title) &&
                               (name.isEmpty() || menu->objectName() == name);
            if (menu) menu->close();
            return shown;
        };

        const std::vector<KeyCase> cases = {
            {"Esc", Qt::Key_Escape, {}, [&] { caretOnNote(0); }, [&] { EXPECT_EQ(e.caretSymbol, -1); }},
            {"Home", Qt::Key_Home, {}, [&] { scrollTo(middleX, middleY); }, [&] {
                 // Home moves along one axis only, so the other is checked to have stayed in the
                 // middle. The Ctrl+Home case checks the same the other way round.
                 EXPECT_EQ(w.scrollX, 0);
                 EXPECT_EQ(w.scrollY, middleY);
             }},
            {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, [&] { scrollTo(middleX, middleY); }, [&] {
                 EXPECT_EQ(w.scrollY, 0);
                 EXPECT_EQ(w.scrollX, middleX);
             }},
            {"End", Qt::Key_End, {}, [&] { scrollTo(middleX, middleY); }, [&] { EXPECT_EQ(w.scrollX, w.maxScrollX); }},
            {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, [&] { scrollTo(middleX, middleY); },
             [&] { EXPECT_EQ(w.scrollY, w.maxScrollY); }},
            {"Page Down", Qt::Key_PageDown, {}, [&] { scrollTo(middleX, 0); }, [&] { EXPECT_GT(w.scrollY, 0); }},
            {"Page Up", Qt::Key_PageUp, {}, [&] { scrollTo(middleX, w.maxScrollY); },
             [&] { EXPECT_LT(w.scrollY, w.maxScrollY); }},
            {"Left without a caret", Qt::Key_Left, {}, [&] { scrollTo(middleX, middleY); rememberView(); },
             [&] { EXPECT_EQ(w.scrollX, scrollXBefore - 16); }},
            {"Right without a caret", Qt::Key_Right, {}, [&] { scrollTo(middleX, middleY); rememberView(); },
             [&] { EXPECT_EQ(w.scrollX, scrollXBefore + 16); }},
            {"Down without a caret", Qt::Key_Down, {}, [&] { scrollTo(middleX, middleY); rememberView(); },
             [&] { EXPECT_EQ(w.scrollY, scrollYBefore + 16); }},
            {"Up without a caret", Qt::Key_Up, {}, [&] { scrollTo(middleX, middleY); rememberView(); },
             [&] { EXPECT_EQ(w.scrollY, scrollYBefore - 16); }},
            {"Right", Qt::Key_Right, {}, [&] { caretOnNote(1); rememberView(); }, [&] {
                 // The step goes to the next drawn symbol of whatever kind, not to the next note,
                 // so the index grows by exactly one.
                 EXPECT_EQ(e.caretSymbol, caretBefore + 1);
                 EXPECT_TRUE(e.selectionList.empty());
             }},
            {"Left", Qt::Key_Left, {}, [&] { caretOnNote(2); rememberView(); },
             [&] { EXPECT_EQ(e.caretSymbol, caretBefore - 1); }},
            {"Tab", Qt::Key_Tab, {}, [&] { caretOnNote(1); rememberView(); },
             [&] { EXPECT_EQ(e.caretSymbol, caretBefore + 1); }},
            {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, [&] { caretOnNote(2); rememberView(); },
             [&] { EXPECT_EQ(e.caretSymbol, caretBefore - 1); }},
            {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, [&] { caretOnNote(1); rememberView(); }, [&] {
                 // The extended selection holds the old caret symbol and the one reached, in drawn
                 // order.
                 EXPECT_EQ(e.selectionList,
                           (std::vector<std::int16_t>{std::int16_t(caretBefore), std::int16_t(caretBefore + 1)}));
             }},
            {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, [&] { caretOnNote(2); rememberView(); }, [&] {
                 // Also in drawn order when extended to the left: the symbol just reached comes
                 // first and the old caret second.
                 EXPECT_EQ(e.selectionList,
                           (std::vector<std::int16_t>{std::int16_t(caretBefore - 1), std::int16_t(caretBefore)}));
             }},
            {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, [&] { caretOnNote(1); }, [&] {
                 // The first symbol after the first barline: the second bar's time marker is passed.
                 const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
                 ASSERT_FALSE(barlines.empty());
                 EXPECT_GT(e.caretSymbol, barlines[0]);
                 EXPECT_EQ(recordKind(drawnSymbolRecord(renderUnderTest(), e.caretSymbol)), SymbolKind::Chord);
                 // Whatever the caret jumped over after the barline has to be a marker. Landing on
                 // a later note would leave a note in this range and fail.
                 for (int i = barlines[0] + 1; i < e.caretSymbol; ++i)
                     EXPECT_TRUE(isMarkerSymbol(drawnSymbolRecord(renderUnderTest(), i))) << i;
             }},
            {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, [&] {
                 const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
                 // Starts one symbol past the first of the second bar, so the key has to move.
                 // With the barline at index 10, its marker is 11, the bar's first symbol 12 and
                 // the caret starts at 13; the check expects 12.
                 caretOn(barlines[0] + 3);
             },
             [&] {
                 // Back to the first symbol of the bar: just after the barline and its marker.
                 const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
                 EXPECT_EQ(e.caretSymbol, barlines[0] + 2);
             }},
            {"Ctrl+Shift+Right", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, [&] { caretOnNote(0); },
             [&] {
                 // The rest of the first bar: its notes and the text between.
                 const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
                 ASSERT_GE(e.selectionList.size(), 2u);
                 EXPECT_EQ(e.selectionList.front(), notes()[0]);
                 // The selection stops at the symbol just before the barline; the barline itself
                 // is left out.
                 EXPECT_EQ(e.selectionList.back(), barlines[0] - 1);
             }},
            {"Ctrl+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, [&] {
                 const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
                 // The last symbol before the first barline, so that selecting leftwards has the
                 // whole bar to run through.
                 caretOn(barlines[0] - 1);
             },
             [&] {
                 ASSERT_GE(e.selectionList.size(), 2u);
                 // At most, not equal: symbols drawn ahead of the first note may belong to the
                 // selection too.
                 EXPECT_LE(e.selectionList.front(), notes()[0]);
             }},
            {"Down on a note", Qt::Key_Down, {}, [&] { caretOnNote(1); }, [&] {
                 // Positions grow upwards on the staff, one for each line or space, so a step down
                 // takes 1 off.
                 EXPECT_EQ(caretHead(), chordHeadPosition(caretRecord.data(), 0) - 1);
             }},
            {"Up on a note", Qt::Key_Up, {}, [&] { caretOnNote(1); }, [&] {
                 EXPECT_EQ(caretHead(), chordHeadPosition(caretRecord.data(), 0) + 1);
             }},
            {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, [&] { caretOnNote(1); }, [&] {
                 // Seven staff positions make an octave: a head at 16 goes to 9, on the same note
                 // name.
                 EXPECT_EQ(caretHead(), chordHeadPosition(caretRecord.data(), 0) - 7);
             }},
            {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier, [&] { caretOnNote(0); }, [&] {
                 EXPECT_EQ(caretHead(), chordHeadPosition(caretRecord.data(), 0) + 7);
             }},
            {"3 adds a third", Qt::Key_3, {}, [&] { caretOnNote(1); }, [&] {
                 const Bytes r = recordAt(caretOffset);
                 ASSERT_EQ(chordHeadCount(r.data()), 2);
                 // A third spans two staff positions, so a note at 16 gets its second head at 18.
                 // Heads are stored from the lowest up, which makes the added one head 1.
                 EXPECT_EQ(chordHeadPosition(r.data(), 1), chordHeadPosition(caretRecord.data(), 0) + 2);
             }},
            {"Shift+5 adds a fifth below", Qt::Key_5, Qt::ShiftModifier, [&] { caretOnNote(1); }, [&] {
                 const Bytes r = recordAt(caretOffset);
                 ASSERT_EQ(chordHeadCount(r.data()), 2);
                 // A fifth is four positions. The new head lies below the old one, so it becomes
                 // head 0 and the old head moves to index 1: a note at 16 then has heads at 12 and
                 // 16.
                 EXPECT_EQ(chordHeadPosition(r.data(), 0), chordHeadPosition(caretRecord.data(), 0) - 4);
             }},
            {"Alt+Down selects the head below", Qt::Key_Down, Qt::AltModifier, [&] {
                 caretOnNote(1);
                 // Gives the note its second head by the key's code, without a key press. As this
                 // edit belongs to the setup, the loop takes it back separately after the check.
                 scoreKeyCommand(renderUnderTest(), '3');
                 // The record has grown by a head since the caret was set, so the note is loaded
                 // again, now with both heads selected and caretRecord up to date.
                 caretOnNote(1);
             },
             [&] {
                 // With both heads selected the step goes to the highest.
                 EXPECT_TRUE(e.headSelectionFlags[1]);
                 EXPECT_FALSE(e.headSelectionFlags[0]);
             }},
            {"Alt+Up selects the head above", Qt::Key_Up, Qt::AltModifier, [&] {
                 caretOnNote(1);
                 scoreKeyCommand(renderUnderTest(), '3');
                 caretOnNote(1);
                 // Leaves only the lower head selected, so that there is a head above for the step
                 // to reach.
                 selectOnlyHead(renderUnderTest(), 0);
             },
             [&] {
                 EXPECT_TRUE(e.headSelectionFlags[1]);
                 EXPECT_FALSE(e.headSelectionFlags[0]);
             }},
            {"X flips the stem", Qt::Key_X, {}, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(recordAt(caretOffset)[4] ^ caretRecord[4], 0x20); }},
            {"H", Qt::Key_H, {}, [&] { caretOnNote(1); }, [&] { EXPECT_EQ(before()[0], 0x97); }},
            {"Shift+H", Qt::Key_H, Qt::ShiftModifier, [&] { caretOnNote(1); }, [&] { EXPECT_EQ(before()[0], 0x9F); }},
            {"S", Qt::Key_S, {}, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(before(), (Bytes{0x8E, 16, 0, 64, 0x88})); }},
            {"Shift+S", Qt::Key_S, Qt::ShiftModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(before(), (Bytes{0x8E, 16, 0, 64, 0x08})); }},
            {"K", Qt::Key_K, {}, [&] { caretOnNote(1); },
             [&] { EXPECT_TRUE(popupShown(QStringLiteral("&Key Signature"), {})); }},
            {"L", Qt::Key_L, {}, [&] { caretOnNote(1); }, [&] { EXPECT_TRUE(popupShown(QStringLiteral("&Line"), {})); }},
            {"Z", Qt::Key_Z, {}, [&] { caretOnNote(1); },
             [&] { EXPECT_TRUE(popupShown({}, QStringLiteral("symbolPopup54000"))); }},
            {"Q", Qt::Key_Q, {}, [&] { dialogs.clear(); },
             [&] { EXPECT_EQ(dialogs, std::vector<ScoreDialog>{ScoreDialog::Clef}); }},
            {"T", Qt::Key_T, {}, [&] { dialogs.clear(); },
             [&] { EXPECT_EQ(dialogs, std::vector<ScoreDialog>{ScoreDialog::TimeSignature}); }},
            {"Alt+B", Qt::Key_B, Qt::AltModifier, [&] { dialogs.clear(); },
             [&] { EXPECT_EQ(dialogs, std::vector<ScoreDialog>{ScoreDialog::Multirest}); }},
            {"Ctrl+B", Qt::Key_B, Qt::ControlModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(recordAt(caretOffset), (Bytes{0x1D, 0x00})); }},
            {"Ctrl+2", Qt::Key_2, Qt::ControlModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(before(), (Bytes{0x86, 96, 0, 0x82, 31})); }},
            {"Ctrl+3", Qt::Key_3, Qt::ControlModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(before(), (Bytes{0x86, 64, 0, 0x83, 31})); }},
            {"Ctrl+4", Qt::Key_4, Qt::ControlModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(before(), (Bytes{0x86, 192, 0, 0x84, 31})); }},
            {"Ctrl+5", Qt::Key_5, Qt::ControlModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(before(), (Bytes{0x86, 128, 0, 0x85, 31})); }},
            {"Ctrl+6", Qt::Key_6, Qt::ControlModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(before(), (Bytes{0x86, 128, 0, 0x86, 31})); }},
            {"Ctrl+7", Qt::Key_7, Qt::ControlModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(before(), (Bytes{0x86, 128, 0, 0x87, 31})); }},
            {"Ctrl+8", Qt::Key_8, Qt::ControlModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(before(), (Bytes{0x86, 128, 1, 0x88, 31})); }},
            {"Ctrl+9", Qt::Key_9, Qt::ControlModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(before(), (Bytes{0x86, 0, 1, 0x89, 31})); }},
            {"Ctrl+K", Qt::Key_K, Qt::ControlModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(after(), (Bytes{0x77, 7, 0, 0, 7, 2, 0, 0, 0, 0})); }},
            {"Shift+K", Qt::Key_K, Qt::ShiftModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(after(), (Bytes{0x77, 7, 0, 0, 7, 0xC1, 0x27, 0x04, 0, 0})); }},
            {"Ctrl+L", Qt::Key_L, Qt::ControlModifier, [&] { caretOnNote(1); }, [&] { EXPECT_EQ(after()[0], 0x0F); }},
            {"Ctrl+Alt+T", Qt::Key_T, Qt::ControlModifier | Qt::AltModifier, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(after()[0], 0xBF); }},
            {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, [&] { noCaret(); }, [&] {
                 // The expected number is counted from the drawn symbols themselves: barlines,
                 // time signatures and records starting with 0x87 are left out, as is a drawn
                 // symbol without a record.
                 int expected = 0;
                 for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
                     const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
                     if (r && recordKind(r) != SymbolKind::Barline && recordKind(r) != SymbolKind::TimeSignature &&
                         r[0] != 0x87)
                         ++expected;
                 }
                 EXPECT_EQ(int(e.selectionList.size()), expected);
                 // Selecting everything leaves a selection with no caret in it.
                 EXPECT_EQ(e.caretSymbol, -1);
             }},
            {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, [&] {
                 // Marks the clipboard empty first, so that the check can only pass if this key
                 // filled it.
                 scoreCaretState().symbolClipboardEmpty = true;
                 caretOnNote(1);
             },
             [&] {
                 EXPECT_FALSE(scoreCaretState().symbolClipboardEmpty);
                 EXPECT_EQ(scoreCaretState().symbolClipboard, caretRecord);
             }},
            {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, [&] {
                 caretOnNote(0);
                 scoreKeyCommand(renderUnderTest(), 588);  // a lyric after the first note, copied
                 QApplication::processEvents();
                 // The lyric was inserted straight after the first note, so its record starts at
                 // the note's offset plus the note's length. Looking it up by offset gives the
                 // drawn index that loadSymbolForEdit needs.
                 e.currentSymbolIndex = findDrawnSymbol(renderUnderTest(), 1, caretOffset + int(caretRecord.size()));
                 loadSymbolForEdit(renderUnderTest());
                 scoreKeyCommand(renderUnderTest(), 579);
                 // The caret goes to another note before the paste. The check therefore looks
                 // after the second note, where the setup has put no lyric itself.
                 caretOnNote(1);
             },
             [&] { EXPECT_EQ(after()[0], 0x0F); }},
            {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, [&] {
                 caretOnNote(1);
                 // 88 is the code of the letter X, the stem flip, and gives Ctrl+Z something to
                 // undo. The row's undoes flag is false because the key is itself the undo: the
                 // loop must not expect another one to restore the flipped stem.
                 scoreKeyCommand(renderUnderTest(), 88);
             },
             [&] { EXPECT_EQ(streams(), start); }, false},
            {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, [&] {
                 caretOnNote(1);
                 scoreKeyCommand(renderUnderTest(), 88);
                 // 602 undoes the flip, so the snapshot before the key shows the old stem and
                 // Ctrl+Y has a step to redo. The XOR in the check keeps only the bits that
                 // differ, so it must give the stem bit 0x20 and nothing else.
                 scoreKeyCommand(renderUnderTest(), 602);
             },
             [&] { EXPECT_EQ(recordAt(caretOffset)[4] ^ caretRecord[4], 0x20); }},
            // A deleted note leaves a rest of its value, dots and voice.
            {"Delete", Qt::Key_Delete, {}, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(recordAt(caretOffset), restInPlace()); }},
            {"Backspace", Qt::Key_Backspace, {}, [&] { caretOnNote(1); },
             [&] { EXPECT_EQ(recordAt(caretOffset), restInPlace()); }},
            {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, [&] { caretOnNote(1); }, [&] {
                 EXPECT_EQ(recordAt(caretOffset), restInPlace());
                 // Cutting is a deletion that also keeps the note: the clipboard holds the whole
                 // record as it was, while the stream holds the rest.
                 EXPECT_EQ(scoreCaretState().symbolClipboard, caretRecord);
             }},
            {"Ctrl+C with two symbols selected", Qt::Key_C, Qt::ControlModifier, [&] {
                 // Messages of earlier cases are dropped, so that the check can ask for exactly
                 // one text.
                 bridge.clear();
                 clearSelection(renderUnderTest());
                 addToSelection(renderUnderTest(), notes()[1]);
                 addToSelection(renderUnderTest(), notes()[2]);
             },
             [&] {
                 ASSERT_EQ(bridge.texts().size(), 1u);
                 EXPECT_EQ(bridge.texts()[0], "Sorry - only one object can be cut/copied at a time");
             }},
            {"Up with two notes selected", Qt::Key_Up, {}, [&] {
                 // Called only to record the second note's offset and bytes for the check. The
                 // selection it makes is cleared again on the next line and built from two notes.
                 caretOnNote(1);
                 clearSelection(renderUnderTest());
                 addToSelection(renderUnderTest(), notes()[1]);
                 addToSelection(renderUnderTest(), notes()[2]);
             },
             [&] {
                 EXPECT_EQ(caretHead(), chordHeadPosition(caretRecord.data(), 0) + 1);
                 const int third = drawn(notes()[2]).offset;
                 // A pitch step leaves the record lengths alone, so the third note's offset is the
                 // same in the starting streams and can be used to read its old position there.
                 EXPECT_EQ(chordHeadPosition(recordAt(third).data(), 0), chordHeadPosition(start[1].data() + third, 0) + 1);
             }},
            {"Delete with five symbols selected", Qt::Key_Delete, {}, [&] {
                 caretOnNote(1);
                 clearSelection(renderUnderTest());
                 // The second to the sixth note, so the score needs at least six. The check asks
                 // only for a shorter stream, not for particular bytes.
                 for (int n = 1; n <= 5; ++n) addToSelection(renderUnderTest(), notes()[std::size_t(n)]);
             },
             [&] { EXPECT_LT(streams()[1].size(), start[1].size()); }},
        };

        for (const KeyCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Setup comes before the snapshot below, which must already contain the edits that
            // setup makes.
            c.setup();
            // A setup or a pop-up may have moved the focus; the view takes it again before each
            // key.
            view->setFocus();
            const auto streamsBefore = streams();
            QTest::keyClick(view, c.key, c.modifiers);
            QApplication::processEvents();
            c.check();
            // An edit is one undo step: Undo gives the streams back.
            if (c.undoes && streams() != streamsBefore) {
                // Exactly one undo is made before the comparison, so a key that split its edit
                // over two steps would fail here.
                undoScoreCommand(renderUnderTest());
                EXPECT_EQ(streams(), streamsBefore);
            }
            while (streams() != start && canUndoScore()) undoScoreCommand(renderUnderTest());
            // By now the loop above has also undone what setup did. If the score still differs,
            // the test ends, as the following rows count on this state for their notes and
            // offsets.
            ASSERT_EQ(streams(), start);
            endScoreCommand();
            // Reached with a pop-up still open only if the check did not close it; left open, it
            // would take the next row's key.
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        }

        // P plays the score; the Esc code stops it (while the score plays
        // the keyboard's Esc is the keypad's, which takes it and does
        // nothing; Deselect All sends the code).
        noCaret();
        QTest::keyClick(view, Qt::Key_P);
        EXPECT_TRUE(isScorePlaying(true));
        QTest::keyClick(view, Qt::Key_Escape);
        EXPECT_TRUE(isScorePlaying(true));
        EXPECT_TRUE(scoreKeyCommand(renderUnderTest(), kScoreKeyEscape));
        EXPECT_FALSE(isScorePlaying(true));
    });
}

// The Create menu's items answer while a score page is shown, the items of
// the symbol dialogs with them.
TEST_F(ScoreKeysTest, CreateItemsAndDialogItemsWorkWithAScorePage) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "menu.opt");
    runProgram([&](MainFrame& frame) {
        const std::vector<int> creating = {40046, 52000, 52006, 40051, 40080, 42031, 42035, 42200, 42208,
                                           42210, 42212, 42300, 42304, 42305, 42309, 54000, 54008, 42116};
        const std::vector<int> dialogs = {40047, 41100, 40050, 40081, 42027};
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        // The enabled state of the items is brought up to date with the open page before it is
        // read.
        frame.updateMenuStates();
        for (int id : creating) {
            // An id may have no item in the menu bar, in which case only its handler is checked.
            // The ids of the dialog list below must have an item.
            QAction* item = frame.findCommandAction(kScoreMenuBar, id);
            if (id == 42116) item = nullptr;  // an accelerator only
            if (item) EXPECT_TRUE(item->isEnabled()) << id;
            EXPECT_TRUE(commandMap().hasHandler(id, DocumentKind::Score)) << id;
        }
        for (int id : dialogs) {
            QAction* item = frame.findCommandAction(kScoreMenuBar, id);
            ASSERT_NE(item, nullptr) << id;
            EXPECT_TRUE(item->isEnabled()) << id;
        }
        // Without a page the Create commands do not run.
        closeScore(renderUnderTest(), -1, true);
        QApplication::processEvents();
        // An id counts as answering while it has a handler for score documents, so with the page
        // closed that handler has to be gone.
        for (int id : creating) EXPECT_FALSE(commandMap().hasHandler(id, DocumentKind::Score)) << id;
        for (int id : dialogs) EXPECT_FALSE(commandMap().hasHandler(id, DocumentKind::Score)) << id;
    });
}

// What a key or a menu item did in the score window.
struct Effect {
    std::vector<int> commands;  // the stand-in commands that ran
    std::vector<ScoreDialog> dialogs;
    QString popup;  // the pop-up menu shown
    // The complete byte streams, so that any difference in an edit shows, not only one at the
    // caret.
    std::vector<std::vector<std::uint8_t>> staves;
    std::vector<std::int16_t> selection;
    int caret = -1;
    bool armed = false;
    Bytes clipboard;
    // Compares every member, so a field added here takes part by itself. The braced list that
    // builds an Effect in the test goes by member order and must be kept in step.
    bool operator==(const Effect&) const = default;
};

// GoogleTest uses this to print both sides of a failed comparison. It gives sizes instead of bytes
// for the streams and the clipboard, so two unequal effects can print alike.
std::ostream& operator<<(std::ostream& out, const Effect& e) {
    out << "commands {";
    for (int id : e.commands) out << ' ' << id;
    out << " } dialogs " << e.dialogs.size() << " popup \"" << e.popup.toStdString() << "\" caret " << e.caret
        << " selected " << e.selection.size() << " armed " << e.armed << " clipboard " << e.clipboard.size()
        << " staff 1 bytes " << (e.staves.size() > 1 ? e.staves[1].size() : 0);
    return out;
}

// The keys the score window's menus show beside their items run those items:
// each shown key, pressed in the score view of a score the program made,
// does what a click on the item does from the same state. Items whose work
// leaves the window (files, other programs, playback, the view's settings,
// the wave view's tracks) get stand-ins that note the command; the Edit and
// Create items do their own work on the score.
TEST_F(ScoreKeysTest, EveryKeyTheScoreWindowsMenusShowRunsItsItem) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "menu-keys.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        const auto start = streams();
        ScoreEditorView& e = renderUnderTest().editor;

        struct Shown {
            QAction* item;
            int id;
            QKeySequence keys;
            QMenu* menu;  // the item's own menu, for an item that opens one
            bool ownWork;
        };
        std::vector<Shown> shown;
        // A std::function, because the lambda has to call itself by name for the submenus.
        std::function<void(const QMenu*, bool)> walk = [&](const QMenu* menu, bool ownWork) {
            for (QAction* a : menu->actions()) {
                // The submenu's items are collected first. The entry that opens it is then looked
                // at as well, since it may show a key of its own.
                if (a->menu()) walk(a->menu(), ownWork);
                // A menu text has its label before the tab and the shown key after it. Without a
                // tab there is no key to test.
                const qsizetype tab = a->text().indexOf(QLatin1Char('\t'));
                if (a->isSeparator() || tab < 0) continue;
                // "NUM" names the numeric keypad.
                QString keys = a->text().mid(tab + 1);
                // For example, NUM5 becomes Num+5, which QKeySequence reads as the 5 with the
                // keypad modifier, and that modifier is later passed on to the key press.
                keys.replace(QStringLiteral("NUM"), QStringLiteral("Num+"));
                shown.push_back({a, a->data().toInt(), QKeySequence::fromString(keys), a->menu(), ownWork});
            }
        };
        // The title of the top-level menu decides ownWork, and the walk hands it down unchanged to
        // every submenu.
        for (const QMenu* menu : frame.menuBarMenus(kScoreMenuBar))
            walk(menu, menu->title() == QLatin1String("&Edit") || menu->title() == QLatin1String("&Create"));
        // An empty or nearly empty list would let the loop below pass without testing anything.
        ASSERT_GT(shown.size(), 40u);

        std::vector<int> ran;
        std::vector<int> standIns;
        for (const Shown& s : shown) {
            if (s.ownWork || s.menu) continue;
            // The id is copied into the handler, while ran is held by reference. The handlers
            // therefore have to be removed before ran goes out of scope, which the end of the test
            // does.
            commandMap().add(s.id, DocumentKind::Score, [&ran, id = s.id] { ran.push_back(id); });
            standIns.push_back(s.id);
        }
        // The other track item, which shows no key, is noted too.
        commandMap().add(42246, DocumentKind::Score, [&ran] { ran.push_back(42246); });
        standIns.push_back(42246);
        // Ctrl+F runs Flatten in every window, never Find and Replace.
        commandMap().add(42165, DocumentKind::Score, [&ran] { ran.push_back(42165); });
        commandMap().remove(42296, DocumentKind::Score);
        // Both commands now only note their ids, so a click on the item records 42296 and Ctrl+F
        // records 42165. The main loop swaps the expected list to 42165 before comparing; a key
        // that ran 42296 would fail there.
        commandMap().add(42296, DocumentKind::Score, [&ran] { ran.push_back(42296); });
        std::vector<ScoreDialog> dialogs;
        scoreEditorServices().openScoreDialog = [&](ScoreDialog d) { dialogs.push_back(d); };

        auto notes = [] { return drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; }); };
        auto caretOnNote = [&](int n) {
            clearSelection(renderUnderTest());
            e.currentSymbolIndex = notes()[std::size_t(n)];
            ASSERT_TRUE(loadSymbolForEdit(renderUnderTest()));
            e.currentStaffRow = drawn(e.currentSymbolIndex).row;
            selectAllHeads(renderUnderTest());
        };
        // The state each item starts from: the second note the caret, and
        // what Paste, Undo and Redo need before them.
        auto prepare = [&](int id) {
            caretOnNote(1);
            scoreCaretState().symbolClipboard.clear();
            // Emptied for every item, so that a copy or cut shows as a change and nothing copied
            // by an earlier item is carried over.
            scoreCaretState().symbolClipboardEmpty = true;
            // Paste with no caret takes up the copy for placing.
            if (id == 57637) {
                // The copy comes first, as it needs the selected note; only then are the selection
                // and the caret taken away.
                scoreKeyCommand(renderUnderTest(), 579);
                clearSelection(renderUnderTest());
                e.caretSymbol = -1;
            }
            // A stem flip gives Undo a step to take back. For Redo it is undone again on the next
            // line, which leaves one step to redo.
            if (id == 57643 || id == 57644) scoreKeyCommand(renderUnderTest(), 88);
            if (id == 57644) scoreKeyCommand(renderUnderTest(), 602);
            if (id == 57643 || id == 57644) caretOnNote(1);
            // Cleared after the preparing commands, so that only what the item or the key does is
            // recorded.
            ran.clear();
            dialogs.clear();
            view->setFocus();
            // Paste, Undo and Redo depend on the state just prepared, so the items are updated
            // before isEnabled is asked.
            frame.updateMenuStates();
            QApplication::processEvents();
        };
        auto effect = [&] {
            QApplication::processEvents();
            // Members are filled in declaration order, with the pop-up left empty until it is
            // looked up below. When the clipboard is flagged empty its bytes count as none, so
            // stale contents cannot make two effects differ.
            Effect f{ran, dialogs, {}, streams(), e.selectionList, e.caretSymbol, scoreWindowState().placingArmed,
                     scoreCaretState().symbolClipboardEmpty ? Bytes{} : scoreCaretState().symbolClipboard};
            if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // The object name is preferred and the title used only without one. The menu is
                // then closed, so that it does not catch the next click or key.
                f.popup = popup->objectName().isEmpty() ? popup->title() : popup->objectName();
                popup->close();
            }
            return f;
        };
        auto restore = [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            while (streams() != start && canUndoScore()) undoScoreCommand(renderUnderTest());
            ASSERT_EQ(streams(), start);
            endScoreCommand();
            // Each run starts from an empty undo history.
            clearUndoHistory();
            updateScoreViewNow();
            QApplication::processEvents();
            // An item such as Paste can leave a symbol armed for placing, which undoing does not
            // take back; it would otherwise show in the next effect. The service is called only if
            // one is set.
            if (scoreWindowState().placingArmed && keypadServices().disarmPlacement) keypadServices().disarmPlacement();
        };

        for (const Shown& s : shown) {
            SCOPED_TRACE(s.item->text().toStdString());
            // Only the first key combination is pressed below, so a shown text with more than one
            // would be tested in part.
            ASSERT_EQ(s.keys.count(), 1);
            prepare(s.id);
            // What the preparation alone leaves behind. The item's effect must differ from it, or
            // an item and a key that both do nothing would count as equal.
            const Effect nothing = effect();
            if (s.menu) {
                // An entry that opens a submenu has no command to trigger, so its menu is shown
                // directly, and the effect is the name of the pop-up.
                s.menu->popup(QPoint(0, 0));
            } else {
                ASSERT_TRUE(s.item->isEnabled());
                s.item->trigger();
            }
            Effect byItem = effect();
            restore();
            // The item does something to tell it by.
            EXPECT_NE(byItem, nothing);
            // Its Ctrl+F is the Flatten key of every window.
            if (s.id == 42296) byItem.commands = {42165};
            // The same preparation again after the restore, so that the key starts from the state
            // the click started from.
            prepare(s.id);
            QTest::keyClick(view, s.keys[0].key(), s.keys[0].keyboardModifiers());
            const Effect byKey = effect();
            restore();
            EXPECT_EQ(byKey, byItem);
        }
        // These handlers refer to the local ran and must not stay registered once this body
        // returns.
        for (int id : standIns) commandMap().remove(id, DocumentKind::Score);
        commandMap().remove(42165, DocumentKind::Score);
        commandMap().remove(42296, DocumentKind::Score);
    });
}

TEST_F(ScoreKeysTest, KeysInTheToolbarsFieldsReachTheScoreView) {
    // The page count ("MyStatic") and its frame ("Basic") pass every key
    // press on to the score view; the page-number field passes the cursor
    // keys on as they are released and keeps the rest for its own editing.
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "fields.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        zoomScoreToPercent(renderUnderTest(), 200);
        QApplication::processEvents();
        auto* field = window->findChild<QLineEdit*>(QStringLiteral("pageField"));
        auto* count = window->findChild<QWidget*>(QStringLiteral("MyStatic"));
        auto* basic = window->findChild<QWidget*>(QStringLiteral("Basic"));
        ASSERT_TRUE(field && count && basic);
        const ScoreWindowState& w = scoreWindowState();
        // Keeps the middle at least 32 from both ends, so a step of 16 in any direction is never
        // cut short.
        ASSERT_GT(w.maxScrollX, 64);
        ASSERT_GT(w.maxScrollY, 64);
        const int middleX = w.maxScrollX / 2;
        const int middleY = w.maxScrollY / 2;

        struct FieldKeyCase {
            const char* name;
            QWidget* target;
            Qt::Key key;
            // The steps are 0 or 16 either way, so -1000 cannot be mistaken for a real change.
            int dx, dy;  // the view's scroll change; -1000 for "to the far end"
        };
        const FieldKeyCase cases[] = {
            {"Down in the page count", count, Qt::Key_Down, 0, 16},
            {"Right in the frame", basic, Qt::Key_Right, 16, 0},
            {"End in the page count", count, Qt::Key_End, -1000, 0},
            {"Page Down in the frame", basic, Qt::Key_PageDown, 0, -1000},
            {"Down in the page field", field, Qt::Key_Down, 0, 16},
            {"Up in the page field", field, Qt::Key_Up, 0, -16},
            {"Left in the page field", field, Qt::Key_Left, -16, 0},
            // Typing in the page field stays there.
            {"a digit in the page field", field, Qt::Key_5, 0, 0},
            {"End in the page field", field, Qt::Key_End, 0, 0},
        };
        for (const FieldKeyCase& c : cases) {
            SCOPED_TRACE(c.name);
            // With no selection and no current symbol the cursor keys scroll, and the scroll
            // position can show whether a key reached the view.
            clearSelection(renderUnderTest());
            renderUnderTest().editor.currentSymbolIndex = -1;
            // Each case starts in the middle of both axes, so an unwanted scroll shows in
            // whichever direction it goes.
            setScoreScroll(middleX, middleY);
            c.target->setFocus();
            QApplication::processEvents();
            // A click sends both the press and the release, so it serves the widgets that pass the
            // press on as well as the page field, which passes the release on.
            QTest::keyClick(c.target, c.key);
            QApplication::processEvents();
            EXPECT_EQ(w.scrollX, c.dx == -1000 ? w.maxScrollX : middleX + c.dx);
            if (c.dy == -1000) {
                // Page Down is only required to move the view down; how far is not fixed, unlike
                // End, which must reach the maximum exactly.
                EXPECT_GT(w.scrollY, middleY);
            } else {
                // For the keys the page field keeps, dx and dy are 0, and an unchanged position
                // shows that the view did not get them.
                EXPECT_EQ(w.scrollY, middleY + c.dy);
            }
        }
        refreshScorePageFields();
    });
}

}  // namespace
}  // namespace cx::test
