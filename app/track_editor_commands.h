// The track editor's commands in the program: the Notes, Edit, Composition
// and File menu items of the wave window (and their keys and toolbar
// buttons) reach the editing commands; every command that changed the
// document redraws the view and refreshes its caption. Also the frame's
// answer whether the track clipboard holds notes to paste.
#pragma once

namespace cx {

class MainFrame;

// Registers the commands for the frame (they go with it) and fills the
// frame's entries the editor answers. Runs in the window stage of the
// start-up composition.
void installTrackEditorCommands(MainFrame& frame);

}  // namespace cx
