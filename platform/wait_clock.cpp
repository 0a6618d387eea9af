/*
 * Implements the wait clock on the steady clock, with one shared instance for all callers.
 */
#include "platform/wait_clock.h"

namespace cx {

namespace {

class SteadyWaitClock final : public WaitClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint due,
                    const std::function<bool()>& wake) override {
        // The predicate form absorbs spurious wakeups; false means due came with wake still false.
        return cv.wait_until(lock, due, wake);
    }
};

}  // namespace

std::shared_ptr<WaitClock> steadyWaitClock() {
    static const std::shared_ptr<WaitClock> clock = std::make_shared<SteadyWaitClock>();
    return clock;
}

}  // namespace cx
