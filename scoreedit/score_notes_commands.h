// The Notes menu commands of the score window and the tuplet checks of the
// tuplet command, over the selection (or the caret symbol) of the page on
// screen.
#pragma once

namespace cx {

struct RenderState;

// Notes > Hide or Show Rests: flips the hidden mark of every selected
// ordinary rest (or of the caret's); one undo step before the first change.
void toggleHiddenRests(RenderState& rs);
// Notes > Cross-Staff Notes > Move Up (-1) or Move Down (+1) a Staff: marks
// the selected notes to be drawn on the staff above or below, or back on
// their own; with the "rewrite notes" option the stems of their beam groups
// follow.
void moveSelectionToStaff(RenderState& rs, int direction);
// The "Rewrite notes" option (off at start): a moved note's beam group
// gets its stems set again.
bool& rewriteNotesOption();

// Whether a tuplet of the voice opened before drawn entry i (in its bar, on
// its staff) is still open when i is reached.
bool tupletOpenBefore(RenderState& rs, int index, int voice);
// Whether a tuplet of the voice starts from drawn entry i on within the
// duration (128ths of a whole note), before the bar ends.
bool tupletStartsWithin(RenderState& rs, int index, int voice, int duration);
// Shows or hides every tuplet bracket of the score and repaints the view.
void showAllTupletBrackets(bool show);

}  // namespace cx
