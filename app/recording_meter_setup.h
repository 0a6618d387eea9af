// The recording meter in the program: its window floats over the main
// frame once a wave view exists, shows while audio is recorded or opened,
// repaints with every level the capture step brings, and is painted by the
// program's window painter.
#pragma once

namespace cx {

class MainFrame;
struct RenderState;

// Fills the recording's meter entries and the meter's window painter, the
// meter drawing with rs. Runs in the window stage of the start-up
// composition.
void installRecordingMeter(MainFrame& frame, RenderState& rs);

}  // namespace cx
