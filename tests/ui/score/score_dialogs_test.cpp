// The score dialogs in the running program: each opens by its command in the
// score window (or by the Create command that attaches its symbol), its
// controls are filled with QTest, and what it writes into the staff streams
// comes back with one Undo; Cancel and refused entries leave the score as it
// was. Pictures of the dialogs and of the score after one of them go to the
// build's "screenshots" folder.
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>

#include "tests/support/render_under_test.h"
#include "common/dialog_placement.h"
#include "app/menu_resources.h"
#include "app/score_dialogs_setup.h"
#include "playback/score_midi_writer.h"
#include "render/colour_tables.h"
#include "render/render_state.h"
#include "render/view_fonts.h"
#include "scoreedit/score_notes_commands.h"
#include "scoreedit/score_text_search.h"
#include "scoreedit/symbol_templates.h"
#include "score/chord_symbol.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/text_encoding.h"
#include "score/text_record.h"
#include "ui/score/score_dialog_forms.h"
#include "ui/score/score_dialogs.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Dialog choices, symbol command settings and the reverb state live outside the dialogs and
// outlast a single test. They are set back before each one, since many checks here depend on what
// a dialog shows at its first opening.
class ScoreDialogsTest : public ScoreWindowProgramTest {
protected:
    void SetUp() override {
        ScoreWindowProgramTest::SetUp();
        resetScoreDialogMemory();
        resetSymbolCommandState();
        resetScoreMidiState();
        rewriteNotesOption() = false;
    }
};

// Copies the bytes out of the stream, so that the result stays valid when a later command edits
// the score. An index without a record gives an empty vector, which fails a comparison instead of
// reading through a null pointer.
Bytes recordOf(int i) {
    int available = 0;
    const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i, &available);
    return r ? Bytes(r, r + symbolRecordLength(r)) : Bytes{};
}

// The record at a staff's byte offset.
Bytes recordAt(int staff, int offset) {
    const auto s = scoreModel().stream(staff);
    // An offset outside the stream gives no bytes. A valid one must point at the start of a
    // record, since the length is worked out from the bytes found there.
    if (offset < 0 || std::size_t(offset) >= s.size()) return {};
    return Bytes(s.begin() + offset, s.begin() + offset + symbolRecordLength(s.data() + offset));
}

// The records of a staff whose first byte passes the test.
std::vector<Bytes> recordsWhere(int staff, const std::function<bool(const std::uint8_t*)>& test) {
    std::vector<Bytes> out;
    // The walker steps from record to record with the lengths of the score's file version, so the
    // test function is handed record starts and never the middle of one. The matches are copied in
    // stream order.
    for (RecordWalker w(scoreModel().stream(staff), scoreModel().scoreFileVersion); !w.atEnd(); w.next())
        if (test(w.record())) out.emplace_back(w.record(), w.record() + w.length());
    return out;
}

// Takes text records of whatever subtype, the fingerings (subtype 15) included, so tests compare
// counts before and after or look at the subtype as well.
std::vector<Bytes> textRecords(int staff) {
    return recordsWhere(staff, [](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Text; });
}

// A record without readable text becomes "?", so a comparison fails with something to print and no
// empty optional is dereferenced.
std::u16string textOf(const Bytes& record) { return textOfRecord(record.data(), record.size()).value_or(u"?"); }

// The running program's score window with a score of the melody, and the
// editor's moves a user makes.
struct Session {
    // Borrowed from the running program: a Session is valid just inside the body that withMelody
    // calls, while frame and window exist.
    MainFrame& frame;
    ScoreWindow* window = nullptr;

    // Several rounds, because handling one event can post further ones, such as a repaint after a
    // layout change.
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // For a command that opens a dialog, the handler must be registered with onNextDialog
    // beforehand, since the dialog is filled and closed while this call is still running.
    void command(int id) {
        frame.sendCommand(id);
        settle();
    }
    void undo() { command(57643); }
    // Makes drawn symbol i the caret with a click in its middle.
    void caretOn(int i) {
        // The click goes to the middle of the symbol's box, converted from score to window
        // coordinates, because that is where a user would aim.
        const DrawnSymbol& d = drawn(i);
        QTest::mouseClick(window->view(), Qt::LeftButton, {}, windowPoint((d.left + d.right) / 2.0, (d.top + d.bottom) / 2.0));
        settle();
        // A click can land on a neighbour whose box overlaps. The state is then set by hand in the
        // same spirit: old selection cleared, symbol made current, its record loaded for editing
        // and its staff row noted.
        if (renderUnderTest().editor.caretSymbol != i) {
            // Small symbols under a neighbour's box: made the caret directly.
            clearSelection(renderUnderTest());
            renderUnderTest().editor.currentSymbolIndex = i;
            loadSymbolForEdit(renderUnderTest());
            renderUnderTest().editor.currentStaffRow = d.row;
        }
        // Callers write to the symbol at the caret right after this, so a wrong caret has to be
        // reported here and not as a puzzling difference in bytes later.
        ASSERT_EQ(renderUnderTest().editor.caretSymbol, i);
    }
    // Looks among the drawn symbols of one staff and gives -1 if there is none. Drawn indexes can
    // shift when the score changes, so tests ask again after each command instead of keeping an
    // old index.
    int first(SymbolKind kind, int staff = 1) {
        const auto found = drawnWhere([kind](const std::uint8_t* r) { return recordKind(r) == kind; });
        for (int i : found)
            if (drawn(i).staff == staff) return i;
        return -1;
    }
    // Counts the drawn chord records from 0, so note(2) is the third note on show. With too few
    // notes at() throws, which fails the test instead of reading past the end.
    int note(int n) {
        const auto notes = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; });
        return notes.at(std::size_t(n));
    }
};

}  // namespace

// Exposes the fixture's run to the helpers above.
class ScoreDialogsProgram : public ScoreDialogsTest {
protected:
    // Writes a score file from the notes, starts the program, opens the file and runs the body
    // inside that run. Everything the body checks must be checked there, as the window and score
    // belong to the running program.
    template <typename Body>
    void withMelody(Body body, const std::vector<PlayedNote>& notes = kGeneratedMelody) {
        const std::filesystem::path path = writeGeneratedScore(notes, "dialogs.opt");
        runProgram([&](MainFrame& frame) {
            Session s{frame, openScore(path)};
            ASSERT_NE(s.window, nullptr);
            // Key presses and menus need an active window, so it is activated and the resulting
            // events are handled before the body starts.
            frame.activateWindow();
            s.settle();
            body(s);
        });
    }
};

// ---------------------------------------------------------------- signatures and clefs

TEST_F(ScoreDialogsProgram, TimeKeyAndClefDialogsReplaceTheCaretSymbolInOneUndoStep) {
    // One row per dialog entry: the kind of symbol to put the caret on, the command that opens the
    // dialog, what to enter, and the complete record expected in the symbol's place.
    struct Case {
        const char* name;
        SymbolKind caret;
        int command;
        std::function<void(QDialog&)> fill;
        Bytes written;
    };
    const std::vector<Case> cases = {
        {"nine eight by Other", SymbolKind::TimeSignature, 40081,
         [](QDialog& d) {
             click(d, "radio1030");
             typeInto(d, "numerator", QStringLiteral("9"));
             typeInto(d, "denominator", QStringLiteral("8"));
         },
         {0x4B, 0x04}},
        {"common time", SymbolKind::TimeSignature, 40081, [](QDialog& d) { click(d, "radio1029"); }, {0x23, 0x25}},
        {"cut time", SymbolKind::TimeSignature, 40081, [](QDialog& d) { click(d, "radio1028"); }, {0x13, 0x26}},
        {"three four hidden", SymbolKind::TimeSignature, 40081,
         [](QDialog& d) {
             click(d, "radio1025");
             click(d, "hide");
         },
         {0x1B, 0x0D}},
        {"three sharps", SymbolKind::KeySignature, 40050,
         [](QDialog& d) {
             click(d, "sharps");
             typeInto(d, "number", QStringLiteral("3"));
         },
         {0x3A}},
        {"two flats", SymbolKind::KeySignature, 40050,
         [](QDialog& d) {
             click(d, "flats");
             typeInto(d, "number", QStringLiteral("2"));
         },
         {0x22}},
        {"bass clef", SymbolKind::Clef, 41100,
         [](QDialog& d) { control<QListWidget>(d, "clefList")->setCurrentRow(3); }, {0x39, 0x00}},
        {"treble up 15", SymbolKind::Clef, 41100,
         [](QDialog& d) { control<QListWidget>(d, "clefList")->setCurrentRow(4); }, {0x09, 0x04}},
    };
    withMelody([&](Session& s) {
        // Each pass ends with an undo that is checked against the bytes from before, so the next
        // case starts from the same score.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const int caret = s.first(c.caret);
            ASSERT_GE(caret, 0);
            s.caretOn(caret);
            // Staff and byte offset are noted before the command. The new record must start at the
            // same offset as the old one, whatever happens to the drawn index.
            const int staff = drawn(caret).staff, offset = drawn(caret).offset;
            const auto before = streams();
            onNextDialog<QDialog>([&](QDialog& d) {
                c.fill(d);
                // Pictures are taken after filling and before OK, while the entries are still
                // visible.
                if (std::string(c.name) == "nine eight by Other") savePicture(d, "dialog-time-signature");
                if (std::string(c.name) == "three sharps") savePicture(d, "dialog-key-signature");
                if (std::string(c.name) == "bass clef") savePicture(d, "dialog-clef");
                click(d, "ok");
            });
            s.command(c.command);
            EXPECT_EQ(recordAt(staff, offset), c.written);
            if (std::string(c.name) == "bass clef") {
                // The caret's highlight would otherwise colour the new clef in the picture, so the
                // selection is cleared and the view redrawn first.
                clearSelection(renderUnderTest());
                invalidateScoreView();
                s.settle();
                savePicture(*s.window, "score-after-clef-dialog");
            }
            s.undo();
            // The bytes of all staves are compared, not just the changed record, so a second edit
            // left behind elsewhere would show as well.
            EXPECT_EQ(streams(), before);
        }
    });
}

// The Create menu's clef pop-up, chosen with the mouse: "bass" replaces a
// caret clef in place with one undo step, and arms placing over a time
// signature (a clef may not take its place).
TEST_F(ScoreDialogsProgram, TheClefPopUpOfTheCreateMenuReplacesACaretClef) {
    withMelody([&](Session& s) {
        QMenu* create = nullptr;
        // The menu is looked up by its title among the score menu bar's menus, whereas the pop-ups
        // below are found by object name.
        for (QMenu* top : s.frame.menuBarMenus(kScoreMenuBar))
            if (top->title() == QLatin1String("&Create")) create = top;
        auto* clefs = s.frame.findChild<QMenu*>(QStringLiteral("symbolPopup53000"));
        ASSERT_TRUE(create && clefs);
        // It follows the barline pop-up.
        const auto items = create->actions();
        const qsizetype at = items.indexOf(clefs->menuAction());
        // The clef pop-up must be present and not first, since the next line looks at the item
        // before it.
        ASSERT_GT(at, 0);
        EXPECT_EQ(items[at - 1]->menu(), s.frame.findChild<QMenu*>(QStringLiteral("symbolPopup52000")));

        struct Case {
            const char* caret;
            SymbolKind kind;
            bool replaced;
        };
        // Two carets for the same menu choice: one the clef may replace, and one where it may not
        // and the program has to wait for a click on the score.
        for (const Case& c : {Case{"a clef", SymbolKind::Clef, true},
                              Case{"a time signature", SymbolKind::TimeSignature, false}}) {
            SCOPED_TRACE(c.caret);
            const int caret = s.first(c.kind);
            ASSERT_GE(caret, 0);
            s.caretOn(caret);
            const int staff = drawn(caret).staff, offset = drawn(caret).offset;
            const auto before = streams();
            // Position of the next free undo slot before the choice, to count the steps the choice
            // takes.
            const int next = scoreUndoRing().next;

            // The menu opens away from the pointer (a menu follows the
            // pointer only once it has moved from where the menu opened).
            QTest::mouseMove(s.window->view(), QPoint(2, 2));
            // The test pops the menu up itself, so the enabled states are brought up to date for
            // the present caret first.
            s.frame.updateMenuStates();
            create->popup(s.frame.mapToGlobal(QPoint(120, 40)));
            // Menus become visible through the event loop. Their item positions are used for the
            // clicks below, so the test waits until each menu is really there.
            ASSERT_TRUE(QTest::qWaitFor([&] { return create->isVisible(); }));
            QTest::mouseClick(create, Qt::LeftButton, {}, create->actionGeometry(clefs->menuAction()).center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return clefs->isVisible(); }));
            // Item 3 is the bass clef, the same place it has in the clef dialog's list, and it has
            // to write the same record.
            QAction* bass = clefs->actions()[3];
            ASSERT_TRUE(bass->isEnabled());
            // Down the column to "bass".
            for (int i = 0; i <= 3; ++i) QTest::mouseMove(clefs, clefs->actionGeometry(clefs->actions()[i]).center());
            // The status text follows the highlighted item, so this proves that the pointer's walk
            // down the column ended on "bass" before it is clicked.
            EXPECT_TRUE(QTest::qWaitFor([&] { return s.frame.statusText() == QStringLiteral("Creates a bass clef"); }))
                << s.frame.statusText().toStdString();
            if (c.replaced) {
                savePicture(*create, "menu-create");
                savePicture(*clefs, "menu-create-clef");
            }
            QTest::mouseClick(clefs, Qt::LeftButton, {}, clefs->actionGeometry(bass).center());
            s.settle();
            EXPECT_FALSE(clefs->isVisible());

            if (c.replaced) {
                EXPECT_EQ(recordAt(staff, offset), (Bytes{0x39, 0x00}));
                // An equal length shows that the old clef was overwritten and that no second clef
                // was inserted beside it.
                EXPECT_EQ(streams()[std::size_t(staff)].size(), before[std::size_t(staff)].size());
                // One step moves the ring position on by one. The remainder covers the case where
                // the position was the last slot and returns to 0.
                EXPECT_EQ(scoreUndoRing().next, (next + 1) % kUndoRingSlots);
                s.undo();
            } else {
                // Nothing is written yet in this case; the clef waits for a click that says where
                // it goes, and the comparison below confirms the untouched bytes.
                EXPECT_TRUE(scoreWindowState().placingArmed);
            }
            EXPECT_EQ(streams(), before);
        }
    });
}

TEST_F(ScoreDialogsProgram, TheDialogsRememberTheirChoicesAndADoubleClickOnAClefActsAsOk) {
    withMelody([&](Session& s) {
        const int clef = s.first(SymbolKind::Clef);
        s.caretOn(clef);
        const int staff = drawn(clef).staff, offset = drawn(clef).offset;
        onNextDialog<ClefDialog>([&](QDialog& d) {
            auto* list = control<QListWidget>(d, "clefList");
            // The caret's clef is the one chosen when the dialog opens.
            EXPECT_EQ(list->currentRow(), 0);
            // The rectangle is in viewport coordinates, so the clicks go to the viewport and not
            // to the list widget around it.
            const QRect item = list->visualItemRect(list->item(1));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
            // The handler never clicks "ok": the double click alone must accept the choice, or the
            // command would not return.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
        });
        s.command(41100);
        EXPECT_EQ(recordAt(staff, offset), (Bytes{0x21, 0x00}));
        // The choice is kept outside the dialog object, which is gone by now, so that a later
        // opening can start from it.
        EXPECT_EQ(scoreDialogMemory().clefChoice, 1);

        const int time = s.first(SymbolKind::TimeSignature);
        s.caretOn(time);
        onNextDialog<TimeSignatureDialog>([&](QDialog& d) {
            click(d, "radio1030");
            typeInto(d, "numerator", QStringLiteral("6"));
            typeInto(d, "denominator", QStringLiteral("4"));
            click(d, "ok");
        });
        s.command(40081);
        // A second opening on the same symbol: the Other choice is back, and with it the number
        // boxes are enabled. Picking a preset must grey them at once, because typed numbers have
        // no say then.
        onNextDialog<TimeSignatureDialog>([&](QDialog& d) {
            EXPECT_TRUE(control<QRadioButton>(d, "radio1030")->isChecked());
            EXPECT_TRUE(control<QComboBox>(d, "numerator")->isEnabled());
            click(d, "radio1024");
            EXPECT_FALSE(control<QComboBox>(d, "numerator")->isEnabled());
            click(d, "cancel");
        });
        s.command(40081);
        // Registered before the caret moves; that is fine because moving the caret opens no
        // dialog, so the handler waits for the command.
        onNextDialog<KeySignatureDialog>([&](QDialog& d) {
            click(d, "sharps");
            typeInto(d, "number", QStringLiteral("5"));
            click(d, "ok");
        });
        s.caretOn(s.first(SymbolKind::KeySignature));
        s.command(40050);
        // Both halves of the entry must return, the sharps choice and the number 5.
        onNextDialog<KeySignatureDialog>([&](QDialog& d) {
            EXPECT_TRUE(control<QRadioButton>(d, "sharps")->isChecked());
            EXPECT_EQ(control<QComboBox>(d, "number")->currentText(), QStringLiteral("5"));
            click(d, "cancel");
        });
        s.command(40050);
    });
}

// ---------------------------------------------------------------- refused entries and Cancel

TEST_F(ScoreDialogsProgram, RefusedEntriesAndCancelLeaveTheScoreAsItWas) {
    // What OK does with a bad entry differs by dialog, and the flags record it: the time signature
    // dialog stays open, key signature and multirest close without a word, and the tuplet closes
    // with a message.
    struct Case {
        const char* name;
        SymbolKind caret;
        int command;
        std::function<void(QDialog&)> fill;
        // OK leaves the dialog open (the Cancel button then closes it).
        bool staysOpen;
        // Null means that no message box may appear at all, not that the text does not matter.
        const char* message;
    };
    // Builds a handler that chooses Other and types the two numbers. The pointers are captured as
    // they are, which works because they point to string literals that live as long as the
    // program.
    auto other = [](const char* n, const char* d) {
        return [n, d](QDialog& dialog) {
            click(dialog, "radio1030");
            typeInto(dialog, "numerator", QString::fromLatin1(n));
            typeInto(dialog, "denominator", QString::fromLatin1(d));
        };
    };
    auto typed = [](const char* name, const char* text) {
        return [name, text](QDialog& d) { typeInto(d, name, QString::fromLatin1(text)); };
    };
    // These are limits of the entries, not just unreadable text: twelve over eight, a key of eight
    // and 1024 bars are all plain numbers. A tuplet of 1 is read as a number by the form and
    // refused only afterwards, hence its message.
    const std::vector<Case> cases = {
        {"time five over four", SymbolKind::TimeSignature, 40081, other("5", "4"), true, nullptr},
        {"time four over five", SymbolKind::TimeSignature, 40081, other("4", "5"), true, nullptr},
        {"time letters", SymbolKind::TimeSignature, 40081, other("x", "4"), true, nullptr},
        {"time twelve over eight", SymbolKind::TimeSignature, 40081, other("12", "8"), true, nullptr},
        {"key eight", SymbolKind::KeySignature, 40050, typed("number", "8"), false, nullptr},
        {"key minus one", SymbolKind::KeySignature, 40050, typed("number", "-1"), false, nullptr},
        {"multirest none", SymbolKind::Chord, 40047, typed("count", "0"), false, nullptr},
        {"multirest 1024", SymbolKind::Chord, 40047, typed("count", "1024"), false, nullptr},
        {"multirest letters", SymbolKind::Chord, 40047, typed("count", "many"), false, nullptr},
        {"tuplet of one", SymbolKind::Chord, 42027, typed("number", "1"), false, "This is not a valid tuplet."},
        {"tuplet of 128", SymbolKind::Chord, 42027, typed("number", "128:2"), false, "This is not a valid tuplet."},
        {"tuplet ratio 3:127", SymbolKind::Chord, 42027, typed("number", "3:127"), false,
         "This is not a valid tuplet."},
    };
    withMelody([&](Session& s) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            s.caretOn(s.first(c.caret));
            const auto before = streams();
            // A refused entry must not leave an empty undo step behind, which comparing the bytes
            // alone would not reveal.
            const bool couldUndo = canUndoScore();
            // Drops the boxes of the case before, so that an old message cannot satisfy or spoil
            // the checks below.
            bridge.clear();
            bool open = false;
            onNextDialog<QDialog>([&](QDialog& d) {
                c.fill(d);
                click(d, "ok");
                // Read right after OK. A dialog that is still open has to be cancelled here, or
                // the command below would wait for it without end.
                open = d.isVisible();
                if (open) click(d, "cancel");
            });
            s.command(c.command);
            EXPECT_EQ(open, c.staysOpen);
            EXPECT_EQ(streams(), before);
            EXPECT_EQ(canUndoScore(), couldUndo);
            if (c.message) EXPECT_TRUE(bridge.sawText(c.message));
            else EXPECT_TRUE(bridge.boxes().empty());
        }
        // Cancel after filling every symbol dialog.
        const std::vector<std::pair<SymbolKind, int>> cancelled = {
            {SymbolKind::TimeSignature, 40081}, {SymbolKind::KeySignature, 40050}, {SymbolKind::Clef, 41100},
            {SymbolKind::Chord, 40047},         {SymbolKind::Chord, 42027}};
        for (const auto& [kind, id] : cancelled) {
            SCOPED_TRACE(id);
            s.caretOn(s.first(kind));
            const auto before = streams();
            onNextDialog<QDialog>([&](QDialog& d) {
                // Editable combo boxes contain a line edit as a child, so they are filled by this
                // loop too. Selecting everything first makes the "3" replace the old text instead
                // of being added to it. Cancel must then drop all of it.
                for (QLineEdit* e : d.findChildren<QLineEdit*>()) {
                    e->selectAll();
                    QTest::keyClicks(e, QStringLiteral("3"));
                }
                click(d, "cancel");
            });
            s.command(id);
            EXPECT_EQ(streams(), before);
        }
    });
}

}  // namespace cx::test

namespace cx::test {

// ---------------------------------------------------------------- multirest, tuplet, fingering, reverb

TEST_F(ScoreDialogsProgram, MultirestTupletAndFingeringWriteTheirRecordsWithOneUndoStep) {
    withMelody([&](Session& s) {
        // A rest of 20 bars in place of the first note; Up and Down step the
        // count, which stays within 1..1023.
        int i = s.note(0);
        // The caret's note decides both the place of the new record and what the dialog opens
        // with, so it is set before the bytes are noted.
        s.caretOn(i);
        int staff = drawn(i).staff, offset = drawn(i).offset;
        auto before = streams();
        onNextDialog<MultirestDialog>([&](QDialog& d) {
            auto* count = control<QLineEdit>(d, "count");
            // On a note there is no count to read, so the dialog starts with 2.
            EXPECT_EQ(count->text(), QStringLiteral("2"));
            typeInto(d, "count", QStringLiteral("1022"));
            // The keys go to the dialog and not to the edit box. The first Up reaches 1023 and the
            // second must change nothing.
            QTest::keyClick(&d, Qt::Key_Up);
            QTest::keyClick(&d, Qt::Key_Up);
            EXPECT_EQ(count->text(), QStringLiteral("1023"));
            typeInto(d, "count", QStringLiteral("1"));
            QTest::keyClick(&d, Qt::Key_Down);
            EXPECT_EQ(count->text(), QStringLiteral("1"));
            // The button must step like the keys: from the 1 left by the clamped Down it goes to
            // 2.
            click(d, "up");
            EXPECT_EQ(count->text(), QStringLiteral("2"));
            typeInto(d, "count", QStringLiteral("20"));
            savePicture(d, "dialog-multirest");
            click(d, "ok");
        });
        s.command(40047);
        // 20 bars are 1 * 16 + 4, so the first byte is 4 * 16 + 13 = 0x4D and the second holds the
        // 1.
        EXPECT_EQ(recordAt(staff, offset), (Bytes{0x4D, 0x01}));
        // Opened on the bar rest, the dialog shows its count.
        s.caretOn(s.first(SymbolKind::Rest));
        onNextDialog<MultirestDialog>([&](QDialog& d) {
            EXPECT_EQ(control<QLineEdit>(d, "count")->text(), QStringLiteral("20"));
            click(d, "cancel");
        });
        s.command(40047);
        // The cancelled second opening added no step, so a single undo goes straight back to the
        // note.
        s.undo();
        EXPECT_EQ(streams(), before);

        // A tuplet of 3 in the time of 2 before the second note, without a
        // bracket.
        i = s.note(1);
        // After the undo the note index is asked for again, and the offset is noted because the
        // tuplet record will take exactly this place, pushing the note back.
        s.caretOn(i);
        staff = drawn(i).staff;
        offset = drawn(i).offset;
        before = streams();
        onNextDialog<TupletDialog>([&](QDialog& d) {
            EXPECT_EQ(control<QLineEdit>(d, "number")->text(), QStringLiteral("3"));
            EXPECT_TRUE(control<QCheckBox>(d, "bracket")->isChecked());
            typeInto(d, "number", QStringLiteral("3:2"));
            click(d, "bracket");
            savePicture(d, "dialog-tuplet");
            click(d, "ok");
        });
        s.command(42027);
        Bytes tuplet = recordAt(staff, offset);
        // The size is asserted before bytes 0 and 3 are read, as an unfound record would be empty.
        ASSERT_EQ(tuplet.size(), 5u);
        EXPECT_EQ(tuplet[0], 0x86);
        EXPECT_EQ(tuplet[3], 3);
        // The box was unticked for this tuplet, and the next opening below has to start from that
        // choice.
        EXPECT_FALSE(symbolCommandState().tupletBracket);
        // "Apply format to all tuplets" puts the bracket on every tuplet at
        // once and leaves the dialog open; Cancel keeps the change, which
        // Undo takes back in one step.
        const auto withTuplet = streams();
        // Set to the opposite of what the button should leave, so that the check for true
        // afterwards means something.
        appSettings().bracketTuplets = false;
        onNextDialog<TupletDialog>([&](QDialog& d) {
            EXPECT_FALSE(control<QCheckBox>(d, "bracket")->isChecked());
            click(d, "bracket");
            click(d, "applyAll");
            // Unlike OK, this button writes to the score while the dialog stays open, so the
            // change is already made when Cancel is clicked.
            EXPECT_TRUE(d.isVisible());
            click(d, "cancel");
        });
        s.command(42027);
        // Byte 3 held the plain number 3; with the bracket its top bit is set as well, 0x80 + 3 =
        // 0x83.
        EXPECT_EQ(recordAt(staff, offset)[3], 0x83);
        EXPECT_TRUE(appSettings().bracketTuplets);
        // Two undos for two steps: the first takes back just the bracket, the second the tuplet
        // itself.
        s.undo();
        EXPECT_EQ(streams(), withTuplet);
        s.undo();
        EXPECT_EQ(streams(), before);

        // Fingering 3 and 4 on the third note: the Create command attaches the
        // record and the dialog sets its digits; one undo step for both.
        i = s.note(2);
        s.caretOn(i);
        before = streams();
        onNextDialog<FingeringDialog>([&](QDialog& d) {
            // These are list positions, not digits: positions 2 and 4 are stored as the digits 3
            // and 4 below, and position 10 is stored as 10. Boxes 2 and 3 are left alone and must
            // give 0.
            control<QComboBox>(d, "digit0")->setCurrentIndex(2);
            control<QComboBox>(d, "digit1")->setCurrentIndex(4);
            control<QComboBox>(d, "digit4")->setCurrentIndex(10);
            savePicture(d, "dialog-fingering");
            click(d, "ok");
        });
        s.command(42212);
        const auto fingerings = recordsWhere(1, [](const std::uint8_t* r) {
            return recordKind(r) == SymbolKind::Text && textSubtype(r) == 15;
        });
        // Exactly one fingering may exist before its bytes are read; the melody itself has none.
        ASSERT_EQ(fingerings.size(), 1u);
        // The version decides where the digits start in the record, so it is passed to each read.
        const int v = scoreModel().scoreFileVersion;
        EXPECT_EQ(fingeringDigit(fingerings[0].data(), v, 0), 3);
        EXPECT_EQ(fingeringDigit(fingerings[0].data(), v, 1), 4);
        EXPECT_EQ(fingeringDigit(fingerings[0].data(), v, 2), 0);
        EXPECT_EQ(fingeringDigit(fingerings[0].data(), v, 3), 0);
        EXPECT_EQ(fingeringDigit(fingerings[0].data(), v, 4), 10);
        s.undo();
        EXPECT_EQ(streams(), before);
    });
}

// Runs the reverb dialog with a level set from outside and checks three things per case: which
// radio it opens on, the level and switch stored by OK, and the custom text kept for the next
// opening.
TEST_F(ScoreDialogsProgram, ReverbOpensOnItsLevelAndStoresTheChosenOne) {
    struct Case {
        const char* name;
        int level;             // before opening
        const char* checked;   // the radio checked on opening
        const char* choose;    // the radio clicked
        const char* custom;    // typed into the custom edit (with choose = "reverb1028")
        bool use;
        int stored;
        const char* customShown;  // what the custom edit shows next time
    };
    // Preset buttons are numbered 1022 plus the choice: level 60 is choice 3 and opens on
    // reverb1025. Levels such as 127 and 63 match no preset and open on the custom button,
    // reverb1028. The presets leave the custom text empty, as it was reset, while 50 percent is
    // stored as 63 and returns as 49.
    const Case cases[] = {
        {"concert hall to church", 60, "reverb1025", "reverb1026", nullptr, true, 81, ""},
        {"dead", 81, "reverb1026", "reverb1022", nullptr, true, 0, ""},
        {"custom 150 percent", 0, "reverb1022", "reverb1028", "150", true, 127, "100"},
        {"custom 50 percent, off", 127, "reverb1028", "reverb1028", "50", false, 63, "49"},
        {"minus ten percent", 63, "reverb1028", "reverb1028", "-10", true, 0, "0"},
    };
    withMelody([&](Session& s) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            scoreMidiState().reverbLevel = c.level;
            onNextDialog<ReverbDialog>([&](QDialog& d) {
                EXPECT_TRUE(control<QRadioButton>(d, c.checked)->isChecked());
                // The custom edit may be used only with its own radio button. This is checked at
                // opening and again after the click, since the button can change in both
                // directions.
                EXPECT_EQ(control<QLineEdit>(d, "custom")->isEnabled(), std::string(c.checked) == "reverb1028");
                click(d, c.choose);
                EXPECT_EQ(control<QLineEdit>(d, "custom")->isEnabled(), std::string(c.choose) == "reverb1028");
                if (c.custom) typeInto(d, "custom", QString::fromLatin1(c.custom));
                // Clicking toggles the box, so it is clicked only if it does not already show the
                // wanted state.
                if (control<QCheckBox>(d, "useReverb")->isChecked() != c.use) click(d, "useReverb");
                if (std::string(c.name) == "custom 150 percent") savePicture(d, "dialog-reverb");
                click(d, "ok");
            });
            s.command(42060);
            EXPECT_EQ(scoreMidiState().reverbLevel, c.stored);
            EXPECT_EQ(scoreMidiState().useReverb, c.use);
            // Compared in the dialog memory rather than in the edit box, because that is the text
            // the next opening will show.
            EXPECT_EQ(scoreDialogMemory().reverbCustomText, utf8ToWide(c.customShown));
        }
    });
}

}  // namespace cx::test

namespace cx::test {

// ---------------------------------------------------------------- text and chord

TEST_F(ScoreDialogsProgram, TheTextDialogSetsStyleTextAndFormatOfTheAttachedText) {
    withMelody([&](Session& s) {
        s.caretOn(s.note(0));
        const auto before = streams();
        // The count before the command includes any texts the score came with, so the checks below
        // look for one more and not for a fixed number.
        const std::size_t textsBefore = textRecords(1).size();
        onNextDialog<TextDialog>([&](QDialog& d) {
            // Opened by the Create command while placing: no Cancel.
            EXPECT_TRUE(control<QPushButton>(d, "cancel")->isHidden());
            auto* style = control<QComboBox>(d, "style");
            EXPECT_EQ(style->currentIndex(), 0);
            EXPECT_EQ(control<QLineEdit>(d, "text")->text(), QStringLiteral("Expression"));
            // The separator jumps to the first page style.
            style->setCurrentIndex(9);
            // Position 9 holds no style, so the box may not rest there even when it is set from
            // the program.
            EXPECT_EQ(style->currentIndex(), 10);
            // Position 2 is the tempo style, and it makes the effect line read the typed text as a
            // note value and a number. The tag is typed in lower case on purpose.
            style->setCurrentIndex(2);
            typeInto(d, "text", QStringLiteral("<quarter> = 90"));
            EXPECT_EQ(control<QLabel>(d, "effect")->text(), QStringLiteral("Changes tempo to 90 quarter notes/min"));
            click(d, "bold");
            click(d, "italic");
            savePicture(d, "dialog-text");
            click(d, "ok");
        });
        s.command(42300);
        auto texts = textRecords(1);
        ASSERT_EQ(texts.size(), textsBefore + 1);
        const auto isTempo = [](const Bytes& r) { return textSubtype(r.data()) == 23; };
        auto tempo = std::find_if(texts.begin(), texts.end(), isTempo);
        ASSERT_NE(tempo, texts.end());
        // Bold gives 13 and italic 15 in front, the tag becomes the single code 4, and the rest of
        // the text follows unchanged.
        EXPECT_EQ(textOf(*tempo), (std::u16string{13, 15, 4} + u" = 90"));

        // Opened again on that text: the codes show as the boxes and the tag.
        s.caretOn(drawnWhere([](const std::uint8_t* r) {
                      return recordKind(r) == SymbolKind::Text && textSubtype(r) == 23;
                  }).front());
        // This opening is on an existing text, so there is something to go back to and Cancel is
        // offered. The stored codes must be spread over the boxes again, and the tag appears in
        // its standard spelling with a capital.
        onNextDialog<TextDialog>([&](QDialog& d) {
            EXPECT_FALSE(control<QPushButton>(d, "cancel")->isHidden());
            EXPECT_EQ(control<QComboBox>(d, "style")->currentIndex(), 2);
            EXPECT_EQ(control<QLineEdit>(d, "text")->text(), QStringLiteral("<Quarter> = 90"));
            EXPECT_TRUE(control<QCheckBox>(d, "bold")->isChecked());
            EXPECT_TRUE(control<QCheckBox>(d, "italic")->isChecked());
            EXPECT_FALSE(control<QCheckBox>(d, "hide")->isChecked());
            // The new text drops the tag, bold is switched off and hide on, while italic is left
            // as it was; the stored prefix must then be 126 and 15.
            typeInto(d, "text", QStringLiteral("Allegro"));
            click(d, "bold");
            click(d, "hide");
            click(d, "ok");
        });
        // Opens the dialog for the text at the caret without a Create command, so no new text is
        // attached on the way.
        openScoreDialogOverFrame(renderUnderTest(), ScoreDialog::Text);
        s.settle();
        texts = textRecords(1);
        tempo = std::find_if(texts.begin(), texts.end(), isTempo);
        ASSERT_NE(tempo, texts.end());
        EXPECT_EQ(textOf(*tempo), (std::u16string{126, 15} + u"Allegro"));
        // Each opening was one step.
        s.undo();
        // The records are copies and have to be fetched again after each change. The first undo
        // returns to the tempo text with its codes, the second to the score without it.
        texts = textRecords(1);
        EXPECT_EQ(textOf(*std::find_if(texts.begin(), texts.end(), isTempo)), (std::u16string{13, 15, 4} + u" = 90"));
        s.undo();
        EXPECT_EQ(streams(), before);

        // A lyric made a title leaves its staff for the page texts of staff 0.
        s.caretOn(s.note(1));
        // Page texts are counted separately, because the change of style has to remove a record
        // from staff 1 and add one to staff 0.
        const std::size_t pageTexts = textRecords(0).size();
        onNextDialog<TextDialog>([&](QDialog& d) {
            control<QComboBox>(d, "style")->setCurrentIndex(10);
            typeInto(d, "text", QStringLiteral("Song of the Dialogs"));
            EXPECT_EQ(control<QLabel>(d, "effect")->text(), QStringLiteral("Adds track name"));
            click(d, "ok");
        });
        s.command(42303);
        // Staff 1 is back to its old count: the lyric attached by the command did not stay behind
        // as a second copy.
        EXPECT_EQ(textRecords(1).size(), textsBefore);
        const auto page = textRecords(0);
        ASSERT_EQ(page.size(), pageTexts + 1);
        // Looks through the whole page, as the place of the new title among the other page texts
        // is not prescribed.
        const bool moved = std::any_of(page.begin(), page.end(), [](const Bytes& r) {
            return textSubtype(r.data()) == 5 && textOf(r) == u"Song of the Dialogs";
        });
        EXPECT_TRUE(moved);
        // Moving a record edits two streams, so each staff is checked to be a complete run of
        // records before the undo.
        for (int staff = 0; staff < scoreModel().staffCount; ++staff)
            EXPECT_TRUE(isWellFormedStaffStream(scoreModel().stream(staff), scoreModel().scoreFileVersion));
        // Attaching the lyric and moving it to the page count as one step, although two staves
        // changed.
        s.undo();
        EXPECT_EQ(streams(), before);
    });
}

// Esc or the close box in the Text dialog of a text just placed takes the
// text back, whether Create > Rehearsal Mark attached it to the caret at
// once or a click on a note placed it: the score is as it was, and neither
// Undo nor Redo brings the text. OK keeps it, as above.
TEST_F(ScoreDialogsProgram, EscInTheTextDialogOfANewTextPlacesNothing) {
    struct Road {
        const char* name;
        bool clickPlaces;  // no caret: the command arms placing and a click places
        bool closeBox;     // the close box instead of Esc
    };
    const Road roads[] = {
        {"a caret, Esc", false, false},
        {"a click, Esc", true, false},
        {"a caret, the close box", false, true},
    };
    withMelody([&](Session& s) {
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            if (road.clickPlaces) {
                // Esc in the view drops the caret. Without one the command has no note to attach
                // to and must arm placing instead.
                QTest::keyClick(s.window->view(), Qt::Key_Escape);
                s.settle();
                ASSERT_EQ(renderUnderTest().editor.caretSymbol, -1);
            } else {
                s.caretOn(s.note(1));
            }
            const auto before = streams();
            const std::size_t texts = textRecords(1).size();
            bool opened = false;
            // Recorded inside the handler, since the text exists only for as long as the dialog is
            // open.
            std::size_t textsWhileOpen = 0;
            onNextDialog<TextDialog>([&](QDialog& d) {
                opened = true;
                textsWhileOpen = textRecords(1).size();
                EXPECT_EQ(control<QLineEdit>(d, "text")->text(), QStringLiteral("Rehearsal Mark"));
                // Esc is sent to the edit box, where the keyboard focus of a user typing the text
                // would be.
                if (road.closeBox) d.close();
                else QTest::keyClick(control<QLineEdit>(d, "text"), Qt::Key_Escape);
            });
            // With a caret the dialog opens and closes inside this command. Without one the
            // command returns at once and the dialog comes with the click below, so the handler
            // had to be registered before both.
            s.command(42200);
            if (road.clickPlaces) {
                const DrawnSymbol& d = drawn(s.note(1));
                QTest::mouseClick(s.window->view(), Qt::LeftButton, {},
                                  windowPoint((d.left + d.right) / 2.0, (d.top + d.bottom) / 2.0));
                s.settle();
            }
            // An unchanged score would also be the result if no dialog had opened, so this must
            // hold before the checks that follow mean anything.
            ASSERT_TRUE(opened);
            // The mark stood while the dialog was open; Esc took it back.
            EXPECT_EQ(textsWhileOpen, texts + 1);
            EXPECT_EQ(streams(), before);
            // Redo is tried before Undo, because a text that had been removed with an ordinary
            // undo would return here.
            s.command(57644);
            EXPECT_EQ(streams(), before);
            // The placing must not be left as a step either; an undo then has nothing to change.
            s.undo();
            EXPECT_EQ(streams(), before);
        }
    });
}

// Fills the chord lists, clicks two strings in the diagram and steps the base fret, then reads the
// stored record back with the same decoding functions the program uses.
TEST_F(ScoreDialogsProgram, TheChordDialogWritesSymbolAndDiagram) {
    withMelody([&](Session& s) {
        s.caretOn(s.note(2));
        const auto before = streams();
        onNextDialog<ChordDialog>([&](QDialog& d) {
            EXPECT_TRUE(control<QPushButton>(d, "cancel")->isHidden());
            auto* symbol = control<QCheckBox>(d, "showSymbol");
            auto* diagram = control<QCheckBox>(d, "showDiagram");
            auto* view = control<QWidget>(d, "diagram");
            EXPECT_TRUE(symbol->isChecked());
            EXPECT_FALSE(diagram->isChecked());
            // The diagram can be clicked only while its box is ticked, so it starts disabled and
            // the two clicks below have to wait for showDiagram.
            EXPECT_FALSE(view->isEnabled());
            // Unchecking the only checked box checks it again.
            click(d, "showSymbol");
            EXPECT_TRUE(symbol->isChecked());
            // The list positions are stored as they are: 1, 18 and 11 are read back as root, type
            // and bass at the end.
            control<QComboBox>(d, "root")->setCurrentIndex(1);
            control<QComboBox>(d, "chordType")->setCurrentIndex(18);
            control<QComboBox>(d, "bass")->setCurrentIndex(11);
            click(d, "showDiagram");
            EXPECT_TRUE(view->isEnabled());
            // String 3 on the second fret row; string 5 muted above the nut
            // (strings and frets s = 13 H / 96 apart).
            const double sp = fretSpacing(view->height());
            // With a spacing of 13 this is the point 41, 42: two pixels right of string 3 at 39,
            // and inside the second row, which runs from 35.75 to 48.75.
            QTest::mouseClick(view, Qt::LeftButton, {}, QPointF(3 * sp + 2, 3.25 * sp).toPoint());
            // The point 67, 5 belongs to string 5 at 65 and lies above the nut at 22.75, so the
            // string is muted.
            QTest::mouseClick(view, Qt::LeftButton, {}, QPointF(5 * sp + 2, 0.4 * sp).toPoint());
            auto* fret = control<QScrollBar>(d, "baseFret");
            // Moved through the scroll bar's own steps, as its arrows would do it. The four steps
            // end at base fret 2, which the label shows and the record must hold.
            fret->triggerAction(QAbstractSlider::SliderSingleStepSub);
            fret->triggerAction(QAbstractSlider::SliderSingleStepSub);
            fret->triggerAction(QAbstractSlider::SliderSingleStepSub);
            fret->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            // The control is the diagram's design height (s = 13 pixels);
            // the label "2fr" right of the grid is set at 5 H / 3 tenths of
            // a point (20 pixels) and fits inside the control.
            EXPECT_EQ(view->height(), 96);
            // The size is in tenths of a point: 5 * 96 / 3 = 160, which gives the 20 pixels
            // checked below.
            const FontHandle labelFont =
                createViewFont(renderUnderTest(), QStringLiteral("Times New Roman"), 160, 0, 0, false, true, false);
            ASSERT_TRUE(labelFont);
            EXPECT_EQ(labelFont->font.pixelSize(), 20);
            const QImage shot = view->grab().toImage();
            // Starts as a null rectangle. Uniting it with each dark pixel, one by one, leaves the
            // smallest box around the label; if nothing was drawn it stays empty and the height
            // check fails.
            QRect label;
            // Right of the grid and below the marks above the nut.
            for (int y = int(sp + 2); y < shot.height() - 1; ++y)
                for (int x = int(6.5 * sp + 1); x < shot.width() - 1; ++x)
                    if (qGray(shot.pixel(x, y)) < 128) label |= QRect(x, y, 1, 1);
            // Two pixels of play are allowed for the smoothed edges, where the threshold for dark
            // may count a row more or less.
            EXPECT_NEAR(label.height(),
                        QFontMetrics(labelFont->font).tightBoundingRect(QStringLiteral("2fr")).height(), 2);
            // The label must end before the picture's edge; touching it would mean that its last
            // letter is cut off.
            EXPECT_LT(label.right(), shot.width() - 2);
            savePicture(d, "dialog-chord");
            click(d, "ok");
        });
        s.command(42210);
        const auto chords = recordsWhere(1, [](const std::uint8_t* r) { return isChordRecord(r); });
        // One record carries both symbol and diagram, so ticking the second box must not add
        // another.
        ASSERT_EQ(chords.size(), 1u);
        const int v = scoreModel().scoreFileVersion;
        const std::uint8_t* r = chords[0].data();
        EXPECT_EQ(chordRoot(r, v), 1);
        EXPECT_EQ(chordType(r, v), 18);
        EXPECT_EQ(chordBass(r, v), 11);
        EXPECT_TRUE(chordShowsSymbol(r, v));
        EXPECT_TRUE(chordShowsDiagram(r, v));
        FretDiagram diagram;
        // Asserted, since the fields of the diagram mean nothing if decoding fails.
        ASSERT_TRUE(decodeFretDiagram(r, v, diagram));
        EXPECT_EQ(diagram.baseFret, 2);
        // String 3 holds fret 2 and string 5 the 7 for muted, each one place lower in the array
        // because it counts from 0.
        EXPECT_EQ(diagram.strings, (std::array<int, 6>{0, 0, 2, 0, 7, 0}));
        clearSelection(renderUnderTest());
        invalidateScoreView();
        s.settle();
        savePicture(*s.window, "score-after-chord-dialog");
        s.undo();
        EXPECT_EQ(streams(), before);
    });
}

}  // namespace cx::test

namespace cx::test {

// ---------------------------------------------------------------- find and replace

namespace {

// The texts of the score (those with words; not the tempo mark that score
// generation wrote), sorted.
std::vector<std::u16string> scoreTexts() {
    std::vector<std::u16string> out;
    // All staves are read, because page texts are kept on staff 0 and lyrics and expressions on
    // the staff of their note.
    for (int staff = 0; staff < scoreModel().staffCount; ++staff)
        for (const Bytes& r : textRecords(staff))
            if (const auto text = textOfRecord(r.data(), r.size()); text && *text != u"\x4 = 100") out.push_back(*text);
    // Sorted, so that tests compare which texts exist and not the order of staves and records.
    std::sort(out.begin(), out.end());
    return out;
}

// Takes its argument by value and returns it sorted, which lets the expected lists be written in
// any order.
std::vector<std::u16string> sorted(std::vector<std::u16string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

}  // namespace

// The pixels of the selection colour in a drawn symbol's box as the score
// view shows it now.
int highlightedPixels(Session& s, int symbol) {
    // The view is redrawn first; otherwise the picture could still show the highlight from before
    // the last change.
    invalidateScoreView();
    s.settle();
    const DrawnSymbol& d = drawn(symbol);
    // Four units are added around the symbol's box, so that a highlight slightly larger than the
    // letters is counted in full.
    const QPoint a = windowPoint(d.left - 4, d.top - 4), b = windowPoint(d.right + 4, d.bottom + 4);
    const QImage shot = s.window->view()->grab().toImage();
    const std::uint32_t c = renderUnderTest().colourTables.colours[kColourSelection];
    // The table keeps red in the lowest byte, whereas a QRgb has blue there, so the three bytes
    // are taken apart and put together again.
    const QRgb want = qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    int n = 0;
    // The box is held to the picture on all sides, as a symbol near the edge could otherwise lead
    // to reading pixels outside it.
    for (int y = std::max(0, a.y()); y <= std::min(shot.height() - 1, b.y()); ++y)
        for (int x = std::max(0, a.x()); x <= std::min(shot.width() - 1, b.x()); ++x)
            n += (shot.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
    return n;
}

// Adds texts on two pages to the melody program, so that searches have matches in several styles,
// with different case, as whole words and inside words.
class FindReplaceProgram : public ScoreDialogsProgram {
protected:
    // Two pages with texts: lyrics "Amazing" and "grace" and the expression
    // "a tempo" on page 1, the lyric "a" on page 2; made with the Create
    // commands and their Text dialog.
    void withTexts(const std::function<void(Session&)>& body) {
        withMelody(
            [&](Session& s) {
                // The tests rely on a match that lies on another page, so a melody that fits on
                // one page is rejected at once.
                ASSERT_GE(scoreModel().pageCount, 2);
                // Puts the caret on a note of the page shown, registers the handler and then sends
                // the Create command, which opens the Text dialog for the new text.
                auto attach = [&](int note, int command, const char* text) {
                    s.caretOn(s.note(note));
                    onNextDialog<TextDialog>([text](QDialog& d) {
                        typeInto(d, "text", QString::fromLatin1(text));
                        cx::test::click(d, "ok");
                    });
                    s.command(command);
                };
                attach(0, 42303, "Amazing");
                attach(1, 42303, "grace");
                attach(2, 42300, "a tempo");
                // Note numbers count the symbols drawn now, so after this change of page note 0 is
                // the first note of page 2.
                goToPage(renderUnderTest(), 2, false, true);
                s.settle();
                attach(0, 42303, "a");
                goToPage(renderUnderTest(), 1, false, true);
                // The search starts from the current place. Page 1 without a caret gives each test
                // the same start, at the top of the score.
                clearSelection(renderUnderTest());
                s.settle();
                body(s);
            },
            longMelody(30));
    }
};

// 161 characters.
const char* const kLongReplacement =
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";

TEST_F(FindReplaceProgram, ReplaceAllOverEveryPageCountsItsReplacementsAndUndoesInOneStep) {
    struct Case {
        const char* name;
        const char* find;
        const char* replace;
        // The dialog's list has two entries before the first style, "any" and a separator, so
        // Lyrics at position 3 of the Text dialog is 2 + 3 here.
        int findStyle;     // 0 any, 2 + the Text dialog's style position
        int replaceStyle;  // 0 keep
        bool matchCase;
        bool wholeWords;
        const char* message;
        std::vector<std::u16string> texts;  // the four texts afterwards
    };
    // Counts are replacements, not texts: "a" occurs twice in "Amazing" if case is ignored and
    // once in each of the others, which makes 5; matching case drops the capital and leaves 4. As
    // a whole word it occurs in "a tempo" and "a". Adding 1 to the long text's pointer skips one
    // letter and gives 160 characters, which just fit.
    const Case cases[] = {
        {"any case", "a", "o", 0, 0, false, false, "Search complete. 5 replacements were made.",
         {u"omozing", u"groce", u"o tempo", u"o"}},
        {"match case", "a", "o", 0, 0, true, false, "Search complete. 4 replacements were made.",
         {u"Amozing", u"groce", u"o tempo", u"o"}},
        {"whole words", "a", "the", 0, 0, false, true, "Search complete. 2 replacements were made.",
         {u"Amazing", u"grace", u"the tempo", u"the"}},
        {"lyrics only", "a", "e", 2 + 3, 0, false, false, "Search complete. 4 replacements were made.",
         {u"emezing", u"grece", u"a tempo", u"e"}},
        {"one match", "grace", "mercy", 0, 0, false, false, "Search complete. 1 replacement was made.",
         {u"Amazing", u"mercy", u"a tempo", u"a"}},
        {"no match", "zither", "harp", 0, 0, false, false, "Search complete. 0 replacements were made.",
         {u"Amazing", u"grace", u"a tempo", u"a"}},
        // A text does not grow past 160 characters.
        {"too long", "grace", kLongReplacement, 0, 0, false, false, "Search complete. 0 replacements were made.",
         {u"Amazing", u"grace", u"a tempo", u"a"}},
        {"just fitting", "grace", kLongReplacement + 1, 0, 0, false, false, "Search complete. 1 replacement was made.",
         {u"Amazing", utf8ToWide(kLongReplacement + 1), u"a tempo", u"a"}},
    };
    withTexts([&](Session& s) {
        const auto texts = scoreTexts();
        // The expected counts hold only for exactly these four texts, so nothing is replaced if
        // the preparation went differently.
        ASSERT_EQ(texts, sorted({u"Amazing", u"grace", u"a tempo", u"a"}));
        const auto before = streams();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            bridge.clear();
            onNextDialog<FindReplaceDialog>([&](QDialog& d) {
                typeInto(d, "findText", QString::fromLatin1(c.find));
                typeInto(d, "replaceText", QString::fromLatin1(c.replace));
                // Both styles are set in each case, because a case must not depend on what an
                // earlier one left in the lists.
                control<QComboBox>(d, "findStyle")->setCurrentIndex(c.findStyle);
                control<QComboBox>(d, "replaceStyle")->setCurrentIndex(c.replaceStyle);
                // The boxes open as they were left last time.
                if (control<QCheckBox>(d, "matchCase")->isChecked() != c.matchCase) click(d, "matchCase");
                if (control<QCheckBox>(d, "wholeWords")->isChecked() != c.wholeWords) click(d, "wholeWords");
                if (std::string(c.name) == "lyrics only") savePicture(d, "dialog-find-replace");
                click(d, "replaceAll");
                // Replace All reports its result and keeps the dialog open, so the test closes it
                // with Cancel, which must not take the replacements back.
                EXPECT_TRUE(d.isVisible());
                click(d, "cancel");
            });
            s.command(42296);
            // On a failure the last message shown is printed, which usually tells what went wrong.
            EXPECT_TRUE(bridge.sawText(c.message)) << (bridge.texts().empty() ? "" : bridge.texts().back());
            EXPECT_EQ(scoreTexts(), sorted(c.texts));
            // The search has to visit page 2 for the lyric there, yet the user must end up on the
            // page shown before.
            EXPECT_EQ(scoreModel().currentPage, 1);
            s.undo();
            // One undo must restore texts on both pages, so the whole run counts as a single step
            // whatever the number of replacements, including none.
            EXPECT_EQ(streams(), before);
        }
    });
}

TEST_F(FindReplaceProgram, FindNextShowsEachMatchAndReplaceChangesOnlyIt) {
    withTexts([&](Session& s) {
        const auto before = streams();
        bridge.clear();
        onNextDialog<FindReplaceDialog>([&](QDialog& d) {
            auto* replace = control<QPushButton>(d, "replace");
            // Replace acts on the current match, so it has to stay disabled until a search has
            // found one.
            EXPECT_FALSE(replace->isEnabled());
            EXPECT_TRUE(control<QLineEdit>(d, "findText")->text().isEmpty());
            // The separators pick the style after them.
            auto* style = control<QComboBox>(d, "findStyle");
            // Positions 1 and 11 are separators in this list; afterwards the style is set back to
            // 0 so that the searches below cover every kind of text.
            style->setCurrentIndex(1);
            EXPECT_EQ(style->currentIndex(), 2);
            style->setCurrentIndex(11);
            EXPECT_EQ(style->currentIndex(), 12);
            style->setCurrentIndex(0);
            typeInto(d, "findText", QStringLiteral("zither"));
            click(d, "findNext");
            EXPECT_TRUE(bridge.sawText("Search complete. No matches can be found."));
            // A search without a result must leave the button as it was, or it would offer to
            // replace nothing.
            EXPECT_FALSE(replace->isEnabled());
            // Whole lyric "grace": found, then replaced by "mercy"; the
            // search goes on and finds nothing more.
            typeInto(d, "findText", QStringLiteral("grace"));
            typeInto(d, "replaceText", QStringLiteral("mercy"));
            click(d, "findNext");
            EXPECT_TRUE(replace->isEnabled());
            // The search state names the match by its drawn index, which is valid for the page now
            // shown and is used here before anything changes.
            const int match = findReplaceState().position.symbol;
            ASSERT_GE(match, 0);
            EXPECT_EQ(textOf(recordOf(match)), u"grace");
            // The page shows the matched characters on the selection colour.
            EXPECT_GT(highlightedPixels(s, match), 0);
            savePicture(*s.window, "score-find-match");
            // Cleared so that the check below sees the message of this replacement and not that of
            // the earlier failed search.
            bridge.clear();
            // Replace changes the match and searches on by itself. As "grace" occurs once, it
            // reports the end and the button is disabled again.
            click(d, "replace");
            EXPECT_TRUE(bridge.sawText("Search complete. No more matches can be found."));
            EXPECT_FALSE(replace->isEnabled());
            click(d, "cancel");
        });
        s.command(42296);
        EXPECT_EQ(scoreTexts(), sorted({u"Amazing", u"mercy", u"a tempo", u"a"}));
        // Closed, the dialog leaves no highlight.
        const auto lyrics = drawnWhere([](const std::uint8_t* r) {
            return recordKind(r) == SymbolKind::Text && textSubtype(r) == 1;
        });
        // Even Cancel has to remove the highlight, because the match is marked in the view and not
        // in the dialog.
        for (int i : lyrics) EXPECT_EQ(highlightedPixels(s, i), 0);
        s.undo();
        EXPECT_EQ(streams(), before);

        // The dialog opens with the last texts and boxes; an empty
        // replacement that keeps the style removes the whole lyric.
        onNextDialog<FindReplaceDialog>([&](QDialog& d) {
            EXPECT_EQ(control<QLineEdit>(d, "findText")->text(), QStringLiteral("grace"));
            EXPECT_EQ(control<QLineEdit>(d, "replaceText")->text(), QStringLiteral("mercy"));
            // Only the replacement is emptied; "grace" remains from the last time, as the undo
            // brought the lyric back but did not touch the dialog's memory.
            typeInto(d, "replaceText", QString());
            click(d, "findNext");
            click(d, "replace");
            click(d, "cancel");
        });
        s.command(42296);
        // The list has three entries, so the record itself is gone and no lyric without letters is
        // left.
        EXPECT_EQ(scoreTexts(), sorted({u"Amazing", u"a tempo", u"a"}));
        s.undo();
        EXPECT_EQ(streams(), before);

        // An empty search text with the Lyrics style steps through every
        // lyric whole; made Expression texts they stay on their staff.
        onNextDialog<FindReplaceDialog>([&](QDialog& d) {
            // With no text to look for, the style alone chooses the matches, and each one covers
            // its text from end to end.
            typeInto(d, "findText", QString());
            control<QComboBox>(d, "findStyle")->setCurrentIndex(2 + 3);
            control<QComboBox>(d, "replaceStyle")->setCurrentIndex(2);
            click(d, "findNext");
            EXPECT_EQ(findReplaceState().position.first, 0);
            // The end is one past the last letter: "Amazing" has seven, so the match runs from 0
            // to 7.
            EXPECT_EQ(findReplaceState().position.end, 7);
            click(d, "replaceAll");
            click(d, "cancel");
        });
        s.command(42296);
        EXPECT_TRUE(bridge.sawText("Search complete. 3 replacements were made."));
        int expressions = 0;
        for (const Bytes& r : textRecords(1)) expressions += textSubtype(r.data()) == 21;
        // Three former lyrics and "a tempo", which was an expression from the start. All four are
        // counted on staff 1, so none of them moved to another staff.
        EXPECT_EQ(expressions, 4);
        s.undo();
        EXPECT_EQ(streams(), before);
    });
}

}  // namespace cx::test

namespace cx::test {

// Follows one text through both moves between page and staff, and then back through three undo
// steps.
TEST_F(ScoreDialogsProgram, ATitleMadeAnExpressionMovesToTheNearestRowsFirstNoteAndBack) {
    withMelody([&](Session& s) {
        const auto before = streams();
        // The title placed by a click near the top of the page.
        s.command(42305);
        // A title belongs to no note, so the command only arms placing. The dialog comes with the
        // click, which is why its handler is registered after this line.
        ASSERT_TRUE(scoreWindowState().placingArmed);
        onNextDialog<TextDialog>([](QDialog& d) {
            EXPECT_EQ(control<QComboBox>(d, "style")->currentIndex(), 10);
            typeInto(d, "text", QStringLiteral("Hymn"));
            cx::test::click(d, "ok");
        });
        // The place matters later: the row nearest to this point decides which note the text is
        // attached to.
        QTest::mouseClick(s.window->view(), Qt::LeftButton, {}, windowPoint(300, 60));
        s.settle();
        // A function and not a stored list, so that each call reads the stream as it is after the
        // latest change.
        auto titles = [] {
            return recordsWhere(0, [](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Text && textSubtype(r) == 5; });
        };
        auto expressions = [] {
            return recordsWhere(1, [](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Text && textSubtype(r) == 21; });
        };
        ASSERT_EQ(titles().size(), 1u);
        EXPECT_EQ(textOf(titles()[0]), u"Hymn");
        const auto withTitle = streams();

        // Changes the style of the one drawn text that passes the test. Asking for exactly one
        // match keeps it from picking an unrelated text by chance.
        auto restyle = [&](std::function<bool(const std::uint8_t*)> which, int style) {
            const auto found = drawnWhere(which);
            ASSERT_EQ(found.size(), 1u);
            s.caretOn(found[0]);
            onNextDialog<TextDialog>([style](QDialog& d) {
                control<QComboBox>(d, "style")->setCurrentIndex(style);
                cx::test::click(d, "ok");
            });
            openScoreDialogOverFrame(renderUnderTest(), ScoreDialog::Text);
            s.settle();
        };
        restyle([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Text && textSubtype(r) == 5; }, 0);
        EXPECT_TRUE(titles().empty());
        // Asserted, as the next line reads the first entry.
        ASSERT_EQ(expressions().size(), 1u);
        EXPECT_EQ(textOf(expressions()[0]), u"Hymn");
        // It follows the first note of the row nearest to it.
        const auto& stream = scoreModel().stream(1);
        // Walks the staff and gives up at the second note or rest, so the flag is set only if the
        // expression lies between the first one and the next. A text further along the staff
        // leaves it false.
        bool afterFirstNote = false;
        bool seenNote = false;
        for (RecordWalker w(stream, scoreModel().scoreFileVersion); !w.atEnd(); w.next()) {
            if (recordKind(w.record()) == SymbolKind::Chord || recordKind(w.record()) == SymbolKind::Rest) {
                if (seenNote) break;
                seenNote = true;
                continue;
            }
            if (seenNote && recordKind(w.record()) == SymbolKind::Text && textSubtype(w.record()) == 21) afterFirstNote = true;
        }
        EXPECT_TRUE(afterFirstNote);

        // The way back: position 10 is the first page style, so the text must leave staff 1 again
        // and keep its words.
        restyle([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Text && textSubtype(r) == 21; }, 10);
        EXPECT_TRUE(expressions().empty());
        ASSERT_EQ(titles().size(), 1u);
        EXPECT_EQ(textOf(titles()[0]), u"Hymn");
        for (int staff = 0; staff < scoreModel().staffCount; ++staff)
            EXPECT_TRUE(isWellFormedStaffStream(scoreModel().stream(staff), scoreModel().scoreFileVersion));
        // Three steps to undo: the change back to a title, the change to an expression, and the
        // placing. Each state in between is checked.
        s.undo();
        EXPECT_EQ(expressions().size(), 1u);
        s.undo();
        EXPECT_EQ(streams(), withTitle);
        s.undo();
        EXPECT_EQ(streams(), before);
    });
}

TEST_F(FindReplaceProgram, AtTheEndOfTheScoreTheSearchOffersToStartAgain) {
    withTexts([&](Session& s) {
        // From page 2 the lyric "Amazing" of page 1 is found only after Yes.
        goToPage(renderUnderTest(), 2, false, true);
        s.settle();
        // Answer 2 is No and 1 is Yes. No comes first because it leaves the program on page 2,
        // from where the second pass has to start; Yes ends on page 1.
        for (int answer : {2, 1}) {
            SCOPED_TRACE(answer);
            bridge.clear();
            // Queued before the dialog opens, since the question is asked in the middle of
            // findNext and must find its answer waiting.
            bridge.queueAnswers({answer});
            onNextDialog<FindReplaceDialog>([&](QDialog& d) {
                typeInto(d, "findText", QStringLiteral("amazing"));
                // The search runs from page 2 to the end of the score first. There it has no match
                // for "amazing", which is why the question appears.
                click(d, "findNext");
                if (answer == 1) {
                    EXPECT_TRUE(control<QPushButton>(d, "replace")->isEnabled());
                    // The view has to follow the match to its page; the drawn index in the search
                    // state would otherwise belong to another page.
                    EXPECT_EQ(scoreModel().currentPage, 1);
                    EXPECT_EQ(textOf(recordOf(findReplaceState().position.symbol)), u"Amazing");
                } else {
                    EXPECT_FALSE(control<QPushButton>(d, "replace")->isEnabled());
                    EXPECT_EQ(scoreModel().currentPage, 2);
                }
                click(d, "cancel");
            });
            s.command(42296);
            // Counting the boxes shows that neither answer is followed by a second message such as
            // "Search complete".
            const auto texts = bridge.texts();
            EXPECT_TRUE(bridge.sawText("No matches can be found. Would you like to search from the beginning of the score?"));
            // No ends the search without a further message.
            EXPECT_EQ(texts.size(), 1u);
        }
    });
}

}  // namespace cx::test

namespace cx::test {

// On a one-page score the search that began after the match finds it once
// the user asks to start again.
TEST_F(ScoreDialogsProgram, OnOnePageTheSearchStartsAgainFromTheTop) {
    withMelody([&](Session& s) {
        // With more pages this would repeat the test above; here the match lies behind the
        // starting point on the same page.
        ASSERT_EQ(scoreModel().pageCount, 1);
        s.caretOn(s.note(0));
        onNextDialog<TextDialog>([](QDialog& d) {
            typeInto(d, "text", QStringLiteral("Amazing"));
            cx::test::click(d, "ok");
        });
        s.command(42303);
        // The lyric is on the first note and the caret on the sixth, so a search that begins at
        // the caret passes the lyric by.
        s.caretOn(s.note(5));
        for (int answer : {2, 1}) {
            SCOPED_TRACE(answer);
            bridge.clear();
            bridge.queueAnswers({answer});
            bool found = false;
            onNextDialog<FindReplaceDialog>([&](QDialog& d) {
                typeInto(d, "findText", QStringLiteral("amazing"));
                click(d, "findNext");
                // An enabled Replace button is the sign of a current match, and it is read before
                // Cancel ends the search.
                found = control<QPushButton>(d, "replace")->isEnabled();
                click(d, "cancel");
            });
            s.command(42296);
            EXPECT_EQ(found, answer == 1);
            EXPECT_TRUE(bridge.sawText("No matches can be found. Would you like to search from the beginning of the score?"));
            EXPECT_EQ(bridge.texts().size(), 1u);
            // The pass may have changed the caret, so it is put back behind the lyric for the next
            // answer.
            s.caretOn(s.note(5));
        }
    });
}

}  // namespace cx::test

namespace cx::test {

// The clef and find dialogs open centred over the main frame; the others at
// the pointer.
TEST_F(ScoreDialogsProgram, DialogsOpenOverTheFrameOrAtThePointer) {
    withMelody([&](Session& s) {
        s.caretOn(s.first(SymbolKind::Clef));
        // A fixed pointer position away from the frame's middle makes the two ways of placing a
        // dialog give different results.
        QCursor::setPos(s.window->view()->mapToGlobal(QPoint(400, 300)));
        struct Case {
            int command;
            bool centred;
        };
        for (const Case c : {Case{41100, true}, Case{42296, true}, Case{40081, false}, Case{42060, false}}) {
            SCOPED_TRACE(c.command);
            onNextDialog<QDialog>([&](QDialog& d) {
                const QRect f = s.frame.frameGeometry();
                if (c.centred) {
                    // QRect gives the last pixel inside as its right and bottom, while the
                    // placement works with edges just outside, hence the added 1.
                    const PlacementPoint at = centreOverFrame({f.left(), f.top(), f.right() + 1, f.bottom() + 1},
                                                              d.width(), d.height());
                    EXPECT_EQ(d.pos(), QPoint(at.x, at.y));
                } else {
                    // Centred on the pointer (its caption above), inside the screen.
                    const QPoint pointer = QCursor::pos();
                    // Halving the dialog's width can lose half a pixel, so a difference of one is
                    // accepted.
                    EXPECT_LE(std::abs(d.pos().x() + d.width() / 2 - pointer.x()), 1);
                    // Just an upper limit is checked for the height, as the exact place depends on
                    // the caption and on the screen's edges.
                    EXPECT_LE(d.pos().y(), pointer.y());
                }
                click(d, "cancel");
            });
            s.command(c.command);
        }
    });
}

}  // namespace cx::test

namespace cx::test {

// The editor's keys and the menu items open the dialogs (through the
// program's own composition); the chord diagram item opens the chord dialog
// with the diagram shown and the symbol lists greyed.
TEST_F(ScoreDialogsProgram, KeysAndMenuItemsOpenTheirDialogs) {
    // The dialogs are told apart by their class and not by their title, so each row brings its own
    // test for the type.
    struct Case {
        const char* name;
        SymbolKind caret;
        std::function<void(Session&)> trigger;
        std::function<bool(QDialog&)> isExpected;
    };
    // Makes a trigger that sends the key to the score view, the way the editor receives it from a
    // user.
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
        return [k, m](Session& s) {
            QTest::keyClick(s.window->view(), k, m);
            s.settle();
        };
    };
    // Makes a trigger for a menu item. The states are updated first, since whether an item is
    // enabled depends on the caret just set; a disabled item would ignore the trigger and the case
    // would fail without a reason given.
    auto item = [](int id) {
        return [id](Session& s) {
            QAction* action = s.frame.findCommandAction(kScoreMenuBar, id);
            ASSERT_NE(action, nullptr) << id;
            s.frame.updateMenuStates();
            ASSERT_TRUE(action->isEnabled()) << id;
            action->trigger();
            s.settle();
        };
    };
    const std::vector<Case> cases = {
        {"Q", SymbolKind::Clef, key(Qt::Key_Q), [](QDialog& d) { return dynamic_cast<ClefDialog*>(&d) != nullptr; }},
        {"T", SymbolKind::TimeSignature, key(Qt::Key_T),
         [](QDialog& d) { return dynamic_cast<TimeSignatureDialog*>(&d) != nullptr; }},
        {"Alt+B", SymbolKind::Chord, key(Qt::Key_B, Qt::AltModifier),
         [](QDialog& d) { return dynamic_cast<MultirestDialog*>(&d) != nullptr; }},
        {"Ctrl+K", SymbolKind::Chord, key(Qt::Key_K, Qt::ControlModifier),
         [](QDialog& d) { return dynamic_cast<ChordDialog*>(&d) != nullptr; }},
        {"Key Signature By Number", SymbolKind::KeySignature, item(40050),
         [](QDialog& d) { return dynamic_cast<KeySignatureDialog*>(&d) != nullptr; }},
        {"Tuplet", SymbolKind::Chord, item(42027), [](QDialog& d) { return dynamic_cast<TupletDialog*>(&d) != nullptr; }},
        {"Find and Replace", SymbolKind::Chord, item(42296),
         [](QDialog& d) { return dynamic_cast<FindReplaceDialog*>(&d) != nullptr; }},
        {"Reverb", SymbolKind::Chord, item(42060), [](QDialog& d) { return dynamic_cast<ReverbDialog*>(&d) != nullptr; }},
        {"Chord Diagram", SymbolKind::Chord, item(42208),
         [](QDialog& d) {
             // The same class serves both chord commands, so the type is not enough here: the
             // diagram box must be ticked, the symbol box not, and the lists of the symbol greyed.
             return dynamic_cast<ChordDialog*>(&d) && control<QCheckBox>(d, "showDiagram")->isChecked() &&
                    !control<QCheckBox>(d, "showSymbol")->isChecked() && !control<QComboBox>(d, "root")->isEnabled();
         }},
    };
    withMelody([&](Session& s) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            s.caretOn(s.first(c.caret));
            bool seen = false;
            onNextDialog<QDialog>([&](QDialog& d) {
                // Stays false if no dialog opens at all, so the check after the trigger covers
                // both a missing and a wrong dialog.
                seen = c.isExpected(d);
                // Rejecting works for whichever dialog appeared, even a wrong one, so the loop can
                // go on with the next case and the score is not changed.
                d.reject();
            });
            c.trigger(s);
            EXPECT_TRUE(seen);
        }
    });
}

}  // namespace cx::test
