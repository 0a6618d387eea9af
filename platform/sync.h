// Small synchronisation objects with the semantics the program relies on:
// an auto-reset event that a user-interface loop can also be told about,
// and a counting semaphore whose surplus releases are dropped at its maximum.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace cx {

// Auto-reset event: set() wakes exactly one waiter (or the next one to
// wait) and the event falls back to non-signalled as that wait passes.
class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set();
    void reset();
    // Waits until signalled; a negative timeout waits for ever. True when the
    // event was taken, false on time-out.
    bool wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // Takes the event when it is signalled, without waiting.
    bool tryWait();
    bool isSet() const;

    // Called on the signalling thread after every set(), outside the lock, so a
    // loop that cannot block on the event (the Qt event loop) can be woken.
    void setListener(std::function<void()> listener);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
    std::function<void()> listener_;
};

// Counting semaphore with a maximum count: a release beyond the maximum is
// lost, so with maximum 1 any number of releases allow a single pass.
class Semaphore {
public:
    Semaphore(int initial, int maximum);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds one to the count unless it is at the maximum. True when counted.
    bool release();
    // Takes one count, waiting up to timeout (negative: for ever).
    bool acquire(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    bool tryAcquire();
    int count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int count_;
    int maximum_;
};

}  // namespace cx
