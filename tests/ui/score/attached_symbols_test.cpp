// Symbols that a Create command attaches to the selected note, in the
// running program: a text, lyric, chord symbol or diagram, or fingering
// confirmed with OK belongs to the note that was selected (its record
// stands beside that note's, the page draws it at that note and MusicXML
// writes it there); Esc in the chord dialog of a new chord places nothing
// and leaves the steps to redo as they were;
// each Create > Line item, from a caret or a selection, comes back with one
// Undo.
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <functional>

#include "tests/support/render_under_test.h"
#include "app/menu_resources.h"
#include "exchange/musicxml_export.h"
#include "render/score_page_drawing.h"
#include "score/chord_symbol.h"
#include "score/record_predicates.h"
#include "score/text_record.h"
#include "scoreedit/symbol_templates.h"
#include "ui/score/score_dialogs.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/ui/score/score_editing_helpers.h"

namespace cx::test {
namespace {

// G4, on beat 2 sixteenths A4 B4 C5 D5, E5 (half) | G5 (whole): the A4
// has its neighbour B4 close beside it.
const std::vector<PlayedNote> kScale = {{0, 1, 67},     {1, .25, 69}, {1.25, .25, 71}, {1.5, .25, 72},
                                        {1.75, .25, 74}, {2, 2, 76},   {4, 4, 79}};

constexpr int kUndo = 57643;
constexpr int kRedo = 57644;
constexpr int kCreateChordDiagram = 42208;
constexpr int kCreateRepeatEnding = 42035;

class AttachedSymbols : public ScoreWindowProgramTest {
protected:
    void SetUp() override {
        ScoreWindowProgramTest::SetUp();
        resetScoreDialogMemory();
        resetSymbolCommandState();
    }
};

Bytes recordOf(int i) {
    const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
    return r ? Bytes(r, r + symbolRecordLength(r)) : Bytes{};
}

// The records of the melody's staff in stream order.
std::vector<Bytes> records() {
    std::vector<Bytes> out;
    for (RecordWalker w(scoreModel().stream(1), scoreModel().scoreFileVersion); !w.atEnd(); w.next())
        out.emplace_back(w.record(), w.record() + w.length());
    return out;
}

// A picture of a window into $CX_SCREENSHOT_DIR when it is set.
void picture(QWidget& window, const std::string& name) {
    const char* folder = std::getenv("CX_SCREENSHOT_DIR");
    if (!folder) return;
    settle();
    window.grab().save(QString::fromStdString((std::filesystem::path(folder) / (name + ".png")).string()));
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Each attached text that a Create command places on the A4 of beat 2 and
// whose dialog is confirmed with OK belongs to the A4, not to the close
// B4 after it: its record stands right after the A4's (a fingering, stored
// before its note, right before it), the page laid out again draws it
// nearer the A4, MusicXML writes it at the A4 (a direction or harmony
// before it, a lyric inside it; a chord diagram alone and a fingering write
// nothing), and one Undo takes it away. Esc in the dialog of a new chord or
// fingering (its Cancel is hidden) places nothing, and neither Undo nor Redo
// brings it (Redo brings the step undone before it).
TEST_F(AttachedSymbols, ANewAttachedTextBelongsToTheSelectedNote) {
    enum class Written { Nothing, Before, Inside };
    struct Road {
        const char* name;
        int command;  // 0: Ctrl+K
        int subtype;
        bool before;  // stored before its note
        Written written;
        const char* typed = "Zwq";  // typed into the Text dialog
        const char* mark = "Zwq";   // what the export writes of it
        bool ok = true;             // OK, else Esc
    };
    const Road roads[] = {
        // An expression text is written when it is a dynamic mark.
        {"Expression", 42300, 21, false, Written::Before, "mf", "<dynamics"},
        {"Technique", 42301, 22, false, Written::Before},
        {"Tempo", 42302, 23, false, Written::Before},
        {"Lyrics", 42303, 1, false, Written::Inside},
        {"Miscellaneous", 42304, 0, false, Written::Before},
        {"Rehearsal Mark", 42200, 4, false, Written::Before},
        {"Ctrl+K, OK", 0, 14, false, Written::Before, "", "<harmony"},
        {"Chord Diagram, OK", kCreateChordDiagram, 14, false, Written::Nothing},
        {"Fingering", 42212, 15, true, Written::Nothing},
        // The export writes a segno or coda as a direction pending for the
        // next note, so only the stream and the page are checked.
        {"Segno (D.S. al coda)", 54000, 10, false, Written::Nothing},
        {"Coda (To Coda)", 54001, 9, false, Written::Nothing},
        {"Ctrl+K, Esc", 0, 14, false, Written::Nothing, "", "", false},
        {"Chord Diagram, Esc", kCreateChordDiagram, 14, false, Written::Nothing, "", "", false},
        {"Fingering, Esc", 42212, 15, true, Written::Nothing, "", "", false},
    };
    const std::filesystem::path path = writeGeneratedScore(kScale, "texts.opt");
    const std::filesystem::path exported = docs.path() / "texts.musicxml";
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        QWidget* view = window->view();
        // The score as the last road's Undo found it: what a Redo brings.
        std::vector<std::vector<std::uint8_t>> lastUndone;
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            auto isNew = [&](const std::uint8_t* r) {
                return recordKind(r) == SymbolKind::Text && textSubtype(r) == road.subtype;
            };
            auto placed = [&] {
                int n = 0;
                for (const Bytes& r : records()) n += isNew(r.data()) ? 1 : 0;
                return n;
            };
            clearEditor(view);
            const int a4 = ofKind(SymbolKind::Chord).at(1);
            const Bytes a4Record = recordOf(a4);
            const Bytes b4Record = recordOf(ofKind(SymbolKind::Chord).at(2));
            ASSERT_NE(a4Record, b4Record);
            QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(a4));
            settle();
            ASSERT_EQ(renderUnderTest().editor.caretSymbol, a4);
            const auto before = streams();
            const std::vector<Bytes> old = records();
            const int already = placed();

            bool opened = false;
            onNextDialog<QDialog>([&](QDialog& d) {
                opened = true;
                picture(*window, std::string("text-dialog-") + road.name);
                if (!road.ok) {
                    QTest::keyClick(&d, Qt::Key_Escape);
                    return;
                }
                // A word of its own to find in the export.
                if (dynamic_cast<TextDialog*>(&d)) typeInto(d, "text", QString::fromLatin1(road.typed));
                click(d, "ok");
            });
            if (road.command == 0) {
                QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier);
            } else {
                QAction* action = frame.findCommandAction(kScoreMenuBar, road.command);
                ASSERT_NE(action, nullptr);
                frame.updateMenuStates();
                action->trigger();
            }
            settle();
            ASSERT_TRUE(opened);

            if (!road.ok) {
                picture(*window, std::string("text-esc-") + road.name);
                EXPECT_TRUE(streams() == before);
                // Redo brings back the step undone before (the last road's
                // text), never the symbol taken back.
                frame.sendCommand(kRedo);
                settle();
                EXPECT_TRUE(streams() == (lastUndone.empty() ? before : lastUndone));
                frame.sendCommand(kUndo);
                settle();
                EXPECT_EQ(placed(), already);
                // The undo went back past the click: the score as it was.
                EXPECT_TRUE(streams() == before);
                continue;
            }

            EXPECT_EQ(placed(), already + 1);
            const std::vector<Bytes> now = records();
            // The new record: where the stream first differs from before.
            std::size_t at = 0;
            while (at < old.size() && now[at] == old[at]) ++at;
            if (placed() != already + 1 || at >= now.size() || !isNew(now[at].data())) {
                ADD_FAILURE() << "no new record of the kind";
                frame.sendCommand(kUndo);
                settle();
                continue;
            }
            const std::size_t neighbour = road.before ? at + 1 : at - 1;
            ASSERT_LT(neighbour, now.size());
            EXPECT_EQ(now[neighbour], a4Record);
            // Drawn again from the stream: the text stands at the A4.
            picture(*window, std::string("text-ok-selected-") + road.name);
            clearEditor(view);
            relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
            invalidateScoreView();
            picture(*window, std::string("text-ok-") + road.name);
            const Bytes added = now[at];
            const auto texts = drawnWhere([&](const std::uint8_t* r) {
                return Bytes(r, r + symbolRecordLength(r)) == added;
            });
            EXPECT_EQ(texts.size(), 1u);
            const int a4Now = ofKind(SymbolKind::Chord).at(1);
            const int b4Now = ofKind(SymbolKind::Chord).at(2);
            if (!texts.empty())
                EXPECT_LT(std::abs(drawn(texts[0]).left - drawn(a4Now).left),
                          std::abs(drawn(texts[0]).left - drawn(b4Now).left));
            if (road.written != Written::Nothing) {
                ASSERT_TRUE(exportMusicXml(scoreModel(), exported));
                const std::string xml = readText(exported);
                const std::size_t mark = xml.find(road.mark);
                std::size_t note = std::string::npos;
                if (mark != std::string::npos)
                    note = road.written == Written::Inside ? xml.rfind("<note", mark) : xml.find("<note", mark);
                std::string pitch = "not written";
                if (note != std::string::npos) {
                    std::size_t from = note;
                    pitch = textBetween(xml, "<step>", "</step>", from);
                    from = note;
                    pitch += textBetween(xml, "<octave>", "</octave>", from);
                }
                EXPECT_EQ(pitch, "A4");
            }
            lastUndone = streams();
            frame.sendCommand(kUndo);
            settle();
            EXPECT_TRUE(streams() == before);
        }
    });
}

// Every item of Create > Line, on one note as the caret and on several
// selected notes: one Undo takes the line away whole, Redo brings it back
// as it was placed, and the next Undo takes back the edit before it. The
// repeat ending's Text dialog is confirmed with OK; Esc there places
// nothing, and the first Undo then takes back the edit before.
TEST_F(AttachedSymbols, EachCreateLineItemIsOneUndoStep) {
    struct Item {
        const char* name;
        int command;
        bool (*is)(const Bytes&);
        bool dialog;  // the Text dialog opens (repeat ending)
    };
    static const auto textOf = [](const Bytes& r, int subtype) {
        return recordKind(r.data()) == SymbolKind::Text && textSubtype(r.data()) == subtype;
    };
    const Item items[] = {
        {"Crescendo", 42031, [](const Bytes& r) { return textOf(r, 18); }, false},
        {"Diminuendo", 42032, [](const Bytes& r) { return textOf(r, 19); }, false},
        {"Slur (above staff)", 42033,
         [](const Bytes& r) { return recordKind(r.data()) == SymbolKind::Group && groupSubtype(r.data()) == kGroupSlur; },
         false},
        {"Slur (below staff)", 42034,
         [](const Bytes& r) { return recordKind(r.data()) == SymbolKind::Group && groupSubtype(r.data()) == kGroupSlur; },
         false},
        {"Repeat Ending", kCreateRepeatEnding, [](const Bytes& r) { return textOf(r, 12); }, true},
    };
    struct Road {
        const Item* item;
        bool selection;  // three notes selected, else one note as the caret
        bool ok;         // OK in the dialog, else Esc
    };
    std::vector<Road> roads;
    for (const Item& item : items)
        for (bool selection : {false, true}) {
            roads.push_back({&item, selection, true});
            if (item.dialog) roads.push_back({&item, selection, false});
        }
    const std::filesystem::path path = writeGeneratedScore(kScale, "lines.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        QWidget* view = window->view();
        for (const Road& road : roads) {
            const std::string name = std::string(road.item->name) + (road.selection ? ", selection" : ", caret") +
                                     (road.item->dialog ? (road.ok ? ", OK" : ", Esc") : "");
            SCOPED_TRACE(name);
            auto placed = [&] {
                int n = 0;
                for (const Bytes& r : records()) n += road.item->is(r) ? 1 : 0;
                return n;
            };
            clearEditor(view);
            const auto notes = ofKind(SymbolKind::Chord);
            // An edit before: X flips the first note's stem.
            const auto beforeEdit = streams();
            QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(notes.at(0)));
            QTest::keyClick(view, Qt::Key_X);
            settle();
            ASSERT_FALSE(streams() == beforeEdit);
            clearEditor(view);
            QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(notes.at(1)));
            if (road.selection) {
                QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, centreOf(notes.at(2)));
                QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, centreOf(notes.at(3)));
            }
            settle();
            ASSERT_EQ(renderUnderTest().editor.selectionList.size(), road.selection ? 3u : 0u);
            const auto before = streams();
            ASSERT_EQ(placed(), 0);
            bool opened = false;
            if (road.item->dialog)
                onNextDialog<TextDialog>([&](QDialog& d) {
                    opened = true;
                    EXPECT_EQ(control<QLineEdit>(d, "text")->text(), QStringLiteral("1."));
                    if (road.ok) click(d, "ok");
                    else QTest::keyClick(control<QLineEdit>(d, "text"), Qt::Key_Escape);
                });
            frame.sendCommand(road.item->command);
            settle();
            EXPECT_EQ(opened, road.item->dialog);
            EXPECT_EQ(placed(), road.ok ? 1 : 0);
            const auto after = streams();
            picture(*window, name);
            if (road.ok) {
                frame.sendCommand(kUndo);
                settle();
                EXPECT_TRUE(streams() == before);
                // The step undone was the line's own: Redo brings it back.
                frame.sendCommand(kRedo);
                settle();
                EXPECT_TRUE(streams() == after);
                frame.sendCommand(kUndo);
                settle();
                EXPECT_TRUE(streams() == before);
            }
            // The next Undo takes back the edit before, not a second step of
            // the line (after Esc, the first Undo does).
            EXPECT_TRUE(streams() == before);
            frame.sendCommand(kUndo);
            settle();
            EXPECT_TRUE(streams() == beforeEdit);
        }
    });
}

// A chord diagram or chord symbol put on the middle note of a triplet above
// the staff, by its key (Shift+K, Ctrl+K), its Create menu item or the
// Create menu a right click on the note shows, stands clear of the
// triplet's bracket and number and of its notes and beam: on the page the
// window draws, its box lies above theirs.
TEST_F(AttachedSymbols, AChordOnATripletNoteStandsClearOfItsBracketAndBeam) {
    // Per bar: G5, a triplet A5 B5 C6, D6 and a triplet C6 B5 A5, 4/4.
    std::vector<PlayedNote> melody;
    for (int bar = 0; bar < 2; ++bar) {
        const double b = 4.0 * bar;
        melody.push_back({b, 1, 79});
        for (int k = 0; k < 3; ++k) melody.push_back({b + 1 + k / 3.0, 1 / 3.0, 81 + (k == 0 ? 0 : k == 1 ? 2 : 3)});
        melody.push_back({b + 2, 1, 86});
        for (int k = 0; k < 3; ++k) melody.push_back({b + 3 + k / 3.0, 1 / 3.0, 84 - (k == 0 ? 0 : k == 1 ? 1 : 3)});
    }
    melody.push_back({8, 4, 79});
    enum class Road { Key, Menu, ContextMenu, SymbolKey };
    const std::filesystem::path path = writeGeneratedScore(melody, "triplets.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        QWidget* view = window->view();
        const auto tuplets = drawnWhere([](const std::uint8_t* r) {
            return recordKind(r) == SymbolKind::Group && groupSubtype(r) == kGroupTuplet;
        });
        ASSERT_GE(tuplets.size(), 4u);
        // The middle note of each of the first four triplets.
        auto middleNote = [](int k) {
            const auto tuplets = drawnWhere([](const std::uint8_t* r) {
                return recordKind(r) == SymbolKind::Group && groupSubtype(r) == kGroupTuplet;
            });
            int seen = 0;
            for (int i = tuplets.at(std::size_t(k)) + 1; i < renderUnderTest().drawnSymbols.count; ++i) {
                const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
                if (r && recordKind(r) == SymbolKind::Chord && ++seen == 2) return i;
            }
            return -1;
        };
        const Road roads[] = {Road::Key, Road::Menu, Road::ContextMenu, Road::SymbolKey};
        for (int k = 0; k < 4; ++k) {
            const Road road = roads[k];
            SCOPED_TRACE(k);
            clearEditor(view);
            const int note = middleNote(k);
            ASSERT_GE(note, 0);
            onNextDialog<QDialog>([](QDialog& d) { click(d, "ok"); });
            if (road == Road::ContextMenu) {
                QTest::mouseClick(view, Qt::RightButton, {}, centreOf(note));
                settle();
                QMenu* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(popup, nullptr);
                // The pop-up is the Create menu, its Chord Diagram item the menu's.
                QAction* diagram = frame.findCommandAction(kScoreMenuBar, kCreateChordDiagram);
                ASSERT_NE(diagram, nullptr);
                ASSERT_TRUE(popup->actions().contains(diagram));
                diagram->trigger();
                popup->close();
            } else {
                QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(note));
                settle();
                ASSERT_EQ(renderUnderTest().editor.caretSymbol, note);
                if (road == Road::Key) QTest::keyClick(view, Qt::Key_K, Qt::ShiftModifier);
                if (road == Road::SymbolKey) QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier);
                if (road == Road::Menu) {
                    QAction* action = frame.findCommandAction(kScoreMenuBar, kCreateChordDiagram);
                    ASSERT_NE(action, nullptr);
                    frame.updateMenuStates();
                    action->trigger();
                }
            }
            settle();
        }
        clearEditor(view);
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        invalidateScoreView();
        settle();
        view->grab();
        picture(*window, "chords-over-triplets");
        const auto chords = drawnWhere([](const std::uint8_t* r) { return isChordRecord(r); });
        ASSERT_EQ(chords.size(), 4u);
        const auto under = drawnWhere([](const std::uint8_t* r) {
            return recordKind(r) == SymbolKind::Chord || (recordKind(r) == SymbolKind::Group && groupSubtype(r) == kGroupTuplet);
        });
        for (int c : chords) {
            const DrawnSymbol& chord = drawn(c);
            for (int u : under) {
                const DrawnSymbol& other = drawn(u);
                if (other.row != chord.row || other.right < chord.left || other.left > chord.right) continue;
                EXPECT_LT(chord.bottom, other.top) << "chord " << c << " over " << u;
            }
        }
    });
}

}  // namespace cx::test

namespace cx::test {
namespace {

// The chord dialog of a new chord answered with Esc takes the chord back and
// leaves the undo history as it was: after an Undo, Redo stays offered and
// brings the undone step back, whichever way the new symbol came (Ctrl+K,
// the Create menu, the Create menu of a right click on the note; a chord
// diagram, a fingering, a lyric), on a score of one staff and of two.
TEST_F(AttachedSymbols, ANewSymbolTakenBackKeepsTheStepsToRedo) {
    enum class Via { CtrlK, Menu, RightClick };
    struct Road {
        const char* name;
        Via via;
        int command;  // of the Create menu
    };
    const Road roads[] = {
        {"chord symbol, Ctrl+K", Via::CtrlK, 42210},
        {"chord symbol, Create menu", Via::Menu, 42210},
        {"chord symbol, right click", Via::RightClick, 42210},
        {"chord diagram, Create menu", Via::Menu, kCreateChordDiagram},
        {"fingering, right click", Via::RightClick, 42212},
        {"lyric, Create menu", Via::Menu, 42303},
    };
    const std::filesystem::path oneStaff = writeGeneratedScore(kScale, "one.opt");
    const std::filesystem::path twoStaves = docs.path() / "two.opt";
    makeTwoStaffScore(kScale, home.dataHome() / "scratch");
    ASSERT_TRUE(writeScoreFile(twoStaves, true, kSendNone, false, false, 0));
    resetGeneratedScoreState();
    resetScoreDocumentState();
    clearScoreDocument();
    resetAppState();

    for (const std::filesystem::path& score : {oneStaff, twoStaves}) {
        SCOPED_TRACE(score.filename().string());
        runProgram([&](MainFrame& frame) {
            ScoreWindow* window = openScore(score);
            ASSERT_NE(window, nullptr);
            frame.activateWindow();
            settle();
            QWidget* view = window->view();
            auto redoOffered = [&] {
                frame.updateMenuStates();
                QAction* redo = frame.findCommandAction(kScoreMenuBar, kRedo);
                return redo && redo->isEnabled();
            };
            auto selectNote = [&] {
                clearEditor(view);
                const int note = ofKind(SymbolKind::Chord).at(1);
                QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(note));
                settle();
                return note;
            };
            for (const Road& road : roads) {
                SCOPED_TRACE(road.name);
                // The step to undo: a chord symbol confirmed with OK.
                selectNote();
                const auto before = streams();
                onNextDialog<QDialog>([](QDialog& d) { click(d, "ok"); });
                QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier);
                settle();
                const auto edited = streams();
                ASSERT_FALSE(edited == before);
                frame.sendCommand(kUndo);
                settle();
                ASSERT_TRUE(streams() == before);
                ASSERT_TRUE(redoOffered());

                // The new symbol, its dialog answered with Esc.
                const int note = selectNote();
                bool opened = false;
                onNextDialog<QDialog>([&](QDialog& d) {
                    opened = true;
                    if (dynamic_cast<TextDialog*>(&d)) QTest::keyClick(control<QLineEdit>(d, "text"), Qt::Key_Escape);
                    else QTest::keyClick(&d, Qt::Key_Escape);
                });
                switch (road.via) {
                    case Via::CtrlK: QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier); break;
                    case Via::Menu: {
                        QAction* action = frame.findCommandAction(kScoreMenuBar, road.command);
                        ASSERT_NE(action, nullptr);
                        frame.updateMenuStates();
                        action->trigger();
                        break;
                    }
                    case Via::RightClick: {
                        QTest::mouseClick(view, Qt::RightButton, {}, centreOf(note));
                        settle();
                        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                        ASSERT_NE(menu, nullptr);
                        QAction* action = nullptr;
                        std::function<void(QMenu*)> find = [&](QMenu* m) {
                            for (QAction* a : m->actions()) {
                                if (a->menu()) find(a->menu());
                                else if (a->data().toInt() == road.command && a->isEnabled()) action = a;
                            }
                        };
                        find(menu);
                        ASSERT_NE(action, nullptr);
                        menu->close();
                        action->trigger();
                        break;
                    }
                }
                settle();
                EXPECT_TRUE(opened);
                picture(*window, std::string("esc-keeps-redo-") + road.name);
                EXPECT_TRUE(streams() == before);
                // Redo is offered still, and brings the undone chord back.
                EXPECT_TRUE(redoOffered());
                frame.sendCommand(kRedo);
                settle();
                EXPECT_TRUE(streams() == edited);
                // One Undo takes it away again.
                frame.sendCommand(kUndo);
                settle();
                EXPECT_TRUE(streams() == before);
            }
        });
    }
}

}  // namespace
}  // namespace cx::test
