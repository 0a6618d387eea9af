/*
 * Runs the program's start-up, loop and shutdown inside the test process and checks the order of
 * the named steps, the message boxes and the state left behind. Hooks replace the bridge, record
 * the steps and act once the loop runs; something in the loop hook must lead to the quit flag, or
 * run() would not return. Most cases go through runProgram, while those that need the live Program
 * build it themselves and fill a pointer before calling run(). The application state is shared by
 * the whole process, so the fixture resets it around each test. The mode table at the end needs no
 * running program.
 */
#include "tests/support/render_under_test.h"
#include "app/program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/string_table.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/splash_window.h"
#include "common/app_settings.h"
#include "score/score_document.h"
#include "app/program_mode.h"
#include "platform/disk_space.h"
#include "exchange/score_backup.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_open.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
protected:
    // These states outlive a single test, so each test starts by clearing what an earlier one may
    // have left.
    void SetUp() override {
        resetAppState();
        resetInputAssistantState();
        // A restored backup leaves the document unsaved for the next run.
        resetProjectDocument();
        // Reports 8 GB (1 << 33 bytes) free whatever the machine has. That is above the 4 MB
        // threshold, so the disk-space step shows no box in tests that are not about it.
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 33); });
    }
    void TearDown() override {
        setFreeSpaceQuery(nullptr);
        resetAppState();
    }

    // Runs the program to its end; the loop is told to quit as soon as it runs.
    int runProgram(const std::string& commandLine, ProgramHooks hooks = {}) {
        hooks.bridge = &bridge;
        // The caller's trace is copied out before hooks.trace is replaced, and the wrapper keeps
        // its own copy. The step is recorded first, so a caller's trace already finds it in the
        // list.
        auto userTrace = hooks.trace;
        hooks.trace = [this, userTrace](std::string_view name) {
            trace.emplace_back(name);
            if (userTrace) userTrace(name);
        };
        // A test that passes its own loopStarted takes over ending the loop, by setting the quit
        // flag or by closing the main window.
        if (!hooks.loopStarted) hooks.loopStarted = [] { setQuitFlag(0); };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        return program.run(commandLine);
    }

    bool traced(const std::string& name) const { return std::find(trace.begin(), trace.end(), name) != trace.end(); }
    // A name that was not traced gives trace.size(), which is greater than any real position. "a
    // before b" would then hold with b missing, so presence needs its own check with traced().
    std::ptrdiff_t position(const std::string& name) const {
        return std::find(trace.begin(), trace.end(), name) - trace.begin();
    }

    // The contents are plain words, as the tests look at which steps run and whether the files
    // remain, not at what is restored. The folder has to be made first, because the home is fresh
    // and start-up has not run yet.
    void createBackups() {
        fs::create_directories(sharedFolderPath());
        std::ofstream(sharedFolderPath() / "_BackupFile_") << "score";
        std::ofstream(sharedFolderPath() / "_CXBackupFile_") << "tracks";
    }
    fs::path sharedFolderPath() const { return home.dataHome() / "Quillmark" / "Quillmark Shared"; }

    test::TempHome home;
    test::RecordingUiBridge bridge;
    std::vector<std::string> trace;
};

TEST_F(ProgramTest, StartsLoopsAndShutsDownInTheSpecifiedOrder) {
    EXPECT_EQ(runProgram(""), 0);
    // The whole list is compared, so a step that is added, dropped or moved fails here. "loop"
    // divides start-up from shutdown. The settings are written before the buffers are freed, and
    // the service that is set up first is released last.
    const std::vector<std::string> expected = {
        "dde", "graphics", "cores", "mode", "folders", "resource-folder", "user-folders", "backup-offer", "com",
        "read-general-settings", "read-track-general-settings", "colour-tables", "os-version", "event-claims",
        "read-global-settings", "read-track-global-settings", "main-window", "common-controls", "handle-slots",
        "splash", "empty-score", "playback-port", "disk-space", "score-state", "capture-event", "track-audio",
        "drop-files", "open-queue", "loop", "stop-input", "close-capture-event", "score-cleanup", "write-global-settings",
        "write-general-settings", "write-track-global-settings", "write-track-general-settings", "free-buffers",
        "track-audio-shutdown", "com-uninit", "windows", "dde-uninit"};
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(appState().startupDone);
    EXPECT_TRUE(bridge.boxes().empty());
    // The user's folder tree exists after start-up.
    for (const char* sub : {"Saved", "PDF", "Transfers", "VST"}) EXPECT_TRUE(fs::is_directory(sharedFolderPath() / sub));
}

TEST_F(ProgramTest, ASocketFolderTooDeepForTheServiceIsNamedInTheProgramsWindow) {
    test::ScopedEnv env;
    // A local socket's address holds about a hundred characters, 108 bytes on Linux. This folder
    // name alone has 120, so the path is too long wherever the home lies, while still being a
    // valid folder name.
    const fs::path deep = home.path() / std::string(120, 'd');
    fs::create_directories(deep);
    env.set("XDG_RUNTIME_DIR", deep.string());
    bool frameShown = false;
    ProgramHooks hooks;
    // "common-controls" is the step right after "main-window", so a box already recorded here was
    // shown no later than the creation of the window.
    hooks.trace = [&](std::string_view name) {
        if (name == "common-controls") frameShown = !bridge.boxes().empty();
    };
    EXPECT_EQ(runProgram("", hooks), 0);
    ASSERT_EQ(bridge.boxes().size(), 1u);
    const std::string text = bridge.boxes()[0].text;
    EXPECT_NE(text.find((deep / "cantorixon-dde").string()), std::string::npos) << text;
    EXPECT_NE(text.find("too long"), std::string::npos) << text;
    EXPECT_NE(text.find("XDG_RUNTIME_DIR"), std::string::npos) << text;
    EXPECT_TRUE(frameShown);  // told once the main window is there
    EXPECT_TRUE(traced("loop"));  // the program runs on without its service
}

TEST_F(ProgramTest, StartupDoneIsSetOnlyWhenTheQueueIsOpened) {
    // Starts as true, so the test also fails if the "drop-files" step is not reached.
    bool doneBeforeQueue = true;
    ProgramHooks hooks;
    hooks.trace = [&](std::string_view name) {
        if (name == "drop-files") doneBeforeQueue = appState().startupDone;
    };
    runProgram("", hooks);
    EXPECT_FALSE(doneBeforeQueue);
    EXPECT_TRUE(appState().startupDone);
}

TEST_F(ProgramTest, TheSplashStepRunsOnlyInTheOrdinaryMode) {
    runProgram("MIDIDriver");
    EXPECT_FALSE(traced("splash"));
}

TEST_F(ProgramTest, AFailedGraphicsStartRefusesWithItsMessageAndTearsNothingDown) {
    ProgramHooks hooks;
    // run() still returns 0 here, so the trace is what tells the refusal from a normal run. Even
    // "dde-uninit" is absent, although "dde" has run.
    hooks.startGraphics = [] { return false; };
    EXPECT_EQ(runProgram("", hooks), 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"dde", "graphics"}));
    ASSERT_EQ(bridge.boxes().size(), 1u);
    EXPECT_EQ(bridge.boxes()[0].kind, MessageKind::Error);
    EXPECT_EQ(bridge.boxes()[0].text,
              "The graphics system cannot be started. Please ensure that the Qt 6 platform plugins are installed "
              "(see QT_QPA_PLATFORM), or try reinstalling. This program will now exit.");
}

TEST_F(ProgramTest, AFailedComponentInitialisationSkipsTheLoopButRunsTheShutdown) {
    ProgramHooks hooks;
    hooks.initComponentModel = [] { return false; };
    bool loopRan = false;
    // Sets the quit flag although the loop should not start: if it did, the test would fail on
    // loopRan instead of hanging.
    hooks.loopStarted = [&] {
        loopRan = true;
        setQuitFlag(0);
    };
    runProgram("", hooks);
    EXPECT_FALSE(loopRan);
    EXPECT_FALSE(traced("loop"));
    // Start-up still finishes (the main window exists) and shutdown writes the settings.
    EXPECT_TRUE(traced("main-window"));
    EXPECT_TRUE(traced("open-queue"));
    EXPECT_TRUE(traced("write-general-settings"));
    EXPECT_TRUE(traced("dde-uninit"));
    EXPECT_TRUE(bridge.sawText("COM could not be initialized - This program will now exit"));
}

// One amount of free space and the boxes it must bring: refused stands for text 10015, warned for
// text 10017. An empty freeBytes means that the query could not tell.
struct SpaceCase {
    std::optional<std::uint64_t> freeBytes;
    bool refused;
    bool warned;
};

// GoogleTest finds this function by the argument's type and prints the case with it, instead of
// dumping the bytes of the struct.
void PrintTo(const SpaceCase& c, std::ostream* os) {
    if (c.freeBytes) *os << *c.freeBytes << " bytes free";
    else *os << "free space unknown";
}

class DiskSpaceTest : public ProgramTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(DiskSpaceTest, ThresholdsOfOneAndFourMegabytes) {
    const SpaceCase c = GetParam();
    // Replaces the 8 GB answer from SetUp. The case is captured by value because the query stays
    // installed until TearDown, after this function's locals are gone.
    setFreeSpaceQuery([c](const fs::path&) { return c.freeBytes; });
    runProgram("");
    EXPECT_EQ(bridge.sawText(loadResString(10015)), c.refused);
    EXPECT_EQ(bridge.sawText(loadResString(10017)), c.warned);
    // A refusal returns at once: no loop and no shutdown step.
    EXPECT_EQ(traced("loop"), !c.refused);
    EXPECT_EQ(traced("close-capture-event"), !c.refused);
}

// Each limit is tried on both sides: 1,048,575 bytes refuse and 1,048,576 warn; 4,194,303 still
// warn and 4,194,304 pass. The last case guards against cutting the amount to 32 bits, which would
// leave 100 bytes of 4 GB + 100 and refuse.
INSTANTIATE_TEST_SUITE_P(
    Program, DiskSpaceTest,
    ::testing::Values(SpaceCase{0x100000 - 1, true, false}, SpaceCase{0x100000, false, true},
                      SpaceCase{0x400000 - 1, false, true}, SpaceCase{0x400000, false, false},
                      SpaceCase{std::nullopt, false, false},                 // unknown passes
                      SpaceCase{0x100000000ull + 100, false, false}));        // 4 GB and more passes

TEST_F(ProgramTest, BackupOfferAnsweredNoDeletesBothBackupsBeforeTheComponentLayerStarts) {
    createBackups();
    bridge.queueAnswers({kAnswerNo});
    bool scoreLeft = true, trackLeft = true;
    ProgramHooks hooks;
    hooks.trace = [&](std::string_view name) {
        // The files are looked at when "com" begins, the step after "backup-offer". A check after
        // the run could not tell a deletion at the offer from one during shutdown.
        if (name == "com") {
            scoreLeft = fs::exists(sharedFolderPath() / "_BackupFile_");
            trackLeft = fs::exists(sharedFolderPath() / "_CXBackupFile_");
        }
    };
    runProgram("", hooks);
    ASSERT_FALSE(bridge.boxes().empty());
    EXPECT_EQ(bridge.boxes()[0].kind, MessageKind::Question);
    EXPECT_EQ(bridge.boxes()[0].text, loadResString(10081));
    EXPECT_FALSE(scoreLeft);
    EXPECT_FALSE(trackLeft);
    EXPECT_FALSE(traced("restore-track-backup"));
    EXPECT_FALSE(traced("recover-score-backup"));
}

TEST_F(ProgramTest, BackupOfferAnsweredYesRecoversAndForcesTheOrdinaryMode) {
    createBackups();
    bridge.queueAnswers({kAnswerYes});
    // On its own this command line selects the plug-in mode, with MIDI input on and the main
    // window flag off. The opposite flags below, and the splash step, therefore come from the
    // answer Yes.
    runProgram("VSTPlugin");
    EXPECT_TRUE(traced("restore-track-backup"));
    EXPECT_TRUE(traced("recover-score-backup"));
    EXPECT_LT(position("restore-track-backup"), position("recover-score-backup"));
    EXPECT_LT(position("recover-score-backup"), position("open-queue"));
    EXPECT_TRUE(inputAssistantState().startedAsApplication);
    EXPECT_TRUE(inputAssistantState().mainWindowOpen);
    EXPECT_FALSE(inputAssistantState().midiInputEnabled);
    EXPECT_TRUE(traced("splash"));
}

TEST_F(ProgramTest, NoBackupNoQuestion) {
    runProgram("");
    EXPECT_TRUE(bridge.boxes().empty());
}

TEST_F(ProgramTest, AQuitRequestFromAnotherThreadEndsTheLoop) {
    ProgramHooks hooks;
    // The flag is set by a thread other than the loop's, and the loop has to notice it. If it did
    // not, runProgram would not return, so reaching the check is already part of the test.
    hooks.loopStarted = [] { std::thread([] { setQuitFlag(0); }).detach(); };
    runProgram("", hooks);
    EXPECT_TRUE(traced("dde-uninit"));
}

TEST_F(ProgramTest, AWorkerThreadsCallsRunOnTheUserInterfaceThreadAlsoWithAScriptedBridge) {
    // Widgets may be touched on the user-interface thread only: what a
    // worker (the wave feed finishing a track) runs through the bridge is
    // handed to that thread, also when a scripted bridge answers the boxes.
    bool workerCountsAsUiThread = true;
    bool ranOnUiThread = false;
    ProgramHooks hooks;
    hooks.loopStarted = [&] {
        std::atomic<bool> done{false};
        // runAndWait holds the worker until the user-interface thread has run the call. This
        // thread must therefore keep processing events until done is set; joining at once would
        // leave both threads waiting for each other.
        std::thread worker([&] {
            workerCountsAsUiThread = uiBridge().isUiThread();
            uiBridge().runAndWait([&] { ranOnUiThread = QThread::currentThread() == qApp->thread(); });
            uiBridge().messageBox(MessageKind::Error, "Worker", "A box asked for by a worker");
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        worker.join();
        setQuitFlag(0);
    };
    runProgram("", hooks);
    EXPECT_FALSE(workerCountsAsUiThread);
    EXPECT_TRUE(ranOnUiThread);
    EXPECT_TRUE(bridge.sawText("A box asked for by a worker"));
}

TEST_F(ProgramTest, AQuitRequestWhileAudioOpensEndsTheInputBeforeTheShutdown) {
    // A signal ends the loop while a wave is being read: the reading stops
    // and its thread ends before the modules it uses are shut down, and the
    // shutdown still saves what it saves (the training database).
    bool opening = false;
    ProgramHooks hooks;
    hooks.loopStarted = [&] {
        queueDocument(fs::absolute(test::dataDir() / "demo/demo_melody.wav"));
        drainOpenQueue(renderUnderTest());
        // Taken right before the quit request, to prove that the reading was still under way. Had
        // it already ended, the checks after the run would say nothing about stopping it.
        opening = waveFeedRunning();
        setQuitFlag(0);
    };
    EXPECT_EQ(runProgram("", hooks), 0);
    EXPECT_TRUE(opening);
    EXPECT_FALSE(waveFeedRunning());
    EXPECT_TRUE(fs::exists(sharedFolderPath() / "Default.ihg"));
    // The fixture's SetUp and TearDown do not reset these states, so what the opened wave left in
    // them is cleared here for the tests that follow.
    resetInputFeedState();
    resetWaveOpenState();
    resetTrackDocument();
}

TEST_F(ProgramTest, ClosingTheMainWindowEndsTheProgramCleanly) {
    ProgramHooks hooks;
    Program* running = nullptr;
    hooks.bridge = &bridge;
    hooks.trace = [this](std::string_view name) { trace.emplace_back(name); };
    hooks.loopStarted = [&] { running->mainFrame()->close(); };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    // The hooks hold a reference to this pointer and use it once the loop runs, so it must be set
    // between the construction and run().
    running = &program;
    program.run("");
    EXPECT_TRUE(appState().quitFlag);
    EXPECT_TRUE(traced("dde-uninit"));
}

TEST_F(ProgramTest, CancellingTheSaveQuestionKeepsTheProgramRunning) {
    ProgramHooks hooks;
    Program* running = nullptr;
    std::vector<std::string> asked;
    bool keptRunning = false;
    hooks.bridge = &bridge;
    hooks.trace = [this](std::string_view name) { trace.emplace_back(name); };
    hooks.loopStarted = [&] {
        MainFrame* frame = running->mainFrame();
        frame->setSaveQuestion([&](const std::string&, const std::string& text) {
            asked.push_back(text);
            return SaveAnswer::Cancel;
        });
        // An unsaved score makes the close ask. The scripted Cancel must leave the frame visible
        // and the quit flag unset, which is noted before the second close. With the score marked
        // as saved, that close goes through without asking, so asked holds one text.
        setScoreSaved(false);
        frame->close();
        keptRunning = frame->isVisible() && !appState().quitFlag;
        setScoreSaved(true);
        frame->close();
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
    EXPECT_EQ(asked, std::vector<std::string>{"Would you like to save your created score?"});
    EXPECT_TRUE(keptRunning);
    EXPECT_TRUE(appState().quitFlag);
    // The placement left at the close is what shutdown writes.
    EXPECT_EQ(appSettings().mainWindowPosition.length, 44);
}

TEST_F(ProgramTest, TheSplashWindowFollowsItsSetting) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        // SetUp runs once for both passes. Without this reset the quit flag of the first pass
        // would still be set in the second, and the cleared trace keeps the first pass's "splash"
        // from being found again.
        resetAppState();
        trace.clear();
        ProgramHooks hooks;
        Program* running = nullptr;
        bool splashShown = false;
        hooks.bridge = &bridge;
        // The setting as read at start-up.
        hooks.trace = [&](std::string_view name) {
            trace.emplace_back(name);
            // "handle-slots" comes after the steps that read the settings and right before
            // "splash". Set any earlier, the value could be overwritten by the reading.
            if (name == "handle-slots") appSettings().splashScreen = on;
        };
        hooks.loopStarted = [&] {
            // The window may not exist when the setting is off, so the pointer is tested before
            // isVisible() is called.
            splashShown = running->splashWindow() && running->splashWindow()->isVisible();
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
        EXPECT_EQ(splashShown, on);
        EXPECT_EQ(traced("splash"), on);
        EXPECT_EQ(program.splashWindow(), nullptr);  // gone with the windows at shutdown
    }
}

struct ModeCase {
    const char* commandLine;
    ProgramMode mode;
    bool startedAsApplication, midiInputEnabled, mainWindowOpen, vstSession;
};

TEST(ProgramMode, TheWholeCommandLineWithoutCaseSelectsTheMode) {
    // The comparison ignores case but takes the line whole and untrimmed: a leading space, a
    // further word or a missing last letter all fall back to the ordinary mode, as does a file
    // name.
    const ModeCase cases[] = {
        {"VSTPlugin", ProgramMode::VstPlugin, false, true, false, true},
        {"VSTPLUGIN", ProgramMode::VstPlugin, false, true, false, true},
        {"vstplugin", ProgramMode::VstPlugin, false, true, false, true},
        {"MIDIDriver", ProgramMode::MidiDriver, false, true, false, false},
        {"mididriver", ProgramMode::MidiDriver, false, true, false, false},
        {"", ProgramMode::Application, true, false, true, false},
        {"VSTPlugin x", ProgramMode::Application, true, false, true, false},
        {" VSTPlugin", ProgramMode::Application, true, false, true, false},
        {"VSTPlugi", ProgramMode::Application, true, false, true, false},
        {"song.wav", ProgramMode::Application, true, false, true, false},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // Clears the flags of the case before, so that each expected flag is the result of this
        // case's applyProgramMode.
        resetInputAssistantState();
        const ProgramMode mode = programModeFromCommandLine(c.commandLine);
        EXPECT_EQ(mode, c.mode);
        applyProgramMode(mode);
        const InputAssistantState& s = inputAssistantState();
        EXPECT_EQ(s.startedAsApplication, c.startedAsApplication);
        EXPECT_EQ(s.midiInputEnabled, c.midiInputEnabled);
        EXPECT_EQ(s.mainWindowOpen, c.mainWindowOpen);
        EXPECT_EQ(s.vstSession, c.vstSession);
    }
}

}  // namespace
}  // namespace cx
