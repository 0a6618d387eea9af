// A melody typed with the note-entry keypad in the running program: each
// note's value armed on the keypad and the note placed by a click at its
// height, a sharp added to the caret note from the keypad; the score holds
// the notes typed and its MusicXML export gives them back.
#include <QImage>

#include "tests/support/render_under_test.h"
#include "common/string_table.h"
#include "exchange/musicxml_export.h"
#include "scoreedit/score_clicks.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/ui/score/score_editing_helpers.h"
#include "trackdoc/input_feed_state.h"

namespace cx::test {
namespace {

// "Sorry - an audio capture device is required ...": Record New Track with
// no capture device.
constexpr int kCaptureDeviceRequired = 10361;

class KeypadMelody : public ScoreWindowProgramTest {};

TEST_F(KeypadMelody, AMelodyTypedWithTheKeypadGivesTheNotesTypedAndItsMusicXmlExport) {
    // Three whole notes: C5 | E5 | G5; the middle bar is typed anew.
    const std::filesystem::path path =
        writeGeneratedScore({{0, 4, 72}, {4, 4, 76}, {8, 4, 79}}, "typed.opt");
    const std::filesystem::path exported = docs.path() / "typed.musicxml";
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        ScoreEditorView& e = renderUnderTest().editor;
        ASSERT_EQ(ofKind(SymbolKind::Chord).size(), 3u);

        // The E5 goes: its bar is empty.
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(ofKind(SymbolKind::Chord)[1]));
        ASSERT_EQ(e.caretSymbol, ofKind(SymbolKind::Chord)[1]);
        QTest::keyClick(view, Qt::Key_Delete);
        settle();
        ASSERT_EQ(ofKind(SymbolKind::Chord).size(), 2u);

        // Each note: its value armed on the keypad, then a click at its
        // height in the free space behind the note typed before, before the
        // rests that fill the rest of the bar (the first in the empty bar).
        struct Typed {
            int cell;
            int position;
            bool sharp;
        };
        const std::vector<Typed> melody = {
            {kCellQuarter, 18, false}, {kCellEighth, 20, true}, {kCellEighth, 21, false}, {kCellHalf, 22, false}};
        int last = -1;
        for (const Typed& t : melody) {
            clearEditor(view);
            pressKeypadCell(keypad, t.cell);
            ASSERT_TRUE(scoreWindowState().placingArmed);
            const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
            ASSERT_GE(barlines.size(), 2u);
            const double from = last < 0 ? drawn(barlines[0]).right : drawn(last).right;
            double to = drawn(barlines[1]).left;
            if (last >= 0)
                for (int i : ofKind(SymbolKind::Rest))
                    if (drawn(i).left > from) to = std::min<double>(to, drawn(i).left);
            const double x = (from + to) / 2.0;
            const int before = int(ofKind(SymbolKind::Chord).size());
            QTest::mouseClick(view, Qt::LeftButton, {}, pointAtPosition(view, x, 0, t.position));
            settle();
            ASSERT_EQ(int(ofKind(SymbolKind::Chord).size()), before + 1);
            last = e.caretSymbol;
            ASSERT_GE(last, 0);
            EXPECT_EQ(chordHeadPosition(drawnSymbolRecord(renderUnderTest(), last), 0), t.position);
            if (t.sharp) {
                // Sharp pressed with the new note as the caret makes it F#.
                pressKeypadCell(keypad, kCellSharp);
                EXPECT_EQ(chordHeadAccidental(drawnSymbolRecord(renderUnderTest(), last), 0), 2);
            }
        }
        clearEditor(view);
        invalidateScoreView();
        settle();
        const std::filesystem::path pictures = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(pictures);
        EXPECT_TRUE(window->grab().toImage().save(QString::fromStdString((pictures / "score-typed-with-keypad.png").string())));

        // The notes of the score in order: C5 whole, the four typed, G5 whole.
        const std::vector<std::string> records = noteRecords();
        ASSERT_EQ(records.size(), 6u);
        ASSERT_TRUE(exportMusicXml(scoreModel(), exported));

        // Symbols placed by click: a clef armed from the Create menu goes
        // behind the second barline, a slur armed the same way onto the D5.
        auto count = [](auto test) {
            int n = 0;
            for (RecordWalker w(scoreModel().stream(1), scoreModel().scoreFileVersion); !w.atEnd(); w.next())
                if (test(w.record())) ++n;
            return n;
        };
        auto clefs = [&] { return count([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Clef; }); };
        auto slurs = [&] { return count([](const std::uint8_t* r) { return r[0] == kGroupSlurByte; }); };
        const int clefsBefore = clefs();
        frame.sendCommand(53002);
        ASSERT_TRUE(scoreWindowState().placingArmed);
        {
            const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
            const auto notes = ofKind(SymbolKind::Chord);
            const double x = (drawn(barlines[1]).right + drawn(notes.back()).left) / 2.0;
            QTest::mouseClick(view, Qt::LeftButton, {}, pointAtPosition(view, x, 0, 16));
            settle();
        }
        EXPECT_EQ(clefs(), clefsBefore + 1);
        clearEditor(view);
        frame.sendCommand(42033);
        ASSERT_TRUE(scoreWindowState().placingArmed);
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(ofKind(SymbolKind::Chord)[1]));
        settle();
        EXPECT_EQ(slurs(), 1);
        EXPECT_FALSE(scoreWindowState().placingArmed);
        clearEditor(view);
        invalidateScoreView();
        settle();
        EXPECT_TRUE(window->grab().toImage().save(QString::fromStdString((pictures / "score-placed-by-click.png").string())));
        // A marquee under way shows its frame.
        {
            const auto notes = ofKind(SymbolKind::Chord);
            const DrawnSymbol& a = drawn(notes[1]);
            const QPoint from = windowPoint(a.left - 6, a.top - 30);
            QTest::mousePress(view, Qt::LeftButton, {}, from);
            QTest::mouseMove(view, from + QPoint(5, 0));
            QTest::mouseMove(view, from + QPoint(160, 90));
            settle();
            EXPECT_TRUE(scoreClickState().marqueeActive);
            EXPECT_TRUE(window->grab().toImage().save(QString::fromStdString((pictures / "score-marquee.png").string())));
            QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(160, 90));
            settle();
            EXPECT_GE(renderUnderTest().editor.selectionList.size(), 2u);
        }
    });
    const std::vector<std::string> lines = mxl::describePart(exported, "P1");
    std::vector<std::string> notes;
    for (const std::string& l : lines) {
        if (l.rfind("note ", 0) != 0 || l.find(" rest") != std::string::npos) continue;
        // "note <pitch> ... t=<type>": the pitch and the type.
        const std::string pitch = l.substr(5, l.find(' ', 5) - 5);
        const std::size_t t = l.find("t=");
        notes.push_back(pitch + " " + (t == std::string::npos ? "" : l.substr(t + 2, l.find(' ', t) - t - 2)));
    }
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_EQ(notes, (std::vector<std::string>{"C5 whole", "D5 quarter", "F#5 eighth", "G5 eighth", "A5 half",
                                               "G5 whole"}))
        << all;
}

// The numeric keypad's keys press the keypad's cells in the score view, with
// Num Lock on (digits) and off (the keypad's cursor keys): with no caret they
// arm the cell's value or accidental for placing, with a caret note they
// change it. The cursor block's keys are not the keypad's.
TEST_F(KeypadMelody, NumericKeypadKeysPressTheirCellsWithAndWithoutNumLock) {
    const std::filesystem::path path = writeGeneratedScore({{0, 4, 72}, {4, 4, 76}, {8, 4, 79}}, "numeric.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        ASSERT_NE(keypadWindow(), nullptr);
        Keypad& k = noteKeypad();
        struct Case {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int code;        // the keypad code the key presses, -1 none
            int valueCode;   // the caret note's value code after it
            int accidental;  // its head's accidental after it, -1 not checked
        };
        const Case cases[] = {
            {"numeric 2", Qt::Key_2, Qt::KeypadModifier, 2, 3, 0},
            {"numeric 2 without Num Lock", Qt::Key_Down, Qt::KeypadModifier, 2, 3, 0},
            {"numeric 9", Qt::Key_9, Qt::KeypadModifier, 12, 7, 3},
            {"numeric 9 without Num Lock", Qt::Key_PageUp, Qt::KeypadModifier, 12, 7, 3},
            {"numeric 8", Qt::Key_8, Qt::KeypadModifier, 13, 7, 2},
            {"numeric 3", Qt::Key_3, Qt::KeypadModifier, 1, 4, 0},
            // (It steps the caret note's pitch: the score editor's key.)
            {"the cursor block's Down", Qt::Key_Down, {}, -1, 7, -1},
        };
        auto releaseAll = [&] {
            k.setKeypadLayout(0);
            for (int c = 0; c < 256; ++c) k.setActive(c, false);
            k.releaseKeypadButtons();
        };
        const Bytes start = [] {
            const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), ofKind(SymbolKind::Chord)[1]);
            return Bytes(r, r + symbolRecordLength(r));
        }();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // No caret: the key arms its cell for placing.
            clearEditor(view);
            releaseAll();
            QTest::keyClick(view, c.key, c.modifiers);
            settle();
            if (c.code >= 0) {
                EXPECT_TRUE(k.isActive(c.code));
                EXPECT_TRUE(scoreWindowState().placingArmed);
            } else {
                EXPECT_FALSE(scoreWindowState().placingArmed);
            }
            // A whole note E5 as the caret: the key changes it; Undo gives it back.
            clearEditor(view);
            releaseAll();
            QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(ofKind(SymbolKind::Chord)[1]));
            settle();
            ASSERT_EQ(renderUnderTest().editor.caretSymbol, ofKind(SymbolKind::Chord)[1]);
            QTest::keyClick(view, c.key, c.modifiers);
            settle();
            const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), ofKind(SymbolKind::Chord)[1]);
            EXPECT_EQ((r[1] >> 2) & 0x0F, c.valueCode);
            if (c.accidental >= 0) {
                EXPECT_EQ(r[5] >> 5, c.accidental);
            }
            if (c.code < 0) {
                EXPECT_FALSE(k.isActive(2));  // not the 16th note of numeric 2
            }
            if (c.code == 12 && c.modifiers == Qt::KeypadModifier && c.key == Qt::Key_9) {
                // The flat from numeric 9 in the running program, zoomed in.
                zoomScoreToPercent(renderUnderTest(), 250);
                invalidateScoreView();
                settle();
                const std::filesystem::path pictures = std::filesystem::current_path() / "screenshots";
                std::filesystem::create_directories(pictures);
                EXPECT_TRUE(window->grab().toImage().save(
                    QString::fromStdString((pictures / "score-numeric-9-flat.png").string())));
                zoomScoreToPercent(renderUnderTest(), 100);
                settle();
            }
            frame.sendCommand(57643);  // Undo
            settle();
            const std::uint8_t* back = drawnSymbolRecord(renderUnderTest(), ofKind(SymbolKind::Chord)[1]);
            EXPECT_EQ(Bytes(back, back + symbolRecordLength(back)), start);
        }
    });
}

// Numeric "*" and "/" press the keypad's second and first cells (staccato
// and accent in the first layout) while the keypad is shown, though "*" is
// also the frame's key for Record New Track: the keypad takes its keys
// first. The "*" of the main keyboard (Shift+8) stays Record New Track.
TEST_F(KeypadMelody, NumericStarAndSlashPressTheKeypadAndTheKeyboardsStarRecords) {
    const std::filesystem::path path = writeGeneratedScore({{0, 4, 72}, {4, 4, 76}, {8, 4, 79}}, "star.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        ASSERT_NE(keypadWindow(), nullptr);
        ASSERT_TRUE(keypadWindow()->isVisible());
        Keypad& k = noteKeypad();
        k.setKeypadLayout(0);
        struct Case {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int code;  // the articulation the caret note takes; -1 none
        };
        const Case cases[] = {
            {"numeric *", Qt::Key_Asterisk, Qt::KeypadModifier, 8},
            {"numeric /", Qt::Key_Slash, Qt::KeypadModifier, 6},
            {"the keyboard's *", Qt::Key_Asterisk, Qt::ShiftModifier, -1},
        };
        auto caretNote = [] {
            const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), ofKind(SymbolKind::Chord)[1]);
            return Bytes(r, r + symbolRecordLength(r));
        };
        const Bytes start = caretNote();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            clearEditor(view);
            QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(ofKind(SymbolKind::Chord)[1]));
            settle();
            ASSERT_EQ(renderUnderTest().editor.caretSymbol, ofKind(SymbolKind::Chord)[1]);
            bridge.clear();
            QTest::keyClick(view, c.key, c.modifiers);
            settle();
            // Record New Track, with no capture device here, says so.
            const bool recordAsked = bridge.sawText(loadResString(kCaptureDeviceRequired)) ||
                                     inputFeedState().captureActive;
            if (c.code >= 0) {
                EXPECT_TRUE(k.isActive(c.code));
                EXPECT_NE(caretNote(), start);
                EXPECT_FALSE(recordAsked);
                frame.sendCommand(57643);  // Undo
                settle();
                EXPECT_EQ(caretNote(), start);
            } else {
                EXPECT_EQ(caretNote(), start);
                EXPECT_TRUE(recordAsked);
            }
        }
    });
}

}  // namespace
}  // namespace cx::test
