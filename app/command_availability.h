// The states of the document windows that decide whether their commands'
// items are enabled, and the hints that several windows' commands share. The
// owners of the commands register these with their handlers (CommandMap::add),
// so that a menu item, its accelerator and its toolbar button are greyed by
// the same test and show the same hint.
#pragma once

namespace cx {

struct RenderState;

// The hints of the zoom commands, the same in every view (the string table
// holds none under their own ids): those of the toolbar buttons that give them.
constexpr int kZoomToFitHint = 50307;
constexpr int kZoom50Hint = 50308;
constexpr int kZoom100Hint = 50309;
constexpr int kZoom200Hint = 50422;

// The score window: a page is shown, and the view is not locked by the
// performance mode.
bool scoreHasPageShown();
bool scoreViewUnlocked();
bool scoreEditable();
// An edit that needs the caret or a selection (Cut, Copy, Delete, Deselect
// All, the cross-staff moves, hidden rests).
bool scoreSelectionEditable(const RenderState& rs);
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
