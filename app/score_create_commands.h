// The score window's Create commands, its Edit commands and the score
// editor's keys as the program wires them: the Create menu's items, pop-up
// items and accelerators run the symbol templates' commands while a score
// page is shown (and the view is not locked by the performance mode); the
// dialog items stay greyed until their dialog is there; the Edit commands
// and the keys of the score view reach the editor's key command.
#pragma once

namespace cx {

class MainFrame;
struct RenderState;

void installScoreCreateCommands(MainFrame& frame, RenderState& rs);

}  // namespace cx
