/*
 * Compares the frames handed over since the first call after a restart with the clock time gone
 * by, and returns a capped lead as the wait.
 */
#include "platform/audio/real_time_pacer.h"

#include <algorithm>

namespace cx::audio {

RealTimePacer::RealTimePacer(uint32_t sampleRate, AudioClock clock)
    : rate_(sampleRate > 0 ? sampleRate : 1), clock_(clock ? std::move(clock) : steadyClock()) {}

void RealTimePacer::restart() {
    origin_.reset();
    frames_ = 0;
}

std::chrono::nanoseconds RealTimePacer::waitBefore(size_t frames) {
    const auto now = clock_();
    if (!origin_) origin_ = now;
    frames_ += frames;
    // The time at which the frames passed on so far are due, less the allowance.
    const auto due = std::chrono::nanoseconds(static_cast<int64_t>(frames_ / rate_ * 1000000000ull +
                                                                   frames_ % rate_ * 1000000000ull / rate_));
    // At 48000 Hz, 48000 frames counted 100 ms after the origin are due at 1 s, so they run 400 ms
    // ahead and the wait is cut to 50 ms.
    const auto ahead = due - (now - *origin_) - std::chrono::nanoseconds(kAllowance);
    if (ahead <= std::chrono::nanoseconds::zero()) return std::chrono::nanoseconds::zero();
    return std::min<std::chrono::nanoseconds>(ahead, kLongestWait);
}

}  // namespace cx::audio
