// The score window in the running program: it opens on Create Score and on
// a score file, shows page 1 as the page drawing draws it, turns clicks into
// the caret and the selection, undoes and redoes the Notes commands, pages,
// zooms, prints through the print dialog and asks before it closes unsaved.
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "tests/support/render_under_test.h"
#include "common/ui_clock.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/tool_window.h"
#include "interface/pointer_dispatch.h"
#include "score/score_undo_ring.h"
#include "scoreedit/score_selection.h"
#include "app/file_dialogs.h"
#include "app/key_routing.h"
#include "app/qt_ui_bridge.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/track_store.h"
#include "tests/ui/score/modal_dialog.h"
#include "interface/view_geometry.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

// Pixels of the overlap of two images whose colours differ by more than
// antialiasing does, outside the areas left out.
int differingPixels(const QImage& a, const QImage& b, const std::vector<QRect>& leftOut, int& compared) {
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    compared = 0;
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (std::any_of(leftOut.begin(), leftOut.end(), [&](const QRect& r) { return r.contains(x, y); }))
                continue;
            ++compared;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > 64) ++differing;
        }
    return differing;
}

int inkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++n;
    return n;
}


class ScoreWindowTest : public ScoreWindowProgramTest {};

TEST_F(ScoreWindowTest, CreateScoreFromAWaveShowsPageOneAsThePageDrawingDrawsIt) {
    const fs::path wave = docs.path() / "melody.wav";
    writeMelodyWave(wave, kMelodyWithRest);
    runProgram([&](MainFrame& frame) {
        queueDocument(wave);
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(serveUntil([] { return !isAudioInputBusy(); }, 120000));
        ASSERT_EQ(trackDocument().trackCount, 1u);
        ASSERT_GT(trackRecord(0).noteCount, 8u);
        EXPECT_EQ(openScoreWindowWidget(), nullptr);

        frame.sendCommand(42118);
        ScoreWindow* window = openScoreWindowWidget();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(frame.activeDocumentKind(), DocumentKind::Score);
        if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) sub->showMaximized();
        QApplication::processEvents();
        EXPECT_EQ(scoreModel().currentPage, 1);
        EXPECT_EQ(window->pageField()->text(), QStringLiteral("1"));
        EXPECT_EQ(window->pageCountField()->text(), QString::number(scoreModel().pageCount));
        // Unsaved, at the zoom 1.33 shown as 100 %.
        EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Output - ")));
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - at 100% *")));
        EXPECT_GT(renderUnderTest().drawnSymbols.count, 10);

        // The window's page against the page drawing's bench tool on the
        // same score saved as a file.
        const fs::path opt = docs.path() / "created.opt";
        ASSERT_TRUE(writeScoreFile(opt, true, kSendNone, false, false, 0));
        const QImage shot = window->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_GT(shot.width(), 700);
        ASSERT_GT(shot.height(), 500);
        shot.save(QStringLiteral("/tmp/sw1-score-window.png"));
#ifdef CX_BENCH_RENDER
        const fs::path png = docs.path() / "bench.png";
        QProcess bench;
        bench.start(QStringLiteral(CX_BENCH_RENDER),
                    {QString::fromStdString(opt.string()), "--page", "1", "--zoom", "1.33", "--png",
                     QString::fromStdString(png.string()), "--repeat", "1"});
        ASSERT_TRUE(bench.waitForFinished(60000));
        ASSERT_EQ(bench.exitCode(), 0) << bench.readAllStandardError().toStdString();
        const QImage expected = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
        expected.save(QStringLiteral("/tmp/sw1-bench-render.png"));
        // The staff names differ by design: the window shows a staff's full
        // name on the page where it starts, the bench tool, which knows no
        // score window, always the short one.
        std::vector<QRect> labels;
        for (const StaffLabelArea& area : renderUnderTest().staffLabels.areas) labels.push_back(area.rect.adjusted(-40, -4, 4, 4));
        EXPECT_FALSE(labels.empty());
        // So does the strip of Play and Stop at the view's top left, which
        // belongs to the window.
        labels.push_back(QRect(0, 0, 72, 30));
        int compared = 0;
        const int differing = differingPixels(shot, expected, labels, compared);
        EXPECT_GT(compared, 300000);
        EXPECT_LT(differing, compared / 10000) << differing << " of " << compared << " pixels differ";
        EXPECT_GT(inkPixels(shot), 2000);
#endif
    });
}

// Points on the page of a two-system score and what a click there gives.
TEST_F(ScoreWindowTest, ClicksOnThePageGiveTheSymbolsTheyHit) {
    // An octave lower, so that notes below the middle line have their
    // stems up.
    std::vector<PlayedNote> melody = longMelody(2);
    for (PlayedNote& n : melody) n.pitch -= 12;
    const fs::path path = writeGeneratedScore(melody, "long.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        const StaffRowTable& rows = renderUnderTest().staffRows;
        ASSERT_GE(rows.count, 2);
        const double middle = rows.rows[0].middleY;
        const auto notes = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; });
        const auto rests = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Rest; });
        const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
        const auto clefs = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Clef; });
        ASSERT_FALSE(notes.empty());
        ASSERT_FALSE(barlines.empty());
        ASSERT_FALSE(clefs.empty());

        // The first note with its stem up: the head at the foot of its box,
        // the stem at its right edge above the head.
        int note = -1;
        for (int i : notes)
            if (!chordStemDown(drawnSymbolRecord(renderUnderTest(), i)) && drawn(i).row == 0) {
                note = i;
                break;
            }
        ASSERT_GE(note, 0);
        const std::uint8_t* noteRecord = drawnSymbolRecord(renderUnderTest(), note);
        const int position = chordHeadPosition(noteRecord, 0);
        const double headY = middle + 3 * (16 - position);
        const DrawnSymbol& n = drawn(note);

        struct Case {
            const char* where;
            QPoint point;
            int caret;          // drawn index expected as the caret, -1 none
            bool beforeSymbol;  // an insertion caret before the row's first symbol
            int head;           // the only head selected, -1 all (or none)
        };
        const double between = (rows.rows[0].middleY + rows.rows[1].middleY) / 2;
        std::vector<Case> cases = {
            {"note head", windowPoint(n.left + 3, headY), note, false, 0},
            {"stem", windowPoint(n.right - 1, n.top + 2), note, false, -1},
            {"barline", windowPoint((drawn(barlines[0]).left + drawn(barlines[0]).right) / 2.0, middle),
             barlines[0], false, -1},
            {"clef", windowPoint((drawn(clefs[0]).left + drawn(clefs[0]).right) / 2.0, middle), clefs[0], false, -1},
            {"between the staves", windowPoint(n.left, between), -1, false, -1},
            // A plain click on empty space leaves no caret.
            {"left margin beside the staff", windowPoint(20, middle), -1, false, -1},
            {"top margin", windowPoint(300, 4), -1, false, -1},
        };
        if (!rests.empty())
            cases.push_back({"rest", windowPoint((drawn(rests[0]).left + drawn(rests[0]).right) / 2.0,
                                                 (drawn(rests[0]).top + drawn(rests[0]).bottom) / 2.0),
                             rests[0], false, -1});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.where);
            QTest::mouseClick(window->view(), Qt::LeftButton, {}, c.point);
            const ScoreEditorView& e = renderUnderTest().editor;
            EXPECT_EQ(e.caretSymbol, c.caret);
            EXPECT_TRUE(e.selectionList.empty());
            EXPECT_EQ(scoreCaretState().caretBeforeSymbol, c.beforeSymbol);
            if (c.caret >= 0 && recordKind(drawnSymbolRecord(renderUnderTest(), c.caret)) == SymbolKind::Chord) {
                const int heads = chordHeadCount(drawnSymbolRecord(renderUnderTest(), c.caret));
                for (int h = 0; h < heads; ++h)
                    EXPECT_EQ(e.headSelectionFlags[std::size_t(h)] != 0, c.head < 0 || c.head == h) << "head " << h;
            }
        }
        // The head's height is its staff position.
        const QPoint head = windowPoint(n.left + 3, headY);
        EXPECT_EQ(staffPositionAtY(renderUnderTest(), head.x(), head.y(), n.staff, n.row, 0), position);
        EXPECT_EQ(staffPositionAtY(renderUnderTest(), head.x(), head.y() - 4, n.staff, n.row, 0), position + 1);

        // Ctrl-clicks gather a selection (barlines never join it); a plain
        // click starts again.
        QTest::mouseClick(window->view(), Qt::LeftButton, {}, windowPoint(n.left + 3, headY));
        const DrawnSymbol& b = drawn(barlines[0]);
        QTest::mouseClick(window->view(), Qt::LeftButton, Qt::ControlModifier,
                          windowPoint((b.left + b.right) / 2.0, middle));
        EXPECT_TRUE(renderUnderTest().editor.selectionList.empty());
        EXPECT_EQ(renderUnderTest().editor.caretSymbol, note);
        int other = -1;
        for (int i : notes)
            if (i != note && drawn(i).row == 0) other = i;
        ASSERT_GE(other, 0);
        const DrawnSymbol& o = drawn(other);
        QTest::mouseClick(window->view(), Qt::LeftButton, Qt::ControlModifier,
                          windowPoint((o.left + o.right) / 2.0, (o.top + o.bottom) / 2.0));
        EXPECT_EQ(renderUnderTest().editor.selectionList, (std::vector<std::int16_t>{std::int16_t(note), std::int16_t(other)}));
        EXPECT_TRUE(scoreHasCaretOrSelection(renderUnderTest()));
        QTest::mouseClick(window->view(), Qt::LeftButton, {}, windowPoint(n.left + 3, headY));
        EXPECT_TRUE(renderUnderTest().editor.selectionList.empty());
        EXPECT_EQ(renderUnderTest().editor.caretSymbol, note);
    });
}

// Each Notes command changes the staff streams; Undo brings them back byte
// for byte and Redo makes the change again.
TEST_F(ScoreWindowTest, UndoAfterEachNotesCommandRestoresTheStreamsByteForByte) {
    const fs::path path = writeGeneratedScore(kMelodyWithRest, "melody.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(canUndoScore());
        auto firstOf = [&](SymbolKind kind) {
            const auto all = drawnWhere([kind](const std::uint8_t* r) { return recordKind(r) == kind; });
            return all.empty() ? -1 : all.front();
        };
        auto clickOn = [&](int index, Qt::KeyboardModifiers modifiers = {}) {
            const DrawnSymbol& d = drawn(index);
            QTest::mouseClick(window->view(), Qt::LeftButton, modifiers,
                              windowPoint((d.left + d.right) / 2.0, d.bottom - 3));
        };
        struct Edit {
            const char* name;
            std::function<void()> select;
            int command;
        };
        const std::vector<Edit> edits = {
            {"hide the rest", [&] { clickOn(firstOf(SymbolKind::Rest)); }, 42256},
            {"move a note down a staff", [&] { clickOn(firstOf(SymbolKind::Chord)); }, 42255},
            {"move a note up a staff", [&] { clickOn(firstOf(SymbolKind::Chord)); }, 42254},
            {"hide the rest among selected notes",
             [&] {
                 clickOn(firstOf(SymbolKind::Chord));
                 clickOn(firstOf(SymbolKind::Rest), Qt::ControlModifier);
             },
             42256},
            {"move two notes down",
             [&] {
                 const auto notes =
                     drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; });
                 clickOn(notes[1]);
                 clickOn(notes[2], Qt::ControlModifier);
             },
             42255},
        };
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.name);
            edit.select();
            ASSERT_TRUE(scoreHasCaretOrSelection(renderUnderTest()));
            const auto before = streams();
            frame.sendCommand(edit.command);
            const auto after = streams();
            EXPECT_NE(after, before);
            EXPECT_TRUE(canUndoScore());
            EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" *")));
            frame.sendCommand(57643);
            EXPECT_EQ(streams(), before);
            EXPECT_TRUE(canRedoScore());
            frame.sendCommand(57644);
            EXPECT_EQ(streams(), after);
            frame.sendCommand(57643);
            EXPECT_EQ(streams(), before);
        }
        // A selection with nothing to change takes no step.
        const int steps = scoreUndoRing().span;
        clickOn(drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Clef; }).front());
        const auto before = streams();
        frame.sendCommand(42256);
        EXPECT_EQ(streams(), before);
        EXPECT_EQ(scoreUndoRing().span, steps);

        // Another score read in has nothing to undo into.
        clickOn(firstOf(SymbolKind::Rest));
        frame.sendCommand(42256);
        EXPECT_TRUE(canUndoScore());
        ASSERT_NE(openScore(path), nullptr);
        EXPECT_FALSE(canUndoScore());
    });
}

TEST_F(ScoreWindowTest, PageButtonsSettleOnTheLastPageReachedAndPageDownTurnsThePage) {
    const fs::path path = writeGeneratedScore(longMelody(40), "long.opt");
    std::int64_t now = 1000;
    setTimeCsSource([&] { return now; });
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        ScoreModel& m = scoreModel();
        ASSERT_GE(m.pageCount, 3);
        EXPECT_TRUE(window->toolbar()->isKeyGreyed(19));
        // Two quick clicks move the number twice; only page 3 is drawn.
        EXPECT_TRUE(window->toolbar()->clickKey(20));
        EXPECT_TRUE(window->toolbar()->clickKey(20));
        EXPECT_EQ(m.currentPage, 3);
        EXPECT_EQ(window->pageField()->text(), QStringLiteral("3"));
        EXPECT_EQ(renderUnderTest().drawnSymbols.count, 0);
        // The settle timer runs; while the clock stands within the settling
        // time its ticks draw nothing.
        auto* settle = window->findChild<QTimer*>(QStringLiteral("pageSettleTimer"));
        ASSERT_NE(settle, nullptr);
        EXPECT_TRUE(settle->isActive());
        QMetaObject::invokeMethod(settle, "timeout", Qt::DirectConnection);
        EXPECT_EQ(renderUnderTest().drawnSymbols.count, 0);
        EXPECT_TRUE(settle->isActive());
        now += 7;
        QMetaObject::invokeMethod(settle, "timeout", Qt::DirectConnection);
        EXPECT_EQ(renderUnderTest().drawnSymbols.count, 0);
        // Once it has passed, the next tick draws the page and stops.
        now += 1;
        QMetaObject::invokeMethod(settle, "timeout", Qt::DirectConnection);
        EXPECT_GT(renderUnderTest().drawnSymbols.count, 0);
        EXPECT_FALSE(settle->isActive());
        for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
            const DrawnSymbol& d = drawn(i);
            EXPECT_GE(d.offset, pageStartOffset(m, 3, d.staff));
            EXPECT_LT(d.offset, pageEndOffset(m, 3, d.staff));
        }
        EXPECT_FALSE(window->toolbar()->isKeyGreyed(19));

        // The page field takes a page number; out of range it is clamped.
        window->pageField()->setText(QStringLiteral("999"));
        QTest::keyClick(window->pageField(), Qt::Key_Return);
        EXPECT_EQ(m.currentPage, m.pageCount);
        EXPECT_TRUE(window->toolbar()->isKeyGreyed(20));
        window->pageField()->setText(QStringLiteral("0"));
        QTest::keyClick(window->pageField(), Qt::Key_Return);
        EXPECT_EQ(m.currentPage, 1);

        // Page Down scrolls to the foot of the page, then turns it.
        window->view()->setFocus();
        for (int i = 0; i < 20 && m.currentPage == 1; ++i) QTest::keyClick(window->view(), Qt::Key_PageDown);
        EXPECT_EQ(m.currentPage, 2);
        EXPECT_EQ(scoreWindowState().scrollY, 0);
        QTest::keyClick(window->view(), Qt::Key_PageUp);
        EXPECT_EQ(m.currentPage, 1);
        EXPECT_EQ(scoreWindowState().scrollY, scoreWindowState().maxScrollY);
    });
    setTimeCsSource(nullptr);
}

// Counts the key presses that reach a widget (its own, or passed on to it by
// a child that left them).
class KeyPressCount : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) ++presses;
        return false;
    }
};

TEST_F(ScoreWindowTest, KeysGoThroughTheKeyRoutingToThePaneTheyBelongTo) {
    const fs::path path = writeGeneratedScore(longMelody(40), "long.opt");
    runProgram([&](MainFrame&) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        const ScoreModel& m = scoreModel();
        ASSERT_GE(m.pageCount, 3);
        // The score view answers as its editor does: Home is used, F3 is
        // not. The page field takes Return to the page typed in it and
        // answers that it did not use the key; other keys and other panes
        // do nothing.
        window->pageField()->setText(QStringLiteral("2"));
        const struct {
            KeyTarget target;
            int code;
            bool used;
            int page;
        } cases[] = {
            {KeyTarget::ScoreView, 30, true, 1},
            {KeyTarget::ScoreView, 387, false, 1},
            {KeyTarget::PageNumberField, 397, false, 1},
            {KeyTarget::PageNumberField, 13, false, 2},
            {KeyTarget::Other, 13, false, 2},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(dispatchKeyToFocusedPane(renderUnderTest(), c.target, c.code), c.used) << c.code;
            EXPECT_EQ(m.currentPage, c.page) << c.code;
        }
        // In the window a key the editor leaves goes on to the window; one
        // it uses stays in the view.
        KeyPressCount reaching;
        window->installEventFilter(&reaching);
        window->view()->setFocus();
        QTest::keyClick(window->view(), Qt::Key_F3);
        EXPECT_EQ(reaching.presses, 1);
        QTest::keyClick(window->view(), Qt::Key_Home);
        EXPECT_EQ(reaching.presses, 1);
        window->removeEventFilter(&reaching);
    });
}

TEST_F(ScoreWindowTest, DeletePageAsksFirstAndTheOnlyPageClosesTheScore) {
    const fs::path path = writeGeneratedScore(longMelody(30), "two.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        ScoreModel& m = scoreModel();
        ASSERT_EQ(m.pageCount, 2);
        const std::vector<std::uint8_t> secondPage(m.stream(1).begin() + pageStartOffset(m, 2, 1), m.stream(1).end());
        // No keeps the page.
        frame.sendCommand(40034);
        EXPECT_EQ(bridge.texts().back(), "Are you sure you want to delete this page?");
        EXPECT_EQ(m.pageCount, 2);
        // Yes on page 1: the second page becomes the first, and the score is changed.
        bridge.queueAnswers({kAnswerYes});
        frame.sendCommand(40034);
        EXPECT_EQ(m.pageCount, 1);
        EXPECT_EQ(m.currentPage, 1);
        EXPECT_EQ(std::vector<std::uint8_t>(m.stream(1).begin(), m.stream(1).end()), secondPage);
        EXPECT_EQ(window->pageCountField()->text(), QStringLiteral("1"));
        EXPECT_FALSE(isScoreSaved());
        EXPECT_GT(renderUnderTest().drawnSymbols.count, 0);
        // The only page: the score closes, asking to save it first.
        bridge.clear();
        frame.sendCommand(40034);
        QApplication::processEvents();
        EXPECT_EQ(bridge.texts(), std::vector<std::string>{"Would you like to save your created score?"});
        EXPECT_EQ(m.pageCount, 0);
        EXPECT_EQ(openScoreWindowWidget(), nullptr);
    });
}

// The "RhythmError" window showed the deleted page's bad timing: it is
// painted again with the page that takes its place.
TEST_F(ScoreWindowTest, DeletingAPageRepaintsTheRhythmErrorWindow) {
    const fs::path path = writeGeneratedScore(longMelody(30), "errors.opt");
    runProgram([&](MainFrame& frame) {
        appSettings().viewRhythmErrors = true;
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(scoreModel().pageCount, 2);
        ToolWindow* errors = toolWindowOf(PointerWindowRole::RhythmError);
        ASSERT_NE(errors, nullptr);
        errors->show();
        ASSERT_TRUE(serveUntil([&] { return errors->isVisible(); }, 5000));
        class PaintCounter : public QObject {
        public:
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++paints;
                return false;
            }
        } counter;
        QWidget* content = errors->content();
        ASSERT_NE(content, nullptr);
        content->installEventFilter(&counter);
        serveUntil([] { return false; }, 200);
        counter.paints = 0;
        bridge.queueAnswers({kAnswerYes});
        frame.sendCommand(40034);
        ASSERT_EQ(scoreModel().pageCount, 1);
        serveUntil([&] { return counter.paints > 0; }, 2000);
        EXPECT_GT(counter.paints, 0);
        content->removeEventFilter(&counter);
        appSettings().viewRhythmErrors = false;
    });
}

TEST_F(ScoreWindowTest, TheZoomCommandsSetTheZoomAndTheTitleShowsIt) {
    const fs::path path = writeGeneratedScore(kMelodyWithRest, "melody.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Output - melody.opt - at 100%"));
        const int width100 = scorePageExtentWidth(renderUnderTest());
        frame.sendCommand(42085);
        EXPECT_DOUBLE_EQ(renderUnderTest().view.zoom, 2.66);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Output - melody.opt - at 200%"));
        EXPECT_EQ(scorePageExtentWidth(renderUnderTest()), int(scoreModel().gPageWidth * 2.66));
        EXPECT_GT(scoreWindowState().maxScrollX, 0);
        frame.sendCommand(42083);
        EXPECT_DOUBLE_EQ(renderUnderTest().view.zoom, 0.665);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Output - melody.opt - at 50%"));
        frame.sendCommand(42084);
        EXPECT_EQ(scorePageExtentWidth(renderUnderTest()), width100);
        // Zoom in three times by 4/3, out once by 3/4.
        for (int i = 0; i < 3; ++i) frame.sendCommand(42075);
        EXPECT_NEAR(renderUnderTest().view.zoom, 1.33 * 64 / 27, 1e-9);
        frame.sendCommand(42074);
        EXPECT_NEAR(renderUnderTest().view.zoom, 1.33 * 16 / 9, 1e-9);
        // Ctrl and the wheel: three notches towards the user zoom in three
        // times, one notch away zooms out once.
        auto wheel = [&](int delta) {
            const QPointF at(100, 100);
            QWheelEvent e(at, window->view()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(window->view(), &e);
        };
        frame.sendCommand(42084);
        wheel(-360);
        EXPECT_NEAR(renderUnderTest().view.zoom, 1.33 * 64 / 27, 1e-9);
        wheel(120);
        EXPECT_NEAR(renderUnderTest().view.zoom, 1.33 * 16 / 9, 1e-9);
        // Never past 8.
        for (int i = 0; i < 10; ++i) frame.sendCommand(42075);
        EXPECT_LE(renderUnderTest().view.zoom, 8.0);
        EXPECT_GT(renderUnderTest().view.zoom, 6.0);
        // Fit: the whole page in the view.
        frame.sendCommand(42082);
        EXPECT_TRUE(scoreWindowState().zoomToFit);
        EXPECT_LE(scorePageExtentWidth(renderUnderTest()) + 104, window->view()->width());
        EXPECT_LE(scorePageExtentHeight(renderUnderTest()), window->view()->height());
    });
}

// File > Print goes through the print dialog; printing to a PDF file gives a
// page for every page of the score, with music on each.
TEST_F(ScoreWindowTest, ScrollBarsShowOnlyWhenThePageOverflowsAndReachItsFarEdge) {
    // Each bar shows while the page (and its margin) overflows the view that
    // way, counting the other bar's 16 pixels when that one shows; the last
    // scroll position shows the page's far edge beside the other bar.
    const fs::path path = writeGeneratedScore(kMelodyWithRest, "bars.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        QWidget* area = window->view()->parentWidget();
        QScrollBar* horizontal = nullptr;
        QScrollBar* vertical = nullptr;
        for (QScrollBar* bar : area->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
            (bar->orientation() == Qt::Horizontal ? horizontal : vertical) = bar;
        ASSERT_TRUE(horizontal && vertical);
        const ScoreWindowState& w = scoreWindowState();
        struct ZoomCase {
            const char* name;
            int percent;  // 0: zoom to fit
            bool horizontalShown, verticalShown;
        };
        // The page is taller than wide: fitted to the width it still scrolls
        // up and down, as it does at any zoom, since the view keeps the
        // height the page first had.
        const ZoomCase cases[] = {
            {"fit", 0, false, true}, {"200", 200, true, true}, {"50", 50, false, true}, {"25", 25, false, true}};
        for (const ZoomCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.percent) zoomScoreToPercent(renderUnderTest(), c.percent);
            else frame.sendCommand(42082);
            QApplication::processEvents();
            const int contentWidth = scorePageExtentWidth(renderUnderTest()) + 104;
            const int contentHeight = std::max(w.firstContentHeight, scorePageExtentHeight(renderUnderTest())) + 2;
            EXPECT_EQ(horizontal->isVisible(), c.horizontalShown);
            EXPECT_EQ(vertical->isVisible(), c.verticalShown);
            const ViewScrollBars rule =
                computeViewScrollBars(area->width(), area->height(), contentWidth, contentHeight, 0, 0, false);
            EXPECT_EQ(horizontal->isVisible(), rule.horizontalShown);
            EXPECT_EQ(vertical->isVisible(), rule.verticalShown);
            EXPECT_EQ(window->view()->width(), area->width() - (rule.verticalShown ? 16 : 0));
            EXPECT_EQ(window->view()->height(), area->height() - (rule.horizontalShown ? 16 : 0));
            EXPECT_EQ(w.maxScrollX, std::max(0, contentWidth - window->view()->width()));
            EXPECT_EQ(w.maxScrollY, std::max(0, contentHeight - window->view()->height()));
            EXPECT_EQ(horizontal->maximum(), w.maxScrollX);
            EXPECT_EQ(vertical->maximum(), w.maxScrollY);
            if (const char* shots = std::getenv("CX_SCREENSHOT_DIR"))
                window->grab().save(QString::fromLocal8Bit(shots) + "/score_view_bars_" + c.name + ".png");
            // Dragging a bar to its end scrolls the view there.
            if (c.horizontalShown) {
                horizontal->setValue(horizontal->maximum());
                EXPECT_EQ(w.scrollX, w.maxScrollX);
            }
        }
    });
}

TEST_F(ScoreWindowTest, PrintingThroughThePrintDialogToAPdfFileWritesEveryPage) {
    const fs::path path = writeGeneratedScore(longMelody(40), "long.opt");
    const fs::path pdf = docs.path() / "printed.pdf";
    int pages = 0;
    runProgram([&](MainFrame& frame) {
        ASSERT_NE(openScore(path), nullptr);
        pages = scoreModel().pageCount;
        ASSERT_GE(pages, 2);
        bool dialogSeen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialogSeen = true;
            // "Print to File (PDF)" with the file name, as a user sets it.
            if (auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"))) {
                for (int i = 0; i < printers->count(); ++i)
                    if (printers->itemText(i).contains(QStringLiteral("PDF"))) printers->setCurrentIndex(i);
            }
            if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
                file->setText(QString::fromStdString(pdf.string()));
            dialog->accept();
        });
        frame.sendCommand(57607);
        EXPECT_TRUE(dialogSeen);
        EXPECT_EQ(scoreModel().currentPage, 1);
    });
    ASSERT_TRUE(fs::exists(pdf));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf.string())});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(pages)))) << text.toStdString();
    const fs::path prefix = docs.path() / "page";
    QProcess raster;
    raster.start(QStringLiteral("pdftoppm"), {"-r", "30", "-png", QString::fromStdString(pdf.string()),
                                              QString::fromStdString(prefix.string())});
    ASSERT_TRUE(raster.waitForFinished(60000));
    int rastered = 0;
    for (const auto& entry : fs::directory_iterator(docs.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("page", 0) != 0 || entry.path().extension() != ".png") continue;
        ++rastered;
        EXPECT_GT(inkPixels(QImage(QString::fromStdString(entry.path().string()))), 200) << name;
    }
    EXPECT_EQ(rastered, pages);
}

TEST_F(ScoreWindowTest, ClosingAnUnsavedScoreAsksAndCancelKeepsIt) {
    const fs::path path = writeGeneratedScore(kMelodyWithRest, "melody.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        std::vector<std::string> asked;
        SaveAnswer answer = SaveAnswer::Cancel;
        frame.setSaveQuestion([&](const std::string&, const std::string& text) {
            asked.push_back(text);
            return answer;
        });
        // A saved score closes without a question and comes back by its file.
        frame.sendCommand(40039);
        QApplication::processEvents();
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(openScoreWindowWidget(), nullptr);
        EXPECT_EQ(scoreModel().pageCount, 0);
        window = openScore(path);
        ASSERT_NE(window, nullptr);

        const auto rest = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Rest; });
        ASSERT_FALSE(rest.empty());
        const DrawnSymbol& d = drawn(rest.front());
        QTest::mouseClick(window->view(), Qt::LeftButton, {}, windowPoint((d.left + d.right) / 2.0, d.bottom - 3));
        frame.sendCommand(42256);
        EXPECT_FALSE(isScoreSaved());
        frame.sendCommand(40039);
        QApplication::processEvents();
        EXPECT_EQ(asked, std::vector<std::string>{"Would you like to save your created score?"});
        EXPECT_EQ(openScoreWindowWidget(), window);
        EXPECT_GT(scoreModel().pageCount, 0);

        answer = SaveAnswer::No;
        frame.sendCommand(40039);
        QApplication::processEvents();
        EXPECT_EQ(openScoreWindowWidget(), nullptr);
        EXPECT_EQ(scoreModel().pageCount, 0);
        EXPECT_FALSE(canUndoScore());
    });
}

// The program's own question box on every way an unsaved score is replaced:
// it offers Yes, No and Cancel, and Esc cancels, keeping the score.
TEST_F(ScoreWindowTest, EscOnEverySaveQuestionKeepsTheUnsavedScore) {
    const fs::path path = writeGeneratedScore(kMelodyWithRest, "melody.opt");
    const fs::path other = writeGeneratedScore(kGeneratedMelody, "other.opt");
    QtUiBridge boxes;
    boxes.setBoxesOffscreen(true);
    setUiBridge(&boxes);
    runProgramWith(boxes, [&](MainFrame& frame) {
        boxes.setOwner(&frame);
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(scoreModel().pageCount, 1);
        const auto before = streams();
        setScoreSaved(false);
        struct Case {
            const char* what;
            std::function<void()> replace;
            QString question;
        };
        const Case cases[] = {
            {"deleting the only page", [&] { frame.sendCommand(40034); },
             QStringLiteral("Would you like to save your created score?")},
            {"opening another score", [&] {
                 queueDocument(other);
                 drainOpenQueue(renderUnderTest());
             },
             QStringLiteral("Would you like to save the current score first?")},
        };
        for (const Case& c : cases) {
            QString asked;
            QMessageBox::StandardButtons offered;
            onNextDialog<QMessageBox>([&](QMessageBox& box) {
                asked = box.text();
                offered = box.standardButtons();
                QTest::keyClick(&box, Qt::Key_Escape);
            });
            c.replace();
            QApplication::processEvents();
            EXPECT_EQ(asked, c.question) << c.what;
            EXPECT_EQ(offered, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << c.what;
            EXPECT_EQ(openScoreWindowWidget(), window) << c.what;
            EXPECT_EQ(streams(), before) << c.what;
            EXPECT_FALSE(isScoreSaved()) << c.what;
        }
    });
    setUiBridge(&bridge);
}

TEST_F(ScoreWindowTest, SaveWritesTheOpenScoreAndTheTitleLosesItsMark) {
    const fs::path path = writeGeneratedScore(kMelodyWithRest, "melody.opt");
    const fs::path copy = docs.path() / "copy.opt";
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        const auto rest = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Rest; });
        ASSERT_FALSE(rest.empty());
        const DrawnSymbol& d = drawn(rest.front());
        QTest::mouseClick(window->view(), Qt::LeftButton, {}, windowPoint((d.left + d.right) / 2.0, d.bottom - 3));
        frame.sendCommand(42256);
        const auto edited = streams();
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Output - melody.opt - at 100% *"));
        frame.sendCommand(42002);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Output - melody.opt - at 100%"));
        setFileDialogRunner([&](const FileDialogRequest&) -> std::optional<FileDialogAnswer> {
            return FileDialogAnswer{{copy.string()}, 1};
        });
        frame.sendCommand(40011);
        setFileDialogRunner(nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Output - copy.opt - at 100%"));
        // Both files hold the edit.
        for (const fs::path& p : {path, copy}) {
            ASSERT_TRUE(readScoreFile(p, true, false));
            EXPECT_EQ(streams(), edited) << p;
        }
    });
}

}  // namespace
}  // namespace cx::test
