/*
 * Keeps the flow's state and page callbacks as single shared objects; resets assign defaults in
 * place, so references handed out earlier stay valid.
 */
#include "trackdoc/new_track_dialogs.h"

namespace cx {

namespace {
NewTrackFlowState flowState;
NewTrackDialogServices dialogServices;
}  // namespace

NewTrackFlowState& newTrackFlowState() { return flowState; }
void resetNewTrackFlowState() { flowState = NewTrackFlowState{}; }

NewTrackDialogServices& newTrackDialogServices() { return dialogServices; }
void resetNewTrackDialogServices() { dialogServices = NewTrackDialogServices{}; }

}  // namespace cx
