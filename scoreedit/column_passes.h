// The score editor's passes over the columns of a bar or a staff row, which
// keep the staff streams in the shape the page drawing expects, read from the
// boxes of the drawn-symbol table of the page on screen (in the drawing state
// each pass is handed):
// - voice order: a note that shares a column with an earlier rest of another
//   voice moves in front of the rest in the stream;
// - collision marks: notes and rests of different voices that collide in a
//   column are marked as shifted aside (the column flag), so that the drawing
//   sets them off;
// - re-anchoring: slurs, pedal marks, ornaments and note-attached texts move
//   in the stream next to the note they are drawn nearest to; a slur learns
//   how many notes it spans and a text its offset from its note.
// A column is a run of notes and rests of one bar whose boxes overlap.
#pragma once

namespace cx {

struct RenderState;

// Voice order over the caret's bar; true when a note moved. The caret, the
// current symbol, the selection and *keep (when given) go on naming the same
// symbols.
bool reorderColumnVoices(RenderState& rs, int* keep = nullptr);
// Collision marks over the caret's bar.
void markColumnCollisions(RenderState& rs);
// Re-anchoring over one staff row of the page (staff, row counter).
void reanchorAttachedSymbols(RenderState& rs, int staff, int row);
// The drawing's entry after a pass: the three passes for every stretch of
// the table from a note to the next barline, the caret kept; the page is
// stored; true when a note moved.
bool adjustNotesOnPage(RenderState& rs);

// The scale of the offsets re-anchoring stores (set when it starts).
double& lineUnitScale();

}  // namespace cx
