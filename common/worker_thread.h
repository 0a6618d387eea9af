// The thread object through which the program starts its long-running
// background threads (the wave-feed thread, the group-slice worker, the
// preferences dialog thread).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sync.h"
#include "platform/thread_priority.h"

namespace cx {

// A semaphore handle variable owned by the thread's user and shared with the
// thread procedure, which waits on it. Filled on demand by WorkerThread.
class SemaphoreSlot {
public:
    std::shared_ptr<Semaphore> get() const;
    // Creates the semaphore (initial 0, maximum 1) when the slot is empty.
    void createIfEmpty();
    void clear();
    bool empty() const { return get() == nullptr; }
    // Thread side: waits for one release. False when the slot holds no
    // semaphore (the thread then has nothing to wait on) or on time-out.
    bool wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Semaphore> semaphore_;
};

class WorkerThread {
public:
    using Procedure = void (*)(void* argument);

    // Creates the thread and lets it run. With a slot, a semaphore of maximum
    // count 1 is created in it when it is empty; unless waitFlag is set the
    // semaphore is released once, so the thread's first wait passes at once.
    WorkerThread(Procedure procedure, void* argument, SemaphoreSlot* slot, bool waitFlag,
                 ThreadPriority priority);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Allows one pass of the thread's wait (surplus releases are lost).
    void release();
    // Lets go of the thread without waiting for it, closes the semaphore and
    // forgets the slot. The user ends its thread by its own flags first.
    void close();
    // Waits for the thread procedure to return (before close).
    void join();
    bool exists() const { return thread_.joinable(); }

private:
    std::thread thread_;
    SemaphoreSlot* slot_ = nullptr;
};

}  // namespace cx
