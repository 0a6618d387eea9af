/*
 * Sends recognised track notes out as MIDI through one output port, each delayed by the driver
 * latency. scheduleNoteEcho turns track notes into schedule entries; the polling thread looks
 * about every 10 ms at the first entry only, sends its start or end and drops it when done. The
 * schedule and the sends are guarded by noteEchoMutex, which the thread gives up between looks. A
 * run goes from start through release to the input-ended flag and the join. The tray timer
 * separately makes the audio capture follow the client's recording state.
 */
#include "trackdoc/live_note_echo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/debug_stream.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/text_helpers.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "common/worker_thread.h"
#include "platform/ui_bridge.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {

namespace {

constexpr std::uint8_t kNoteOn = 0x90;
// Must stay above 0: a note-on with velocity 0 is a note-off in MIDI, and that is how notes are
// ended here.
constexpr std::uint8_t kEchoVelocity = 72;
// A note whose note-on goes out later than this after its start is late.
constexpr double kLateAfter = 0.1;
// A note cut short by a new one still sounds this long after now.
constexpr double kShortestCut = 0.05;
constexpr int kAudioUnavailableText = 10478;
constexpr const char* kBalloonCaption = "Quillmark Cantorixon";
constexpr int kBalloonSeconds = 20;
constexpr std::int64_t kWaitCursorCs = 100;

LiveEchoState state;
std::unique_ptr<LiveMidiOutputPort> echoPort;  // destroyed only under noteEchoMutex

SemaphoreSlot pollingSlot;
std::unique_ptr<WorkerThread> pollingThread;
std::atomic<bool> pollingRunning{false};
// The keyboard whose notes the thread echoes at once (a MIDI-device
// recording), or null.
std::atomic<MIDILivePortCntrl*> echoedKeyboard{nullptr};
// A failed send is shown once for each run of the thread.
std::atomic<bool> sendFailureShown{false};

// The tray timer.
bool trayTimerBusy = false;
// Clock time in centiseconds at which the arrow cursor returns; -1 when no wait cursor is pending.
std::int64_t waitCursorUntil = -1;

void updateEntryCount() {
    // Replaces only the low 16 bits, so kEchoInputEnded survives. Called with noteEchoMutex held
    // whenever the schedule's size may have changed.
    state.echoFlags = (state.echoFlags & ~0xFFFFu) | static_cast<std::uint32_t>(state.schedule.size() & 0xFFFF);
}

void writeDebugLine(const char* format, double t, int value) {
    std::string line;
    formatString(line, static_cast<std::size_t>(-1), format, t, value);
    debugStream() << line;
}

// Sends through the echo port; the caller holds noteEchoMutex.
bool sendLocked(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    if (!echoPort) return false;
    const std::uint8_t message[3] = {status, data1, data2};
    if (echoPort->SendMidiMsg(message)) return true;
    // The port's error, once for each run of the thread: the schedule goes on.
    if (!sendFailureShown.exchange(true)) {
        // The text is copied now, under the lock: by the time the posted message is shown, the
        // port may be gone.
        const std::string text = echoPort->GetErrorText();
        uiBridge().post([text] { showErrorText(text); });
    }
    return false;
}

}  // namespace

LiveEchoState& liveEchoState() { return state; }

std::mutex& noteEchoMutex() {
    static std::mutex m;
    return m;
}

double clampLatency(double seconds) {
    const double clamped = std::clamp(seconds, 1.8, 5.0);
    // The cast cuts off decimals, so adding 0.5 rounds to the nearest tenth: 2.37 gives 24.2, then
    // 24, then 2.4. An input of 1.2 is first raised to 1.8.
    return static_cast<double>(static_cast<std::int64_t>(clamped * 10.0 + 0.5)) / 10.0;
}

// ---- The echo port

int createEchoPort() {
    destroyEchoPort();
    const auto& create = liveMidiServices().createPortController;
    std::unique_ptr<LiveMidiOutputPort> port = create ? create() : nullptr;
    // The new port is activated before it is published under the lock, so the polling thread can't
    // meet one that isn't ready. On failure no port is left, since the old one went first.
    if (!port || !port->ActivatePort()) return 1;
    std::lock_guard<std::mutex> lock(noteEchoMutex());
    echoPort = std::move(port);
    return 0;
}

void destroyEchoPort() {
    // Outlives the locked block below: taking the pointer under the lock waits out a send in
    // progress, and the port's destructor then runs without holding up the polling thread.
    std::unique_ptr<LiveMidiOutputPort> gone;
    {
        std::lock_guard<std::mutex> lock(noteEchoMutex());
        gone = std::move(echoPort);
    }
}

bool isEchoPortPresent() { return echoPort != nullptr; }

bool sendEchoMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    std::lock_guard<std::mutex> lock(noteEchoMutex());
    return sendLocked(status, data1, data2);
}

// ---- The schedule

double echoSongTime() {
    // With the clock at 10000 cs, an origin of 95 s and a latency of 2 s, the echo is at song time
    // 3.0.
    return static_cast<double>(getTimeCs()) / 100.0 - waveFeedState().songTimeOrigin -
           trackAudioSettings().midiDriverLatency;
}

void scheduleLiveNoteEcho(std::uint32_t noteIndex) {
    if (!inputAssistantState().midiInputActive) return;
    if (noteIndex >= currentTrackRecord().noteCount) return;
    {
        // The port may be given up on the user-interface thread meanwhile.
        std::lock_guard<std::mutex> lock(noteEchoMutex());
        if (!echoPort || !echoPort->IsRecording()) return;
    }
    // The lock must be released by here, as scheduleNoteEcho takes the same non-recursive mutex.
    scheduleNoteEcho(noteIndex);
}

bool scheduleNoteEcho(std::uint32_t firstNote) {
    std::lock_guard<std::mutex> lock(noteEchoMutex());
    // Nothing to echo once the input has ended.
    const double now = echoSongTime();
    if (state.echoFlags & kEchoInputEnded) return false;
    // No entry of the schedule stays open-ended.
    for (EchoEntry& e : state.schedule) e.openEnded = false;
    const TrackRecord& t = currentTrackRecord();
    const double trimmed = inputFeedState().trimmedSeconds;
    const double analysedEnd = t.blockCount * t.blockDuration + trimmed;
    // Half an analysis block, the tolerance for comparing times below.
    const double h = t.blockDuration / 2.0;
    const double r = state.lastEchoTime + h;
    // Each new note is scheduled.
    for (std::uint32_t i = firstNote; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (n.chordEntryCount == 0) continue;
        double s = n.start + trimmed;
        const double e = n.end + trimmed;
        const std::uint8_t pitch = n.chordEntries[0].pitch;
        // Already played or passed. Without this test, a call that starts from an earlier note
        // would send old notes again.
        if (e < r) continue;
        // The note replaces what was planned from its start on.
        while (!state.schedule.empty() && !state.schedule.back().sounding && state.schedule.back().start >= s - h)
            state.schedule.pop_back();
        // A note that begins inside the previous one of a near pitch starts after it.
        if (!state.schedule.empty() && state.schedule.back().end > s + h) {
            EchoEntry& before = state.schedule.back();
            // A pitch at most one semitone away counts as the same note going on. With 60 planned
            // from 1.00 to 1.50 and a 61 from 1.20 to 1.80, the 60 is stretched to 1.80 and no
            // second note-on is sent.
            if (std::abs(static_cast<int>(before.pitch) - static_cast<int>(pitch)) <= 1) {
                before.end = static_cast<float>(e);
                before.openEnded = e >= analysedEnd - h;
                continue;
            }
            // Any other pitch cuts the previous entry where the new note begins, but not before
            // now + 0.05, as that entry may be sounding. With now at 3.00 and s at 2.90, the old
            // note ends and the new one starts at 3.05. Entries thus follow each other without
            // overlap, which playEchoSchedule relies on when it looks at the first one alone.
            before.end = static_cast<float>(std::max(s, now + kShortestCut));
            s = before.end;
        }
        // The note joins the schedule.
        if (state.schedule.size() < kMaxEchoEntries)
            state.schedule.push_back({static_cast<float>(s), static_cast<float>(e), pitch, false, e >= analysedEnd - h});
    }
    updateEntryCount();
    // The schedule is ready.
    return true;
}

// One call sends at most one message. An entry waits, sounds and is then erased; a note that
// follows directly goes out on a later look.
void playEchoSchedule(double t) {
    if (state.schedule.empty()) return;
    EchoEntry& first = state.schedule.front();
    if (t < first.start) return;
    // An open-ended note keeps sounding past its planned end, because the analysis had not yet
    // seen where it stops. The next scheduleNoteEcho clears the mark or extends the note.
    if (t < first.end || first.openEnded) {
        if (first.sounding) return;
        sendLocked(kNoteOn, first.pitch, kEchoVelocity);
        // Set even if the send failed, so the note is not retried on each look and the schedule
        // moves on.
        first.sounding = true;
        countLiveMidiNote(getTimeCs());
        // The planned start, not t, because scheduleNoteEcho compares this with note times.
        state.lastEchoTime = first.start;
        writeDebugLine(">>>>>     >>>>> Polling - At time %.2f: MIDI Note ON %d\n", t, first.pitch);
        // Latency: a run of late notes is counted from its first one.
        const double late = t - first.start;
        if (late > kLateAfter) {
            // A new run of late notes starts the statistics afresh. Punctual notes leave the old
            // figures standing until then.
            if (state.lastNotePunctual) {
                state.lateNoteCount = 0;
                state.lateNoteLatencySum = 0.0f;
            }
            state.lastNotePunctual = false;
            state.lateNoteTime = static_cast<std::int32_t>(getTimeCs());
            // Adds the latency that would have let this note go out on time: with 2.0 s set and a
            // note 0.3 s late, 2.3. The sum divided by the count is the run's mean.
            state.lateNoteLatencySum +=
                static_cast<float>(clampLatency(trackAudioSettings().midiDriverLatency + late));
            ++state.lateNoteCount;
        } else {
            state.lastNotePunctual = true;
        }
        return;
    }
    // Copied because first refers into the vector and no longer names this entry after the erase.
    const int pitch = first.pitch;
    if (first.sounding) {
        sendLocked(kNoteOn, first.pitch, 0);
        state.lastEchoTime = first.end;
        writeDebugLine(">>>>>     >>>>> Polling - At time %.2f: MIDI Note OFF %d\n", t, pitch);
        state.schedule.erase(state.schedule.begin());
        writeDebugLine(">>>>>     >>>>> Polling - At time %.2f: Deleted note %d\n", t, pitch);
    } else {
        // The whole note passed before its note-on was sent, so it needs no note-off and
        // lastEchoTime stays.
        state.schedule.erase(state.schedule.begin());
        writeDebugLine(">>>>>     >>>>> Polling - At time %.2f: Skipped and deleted note %d\n", t, pitch);
    }
    updateEntryCount();
}

void countLiveMidiNote(std::int64_t nowCs) {
    // Takes no lock, as playEchoSchedule calls it with noteEchoMutex held. After a note at 5000,
    // one at 6000 continues the run and one at 6001 starts again at 1.
    if (nowCs - state.liveMidiNoteTime > kLiveNoteWindowCs) state.liveMidiNoteCount = 0;
    ++state.liveMidiNoteCount;
    state.liveMidiNoteTime = nowCs;
}

bool liveMidiNotesArriving(std::int64_t nowCs) {
    std::lock_guard<std::mutex> lock(noteEchoMutex());
    // The fifth note of a run is the first to make this true.
    return state.liveMidiNoteCount > kLiveNoteRun && nowCs - state.liveMidiNoteTime <= kLiveNoteWindowCs;
}

// ---- The polling thread

void midiPollingThread(void*) {
    // Waits until the wave-feed thread (or the start of a MIDI-device
    // recording) lets it poll.
    pollingSlot.wait();
    // Kept outside the loop for the closing debug lines.
    double t = 0.0;
    for (;;) {
        // Read afresh on each turn, since the keyboard can be set or cleared while the thread
        // runs. It is pumped before the lock is taken, so that an echo may itself use
        // sendEchoMessage.
        MIDILivePortCntrl* keyboard = echoedKeyboard.load();
        // The keyboard's notes go out the moment they are moved in.
        if (keyboard) keyboard->pumpEvents();
        {
            std::lock_guard<std::mutex> lock(noteEchoMutex());
            t = echoSongTime();
            if (state.echoFlags & kEchoInputEnded) break;
            playEchoSchedule(t);
        }
        // The short limit keeps the schedule and the input-ended flag checked even when no key is
        // played.
        if (keyboard) keyboard->waitForEvents(std::chrono::milliseconds(10));
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Every note still sounding ends.
    {
        std::lock_guard<std::mutex> lock(noteEchoMutex());
        // Without these note-offs the receiver would hold the notes. Entries not yet sounding are
        // simply dropped.
        for (const EchoEntry& e : state.schedule) {
            if (!e.sounding) continue;
            sendLocked(kNoteOn, e.pitch, 0);
            writeDebugLine(">>>>>     >>>>> Polling - At time %.2f: MIDI Note OFF %d\n", t, e.pitch);
        }
        state.schedule.clear();
        updateEntryCount();
    }
    pollingRunning = false;
}

void startMidiPollingThread(bool waitForFeed) {
    if (pollingRunning) return;
    // A thread that has finished still leaves its object behind, which is joined before a new one
    // replaces it.
    if (pollingThread) {
        pollingThread->join();
        pollingThread.reset();
    }
    {
        std::lock_guard<std::mutex> lock(noteEchoMutex());
        state.schedule.clear();
        // Also clears kEchoInputEnded from the last run, which would end the new thread on its
        // first turn.
        state.echoFlags = 0;
        state.lastEchoTime = 0.0f;
    }
    pollingSlot.clear();
    sendFailureShown = false;
    // Set before the thread exists: set afterwards, it could overwrite the false of a thread that
    // had already finished.
    pollingRunning = true;
    pollingThread = std::make_unique<WorkerThread>(&midiPollingThread, nullptr, &pollingSlot, waitForFeed,
                                                   ThreadPriority::Highest);
    if (!pollingThread->exists()) {
        pollingThread.reset();
        pollingRunning = false;
    }
}

void releaseMidiPollingThread() {
    if (pollingThread) pollingThread->release();
}

void endMidiPollingInput() {
    if (!pollingThread) return;
    {
        std::lock_guard<std::mutex> lock(noteEchoMutex());
        // Set before the release, so that a thread woken by it finds the flag on its first turn.
        state.echoFlags |= kEchoInputEnded;
    }
    // A thread still waiting to start ends at once.
    pollingThread->release();
}

void joinMidiPollingThread() {
    endMidiPollingInput();
    if (pollingThread) {
        pollingThread->join();
        pollingThread.reset();
    }
    // Cleared only after the join, as the thread may use the keyboard until it ends.
    echoedKeyboard = nullptr;
}

bool midiPollingThreadRunning() { return pollingRunning; }

void setEchoedKeyboard(MIDILivePortCntrl* keyboard) { echoedKeyboard = keyboard; }

// ---- The tray input timer

void startInputAssistantTimer() {
    const auto& start = liveMidiServices().startFrameTimer;
    if (!start) return;
    // Each tick starts the next one itself, so the ticks also cease once midiInputActive is off.
    start(kInputAssistantTimer, 10, [] {
        inputAssistantTimerProc();
        if (inputAssistantState().midiInputActive) startInputAssistantTimer();
    });
}

void stopInputAssistantTimer() {
    if (const auto& stop = liveMidiServices().stopFrameTimer) stop(kInputAssistantTimer);
}

void inputAssistantTimerProc() {
    // Turns away a tick that comes in while an earlier one is still at work in the calls below.
    if (trayTimerBusy) return;
    trayTimerBusy = true;
    if (waitCursorUntil >= 0 && getTimeCs() >= waitCursorUntil) {
        waitCursorUntil = -1;
        showArrowCursor();
    }
    const InputAssistantState& modes = inputAssistantState();
    InputFeedState& s = inputFeedState();
    RecordingServices& recording = recordingServices();
    if (!modes.vstSession) {
        // Acts only when the client's state and the capture differ, so a steady state costs
        // nothing per tick.
        const bool clientRecording = echoPort && echoPort->IsRecording();
        if (clientRecording && !s.captureActive) {
            s.stopRequested = false;
            if (toggleRecording(false) != 0) {
                // Without the port the client no longer counts as recording, so the failed start
                // and its message don't repeat every 10 ms.
                destroyEchoPort();
                const std::string text = loadResString(kAudioUnavailableText);
                if (const auto& balloon = liveMidiServices().showTrayBalloon) balloon(text, kBalloonCaption, kBalloonSeconds);
                else showErrorText(text);
            } else {
                if (recording.showRecordingMeter) recording.showRecordingMeter();
                if (recording.updateTrayState) recording.updateTrayState();
            }
        } else if (!clientRecording && s.captureActive) {
            const auto& inFront = liveMidiServices().preferencesInFront;
            // The stop is put off while the preferences are in front; later ticks ask again.
            if (!(inFront && inFront())) {
                if (recording.hideRecordingMeter) recording.hideRecordingMeter();
                stopRecordingOrOpening(true);
                showWaitCursor();
                waitCursorUntil = getTimeCs() + kWaitCursorCs;
            }
        }
    }
    trayTimerBusy = false;
}

void resetLiveEchoState() {
    // Must come before the lock: the thread needs noteEchoMutex to finish, so joining it with the
    // mutex held would never return.
    joinMidiPollingThread();
    std::lock_guard<std::mutex> lock(noteEchoMutex());
    state = LiveEchoState{};
    echoPort.reset();
    trayTimerBusy = false;
    waitCursorUntil = -1;
}

}  // namespace cx
