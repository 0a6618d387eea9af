// The steps of the score's undo ring that write and read its snapshots: each
// step saves the whole score in the backup form of the score file, and Undo
// and Redo read a step's snapshot back into the score. The ring's bookkeeping
// lives with the score model (score/score_undo_ring.h).
#pragma once

#include <optional>

#include "score/score_undo_ring.h"

namespace cx {

// Saves one step with the view state given. False (and the history cleared)
// when the score has no page.
bool pushScoreUndo(const ScoreUndoSlot& view);
// Edit > Undo: reads the step before into the score and returns the view
// state to show with it; nothing when there is no step (the caller beeps) or
// its snapshot cannot be read (the ring is left as it was). present is the
// view state of now, saved first when the running command took no step.
std::optional<ScoreUndoSlot> undoScore(const ScoreUndoSlot& present);
// Edit > Redo: the same forwards; the view state returned is the one that was
// current when the command being redone was started.
std::optional<ScoreUndoSlot> redoScore();
// A change the user cancels (the dialog of a symbol just placed): reads the
// last step pushed back into the score and drops it, so that neither Undo
// nor Redo brings the cancelled change. When that step is the last push
// the ring goes back to how it stood before it, the steps a Redo brings
// (after an Undo) kept; otherwise any step after it goes too. Returns the
// view state of that step; nothing (and no change) when the ring has no
// step or its snapshot cannot be read.
std::optional<ScoreUndoSlot> withdrawLastScoreStep();

}  // namespace cx
