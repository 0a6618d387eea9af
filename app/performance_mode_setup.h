// View > Performance Mode (Ctrl+M) of the score window: the command enters
// the mode with the score window's page shown full screen, or leaves it when
// it is on; the score editor's keys and score playback turn its system
// groups and pages through the services installed here.
#pragma once

namespace cx {

class MainFrame;

void installPerformanceMode(MainFrame& frame);
// The command: enters the mode, or leaves it when it is on.
void togglePerformanceMode();

}  // namespace cx
