// The event-claim registry: up to 128 claims, each of which makes the timer
// ticks of a window call a callback. Score playback follows the score, wave
// playback moves its cursor and the score view scrolls while something is
// dragged past its edge, all without timers of their own.
//
// A claim without handler starts a 10 ms timer on its window, whose id is the
// claim id. Every tick of any timer of a window runs every claim of that
// window (the program's claims all carry the wildcard key 99).
//
//   claimEvent(nullptr, view, kAnyClaimKey, &followPlayback);   // starts
//   releaseEventClaim(nullptr, view, kAnyClaimKey, &followPlayback);  // stops
#pragma once

#include <cstdint>
#include <vector>

#include "interface/window_host.h"

namespace cx {

constexpr int kMaxEventClaims = 128;
constexpr int kLastClaimId = 65536;
// The wildcard window and key of the table; the program's claims all use the
// wildcard key.
constexpr WindowRef kAnyClaimWindow = 99;
constexpr std::int32_t kAnyClaimKey = 99;
constexpr int kClaimTimerMs = 10;
// Shown when the table is full.
constexpr int kClaimTableFullText = 10208;

// What a claim's callback is handed.
struct ClaimTick {
    int reserved = 0;
    // The window under the mouse (from the last mouse move of a view).
    WindowRef windowUnderMouse = kNoWindow;
    // What the claimant handed claimEvent for its callback (null: nothing).
    void* context = nullptr;
};

using ClaimCallback = void (*)(const ClaimTick& tick, int claimId);
// A window-timer procedure that owns the timer instead of the claim; every
// claim the program makes passes none.
using ClaimHandler = void (*)(WindowRef window, int timerId);

struct EventClaim {
    ClaimHandler handler = nullptr;
    WindowRef window = kNoWindow;
    std::int32_t key = 0;
    ClaimCallback callback = nullptr;
    int claimId = 0;
    void* context = nullptr;
};

struct EventClaimTable {
    std::vector<EventClaim> claims;  // insertion order, at most kMaxEventClaims
    int nextClaimId = 1;
    WindowRef wildcardWindow = kAnyClaimWindow;
    std::int32_t wildcardKey = kAnyClaimKey;
};

EventClaimTable& eventClaimTable();

// Empties the table (the claims' timers are left alone: at start-up there
// are none) and sets the wildcards.
void resetEventClaims();
// Adds a claim, first releasing an identical one, so that claiming twice
// keeps one entry with a fresh id. The callback's ticks carry the context.
// 1, or 0 (after the message of string 10208) when the table is full.
int claimEvent(ClaimHandler handler, WindowRef window, std::int32_t key, ClaimCallback callback,
               void* context = nullptr);
// Removes the first claim equal in all four values and stops its timer. 1
// when one was removed.
int releaseEventClaim(ClaimHandler handler, WindowRef window, std::int32_t key, ClaimCallback callback);
// Runs, in table order, the callbacks of the claims without handler whose
// window and key match (or are the wildcards). 1 when at least one ran. A
// callback may claim or release claims; a claim released before its turn
// does not run.
int dispatchClaimedEvents(WindowRef window, std::int32_t key);

}  // namespace cx
