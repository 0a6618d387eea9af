// Time source and pacing of the devices that have no hardware behind them
// (the file and null capture devices, the null output device).
#pragma once

#include <chrono>
#include <functional>

namespace cx::audio {

// Returns the present time. Tests pass a clock that runs faster than real
// time, or one they move themselves.
using AudioClock = std::function<std::chrono::steady_clock::time_point()>;

enum class Pacing {
    RealTime,   // a thread moves frames as the clock advances
    Manual,     // frames move only when the owner calls advance()
    Immediate,  // output only: frames are consumed as fast as they are written
};

inline AudioClock steadyClock() {
    return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace cx::audio
