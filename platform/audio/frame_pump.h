// Moves frames at the rate of a clock, for devices without hardware: a
// thread that asks the clock every few milliseconds how many frames are due,
// or, in manual pacing, the owner's advance() calls.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/audio/audio_clock.h"

namespace cx::audio {

class FramePump {
public:
    using Deliver = std::function<void(size_t frames)>;

    FramePump(uint32_t sampleRate, Pacing pacing, AudioClock clock, Deliver deliver);
    ~FramePump();
    FramePump(const FramePump&) = delete;
    FramePump& operator=(const FramePump&) = delete;

    void start();
    // After stop() returns, deliver is not called again.
    void stop();
    bool running() const;
    // Manual pacing: delivers the frames now, on the calling thread, when
    // running. Returns the frames delivered.
    size_t advance(size_t frames);

private:
    void run(std::chrono::steady_clock::time_point origin);

    const uint32_t rate_;
    const Pacing pacing_;
    AudioClock clock_;
    Deliver deliver_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::mutex deliverMutex_;
    bool running_ = false;
    bool stopRequested_ = false;
    std::thread thread_;
};

}  // namespace cx::audio
