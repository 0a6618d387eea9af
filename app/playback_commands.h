// Connects playback to the program: the 10 ms timers that keep the wave
// view and the score window following the playback, the Play/Pause and Stop
// commands of the score window and the Stop command of the wave view, the
// menu states and the track document's stop entry, and the score view's
// side of score playback (the bar being played, the selection it starts
// from, the rows it repaints).
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "app/command_map.h"

namespace cx {

class MainFrame;
struct RenderState;

// Installs the entries, timers and commands; the commands and the timers go
// with the frame. The score view's side reads the drawn tables of the
// drawing state. Returns the commands registered.
std::vector<std::pair<int, std::optional<DocumentKind>>> installPlaybackServices(MainFrame& frame, RenderState& rs);

}  // namespace cx
