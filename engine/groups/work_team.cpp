#include "engine/groups/work_team.h"

#include <algorithm>

#include "common/app_state.h"

namespace cx {

WorkTeam::~WorkTeam() { stop(); }

int WorkTeam::threadCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(threads_.size());
}

void WorkTeam::takePieces(int member) {
    for (int piece = next_.fetch_add(1); piece < pieces_; piece = next_.fetch_add(1)) (*work_)(piece, member);
}

bool WorkTeam::join(std::unique_lock<std::mutex>& lock, std::uint64_t& seen, int member) {
    if (!open_ || generation_ == seen) return false;
    seen = generation_;
    ++inside_;
    lock.unlock();
    takePieces(member);
    lock.lock();
    if (--inside_ == 0) finished_.notify_all();
    return true;
}

void WorkTeam::helperLoop(int member) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (open_ && generation_ != seen); });
        if (stopping_) return;
        if (member > taking_) {
            seen = generation_;
            continue;
        }
        join(lock, seen, member);
    }
}

void WorkTeam::assist(int member, const std::function<bool()>& leave) {
    std::unique_lock lock(mutex_);
    guests_.fetch_add(1);
    std::uint64_t seen = 0;
    for (;;) {
        wake_.wait(lock, [&] { return leave() || (open_ && generation_ != seen); });
        if (leave()) break;
        join(lock, seen, member);
    }
    guests_.fetch_sub(1);
}

void WorkTeam::release() {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

void WorkTeam::run(int helpers, int pieces, const std::function<void(int, int)>& work) {
    if (pieces <= 0) return;
    helpers = std::max(helpers, 0);
    if ((helpers == 0 && guests_.load() == 0) || pieces < 2) {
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
        open_ = true;
        ++generation_;
    }
    wake_.notify_all();
    takePieces(0);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return inside_ == 0; });
    open_ = false;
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
    for (std::thread& t : threads) t.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

namespace {

struct FeedThreadTeam {
    std::mutex busy;
    WorkTeam team;
};

FeedThreadTeam& feedThreadTeam() {
    static FeedThreadTeam team;
    return team;
}

}  // namespace

int feedThreadHelpers() { return std::clamp(appState().processorCoreCount - 1, 0, 1); }

void runOnFeedThreadTeam(int pieces, const std::function<void(int, int)>& work) {
    // A piece that runs a job of its own runs it alone too.
    static thread_local bool inJob = false;
    FeedThreadTeam& t = feedThreadTeam();
    std::unique_lock lock(t.busy, std::defer_lock);
    if (inJob || !lock.try_lock()) {
        for (int piece = 0; piece < pieces; ++piece) work(piece, 0);
        return;
    }
    struct Leave {
        ~Leave() { inJob = false; }
    } leave;
    inJob = true;
    t.team.run(feedThreadHelpers(), pieces, work);
}

void stopFeedThreadTeam() {
    FeedThreadTeam& t = feedThreadTeam();
    std::lock_guard lock(t.busy);
    t.team.stop();
}

}  // namespace cx
