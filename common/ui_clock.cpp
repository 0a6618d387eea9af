/*
 * Gives the time in hundredths of a second from the monotonic clock, or from a replacement
 * function while one is set.
 */
#include "common/ui_clock.h"

#include <chrono>
#include <mutex>

namespace cx {

namespace {
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();
std::mutex sourceMutex;
std::function<std::int64_t()> source;
}  // namespace

std::int64_t getTimeCs() {
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        // Runs with sourceMutex held, so a replacement must not call getTimeCs or setTimeCsSource
        // itself: it would deadlock.
        if (source) return source();
    }
    const auto elapsed = std::chrono::steady_clock::now() - processStart;
    // Rounds down: 1239 ms gives 123.
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10;
}

void setTimeCsSource(std::function<std::int64_t()> s) {
    std::lock_guard<std::mutex> lock(sourceMutex);
    source = std::move(s);
}

}  // namespace cx
