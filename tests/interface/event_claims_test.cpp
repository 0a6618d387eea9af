// The event-claim registry: claims start and stop their window timers, the
// table holds 128 and says so when full, ids wrap, and each tick of a window
// runs that window's claims in order, each handed the context it was claimed
// with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interface/fake_window_host.h"

namespace cx::test {
namespace {

std::vector<std::string>& ran() {
    static std::vector<std::string> log;
    return log;
}
WindowRef& tickWindow() {
    static WindowRef w = kNoWindow;
    return w;
}

void followScore(const ClaimTick& tick, int id) {
    ran().push_back("score " + std::to_string(id));
    tickWindow() = tick.windowUnderMouse;
}
void followWave(const ClaimTick&, int id) { ran().push_back("wave " + std::to_string(id)); }
void dragScroll(const ClaimTick&, int id) { ran().push_back("scroll " + std::to_string(id)); }
// Stops the wave follower while the ticks of the window run.
void stopWaveFollowing(const ClaimTick&, int id) {
    ran().push_back("stop " + std::to_string(id));
    releaseEventClaim(nullptr, kScoreClient, kAnyClaimKey, &followWave);
}
void windowProcedure(WindowRef, int) {}
// Notes the name its claim was handed ("none" without one).
void nameFromContext(const ClaimTick& tick, int id) {
    const auto* name = static_cast<const std::string*>(tick.context);
    ran().push_back((name ? *name : std::string("none")) + " " + std::to_string(id));
}

class EventClaims : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        ran().clear();
        tickWindow() = kNoWindow;
    }
    std::vector<int> ids() const {
        std::vector<int> out;
        for (const EventClaim& c : eventClaimTable().claims) out.push_back(c.claimId);
        return out;
    }
};

TEST_F(EventClaims, AClaimRunsItsWindowTimerUntilReleased) {
    EXPECT_EQ(claimEvent(nullptr, kScoreClient, kAnyClaimKey, &followScore), 1);
    EXPECT_EQ(host.timers, (std::map<std::pair<WindowRef, int>, int>{{{kScoreClient, 1}, kClaimTimerMs}}));
    // A claim with a window procedure of its own has no timer of ours.
    EXPECT_EQ(claimEvent(&windowProcedure, kWaveClient, 5, &followWave), 1);
    EXPECT_EQ(host.timers.size(), 1u);

    // Claiming the same four values again keeps one entry with a new id; the
    // first timer goes.
    EXPECT_EQ(claimEvent(nullptr, kScoreClient, kAnyClaimKey, &followScore), 1);
    EXPECT_EQ(ids(), (std::vector<int>{2, 3}));
    EXPECT_EQ(host.timers, (std::map<std::pair<WindowRef, int>, int>{{{kScoreClient, 3}, kClaimTimerMs}}));

    // Release needs all four values.
    EXPECT_EQ(releaseEventClaim(nullptr, kScoreClient, 5, &followScore), 0);
    EXPECT_EQ(releaseEventClaim(nullptr, kScoreClient, kAnyClaimKey, &followScore), 1);
    EXPECT_TRUE(host.timers.empty());
    EXPECT_EQ(releaseEventClaim(nullptr, kScoreClient, kAnyClaimKey, &followScore), 0);
    EXPECT_EQ(releaseEventClaim(&windowProcedure, kWaveClient, 5, &followWave), 1);
    EXPECT_TRUE(eventClaimTable().claims.empty());
}

TEST_F(EventClaims, TheTableHolds128AndTheNextClaimIsRefusedWithTheMessage) {
    // Distinct claims: 128 windows.
    for (int i = 0; i < kMaxEventClaims; ++i) ASSERT_EQ(claimEvent(nullptr, 0x10000 + i, kAnyClaimKey, &followWave), 1);
    const std::vector<int> before = ids();
    EXPECT_EQ(claimEvent(nullptr, kScoreClient, kAnyClaimKey, &followScore), 0);
    EXPECT_TRUE(bridge.sawText("Maximum number of claimed events has been reached!"));
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(host.timers.size(), static_cast<std::size_t>(kMaxEventClaims));
    // Releasing one makes room again.
    EXPECT_EQ(releaseEventClaim(nullptr, 0x10000, kAnyClaimKey, &followWave), 1);
    EXPECT_EQ(claimEvent(nullptr, kScoreClient, kAnyClaimKey, &followScore), 1);
}

TEST_F(EventClaims, IdsWrapFromTheLastToOne) {
    eventClaimTable().nextClaimId = kLastClaimId;
    claimEvent(nullptr, kScoreClient, kAnyClaimKey, &followScore);
    claimEvent(nullptr, kWaveClient, kAnyClaimKey, &followWave);
    EXPECT_EQ(ids(), (std::vector<int>{kLastClaimId, 1}));
    EXPECT_EQ(eventClaimTable().nextClaimId, 2);
}

TEST_F(EventClaims, EveryTickOfAWindowRunsItsClaimsInOrder) {
    claimEvent(nullptr, kScoreClient, kAnyClaimKey, &followScore);    // 1
    claimEvent(nullptr, kWaveClient, kAnyClaimKey, &followWave);      // 2
    claimEvent(nullptr, kScoreClient, kAnyClaimKey, &dragScroll);     // 3
    claimEvent(&windowProcedure, kScoreClient, kAnyClaimKey, &followWave);  // 4, not ours to run
    recordMousePosition(kWaveClient, 10, 20);

    // Any timer of the window: a claim's own, or the press-and-hold timer.
    onWindowTimer(kScoreClient, 3);
    onWindowTimer(kScoreClient, kPressHoldTimerId);
    EXPECT_EQ(ran(), (std::vector<std::string>{"score 1", "scroll 3", "score 1", "scroll 3"}));
    EXPECT_EQ(tickWindow(), kWaveClient);

    ran().clear();
    EXPECT_EQ(dispatchClaimedEvents(kOtherWindow, -1), 0);
    EXPECT_TRUE(ran().empty());
    // The wildcard window's claims run on every window's ticks.
    claimEvent(nullptr, kAnyClaimWindow, 7, &dragScroll);  // 5
    EXPECT_EQ(dispatchClaimedEvents(kOtherWindow, 7), 1);
    EXPECT_EQ(ran(), (std::vector<std::string>{"scroll 5"}));
}

TEST_F(EventClaims, AClaimReleasedDuringATickDoesNotRunAfterwards) {
    claimEvent(nullptr, kScoreClient, kAnyClaimKey, &stopWaveFollowing);  // 1
    claimEvent(nullptr, kScoreClient, kAnyClaimKey, &followWave);         // 2
    claimEvent(nullptr, kScoreClient, kAnyClaimKey, &followScore);        // 3
    EXPECT_EQ(dispatchClaimedEvents(kScoreClient, -1), 1);
    EXPECT_EQ(ran(), (std::vector<std::string>{"stop 1", "score 3"}));
    EXPECT_EQ(ids(), (std::vector<int>{1, 3}));
}

TEST_F(EventClaims, EachTickCarriesTheContextItsClaimWasGiven) {
    std::string drag = "drag";
    std::string follow = "follow";
    claimEvent(nullptr, kScoreClient, kAnyClaimKey, &nameFromContext, &drag);  // 1
    claimEvent(nullptr, kAnyClaimWindow, kAnyClaimKey, &nameFromContext);       // 2
    claimEvent(nullptr, kWaveClient, kAnyClaimKey, &nameFromContext, &follow);  // 3
    EXPECT_EQ(dispatchClaimedEvents(kScoreClient, -1), 1);
    EXPECT_EQ(ran(), (std::vector<std::string>{"drag 1", "none 2"}));

    // Claiming again takes the new context; the context plays no part in
    // finding the claim to release.
    ran().clear();
    claimEvent(nullptr, kWaveClient, kAnyClaimKey, &nameFromContext, &drag);  // 4
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 4}));
    dispatchClaimedEvents(kWaveClient, -1);
    EXPECT_EQ(ran(), (std::vector<std::string>{"none 2", "drag 4"}));
    EXPECT_EQ(releaseEventClaim(nullptr, kWaveClient, kAnyClaimKey, &nameFromContext), 1);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace cx::test
