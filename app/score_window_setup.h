// Connects the score window to the program: it opens on Create Score, on
// opening a score file and on recovering the score's automatic backup; its
// slots in the score document, the page drawing, score generation, playback
// and the main frame; and the commands it answers while it is active (zoom,
// print, undo and redo, the Notes commands, Delete Page).
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "app/command_map.h"

namespace cx {

class MainFrame;
class ScoreWindow;
struct RenderState;

// Installs the entries and commands for the frame, over the program's
// drawing state; returns the commands registered.
std::vector<std::pair<int, std::optional<DocumentKind>>> installScoreWindowServices(MainFrame& frame,
                                                                                      RenderState& rs);

// Opens the score window in the frame (or brings it up) and shows the
// current page of the score, drawn with the state; nothing without a frame
// or a score.
void openScoreWindow(RenderState& rs);
// The open score window, or null.
ScoreWindow* openScoreWindowWidget();
// Closes the score window with its tool windows; nothing when none is open.
void closeScoreWindow();

}  // namespace cx
