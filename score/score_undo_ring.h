// The score undo ring: up to 101 earlier states of the score. Each step is a
// slot in memory with the view state of the moment (page, scroll positions,
// caret, selection, head flags) and a snapshot of the whole score on disc, a
// score file in its backup form, "Undo" + four hex digits in the shared
// folder's "Undo" folder. Every command that changes the staff streams
// pushes a step before its first change while undoPointTaken is clear.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace cx {

constexpr int kUndoRingSlots = 102;
constexpr int kUndoSelectionCapacity = 1024;
constexpr int kUndoHeadFlags = 31;

// The view state a step keeps beside its snapshot.
struct ScoreUndoSlot {
    std::int32_t caretSymbol = -1;
    std::vector<std::int16_t> selection;  // at most 1024 drawn-symbol indices
    std::array<std::uint8_t, kUndoHeadFlags> headFlags{};
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
    std::int32_t page = 1;
    bool operator==(const ScoreUndoSlot&) const = default;
};

struct ScoreUndoRing {
    std::array<ScoreUndoSlot, kUndoRingSlots> steps{};
    // The slot to be written next (the one after the present state), the
    // oldest slot held, and the steps from the oldest to the one after the
    // last push (0: empty; at most 101).
    int next = 0;
    int oldest = 0;
    int span = 0;
    // The running command has pushed its step.
    bool undoPointTaken = false;
    // The ring as it stood before the last push, so that a change the user
    // cancels right after it (the dialog of a symbol just placed) is taken
    // back without losing the steps a Redo would bring: the positions, the
    // flag and the view state of the slot the push wrote.
    struct BeforePush {
        bool held = false;
        int next = 0;
        int oldest = 0;
        int span = 0;
        bool undoPointTaken = false;
        ScoreUndoSlot slot;
    };
    BeforePush beforeLastPush;
};
ScoreUndoRing& scoreUndoRing();

// The ring position after and before a position.
inline int wrapUndoForward(int position) { return position + 1 >= kUndoRingSlots ? 0 : position + 1; }
inline int wrapUndoBack(int position) { return position == 0 ? kUndoRingSlots - 1 : position - 1; }

// The snapshot file of a slot.
std::filesystem::path undoSnapshotPath(int slot);

// Empties the ring (the flag is left set, so that an Undo right after does
// not save a state that has no step before it) and deletes the snapshots,
// none but their own names in the folder.
void clearUndoHistory();
bool canUndoScore();
bool canRedoScore();

}  // namespace cx
