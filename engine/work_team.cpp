/*
 * Shares one job between the calling thread and helpers that sleep between jobs. run publishes the
 * job fields under mutex_, raises generation_ and wakes the helpers; the members then draw piece
 * numbers from next_ until they run out, and run returns once working_ is back at zero. Calls to
 * run must not overlap, because they share one set of job fields.
 */
#include "engine/work_team.h"

namespace cx {

WorkTeam::~WorkTeam() { stop(); }

int WorkTeam::threadCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(threads_.size());
}

void WorkTeam::takePieces(int member) {
    for (int piece = next_.fetch_add(1); piece < pieces_; piece = next_.fetch_add(1)) (*work_)(piece, member);
}

void WorkTeam::helperLoop(int member) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            // A helper beyond this job's count only notes the generation and sleeps again; it was
            // never counted in working_.
            if (member > taking_) continue;
        }
        takePieces(member);
        std::lock_guard lock(mutex_);
        if (--working_ == 0) finished_.notify_all();
    }
}

void WorkTeam::run(int helpers, int pieces, const std::function<void(int, int)>& work) {
    if (pieces <= 0) return;
    if (helpers <= 0 || pieces < 2) {
        for (int piece = 0; piece < pieces; ++piece) work(piece, 0);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        while (static_cast<int>(threads_.size()) < helpers) {
            const int member = static_cast<int>(threads_.size()) + 1;
            threads_.emplace_back([this, member] { helperLoop(member); });
        }
        work_ = &work;
        pieces_ = pieces;
        next_.store(0);
        taking_ = helpers;
        working_ = helpers;
        ++generation_;
    }
    wake_.notify_all();
    takePieces(0);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return working_ == 0; });
    work_ = nullptr;
}

void WorkTeam::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    // Joined without holding the lock, because a waking helper must take mutex_ before it can see
    // stopping_ and leave.
    for (std::thread& t : threads) t.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

}  // namespace cx
