#include "app/common/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace cx {
namespace {

using namespace std::chrono_literals;

// A thread procedure that counts the passes of its slot's wait until told to stop.
struct Waiter {
    SemaphoreSlot* slot = nullptr;
    std::atomic<int> passes{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::chrono::milliseconds pollWait{20};

    static void run(void* arg) {
        auto* self = static_cast<Waiter*>(arg);
        while (!self->stop) {
            if (self->slot->wait(self->pollWait)) ++self->passes;
        }
        self->done = true;
    }
};

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

TEST(WorkerThread, WithoutTheWaitFlagTheFirstWaitPassesAtOnce) {
    SemaphoreSlot slot;
    Waiter w;
    w.slot = &slot;
    WorkerThread thread(&Waiter::run, &w, &slot, false, ThreadPriority::Normal);
    EXPECT_TRUE(thread.exists());
    EXPECT_TRUE(eventually([&] { return w.passes == 1; }));
    w.stop = true;
    thread.join();
    EXPECT_EQ(w.passes, 1);
}

TEST(WorkerThread, WithTheWaitFlagTheThreadWaitsForARelease) {
    SemaphoreSlot slot;
    Waiter w;
    w.slot = &slot;
    WorkerThread thread(&Waiter::run, &w, &slot, true, ThreadPriority::Normal);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(w.passes, 0);
    thread.release();
    EXPECT_TRUE(eventually([&] { return w.passes == 1; }));
    w.stop = true;
    thread.join();
}

TEST(WorkerThread, TwoReleasesBeforeTheWaitAllowOnePass) {
    SemaphoreSlot slot;
    slot.createIfEmpty();
    // Releases reach the semaphore before the thread first waits.
    std::atomic<bool> go{false};
    struct Ctx {
        SemaphoreSlot* slot;
        std::atomic<bool>* go;
        std::atomic<int> passes{0};
    } ctx{&slot, &go};
    auto proc = [](void* arg) {
        auto* c = static_cast<Ctx*>(arg);
        while (!*c->go) std::this_thread::sleep_for(1ms);
        while (c->slot->wait(50ms)) ++c->passes;
    };
    WorkerThread thread(proc, &ctx, &slot, true, ThreadPriority::Normal);
    thread.release();
    thread.release();
    go = true;
    thread.join();
    EXPECT_EQ(ctx.passes, 1);
}

TEST(WorkerThread, ReleaseAfterCloseDoesNothing) {
    SemaphoreSlot slot;
    std::atomic<bool> finished{false};
    auto proc = [](void* arg) { *static_cast<std::atomic<bool>*>(arg) = true; };
    WorkerThread thread(proc, &finished, &slot, true, ThreadPriority::Normal);
    EXPECT_TRUE(eventually([&] { return finished.load(); }));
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
    EXPECT_EQ(slot.get(), before);
    thread.join();
}

TEST(WorkerThread, RaisedPrioritiesRunEvenWhereTheSystemRefusesThem) {
    for (auto priority : {ThreadPriority::AboveNormal, ThreadPriority::Highest}) {
        std::atomic<bool> ran{false};
        auto proc = [](void* arg) { *static_cast<std::atomic<bool>*>(arg) = true; };
        WorkerThread thread(proc, &ran, nullptr, false, priority);
        thread.join();
        EXPECT_TRUE(ran);
    }
}

}  // namespace
}  // namespace cx
