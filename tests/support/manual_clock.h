// A clock that only the test moves. Threads that time their work by it sleep
// until the test moves it to the time they are waiting for; the test can
// wait until every such thread has done what was due (settle) and can run
// the clock on through each time a thread asked for (runUntil), so the
// threads act at exactly their times whatever the machine's load.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "platform/wait_clock.h"

namespace cx::test {

class ManualClock final : public WaitClock {
public:
    // Starts at 1000 s after the steady clock's epoch (the user-interface
    // clock then reads 100000 hundredths).
    ManualClock();

    TimePoint now() const override;
    bool sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint due,
                    const std::function<bool()>& wake) override;
    void threadStarting() override;
    void threadEnded() override;

    // Moves the clock to `t` in one step (never back) and wakes the threads
    // that are due.
    void set(TimePoint t);
    void advance(std::chrono::nanoseconds d);

    // Waits until no announced thread runs: each sleeps until a time after
    // now or has ended. False when that takes longer than `limit` of real
    // time, which only a thread that hangs does.
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // Moves the clock on to `t`, stopping at every time a sleeping thread
    // is due and settling there, so that each thread runs at exactly the
    // times it asked for. False as settle() is.
    bool runUntil(TimePoint t, std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool runFor(std::chrono::nanoseconds d, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return runUntil(now() + d, limit);
    }

    // Seconds from `from` to now.
    double secondsSince(TimePoint from) const;
    // Hundredths of a second since the steady clock's epoch: a source for the
    // user-interface clock (setTimeCsSource).
    std::int64_t centiseconds() const;

private:
    struct Sleeper {
        TimePoint due;
        std::condition_variable* cv;
    };

    bool settledLocked() const;
    void setLocked(TimePoint t);

    mutable std::mutex mutex_;
    std::condition_variable changed_;  // a thread slept, woke or ended
    TimePoint now_;
    std::list<Sleeper> sleepers_;
    int threads_ = 0;
};

}  // namespace cx::test
