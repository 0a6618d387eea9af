// The running program on a real X display with a window manager, driven by
// the pointer of the X server (xdotool), not by events sent to the widgets:
// the status bar shows the hint of each menu item under the pointer and
// gets its text back when the menus close; Esc releases the keypad's note
// value after a click on the keypad; a key pressed while the program takes
// no input is answered as soon as its loop runs again; Esc held down on
// the display stops the opening of a page that takes long to draw.
//
// CTest runs these under a virtual display (tests/support/x_display_run);
// on the offscreen platform, or without xdotool, they are skipped.
#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "tests/support/pdf_objects.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/string_table.h"
#include "interface/keypad.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/keypad_window.h"
#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "app/menu_resources.h"
#include "app/open_queue.h"
#include "pageimage/page_image_files.h"
#include "app/program.h"
#include "app/qt_ui_bridge.h"
#include "app/score_window_setup.h"
#include "platform/disk_space.h"
#include "score/score_model.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/wave_feed.h"
#include "trackview/wave_view_layout.h"

namespace cx {
namespace {

// How long the test waits for the display's answers: far beyond what any of
// them takes, only a limit for a hang.
constexpr int kXWait = 60000;

namespace fs = std::filesystem;

// The recording bridge with the program's thread rules, telling the test when
// the progress window shows.
class QueuedUiBridge : public test::QueuedUiBridge {
public:
    void showProgress(const std::string& text, const std::string& secondLine, bool escHint = false) override {
        test::RecordingUiBridge::showProgress(text, secondLine, escHint);
        if (progressShown) progressShown();
    }
    // Called on the user-interface thread when the progress window shows.
    std::function<void()> progressShown;
};

// Moves the X server's pointer to a point of the screen.
void movePointer(QPoint global) {
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

void clickPointer() { QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}); }

QPoint centreOf(QWidget* w, QRect local) { return w->mapToGlobal(local.center()); }

class RealDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X display; CTest runs it under Xvfb through tests/support/x_display_run";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xdotool (scripts/install-deps installs it)";
        resetAppState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 33); });
    }
    void TearDown() override {
        setFreeSpaceQuery(nullptr);
        resetAppState();
    }

    // Runs the program; the scenario gets its main frame once the loop
    // serves, and the program ends after it.
    void runProgram(const std::function<void(MainFrame&)>& scenario) {
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        hooks.loopStarted = [&] {
            scenario(*running->mainFrame());
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
    }

    test::TempHome home;
    QueuedUiBridge bridge;
};

TEST_F(RealDisplay, TheStatusBarShowsTheHintOfTheMenuItemUnderThePointer) {
    auto scenario = [&](MainFrame& frame) {
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        frame.setStatusText(QStringLiteral("Ready"));

        // A toolbar button shows its hint while the pointer is on it.
        ButtonBarWidget* bar = frame.mainToolbar();
        movePointer(centreOf(bar, bar->keyRect(0)));
        const QString openHint = QString::fromStdString(loadResString(50212));
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame.statusText() == openHint; }, kXWait)) << frame.statusText().toStdString();
        movePointer(centreOf(frame.mdiArea(), frame.mdiArea()->rect()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame.statusText() == QStringLiteral("Ready"); }, kXWait));

        // A score of the demo melody, made as the user makes it: open, then
        // Create Score.
        queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy(); }, kXWait));
        ASSERT_TRUE(frame.sendCommand(42118));
        ASSERT_GE(scoreModel().pageCount, 1);
        // The score bar, as the score's window brings it (the window is a
        // stand-in: only its kind matters to the frame's menus).
        auto* score = new QWidget;
        score->setWindowTitle(QStringLiteral("Output display"));
        frame.addDocumentWindow(score, DocumentKind::Score);
        QMenu* create = frame.menuBarMenus(kScoreMenuBar)[4];
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.menuBar()->actions().contains(create->menuAction()); }, kXWait));

        // Its Create menu, opened with the pointer.
        frame.setStatusText(QStringLiteral("Ready"));
        movePointer(centreOf(frame.menuBar(), frame.menuBar()->actionGeometry(create->menuAction())));
        clickPointer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return create->isVisible(); }, kXWait));

        // Over the barline item, whose pop-up opens; a sub-menu has no hint.
        QMenu* barlines = frame.findChild<QMenu*>(QStringLiteral("symbolPopup52000"));
        ASSERT_NE(barlines, nullptr);
        movePointer(centreOf(create, create->actionGeometry(barlines->menuAction())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return barlines->isVisible(); }, kXWait));
        EXPECT_EQ(frame.statusText(), QString());

        // Each picture of the pop-up shows its hint while the pointer is on
        // it, greyed or not.
        for (int i : {0, 3, 6}) {
            QAction* item = barlines->actions()[i];
            movePointer(centreOf(barlines, barlines->actionGeometry(item)));
            const QString hint = QString::fromStdString(loadResString(52000 + i));
            EXPECT_TRUE(QTest::qWaitFor([&] { return frame.statusText() == hint; }, kXWait))
                << "item " << i << ": " << frame.statusText().toStdString();
        }

        // The menus close: the text that was there comes back.
        for (int i = 0; i < 5 && QApplication::activePopupWidget(); ++i) {
            const QWidget* open = QApplication::activePopupWidget();
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
            QTest::qWaitFor([&] { return QApplication::activePopupWidget() != open; }, kXWait);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, kXWait));
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame.statusText() == QStringLiteral("Ready"); }, kXWait))
            << frame.statusText().toStdString();
    };
    runProgram(scenario);
}


// The demo melody, opened as the user opens it.
bool openDemoMelody() {
    queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
    drainOpenQueue(renderUnderTest());
    return QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy(); }, kXWait);
}

TEST_F(RealDisplay, AfterAClickOnTheKeypadEscReleasesItsNoteValue) {
    int afterClick = -1, afterEscape = -1;
    bool mainActive = false;
    auto scenario = [&](MainFrame& frame) {
        frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        ASSERT_TRUE(openDemoMelody());
        ASSERT_TRUE(frame.sendCommand(42118));
        ASSERT_NE(openScoreWindowWidget(), nullptr);
        appSettings().viewPalette = true;
        showKeypadWindow(true);
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(keypad));

        // The quarter, clicked with the X server's pointer: the window
        // manager makes the keypad's window active; the press gives the
        // main window back its keys.
        const int quarter = kKeypadFirstCell + 8;
        const BarButton& cell = noteKeypad().buttons().buttons()[quarter];
        movePointer(centreOf(keypad->bar(), keypad->bar()->buttonRect(quarter)));
        clickPointer();
        EXPECT_TRUE(QTest::qWaitFor([&] { return cell.state == kButtonChecked; }, kXWait));
        afterClick = cell.state;
        mainActive = QTest::qWaitFor([&] { return frame.isActiveWindow(); }, kXWait);

        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        QTest::qWaitFor([&] { return cell.state != kButtonChecked; }, kXWait);
        afterEscape = cell.state;
        if (const char* shots = std::getenv("CX_SCREENSHOT_DIR"))
            keypad->grab().save(QString::fromStdString((fs::path(shots) / "keypad_after_escape.png").string()));
    };
    runProgram(scenario);
    EXPECT_EQ(afterClick, kButtonChecked);
    EXPECT_TRUE(mainActive);
    EXPECT_NE(afterEscape, kButtonChecked);
}

TEST_F(RealDisplay, AKeyPressedWhileTheProgramTakesNoInputIsAnsweredWhenItsLoopRunsAgain) {
    std::vector<std::string> opened;
    setShellOpener([&](const std::string& what, ShellAnswer answer) {
        opened.push_back(what);
        if (answer) answer(true);
    });
    std::size_t heldBack = 99, afterOnePass = 0;
    auto scenario = [&](MainFrame& frame) {
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        // F1 arrives while a long step takes only the events that are not
        // input (as the progress of an analysis does).
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F1")});
        for (int i = 0; i < 50; ++i) {
            processEventsWithoutInput();
            QThread::msleep(10);
        }
        heldBack = opened.size();
        // One pass of the loop, with no other event from the display.
        QCoreApplication::processEvents();
        afterOnePass = opened.size();
    };
    runProgram(scenario);
    setShellOpener(nullptr);
    EXPECT_EQ(heldBack, 0u);
    EXPECT_EQ(afterOnePass, 1u);
}

// Ctrl with the numeric keypad's plus and minus, typed on the display's
// keyboard, zoom the view in front: the wave view, then the score with the
// keypad shown, whose layout the keys leave alone.
TEST_F(RealDisplay, CtrlAndTheNumericKeypadsPlusAndMinusZoomTheViewInFront) {
    float waveBefore = 0, waveIn = 0, waveOut = 0;
    double scoreBefore = 0, scoreIn = 0, scoreOut = 0;
    int layoutBefore = -1, layoutAfter = -2;
    auto press = [](const char* keys) {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
    };
    auto scenario = [&](MainFrame& frame) {
        frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        ASSERT_TRUE(openDemoMelody());
        waveBefore = horizontalZoom();
        press("ctrl+KP_Add");
        QTest::qWaitFor([&] { return horizontalZoom() != waveBefore; }, kXWait);
        waveIn = horizontalZoom();
        press("ctrl+KP_Subtract");
        QTest::qWaitFor([&] { return horizontalZoom() != waveIn; }, kXWait);
        waveOut = horizontalZoom();

        ASSERT_TRUE(frame.sendCommand(42118));
        ASSERT_NE(openScoreWindowWidget(), nullptr);
        appSettings().viewPalette = true;
        showKeypadWindow(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(keypadWindow()));
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        layoutBefore = noteKeypad().layout();
        scoreBefore = renderUnderTest().view.zoom;
        press("ctrl+KP_Add");
        QTest::qWaitFor([&] { return renderUnderTest().view.zoom != scoreBefore; }, kXWait);
        scoreIn = renderUnderTest().view.zoom;
        press("ctrl+KP_Subtract");
        QTest::qWaitFor([&] { return renderUnderTest().view.zoom != scoreIn; }, kXWait);
        scoreOut = renderUnderTest().view.zoom;
        layoutAfter = noteKeypad().layout();
    };
    runProgram(scenario);
    EXPECT_NEAR(waveIn, waveBefore * 4.0f / 3.0f, 1e-4);
    EXPECT_NEAR(waveOut, waveIn * 0.75f, 1e-4);
    EXPECT_NEAR(scoreIn, scoreBefore * 4.0 / 3.0, 1e-6);
    EXPECT_NEAR(scoreOut, scoreIn * 0.75, 1e-6);
    EXPECT_EQ(layoutAfter, layoutBefore);
}

// A one-page PDF whose page draws a form that draws another form many
// times: millions of small squares from a file of a few kilobytes, long to
// draw unless stopped.
std::string slowPdf() {
    std::string squares;
    for (int i = 0; i < 1000; ++i)
        squares += std::to_string(i % 600) + " " + std::to_string(i % 800) + " 3 3 re f\n";
    std::string forms;
    for (int i = 0; i < 30; ++i) forms += "/A Do\n";
    std::string page;
    for (int i = 0; i < 100; ++i) page += "/B Do\n";
    const auto stream = [](const std::string& dictionary, const std::string& content) {
        return "<< " + dictionary + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "\nendstream";
    };
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /B 5 0 R >> >> "
        "/Contents 4 0 R >>",
        stream("", page),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /A 6 0 R >> >>", forms),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", squares),
    };
    return test::pdfOfObjects(objects);
}

TEST_F(RealDisplay, EscHeldOnTheDisplayStopsTheOpeningOfAPage) {
    test::TempDir dir;
    const fs::path file = dir / "slow.pdf";
    std::ofstream(file, std::ios::binary) << slowPdf();
    bool opened = true;
    bool servedWhileOpening = false;
    auto scenario = [&](MainFrame& frame) {
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        // Esc goes down once the progress window shows: its event waits in
        // the queue while the opening takes no input. A call posted then is
        // served while the page is being drawn.
        bridge.progressShown = [&] {
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Escape")});
            QMetaObject::invokeMethod(qApp, [&] { servedWhileOpening = true; }, Qt::QueuedConnection);
        };
        opened = openPdfDocument(file);
        // The drawing asked to stop has stopped: it is not left running
        // inside the PDF library, where the program's end would find it.
        EXPECT_EQ(pageOpeningsRunning(), 0);
        bridge.progressShown = nullptr;
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Escape")});
    };
    runProgram(scenario);
    EXPECT_FALSE(opened);
    ASSERT_EQ(bridge.boxes().size(), 1u);
    EXPECT_NE(bridge.boxes()[0].text.find("stopped"), std::string::npos) << bridge.boxes()[0].text;
    EXPECT_TRUE(servedWhileOpening);
}

}  // namespace
}  // namespace cx
