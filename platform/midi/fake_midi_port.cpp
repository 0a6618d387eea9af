/*
 * Keeps every sent message with its arrival time in a list under one mutex, so that one thread can
 * wait for a count while another sends.
 */
#include "platform/midi/fake_midi_port.h"

namespace cx::midi {

FakeMidiPort::FakeMidiPort(std::string name, std::shared_ptr<const WaitClock> clock)
    : name_(std::move(name)), clock_(clock ? std::move(clock) : steadyWaitClock()) {}

MidiPortInfo FakeMidiPort::info() const { return {"fake", name_, MidiPortKind::Fake}; }

bool FakeMidiPort::send(const uint8_t* bytes, size_t length) {
    // Read before the lock, so time spent waiting for mutex_ does not shift the stamp.
    const auto now = clock_->now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back({std::vector<uint8_t>(bytes, bytes + length), now});
    }
    cv_.notify_all();
    return true;
}

std::vector<RecordedMidiMessage> FakeMidiPort::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void FakeMidiPort::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

// Returns at once when enough messages are already there; clear() starts the count again from
// zero.
bool FakeMidiPort::waitForCount(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

}  // namespace cx::midi
