// A MIDI input port that a test plays: it delivers the messages the test
// gives it, stamped with the time the test names or with its own clock, and
// can be unplugged. Its clock is the test's: a value the test sets, or a
// function it supplies.
#pragma once

#include <functional>
#include <string>

#include "platform/midi/midi_in_port.h"

namespace cx::midi {

class FakeMidiInPort : public QueuedMidiInPort {
public:
    explicit FakeMidiInPort(std::string name = "Fake keyboard", std::function<double()> clock = {});

    MidiPortInfo info() const override;
    double now() const override;

    // The clock's value while no clock function was given.
    void setTime(double seconds);
    // Delivers a message stamped with the given time, or with now().
    void play(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, double time);
    void play(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // The device goes away: nothing more arrives, connected() is false.
    void unplug();

private:
    const std::string name_;
    const std::function<double()> clock_;
    mutable std::mutex timeMutex_;
    double time_ = 0.0;
};

}  // namespace cx::midi
