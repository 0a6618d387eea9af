/*
 * Checks the counting and signalling rules of the semaphore and the event, mostly on one thread
 * with non-blocking calls, so that each result is exact. Only one test needs a second thread.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cx {
namespace {

using namespace std::chrono_literals;

TEST(Semaphore, ReleasesBeyondTheMaximumAreLost) {
    Semaphore s(0, 1);
    EXPECT_TRUE(s.release());
    EXPECT_FALSE(s.release());
    EXPECT_EQ(s.count(), 1);
    EXPECT_TRUE(s.tryAcquire());
    EXPECT_FALSE(s.tryAcquire());
}

// Both ends are covered: 5 with a maximum of 2 becomes 2, and -3 becomes 0.
TEST(Semaphore, InitialCountIsClampedToTheRange) {
    EXPECT_EQ(Semaphore(5, 2).count(), 2);
    EXPECT_EQ(Semaphore(-3, 2).count(), 0);
}

TEST(Semaphore, AcquireTimesOutWithoutARelease) {
    Semaphore s(0, 1);
    EXPECT_FALSE(s.acquire(5ms));
}

TEST(AutoResetEvent, OneSetLetsOneWaitPassAndResets) {
    AutoResetEvent e;
    EXPECT_FALSE(e.tryWait());
    e.set();
    e.set();  // not counted: an event is either set or not
    EXPECT_TRUE(e.tryWait());
    EXPECT_FALSE(e.tryWait());
}

TEST(AutoResetEvent, SetFromAnotherThreadWakesTheWaiterAndTellsTheListener) {
    AutoResetEvent e;
    std::atomic<int> told{0};
    e.setListener([&] { ++told; });
    std::thread t([&] { e.set(); });
    EXPECT_TRUE(e.wait(5000ms));
    // Join before reading told: the waiter may wake before the listener has run on the other
    // thread.
    t.join();
    EXPECT_EQ(told.load(), 1);
    EXPECT_FALSE(e.isSet());
}

TEST(AutoResetEvent, ResetClearsAPendingSignal) {
    AutoResetEvent e;
    e.set();
    e.reset();
    EXPECT_FALSE(e.wait(1ms));
}

}  // namespace
}  // namespace cx
