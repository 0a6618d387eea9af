/*
 * Holds the single program-wide hook set; resetting it empties every entry.
 */
#include "engine/recognition_hooks.h"

namespace cx {

namespace {
NoteRecognitionHooks hooks;
}

NoteRecognitionHooks& noteRecognitionHooks() { return hooks; }
void resetNoteRecognitionHooks() { hooks = NoteRecognitionHooks{}; }

}  // namespace cx
