// Connects the score editor's presses, drags and keypad input to the
// program: the keypad's buttons go to the editor, the view's strip and
// pop-ups answer the click handler, and press-and-hold and the editor's keys
// end the score view's drags. The slots it fills work on the program's
// drawing state.
#pragma once

namespace cx {

class MainFrame;
struct RenderState;

void installScoreClickServices(MainFrame& frame, RenderState& rs);

}  // namespace cx
