/*
 * Checks how a worker thread and its semaphore slot work together: whether the first wait passes,
 * how releases count, and what closing leaves behind. Each test hands the thread a context through
 * a void pointer, lets it run, and joins it before checking its results, which are often plain
 * bools written by the thread. The context and the slot are locals of the test, so they must
 * outlive the thread.
 */
#include "app/common/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace cx {
namespace {

using namespace std::chrono_literals;

// Far longer than any wait can take; reached only when a release is lost.
constexpr auto kLimit = 60s;

// A thread procedure that tries its slot's wait at once, tells the test,
// then waits for a pass.
struct Waiter {
    SemaphoreSlot* slot = nullptr;
    // Set once the first attempt is over, so the test can hold back its release until then.
    AutoResetEvent tried;
    bool passedAtOnce = false;
    bool passedLater = false;
    // Starts out true, the opposite of what is expected, so a thread that never reaches its last
    // wait fails the check.
    bool passedAgain = true;

    static void run(void* arg) {
        auto* self = static_cast<Waiter*>(arg);
        self->passedAtOnce = self->slot->wait(0ms);
        self->tried.set();
        // Skipped when the first wait passed, which leaves passedLater false and makes the test
        // fail.
        if (!self->passedAtOnce) self->passedLater = self->slot->wait(kLimit);
        self->passedAgain = self->slot->wait(0ms);
    }
};

TEST(WorkerThread, WithoutTheWaitFlagTheFirstWaitPassesAtOnce) {
    SemaphoreSlot slot;
    struct Ctx {
        SemaphoreSlot* slot;
        bool first = false, second = true;
    } ctx{&slot};
    auto proc = [](void* arg) {
        auto* c = static_cast<Ctx*>(arg);
        c->first = c->slot->wait(kLimit);  // the release may come after the thread starts
        c->second = c->slot->wait(0ms);
    };
    WorkerThread thread(proc, &ctx, &slot, false, ThreadPriority::Normal);
    EXPECT_TRUE(thread.exists());
    thread.join();
    EXPECT_TRUE(ctx.first);
    EXPECT_FALSE(ctx.second);  // one pass only
}

TEST(WorkerThread, WithTheWaitFlagTheThreadWaitsForARelease) {
    SemaphoreSlot slot;
    Waiter w;
    w.slot = &slot;
    WorkerThread thread(&Waiter::run, &w, &slot, true, ThreadPriority::Normal);
    // A release made before the thread's first attempt would let that attempt pass, so the test
    // waits for the event first.
    ASSERT_TRUE(w.tried.wait(kLimit));
    thread.release();
    thread.join();
    EXPECT_FALSE(w.passedAtOnce);
    EXPECT_TRUE(w.passedLater);
    EXPECT_FALSE(w.passedAgain);
}

TEST(WorkerThread, TwoReleasesBeforeTheWaitAllowOnePass) {
    SemaphoreSlot slot;
    slot.createIfEmpty();
    // Releases reach the semaphore before the thread first waits.
    struct Ctx {
        SemaphoreSlot* slot;
        AutoResetEvent go;
        bool first = false, second = true;
    } ctx{&slot};
    auto proc = [](void* arg) {
        auto* c = static_cast<Ctx*>(arg);
        // Holds the thread until both releases are made. The zero-length waits then show whether
        // the second release was counted: one pass, then none.
        ASSERT_TRUE(c->go.wait(kLimit));
        c->first = c->slot->wait(0ms);
        c->second = c->slot->wait(0ms);
    };
    WorkerThread thread(proc, &ctx, &slot, true, ThreadPriority::Normal);
    thread.release();
    thread.release();
    ctx.go.set();
    thread.join();
    EXPECT_TRUE(ctx.first);
    EXPECT_FALSE(ctx.second);
}

TEST(WorkerThread, ReleaseAfterCloseDoesNothing) {
    SemaphoreSlot slot;
    std::atomic<bool> finished{false};
    auto proc = [](void* arg) { *static_cast<std::atomic<bool>*>(arg) = true; };
    // The procedure never waits on the slot, so it finishes without a release despite the wait
    // flag.
    WorkerThread thread(proc, &finished, &slot, true, ThreadPriority::Normal);
    thread.join();
    EXPECT_TRUE(finished);
    thread.close();
    EXPECT_TRUE(slot.empty());
    EXPECT_FALSE(thread.exists());
    thread.release();  // no semaphore, no thread: nothing happens
    EXPECT_TRUE(slot.empty());
}

TEST(WorkerThread, ASlotThatAlreadyHoldsASemaphoreIsShared) {
    SemaphoreSlot slot;
    slot.createIfEmpty();
    auto before = slot.get();
    std::atomic<bool> finished{false};
    auto proc = [](void* arg) { *static_cast<std::atomic<bool>*>(arg) = true; };
    WorkerThread thread(proc, &finished, &slot, true, ThreadPriority::Normal);
    // Starting a thread must not replace the semaphore, or holders of the earlier one would no
    // longer share it with the thread.
    EXPECT_EQ(slot.get(), before);
    thread.join();
}

TEST(WorkerThread, RaisedPrioritiesRunEvenWhereTheSystemRefusesThem) {
    for (auto priority : {ThreadPriority::AboveNormal, ThreadPriority::Highest}) {
        std::atomic<bool> ran{false};
        auto proc = [](void* arg) { *static_cast<std::atomic<bool>*>(arg) = true; };
        // Passes no slot, so this also shows that a thread can run without a semaphore.
        WorkerThread thread(proc, &ran, nullptr, false, priority);
        thread.join();
        EXPECT_TRUE(ran);
    }
}

}  // namespace
}  // namespace cx
