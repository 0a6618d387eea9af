// MIDI-device recording: recording a MIDI keyboard into the current track
// through the live MIDI controller (live_midi_input.h), with an optional
// metronome count-in, polled every 200 ms; and the list of MIDI input
// devices of the recording device page.
//
// While it records, each note-on and note-off of the device is echoed at
// once through the program's own MIDI output port (the echo port of
// live_note_echo.h) by the MIDI polling thread, so that a program reading
// that port hears the keyboard as it is played.
//
// Runs on the user-interface thread (its commands and the frame's timers).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trackdoc/live_midi_input.h"

namespace cx {

class LiveMidiOutputPort;

// The frame's timers of the MIDI inputs.
constexpr int kInputAssistantTimer = 4660;  // 10 ms, the MIDI-input mode's watch
constexpr int kMidiPollTimer = 4661;        // 200 ms, MIDI-device recording
constexpr int kMidiCountInTimer = 4662;     // the end of the MIDI-device count-in

// What the MIDI inputs ask of the parts beside them. An empty entry does
// what is noted.
struct LiveMidiServices {
    // The program's MIDI output port controller (playback's), not yet
    // activated. Empty: there is no echo port.
    std::function<std::unique_ptr<LiveMidiOutputPort>()> createPortController;
    // Starts the metronome's count-in (fromStart: a new track); when it has
    // played the frame's timer runs timerProc. Returns the count-in in
    // seconds. Empty: recordings start without a count-in.
    std::function<double(bool fromStart, int timerId, std::function<void()> timerProc)> startCountIn;
    // The main frame's timers: a timer runs its procedure once when its
    // interval has passed, unless it is stopped first. Empty: no timer runs.
    std::function<void(int timerId, int intervalMs, std::function<void()> proc)> startFrameTimer;
    std::function<void(int timerId)> stopFrameTimer;
    // Track editor: orders a note's chord entries by frequency (a note of
    // the current track). Empty: the entries stay in their order.
    std::function<void(std::uint32_t note)> sortChordEntries;
    // Input Assistant: a balloon of the tray icon (text, caption, error
    // icon, seconds shown). Empty: an error box.
    std::function<void(const std::string& text, const std::string& caption, int seconds)> showTrayBalloon;
    // True while the preferences dialog is the active window. Empty: false.
    std::function<bool()> preferencesInFront;
};

LiveMidiServices& liveMidiServices();
void resetLiveMidiServices();

// The MIDI input devices the controller listed (at most 256).
struct MidiInputDeviceTable {
    std::vector<MidiInputDeviceEntry> devices;
};

struct MidiDeviceRecordingState {
    std::unique_ptr<MIDILivePortCntrl> midiInputController;
    MidiInputDeviceTable deviceTable;
    bool midiPollBusy = false;
};

MidiDeviceRecordingState& midiDeviceRecordingState();

// Creates the controller, activates it and lists the devices: 0, or 1 when
// the controller cannot be made. destroyMidiInputController takes it down
// (and any recording with it).
int createMidiInputController();
void destroyMidiInputController();
// Lists the devices again (the recording device page); the number listed.
int enumerateMidiInputDevices();

// The keys held on the device while it records (one byte a key, 128).
bool getLiveMidiEvents(std::uint8_t* keys128);

// The record command's MIDI-device recording: 0 started (or counting in),
// 1 refused (the user has been told why).
int startMidiDeviceRecording(bool newTrack);
// Begins the capture: the count-in timer's procedure (fromTimer) or a direct
// call.
void startMidiDeviceCapture(bool fromTimer);
// The 200 ms poll while recording.
void pollMidiDeviceTimer();
// Ends the recording; what was recorded stays. 0.
int stopMidiDeviceRecording();
// Cancels the count-in's timer.
void stopMidiDeviceCountIn();
// Keeps the view at the end of the track and updates the status texts.
void followMidiEndInView();

// The note sort put the notes of a track from first on in a new order (the
// note now at first + k was at order[k]): the live notes of a recording
// into that track follow.
void renumberLiveNotesAfterReorder(std::uint32_t track, std::uint32_t first, const std::vector<std::uint32_t>& order);

// At shutdown: the recording, the polling thread, the controller, the echo
// port and the live note queue go.
void releaseMidiInput();

// The record command's entries for MIDI-device recording.
void installMidiDeviceRecording();

}  // namespace cx
