// The Input Assistant in the running program: the notification-area icon's
// menu and tooltip follow the driver and plug-in modes as the conversation
// server, the frame's close and the icon's double click switch them; in the
// back-end modes closing the main window hides it to the tray (or, where the
// desktop has no tray, keeps it in reach and says so), and only the
// immediate exit ends the program, after its save questions. Coming back
// from the tray, the next recording keeps what the user has built since.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QThread>
#include <deque>

#include "tests/support/render_under_test.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/string_table.h"
#include "app/dde_service.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/tray_icon.h"
#include "dde/dde_conversation.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::callWhileServing;

using test::QueuedUiBridge;

// Connects to the program's conversation topic and sends the text as an execute command, each step
// with a 60 second limit. A failed connection comes back as DdeReply::Failed, so callers need only
// compare the one reply. The text is held as a view, which is why the tests pass literals.
DdeReply activate(std::u16string_view text) {
    return callWhileServing([text] {
        DdeConversation c;
        if (c.connect(kProgramDdeService, "Activate", 60s) != DdeStatus::Ok) return DdeReply::Failed;
        return c.execute(text, 60s);
    });
}

// Sends the command as a fixed block of 68 bytes, room for 34 two-byte characters. Each character
// goes low byte first to an even index and the byte after it stays zero: "VstConnect" fills bytes
// 0 to 18 and the rest remains zero. This suits plain ASCII commands of at most 33 characters,
// which leaves a terminating zero.
DdeReply poke(std::u16string_view command) {
    std::vector<std::uint8_t> d(68, 0);
    for (std::size_t i = 0; i < command.size(); ++i) d[2 * i] = static_cast<std::uint8_t>(command[i]);
    return callWhileServing([d] {
        DdeConversation c;
        if (c.connect(kProgramDdeService, "System", 60s) != DdeStatus::Ok) return DdeReply::Failed;
        return c.poke("data", d, 60s);
    });
}

// Each test sets the tray availability it needs, queues its save answers and calls run() with a
// command line. The checks sit in the scenario, which works on the live frame, and in what bridge
// and asked hold once run() has returned.
class InputAssistantProgram : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        // Reports 64 GiB free for every path (1 << 36 bytes), so that recording and opening files
        // do not depend on the disk of the machine the tests run on.
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        // The tray and disk queries and the mode state are process-wide, so they are put back here
        // and do not leak into the next test.
        setSystemTrayAvailability({});
        setFreeSpaceQuery(nullptr);
        resetInputAssistantState();
        resetAppState();
    }

    // Runs the program; the scenario runs once its loop runs. The program
    // quits afterwards unless the scenario ended it.
    void run(std::string_view commandLine, const std::function<void(MainFrame&)>& scenario) {
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        // The hook is set before the Program exists and reads the pointer only when it is called,
        // so the pointer must be filled in before program.run().
        hooks.loopStarted = [&] {
            MainFrame& frame = *running->mainFrame();
            // Every question is recorded in asked, then answered from the front of answers. Once
            // that queue is empty the answer is No, so an unexpected question cannot stall a test
            // but still shows up in asked.
            frame.setSaveQuestion([this](const std::string&, const std::string& text) {
                asked.push_back(text);
                if (answers.empty()) return SaveAnswer::No;
                const SaveAnswer a = answers.front();
                answers.pop_front();
                return a;
            });
            scenario(frame);
            // A failed ASSERT leaves only the scenario, not this hook, so the program is still
            // told to quit and run() returns.
            if (!appState().quitFlag) setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run(commandLine);
    }

    test::TempHome home;
    QueuedUiBridge bridge;
    // Consumed from the front, one for each save question, so they are listed in the order the
    // questions come.
    std::deque<SaveAnswer> answers;
    std::vector<std::string> asked;
};

// The menu as it shows when it opens, and the tooltip.
struct TrayLook {
    // The fields are filled by position, both in look() and in the step table, so a new field has
    // to go into both in the same place.
    std::string midiInput;
    bool midiInputEnabled;
    bool preferencesEnabled;
    std::string application;
    bool applicationEnabled;
    std::string tooltip;
    bool windowShown;
};

// The menu is brought up to date first, as its entries are otherwise only as recent as the last
// update. The tooltip is read as it stands.
TrayLook look(MainFrame& frame) {
    InputAssistantTray* tray = inputAssistantTray();
    tray->updateMenu();
    auto text = [&](int id) { return tray->action(id)->text().toStdString(); };
    auto enabled = [&](int id) { return tray->action(id)->isEnabled(); };
    return {text(kTrayMidiInputCommand), enabled(kTrayMidiInputCommand), enabled(kTrayPreferencesCommand),
            text(kTrayApplicationCommand), enabled(kTrayApplicationCommand),
            tray->icon()->toolTip().toStdString(), frame.isVisible()};
}

TEST_F(InputAssistantProgram, TheTrayMenuAndTooltipFollowTheModes) {
    setSystemTrayAvailability([] { return true; });
    const std::string enable = loadResString(11502), disable = loadResString(11503);
    const std::string open = loadResString(11500), close = loadResString(11501);
    // The expected texts come from the same string table the program uses, so rewording a resource
    // does not break the test.
    const std::string running = loadResString(10467) + "Quillmark Cantorixon Running";
    // The steps build on each other: each starts in the mode the one before it left, so they
    // cannot be reordered or run alone.
    struct Step {
        const char* what;
        std::function<void(MainFrame&)> act;
        TrayLook expected;
    };
    run("MIDIDriver", [&](MainFrame& frame) {
        InputAssistantTray* tray = inputAssistantTray();
        ASSERT_NE(tray, nullptr);
        ASSERT_TRUE(tray->isCreated());
        // The default item is shown in bold.
        EXPECT_TRUE(tray->action(kTrayMidiInputCommand)->font().bold());
        EXPECT_FALSE(tray->action(kTrayApplicationCommand)->font().bold());
        // Two texts are accepted at the start. Whichever one is shown is kept, and every later
        // return to the driver mode must show that same one.
        const std::string driverTip = tray->icon()->toolTip().toStdString();
        EXPECT_TRUE(driverTip == loadResString(10466) || driverTip == loadResString(10469)) << driverTip;

        // The entries name the action on offer, not the state: "disable" is expected while MIDI
        // input is on, "close" while the window is open. With the window open, the MIDI input and
        // preferences entries are greyed.
        const Step steps[] = {
            {"driver start", [](MainFrame&) {}, {disable, true, true, open, true, driverTip, false}},
            {"Application", [](MainFrame&) { EXPECT_EQ(activate(u"Application"), DdeReply::Ack); },
             {enable, false, false, close, true, running, true}},
            {"close to the tray", [](MainFrame& f) { EXPECT_FALSE(f.close()); },
             {disable, true, true, open, true, driverTip, false}},
            {"double click", [](MainFrame&) { inputAssistantTray()->doubleClicked(); },
             {enable, true, true, open, true, loadResString(10688), false}},
            {"VstConnect", [](MainFrame&) { EXPECT_EQ(poke(u"VstConnect"), DdeReply::Ack); },
             {enable, false, true, open, false, loadResString(10496), false}},
            {"Application while connected", [](MainFrame&) { EXPECT_EQ(activate(u"Application"), DdeReply::Ack); },
             {enable, false, true, open, false, loadResString(10496), false}},
            // MIDI input was off when the plug-in came: it stays off.
            {"VstDisconnect", [](MainFrame&) { EXPECT_EQ(poke(u"VstDisconnect"), DdeReply::Ack); },
             {enable, true, true, open, true, loadResString(10688), false}},
            {"menu: MIDI input", [](MainFrame& f) { EXPECT_TRUE(f.sendCommand(kTrayMidiInputCommand)); },
             {disable, true, true, open, true, driverTip, false}},
            {"menu: application", [](MainFrame& f) { EXPECT_TRUE(f.sendCommand(kTrayApplicationCommand)); },
             {enable, false, false, close, true, running, true}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.act(frame);
            // Lets whatever the step posted to the event loop run before the menu, tooltip and
            // window are read.
            QApplication::processEvents();
            const TrayLook got = look(frame);
            EXPECT_EQ(got.midiInput, step.expected.midiInput);
            EXPECT_EQ(got.midiInputEnabled, step.expected.midiInputEnabled);
            EXPECT_EQ(got.preferencesEnabled, step.expected.preferencesEnabled);
            EXPECT_EQ(got.application, step.expected.application);
            EXPECT_EQ(got.applicationEnabled, step.expected.applicationEnabled);
            EXPECT_EQ(got.tooltip, step.expected.tooltip);
            EXPECT_EQ(got.windowShown, step.expected.windowShown);
        }
        // A tooltip holds at most 127 characters.
        tray->setIcon(kTrayIconApplication, std::string(200, 'x'));
        EXPECT_EQ(tray->icon()->toolTip(), QString(127, QChar('x')));
        // Puts the tooltip of the present mode back over the long text set by hand, which also
        // shows that it is worked out afresh.
        updateTrayState();
        EXPECT_EQ(tray->icon()->toolTip().toStdString(), running);
        // Back in the window, the tray input's stop no longer waits to wipe
        // the document at the next recording.
        EXPECT_FALSE(recordingState().trayInputStopped);
    });
    // The streamed text is evaluated only when the expectation fails, so front() is not reached
    // while the list is empty.
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
}

TEST_F(InputAssistantProgram, InThePluginModeCloseHidesAndOnlyTheImmediateExitEndsAfterTheSaveQuestions) {
    for (const bool trayAvailable : {true, false}) {
        SCOPED_TRACE(trayAvailable);
        // Both rounds run within one SetUp, so the state the first program left has to be cleared
        // by hand before the second starts.
        resetAppState();
        resetInputAssistantState();
        setSystemTrayAvailability([trayAvailable] { return trayAvailable; });
        asked.clear();
        answers = {SaveAnswer::Cancel, SaveAnswer::No};
        // Both start as the opposite of what is expected, so a scenario that stops early fails the
        // checks after run().
        bool quitAfterCancel = true, quitAfterNo = false;
        run("VSTPlugin", [&](MainFrame& frame) {
            // Without a tray the window stays in reach and says why.
            EXPECT_EQ(frame.isVisible(), !trayAvailable);
            EXPECT_EQ(frame.statusText() == QString::fromUtf8(kNoTrayStatusText), !trayAvailable);
            // close() returns false in both rounds, since the frame refuses to close. With a tray
            // it was hidden already; without one it must stay visible.
            EXPECT_FALSE(frame.close());
            QApplication::processEvents();
            EXPECT_EQ(frame.isVisible(), !trayAvailable);
            EXPECT_FALSE(appState().quitFlag);
            EXPECT_TRUE(inputAssistantState().vstSession);

            // Gives the exit something to ask about. The first request meets Cancel and the
            // program goes on, the second meets No and it ends. Both are acknowledged, so the quit
            // flag and not the reply tells them apart.
            setScoreSaved(false);
            EXPECT_EQ(activate(u"ImmediateExit"), DdeReply::Ack);
            quitAfterCancel = appState().quitFlag;
            EXPECT_EQ(activate(u"ImmediateExit"), DdeReply::Ack);
            quitAfterNo = appState().quitFlag;
        });
        EXPECT_FALSE(quitAfterCancel);
        EXPECT_TRUE(quitAfterNo);
        EXPECT_EQ(asked.size(), 2u);
    }
}

TEST_F(InputAssistantProgram, AnApplicationAskedToServeTheDriverShowsTheIconAndGoesToIt) {
    setSystemTrayAvailability([] { return true; });
    run("", [&](MainFrame& frame) {
        // Plain application use has no icon.
        InputAssistantTray* tray = inputAssistantTray();
        // The tray object exists in plain application use too; only its icon is not created yet.
        // The same pointer is used again after the switch.
        ASSERT_NE(tray, nullptr);
        EXPECT_FALSE(tray->isCreated());
        EXPECT_TRUE(frame.isVisible());

        EXPECT_EQ(activate(u"MIDIDriver"), DdeReply::Ack);
        QApplication::processEvents();
        EXPECT_FALSE(inputAssistantState().startedAsApplication);
        ASSERT_TRUE(tray->isCreated());
        EXPECT_TRUE(tray->icon()->isVisible());
        EXPECT_FALSE(frame.isVisible());
        EXPECT_FALSE(inputAssistantState().mainWindowOpen);
        EXPECT_TRUE(inputAssistantState().midiInputActive);
        EXPECT_FALSE(appState().quitFlag);

        // The plug-in may now connect; "Application" is refused while it is.
        EXPECT_EQ(poke(u"VstConnect"), DdeReply::Ack);
        EXPECT_TRUE(inputAssistantState().vstSession);
        // The reply is Ack even though the window stays hidden, so the refusal has to be read from
        // the window itself.
        EXPECT_EQ(activate(u"Application"), DdeReply::Ack);
        EXPECT_FALSE(frame.isVisible());
        EXPECT_EQ(poke(u"VstDisconnect"), DdeReply::Ack);
        // "Activate" opens the window as "Application" does, in any case.
        EXPECT_EQ(activate(u"ACTIVATE"), DdeReply::Ack);
        EXPECT_TRUE(frame.isVisible());
        EXPECT_TRUE(inputAssistantState().mainWindowOpen);
    });
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
}

TEST_F(InputAssistantProgram, APluginThatConnectsWhileTheApplicationIsInUseIsToldOnce) {
    run("", [&](MainFrame& frame) {
        // Unlike in the test above, nothing has asked this application to serve the driver, so the
        // connection is turned down and no plug-in session begins.
        EXPECT_EQ(poke(u"VstConnect"), DdeReply::NotProcessed);
        EXPECT_FALSE(inputAssistantState().vstSession);
        EXPECT_TRUE(frame.isVisible());
    });
    ASSERT_EQ(bridge.boxes().size(), 1u);
    EXPECT_EQ(bridge.texts()[0], loadResString(11504));
}

TEST_F(InputAssistantProgram, GoingToTheTrayAsksTheSaveQuestionsAndACancelKeepsTheWindow) {
    setSystemTrayAvailability([] { return true; });
    run("MIDIDriver", [&](MainFrame& frame) {
        // The program starts in the driver mode with its window hidden, so the window is opened
        // first to have something to close.
        EXPECT_EQ(activate(u"Application"), DdeReply::Ack);
        ASSERT_TRUE(frame.isVisible());
        // A melody opened in the window.
        queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
        drainOpenQueue(renderUnderTest());
        // Opening the wave file goes on after the queue is drained. The notes are complete only
        // when the feed has stopped and the audio input is free again.
        ASSERT_TRUE(test::serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 120s));
        ASSERT_GT(currentTrackRecord().noteCount, 0u);
        // Edited since.
        setDocumentSavedState(false);
        answers = {SaveAnswer::Cancel};
        // close() returns false for Cancel and for No alike. What differs is whether the window is
        // still visible and whether MIDI input has become active.
        EXPECT_FALSE(frame.close());
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_TRUE(frame.isVisible());
        EXPECT_TRUE(inputAssistantState().mainWindowOpen);
        EXPECT_FALSE(inputAssistantState().midiInputActive);
        EXPECT_GT(currentTrackRecord().noteCount, 0u);

        answers = {SaveAnswer::No};
        EXPECT_FALSE(frame.close());
        EXPECT_EQ(asked.size(), 2u);
        EXPECT_FALSE(frame.isVisible());
        EXPECT_FALSE(inputAssistantState().mainWindowOpen);
        EXPECT_TRUE(inputAssistantState().midiInputActive);
        EXPECT_FALSE(appState().quitFlag);
    });
}

TEST_F(InputAssistantProgram, TheTraysExitSwitchesMidiInputOffFirstThenEndsTheProgram) {
    setSystemTrayAvailability([] { return true; });
    bool ended = false;
    run("MIDIDriver", [&](MainFrame& frame) {
        ASSERT_TRUE(inputAssistantState().midiInputEnabled);
        EXPECT_TRUE(frame.sendCommand(kTrayExitCommand));
        EXPECT_FALSE(inputAssistantState().midiInputEnabled);
        EXPECT_FALSE(inputAssistantState().midiInputActive);
        // The command switches MIDI input off at once but leaves the quit flag unset. The flag
        // follows later, which is why the loop is served until it appears.
        EXPECT_FALSE(appState().quitFlag);
        ended = test::serveUntil([] { return appState().quitFlag.load() != 0; }, 60s);
    });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace cx
