// Walking a staff in performance order: which barlines end a bar, repeat
// barlines and repeat endings, the coda, segno, D.S. and fine texts, and
// systems in which a staff has no symbols (timed from another staff). The
// tempo-mark collection, the conductor track and every part track of the
// score MIDI writer walk the streams through PerformanceWalk.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "playback/performance_start.h"

namespace cx {

struct ScoreModel;

// Page, system within the page and bar within the system.
struct WalkPosition {
    int page = 1;
    int system = 0;
    int bar = 0;
    auto operator<=>(const WalkPosition&) const = default;
};

// Everything a jump restores: where the walk reads, the position counters,
// the borrowed-system state and the musical state in force.
struct WalkCursor {
    int stream = 0;  // the staff whose stream is read
    int offset = 0;
    int end = 0;
    bool borrowing = false;
    int returnOffset = -1;  // own stream offset to go back to after borrowing
    WalkPosition position;
    int numerator = 4;
    int code = 5;
    int clefType = 1;
    int octaveCode = 0;
    bool keySharps = false;
    int keyCount = 0;
    bool atSystemStart = true;       // nothing of the system read yet
    bool musicSinceBreak = false;    // notes or rests since the last kind-0 record
    bool barlineOrNoteInSystem = false;
    int returnedAt = -1;             // the own system break just returned to

    int barTicks() const { return numerator * (8 << (code & 7)); }
};

constexpr int kMaxJumpMarkers = 256;
constexpr int kMaxRepeatDepth = 8;
constexpr int kMaxEndings = 9;
// A walk takes at most this many jumps; further ones are not taken.
constexpr int kMaxWalkJumps = 4096;

enum JumpMarkerKind : int { kMarkerCoda = 9, kMarkerSegno = 10, kMarkerEnding = 12 };

struct JumpMarker {
    int kind = 0;
    std::u16string text;
    int endingBars = 0;
    WalkPosition position;
    int numerator = 4;
    int code = 5;
    // Per staff (index = staff): the walk's state where the marker's bar
    // begins; none when the staff has no such bar.
    std::vector<std::optional<WalkCursor>> staffState;
};

// What the walks of one writer call share.
struct WalkScore {
    const ScoreModel* model = nullptr;
    std::vector<int> startOffsets;  // index = staff
    std::vector<int> endOffsets;
    PerformanceStartState start;
    bool expandRepeats = true;
    bool countMultiBarRests = true;
    std::vector<JumpMarker> markers;
};

// Builds the marker table (two passes over staves 1..staffCount-1).
void buildJumpMarkers(WalkScore& score);

enum class WalkEvent {
    Record,   // a record to apply (never kind 0)
    BarEnd,   // the bar ends: flush it
    Jump,     // the walk continues elsewhere (the cursor holds the new state)
    Silence,  // ticks of a system no staff has
    End,
};

struct WalkItem {
    WalkEvent event = WalkEvent::End;
    const std::uint8_t* record = nullptr;
    int offset = 0;
    int length = 0;
    bool borrowed = false;
    // BarEnd: the bar's length, the extra ticks of its multi-bar rests, its
    // time signature and position.
    int barTicks = 0;
    int extraTicks = 0;
    int numerator = 4;
    int code = 5;
    WalkPosition position;
    // Silence.
    int silenceTicks = 0;
};

class PerformanceWalk {
public:
    // Walks staff from its start offset to its end offset.
    PerformanceWalk(const WalkScore& score, int staff);

    WalkItem next();
    const WalkCursor& cursor() const { return cur_; }
    // Ticks from the walk's start to the start of the current bar.
    long long barStartTick() const { return tick_; }
    int jumpsTaken() const { return jumps_; }

    // Called with each kind-0 record and the position before it.
    std::function<void(const std::uint8_t*, const WalkCursor&)> onStructureRecord;
    // Called whenever the walk enters a position (after a kind-0 record, and
    // at the start).
    std::function<void(const WalkCursor&)> onEnterPosition;

private:
    struct EndingSlot {
        std::optional<WalkCursor> start;
        std::optional<WalkCursor> exit;
        int bars = -1;
    };
    struct RepeatContext {
        int passesLeft = 1;
        WalkCursor resume;
        int ending = 1;
        int barsPlayed = -1;
        std::array<EndingSlot, kMaxEndings + 1> endings{};
        bool codaPending = false;
        bool codaArmed = false;
        bool fineArmed = false;
        int pendingCoda = -1;
    };

    std::span<const std::uint8_t> streamOf(int staff) const;
    void handleStructure(const std::uint8_t* r, int length);
    void queueBarEnd(const WalkPosition& before, const WalkCursor& state);
    bool startBorrowing(int breakOffset);
    void returnFromBorrowing();
    void enterPosition(int depth = 0);
    bool jumpTo(const WalkCursor& target);
    void pushContext();
    int markerAt(const WalkPosition& p) const;
    WalkPosition lookAheadPosition() const;
    const WalkCursor* markerState(int marker) const;

    const WalkScore& score_;
    int staff_;
    int version_;
    WalkCursor cur_;
    std::vector<RepeatContext> stack_;
    std::vector<WalkItem> queue_;
    std::size_t queueHead_ = 0;
    std::vector<int> markerUses_;
    long long tick_ = 0;
    int extraBars_ = 0;
    int jumps_ = 0;
    bool started_ = false;
    bool ended_ = false;
};

// Whether the system that the staff's system break at offset ends (or that
// begins at offset when it is the stream's first) has no symbols: it starts
// with a system break, or a page break and a system break.
bool systemStartsEmpty(std::span<const std::uint8_t> stream, int offset, int version);

// The same system in the first other staff that has content in it: counts
// this staff's system breaks before offset and finds that system in staves
// 1, 2, ... (not staff); the offset where its content starts (or the other
// staff's start offset when given and later). False when none has it.
bool findSameBarInOtherStaff(const ScoreModel& model, int staff, int offset, int& otherStaff, int& otherOffset,
                             std::span<const int> startOffsets = {});
// The ticks of that system taken from the first other staff that has it (0
// when none does); the time signatures it meets update numerator and code.
// strictlyBefore clear also counts a system break at offset itself.
int findSameBarInOtherStaffFromPage(const ScoreModel& model, int staff, int offset, bool strictlyBefore,
                                    int& numerator, int& code);

}  // namespace cx
