// The user-interface core in the running program: the window host over the
// main frame's document area, press-and-hold cancelled before every message
// box, the tool windows' translucency, and the choices of the Save As
// options panel handed to the writers.
#pragma once

namespace cx {

class MainFrame;

void installInterfaceCore(MainFrame& frame);

}  // namespace cx
