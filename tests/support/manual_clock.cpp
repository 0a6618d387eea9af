/*
 * Time here stands still until a test moves it, so timed waits in other threads end at chosen
 * moments. Each sleeper lists its due time and condition variable; a move notifies those now due,
 * and their leaving the list signals whoever waits for the clock to settle. One mutex guards the
 * time, the list and the count of announced threads.
 */
#include "tests/support/manual_clock.h"

#include <algorithm>

namespace cx::test {

namespace {
// A move of the clock notifies the sleepers; a sleeper that was between its
// look at the clock and its wait then looks again after this much real time.
constexpr auto kMissedMoveRetry = std::chrono::milliseconds(2);
}  // namespace

ManualClock::ManualClock() : now_(TimePoint{} + std::chrono::seconds(1000)) {}

WaitClock::TimePoint ManualClock::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

// The caller holds lock, which is taken before mutex_. A false result means the due time came
// without wake turning true.
bool ManualClock::sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint due,
                             const std::function<bool()>& wake) {
    std::list<Sleeper>::iterator me;
    {
        std::lock_guard<std::mutex> clock(mutex_);
        // wake runs under mutex_ here, so it must not call the clock.
        if (now_ >= due) return wake();
        me = sleepers_.insert(sleepers_.end(), Sleeper{due, &cv});
        changed_.notify_all();
    }
    while (!wake()) {
        {
            std::lock_guard<std::mutex> clock(mutex_);
            if (now_ >= due) break;
        }
        cv.wait_for(lock, kMissedMoveRetry);
    }
    {
        std::lock_guard<std::mutex> clock(mutex_);
        sleepers_.erase(me);
        changed_.notify_all();
    }
    return wake();
}

void ManualClock::threadStarting() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++threads_;
}

void ManualClock::threadEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    --threads_;
    changed_.notify_all();
}

void ManualClock::setLocked(TimePoint t) {
    now_ = std::max(now_, t);
    // Notifies without the sleeper's own lock, since taking it here would reverse the order in
    // sleepUntil.
    for (const Sleeper& s : sleepers_)
        if (s.due <= now_) s.cv->notify_all();
}

void ManualClock::set(TimePoint t) {
    std::lock_guard<std::mutex> lock(mutex_);
    setLocked(t);
}

void ManualClock::advance(std::chrono::nanoseconds d) {
    std::lock_guard<std::mutex> lock(mutex_);
    setLocked(now_ + std::chrono::duration_cast<TimePoint::duration>(d));
}

bool ManualClock::settledLocked() const {
    // Every sleeper waits for a later time, and every announced thread sleeps.
    const bool anyDue = std::any_of(sleepers_.begin(), sleepers_.end(), [&](const Sleeper& s) { return s.due <= now_; });
    // A sleeper already due but still listed counts as running, so the clock cannot move past its
    // work.
    return !anyDue && static_cast<int>(sleepers_.size()) >= threads_;
}

bool ManualClock::settle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return settledLocked(); });
}

bool ManualClock::runUntil(TimePoint t, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The limit is real time and applies to each step, not the whole run.
        if (!changed_.wait_for(lock, limit, [&] { return settledLocked(); })) return false;
        TimePoint next = t;
        // Stops at each due time on the way: with sleepers due at 3 and 7 and t at 10, the clock
        // goes 3, 7, 10.
        for (const Sleeper& s : sleepers_) next = std::min(next, s.due);
        setLocked(next);
        if (next >= t) break;
    }
    return changed_.wait_for(lock, limit, [&] { return settledLocked(); });
}

double ManualClock::secondsSince(TimePoint from) const {
    return std::chrono::duration<double>(now() - from).count();
}

std::int64_t ManualClock::centiseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count() / 10;
}

}  // namespace cx::test
