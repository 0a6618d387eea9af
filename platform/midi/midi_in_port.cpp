/*
 * Passes messages from the receiving thread to a reader through a bounded queue: deliver() appends
 * and wakes waiters, and read() empties the queue. markGone() ends delivery but keeps what is
 * queued. Listing and opening real ports is left to the sequencer functions.
 */
#include "platform/midi/midi_in_port.h"

#include "platform/midi/sequencer_ports.h"

namespace cx::midi {

// Appends to out without clearing it, so a caller that reuses the vector empties it itself.
std::size_t QueuedMidiInPort::read(std::vector<MidiInEvent>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = queue_.size();
    out.insert(out.end(), queue_.begin(), queue_.end());
    queue_.clear();
    return n;
}

bool QueuedMidiInPort::waitForEvents(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return !queue_.empty() || gone_; });
    // Still true after the device has gone if unread messages remain.
    return !queue_.empty();
}

bool QueuedMidiInPort::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !gone_;
}

void QueuedMidiInPort::deliver(const MidiInEvent& event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (gone_) return;
        // Makes room first, so the queue never exceeds kMaxQueued and a slow reader loses the
        // oldest messages.
        if (queue_.size() >= kMaxQueued) queue_.pop_front();
        queue_.push_back(event);
    }
    cv_.notify_all();
}

void QueuedMidiInPort::markGone() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gone_ = true;
    }
    cv_.notify_all();
}

std::vector<MidiPortInfo> enumerateMidiInPorts(std::size_t maxEntries) {
    std::vector<MidiPortInfo> list;
    detail::appendSequencerInPorts(list, maxEntries);
    return list;
}

std::unique_ptr<MidiInPort> openMidiInPort(const std::string& id, MidiStatus* status, std::string* error) {
    if (detail::isSequencerPortId(id)) return detail::openSequencerInPort(id, status, error);
    if (status) *status = MidiStatus::PortNotFound;
    if (error) *error = "The MIDI port " + id + " does not exist.";
    return nullptr;
}

}  // namespace cx::midi
