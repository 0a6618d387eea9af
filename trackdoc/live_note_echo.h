// The live note echo. In the tray's MIDI-input mode, notes recognised from
// sung or played audio are sent out as MIDI note-on and note-off messages
// through the program's own output port (the echo port) with the configured
// latency; during a MIDI-device recording the keyboard's notes are sent out
// the moment they arrive. The MIDI polling thread, at the highest priority
// the system allows, plays the echo schedule and the keyboard's notes; the
// schedule is shared with the wave-feed thread under noteEchoMutex.
//
// Also here: the tray input timer of the MIDI-input mode, which starts and
// stops the audio recording when the client on the program's port starts
// and stops recording.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cx {

class MIDILivePortCntrl;

// The program's MIDI output port controller as the echo uses it (playback
// builds it). Sends come from the polling thread, the other calls from the
// user-interface thread.
class LiveMidiOutputPort {
public:
    virtual ~LiveMidiOutputPort() = default;
    // True when the port is ready to send.
    virtual int ActivatePort() = 0;
    // Non-zero while the client on the other side of the port records.
    virtual int IsRecording() = 0;
    // Sends one three-byte message; true when it went out.
    virtual int SendMidiMsg(const std::uint8_t* message) = 0;
    virtual std::string GetErrorText() const = 0;
};

// One note of the echo schedule (times in seconds of song time).
struct EchoEntry {
    float start = 0.0f;
    float end = 0.0f;
    std::uint8_t pitch = 0;
    bool sounding = false;   // its note-on went out
    bool openEnded = false;  // it reached the end of the analysed audio when scheduled
};

constexpr std::size_t kMaxEchoEntries = 256;
// Bit of the echo flags: the input has ended, the polling thread stops.
constexpr std::uint32_t kEchoInputEnded = 0x10000;

struct LiveEchoState {
    std::vector<EchoEntry> schedule;  // at most kMaxEchoEntries, guarded by noteEchoMutex
    std::uint32_t echoFlags = 0;      // the entry count in the low 16 bits, and kEchoInputEnded
    float lastEchoTime = 0.0f;        // song time of the last message sent
    // Latency statistics read by the recording meter.
    std::int32_t lateNoteTime = 0;    // centiseconds of the last late note
    std::int32_t lateNoteCount = 0;
    float lateNoteLatencySum = 0.0f;  // seconds
    bool lastNotePunctual = true;
    // Notes sent out live: a run of notes whose gaps stay within
    // kLiveNoteWindowCs, and the clock of the last one (centiseconds).
    std::int32_t liveMidiNoteCount = 0;
    std::int64_t liveMidiNoteTime = 0;
};

// Live input counts as flowing while more than kLiveNoteRun notes went out
// within this many centiseconds.
constexpr std::int64_t kLiveNoteWindowCs = 1000;
constexpr std::int32_t kLiveNoteRun = 4;

LiveEchoState& liveEchoState();
// Guards the echo schedule and the sends of the polling thread.
std::mutex& noteEchoMutex();

// The MIDI driver latency setting clamped to 1.8..5.0 s and rounded to 0.1.
double clampLatency(double seconds);

// The echo port: created at start-up, destroyed when the MIDI-input mode
// ends. createEchoPort: 0, or 1 when the port cannot be activated.
int createEchoPort();
void destroyEchoPort();
bool isEchoPortPresent();
// Sends one message through the echo port; false (the port's error kept)
// when it did not go out or there is no port. Polling thread only.
bool sendEchoMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

// The recognition's hook: with the MIDI-input mode on, a valid index, an
// echo port and a recording client, schedules the notes from that index.
void scheduleLiveNoteEcho(std::uint32_t noteIndex);
// Plans the echo of the current track's notes from firstNote on; false
// when the input has ended.
bool scheduleNoteEcho(std::uint32_t firstNote);
// The song time of the echo: the clock less the input's song time origin
// and the MIDI driver latency.
double echoSongTime();
// One look of the polling thread at the first entry of the schedule at song
// time t (the caller holds noteEchoMutex).
void playEchoSchedule(double t);
// Counts one note sent out live at the clock nowCs; a note more than
// kLiveNoteWindowCs after the last one starts a new run.
void countLiveMidiNote(std::int64_t nowCs);
// True while live MIDI input has sent more than kLiveNoteRun notes, the last
// of them within kLiveNoteWindowCs of nowCs.
bool liveMidiNotesArriving(std::int64_t nowCs);

// The MIDI polling thread. startMidiPollingThread resets the echo state and
// starts it when none runs: waitForFeed makes it wait until the wave-feed
// thread releases it (releaseMidiPollingThread). endMidiPollingInput sets
// the input-ended flag; joinMidiPollingThread also waits for the thread to
// finish.
void startMidiPollingThread(bool waitForFeed);
void releaseMidiPollingThread();
void endMidiPollingInput();
void joinMidiPollingThread();
bool midiPollingThreadRunning();
// The keyboard whose note-ons and note-offs the thread echoes the moment
// they arrive (a MIDI-device recording); null for none.
void setEchoedKeyboard(MIDILivePortCntrl* keyboard);
// The thread procedure.
void midiPollingThread(void* unused);

// The tray's MIDI-input mode: its 10 ms timer, started and stopped with the
// mode, and the procedure it runs.
void startInputAssistantTimer();
void stopInputAssistantTimer();
void inputAssistantTimerProc();

// Back to the initial state (tests); the thread must have ended.
void resetLiveEchoState();

}  // namespace cx
