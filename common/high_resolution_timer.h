// CTimer: a timer on the monotonic high-resolution clock. Construction reads
// the clock's frequency and the clock once, and sets the start, last and
// current times (seconds) to that reading.
#pragma once

#include <cstdint>
#include <exception>

namespace cx {

class CTimer {
public:
    // Thrown when the system has no high-resolution clock.
    class timer_exception : public std::exception {
    public:
        const char* what() const noexcept override { return " "; }
    };

    CTimer();
    // The same with a given counter reading and frequency (ticks per second).
    CTimer(std::int64_t counter, double frequency);

    std::uint8_t state() const { return state_; }
    double startTime() const { return startTime_; }
    double lastTime() const { return lastTime_; }
    double currentTime() const { return currentTime_; }
    double frequency() const { return frequency_; }

private:
    std::uint8_t state_ = 0;
    double startTime_ = 0;
    double lastTime_ = 0;
    double currentTime_ = 0;
    double frequency_ = 0;
};

}  // namespace cx
