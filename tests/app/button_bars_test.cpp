// The button bars in the running program (offscreen): every button of the
// main toolbar, the wave view's and the score view's toolbars sends its
// command and is greyed exactly when its command's menu item is, with no
// document, a wave document, a score and while recording; the note-entry
// keypad comes with the score window, follows View > Keypad and its close
// box, and hands its presses to the score editor; the score view's strip
// sends its command; pictures of every bar and of the keypad.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "app/frame_services.h"
#include "interface/keypad.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/keypad_window.h"
#include "ui/interface/toolbar_layouts.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/score_window_setup.h"
#include "app/wave_view_setup.h"
#include "platform/disk_space.h"
#include "render/render_state.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "ui/score/score_window.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/wave_feed.h"
#include "ui/trackview/wave_view_window.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

bool serveUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A button of a bar and what its command's menu item says.
struct ButtonCheck {
    std::string bar;
    int key = 0;
    int command = 0;
    bool greyed = false;
    bool itemEnabled = false;
    bool sent = false;  // a click reached the bar's command sink with the command
};

// Every command button of a bar: greyed as the item, and a click on an
// enabled one gives its command (the sink records it for the moment).
std::vector<ButtonCheck> checkBar(const char* name, ButtonBarWidget* bar, MainFrame& frame, DocumentKind kind) {
    std::vector<ButtonCheck> checks;
    if (!bar) return checks;
    bar->refreshStates();
    std::vector<int> sent;
    const std::function<void(int)> sink = bar->commandSink();
    bar->setCommandSink([&](int id) { sent.push_back(id); });
    for (const BarButton& b : std::vector<BarButton>(bar->bar().buttons())) {
        if (b.command == 0) continue;
        ButtonCheck c;
        c.bar = name;
        c.key = b.key;
        c.command = b.command;
        c.greyed = bar->isKeyGreyed(b.key);
        c.itemEnabled = frame.isCommandEnabled(b.command, kind);
        // The menu item itself, where the bar shown has it.
        if (QAction* item = frame.findCommandAction(frame.currentMenuBar(), b.command);
            item && kind == frame.activeDocumentKind()) {
            EXPECT_EQ(item->isEnabled(), c.itemEnabled) << name << " key " << b.key;
        }
        sent.clear();
        bar->clickKey(b.key);
        c.sent = sent == std::vector<int>{b.command};
        checks.push_back(c);
    }
    bar->setCommandSink(sink);
    return checks;
}

class ButtonBarsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetScoreDocumentState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        frameServices().isAudioInputBusy = nullptr;
        frameServices().isRecordingAudio = nullptr;
        setFreeSpaceQuery(nullptr);
        resetScoreDocumentState();
        resetAppState();
    }

    void run(const std::function<void(MainFrame&)>& during) {
        resetAppState();
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        hooks.loopStarted = [&] {
            MainFrame& frame = *running->mainFrame();
            frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
            during(frame);
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
    }

    // The demo melody opened, and its score created.
    static bool openDemo() {
        queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
        drainOpenQueue(renderUnderTest());
        return serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 120000);
    }

    test::TempHome home;
    test::RecordingUiBridge bridge;
};

TEST_F(ButtonBarsProgram, EveryButtonSendsItsCommandAndIsGreyedExactlyWhenItsMenuItemIs) {
    std::map<std::string, std::vector<ButtonCheck>> states;
    std::map<std::string, bool> createTrackGreyed;
    run([&](MainFrame& frame) {
        auto take = [&](const std::string& state) {
            frame.updateMenuStates();  // as every menu does before it opens
            std::vector<ButtonCheck>& all = states[state];
            for (const auto& c : checkBar("main", frame.mainToolbar(), frame, frame.activeDocumentKind()))
                all.push_back(c);
            if (WaveViewWindow* w = waveViewWindow())
                for (const auto& c : checkBar("wave", w->toolbar(), frame, DocumentKind::Wave)) all.push_back(c);
            if (ScoreWindow* s = openScoreWindowWidget())
                for (const auto& c : checkBar("score", s->toolbar(), frame, DocumentKind::Score)) all.push_back(c);
            createTrackGreyed[state] = frame.mainToolbar()->isKeyGreyed(4098);
        };
        take("no document");
        ASSERT_TRUE(openDemo());
        ASSERT_EQ(frame.activeDocumentKind(), DocumentKind::Wave);
        take("wave document");
        ASSERT_TRUE(frame.sendCommand(42118));
        ASSERT_NE(openScoreWindowWidget(), nullptr);
        ASSERT_EQ(frame.activeDocumentKind(), DocumentKind::Score);
        take("score document");
        ASSERT_TRUE(frame.activateDocumentWindow(DocumentKind::Wave));
        frameServices().isAudioInputBusy = [] { return true; };
        frameServices().isRecordingAudio = [] { return true; };
        take("recording");
        frameServices().isAudioInputBusy = nullptr;
        frameServices().isRecordingAudio = nullptr;
    });
    ASSERT_EQ(states.size(), 4u);
    for (const auto& [state, checks] : states) {
        SCOPED_TRACE(state);
        EXPECT_FALSE(checks.empty());
        for (const ButtonCheck& c : checks) {
            EXPECT_EQ(c.greyed, !c.itemEnabled) << c.bar << " key " << c.key << " command " << c.command;
            EXPECT_EQ(c.sent, !c.greyed) << c.bar << " key " << c.key << " command " << c.command;
        }
    }
    // Every bar was there in the states that have its window.
    auto has = [&](const std::string& state, const std::string& bar) {
        for (const ButtonCheck& c : states[state])
            if (c.bar == bar) return true;
        return false;
    };
    EXPECT_TRUE(has("no document", "main"));
    EXPECT_FALSE(has("no document", "wave"));
    EXPECT_TRUE(has("wave document", "wave"));
    EXPECT_TRUE(has("score document", "score"));
    EXPECT_TRUE(has("recording", "wave"));
    // Create track is greyed while recording, as its menu item is.
    EXPECT_TRUE(createTrackGreyed["recording"]);
}

TEST_F(ButtonBarsProgram, TheKeypadComesWithTheScoreFollowsViewKeypadAndHandsItsPressesOn) {
    std::vector<KeypadInput> inputs;
    std::vector<int> stripCommands;
    bool shownWithScore = false, hiddenByItem = false, shownAgain = false, hiddenByBox = false;
    bool checkedAfterBox = true, hiddenWithWave = false;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(openDemo());
        ASSERT_TRUE(frame.sendCommand(42118));
        ASSERT_NE(openScoreWindowWidget(), nullptr);
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        shownWithScore = keypad->isVisible();

        // The score view's strip: a click on Stop sends its command.
        ScoreViewClient* view = openScoreWindowWidget()->view();
        view->onStripCommand = [&](int command) { stripCommands.push_back(command); };
        view->repaint();
        if (const auto stop = stripItemRect(scoreViewStrip(), 1)) {
            const QPoint at(((*stop)[0] + (*stop)[2]) / 2, ((*stop)[1] + (*stop)[3]) / 2);
            QTest::mouseMove(view, at);
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        }
        frame.sendCommand(42010);  // View > Keypad
        hiddenByItem = !keypad->isVisible() && !appSettings().viewPalette;
        frame.sendCommand(42010);
        shownAgain = keypad->isVisible();

        // A click on a cell reaches the score editor's side as keypad input.
        QObject::connect(keypad->bar(), &KeypadBar::keypadInput,
                         [&](const KeypadInput& in) { inputs.push_back(in); });
        const QRect quarter = keypad->bar()->buttonRect(kKeypadFirstCell + 8);
        QTest::mouseClick(keypad->bar(), Qt::LeftButton, Qt::NoModifier, quarter.center());
        const QRect voice2 = keypad->bar()->buttonRect(kKeypadFirstVoice + 1);
        QTest::mouseClick(keypad->bar(), Qt::LeftButton, Qt::NoModifier, voice2.center());

        // Its close box hides it and takes the item's check mark away.
        const QRect box = keypad->closeBoxRect();
        QTest::mouseClick(keypad, Qt::LeftButton, Qt::NoModifier, box.center());
        hiddenByBox = !keypad->isVisible();
        frame.updateMenuStates();
        QAction* item = frame.findCommandAction(frame.currentMenuBar(), 42010);
        checkedAfterBox = item && item->isChecked();

        frame.sendCommand(42010);
        frame.activateDocumentWindow(DocumentKind::Wave);
        hiddenWithWave = !keypad->isVisible();
    });
    EXPECT_EQ(stripCommands, (std::vector<int>{42244}));
    EXPECT_TRUE(shownWithScore);
    EXPECT_TRUE(hiddenByItem);
    EXPECT_TRUE(shownAgain);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].code, 0);  // the quarter note
    EXPECT_EQ(inputs[0].button, kKeypadFirstCell + 8);
    EXPECT_EQ(inputs[0].toggles[0], 1);
    EXPECT_EQ(inputs[1].code, -2);  // Voice 2
    EXPECT_EQ(inputs[1].voice, 1);
    EXPECT_TRUE(hiddenByBox);
    EXPECT_FALSE(checkedAfterBox);
    EXPECT_TRUE(hiddenWithWave);
}

TEST_F(ButtonBarsProgram, TheLayoutToggleShowsTheWideKeypadWhoseKeysReachTheEditor) {
    std::vector<KeypadInput> inputs;
    bool wideShown = false, wideSaved = false, compactAgain = false;
    QSize wideSize, compactSize;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(openDemo());
        ASSERT_TRUE(frame.sendCommand(42118));
        ASSERT_NE(openScoreWindowWidget(), nullptr);
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        ASSERT_TRUE(keypad->isVisible());
        ASSERT_FALSE(noteKeypad().wide());
        QObject::connect(keypad->bar(), &KeypadBar::keypadInput,
                         [&](const KeypadInput& in) { inputs.push_back(in); });

        // The toggle turns the keypad wide, resizes its window and keeps the choice.
        QTest::mouseClick(keypad->bar(), Qt::LeftButton, Qt::NoModifier,
                          keypad->bar()->buttonRect(kKeypadLayoutToggle).center());
        QApplication::processEvents();
        wideShown = noteKeypad().wide() && keypad->isVisible();
        wideSaved = appSettings().useNotaviewerKeypad;
        wideSize = keypad->bar()->size();

        // The eighth note of the wide layout (slot 27) reaches the editor.
        ASSERT_EQ(wideKeypadLayout()[27].code, 1);
        QTest::mouseClick(keypad->bar(), Qt::LeftButton, Qt::NoModifier,
                          keypad->bar()->buttonRect(kKeypadFirstCell + 27).center());

        // The toggle again brings the compact keypad back.
        QTest::mouseClick(keypad->bar(), Qt::LeftButton, Qt::NoModifier,
                          keypad->bar()->buttonRect(kKeypadLayoutToggle).center());
        QApplication::processEvents();
        compactAgain = !noteKeypad().wide() && !appSettings().useNotaviewerKeypad;
        compactSize = keypad->bar()->size();
    });
    EXPECT_TRUE(wideShown);
    EXPECT_TRUE(wideSaved);
    EXPECT_TRUE(compactAgain);
    EXPECT_GE(wideSize.width(), kWideKeypadWidth);
    EXPECT_LT(wideSize.height(), compactSize.height());
    const auto eighth = std::find_if(inputs.begin(), inputs.end(), [](const KeypadInput& in) { return in.code == 1; });
    ASSERT_NE(eighth, inputs.end());
    EXPECT_EQ(eighth->button, kKeypadFirstCell + 27);
    EXPECT_EQ(eighth->toggles[1], 1);
}

TEST_F(ButtonBarsProgram, EscapeReleasesTheKeypadsNoteValue) {
    // Esc in the score view, and in the keypad's own window, which a click
    // on it may leave active with nothing in it focused.
    const char* const targets[] = {"score view", "keypad window"};
    std::map<std::string, int> afterClick, afterEscape;
    std::map<std::string, bool> activeAfterEscape;
    int reopened = -1;
    bool activeAfterReopening = true;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(openDemo());
        ASSERT_TRUE(frame.sendCommand(42118));
        ASSERT_NE(openScoreWindowWidget(), nullptr);
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        const int quarter = kKeypadFirstCell + 8;
        Keypad& k = noteKeypad();
        for (const std::string target : targets) {
            QTest::mouseClick(keypad->bar(), Qt::LeftButton, Qt::NoModifier, keypad->bar()->buttonRect(quarter).center());
            afterClick[target] = k.buttons().buttons()[quarter].state;
            QWidget* receiver = target == "keypad window" ? static_cast<QWidget*>(keypad) : openScoreWindowWidget()->view();
            QTest::keyClick(receiver, Qt::Key_Escape);
            afterEscape[target] = k.buttons().buttons()[quarter].state;
            activeAfterEscape[target] = k.isActive(0);
        }

        // Pressed again, the score closed and made anew: the new keypad
        // starts with nothing pressed.
        QTest::mouseClick(keypad->bar(), Qt::LeftButton, Qt::NoModifier, keypad->bar()->buttonRect(quarter).center());
        openScoreWindowWidget()->close();
        QApplication::processEvents();
        ASSERT_TRUE(frame.sendCommand(42118));
        ASSERT_NE(openScoreWindowWidget(), nullptr);
        ASSERT_NE(keypadWindow(), nullptr);
        reopened = noteKeypad().buttons().buttons()[quarter].state;
        activeAfterReopening = noteKeypad().isActive(0);
    });
    for (const std::string target : targets) {
        SCOPED_TRACE(target);
        EXPECT_EQ(afterClick[target], kButtonChecked);
        EXPECT_NE(afterEscape[target], kButtonChecked);
        EXPECT_FALSE(activeAfterEscape[target]);
    }
    EXPECT_NE(reopened, kButtonChecked);
    EXPECT_FALSE(activeAfterReopening);
}

// Pictures of the bars and the keypad as the program shows them, for a
// person to look at: the folder "bars" beside the test's temporary home, or
// $CX_BAR_PICTURES.
TEST_F(ButtonBarsProgram, PicturesOfEveryBarAndOfTheKeypad) {
    const char* env = std::getenv("CX_BAR_PICTURES");
    const fs::path folder = env ? fs::path(env) : home.path() / "bars";
    fs::create_directories(folder);
    std::map<std::string, QImage> pictures;
    run([&](MainFrame& frame) {
        frame.resize(1100, 760);
        auto grab = [&](const std::string& name, QWidget* w) {
            if (!w) return;
            QApplication::processEvents();
            pictures[name] = w->grab().toImage();
            pictures[name].save(QString::fromStdString((folder / (name + ".png")).string()));
        };
        grab("main-toolbar", frame.mainToolbar());
        ASSERT_TRUE(openDemo());
        grab("wave-toolbar", waveViewWindow()->toolbar());
        // The wave view with its strip of play, stop and record buttons.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(waveViewWindow()->parentWidget())) sub->showMaximized();
        waveViewWindow()->repaint();
        grab("wave-view", waveViewWindow());
        ASSERT_TRUE(frame.sendCommand(42118));
        ScoreWindow* score = openScoreWindowWidget();
        ASSERT_NE(score, nullptr);
        grab("score-toolbar", score->toolbar());
        // The score view's strip of Play and Stop, at the view's top left.
        score->view()->repaint();
        grab("score-view", score->view());
        // The scanned page's toolbar, both ways.
        ButtonBarWidget scanned(renderUnderTest(), BarKind::ScannedPageToolbar);
        fillScannedPageToolbar(scanned, false);
        scanned.resize(scanned.sizeHint());
        grab("scanned-page-toolbar", &scanned);
        fillScannedPageToolbar(scanned, true);
        scanned.resize(scanned.sizeHint());
        grab("scanned-page-toolbar-region", &scanned);
        // The keypad with a quarter note and an accent chosen, in voice 2;
        // then the wide keypad.
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        Keypad& k = noteKeypad();
        k.setActive(0, true);
        k.setActive(6, true);
        k.setKeypadLayout(0);
        k.selectKeypadVoice(1);
        grab("keypad", keypad);
        k.setKeypadLayout(3);
        grab("keypad-articulation", keypad);
        k.setKeypadLayout(kWideLayout);
        grab("keypad-wide", keypad);
        k.setKeypadLayout(0);
    });
    for (const char* name : {"main-toolbar", "wave-toolbar", "score-toolbar", "scanned-page-toolbar",
                             "scanned-page-toolbar-region", "keypad", "keypad-articulation", "keypad-wide"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pictures.count(name));
        const QImage& image = pictures[name];
        ASSERT_FALSE(image.isNull());
        // Something is drawn on the background: more than one colour.
        std::map<QRgb, int> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ++colours[image.pixel(x, y)];
        EXPECT_GT(colours.size(), 8u);
    }
    // The keypad's client has its compact and wide sizes.
    EXPECT_GE(pictures["keypad"].width(), kCompactKeypadWidth);
    EXPECT_GE(pictures["keypad-wide"].width(), kWideKeypadWidth);
    EXPECT_LT(pictures["keypad-wide"].height(), pictures["keypad"].height());
}

}  // namespace
}  // namespace cx
