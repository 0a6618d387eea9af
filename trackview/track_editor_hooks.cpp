/*
 * Holds one shared hook set; resetting it empties every entry in place.
 */
#include "trackview/track_editor_hooks.h"

namespace cx {

namespace {
TrackEditorHooks hooks;
}  // namespace

TrackEditorHooks& trackEditorHooks() { return hooks; }
void resetTrackEditorHooks() { hooks = TrackEditorHooks{}; }

}  // namespace cx
