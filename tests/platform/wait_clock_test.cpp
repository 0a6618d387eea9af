// The clocks that threads time their work by: the steady clock that the
// program uses, and the clock that tests move by hand.
#include "platform/wait_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/manual_clock.h"

namespace cx {
namespace {

using namespace std::chrono_literals;

// A thread that wakes at each of the given offsets from its start and notes
// the clock's time, until it is told to stop.
class Waker {
public:
    Waker(std::shared_ptr<WaitClock> clock, std::vector<std::chrono::milliseconds> offsets) : clock_(std::move(clock)) {
        const auto start = clock_->now();
        thread_ = startTimedThread(clock_, [this, start, offsets] {
            std::unique_lock<std::mutex> lock(mutex_);
            for (auto offset : offsets) {
                if (clock_->sleepUntil(lock, cv_, start + offset, [this] { return stop_; })) return;
                woke_.push_back(clock_->now() - start);
            }
        });
    }
    ~Waker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    std::vector<WaitClock::TimePoint::duration> woke() {
        std::lock_guard<std::mutex> lock(mutex_);
        return woke_;
    }

private:
    std::shared_ptr<WaitClock> clock_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::vector<WaitClock::TimePoint::duration> woke_;
    std::thread thread_;
};

TEST(ManualClock, AThreadWakesAtExactlyTheTimesItAskedFor) {
    auto clock = std::make_shared<test::ManualClock>();
    const auto start = clock->now();
    Waker waker(clock, {10ms, 25ms, 25ms, 70ms});
    // The clock stands still until the test moves it.
    ASSERT_TRUE(clock->settle());
    EXPECT_TRUE(waker.woke().empty());
    ASSERT_TRUE(clock->runUntil(start + 9ms));
    EXPECT_TRUE(waker.woke().empty());
    // Run on past several times at once: the thread sees each of them.
    ASSERT_TRUE(clock->runUntil(start + 50ms));
    EXPECT_EQ(waker.woke(), (std::vector<WaitClock::TimePoint::duration>{10ms, 25ms, 25ms}));
    EXPECT_EQ(clock->now(), start + 50ms);
    // A jump wakes the thread once, at the time of the jump.
    clock->set(start + 100ms);
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(waker.woke().back(), 100ms);
    EXPECT_EQ(clock->centiseconds(), 100010);
}

TEST(ManualClock, ASleepingThreadStillWakesWhenItIsToldTo) {
    auto clock = std::make_shared<test::ManualClock>();
    {
        Waker waker(clock, {1h});
        ASSERT_TRUE(clock->settle());
    }  // stopped and joined without the clock moving
    EXPECT_TRUE(clock->settle(0ms));
}

TEST(SteadyWaitClock, SleepsUntilTheTimeOrUntilWoken) {
    auto clock = steadyWaitClock();
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    const auto before = clock->now();
    EXPECT_FALSE(clock->sleepUntil(lock, cv, before + 1ms, [] { return false; }));
    EXPECT_GE(clock->now(), before + 1ms);
    EXPECT_TRUE(clock->sleepUntil(lock, cv, before + 1h, [] { return true; }));
}

}  // namespace
}  // namespace cx
