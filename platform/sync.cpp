/*
 * Builds an auto-reset event and a bounded counting semaphore, each from a mutex, a condition
 * variable and a guarded state value. Signallers change the state under the lock and notify after
 * releasing it; waiters test and consume it under the same lock, so a signal sent before the wait
 * begins is kept. Two set() calls with no wait between them still allow one pass.
 */
#include "platform/sync.h"

namespace cx {

void AutoResetEvent::set() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
        // Copied under the lock and called after it, so the listener may use this event without
        // deadlocking.
        listener = listener_;
    }
    cv_.notify_one();
    if (listener) listener();
}

void AutoResetEvent::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeout.count() < 0) {
        cv_.wait(lock, [this] { return signalled_; });
    } else if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) {
        return false;
    }
    signalled_ = false;
    return true;
}

bool AutoResetEvent::tryWait() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!signalled_) return false;
    signalled_ = false;
    return true;
}

bool AutoResetEvent::isSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

void AutoResetEvent::setListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

// The maximum is raised to at least 1 before the count is clamped to it: Semaphore(5, 0) ends with
// maximum 1 and count 1.
Semaphore::Semaphore(int initial, int maximum) : count_(initial), maximum_(maximum < 1 ? 1 : maximum) {
    if (count_ < 0) count_ = 0;
    if (count_ > maximum_) count_ = maximum_;
}

bool Semaphore::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ >= maximum_) return false;
        ++count_;
    }
    cv_.notify_one();
    return true;
}

bool Semaphore::acquire(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeout.count() < 0) {
        cv_.wait(lock, [this] { return count_ > 0; });
    } else if (!cv_.wait_for(lock, timeout, [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

bool Semaphore::tryAcquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return false;
    --count_;
    return true;
}

int Semaphore::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

}  // namespace cx
