// The states of the document windows that decide whether their commands can
// run now. The owners of the commands register these with their handlers
// (CommandMap::add), so that a menu item, its accelerator and its toolbar
// button are greyed by the same test.
#pragma once

namespace cx {

// The score window: a page is shown, and the view is not locked by the
// performance mode.
bool scoreHasPageShown();
bool scoreViewUnlocked();
bool scoreEditable();
// An edit that needs the caret or a selection (Cut, Copy, Delete, Deselect
// All, the cross-staff moves, hidden rests).
bool scoreSelectionEditable();
// Paste: a symbol is on the clipboard.
bool scorePasteAvailable();
// Undo and Redo of the score.
bool scoreUndoAvailable();
bool scoreRedoAvailable();

// The wave view: no recording or file opening runs, and what the track
// document holds.
bool waveIdle();
int waveTrackCount();
bool waveTrackHasNotes();
bool waveNotesSelected(int atLeast);
bool waveOneNoteSelected();
// Cut, Copy, Delete and Deselect All of the wave view: notes in the current
// track and a selection.
bool waveSelectionEditable();
// A new track fits (at most 32).
bool waveTrackCanBeAdded();

}  // namespace cx
