#include "score/score_undo_ring.h"

#include <algorithm>
#include <system_error>

#include "app/common/data_folders.h"
#include "app/common/file_helpers.h"
#include "app/common/message_boxes.h"
#include "exchange/free_disk_space.h"
#include "exchange/score_file.h"
#include "score/page_store.h"
#include "score/score_model.h"

namespace cx {

namespace {

constexpr int kLowDiscSpaceText = 10017;
constexpr std::uint32_t kLowDiscSpace = 4194304;

int wrapForward(int position) { return position + 1 >= kUndoRingSlots ? 0 : position + 1; }
int wrapBack(int position) { return position == 0 ? kUndoRingSlots - 1 : position - 1; }

std::filesystem::path undoFolder() { return makeSharedPath("Undo"); }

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

ScoreUndoRing& scoreUndoRing() {
    static ScoreUndoRing ring;
    return ring;
}

std::filesystem::path undoSnapshotPath(int slot) { return undoFolder() / ("Undo" + formatHex4(slot)); }

void clearUndoHistory() {
    ScoreUndoRing& ring = scoreUndoRing();
    ring.span = ring.oldest = ring.next = 0;
    ring.undoPointTaken = true;
    emptyFolderTree(undoFolder());
}

bool pushScoreUndo(const ScoreUndoSlot& view) {
    ScoreUndoRing& ring = scoreUndoRing();
    if (scoreModel().pageCount == 0) {
        clearUndoHistory();
        return false;
    }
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
    std::filesystem::create_directories(undoFolder(), ec);
    writeScoreFile(undoSnapshotPath(ring.next), true, kSendNone, true, true, 0);

    ring.next = wrapForward(ring.next);
    if (ring.next == ring.oldest) ring.oldest = wrapForward(ring.oldest);
    ring.span = ring.next - ring.oldest;
    if (ring.span < 0) ring.span += kUndoRingSlots;
    return true;
}

bool canUndoScore() {
    const ScoreUndoRing& ring = scoreUndoRing();
    return ring.span != 0 && ring.next != ring.oldest;
}

bool canRedoScore() {
    const ScoreUndoRing& ring = scoreUndoRing();
    int d = ring.next - ring.oldest + 1;
    if (d < 0) d += kUndoRingSlots;
    return d < ring.span && ring.span != 0 && ring.next + 1 != ring.oldest &&
           !(ring.oldest == 0 && ring.next == kUndoRingSlots - 1);
}

std::optional<ScoreUndoSlot> undoScore(const ScoreUndoSlot& present) {
    ScoreUndoRing& ring = scoreUndoRing();
    if (!canUndoScore()) return std::nullopt;
    if (!ring.undoPointTaken) {
        // The present state has no step yet: keep it for a later Redo.
        if (pushScoreUndo(present)) ring.next = wrapBack(ring.next);
        ring.undoPointTaken = true;
    }
    ring.next = wrapBack(ring.next);
    std::optional<ScoreUndoSlot> view = restoreFrom(ring.next);
    if (!view) ring.next = wrapForward(ring.next);
    return view;
}

std::optional<ScoreUndoSlot> redoScore() {
    ScoreUndoRing& ring = scoreUndoRing();
    if (!canRedoScore()) return std::nullopt;
    ring.next = wrapForward(ring.next);
    std::optional<ScoreUndoSlot> view = restoreFrom(wrapBack(ring.next));
    if (!view) ring.next = wrapBack(ring.next);
    return view;
}

}  // namespace cx
