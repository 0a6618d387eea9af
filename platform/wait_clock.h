// The clock a thread times its work by: it reads the time and sleeps until a
// time. The program runs on the steady clock; a test passes a clock that it
// moves itself, so that what a thread does at each time repeats exactly,
// however busy the machine is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace cx {

class WaitClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~WaitClock() = default;

    virtual TimePoint now() const = 0;

    // Called with `lock` held on the mutex that goes with `cv`. Returns when
    // `wake` is true (it is asked again whenever cv is notified) or when the
    // clock has reached `due`, with the lock held; the result is wake().
    virtual bool sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint due,
                            const std::function<bool()>& wake) = 0;

    // A thread that times its work by this clock is announced before it
    // starts and reports its end (startTimedThread does both), so that a
    // clock moved by hand can tell when every such thread has done what
    // was due.
    virtual void threadStarting() {}
    virtual void threadEnded() {}
};

// The steady clock.
std::shared_ptr<WaitClock> steadyWaitClock();

// Starts a thread that runs `body` and times its work by `clock`.
template <class Body>
std::thread startTimedThread(std::shared_ptr<WaitClock> clock, Body body) {
    clock->threadStarting();
    return std::thread([clock = std::move(clock), body = std::move(body)]() mutable {
        body();
        clock->threadEnded();
    });
}

}  // namespace cx
