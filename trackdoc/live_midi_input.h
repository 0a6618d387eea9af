// Recording from a MIDI keyboard: the controller MIDILivePortCntrl owns an
// input port of the chosen MIDI input device, reads its note events when it
// is polled and turns held and released keys into notes of the current
// track while the user plays (LiveNoteTracker). The MIDI-device recording
// (midi_device_recording.h) creates the controller, selects the device,
// starts and ends the capture and polls GetEvents every 200 ms; the rhythm
// re-analysis runs on each note a poll finishes.
//
// Each controller operation returns true on success; on failure it returns
// false and keeps an error code and text for the caller's message. Nothing
// throws out of the controller.
//
// The controller is used on the user-interface thread. While a MIDI-device
// recording runs, the MIDI polling thread may also move the port's events
// into the controller (pumpEvents) to echo them at once: the port and the
// events waiting for the next poll are behind the controller's own lock.
//
// Also here: LiveNoteQueue, the queue of note starts and ends that the
// rhythm solver's real-time bar fit fills for the plug-in session's note
// export.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/midi_in_port.h"
#include "trackdoc/live_note_tracker.h"

namespace cx {

// The exception of the live MIDI input classes, thrown and caught by value.
class MIDILiveError {
public:
    MIDILiveError(std::string message, std::int32_t code) : message_(std::move(message)), code_(code) {}
    std::int32_t GetCode() const { return code_; }
    std::string GetMessageText() const { return message_; }

private:
    std::string message_;
    std::int32_t code_;
};

// Where the MIDI input ports come from: the system's MIDI sequencer unless a
// test puts its own source in its place.
struct MidiInputPortSource {
    std::function<std::vector<midi::MidiPortInfo>(std::size_t maxEntries)> enumerate;
    std::function<std::shared_ptr<midi::MidiInPort>(const std::string& id, midi::MidiStatus* status,
                                                    std::string* error)>
        open;
};
// Empty entries: the system's sequencer.
void setMidiInputPortSource(MidiInputPortSource source);

// Names of input ports that are the program's own (its virtual output port).
constexpr const char* kOwnMidiPortPrefix = "Quillmark Cantorixon";

class MIDILivePortCntrl;

// The capture port on one input device. Song times are seconds of the track:
// an event's time on the port's clock less the clock's time at the capture
// start, plus the song time given at the start.
class MIDILivePort {
public:
    explicit MIDILivePort(MIDILivePortCntrl* controller);
    virtual ~MIDILivePort();

    // Opens the device's port, closing the one before. Throws MIDILiveError.
    void openPort(const std::string& deviceId);
    void Activate();
    void Deactivate();
    // Activates the port and starts the song clock at songTime.
    void start(double songTime);
    bool active() const { return active_; }

    // Each note-on and note-off that the port delivers from now on goes to
    // the echo, in order, as soon as it is moved in. Empty: no echo.
    void setEcho(std::function<void(const midi::MidiInEvent&)> echo);
    // Moves the port's new events to the events waiting for readEvents,
    // echoing them. The number moved.
    std::size_t pump();
    // Waits at most the timeout for events of the port (false without one).
    bool waitForEvents(std::chrono::milliseconds timeout);
    // Feeds the waiting events to the tracker; the
    // index of the last note they touched, -1 when none.
    std::int32_t readEvents(LiveNoteTracker& tracker);
    // The device went away since the port was opened.
    bool deviceLost() const;

private:
    double songTimeOf(double portTime) const;

    MIDILivePortCntrl* controller_;
    std::mutex pumpMutex_;      // one pump (with its echo) at a time, in order
    mutable std::mutex mutex_;  // port_, waiting_ and echo_
    std::function<void(const midi::MidiInEvent&)> echo_;
    std::shared_ptr<midi::MidiInPort> port_;
    std::vector<midi::MidiInEvent> waiting_;
    std::string deviceId_;
    double startReferenceTime_ = 0.0;
    double startSongTime_ = 0.0;
    bool active_ = false;
};

// An input device as the controller lists it.
struct MidiInputDeviceEntry {
    std::string id;
    std::string name;
};

class MIDILivePortCntrl {
public:
    MIDILivePortCntrl();
    ~MIDILivePortCntrl();
    MIDILivePortCntrl(const MIDILivePortCntrl&) = delete;
    MIDILivePortCntrl& operator=(const MIDILivePortCntrl&) = delete;

    // Creates the port object once; later calls succeed at once.
    bool ActivatePort();
    // Lists at most capacity - 1 input devices, leaving out the program's own
    // port.
    bool EnumerateMIDIRecordingDevices(std::vector<MidiInputDeviceEntry>& devices, std::size_t capacity);
    bool SelectMIDIRecordingDevice(const std::string& deviceId);
    bool BeginCapture(double songTime);
    bool EndCapture();
    bool DeactivatePort();
    // Reads the pending events into track notes and runs the rhythm
    // analysis from the last note they touched. False (with the error kept)
    // when the device has gone: what arrived before it went is kept.
    bool GetEvents();
    bool GetKeyStates(std::uint8_t* keys128);
    // The track notes at i and i + 1 were exchanged by the note sort.
    void renumberAfterSwap(std::uint32_t noteIndex);
    // The note sort put the track notes from first on in a new order (the
    // note now at first + k was at order[k]).
    void renumberAfterReorder(std::uint32_t first, const std::vector<std::uint32_t>& order);

    // The echo of the device's note-ons and note-offs (MIDILivePort::setEcho).
    void setEcho(std::function<void(const midi::MidiInEvent&)> echo);
    // For the MIDI polling thread: moves the port's new events in (echoing
    // them); waits for events of the port.
    std::size_t pumpEvents();
    bool waitForEvents(std::chrono::milliseconds timeout);

    std::int32_t lastErrorCode() const;
    std::string lastErrorText() const;
    bool captureEnded() const { return captureEnded_; }
    // Keeps an error (also for the controller's callers).
    void recordError(std::int32_t code, std::string text);

private:
    // Runs an operation: a MIDILiveError keeps its code and text, any other
    // exception code 1 and the operation's text.
    template <typename F>
    bool guarded(const char* exceptionText, F&& operation);

    LiveNoteTracker tracker_;
    mutable std::mutex errorMutex_;
    std::int32_t errorCode_ = 0;
    std::string errorText_;
    std::unique_ptr<MIDILivePort> port_;  // created by the first ActivatePort
    bool captureEnded_ = false;
};

// The queue of (note index, start or end) pairs that the real-time bar fit
// fills. Safe to use from any thread.
class LiveNoteQueue {
public:
    struct Entry {
        std::int32_t noteIndex = 0;
        bool isStart = false;
    };
    // Creates the empty queue on the first call.
    static LiveNoteQueue& instance();
    // Frees the queue (shutdown); the next instance() makes a new one.
    static void destroy();

    void liveNoteQueuePush(std::int32_t noteIndex, bool isStart);
    // Hands every pair to the writer in order (a start writes the note's
    // note-on events, an end its note-off events); lastNoteIndex becomes the
    // pair's note. The pairs stay for the caller to clear. True when any was
    // present.
    bool drain(const std::function<void(std::int32_t noteIndex, bool isStart)>& write);
    void clear();
    std::vector<Entry> entries() const;
    std::int32_t lastNoteIndex() const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::int32_t lastNoteIndex_ = -1;
};

}  // namespace cx
