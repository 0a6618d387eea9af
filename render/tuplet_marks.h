// The number or ratio and the optional bracket over a finished tuplet.
#pragma once

namespace cx {

struct PageDrawState;

// Draws the tuplet of the voice (0..3) that ends at endX and closes it: the
// number "%d", or the ratio "%d:%d" when the notes' written length does not
// make the played length, above or below the notes, with a bracket when the
// count byte asks for one. An overrun tuplet (one that ran past its length
// or was closed by a barline, row end or page break) drawn in colour 7
// shows in colour 11 outside performance mode. Its drawn-symbol entry gets
// the box of the number zone; restoreColour is selected afterwards.
void drawTuplet(PageDrawState& st, int voice, int restoreColour, bool overrun, double endX);

}  // namespace cx
