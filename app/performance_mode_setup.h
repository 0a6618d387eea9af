// View > Performance Mode (Ctrl+M) of the score window: the command enters
// the mode with the score window's page shown full screen, or leaves it when
// it is on; the score editor's keys and score playback turn its system
// groups and pages through the services installed here.
#pragma once

namespace cx {

class MainFrame;
struct RenderState;

// The mode's window and slots draw and measure with the program's drawing
// state.
void installPerformanceMode(MainFrame& frame, RenderState& rs);
// The command: enters the mode, or leaves it when it is on.
void togglePerformanceMode(RenderState& rs);

}  // namespace cx
