#include "engine/groups/work_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace cx::test {
namespace {

// Every piece of every job runs exactly once, on members 0 .. helpers, and
// the call returns only when all of them are done; the team's threads are
// kept between jobs, grow when more helpers are asked for and start again
// after a stop.
TEST(WorkTeam, EveryPieceRunsOnceBeforeTheJobReturns) {
    WorkTeam team;
    struct Job {
        int helpers;
        int pieces;
        int threadsAfter;
    };
    for (const Job job : {Job{0, 5, 0}, Job{3, 1, 0}, Job{3, 200, 3}, Job{1, 50, 3}, Job{6, 7, 6}, Job{2, 0, 6}}) {
        SCOPED_TRACE(testing::Message() << job.helpers << " helpers, " << job.pieces << " pieces");
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(job.pieces));
        std::vector<std::atomic<int>> members(static_cast<std::size_t>(job.helpers + 1));
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> callerWasMemberZero{true};
        team.run(job.helpers, job.pieces, [&](int piece, int member) {
            runs[static_cast<std::size_t>(piece)].fetch_add(1);
            ASSERT_GE(member, 0);
            ASSERT_LE(member, job.helpers);
            members[static_cast<std::size_t>(member)].fetch_add(1);
            if ((member == 0) != (std::this_thread::get_id() == caller)) callerWasMemberZero = false;
        });
        for (int p = 0; p < job.pieces; ++p) EXPECT_EQ(runs[static_cast<std::size_t>(p)].load(), 1) << "piece " << p;
        EXPECT_TRUE(callerWasMemberZero);
        EXPECT_EQ(team.threadCount(), job.threadsAfter);
    }
    team.stop();
    EXPECT_EQ(team.threadCount(), 0);
    std::atomic<int> total{0};
    team.run(2, 30, [&](int piece, int) { total += piece; });
    EXPECT_EQ(total.load(), 435);
    EXPECT_EQ(team.threadCount(), 2);
}

// A guest joins the team's jobs while it assists: with no helpers, the
// caller and the guest share the pieces (each waits in its first piece until
// the other has started one, so the job cannot end without the guest), every
// piece still runs once, and the guest leaves only when told to. Afterwards
// the caller alone runs the jobs again.
TEST(WorkTeam, AGuestSharesThePiecesUntilItIsLetGo) {
    WorkTeam team;
    std::atomic<bool> leave{false};
    std::thread guest([&] { team.assist(1, [&] { return leave.load(); }); });
    while (team.guestCount() == 0) std::this_thread::yield();

    for (const int pieces : {40, 3}) {
        SCOPED_TRACE(testing::Message() << pieces << " pieces");
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(pieces));
        std::atomic<int> started[2] = {0, 0};
        team.run(0, pieces, [&](int piece, int member) {
            ASSERT_TRUE(member == 0 || member == 1);
            if (started[member].fetch_add(1) == 0)
                while (started[1 - member].load() == 0) std::this_thread::yield();
            runs[static_cast<std::size_t>(piece)].fetch_add(1);
        });
        for (int p = 0; p < pieces; ++p) EXPECT_EQ(runs[static_cast<std::size_t>(p)].load(), 1) << "piece " << p;
        EXPECT_EQ(team.guestCount(), 1);
    }
    EXPECT_EQ(team.threadCount(), 0);

    leave = true;
    team.release();
    guest.join();
    EXPECT_EQ(team.guestCount(), 0);
    std::set<int> members;
    team.run(0, 20, [&](int, int member) { members.insert(member); });
    EXPECT_EQ(members, std::set<int>{0});
}

}  // namespace
}  // namespace cx::test
