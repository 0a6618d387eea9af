// The program's button bars, note-entry keypad, view strips and the score
// view's page-image strip and tool windows, as the start-up composition
// wires them to the frame, the score editor and the wave view.
#pragma once

namespace cx {

class MainFrame;
class ScoreWindow;
struct RenderState;

// The bars' services: their icons, which commands are enabled (as the menu
// items), the wave view's modes and their setters, the score's page
// buttons, the status-bar hints; the keypad's view of the score editor; the
// score view's strip; the keypad shown by View > Keypad. The keypad reads
// the selection of the editor in rs, the strips draw with rs.
void installButtonBars(MainFrame& frame, RenderState& rs);

// The wave view's strip: its groups of play, stop and record buttons and
// its note-filter slider, drawn with rs where the pitch pane asks for them.
void installWaveViewStrip(RenderState& rs);

// The score window's tool windows: the keypad, "Detail" and "RhythmError",
// made with the window and gone with it, shown by their settings while the
// score window is the active document window.
void attachScoreToolWindows(ScoreWindow& window, MainFrame& frame);

}  // namespace cx
