/*
 * Moves the program between application use, MIDI input and a plug-in session by changing the
 * flags of InputAssistantState; the icon, tooltip and menu texts are worked out afresh from those
 * flags. Tray commands enter through runTrayCommand, which refuses or ignores what the present
 * mode does not allow and then calls the toggles. The toggles pair closing or opening the main
 * window with starting or stopping the MIDI input mode, in that mode's required order. Window and
 * icon work goes through the installed services, and one that is not installed is skipped.
 */
#include "trackdoc/input_assistant.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "platform/ui_bridge.h"
#include "score/score_document.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_store.h"
#include "trackdoc/vst_session.h"
#include "trackdoc/vst_session_services.h"
#include "trackdoc/wave_feed.h"

namespace cx {

namespace {

constexpr const char* kApplicationFullName = "Quillmark Cantorixon";
constexpr int kWhileRecordingText = 10334;
constexpr int kWhileOpeningText = 10335;
constexpr int kAlreadyApplicationText = 11504;
constexpr int kExitPauseMs = 1000;
// The disconnection waits at most this long for the plug-in's input to end.
constexpr std::int64_t kDisconnectWaitCs = 200;

InputAssistantServices services;

// Waits, serving the calls a worker waits on, until done() or the time is up.
void waitWhile(const std::function<bool()>& busy, std::int64_t centiseconds) {
    // The end time is fixed once, so time spent in the served calls counts too. With 200
    // centiseconds the wait ends after about two seconds even when busy() still holds.
    const std::int64_t until = getTimeCs() + centiseconds;
    while (busy() && getTimeCs() < until) {
        uiBridge().runPendingCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The document may be reset only while no input runs.
bool inputIdle() { return !isAudioInputBusy() && !waveFeedRunning(); }

// With the main window open, a running recording or opening refuses the
// command with a message.
bool refusedWhileBusy() {
    if (isRecordingAudio()) {
        showInfoMessage(kWhileRecordingText);
        return true;
    }
    if (isOpeningAudio()) {
        showInfoMessage(kWhileOpeningText);
        return true;
    }
    return false;
}

void closePreferences() {
    if (services.closePreferences) services.closePreferences();
}

}  // namespace

InputAssistantServices& inputAssistantServices() { return services; }
void resetInputAssistantServices() { services = InputAssistantServices{}; }

// The first matching case wins, so the order matters: a plug-in session hides the state of the
// echo port, and the window counts only while MIDI input is off. With MIDI input on, a session and
// vstRecording set, the result is icon 219 with text 10495, whether or not a port is present.
TrayAppearance trayAppearance() {
    const InputAssistantState& m = inputAssistantState();
    const InputFeedState& s = inputFeedState();
    const bool port = isEchoPortPresent();
    TrayAppearance a;
    if (m.midiInputEnabled && m.vstSession && s.vstRecording) a = {kTrayIconRecording, 10495, {}};
    else if (m.midiInputEnabled && m.vstSession) a = {kTrayIconWaiting, 10496, {}};
    else if (m.midiInputEnabled && port && s.captureActive) a = {kTrayIconRecording, 10465, {}};
    else if (m.midiInputEnabled && port) a = {kTrayIconWaiting, 10466, {}};
    else if (m.midiInputEnabled) a = {kTrayIconOff, 10469, {}};
    else if (m.mainWindowOpen) a = {kTrayIconApplication, 10467, {}};
    else a = {kTrayIconOff, 10688, {}};
    a.tooltip = loadResString(a.tooltipId);
    if (a.tooltipId == 10467) a.tooltip += std::string(kApplicationFullName) + " Running";
    return a;
}

TrayMenuState updateTrayMenu() {
    const InputAssistantState& m = inputAssistantState();
    TrayMenuState menu;
    menu.applicationText = loadResString(m.mainWindowOpen ? 11501 : 11500);
    menu.applicationEnabled = !m.vstSession;
    // A session switches the MIDI input mode on as well, so the flag alone is not enough: during a
    // session the item shows text 11502 and is greyed.
    menu.midiInputText = loadResString(m.midiInputEnabled && !m.vstSession ? 11503 : 11502);
    menu.midiInputEnabled = !m.vstSession && !m.mainWindowOpen;
    menu.preferencesEnabled = !m.mainWindowOpen;
    return menu;
}

void updateTrayState() {
    // The posted call reads the state when it runs, not when it was asked for, so a late update
    // still shows the present mode.
    if (!uiBridge().isUiThread()) {
        uiBridge().post([] { updateTrayState(); });
        return;
    }
    if (inputAssistantState().startedAsApplication) return;
    const TrayAppearance a = trayAppearance();
    if (services.setTrayIcon) services.setTrayIcon(a.iconId, a.tooltip);
}

void showTrayIcon() {
    if (inputAssistantState().startedAsApplication) return;
    if (services.createTrayIcon) services.createTrayIcon();
    updateTrayState();
}

void startMidiInputMode() {
    InputAssistantState& m = inputAssistantState();
    // A disabled driver keeps MIDI input off unless a plug-in is connected. With
    // midiDriverDisabled true and no session, the result is false: the window still counts as
    // closed, but the timer is not started.
    const bool on = !(m.midiDriverDisabled && !m.vstSession);
    m.midiInputActive = on;
    m.midiInputEnabled = on;
    m.mainWindowOpen = false;
    updateTrayState();
    setDocumentSavedState(true);
    setScoreSaved(true);
    if (m.midiInputEnabled) startInputAssistantTimer();
}

void stopMidiInputMode() {
    InputAssistantState& m = inputAssistantState();
    // A running capture is ended by the stop command. Otherwise the document is replaced only when
    // no input is using it; while a file is still being fed it stays as it is.
    if (inputFeedState().captureActive) stopRecordingOrOpening(true);
    else if (inputIdle()) newTrackDocument(false, false);
    stopInputAssistantTimer();
    m.midiInputActive = false;
    m.midiInputEnabled = false;
    // Tells openMainWindowFromTray that the document may hold leftovers of the tray's input.
    recordingState().trayInputStopped = true;
    updateTrayState();
}

// Returns true only when the window has gone to the tray. On every false return mainWindowOpen is
// still true, so callers must not start the MIDI input mode then. With the window already closed,
// it just hides and refreshes the icon again.
bool closeMainWindowToTray() {
    InputAssistantState& m = inputAssistantState();
    InputFeedState& s = inputFeedState();
    if (m.mainWindowOpen) {
        if (s.captureActive || s.openingFile) {
            stopRecordingOrOpening(true);
            // The flags are read again because the stop may not have taken effect; the documents
            // must not be closed under a running input.
            if (s.captureActive || s.openingFile) return false;
        }
        if (s.midiDeviceRecording) {
            // The stop uses up this call: even when it succeeds, the window stays until the
            // command is given again.
            stopMidiDeviceRecording();
            return false;
        }
        if (!closeTrackDocument(true, false)) return false;
        m.mainWindowOpen = false;
    }
    if (services.hideMainWindowToTray) services.hideMainWindowToTray();
    updateTrayState();
    return true;
}

void openMainWindowFromTray() {
    InputAssistantState& m = inputAssistantState();
    if (m.mainWindowOpen) return;
    m.mainWindowOpen = true;
    m.midiInputEnabled = false;
    m.midiInputActive = false;
    // What the tray's input left in the document goes before the user works
    // in the window, so that the next recording keeps what the user builds.
    RecordingState& recording = recordingState();
    if (recording.trayInputStopped) {
        if (inputIdle()) newTrackDocument(false, false);
        recording.trayInputStopped = false;
    }
    if (services.restoreMainWindowFromTray) services.restoreMainWindowFromTray();
    updateTrayState();
}

void toggleTrayMainWindow() {
    closePreferences();
    if (inputAssistantState().mainWindowOpen) {
        // The MIDI input mode starts only after the window has really closed, since
        // startMidiInputMode clears mainWindowOpen without asking anything.
        if (closeMainWindowToTray()) startMidiInputMode();
    } else {
        // The stop comes first because it sets trayInputStopped, which openMainWindowFromTray then
        // reads to clear the document.
        stopMidiInputMode();
        openMainWindowFromTray();
    }
}

void trayToggleMidiInput() {
    closePreferences();
    const InputAssistantState& m = inputAssistantState();
    if (m.midiInputEnabled) {
        stopMidiInputMode();
        return;
    }
    if (m.mainWindowOpen && !closeMainWindowToTray()) return;
    startMidiInputMode();
}

void prepareVstSessionFolder() {
    std::error_code ec;
    const std::filesystem::path folder = vstSessionFolder();
    std::filesystem::create_directories(folder, ec);
    // This replaces the whole permission set, also on a folder that already existed: the owner may
    // read, write and enter, and group and others get nothing. Errors go into ec and are not
    // reported.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
}

bool trayVstConnect() {
    InputAssistantState& m = inputAssistantState();
    // A plug-in session already running takes the connection.
    if (m.vstSession) return true;
    // The session count starts afresh.
    m.vstSessionCount = 0;
    // One message however many connections arrive while it shows.
    if (m.mainWindowOpen) {
        if (!m.vstWarningShown) {
            m.vstWarningShown = true;
            showInfoMessage(kAlreadyApplicationText);
            m.vstWarningShown = false;
        }
        return false;
    }
    // The connection is being made.
    m.vstConnecting = true;
    if (m.startedAsApplication) {
        // Cleared before the call because showTrayIcon does nothing while it is set.
        m.startedAsApplication = false;
        showTrayIcon();
    }
    // Saved before stopMidiInputMode clears the flag; trayVstDisconnect uses it to decide whether
    // MIDI input resumes.
    m.rememberedMidiInput = m.midiInputEnabled;
    stopMidiInputMode();
    // Set between the stop and the start: startMidiInputMode needs it to switch input on even when
    // the driver is disabled.
    m.vstSession = true;
    inputFeedState().vstRecording = false;
    prepareVstSessionFolder();
    startMidiInputMode();
    m.vstConnecting = false;
    return true;
}

bool trayVstDisconnect() {
    InputAssistantState& m = inputAssistantState();
    // An open main window keeps the session.
    if (m.mainWindowOpen) return false;
    // A plug-in recording stops.
    if (inputFeedState().vstRecording) stopVstSessionInput();
    // The plug-in's input ends before its files go.
    waitWhile([] { return waveFeedRunning() || inputFeedState().openingFile; }, kDisconnectWaitCs);
    // The MIDI input mode stops and the session's files go.
    stopMidiInputMode();
    deleteVstSessionFiles();
    // Cleared before MIDI input may start again, so that midiDriverDisabled counts once more.
    m.vstSession = false;
    m.vstSessionCount = 0;
    // The remembered MIDI input mode starts again.
    if (m.rememberedMidiInput) startMidiInputMode();
    else updateTrayState();
    return true;
}

bool runTrayCommand(int id) {
    InputAssistantState& m = inputAssistantState();
    switch (id) {
        case kTrayMidiInputCommand:
            if (!m.mainWindowOpen && !m.vstSession) {
                // Takes the state from before the toggle, so it records the user's wish. If input
                // is active now, the user is switching it off and the flag becomes true; if not,
                // it becomes false and startMidiInputMode may switch input on.
                m.midiDriverDisabled = m.midiInputActive;
                trayToggleMidiInput();
            }
            return true;
        case kTrayApplicationCommand:
            if (m.mainWindowOpen && refusedWhileBusy()) return true;
            if (!m.vstSession) toggleTrayMainWindow();
            return true;
        // With MIDI input on, leaving takes two passes. The first stops the input and schedules
        // this same command; the second finds midiInputEnabled false and calls exitProgram. Each
        // pass waits 1000 ms, so the program closes about two seconds after the click. Without
        // runLater both passes run at once.
        case kTrayExitCommand: {
            if (m.mainWindowOpen && refusedWhileBusy()) return true;
            std::function<void()> next;
            if (m.midiInputEnabled) {
                trayToggleMidiInput();
                // The second pass must find this false, or it would schedule itself again instead
                // of leaving.
                m.midiInputEnabled = false;
                next = [] {
                    showArrowCursor();
                    runTrayCommand(kTrayExitCommand);
                };
            } else {
                next = [] {
                    showArrowCursor();
                    if (services.exitProgram) services.exitProgram();
                };
            }
            showWaitCursor();
            if (services.runLater) services.runLater(kExitPauseMs, std::move(next));
            else next();
            return true;
        }
        default:
            return false;
    }
}

void startInputAssistant() {
    const InputAssistantState& m = inputAssistantState();
    if (m.vstSession) prepareVstSessionFolder();
    showTrayIcon();
    // The back end's main window goes to the notification area (or stays
    // in reach where there is none).
    if (!m.mainWindowOpen && services.hideMainWindowToTray) services.hideMainWindowToTray();
    updateTrayState();
    // The flag alone starts nothing: startMidiInputMode weighs it against midiDriverDisabled and
    // starts the timer.
    if (m.midiInputEnabled) startMidiInputMode();
}

}  // namespace cx
