// The user-interface core in the running program: the window host over the
// main frame's document area, press-and-hold cancelled before every message
// box, the tool windows' translucency, and the choices of the Save As
// options panel handed to the writers.
#pragma once

namespace cx {

class MainFrame;
struct RenderState;

// The drawing lock and the navigator's window painting are those of rs.
void installInterfaceCore(MainFrame& frame, RenderState& rs);

}  // namespace cx
