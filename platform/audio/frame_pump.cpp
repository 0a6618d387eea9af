/*
 * Calls deliver_ with the number of frames due, from a thread that follows a clock or directly
 * from advance(). mutex_ guards the flags, and deliverMutex_ is held during a callback so that
 * stop() can wait for it. For that reason deliver_ must not call stop().
 */
#include "platform/audio/frame_pump.h"

namespace cx::audio {

namespace {
constexpr auto kTick = std::chrono::milliseconds(5);
}

FramePump::FramePump(uint32_t sampleRate, Pacing pacing, AudioClock clock, Deliver deliver)
    : rate_(sampleRate), pacing_(pacing), clock_(clock ? std::move(clock) : steadyClock()), deliver_(std::move(deliver)) {}

FramePump::~FramePump() { stop(); }

void FramePump::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    running_ = true;
    stopRequested_ = false;
    // The device starts now: frames fall due from this time on.
    if (pacing_ == Pacing::RealTime) thread_ = std::thread([this, origin = clock_()] { run(origin); });
}

void FramePump::stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        running_ = false;
        stopRequested_ = true;
        thread = std::move(thread_);
    }
    cv_.notify_all();
    // Joined without mutex_, because run() takes that lock again before it can see the stop
    // request.
    if (thread.joinable()) thread.join();
    // A manual advance() in progress on another thread finishes first.
    std::lock_guard<std::mutex> wait(deliverMutex_);
}

bool FramePump::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

size_t FramePump::advance(size_t frames) {
    if (pacing_ != Pacing::Manual || frames == 0) return 0;
    std::lock_guard<std::mutex> serial(deliverMutex_);
    // Asked only once deliverMutex_ is held: either this sees the stop, or stop() waits for the
    // delivery.
    if (!running()) return 0;
    deliver_(frames);
    return frames;
}

void FramePump::run(std::chrono::steady_clock::time_point origin) {
    uint64_t delivered = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopRequested_) {
        cv_.wait_for(lock, kTick, [this] { return stopRequested_; });
        if (stopRequested_) break;
        lock.unlock();
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_() - origin);
        const uint64_t ns = elapsed.count() <= 0 ? 0 : static_cast<uint64_t>(elapsed.count());
        // Counted from the origin, so late wake-ups do not add up. Splitting off whole seconds
        // keeps the product within 64 bits: 1.005 s at 44100 gives 44100 + 220 = 44320.
        const uint64_t due = ns / 1000000000 * rate_ + ns % 1000000000 * rate_ / 1000000000;
        if (due > delivered) {
            std::lock_guard<std::mutex> serial(deliverMutex_);
            deliver_(static_cast<size_t>(due - delivered));
            delivered = due;
        }
        lock.lock();
    }
}

}  // namespace cx::audio
