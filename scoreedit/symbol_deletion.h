// Deleting symbols and merging chord notes: the Delete, Backspace and Cut
// keys of the score editor, the removal of the caret symbol that they (and
// the keypad, the text replace, the drag and the chord merge) use, and the
// merge of equal notes of one voice that start together into one chord.
#pragma once

namespace cx {

struct RenderState;

// The key dispatcher's fallback for Backspace (8), Delete (127) and Cut
// (600). False for other codes, while a symbol drag runs and when the page
// has no drawn symbols; true otherwise.
bool deleteKeyCommand(RenderState& rs, int code);

// Removes the caret symbol's record. takeUndo: one undo step first when the
// selection is empty; reanchor: the attached symbols of the caret's staff row
// are re-anchored afterwards; moveCaret: the caret goes to the symbol that
// followed the removed one (or the one before at the end of the page). The
// first clef of a staff row stays; the first key signature of a row becomes
// the empty key.
void deleteCaretSymbol(RenderState& rs, bool takeUndo, bool reanchor, bool moveCaret);

// Merges, within the chord group of the caret note, the notes of one voice
// and value into one chord (heads sorted); the caret stays on its note.
void mergeChordGroup(RenderState& rs);

}  // namespace cx
