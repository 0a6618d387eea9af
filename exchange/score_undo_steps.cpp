#include "exchange/score_undo_steps.h"

#include <cstdint>
#include <system_error>

#include "common/message_boxes.h"
#include "exchange/free_disk_space.h"
#include "exchange/score_file.h"
#include "score/score_model.h"

namespace cx {

namespace {

constexpr int kLowDiscSpaceText = 10017;
constexpr std::uint32_t kLowDiscSpace = 4194304;

// Reads the snapshot of the slot at the ring's next position back into the
// score in place, and gives the view state of the slot named.
std::optional<ScoreUndoSlot> restoreFrom(int viewSlot) {
    ScoreUndoRing& ring = scoreUndoRing();
    if (!readScoreFile(undoSnapshotPath(ring.next), true, true)) return std::nullopt;
    ScoreUndoSlot view = ring.steps[static_cast<std::size_t>(viewSlot)];
    const int pages = scoreModel().pageCount;
    if (view.page > pages) view.page = pages;
    return view;
}

}  // namespace

bool pushScoreUndo(const ScoreUndoSlot& view) {
    ScoreUndoRing& ring = scoreUndoRing();
    if (scoreModel().pageCount == 0) {
        clearUndoHistory();
        return false;
    }
    ring.beforeLastPush = {true, ring.next, ring.oldest, ring.span, ring.undoPointTaken,
                           ring.steps[static_cast<std::size_t>(ring.next)]};
    if (ring.span == 0) {
        ring.oldest = ring.next = 0;
        ring.undoPointTaken = false;
    }
    ScoreUndoSlot& slot = ring.steps[static_cast<std::size_t>(ring.next)];
    slot = view;
    if (slot.selection.size() > static_cast<std::size_t>(kUndoSelectionCapacity))
        slot.selection.resize(kUndoSelectionCapacity);

    if (getFreeDiskSpace() < kLowDiscSpace) showInfoMessage(kLowDiscSpaceText);
    std::error_code ec;
    std::filesystem::create_directories(undoSnapshotPath(ring.next).parent_path(), ec);
    writeScoreFile(undoSnapshotPath(ring.next), true, kSendNone, true, true, 0);

    ring.next = wrapUndoForward(ring.next);
    if (ring.next == ring.oldest) ring.oldest = wrapUndoForward(ring.oldest);
    ring.span = ring.next - ring.oldest;
    if (ring.span < 0) ring.span += kUndoRingSlots;
    return true;
}

std::optional<ScoreUndoSlot> undoScore(const ScoreUndoSlot& present) {
    ScoreUndoRing& ring = scoreUndoRing();
    if (!canUndoScore()) return std::nullopt;
    if (!ring.undoPointTaken) {
        // The present state has no step yet: keep it for a later Redo.
        if (pushScoreUndo(present)) ring.next = wrapUndoBack(ring.next);
        ring.undoPointTaken = true;
    }
    ring.next = wrapUndoBack(ring.next);
    std::optional<ScoreUndoSlot> view = restoreFrom(ring.next);
    if (!view) ring.next = wrapUndoForward(ring.next);
    ring.beforeLastPush.held = false;
    return view;
}

std::optional<ScoreUndoSlot> redoScore() {
    ScoreUndoRing& ring = scoreUndoRing();
    if (!canRedoScore()) return std::nullopt;
    ring.next = wrapUndoForward(ring.next);
    std::optional<ScoreUndoSlot> view = restoreFrom(wrapUndoBack(ring.next));
    if (!view) ring.next = wrapUndoBack(ring.next);
    ring.beforeLastPush.held = false;
    return view;
}

std::optional<ScoreUndoSlot> withdrawLastScoreStep() {
    ScoreUndoRing& ring = scoreUndoRing();
    if (!canUndoScore()) return std::nullopt;
    const int tip = ring.next;
    ring.next = wrapUndoBack(ring.next);
    std::optional<ScoreUndoSlot> view = restoreFrom(ring.next);
    if (!view) {
        ring.next = tip;
        return std::nullopt;
    }
    const ScoreUndoRing::BeforePush before = ring.beforeLastPush;
    ring.beforeLastPush.held = false;
    if (before.held && before.next == ring.next) {
        // The step withdrawn is the last one pushed: the ring is as it was
        // before that push. The steps after it (an Undo's, for a Redo) are
        // still there; the push wrote only its own slot, whose snapshot now
        // holds the score as it was read back, the state those steps
        // follow from.
        ring.steps[static_cast<std::size_t>(ring.next)] = before.slot;
        ring.oldest = before.oldest;
        ring.span = before.span;
        ring.undoPointTaken = before.undoPointTaken;
        return view;
    }
    // The step's slot is written again by the next push.
    ring.span = ring.next - ring.oldest;
    if (ring.span < 0) ring.span += kUndoRingSlots;
    ring.undoPointTaken = false;
    return view;
}

}  // namespace cx
