// A list of observers of one kind: the parts of the program that want to
// hear an event register here, and the part where it happens tells them all.
// Observers are not owned; they are told in the order they were added. The
// list may be told from any thread: it is read under a lock and each call
// goes to a copy, so an observer may add or remove observers while it is told.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace cx {

template <class Observer>
class ObserverList {
public:
    // Adds an observer once; adding it again changes nothing.
    void add(Observer& observer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end())
            observers_.push_back(&observer);
    }
    void remove(Observer& observer) {
        std::lock_guard<std::mutex> lock(mutex_);
        observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        observers_.clear();
    }

    // Calls tell(observer) for every observer in order; returns how many
    // were told.
    template <class Tell>
    std::size_t forEach(Tell&& tell) const {
        std::vector<Observer*> observers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            observers = observers_;
        }
        for (Observer* observer : observers) tell(*observer);
        return observers.size();
    }
    // Calls the event on every observer in order; returns how many were told.
    template <class... Params, class... Args>
    std::size_t notify(void (Observer::*event)(Params...), Args&&... args) const {
        return forEach([&](Observer& observer) { (observer.*event)(args...); });
    }

private:
    mutable std::mutex mutex_;
    std::vector<Observer*> observers_;
};

// Keeps an observer registered for its own lifetime.
template <class Observer>
class ScopedObserver {
public:
    ScopedObserver(ObserverList<Observer>& list, Observer& observer) : list_(list), observer_(observer) {
        list_.add(observer_);
    }
    ~ScopedObserver() { list_.remove(observer_); }
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

private:
    ObserverList<Observer>& list_;
    Observer& observer_;
};

}  // namespace cx
