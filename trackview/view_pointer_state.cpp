/*
 * Keeps one pointer-state record for the process and hands it out by reference, so a reset shows
 * through references taken earlier.
 */
#include "trackview/view_pointer_state.h"

namespace cx {

namespace {
WaveViewPointerState pointerState;
}  // namespace

bool isNoteDragMode(int dragMode) {
    return dragMode == kDragMoveNote || dragMode == kDragNoteStart || dragMode == kDragNoteEnd ||
           dragMode == kDragNotePitch;
}

WaveViewPointerState& waveViewPointerState() { return pointerState; }

void resetWaveViewPointerState() { pointerState = WaveViewPointerState{}; }

}  // namespace cx
