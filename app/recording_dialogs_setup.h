// Connects the recording and recognition dialogs and the instrument windows
// to the program: the recorder and the recognition options on the button
// bars, the tempo and time signature page of the new-track flow, the
// recorder's file dialogs, the instrument training window's painting,
// clicks and group filter, and its pitch names.
#pragma once

namespace cx {

class MainFrame;
struct RenderState;

// The entries that need no window (the training filter, the pitch names).
void installInstrumentTrainingServices();
// The entries of the dialogs and windows; the training window paints with
// rs.
void installRecordingDialogs(MainFrame& frame, RenderState& rs);

}  // namespace cx
