/*
 * Keeps the port's session as two bits in one atomic byte, so that a reader gets both flags from
 * the same update without a lock and each writer replaces them together.
 */
#include "playback/live_port_session.h"

#include <atomic>

namespace cx {

namespace {
// Written by the conversation server, read by the user-interface code and
// the live-input polling thread.
std::atomic<std::uint8_t> sessionBits{0};
}  // namespace

LivePortSession livePortSession() {
    const std::uint8_t bits = sessionBits.load();
    return {(bits & kLivePortReading) != 0, (bits & kLivePortHostRecording) != 0};
}

void setLivePortSession(const LivePortSession& session) {
    sessionBits.store(static_cast<std::uint8_t>((session.clientReading ? kLivePortReading : 0) |
                                                (session.hostRecording ? kLivePortHostRecording : 0)));
}

void resetLivePortSession() { sessionBits.store(0); }

bool livePortHostRecording() {
    const LivePortSession s = livePortSession();
    return s.clientReading && s.hostRecording;
}

bool applyLivePortSessionPoke(std::span<const std::uint8_t> data) {
    constexpr std::uint8_t kDefined = kLivePortReading | kLivePortHostRecording;
    // The two bits make the mask 0x03: 0x04 is refused and the state stays, while 0x02 is stored,
    // yet livePortHostRecording remains false because bit 0 is clear.
    if (data.size() != 1 || (data[0] & ~kDefined) != 0) return false;
    sessionBits.store(data[0]);
    return true;
}

}  // namespace cx
