// MIDI input ports: the sources of the system's MIDI sequencer (keyboards
// and other programs' output ports), and a fake port for tests
// (fake_midi_in_port.h).
//
// A port stamps every message with the time it arrived, in seconds on the
// port's own clock (now()), and keeps the messages until they are read. The
// messages arrive on a thread of the MIDI system; any one thread may read
// them and wait for them.
//
// Identifiers: "alsa:<port name>" for a source of the sequencer. Without a
// sequencer (a machine without sound hardware) the list is empty and
// nothing is printed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/midi_port.h"

namespace cx::midi {

// One channel or system message of at most three bytes and the time it
// arrived (seconds on the port's clock).
struct MidiInEvent {
    double time = 0.0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t length = 0;
};

class MidiInPort {
public:
    virtual ~MidiInPort() = default;
    virtual MidiPortInfo info() const = 0;
    // Seconds on the clock that stamps the messages.
    virtual double now() const = 0;
    // Moves the messages that arrived since the last read to the end of out,
    // oldest first; the number moved.
    virtual std::size_t read(std::vector<MidiInEvent>& out) = 0;
    // Waits at most the timeout for a message not yet read; true when one
    // is there. Returns at once when the device has gone.
    virtual bool waitForEvents(std::chrono::milliseconds timeout) = 0;
    // False once the device has gone away (unplugged, or its program closed
    // the port). What arrived before stays readable.
    virtual bool connected() const = 0;
};

// The queue of a port whose messages come from another thread.
class QueuedMidiInPort : public MidiInPort {
public:
    std::size_t read(std::vector<MidiInEvent>& out) override;
    bool waitForEvents(std::chrono::milliseconds timeout) override;
    bool connected() const override;

protected:
    // Called by the thread that receives the messages.
    void deliver(const MidiInEvent& event);
    // The device has gone: waiters wake, nothing more is delivered.
    void markGone();
    // Limit of the queue; the oldest messages go beyond it.
    static constexpr std::size_t kMaxQueued = 65536;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<MidiInEvent> queue_;
    bool gone_ = false;
};

// The sequencer's sources, at most maxEntries; none without a sequencer.
std::vector<MidiPortInfo> enumerateMidiInPorts(std::size_t maxEntries = 256);
// Opens a source of the list and starts receiving at once.
std::unique_ptr<MidiInPort> openMidiInPort(const std::string& id, MidiStatus* status = nullptr,
                                           std::string* error = nullptr);

}  // namespace cx::midi
