// Key and time signatures placed from the Create menu in the running
// program. A key signature placed with a note selected, or clicked onto a
// note, goes in before the note: the note stays, and the note clears the
// signature. Its dialog opens at the key in force there. A time signature
// clicked into a bar goes to the start of that bar, before its first note,
// with room of its own. Pictures of the window go to the build's
// "screenshots" folder.
#include <QComboBox>
#include <QRadioButton>

#include "score/record_predicates.h"
#include "scoreedit/symbol_templates.h"
#include "ui/score/score_dialogs.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/ui/score/score_editing_helpers.h"

namespace cx::test {
namespace {

// The generated melody a minor third higher: E-flat major, written with
// three flats.
std::vector<PlayedNote> melodyInEFlat() {
    std::vector<PlayedNote> notes = kGeneratedMelody;
    for (PlayedNote& n : notes) n.pitch += 3;
    return notes;
}

// Every record of a staff (its first bytes), for failure messages.
std::string listed(int staff = 1) {
    std::string out;
    for (RecordWalker w(scoreModel().stream(staff), scoreModel().scoreFileVersion); !w.atEnd(); w.next())
        out += hex(w.record(), std::min(w.length(), 6)) + ' ';
    return out;
}

// The stream bytes of a staff from an offset on (two of them, or fewer).
Bytes bytesAt(int staff, int offset, int count = 2) {
    const auto stream = scoreModel().stream(staff);
    const auto end = std::min<std::size_t>(stream.size(), std::size_t(offset + count));
    return Bytes(stream.begin() + offset, stream.begin() + std::ptrdiff_t(end));
}

// The drawn symbol of a staff whose record starts at the offset.
int drawnAt(int staff, int offset) {
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
        if (drawn(i).staff == staff && drawn(i).offset == offset) return i;
    return -1;
}

// No note of the page is drawn over another symbol that is not a note.
void expectNoSignatureOverANote() {
    const auto notes = ofKind(SymbolKind::Chord);
    const auto signatures = drawnWhere([](const std::uint8_t* r) {
        const SymbolKind k = recordKind(r);
        return (k == SymbolKind::KeySignature || k == SymbolKind::TimeSignature) && isVisibleSymbol(r);
    });
    for (int s : signatures)
        for (int n : notes) {
            if (drawn(s).row != drawn(n).row) continue;
            EXPECT_TRUE(drawn(s).right <= drawn(n).left || drawn(n).right <= drawn(s).left)
                << "signature " << hex(drawnSymbolRecord(renderUnderTest(), s), 2) << " at " << drawn(s).left << ".."
                << drawn(s).right << " over a note at " << drawn(n).left << ".." << drawn(n).right;
        }
}

void showWithoutCaret(QWidget* view) {
    clearEditor(view);
    invalidateScoreView();
    settle();
}

class SignaturePlacementTest : public ScoreWindowProgramTest {
protected:
    // Create > Time Signature with nothing selected, 2/4, then a click
    // between the last two notes of the second bar; then 3/4 the same way.
    void placeTimeSignaturesIntoTheSecondBar(MainFrame& frame, const std::filesystem::path& path, int staves) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        settle();
        ASSERT_EQ(scoreModel().staffCount, staves + 1);
        const auto start = streams();
        const std::vector<std::string> notes = noteRecords();
        // Per staff: the first note of its second bar; and a point between
        // the last two notes of that bar on staff 1.
        auto secondBar = [](int staff) {
            std::vector<int> barlines, notes;
            for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
                const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
                if (!r || drawn(i).staff != staff) continue;
                if (isBarlineByte(r[0])) barlines.push_back(i);
                else if (recordKind(r) == SymbolKind::Chord && barlines.size() == 1) notes.push_back(i);
            }
            return notes;
        };
        std::vector<int> barFirstNote(std::size_t(staves + 1), -1);
        for (int staff = 1; staff <= staves; ++staff) {
            ASSERT_GE(secondBar(staff).size(), 2u);
            barFirstNote[std::size_t(staff)] = drawn(secondBar(staff).front()).offset;
        }
        auto between = [&] {
            const auto notes = secondBar(1);
            const DrawnSymbol a = drawn(notes[notes.size() - 2]);
            const DrawnSymbol b = drawn(notes.back());
            return pointAtPosition(view, (a.right + b.left) / 2.0, a.row, 16);
        };
        ASSERT_GE(between().y(), 0);
        QTest::mouseMove(view, between() + QPoint(1, 0));
        settle();
        auto placeTime = [&](const char* radio) {
            onNextDialog<TimeSignatureDialog>([radio](QDialog& d) {
                cx::test::click(d, radio);
                cx::test::click(d, "ok");
            });
            frame.sendCommand(40081);
            settle();
            ASSERT_TRUE(scoreWindowState().placingArmed);
            const QPoint at = between();
            QTest::mouseMove(view, at);
            settle();
            QTest::mouseClick(view, Qt::LeftButton, {}, at);
            settle();
        };

        placeTime("radio1024");
        // On every staff it stands at the start of the bar: before the
        // bar's first note, after the barline; all at one place across.
        std::vector<int> lefts;
        for (int staff = 1; staff <= staves; ++staff) {
            const int at = barFirstNote[std::size_t(staff)];
            EXPECT_EQ(bytesAt(staff, at), (Bytes{0x13, 0x05})) << listed(staff);
            const int i = drawnAt(staff, at);
            ASSERT_GE(i, 0);
            lefts.push_back(drawn(i).left);
        }
        EXPECT_EQ(*std::min_element(lefts.begin(), lefts.end()), *std::max_element(lefts.begin(), lefts.end()));
        EXPECT_EQ(noteRecords(), notes) << listed(1);
        const std::uint8_t* caret = drawnSymbolRecord(renderUnderTest(), renderUnderTest().editor.caretSymbol);
        ASSERT_NE(caret, nullptr);
        EXPECT_EQ(recordKind(caret), SymbolKind::TimeSignature);
        // Nothing of a row is pushed past the end of its staff lines.
        for (int n : ofKind(SymbolKind::Chord))
            EXPECT_LE(drawn(n).right, renderUnderTest().staffRows.rows[std::size_t(drawn(n).row)].lineRight + 1);
        showWithoutCaret(view);
        expectNoSignatureOverANote();
        savePicture(*window, staves == 1 ? "time-signature-clicked-into-a-bar"
                                         : "time-signature-clicked-into-a-bar-two-staves");

        // Another one clicked into the same bar takes its place.
        placeTime("radio1025");
        for (int staff = 1; staff <= staves; ++staff) {
            const int at = barFirstNote[std::size_t(staff)];
            EXPECT_EQ(bytesAt(staff, at), (Bytes{0x1B, 0x05})) << listed(staff);
            EXPECT_EQ(recordKind(scoreModel().stream(staff).data() + at + 2), SymbolKind::Chord) << listed(staff);
        }
        EXPECT_EQ(noteRecords(), notes);
        showWithoutCaret(view);
        expectNoSignatureOverANote();
        for (int undo = 0; undo < 2; ++undo) {
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
            settle();
        }
        EXPECT_EQ(streams(), start);
    }
};

TEST_F(SignaturePlacementTest, AKeySignatureForASelectedNoteGoesBeforeItAndTheNoteStays) {
    const std::filesystem::path path = writeGeneratedScore(melodyInEFlat(), "eflat.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        settle();
        const auto start = streams();
        const auto startBoxes = pageStore().currentLayout.boxes;
        const std::vector<std::string> notes = noteRecords();
        ASSERT_GE(notes.size(), 6u);
        ASSERT_TRUE(!ofKind(SymbolKind::KeySignature).empty());
        ASSERT_EQ(bytesAt(1, drawn(ofKind(SymbolKind::KeySignature).front()).offset, 1), Bytes{0x32}) << listed();

        // Create > Key Signature > By Number with the third note selected:
        // the dialog opens at the side and count chosen last (two sharps),
        // not at the three flats in force there; one flat is chosen.
        scoreDialogMemory().keySharps = true;
        scoreDialogMemory().keyCount = 2;
        const int third = ofKind(SymbolKind::Chord)[2];
        const int noteOffset = drawn(third).offset;
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(third));
        settle();
        ASSERT_EQ(renderUnderTest().editor.caretSymbol, third);
        QString side, count;
        onNextDialog<KeySignatureDialog>([&](QDialog& d) {
            side = control<QRadioButton>(d, "sharps")->isChecked() ? "sharps" : "flats";
            count = control<QComboBox>(d, "number")->currentText();
            savePicture(d, "key-signature-dialog-remembered-choice");
            cx::test::click(d, "flats");
            typeInto(d, "number", "1");
            cx::test::click(d, "ok");
        });
        frame.sendCommand(40050);
        settle();
        EXPECT_EQ(side.toStdString(), "sharps");
        EXPECT_EQ(count.toStdString(), "2");
        // The signature stands where the note stood, the note after it.
        EXPECT_EQ(bytesAt(1, noteOffset, 1), Bytes{0x12}) << listed();
        EXPECT_EQ(noteRecords(), notes) << listed();
        const int key = drawnAt(1, noteOffset);
        ASSERT_GE(key, 0);
        EXPECT_EQ(renderUnderTest().editor.caretSymbol, key);
        showWithoutCaret(view);
        expectNoSignatureOverANote();
        savePicture(*window, "key-signature-before-selected-note");
        // One undo step takes it away, and the notes stand where they stood.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_EQ(streams(), start);
        EXPECT_EQ(pageStore().currentLayout.boxes, startBoxes);

        // G major from the menu with nothing selected, then a click on the
        // fifth note: the sharp goes in before it.
        showWithoutCaret(view);
        frame.sendCommand(40059);
        settle();
        ASSERT_TRUE(scoreWindowState().placingArmed);
        const int fifth = ofKind(SymbolKind::Chord)[4];
        const int fifthOffset = drawn(fifth).offset;
        QTest::mouseMove(view, centreOf(fifth) + QPoint(1, 0));
        QTest::mouseMove(view, centreOf(fifth));
        settle();
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(fifth));
        settle();
        EXPECT_EQ(bytesAt(1, fifthOffset, 1), Bytes{0x1A}) << listed();
        EXPECT_EQ(noteRecords(), notes) << listed();
        showWithoutCaret(view);
        expectNoSignatureOverANote();
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_EQ(streams(), start);
    });
}

// Columns of the window's picture, from x0 to x1, in which ink stands off
// the staff lines: a row of ink across the whole span is a staff line.
std::vector<bool> inkColumns(const QImage& image, int x0, int x1, int y0, int y1) {
    std::vector<bool> out(std::size_t(std::max(0, x1 - x0 + 1)), false);
    auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y) {
        bool across = true;
        for (int x = x0; x <= x1 && across; ++x) across = dark(x, y);
        if (across) continue;
        for (int x = x0; x <= x1; ++x)
            if (dark(x, y)) out[std::size_t(x - x0)] = true;
    }
    return out;
}

// A key signature put in before a note that carries an accidental keeps
// clear of that accidental, not only of the note's head.
TEST_F(SignaturePlacementTest, AKeySignatureBeforeANoteWithAnAccidentalKeepsClearOfIt) {
    std::vector<PlayedNote> melody = kGeneratedMelody;
    melody[1].pitch += 1;  // D#5: drawn with a sharp
    const std::filesystem::path path = writeGeneratedScore(melody, "sharp.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        settle();
        const int second = ofKind(SymbolKind::Chord)[1];
        const int noteOffset = drawn(second).offset;
        ASSERT_NE(chordHeadAccidental(drawnSymbolRecord(renderUnderTest(), second), 0), 0) << listed();
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(second));
        settle();
        frame.sendCommand(40059);  // G major: one sharp
        settle();
        ASSERT_EQ(recordKind(scoreModel().stream(1).data() + noteOffset), SymbolKind::KeySignature) << listed();
        showWithoutCaret(view);
        const int key = drawnAt(1, noteOffset);
        ASSERT_GE(key, 0);
        int note = -1;
        for (int n : ofKind(SymbolKind::Chord))
            if (drawn(n).staff == 1 && drawn(n).offset > noteOffset) {
                note = n;
                break;
            }
        ASSERT_GE(note, 0);
        savePicture(*window, "key-signature-before-a-note-with-a-sharp");
        const QImage image = view->grab().toImage();
        const DrawnSymbol k = drawn(key), n = drawn(note);
        const int x0 = windowPoint(k.left, 0).x(), x1 = windowPoint(n.left, 0).x();
        const int y0 = windowPoint(0, std::min(k.top, n.top)).y(), y1 = windowPoint(0, std::max(k.bottom, n.bottom)).y();
        ASSERT_LT(x0, x1);
        // The signature's sharp and the note's accidental stand apart, with
        // clear columns between them as wide as the room kept after a
        // signature (at the view's zoom).
        const std::vector<bool> ink = inkColumns(image, x0, x1, y0, y1);
        std::size_t i = 0;
        while (i < ink.size() && !ink[i]) ++i;
        while (i < ink.size() && ink[i]) ++i;
        std::size_t clear = 0;
        while (i + clear < ink.size() && !ink[i + clear]) ++clear;
        ASSERT_LT(i + clear, ink.size()) << "no accidental before the note";
        const double zoom = windowPoint(100, 0).x() - windowPoint(0, 0).x();
        EXPECT_GE(double(clear), 4 * zoom / 100) << "the key's sharp comes " << clear << " pixels before the accidental";
    });
}

// A key change put over one already in the row takes its place, drawn with
// the naturals that cancel the accidentals of the key before it that it does
// not keep; when it is wider than the key it replaces (two sharps and three
// naturals over one flat and two naturals) the note after it moves off it.
TEST_F(SignaturePlacementTest, AWiderKeyPutOverAKeyChangeMovesTheNoteAfterItOffItself) {
    const std::filesystem::path path = writeGeneratedScore(melodyInEFlat(), "eflat.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        settle();
        const std::vector<std::string> notes = noteRecords();
        ASSERT_GE(notes.size(), 6u);
        const int third = ofKind(SymbolKind::Chord)[2];
        const int noteOffset = drawn(third).offset;
        auto keyByNumber = [&](bool sharps, const char* count) {
            onNextDialog<KeySignatureDialog>([&](QDialog& d) {
                cx::test::click(d, sharps ? "sharps" : "flats");
                typeInto(d, "number", count);
                cx::test::click(d, "ok");
            });
            frame.sendCommand(40050);
            settle();
        };
        // One flat before the third note, then two sharps with the caret on
        // that key.
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(third));
        settle();
        keyByNumber(false, "1");
        const int keys = int(ofKind(SymbolKind::KeySignature).size());
        const int placed = drawnAt(1, noteOffset);
        ASSERT_GE(placed, 0);
        ASSERT_EQ(renderUnderTest().editor.caretSymbol, placed);
        const double narrow = drawn(placed).right - drawn(placed).left;
        keyByNumber(true, "2");
        EXPECT_EQ(int(ofKind(SymbolKind::KeySignature).size()), keys) << listed();
        const int wide = drawnAt(1, noteOffset);
        ASSERT_GE(wide, 0);
        // Three naturals cancel the key of three flats before it, beside its
        // two sharps (a key's accidentals stand seven page units apart).
        EXPECT_GT(drawn(wide).right - drawn(wide).left, narrow) << listed();
        EXPECT_GE(drawn(wide).right - drawn(wide).left, 5 * 7) << listed();
        EXPECT_EQ(noteRecords(), notes) << listed();
        showWithoutCaret(view);
        expectNoSignatureOverANote();
        savePicture(*window, "wider-key-over-a-key-change");
    });
}

TEST_F(SignaturePlacementTest, ATimeSignatureClickedIntoABarGoesToTheStartOfThatBarOnEveryStaff) {
    for (const bool twoStaves : {false, true}) {
        SCOPED_TRACE(twoStaves ? "two staves" : "one staff");
        const std::filesystem::path path = docs.path() / (twoStaves ? "two.opt" : "one.opt");
        if (twoStaves) makeTwoStaffScore(kGeneratedMelody, home.dataHome() / "scratch");
        else makeGeneratedScore(kGeneratedMelody, home.dataHome() / "scratch");
        ASSERT_TRUE(writeScoreFile(path, true, kSendNone, false, false, 0));
        resetGeneratedScoreState();
        resetScoreDocumentState();
        clearScoreDocument();
        resetAppState();
        runProgram([&](MainFrame& frame) { placeTimeSignaturesIntoTheSecondBar(frame, path, twoStaves ? 2 : 1); });
    }
}

}  // namespace
}  // namespace cx::test
