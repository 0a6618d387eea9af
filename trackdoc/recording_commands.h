// The Record command and the ways an input ends: one toggle that prepares
// the track (a new one, or the current one with a punch-in point), starts the
// capture and the wave-feed thread, asks a running capture to stop, and
// forces the end when pressed again while the stop is processed. Esc and the
// window's close path use stopRecordingOrOpening and cancelInput.
// finishInputTrack puts a punched-in track back together once any input has
// ended.
//
// All of it runs on the user-interface thread; it talks to the wave-feed
// thread only through InputFeedState and the thread's semaphore.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace cx {

// The texts of the record button.
enum class RecordButtonState : int { RecordNewTrack = 0, LeadingIn = 1, StopRecording = 2, CancelProcessing = 3 };

struct RecordingState {
    bool lastToggleTimeSet = false;
    std::int32_t lastToggleTime = 0;  // centiseconds
    // A punch-in cut the rest of the track to the time clipboard; it comes
    // back when the input has ended.
    bool punchInPending = false;
    float punchBeatFraction = 0.0f;  // bar fraction at the punch point
    float punchTailSeconds = 0.0f;   // length of the cut rest
    // The MIDI-device recording's count-in runs (its timer starts it).
    bool midiCountInPending = false;
    // The tray's MIDI input has stopped: the next recording starts a new
    // document.
    bool trayInputStopped = false;
};

RecordingState& recordingState();
void resetRecordingState();

// What the record command asks of the view, the playback and the MIDI
// recorder. An entry left empty does nothing (or answers as noted).
struct RecordingServices {
    std::function<void()> cancelPressHold;
    // Stops the playback of the temporary MIDI file when it plays.
    std::function<void()> stopMidiFilePlayback;
    // True while playback runs or is paused. Empty: false.
    std::function<bool()> playbackActive;
    // Starts the metronome count-in for a capture; when it ends the program
    // calls startCaptureAndFeed(true). Returns the count-in in seconds.
    // Empty: recordings start without a count-in.
    std::function<double(bool newTrack)> startCountIn;
    std::function<void()> stopCountInTimer;
    // Output latency of the MIDI playback port in seconds. Empty: 0.
    std::function<double()> playbackPortLatency;
    // MIDI-device recording (when the recording device is a MIDI input).
    std::function<int(bool newTrack)> startMidiDeviceRecording;
    std::function<void()> stopMidiDeviceRecording;
    std::function<void()> stopMidiDeviceCountIn;
    // True while the MIDI polling thread runs. Empty: false.
    std::function<bool()> midiPollingThreadRunning;
    // The recording meter.
    std::function<void()> showRecordingMeter;
    std::function<void()> hideRecordingMeter;
    std::function<void()> invalidateRecordingMeter;
    // Gives the main toolbar's record button its text.
    std::function<void(const std::string& text)> setRecordButtonText;
    // The wave view's selection: the punch point (the selection's start
    // bar as a time); the time selection (true with its start and end when
    // one is active); collapsing it to its start; the pending note pick.
    std::function<double()> punchInTime;
    std::function<bool(double& start, double& end)> timeSelection;
    std::function<void()> collapseTimeSelection;
    std::function<void()> clearPendingNotePick;
    // Removes a track without an undo step and selects its neighbour.
    // Empty: the track store removes it.
    std::function<void(std::uint32_t track)> removeTrack;
    // After an input: the hover read-out at the cursor, zoom to fit, the
    // view's cursor shape.
    std::function<void()> refreshViewAfterInput;
    std::function<void()> updateWaveViewCursor;
    // Resets the Input Assistant's tray state after a MIDI-input capture.
    std::function<void()> updateTrayState;
};

RecordingServices& recordingServices();
void resetRecordingServices();

// The record toggle; newTrack records into a new track. 0 done, 1 refused
// or busy.
int toggleRecording(bool newTrack);
// forced (program exit, tray changes): asks the input to end and waits for
// it a while. Otherwise Esc-like: cancels an opening, else toggles. True.
bool stopRecordingOrOpening(bool forced);
// Esc while input runs.
void cancelInput();
// Pastes a punched-in track's rest back and refreshes the view.
void finishInputTrack();
void setRecordButtonState(RecordButtonState state);
// The bar position just after the end of the current track.
float currentTrackEndBar();

// Bar arithmetic over the current track's barlines: the bar that holds the
// time (-1 when none) with its start and end, and the fraction of the bar
// at the time (0..1; 0 outside the bars).
int barIndexAtTime(double seconds, double* start, double* end);
float beatFractionAtTime(double seconds);

// Installs the capture's stop into the wave-feed thread and the input-finished
// step (which runs on the user-interface thread). The program calls it once
// after the view has installed its own entries.
void installCaptureRecording();

}  // namespace cx
