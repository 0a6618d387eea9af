// The program's one start-up composition: every service slot that one part
// of the program declares and another part fills is filled here, stage by
// stage along the road from audio to score. The program's start-up runs it,
// and so do the bench tools and the tests of behaviour that crosses parts,
// so that they all see the program as it is.
#pragma once

namespace cx {

class MainFrame;
struct RenderState;

// The stages that need no window: opening and feeding audio, analysis,
// recognition, note order, rhythm, score generation, playback and exchange.
// Touches no widget, so command-line tools run it without a display.
void composeRoadServices(RenderState& rs);

// The stages that belong to the program's windows: drawing and views, the
// main frame's menu states, its commands and the timers it owns.
void composeWindowServices(MainFrame& frame, RenderState& rs);

// Both, in that order. The program's start-up runs the two apart: the road
// services before it reads its settings, the window services once its main
// window exists.
void composeProgramServices(MainFrame& frame, RenderState& rs);

}  // namespace cx
