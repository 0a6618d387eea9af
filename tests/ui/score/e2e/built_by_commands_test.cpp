// A score built in the running program only by the score editor's commands
// and keys: from a page of equal quarter notes, the clef, the key, the time
// signature, the melody's pitches, a chord, a crescendo, an expression text,
// a slur and a title are made with the Create menu, the editor's keys and a
// click; the score exported as MusicXML is read back by MuseScore 3 with the
// same notes. A picture of the score window goes to the build's
// "screenshots" folder.
#include <QImage>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "exchange/musicxml_export.h"
#include "scoreedit/score_editor_keys.h"
#include "scoreedit/symbol_templates.h"
#include "ui/score/score_dialogs.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class BuiltByCommands : public ScoreWindowProgramTest {};

// Every record of a stream, for a failure message.
std::string listed(int staff) {
    std::string out;
    char hex[4];
    for (RecordWalker w(scoreModel().stream(staff), scoreModel().scoreFileVersion); !w.atEnd(); w.next()) {
        for (int i = 0; i < std::min(w.length(), 8); ++i) {
            std::snprintf(hex, sizeof hex, "%02x", w.record()[i]);
            out += hex;
        }
        out += ' ';
    }
    return out;
}

bool holds(int staff, const Bytes& record) {
    for (RecordWalker w(scoreModel().stream(staff), scoreModel().scoreFileVersion); !w.atEnd(); w.next())
        if (Bytes(w.record(), w.record() + std::min<std::size_t>(record.size(), std::size_t(w.length()))) == record)
            return true;
    return false;
}

// The sounding pitch of a staff position (16 the middle line) under the
// treble clef in G major.
int pitchInGMajor(int position) {
    static constexpr int kSemitones[] = {0, 2, 4, 5, 7, 9, 11};
    const int diatonic = 4 * 7 + 6 + (position - 16);  // B4 on the middle line
    const int letter = diatonic % 7;
    return 12 * (diatonic / 7 + 1) + kSemitones[letter] + (letter == 3 ? 1 : 0);
}

TEST_F(BuiltByCommands, AMelodyMadeWithTheCreateCommandsAndKeysReadsBackInMuseScoreWithTheSameNotes) {
    std::string why;
    const bool museScore = mxl::museScoreAvailable(&why);
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "seed.opt");
    const std::filesystem::path seedExport = docs.path() / "seed.musicxml";
    const std::filesystem::path exported = docs.path() / "built.musicxml";
    // Per note of the page in stream order: its staff position once edited,
    // and whether a third was added above it.
    std::vector<int> positions;
    std::vector<bool> thirds;
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        QWidget* view = window->view();
        ScoreEditorView& e = renderUnderTest().editor;
        auto notes = [] { return drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; }); };
        auto of = [](SymbolKind kind) { return drawnWhere([kind](const std::uint8_t* r) { return recordKind(r) == kind; }); };
        auto settle = [] {
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
        };
        // A click in the middle of a drawn symbol makes it the caret.
        auto click = [&](int i) {
            const DrawnSymbol& d = drawn(i);
            QTest::mouseClick(view, Qt::LeftButton, {}, windowPoint((d.left + d.right) / 2.0, (d.top + d.bottom) / 2.0));
            settle();
            ASSERT_EQ(e.caretSymbol, i);
        };
        auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = {}) {
            QTest::keyClick(view, k, m);
            settle();
        };
        auto command = [&](int id) {
            frame.sendCommand(id);
            settle();
        };
        // The page's notes are single heads, one record each.
        for (int i : notes()) {
            const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
            ASSERT_EQ(chordHeadCount(r), 1);
            positions.push_back(chordHeadPosition(r, 0));
        }
        thirds.assign(positions.size(), false);
        ASSERT_GE(positions.size(), 9u);
        ASSERT_TRUE(exportMusicXml(scoreModel(), seedExport));

        // The clef from the clef list, then with the Right key the key
        // signature (G major from the Create menu) and the time signature
        // (common time from the Time Signature dialog).
        click(of(SymbolKind::Clef).front());
        command(53000);
        key(Qt::Key_Right);
        ASSERT_EQ(recordKind(drawnSymbolRecord(renderUnderTest(), e.caretSymbol)), SymbolKind::KeySignature);
        command(40059);
        key(Qt::Key_Right);
        ASSERT_EQ(recordKind(drawnSymbolRecord(renderUnderTest(), e.caretSymbol)), SymbolKind::TimeSignature);
        onNextDialog<TimeSignatureDialog>([](QDialog& d) {
            cx::test::click(d, "radio1029");
            cx::test::click(d, "ok");
        });
        command(40081);

        // The melody's pitches: staff steps with Up and Down (Ctrl: an
        // octave), a third added to a note with 3.
        const int steps[] = {-2, 1, -1, 2, 0, -7, 3, 0, 1};
        for (std::size_t n = 0; n < std::size(steps); ++n) {
            if (steps[n] == 0) continue;
            click(notes()[n]);
            const bool octave = std::abs(steps[n]) == 7;
            const int presses = octave ? 1 : std::abs(steps[n]);
            for (int s = 0; s < presses; ++s)
                key(steps[n] < 0 ? Qt::Key_Down : Qt::Key_Up, octave ? Qt::ControlModifier : Qt::KeyboardModifiers{});
            positions[n] += steps[n];
        }
        click(notes()[4]);
        key(Qt::Key_3);
        thirds[4] = true;

        // A crescendo from the first note, a slur from the second, an
        // expression text on the fifth.
        click(notes()[0]);
        key(Qt::Key_H);
        click(notes()[1]);
        key(Qt::Key_S);
        click(notes()[4]);
        // The expression's Text dialog keeps its default text.
        onNextDialog<TextDialog>([](QDialog& d) { cx::test::click(d, "ok"); });
        command(42300);

        // The title, put by a click at the top of the page.
        command(42305);
        ASSERT_TRUE(scoreWindowState().placingArmed);
        onNextDialog<TextDialog>([](QDialog& d) { cx::test::click(d, "ok"); });
        QTest::mouseClick(view, Qt::LeftButton, {}, windowPoint(300, 60));
        settle();
        EXPECT_FALSE(scoreWindowState().placingArmed);

        // What the streams hold now.
        EXPECT_TRUE(holds(1, {0x09, 0x00})) << listed(1);
        EXPECT_TRUE(holds(1, {0x1A})) << listed(1);
        EXPECT_TRUE(holds(1, {0x23, 0x25})) << listed(1);
        EXPECT_TRUE(holds(1, {0x97, 7, 0})) << listed(1);
        EXPECT_TRUE(holds(1, {0x8E})) << listed(1);
        EXPECT_TRUE(holds(1, {0xAF, 22, 0, 0, 0x87, 'E', 0})) << listed(1);
        EXPECT_TRUE(holds(0, {0x2F, 14, 0, 0x2C, 0x01, 60, 0, u8'T', 0})) << listed(0);
        for (int s = 0; s < scoreModel().staffCount; ++s)
            EXPECT_TRUE(isWellFormedStaffStream(scoreModel().stream(s), scoreModel().scoreFileVersion)) << s;

        // The window as it shows the score.
        clearSelection(renderUnderTest());
        invalidateScoreView();
        settle();
        const std::filesystem::path pictures = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(pictures);
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(QString::fromStdString((pictures / "score-built-by-commands.png").string())));

        ASSERT_TRUE(exportMusicXml(scoreModel(), exported));
    });
    if (!museScore) GTEST_SKIP() << why;

    // The seed as MuseScore plays it gives each note its start and length;
    // the built score plays the same notes at the pitches the edits gave.
    std::string log;
    const auto seedPlayed = mxl::notesPlayedByMuseScore(seedExport, &log);
    ASSERT_TRUE(seedPlayed.has_value()) << "MuseScore wrote no MIDI file\n" << log;
    ASSERT_EQ(seedPlayed->size(), positions.size());
    std::vector<mxl::PlayedNote> want;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        mxl::PlayedNote n = (*seedPlayed)[i];
        n.pitch = pitchInGMajor(positions[i]);
        want.push_back(n);
        if (thirds[i]) {
            n.pitch = pitchInGMajor(positions[i] + 2);
            want.push_back(n);
        }
    }
    std::sort(want.begin(), want.end(), [](const mxl::PlayedNote& a, const mxl::PlayedNote& b) {
        return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    });
    const auto played = mxl::notesPlayedByMuseScore(exported, &log);
    ASSERT_TRUE(played.has_value()) << "MuseScore wrote no MIDI file\n" << log;
    auto text = [](const std::vector<mxl::PlayedNote>& v) {
        std::string out;
        for (const mxl::PlayedNote& p : v)
            out += std::to_string(p.pitch) + "@" + std::to_string(p.start) + "+" + std::to_string(p.length) + " ";
        return out;
    };
    EXPECT_EQ(text(*played), text(want));
}

}  // namespace
}  // namespace cx::test
