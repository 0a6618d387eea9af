// A small team of threads that share out numbered pieces of one job: the
// calling thread and a chosen number of helper threads each take the next
// piece not yet taken until none is left, and the call returns when every
// piece is done. The helpers stay for the next job and wait without
// spinning between jobs.
//
// A thread outside the team that would otherwise wait for the team's work
// to end can join in as a guest (assist): it takes pieces of the team's
// jobs as they come until it is let go.
//
// Which thread does a piece is not fixed, so a piece must write only its own
// results and use only the scratch of the member that runs it: then the
// results do not depend on the number of helpers, on guests or on timing.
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
    // (started when first needed), guests run as the member they name.
    // With no helpers and no guest, or fewer than two pieces, everything
    // runs on the calling thread in piece order.
    void run(int helpers, int pieces, const std::function<void(int piece, int member)>& work);

    // Called on a thread outside the team: takes pieces of the team's jobs
    // (the one running, if any, and those that follow) as `member`, until
    // `leave` returns true between jobs. `leave` is called with the team's
    // lock held, so it must only read atomics; whoever changes what it reads
    // calls release() after the change.
    void assist(int member, const std::function<bool()>& leave);
    // Lets guests call their `leave` again.
    void release();

    // Ends and joins the team's threads (a later run starts them again).
    void stop();

    // Threads the team holds now.
    int threadCount() const;
    // Guests assisting the team now.
    int guestCount() const { return guests_.load(); }

private:
    void helperLoop(int member);
    void takePieces(int member);
    // Takes part in the open job, if it is one not yet joined; with the
    // lock held on entry and on return.
    bool join(std::unique_lock<std::mutex>& lock, std::uint64_t& seen, int member);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<std::thread> threads_;
    std::uint64_t generation_ = 0;
    bool open_ = false;  // a job is running: its pieces may be taken
    int taking_ = 0;     // helpers that take part in the current job
    int inside_ = 0;     // helpers and guests taking pieces of the current job
    int pieces_ = 0;
    const std::function<void(int, int)>* work_ = nullptr;
    std::atomic<int> next_{0};
    std::atomic<int> guests_{0};
    bool stopping_ = false;
};

// The team that shares the wave-feed thread's larger jobs (each window's
// level spectra and their combination, the magnitude rows, the scores of
// the notes due in the live step) while the fill threads compute the slices
// of earlier windows. Waking its helpers costs more than the smallest jobs
// save, so small jobs stay on the feed thread. It has one helper when the
// machine has a second core: the fill threads need the other processors,
// and more helpers, each woken for every job, took them from the fills
// (at four cores the analysis took 4 % longer with three helpers).
int feedThreadHelpers();
// Runs work(piece, member) for every piece on that team, members 0 ..
// feedThreadHelpers(); while another thread is running a job on it, on the
// calling thread alone as member 0. Pieces that write only their own results
// give the same results either way.
void runOnFeedThreadTeam(int pieces, const std::function<void(int piece, int member)>& work);
// Ends the team's threads (the next job starts them again).
void stopFeedThreadTeam();

}  // namespace cx
