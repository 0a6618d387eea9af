/*
 * Turns a test's calls into queued MIDI events: both play overloads end in deliver() of the base
 * class, from whose queue the reader takes them, and unplug() closes that queue to later events.
 */
#include "platform/midi/fake_midi_in_port.h"

#include "platform/midi/midi_sequence.h"

namespace cx::midi {

FakeMidiInPort::FakeMidiInPort(std::string name, std::function<double()> clock)
    : name_(std::move(name)), clock_(std::move(clock)) {}

MidiPortInfo FakeMidiInPort::info() const { return {"fake:" + name_, name_, MidiPortKind::Fake}; }

double FakeMidiInPort::now() const {
    if (clock_) return clock_();
    std::lock_guard<std::mutex> lock(timeMutex_);
    return time_;
}

void FakeMidiInPort::setTime(double seconds) {
    std::lock_guard<std::mutex> lock(timeMutex_);
    time_ = seconds;
}

void FakeMidiInPort::play(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, double time) {
    MidiInEvent e;
    e.time = time;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    const std::size_t length = midiMessageLength(status);
    // The length stays within 1 to 3: a status for which midiMessageLength() gives 0 or more than
    // 3 is delivered as one byte.
    e.length = static_cast<std::uint8_t>(length > 0 && length <= 3 ? length : 1);
    deliver(e);
}

void FakeMidiInPort::play(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    play(status, data1, data2, now());
}

void FakeMidiInPort::unplug() { markGone(); }

}  // namespace cx::midi
