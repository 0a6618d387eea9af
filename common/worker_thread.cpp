/*
 * Runs a procedure on its own thread and paces it through a semaphore in a slot shared with the
 * thread's user. The constructor fills the slot and starts the thread, release lets one wait pass,
 * and close detaches the thread and empties the slot.
 */
#include "common/worker_thread.h"

#include <system_error>

namespace cx {

std::shared_ptr<Semaphore> SemaphoreSlot::get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return semaphore_;
}

void SemaphoreSlot::createIfEmpty() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!semaphore_) semaphore_ = std::make_shared<Semaphore>(0, 1);
}

void SemaphoreSlot::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    semaphore_.reset();
}

bool SemaphoreSlot::wait(std::chrono::milliseconds timeout) const {
    // Holds a reference of its own and waits outside the mutex, so clear neither blocks on a
    // waiting thread nor destroys the semaphore under it. Clearing does not wake that thread
    // either.
    auto semaphore = get();
    return semaphore && semaphore->acquire(timeout);
}

WorkerThread::WorkerThread(Procedure procedure, void* argument, SemaphoreSlot* slot, bool waitFlag,
                           ThreadPriority priority)
    : slot_(slot) {
    // Must come before the thread starts, or its first wait could find an empty slot and fail.
    if (slot_) slot_->createIfEmpty();
    try {
        thread_ = std::thread([procedure, argument, priority] {
            setCurrentThreadPriority(priority);
            procedure(argument);
        });
    } catch (const std::system_error&) {
        // No thread: release() does nothing.
    }
    if (!waitFlag && thread_.joinable() && slot_) {
        if (auto semaphore = slot_->get()) semaphore->release();
    }
}

WorkerThread::~WorkerThread() {
    // Destroying a std::thread that is still joinable would terminate the program.
    if (thread_.joinable()) thread_.detach();
}

void WorkerThread::release() {
    if (!thread_.joinable() || !slot_) return;
    if (auto semaphore = slot_->get()) semaphore->release();
}

void WorkerThread::close() {
    if (thread_.joinable()) thread_.detach();
    if (slot_) {
        slot_->clear();
        slot_ = nullptr;
    }
}

void WorkerThread::join() {
    // A thread cannot join itself, so a call from the procedure returns at once.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace cx
