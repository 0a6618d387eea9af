/*
 * Takes a recording from a MIDI input device through setup, an optional count-in, capture, polling
 * and stop. startMidiDeviceRecording settles the track, device and format, then reaches
 * startMidiDeviceCapture either directly or through the count-in timer. Capture arms a timer that
 * polls the controller for events, while a separate polling thread echoes the keyboard when an
 * echo port is present. stopMidiDeviceRecording undoes this in a fixed order and then finishes the
 * track. The steps share the controller and device table kept here, and the midiDeviceRecording
 * and midiCountInPending flags kept in other modules' state.
 */
#include "trackdoc/midi_device_recording.h"

#include <algorithm>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/capture_step.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {

namespace {

constexpr int kMidiInputFailedText = 11506;
constexpr int kRecordingTipText = 10431;
constexpr int kRecordedAudioText = 10336;
constexpr std::size_t kMaxMidiInputDevices = 256;
constexpr int kPollIntervalMs = 200;

LiveMidiServices services;
MidiDeviceRecordingState recording;
// True while stopMidiDeviceRecording runs, so that a call arriving from inside it returns at once.
bool stopping = false;

// The controller's last error, then the recording's own message.
void reportControllerFailure(bool withMessage) {
    if (recording.midiInputController) showErrorText(recording.midiInputController->lastErrorText());
    if (withMessage) showInfoMessage(kMidiInputFailedText);
}

// The frame's timer fires once, so each poll arms the next one. The flag is tested after the poll
// because a failing poll ends the recording, and the chain must then stop.
void startPollTimer() {
    if (!services.startFrameTimer) return;
    services.startFrameTimer(kMidiPollTimer, kPollIntervalMs, [] {
        pollMidiDeviceTimer();
        if (inputFeedState().midiDeviceRecording) startPollTimer();
    });
}

void stopTimer(int id) {
    if (services.stopFrameTimer) services.stopFrameTimer(id);
}

// The device of the recording device page, or empty.
std::string chosenDeviceId() {
    const auto& devices = recording.deviceTable.devices;
    const std::int32_t index = trackAudioSettings().midiRecordingDevice;
    // The setting is only an index into the last listed devices and can outlive them: with 2
    // devices listed, an index of 3 gives an empty id, as -1 does, and the recording is refused.
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return {};
    return devices[static_cast<std::size_t>(index)].id;
}

// The keyboard's echo ends with the recording.
void endKeyboardEcho() {
    // The order matters: the keyboard is withdrawn and the thread joined before the echo callback
    // is cleared, so the callback is not replaced while that thread may be using it.
    setEchoedKeyboard(nullptr);
    joinMidiPollingThread();
    if (recording.midiInputController) recording.midiInputController->setEcho({});
}

}  // namespace

LiveMidiServices& liveMidiServices() { return services; }
void resetLiveMidiServices() { services = LiveMidiServices{}; }
MidiDeviceRecordingState& midiDeviceRecordingState() { return recording; }

// A controller that does not activate is not kept, so elsewhere a null pointer means that MIDI
// input is unavailable. Finding no devices still counts as success.
int createMidiInputController() {
    recording.midiInputController = std::make_unique<MIDILivePortCntrl>();
    if (!recording.midiInputController->ActivatePort()) {
        recording.midiInputController.reset();
        recording.deviceTable.devices.clear();
        return 1;
    }
    enumerateMidiInputDevices();
    return 0;
}

void destroyMidiInputController() {
    // Stopped while the controller still exists, since the stop fetches the last events from it.
    if (inputFeedState().midiDeviceRecording) stopMidiDeviceRecording();
    endKeyboardEcho();
    recording.midiInputController.reset();
    recording.deviceTable.devices.clear();
}

int enumerateMidiInputDevices() {
    auto& devices = recording.deviceTable.devices;
    devices.clear();
    // A failed listing may have filled part of the table, so it is emptied again.
    if (recording.midiInputController &&
        !recording.midiInputController->EnumerateMIDIRecordingDevices(devices, kMaxMidiInputDevices))
        devices.clear();
    return static_cast<int>(devices.size());
}

bool getLiveMidiEvents(std::uint8_t* keys128) {
    return recording.midiInputController && recording.midiInputController->GetKeyStates(keys128);
}

int startMidiDeviceRecording(bool newTrack) {
    TrackDocumentState& doc = trackDocument();
    // The track that receives the recording: a new one, or the current one.
    if (newTrack || doc.trackCount == 0) {
        // The new track goes right after the current one: with 5 tracks and track 1 current it
        // takes position 2, with track 4 current position 5, the end.
        const std::uint32_t position = doc.trackCount == 0 ? 0 : std::min(doc.currentTrack + 1, doc.trackCount);
        const std::uint32_t before = doc.trackCount;
        const auto& flow = waveFeedServices().newTrackFlow;
        if (flow) {
            if (!flow(position)) return 1;
        } else {
            CXAddTrack(position, true, false);
            if (doc.trackCount == before) return 1;
            doc.currentTrack = position;
        }
        // A flow that reports success without adding a track is refused too, or the recording
        // would go into the existing current track.
        if (doc.trackCount == before) return 1;
    }
    // The chosen MIDI device opens.
    MIDILivePortCntrl* controller = recording.midiInputController.get();
    const std::string device = chosenDeviceId();
    // Without a controller there is nowhere to record the error, so its text is shown directly;
    // otherwise reportControllerFailure reads it back from the controller.
    if (!controller || device.empty()) {
        if (controller)
            controller->recordError(1, "MIDILivePortCntrl::SelectMIDIRecordingDevice No MIDI input device chosen");
        else
            showErrorText("MIDILivePortCntrl::SelectMIDIRecordingDevice MIDILivePortCntrl not Initialised");
        reportControllerFailure(true);
        return 1;
    }
    if (!controller->SelectMIDIRecordingDevice(device)) {
        reportControllerFailure(true);
        return 1;
    }
    // The track's audio is silence: no capture device needs to record
    // in its format.
    if (chooseCaptureFormat(false, false) != 0) return 1;
    // The track's analysis and the wave view are set up.
    if (trackDocumentServices().initialiseFTAnalysis) trackDocumentServices().initialiseFTAnalysis();
    syncCaptureWritePosition();
    trackDocumentObservers().notify(&TrackDocumentObserver::waveViewsNeeded);
    setStatusText(kRecordingTipText);
    // The metronome's count-in comes first when asked.
    const std::int32_t metronome = doc.metronomeState;
    // State 2 counts in for every track, state 1 for every track but the first (index 0).
    if (services.startCountIn && (metronome == 2 || (metronome == 1 && doc.currentTrack != 0))) {
        services.startCountIn(newTrack, kMidiCountInTimer, [] { startMidiDeviceCapture(true); });
        recordingState().midiCountInPending = true;
        followMidiEndInView();
    } else {
        startMidiDeviceCapture(false);
    }
    return 0;
}

void startMidiDeviceCapture(bool fromTimer) {
    if (fromTimer) stopTimer(kMidiCountInTimer);
    recordingState().midiCountInPending = false;
    MIDILivePortCntrl* controller = recording.midiInputController.get();
    TrackRecord& t = currentTrackRecord();
    // The capture is given the track's present length in seconds: 500 blocks of 0.02 s give 10. On
    // failure midiDeviceRecording is not set and no poll timer starts.
    if (!controller || !controller->BeginCapture(t.blockCount * t.blockDuration)) {
        reportControllerFailure(true);
        return;
    }
    // The index the first recorded note will have: with 40 notes present, the stop sorts the chord
    // entries from note 40 on and leaves 0 to 39 alone.
    waveFeedState().inputFirstNote = t.noteCount;
    InputFeedState& s = inputFeedState();
    s.midiDeviceRecording = true;
    s.captureActive = false;
    s.openingFile = false;
    startPollTimer();
    setRecordButtonState(RecordButtonState::StopRecording);
    // Only a track without any audio gets the title, and not while the Input Assistant's MIDI
    // input is active.
    if (t.blockCount == 0 && !inputAssistantState().midiInputActive && projectFileServices().setDocumentTitles)
        projectFileServices().setDocumentTitles(loadResString(kRecordedAudioText));
    // The keyboard is heard through the program's port as it is played.
    if (isEchoPortPresent()) {
        // The callback is in place and the keyboard made known before the polling thread starts.
        controller->setEcho([](const midi::MidiInEvent& e) { sendEchoMessage(e.status, e.data1, e.data2); });
        setEchoedKeyboard(controller);
        startMidiPollingThread(false);
    }
}

void pollMidiDeviceTimer() {
    // The busy mark keeps a second poll from starting inside this one, for instance while an error
    // message is open. It also tells stopMidiDeviceRecording, when called from here, not to fetch
    // events again from a controller that has just failed.
    if (recording.midiPollBusy || !inputFeedState().midiDeviceRecording) return;
    recording.midiPollBusy = true;
    MIDILivePortCntrl* controller = recording.midiInputController.get();
    if (controller && !controller->GetEvents()) {
        reportControllerFailure(false);
        // A device that has gone ends the recording; what it played stays.
        if (inputFeedState().midiDeviceRecording) stopMidiDeviceRecording();
    }
    followMidiEndInView();
    recording.midiPollBusy = false;
}

int stopMidiDeviceRecording() {
    if (stopping) return 0;
    stopping = true;
    InputFeedState& s = inputFeedState();
    RecordingState& r = recordingState();
    stopTimer(kMidiPollTimer);
    if (recordingServices().stopMidiFilePlayback) recordingServices().stopMidiFilePlayback();
    MIDILivePortCntrl* controller = recording.midiInputController.get();
    // What was played since the last poll is taken in first.
    if (controller && s.midiDeviceRecording && !recording.midiPollBusy) controller->GetEvents();
    // Comes after the last fetch and before the port is deactivated, so the polling thread has
    // ended by the time the port closes.
    endKeyboardEcho();
    if (controller) controller->DeactivatePort();
    s.midiDeviceRecording = false;
    closeAnalysisAfterCapture();
    // With the count-in still pending no capture has begun: the document is not marked changed,
    // and inputFirstNote does not belong to this recording.
    if (!r.midiCountInPending) {
        if (waveFeedServices().markDocumentChanged) waveFeedServices().markDocumentChanged();
        TrackRecord& t = currentTrackRecord();
        if (services.sortChordEntries)
            for (std::uint32_t i = waveFeedState().inputFirstNote; i < t.noteCount; ++i) services.sortChordEntries(i);
    }
    finishInputTrack();
    if (inputAssistantState().mainWindowOpen) saveCrashBackup(true);
    stopping = false;
    return 0;
}

void renumberLiveNotesAfterReorder(std::uint32_t track, std::uint32_t first, const std::vector<std::uint32_t>& order) {
    // The live notes hold indices into the current track, so a reorder of another track must not
    // touch them.
    if (recording.midiInputController && track == trackDocument().currentTrack)
        recording.midiInputController->renumberAfterReorder(first, order);
}

void stopMidiDeviceCountIn() { stopTimer(kMidiCountInTimer); }

void followMidiEndInView() {
    const WaveFeedServices& feed = waveFeedServices();
    if (feed.followInputEndInView) feed.followInputEndInView();
    else updateInputStatusTexts();
    if (feed.refreshWaveView) feed.refreshWaveView();
}

// Does not go through stopMidiDeviceRecording: no last events are fetched, nothing is sorted and
// no backup is saved. Timers and the polling thread end before the controller goes, and the echo
// port, which the echo callback sends to, goes after both.
void releaseMidiInput() {
    stopTimer(kMidiPollTimer);
    stopTimer(kMidiCountInTimer);
    endKeyboardEcho();
    if (recording.midiInputController) recording.midiInputController->DeactivatePort();
    inputFeedState().midiDeviceRecording = false;
    recordingState().midiCountInPending = false;
    recording.midiInputController.reset();
    recording.deviceTable.devices.clear();
    destroyEchoPort();
    LiveNoteQueue::destroy();
}

void installMidiDeviceRecording() {
    RecordingServices& r = recordingServices();
    r.startMidiDeviceRecording = [](bool newTrack) { return startMidiDeviceRecording(newTrack); };
    r.stopMidiDeviceRecording = [] { stopMidiDeviceRecording(); };
    r.stopMidiDeviceCountIn = [] { stopMidiDeviceCountIn(); };
    r.midiPollingThreadRunning = [] { return midiPollingThreadRunning(); };
    // The module's start-up makes the controller and lists the devices.
    trackAudioModuleServices().enumerateMidiInputDevices = [] {
        // The controller is made on the first request and kept for later ones; if it cannot be
        // made, 0 devices are reported and the next request tries again.
        if (!recording.midiInputController && createMidiInputController() != 0) return 0;
        return enumerateMidiInputDevices();
    };
}

}  // namespace cx
