/*
 * Names the snapshot files, empties the ring and tells from its positions alone whether an Undo or
 * a Redo has a step to go to.
 */
#include "score/score_undo_ring.h"

#include <string_view>
#include <system_error>

#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "score/page_store.h"

namespace cx {

namespace {

std::filesystem::path undoFolder() { return makeSharedPath("Undo"); }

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
    ring.beforeLastPush = {};
    // Only the snapshots' names go: the folder may be a link to one that
    // holds other files.
    removeOwnEntries(
        undoFolder(),
        [](std::string_view name) {
            for (int slot = 0; slot < kUndoRingSlots; ++slot)
                if (name == "Undo" + formatHex4(slot)) return true;
            return false;
        },
        OwnFolders::Left);
}

bool canUndoScore() {
    const ScoreUndoRing& ring = scoreUndoRing();
    return ring.span != 0 && ring.next != ring.oldest;
}

bool canRedoScore() {
    const ScoreUndoRing& ring = scoreUndoRing();
    // Counts the slots from the oldest to just past next, around the ring: oldest 100 and next 1
    // give -98, then 4, so a span of 5 allows a Redo.
    int d = ring.next - ring.oldest + 1;
    if (d < 0) d += kUndoRingSlots;
    // When the slot after next is the oldest, d can be 0 and would pass the span test, so that
    // case is refused separately.
    return d < ring.span && ring.span != 0 && ring.next + 1 != ring.oldest &&
           !(ring.oldest == 0 && ring.next == kUndoRingSlots - 1);
}

}  // namespace cx
