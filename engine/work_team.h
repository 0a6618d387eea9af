// A small team of threads that share out numbered pieces of one job: the
// calling thread and a chosen number of helper threads each take the next
// piece not yet taken until none is left, and the call returns when every
// piece is done. The helpers stay for the next job and wait without
// spinning between jobs.
//
// Which thread does a piece is not fixed, so a piece must write only its own
// results and use only the scratch of the member that runs it: then the
// results do not depend on the number of helpers or on timing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cx {

class WorkTeam {
public:
    WorkTeam() = default;
    ~WorkTeam();
    WorkTeam(const WorkTeam&) = delete;
    WorkTeam& operator=(const WorkTeam&) = delete;

    // Runs work(piece, member) for every piece in [0, pieces): member 0 is
    // the calling thread, members 1 .. helpers are the team's threads
    // (started when first needed). With no helpers, or fewer than two
    // pieces, everything runs on the calling thread in piece order.
    void run(int helpers, int pieces, const std::function<void(int piece, int member)>& work);

    // Ends and joins the team's threads (a later run starts them again).
    void stop();

    // Threads the team holds now.
    int threadCount() const;

private:
    void helperLoop(int member);
    void takePieces(int member);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<std::thread> threads_;
    std::uint64_t generation_ = 0;
    int taking_ = 0;   // helpers that take part in the current job
    int working_ = 0;  // of those, the ones not done yet
    int pieces_ = 0;
    const std::function<void(int, int)>* work_ = nullptr;
    std::atomic<int> next_{0};
    bool stopping_ = false;
};

}  // namespace cx
