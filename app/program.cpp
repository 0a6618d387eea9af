#include "app/program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <array>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <system_error>

#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/message_boxes.h"
#include "common/settings_store.h"
#include "common/string_table.h"
#include "app/dde_service.h"
#include "interface/event_claims.h"
#include "app/dialog_title_width.h"
#include "app/modal_focus.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/playback_commands.h"
#include "app/program_mode.h"
#include "app/qt_ui_bridge.h"
#include "app/qt_ui_state.h"
#include "app/score_window_setup.h"
#include "app/service_composition.h"
#include "app/splash_window.h"
#include "app/track_document_setup.h"
#include "exchange/free_disk_space.h"
#include "app/score_send_threads.h"
#include "platform/com.h"
#include "platform/processor.h"
#include "playback/playback_port.h"
#include "render/colour_tables.h"
#include "render/music_glyph_table.h"
#include "exchange/score_backup.h"
#include "render/render_state.h"
#include "app/preferences_dialog.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "trackdoc/capture_step.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/wave_feed.h"

namespace cx {

namespace {
constexpr const char* kGraphicsRefusal =
    "The graphics system cannot be started. Please ensure that the Qt 6 platform plugins are installed (see "
    "QT_QPA_PLATFORM), or try reinstalling. This program will now exit.";
constexpr const char* kOtherInstanceSilent =
    "Quillmark Cantorixon is running already, but it does not answer, so this copy cannot hand its work over to it "
    "and ends. Please end the other copy, then start the program again";
constexpr const char* kServiceNotOffered =
    "Other programs and the launcher cannot hand documents or commands to Quillmark Cantorixon, because its "
    "service is not offered: ";
// How long a second instance waits for the first one, still starting, to
// take its command line.
constexpr std::chrono::milliseconds kHandOverPatience{120000};
constexpr int kTextStyleCount = 33;
constexpr std::uint32_t kOneMegabyte = 0x100000;
constexpr std::uint32_t kFourMegabytes = 0x400000;
// The longest wait for running input to end at shutdown.
constexpr qint64 kInputStopLimitMs = 60000;

// A quit request (a signal, or a request from another thread) ends the loop
// without the main window's refusal while audio is recorded or opened. The
// input is asked to stop and its feed thread is waited for before anything
// it uses is torn down; the calls it makes to this thread meanwhile are
// served.
void stopRunningInput() {
    if (!waveFeedRunning()) return;
    InputFeedState& s = inputFeedState();
    if (s.captureActive) {
        CXStopCapturingWave();
    } else {
        s.stopRequested = true;
        releaseWaveFeedThread();
    }
    QElapsedTimer waited;
    waited.start();
    while (!waitForWaveFeedEnd(std::chrono::milliseconds(20)) && waited.elapsed() < kInputStopLimitMs)
        processEventsWithoutInput();
}

// Puts windows that were just shown on the screen at once, before the slow
// steps of start-up hold the event loop up: the window system's events (but
// no user input) are taken until each window can be drawn, for at most a
// second, and then each is drawn.
void paintShownWindowsNow(std::initializer_list<QWidget*> widgets) {
    auto drawable = [&] {
        for (QWidget* w : widgets) {
            if (w && w->isVisible() && (!w->windowHandle() || !w->windowHandle()->isExposed())) return false;
        }
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    processEventsWithoutInput();
    while (!drawable() && waited.elapsed() < 1000) {
        QThread::msleep(2);
        processEventsWithoutInput();
    }
    for (QWidget* w : widgets) {
        if (w && w->isVisible()) w->repaint();
    }
    processEventsWithoutInput();
}

bool defaultStartGraphics() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::primaryScreen() != nullptr;
}
}  // namespace

Program::Program(ProgramHooks hooks)
    : hooks_(std::move(hooks)),
      ownRender_(hooks_.render ? nullptr : std::make_unique<RenderState>()),
      rs_(hooks_.render ? *hooks_.render : *ownRender_) {
    if (ownRender_) installPageDrawingServices(rs_, scoreModel());
    if (!hooks_.startGraphics) hooks_.startGraphics = defaultStartGraphics;
    if (!hooks_.initComponentModel) hooks_.initComponentModel = comInitialize;
}

Program::~Program() {
    dde_.reset();
    delete splash_.data();
    if (uiState_) {
        uiState_->setStatusSink(nullptr);
        uiState_->setStatusTimeSink(nullptr);
    }
    mainFrame_.reset();
    uiState_.reset();
    if (bridge_) setUiBridge(hooks_.bridge);
}

SplashWindow* Program::splashWindow() const { return splash_.data(); }

void Program::step(std::string_view name) {
    if (hooks_.trace) hooks_.trace(name);
}

int Program::run(std::string_view commandLine) {
    if (startup(commandLine) == StartResult::Refused) return 0;
    int code = 0;
    if (!appState().quitFlag) code = mainLoop();
    shutdown();
    return code;
}

Program::StartResult Program::startup(std::string_view commandLine) {
    AppCoreState& app = appState();
    InputAssistantState& modes = inputAssistantState();

    // The conversation server. Requests that arrive before the end of
    // start-up only queue their documents. When another instance serves,
    // this one hands its command line over to it and ends, so that one
    // instance gets every request; when that instance does not answer, the
    // user is told and this one ends too. A service that cannot be offered
    // for another reason is told in the main window once it is there.
    app.startupDone = false;
    step("dde");
    dde_ = std::make_unique<ProgramDdeService>(rs_, [this] { return mainFrame_.get(); });
    DdeStatus served = dde_->registerService();
    std::string serviceProblem;
    DdeStatus handOver = DdeStatus::Ok;
    if (served == DdeStatus::AlreadyRegistered) {
        step("hand-over");
        bool registered = false;
        handOver = handOverToRunningProgram(commandLine, *dde_, kHandOverPatience, registered);
        if (handOver == DdeStatus::Ok && !registered) {
            dde_.reset();
            return StartResult::Refused;
        }
        served = registered ? DdeStatus::Ok : served;
    }
    if (served != DdeStatus::Ok) {
        serviceProblem = dde_->problem();
        dde_.reset();
    }

    // The graphics platform.
    step("graphics");
    if (!hooks_.startGraphics()) {
        showErrorText(kGraphicsRefusal);
        return StartResult::Refused;
    }

    // The program's user-interface bridge, owned here for the program's run.
    // A bridge given by the caller answers the boxes; the calls of worker
    // threads are still handed to this thread, as in any run.
    bridge_ = std::make_unique<QtUiBridge>();
    if (hooks_.bridge) bridge_->answerWith(hooks_.bridge);
    setUiBridge(bridge_.get());
    // Key state, cursor, beep and status text for the helpers below the UI.
    uiState_ = std::make_unique<QtUiState>();

    if (served == DdeStatus::AlreadyRegistered) {
        showErrorText(std::string(kOtherInstanceSilent) + " (" + ddeStatusText(handOver) + ").");
        return StartResult::Refused;
    }

    // Processor cores and the program mode.
    step("cores");
    app.processorCoreCount = countProcessorCores();
    step("mode");
    applyProgramMode(programModeFromCommandLine(commandLine));

    // The data folder and the user's folder tree.
    step("folders");
    app.dataFolder = installedDataFolder();
    if (auto appData = getAppDataFolder()) app.makerAppDataFolder = *appData / "Quillmark";
    step("resource-folder");
    findResourceFolder();
    step("user-folders");
    createUserFolders();
    removeSaveLeftoversFromOwnFolders();

    // Crash-recovery offer.
    step("backup-offer");
    std::error_code ec;
    const bool scoreBackup = std::filesystem::exists(scoreBackupPath(), ec);
    const bool trackBackup = std::filesystem::exists(crashBackupPath(), ec);
    if (scoreBackup || trackBackup) {
        // The question names the documents the backups hold.
        std::string offer = loadResString(10081);
        for (const std::string& name : {scoreBackup ? scoreBackupDocumentName() : std::string(),
                                        trackBackup ? crashBackupDocumentName() : std::string()})
            if (!name.empty()) offer += "\n\n" + name;
        if (askYesNo(offer) == kAnswerYes) {
            modes.startedAsApplication = true;
            modes.midiInputEnabled = false;
            modes.mainWindowOpen = true;
            recoverScoreBackup_ = scoreBackup;
            recoverTrackBackup_ = trackBackup;
        } else {
            deleteBackupFile();
            deleteCrashBackup();
        }
    }

    // The component-object layer.
    step("com");
    comInitialised_ = hooks_.initComponentModel();
    if (!comInitialised_) {
        showInfoMessage(10419);
        setQuitFlag(0);
    }

    // The service slots of the road from audio to score, filled before the
    // settings are read so that what the settings set (the document's time
    // signature) reaches the parts that act on it.
    composeRoadServices(rs_);

    // General settings of the core, then of the track document.
    step("read-general-settings");
    readGeneralSettings();
    step("read-track-general-settings");
    loadGeneralSettings();

    // Colour tables and drawing state (true colour: no palette to build).
    step("colour-tables");
    initColourTables(rs_);
    takeDrawingSettings(rs_);

    // Optional window-system calls and the event-claim table.
    step("os-version");
    step("event-claims");
    resetEventClaims();

    // Global settings of the core, then of the track document.
    step("read-global-settings");
    readGlobalSettings();
    step("read-track-global-settings");
    loadGlobalSettings();
    // What the settings store found wrong with its files, told once.
    tellSettingsFileNotices();

    // The main window: menus, accelerators, icons, toolbar and status
    // bar, placed as it was left (or hidden in the plug-in and driver modes).
    step("main-window");
    mainFrame_ = std::make_unique<MainFrame>(rs_);
    if (bridge_) bridge_->setOwner(mainFrame_.get());
    uiState_->setStatusSink([frame = mainFrame_.get()](const std::string& text) {
        frame->setStatusText(QString::fromStdString(text));
    });
    uiState_->setStatusTimeSink([frame = mainFrame_.get()](const std::string& text) {
        frame->setStatusTimeText(QString::fromStdString(text));
    });
    mainFrame_->place();
    if (!serviceProblem.empty()) {
        paintShownWindowsNow({mainFrame_.get()});
        showInfoText(std::string(kServiceNotOffered) + serviceProblem + ".");
    }
    // The service slots of the windows, stage by stage.
    composeWindowServices(*mainFrame_, rs_);
    fitDialogsToTheirTitles(mainFrame_.get());
    returnKeysAfterModalDialogs(mainFrame_.get());
    step("common-controls");

    // Handle slots and the splash window.
    step("handle-slots");
    if (appSettings().splashScreen && modes.startedAsApplication) {
        step("splash");
        splash_ = SplashWindow::showFor();
    }
    // The frame and the splash appear now, not when the loop first runs.
    paintShownWindowsNow({mainFrame_.get(), splash_.data()});

    // The empty score document.
    step("empty-score");
    initialiseEmptyScore();

    // Free disc space of the shared folder's drive.
    step("disk-space");
    const std::uint32_t freeSpace = getFreeDiskSpace();
    if (freeSpace < kOneMegabyte) {
        showInfoMessage(10015);
        return StartResult::Refused;
    }
    if (freeSpace < kFourMegabytes) showInfoMessage(10017);

    // Page folders, the saved score and its commands.
    step("score-state");
    clearPageTempDirs();
    setScoreSaved(true);
    updateScoreCommandStates();

    // The capture notification event, whose signal runs the capture step
    // on the user-interface thread between input events.
    step("capture-event");
    app.captureEvent = std::make_shared<AutoResetEvent>();

    // The track and audio module, dropped files, backups.
    step("track-audio");
    startTrackAudio(recoverTrackBackup_);
    step("drop-files");
    mainFrame_->setAcceptDrops(true);
    if (recoverTrackBackup_) {
        step("restore-track-backup");
        restoreCrashBackup();
    }
    if (recoverScoreBackup_) {
        step("recover-score-backup");
        recoverBackupFile();
        openScoreWindow(rs_);
    }

    // The crash backup is written now and then from here on.
    startCrashBackupTimer(*mainFrame_);

    // Documents queued during start-up are opened now.
    app.startupDone = true;
    step("open-queue");
    drainOpenQueue(rs_);
    return StartResult::Continue;
}

void Program::initialiseEmptyScore() {
    if (!allocScoreWorkBuffers()) {
        setQuitFlag(0);
    }
    clearScoreDocument();
    resetScoreViewState();
    setScoreSaved(false);
    updateScoreViewLayout(1);
    initSymbolTemplates();
    updateScoreCommandStates();
    initMusicGlyphTable(rs_.glyphTable);
    std::array<int, kTextStyleCount> fontNumbers{};
    for (int& n : fontNumbers) takeNextFontCounter(rs_.textStyles, n);
    if (!loadInstrumentNameTexts()) setQuitFlag(0);
    step("playback-port");
    startPlaybackPorts();
}

int Program::mainLoop() {
    step("loop");
    AppCoreState& app = appState();
    // A quit request from any thread ends the event loop.
    setQuitListener([] {
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(appState().exitCode); }, Qt::QueuedConnection);
    });
    // The capture event wakes the loop; the capture step takes the event.
    // Like a wait on the event, one wake-up stands for any number of signals
    // before it: a wake-up is posted only when none is waiting.
    std::weak_ptr<AutoResetEvent> weakEvent = app.captureEvent;
    auto wakePending = std::make_shared<std::atomic<bool>>(false);
    app.captureEvent->setListener([weakEvent, wakePending] {
        if (wakePending->exchange(true)) return;
        QMetaObject::invokeMethod(
            qApp,
            [weakEvent, wakePending] {
                wakePending->store(false);
                auto event = weakEvent.lock();
                if (event && event->tryWait() && !appState().quitFlag) CXRecordCapturedDataThread();
            },
            Qt::QueuedConnection);
    });
    // Closing the main frame ends the loop like the quit message; other
    // windows closing (the splash, dialogs while the frame is hidden) do not.
    QApplication::setQuitOnLastWindowClosed(false);
    auto closed = QObject::connect(mainFrame_.get(), &MainFrame::closed, [] { setQuitFlag(0); });
    if (hooks_.loopStarted) QMetaObject::invokeMethod(qApp, hooks_.loopStarted, Qt::QueuedConnection);
    int code = 0;
    if (!app.quitFlag) code = QApplication::exec();
    QObject::disconnect(closed);
    setQuitFlag(code);
    setQuitListener(nullptr);
    return app.exitCode;
}

void Program::shutdown() {
    if (shutdownDone_) return;
    shutdownDone_ = true;
    AppCoreState& app = appState();

    // Input that still runs ends first.
    step("stop-input");
    stopRunningInput();

    // The capture event.
    step("close-capture-event");
    if (app.captureEvent) app.captureEvent->setListener(nullptr);
    app.captureEvent.reset();

    // Changes of the document no longer reach the backup timer.
    setCrashBackupDueListener(nullptr);

    // Score temporary files, backup, glyph table and playback port.
    step("score-cleanup");
    clearPageTempDirs();
    deleteBackupFile();
    freeMusicGlyphTable(rs_.glyphTable);
    deletePlaybackPort();

    // Settings: the core's global then general section, then the track document's.
    step("write-global-settings");
    writeGlobalSettings();
    step("write-general-settings");
    writeGeneralSettings();
    step("write-track-global-settings");
    saveGlobalSettings();
    step("write-track-general-settings");
    saveGeneralSettings();

    // Shared buffers.
    step("free-buffers");
    freeScoreBuffers();

    // The track and audio module; the component-object layer.
    step("track-audio-shutdown");
    shutdownTrackAudio();
    step("com-uninit");
    if (comInitialised_) comUninitialize();

    // Windows, menus and the user-interface bridge.
    step("windows");
    // The send threads end first: their boxes are owned by the main window.
    scoreSendThreads().stopAll();
    delete splash_.data();
    if (uiState_) {
        uiState_->setStatusSink(nullptr);
        uiState_->setStatusTimeSink(nullptr);
    }
    mainFrame_.reset();
    uiState_.reset();
    step("dde-uninit");
    dde_.reset();
    if (bridge_) {
        setUiBridge(hooks_.bridge);
        bridge_.reset();
    }
}

}  // namespace cx
