/*
 * Turns one counter reading into seconds; the default constructor passes the steady clock's count
 * to the other.
 */
#include "common/high_resolution_timer.h"

#include <chrono>

namespace cx {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

CTimer::CTimer()
    : CTimer(Clock::now().time_since_epoch().count(),
             static_cast<double>(Clock::period::den) / static_cast<double>(Clock::period::num)) {}

CTimer::CTimer(std::int64_t counter, double frequency) {
    // The negated test also refuses a NaN frequency, before the division.
    if (!(frequency > 0)) throw timer_exception();
    frequency_ = frequency;
    state_ = 0;
    startTime_ = lastTime_ = currentTime_ = static_cast<double>(counter) / frequency;
}

}  // namespace cx
