/*
 * Keeps one static state object; a reset overwrites it in place, so references to it stay valid.
 */
#include "engine/notes/note_segmentation_state.h"

namespace cx {

namespace {
NoteSegmentationState state;
}

NoteSegmentationState& noteSegmentationState() { return state; }

void resetNoteSegmentationState() { state = NoteSegmentationState{}; }

}  // namespace cx
