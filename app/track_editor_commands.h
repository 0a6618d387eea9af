// The track editor's commands in the program: the Notes, Edit, Composition
// and File menu items of the wave window (and their keys and toolbar
// buttons) reach the editing commands; every command that changed the
// document redraws the view and refreshes its caption. Also the frame's
// answer whether the track clipboard holds notes to paste.
#pragma once

namespace cx {

class MainFrame;
struct RenderState;

// Registers the commands for the frame (they go with it) and fills the
// frame's entries the editor answers. Runs in the window stage of the
// start-up composition.
void installTrackEditorCommands(MainFrame& frame, RenderState& rs);

}  // namespace cx

namespace cx {

// The wave view's mouse and keys: the pointer handler of every move, the
// press handler the pointer dispatch calls (with the drags it starts
// registered with the press-and-hold registry), the cursor and the item
// under the pointer, the key commands, and what a press that ended without
// a drag clears. Runs in the window stage of the start-up composition.
void installTrackEditorMouse(MainFrame& frame);

// Whether a client point of the wave view lies on its strip of buttons and
// sliders.
bool pointerOverViewStrip(int x, int y);
// The Key Signature menu of the frame's wave-view Composition menu as a
// pop-up at the pointer.
void showWaveKeySignatureMenu(MainFrame& frame);

}  // namespace cx
