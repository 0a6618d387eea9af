// Symbols that a Create command attaches to the selected note, in the
// running program: a chord symbol or chord diagram confirmed with OK belongs
// to the note that was selected (its record follows that note, the page
// draws it over that note and MusicXML writes the harmony before it); Esc
// in the chord dialog of a new chord places nothing; a repeat ending, with
// its Text dialog confirmed, comes back with one Undo.
#include <QDialog>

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

// The note record that stands before the chord record in the stream
// (the note a chord symbol belongs to); empty when there is none.
Bytes noteBeforeChordRecord() {
    Bytes note;
    for (const Bytes& r : records()) {
        if (recordKind(r.data()) == SymbolKind::Chord) note = r;
        if (isChordRecord(r.data())) return note;
    }
    return {};
}

int chordRecordCount() {
    int n = 0;
    for (const Bytes& r : records()) n += isChordRecord(r.data()) ? 1 : 0;
    return n;
}

// The pitch ("A4") of the note that follows the first <harmony> of the
// export.
std::string pitchAfterHarmony(const std::string& xml) {
    const std::size_t harmony = xml.find("<harmony");
    if (harmony == std::string::npos) return "no harmony";
    std::size_t at = xml.find("<note", harmony);
    if (at == std::string::npos) return "no note";
    const std::string step = textBetween(xml, "<step>", "</step>", at);
    const std::string octave = textBetween(xml, "<octave>", "</octave>", at);
    return step + octave;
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

// Ctrl+K and Create > Chord Diagram on the A4 of beat 2, confirmed with OK:
// the chord's record follows the A4 (not the B4 after it), the page draws
// it over the A4, MusicXML writes the symbol's harmony before the A4 (a
// diagram alone writes none), and one Undo
// takes it away. Esc in the dialog (its Cancel is hidden) places nothing,
// and neither Undo nor Redo brings a chord.
TEST_F(AttachedSymbols, AChordSymbolOrDiagramBelongsToTheSelectedNote) {
    struct Road {
        const char* name;
        bool diagram;  // Create > Chord Diagram instead of Ctrl+K
        bool ok;       // OK, else Esc
    };
    const Road roads[] = {
        {"Ctrl+K, OK", false, true},
        {"Chord Diagram, OK", true, true},
        {"Ctrl+K, Esc", false, false},
        {"Chord Diagram, Esc", true, false},
    };
    const std::filesystem::path path = writeGeneratedScore(kScale, "chords.opt");
    const std::filesystem::path exported = docs.path() / "chords.musicxml";
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        QWidget* view = window->view();
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            clearEditor(view);
            const int a4 = ofKind(SymbolKind::Chord).at(1);
            const Bytes a4Record = recordOf(a4);
            const Bytes b4Record = recordOf(ofKind(SymbolKind::Chord).at(2));
            ASSERT_NE(a4Record, b4Record);
            QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(a4));
            settle();
            ASSERT_EQ(renderUnderTest().editor.caretSymbol, a4);
            const auto before = streams();

            bool opened = false;
            onNextDialog<ChordDialog>([&](QDialog& d) {
                opened = true;
                picture(*window, std::string("chord-dialog-") + (road.diagram ? "diagram" : "symbol"));
                if (road.ok) click(d, "ok");
                else QTest::keyClick(&d, Qt::Key_Escape);
            });
            if (road.diagram) {
                QAction* action = frame.findCommandAction(kScoreMenuBar, kCreateChordDiagram);
                ASSERT_NE(action, nullptr);
                frame.updateMenuStates();
                action->trigger();
            } else {
                QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier);
            }
            settle();
            ASSERT_TRUE(opened);

            if (!road.ok) {
                picture(*window, std::string("chord-esc-") + (road.diagram ? "diagram" : "symbol"));
                EXPECT_TRUE(streams() == before);
                frame.sendCommand(kRedo);
                settle();
                EXPECT_TRUE(streams() == before);
                frame.sendCommand(kUndo);
                settle();
                EXPECT_EQ(chordRecordCount(), 0);
                // The undo went back past the click: the score as it was.
                EXPECT_TRUE(streams() == before);
                continue;
            }

            ASSERT_EQ(chordRecordCount(), 1);
            EXPECT_EQ(noteBeforeChordRecord(), a4Record);
            // Drawn again from the stream: the chord stands over the A4.
            picture(*window, std::string("chord-ok-selected-") + (road.diagram ? "diagram" : "symbol"));
            clearEditor(view);
            relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
            invalidateScoreView();
            picture(*window, std::string("chord-ok-") + (road.diagram ? "diagram" : "symbol"));
            const auto chords = drawnWhere([](const std::uint8_t* r) { return isChordRecord(r); });
            ASSERT_EQ(chords.size(), 1u);
            const int a4Now = ofKind(SymbolKind::Chord).at(1);
            const int b4Now = ofKind(SymbolKind::Chord).at(2);
            EXPECT_LT(std::abs(drawn(chords[0]).left - drawn(a4Now).left),
                      std::abs(drawn(chords[0]).left - drawn(b4Now).left));
            if (!road.diagram) {
                ASSERT_TRUE(exportMusicXml(scoreModel(), exported));
                EXPECT_EQ(pitchAfterHarmony(readText(exported)), "A4");
            }
            frame.sendCommand(kUndo);
            settle();
            EXPECT_TRUE(streams() == before);
        }
    });
}

// Create > Line > Repeat Ending on a note (its Text dialog confirmed) comes
// back with one Undo, and the next Undo takes back the edit before it; from
// a selection of notes too. Esc in that dialog places nothing, as for a new
// text.
TEST_F(AttachedSymbols, ARepeatEndingIsOneUndoStep) {
    struct Road {
        const char* name;
        bool selection;  // two notes selected, else one note as the caret
        bool ok;
    };
    const Road roads[] = {
        {"caret, OK", false, true},
        {"selection, OK", true, true},
        {"caret, Esc", false, false},
    };
    const std::filesystem::path path = writeGeneratedScore(kScale, "ending.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        QWidget* view = window->view();
        auto endings = [] {
            int n = 0;
            for (const Bytes& r : records())
                n += recordKind(r.data()) == SymbolKind::Text && textSubtype(r.data()) == 12 ? 1 : 0;
            return n;
        };
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            clearEditor(view);
            const auto notes = ofKind(SymbolKind::Chord);
            // An edit before: X flips the first note's stem.
            const auto beforeEdit = streams();
            QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(notes.at(0)));
            QTest::keyClick(view, Qt::Key_X);
            settle();
            ASSERT_FALSE(streams() == beforeEdit);
            clearEditor(view);
            QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(notes.at(4)));
            if (road.selection) QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, centreOf(notes.at(5)));
            settle();
            ASSERT_EQ(renderUnderTest().editor.selectionList.size(), road.selection ? 2u : 0u);
            const auto before = streams();
            bool opened = false;
            onNextDialog<TextDialog>([&](QDialog& d) {
                opened = true;
                EXPECT_EQ(control<QLineEdit>(d, "text")->text(), QStringLiteral("1."));
                if (road.ok) click(d, "ok");
                else QTest::keyClick(control<QLineEdit>(d, "text"), Qt::Key_Escape);
            });
            frame.sendCommand(kCreateRepeatEnding);
            settle();
            ASSERT_TRUE(opened);
            EXPECT_EQ(endings(), road.ok ? 1 : 0);
            const std::string name = std::string("ending-") + (road.selection ? "selection-" : "caret-");
            picture(*window, name + (road.ok ? "ok" : "esc"));
            if (road.ok) {
                frame.sendCommand(kUndo);
                settle();
                picture(*window, name + "ok-one-undo");
                EXPECT_TRUE(streams() == before);
                // The step undone was the ending's own: Redo brings it back.
                frame.sendCommand(kRedo);
                settle();
                EXPECT_EQ(endings(), 1);
                frame.sendCommand(kUndo);
                settle();
                EXPECT_TRUE(streams() == before);
            }
            // The next Undo takes back the edit before, not a second step of
            // the ending (after Esc, the first Undo does).
            EXPECT_TRUE(streams() == before);
            frame.sendCommand(kUndo);
            settle();
            EXPECT_TRUE(streams() == beforeEdit);
        }
    });
}

}  // namespace cx::test
