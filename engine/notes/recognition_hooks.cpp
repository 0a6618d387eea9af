/*
 * Holds one shared instance of each hook table, handed out by reference; a reset replaces its
 * contents with empty entries.
 */
#include "engine/notes/recognition_hooks.h"

namespace cx {

namespace {
NoteRecognitionHooks hooks;
GroupPipelineHooks pipelineHooks;
}

NoteRecognitionHooks& noteRecognitionHooks() { return hooks; }
void resetNoteRecognitionHooks() { hooks = NoteRecognitionHooks{}; }

GroupPipelineHooks& groupPipelineHooks() { return pipelineHooks; }
void resetGroupPipelineHooks() { pipelineHooks = GroupPipelineHooks{}; }

}  // namespace cx
