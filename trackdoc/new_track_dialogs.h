// The pages the new-track flow asks before a track is recorded, created or
// opened from a file, as the flow sees them: what it tells them first and the
// page that runs them. The tempo and time signature page is in
// ui/trackdoc/forms (its logic) and ui/trackdoc (its window).
#pragma once

#include <functional>

namespace cx {

enum NewTrackInputKind : int {
    kNewTrackRecord = 2,
    kNewTrackCreate = 3,
    kNewTrackOpenFile = 4,
};

// Set by the new-track flow before the pages run.
struct NewTrackFlowState {
    int newTrackInputKind = kNewTrackCreate;
    // "Calculated from performance" may be offered.
    bool tempoFromPerformanceAllowed = true;
    // Set by the openers of a wave file while they ask for its new track:
    // the track is for a file being opened, not for a recording.
    bool openingFile = false;
};
NewTrackFlowState& newTrackFlowState();
void resetNewTrackFlowState();

// How the tempo and time signature page ends: cancelled, on to the
// instrument page ("&Instrument >", also when its window is closed), or
// finished without it.
enum TempoDialogResult : int {
    kTempoDialogCancelled = 0,
    kTempoDialogInstrumentPage = 1,
    kTempoDialogFinished = 2,
};

struct NewTrackDialogServices {
    // Runs the tempo and time signature page over the main window; its
    // result (a TempoDialogResult).
    std::function<int()> runTempoDialog;
};
NewTrackDialogServices& newTrackDialogServices();
void resetNewTrackDialogServices();

}  // namespace cx
