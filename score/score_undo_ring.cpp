#include "score/score_undo_ring.h"

#include <system_error>

#include "app/common/data_folders.h"
#include "app/common/file_helpers.h"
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
    emptyFolderTree(undoFolder());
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

}  // namespace cx
