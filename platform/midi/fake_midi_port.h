// A MIDI port that plays nothing and records every message it is sent with
// the time of its arrival, on the steady clock or on the clock it is given.
// For tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/midi/midi_port.h"
#include "platform/wait_clock.h"

namespace cx::midi {

struct RecordedMidiMessage {
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point time;
};

class FakeMidiPort : public MidiOutPort {
public:
    explicit FakeMidiPort(std::string name = "Fake port", std::shared_ptr<const WaitClock> clock = nullptr);
    MidiPortInfo info() const override;
    bool send(const uint8_t* bytes, size_t length) override;

    std::vector<RecordedMidiMessage> messages() const;
    void clear();
    // Waits until at least count messages have arrived. False on time-out.
    bool waitForCount(size_t count, std::chrono::milliseconds timeout) const;

private:
    const std::string name_;
    const std::shared_ptr<const WaitClock> clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<RecordedMidiMessage> messages_;
};

}  // namespace cx::midi
