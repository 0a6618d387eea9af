/*
 * Keeps one table of claims and ties it to the window timers. claimEvent enters a claim and starts
 * its timer, dispatchClaimedEvents runs the callbacks that match a tick, and releaseEventClaim
 * takes the entry out and stops the timer. The timer id and the claim id are the same number,
 * which is how a release finds the right timer to stop.
 */
#include "interface/event_claims.h"

#include <algorithm>
#include <utility>

#include "common/message_boxes.h"
#include "interface/pointer_dispatch.h"

namespace cx {

namespace {

// The context is not compared, so claiming again with another context replaces the earlier claim.
bool sameClaim(const EventClaim& c, ClaimHandler handler, WindowRef window, std::int32_t key, ClaimCallback callback) {
    return c.handler == handler && c.window == window && c.key == key && c.callback == callback;
}

}  // namespace

EventClaimTable& eventClaimTable() {
    static EventClaimTable table;
    return table;
}

void resetEventClaims() {
    EventClaimTable& t = eventClaimTable();
    t.claims.clear();
    t.claims.reserve(kMaxEventClaims);
    t.nextClaimId = 1;
    t.wildcardWindow = kAnyClaimWindow;
    t.wildcardKey = kAnyClaimKey;
}

int claimEvent(ClaimHandler handler, WindowRef window, std::int32_t key, ClaimCallback callback, void* context) {
    EventClaimTable& t = eventClaimTable();
    if (static_cast<int>(t.claims.size()) >= kMaxEventClaims) {
        showInfoMessage(kClaimTableFullText);
        return 0;
    }
    // A repeated claim replaces its twin: one entry, a fresh id.
    releaseEventClaim(handler, window, key, callback);
    const int id = t.nextClaimId;
    // Ids run from 1 to kLastClaimId and then start again at 1; 0 is never given out.
    t.nextClaimId = id >= kLastClaimId ? 1 : id + 1;
    t.claims.push_back({handler, window, key, callback, id, context});
    if (!handler) windowHost().startWindowTimer(window, id, kClaimTimerMs);
    return 1;
}

int releaseEventClaim(ClaimHandler handler, WindowRef window, std::int32_t key, ClaimCallback callback) {
    EventClaimTable& t = eventClaimTable();
    const auto it = std::find_if(t.claims.begin(), t.claims.end(),
                                 [&](const EventClaim& c) { return sameClaim(c, handler, window, key, callback); });
    if (it == t.claims.end()) return 0;
    // The copy outlives the erase, which invalidates the iterator; the window and id are still
    // needed to stop the timer.
    const EventClaim gone = *it;
    t.claims.erase(it);
    if (!gone.handler) windowHost().stopWindowTimer(gone.window, gone.claimId);
    return 1;
}

int dispatchClaimedEvents(WindowRef window, std::int32_t key) {
    const EventClaimTable& t = eventClaimTable();
    // The matching claims as they stand now; each still has to be there when
    // its turn comes, because a callback may release claims (its own too).
    std::vector<EventClaim> due;
    for (const EventClaim& c : t.claims) {
        if (c.handler) continue;
        if (c.window != window && c.window != t.wildcardWindow) continue;
        if (c.key != key && c.key != t.wildcardKey) continue;
        due.push_back(c);
    }
    int ran = 0;
    for (const EventClaim& claim : due) {
        // The id decides, so a claim that an earlier callback released and made again has a fresh
        // id and waits for the next tick.
        const bool present = std::any_of(t.claims.begin(), t.claims.end(),
                                         [id = claim.claimId](const EventClaim& c) { return c.claimId == id; });
        if (!present || !claim.callback) continue;
        ClaimTick tick;
        tick.windowUnderMouse = getMousePosition().window;
        tick.context = claim.context;
        claim.callback(tick, claim.claimId);
        ran = 1;
    }
    return ran;
}

}  // namespace cx
