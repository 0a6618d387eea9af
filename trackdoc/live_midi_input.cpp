/*
 * Turns messages from a MIDI input port into notes of the current track while a recording runs.
 * The pump collects messages in waiting_ and echoes the notes; readEvents takes them out, converts
 * their times to song time and feeds the tracker; GetEvents then has the notes ordered and the
 * rhythm analysed. The controller needs ActivatePort, SelectMIDIRecordingDevice and BeginCapture,
 * in that order, before GetEvents reads anything. Operations run through guarded report failure as
 * false and keep the error for the caller to ask about. LiveNoteQueue is a separate locked list of
 * note starts and ends.
 */
#include "trackdoc/live_midi_input.h"

#include <algorithm>

#include "common/message_boxes.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {

namespace {

constexpr const char* kNoErrorText = "No error recorded.";
constexpr std::int32_t kOtherExceptionCode = 1;
constexpr int kTooManyNotesText = 11516;
constexpr int kTooManyVoicesText = 11561;
// The rhythm analysis of a MIDI recording: a fresh analysis, in click mode
// when the track plays against the metronome.
constexpr std::uint32_t kLiveRhythmFlags = 0x800000;
constexpr std::uint32_t kLiveRhythmClickFlags = 0x800400;
// The chord id of a note that the chord grouping has not seen.
constexpr float kUngroupedChordId = 100.0f;

// Replacements for listing and opening the system's MIDI ports. Each function is used on its own
// when set; an empty one falls back to the MIDI library.
MidiInputPortSource portSource;

std::vector<midi::MidiPortInfo> enumeratePorts(std::size_t maxEntries) {
    if (portSource.enumerate) return portSource.enumerate(maxEntries);
    return midi::enumerateMidiInPorts(maxEntries);
}

std::shared_ptr<midi::MidiInPort> openInputPort(const std::string& id, midi::MidiStatus* status, std::string* error) {
    if (portSource.open) return portSource.open(id, status, error);
    return midi::openMidiInPort(id, status, error);
}

bool isNoteMessage(const midi::MidiInEvent& e) {
    // The low four bits of a note status are the channel, so masking accepts every channel: 0x93
    // becomes 0x90.
    const int kind = e.status & 0xF0;
    return e.length == 3 && (kind == 0x80 || kind == 0x90);
}

// The message a bar that the rhythm analysis could not notate gives, from
// the bars that end after the time on; 0 when every bar was notated.
int rhythmFailureText(float fromTime) {
    const TrackRecord& t = currentTrackRecord();
    for (std::uint32_t b = 0; b < std::min(t.barCount, kMaxBarlines); ++b) {
        // A bar ending exactly at the time is still examined; only bars that end earlier are
        // passed over.
        if (t.barEndTimes[b] < fromTime) continue;
        // The first failing bar decides the message. A value of exactly -1.0 gives text 11516, and
        // -2.0 or below gives text 11561.
        if (t.barFitValues[b] == -1.0) return kTooManyNotesText;
        if (t.barFitValues[b] <= -2.0) return kTooManyVoicesText;
    }
    return 0;
}

}  // namespace

void setMidiInputPortSource(MidiInputPortSource source) { portSource = std::move(source); }

// ---- MIDILivePort

MIDILivePort::MIDILivePort(MIDILivePortCntrl* controller) : controller_(controller) {
    // Throwing here means that a finished port always has a controller.
    if (!controller_) throw MIDILiveError("MIDILivePort::MIDILivePort Invalid argument passed", 0);
}

MIDILivePort::~MIDILivePort() {
    try {
        // Called before the lock is taken, because Deactivate locks the same non-recursive mutex.
        // The catch keeps exceptions inside the destructor, where one escaping would end the
        // program.
        Deactivate();
        std::lock_guard<std::mutex> lock(mutex_);
        port_.reset();
    } catch (...) {
    }
}

// The old port is released before the new one is opened, so a failed opening leaves no port at
// all, and deviceId_ keeps its earlier value. A newly opened port is inactive until Activate or
// start.
void MIDILivePort::openPort(const std::string& deviceId) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_.reset();
    waiting_.clear();
    active_ = false;
    midi::MidiStatus status = midi::MidiStatus::Ok;
    std::string error;
    port_ = openInputPort(deviceId, &status, &error);
    if (!port_) throw MIDILiveError("MIDILivePort::openPort CreatePort() " + error, static_cast<std::int32_t>(status));
    deviceId_ = deviceId;
}

void MIDILivePort::Activate() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) return;
    if (!port_) throw MIDILiveError("MIDILivePort::Activate() failed no MIDI input device selected", 0);
    // Only what is played from now on counts.
    std::vector<midi::MidiInEvent> before;
    // These messages are read only to empty the port and are dropped with the local vector.
    port_->read(before);
    waiting_.clear();
    active_ = true;
}

void MIDILivePort::Deactivate() {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
}

void MIDILivePort::start(double songTime) {
    // Activate takes and releases the mutex itself, so it must run before the lock below.
    Activate();
    std::lock_guard<std::mutex> lock(mutex_);
    startReferenceTime_ = port_->now();
    startSongTime_ = songTime;
}

// Shifts the port's clock to the song's. If capture started at port time 12.0 with song time 30.0,
// a message stamped 12.5 falls at 12.5 - 12.0 + 30.0 = 30.5. Callers hold the mutex or run where
// start cannot change the two reference times.
double MIDILivePort::songTimeOf(double portTime) const { return portTime - startReferenceTime_ + startSongTime_; }

void MIDILivePort::setEcho(std::function<void(const midi::MidiInEvent&)> echo) {
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = std::move(echo);
}

// Returns the number of messages read, of whatever kind. pumpMutex_ is held to the end so that two
// pumping threads cannot mix their echoes, while mutex_ is released before the echo runs. The echo
// may therefore use the port's other locking methods, but must not call pump or readEvents, which
// would wait on pumpMutex_ forever.
std::size_t MIDILivePort::pump() {
    // The echo is sent outside the port's lock, in the order of arrival.
    std::lock_guard<std::mutex> order(pumpMutex_);
    std::vector<midi::MidiInEvent> toEcho;
    std::function<void(const midi::MidiInEvent&)> echo;
    std::size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!port_ || !active_) return 0;
        // Messages waiting from earlier pumps have had their turn, so only those from this
        // position on are echoed. With 3 waiting and 2 read, entries 3 and 4 are looked at.
        const std::size_t before = waiting_.size();
        n = port_->read(waiting_);
        echo = echo_;
        if (echo)
            for (std::size_t i = before; i < waiting_.size(); ++i)
                if (isNoteMessage(waiting_[i])) toEcho.push_back(waiting_[i]);
    }
    for (const midi::MidiInEvent& e : toEcho) echo(e);
    return n;
}

bool MIDILivePort::waitForEvents(std::chrono::milliseconds timeout) {
    // The copied pointer lets the wait run without the lock and keeps the port alive if openPort
    // replaces it meanwhile.
    std::shared_ptr<midi::MidiInPort> port;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port = port_;
    }
    return port && port->waitForEvents(timeout);
}

// With no port selected the answer is false: nothing was there to lose.
bool MIDILivePort::deviceLost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_ && !port_->connected();
}

// Gives -1 when there is no port, otherwise what the last tracker call returned, since each call
// replaces the result. GetEvents takes a value of 0 or more as the index of a note to continue
// from.
std::int32_t MIDILivePort::readEvents(LiveNoteTracker& tracker) {
    // The present song time first.
    pump();
    std::vector<midi::MidiInEvent> events;
    double now = 0.0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!port_) return -1;
        // The swap takes all waiting messages in one step, so the tracker works without the lock
        // and a pump on another thread can go on collecting.
        events.swap(waiting_);
        now = songTimeOf(port_->now());
    }
    std::int32_t result = tracker.update(now);
    // Note-ons and note-offs in order; every other message changes nothing.
    for (const midi::MidiInEvent& e : events) {
        const int kind = e.status & 0xF0;
        const double t = songTimeOf(e.time);
        // A note-on with velocity 0 is a note-off by the MIDI standard: 0x90, 60, 0 releases key
        // 60.
        if (kind == 0x80 && e.length == 3) result = tracker.noteOff(t, e.data1);
        else if (kind == 0x90 && e.length == 3 && e.data2 > 0) result = tracker.noteOn(t, e.data1, e.data2);
        else if (kind == 0x90 && e.length == 3) result = tracker.noteOff(t, e.data1);
    }
    return result;
}

// ---- MIDILivePortCntrl

MIDILivePortCntrl::MIDILivePortCntrl()
    : tracker_([](double at, double length) {
          insertBlankTime(static_cast<float>(at), static_cast<float>(length), false);
      }),
      errorText_(kNoErrorText) {}

MIDILivePortCntrl::~MIDILivePortCntrl() = default;

// The error stays until the next one replaces it; a later success does not clear it. The code and
// text are therefore meaningful only after an operation has returned false.
void MIDILivePortCntrl::recordError(std::int32_t code, std::string text) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    errorCode_ = code;
    errorText_ = std::move(text);
}

std::int32_t MIDILivePortCntrl::lastErrorCode() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return errorCode_;
}

std::string MIDILivePortCntrl::lastErrorText() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return errorText_;
}

// Runs an operation and turns exceptions into false. A MIDILiveError keeps its own code and text;
// anything else is stored as code 1 with exceptionText. When the operation itself returns false,
// nothing is recorded.
template <typename F>
bool MIDILivePortCntrl::guarded(const char* exceptionText, F&& operation) {
    try {
        return operation();
    } catch (const MIDILiveError& e) {
        recordError(e.GetCode(), e.GetMessageText());
    } catch (...) {
        recordError(kOtherExceptionCode, exceptionText);
    }
    return false;
}

bool MIDILivePortCntrl::ActivatePort() {
    return guarded("MIDILivePortCntrl::ActivatePort Exception thrown!", [&] {
        // A repeated call keeps the existing port together with its selected device.
        if (!port_) port_ = std::make_unique<MIDILivePort>(this);
        return true;
    });
}

bool MIDILivePortCntrl::EnumerateMIDIRecordingDevices(std::vector<MidiInputDeviceEntry>& devices,
                                                      std::size_t capacity) {
    return guarded("MIDILivePortCntrl::EnumerateMIDIRecordingDevices Exception thrown!", [&] {
        if (!port_)
            throw MIDILiveError("MIDILivePortCntrl::EnumerateMIDIRecordingDevices MIDILivePortCntrl not Initialised",
                                kOtherExceptionCode);
        devices.clear();
        // One place of the capacity is held back, and 0 must leave here because 0 - 1 would wrap
        // to the largest size. The program's own ports are dropped after the listing, so with a
        // capacity of 5 and one own port among the 4 listed, 3 entries remain.
        if (capacity == 0) return true;
        for (const midi::MidiPortInfo& p : enumeratePorts(capacity - 1)) {
            if (p.name.rfind(kOwnMidiPortPrefix, 0) == 0) continue;
            devices.push_back({p.id, p.name});
        }
        return true;
    });
}

bool MIDILivePortCntrl::SelectMIDIRecordingDevice(const std::string& deviceId) {
    return guarded("MIDILivePortCntrl::SelectMIDIRecordingDevice Exception thrown!", [&] {
        if (!port_)
            throw MIDILiveError("MIDILivePortCntrl::SelectMIDIRecordingDevice MIDILivePortCntrl not Initialised",
                                kOtherExceptionCode);
        // Stops collection on the old port first, so nothing more is gathered if the opening
        // fails.
        port_->Deactivate();
        port_->openPort(deviceId);
        return true;
    });
}

bool MIDILivePortCntrl::BeginCapture(double songTime) {
    return guarded("MIDILivePortCntrl::GetEvents Exception thrown!", [&] {
        if (!port_)
            throw MIDILiveError("MIDILivePortCntrl::BeginCapture MIDILivePortCntrl not Initialised", kOtherExceptionCode);
        // Comes first because it throws when no device is selected; the tracker and captureEnded_
        // then keep their previous state.
        port_->start(songTime);
        tracker_.reset();
        captureEnded_ = false;
        return true;
    });
}

bool MIDILivePortCntrl::EndCapture() {
    return guarded("MIDILivePortCntrl::GetEvents Exception thrown!", [&] {
        tracker_.reset();
        // From here GetEvents no longer orders notes or analyses rhythm. The port stays active
        // until DeactivatePort, so messages are still read.
        captureEnded_ = true;
        return true;
    });
}

bool MIDILivePortCntrl::DeactivatePort() {
    return guarded("MIDILivePortCntrl::GetEvents Exception thrown!", [&] {
        if (port_) port_->Deactivate();
        return true;
    });
}

void MIDILivePortCntrl::setEcho(std::function<void(const midi::MidiInEvent&)> echo) {
    // Without a port the echo is dropped, so ActivatePort must come first.
    if (port_) port_->setEcho(std::move(echo));
}

std::size_t MIDILivePortCntrl::pumpEvents() {
    // Exceptions give 0 here and are not recorded, unlike in the guarded operations.
    try {
        return port_ ? port_->pump() : 0;
    } catch (...) {
        return 0;
    }
}

bool MIDILivePortCntrl::waitForEvents(std::chrono::milliseconds timeout) {
    return port_ && port_->waitForEvents(timeout);
}

bool MIDILivePortCntrl::GetEvents() {
    return guarded("MIDILivePortCntrl::GetEvents Exception thrown!", [&] {
        // Nothing to read is a success, so polling before or after a recording reports no error.
        if (!port_ || !port_->active()) return true;
        // The port's events are read.
        const std::int32_t result = port_->readEvents(tracker_);
        // The events read become notes of the current track.
        TrackRecord& t = currentTrackRecord();
        const std::uint32_t firstNote = waveFeedState().inputFirstNote;
        if (result >= 0) {
            const auto index = static_cast<std::uint32_t>(result);
            // True while the result points at the recording's first note. The selection is cleared
            // then, and for the very first note of the track, outside a plug-in session, the first
            // bar is placed: at 0 with the metronome click, otherwise at the note's start. A first
            // note at 1.5 without the click puts firstBarTime at 1.5.
            if (index == firstNote && index < t.noteCount) {
                if (trackDocumentServices().clearSelection) trackDocumentServices().clearSelection();
                if (index == 0 && !inputAssistantState().vstSession)
                    t.firstBarTime = (t.flags & kTrackMetronomeClick) ? 0.0f : t.notes[0].start;
            }
            if (!captureEnded_ && index < t.noteCount) {
                // The recording's notes are ordered from its first note on;
                // the note sort keeps the live notes in step
                // (renumberLiveNotesAfterReorder), and when it found the
                // staves changed it has analysed the rhythm itself.
                const auto& order = trackDocumentServices().orderCurrentTrackNotes;
                const bool moved = order && order({.firstNote = waveFeedState().inputFirstNote}, true).stavesChanged;
                // Without the note sort no chords are grouped: each new note
                // counts as a note of its own (an onset of its own for the
                // barlines), not as an ungrouped one.
                if (!order)
                    for (std::uint32_t i = firstNote; i < t.noteCount; ++i)
                        if (t.notes[i].chordId == kUngroupedChordId) t.notes[i].chordId = -1.0f;
                const auto& rhythm = trackDocumentServices().recalculateRhythmFromNote;
                if (!moved && rhythm) {
                    const bool click = (t.flags & kTrackMetronomeClick) != 0;
                    rhythm(t, index, click ? kLiveRhythmClickFlags : kLiveRhythmFlags);
                    // A bar that could not be notated ends the recording.
                    if (const int text = rhythmFailureText(t.notes[index].start)) {
                        // The recording stops before the message shows, so it is not still running
                        // behind the box. The return value is true because a rhythm refusal is no
                        // port error.
                        stopMidiDeviceRecording();
                        showInfoMessage(text);
                        return true;
                    }
                }
            }
        }
        // The device went away: what arrived before stays.
        if (port_->deviceLost())
            throw MIDILiveError("MIDILivePortCntrl::GetEvents The MIDI input device is no longer connected.",
                                kOtherExceptionCode);
        return true;
    });
}

bool MIDILivePortCntrl::GetKeyStates(std::uint8_t* keys128) {
    return guarded("MIDILivePortCntrl::GetEvents Exception thrown!", [&] {
        // A null buffer gives false without a recorded error; any other must have room for 128
        // bytes, one for each MIDI key.
        if (!keys128) return false;
        std::copy_n(tracker_.keyDown(), 128, keys128);
        return true;
    });
}

// The tracker refers to notes by their index, so code that moves notes during a recording must
// report it here or through renumberAfterReorder.
void MIDILivePortCntrl::renumberAfterSwap(std::uint32_t noteIndex) { tracker_.renumberAfterSwap(noteIndex); }

void MIDILivePortCntrl::renumberAfterReorder(std::uint32_t first, const std::vector<std::uint32_t>& order) {
    tracker_.renumberAfterReorder(first, order);
}

// ---- LiveNoteQueue

namespace {
std::mutex queueMutex;
std::unique_ptr<LiveNoteQueue> queue;
}  // namespace

// The lock makes sure that only one queue is created, but it does not cover the use of the
// returned reference: destroy must not run while a caller still holds one.
LiveNoteQueue& LiveNoteQueue::instance() {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (!queue) queue = std::make_unique<LiveNoteQueue>();
    return *queue;
}

void LiveNoteQueue::destroy() {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.reset();
}

void LiveNoteQueue::liveNoteQueuePush(std::int32_t noteIndex, bool isStart) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({noteIndex, isStart});
}

// Copies the pairs without removing them, so they stay until clear() and a second call writes them
// again. The writer runs outside the lock and may push new pairs, which this call does not see.
// The result is true when there were pairs, even with no writer given.
bool LiveNoteQueue::drain(const std::function<void(std::int32_t noteIndex, bool isStart)>& write) {
    std::vector<Entry> pairs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pairs = entries_;
        if (!pairs.empty()) lastNoteIndex_ = pairs.back().noteIndex;
    }
    if (write)
        for (const Entry& e : pairs) write(e.noteIndex, e.isStart);
    return !pairs.empty();
}

void LiveNoteQueue::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // lastNoteIndex_ is left alone, so the last drained index can still be asked for.
    entries_.clear();
}

std::vector<LiveNoteQueue::Entry> LiveNoteQueue::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::int32_t LiveNoteQueue::lastNoteIndex() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastNoteIndex_;
}

}  // namespace cx
