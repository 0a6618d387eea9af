// Keeps a sound device that runs faster than real time at real time.
//
// A device behind the sound system may run at any speed: a null device of
// the sound system captures and plays as fast as it is asked. Its callback
// asks the pacer, before it hands over a block of frames, how long to wait
// first: nothing while the frames so far stay within real time (plus an
// allowance for the bursts of real hardware), otherwise the time by which
// they run ahead, cut to a short wait so that a stop is never held up for
// long. Waiting there slows such a device to real time, and with it every
// consumer of its frames.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/audio/audio_clock.h"

namespace cx::audio {

class RealTimePacer {
public:
    static constexpr std::chrono::milliseconds kAllowance{500};
    static constexpr std::chrono::milliseconds kLongestWait{50};

    RealTimePacer(uint32_t sampleRate, AudioClock clock = {});

    // Starts the count afresh (when the device starts).
    void restart();
    // How long to wait before passing on `frames` more frames; the frames
    // count as passed on once asked for.
    std::chrono::nanoseconds waitBefore(size_t frames);

private:
    const uint32_t rate_;
    AudioClock clock_;
    std::optional<std::chrono::steady_clock::time_point> origin_;
    uint64_t frames_ = 0;
};

}  // namespace cx::audio
