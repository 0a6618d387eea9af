// Undo and Redo of the track document: they move the undo ring's current
// slot and restore that slot's step: the project snapshot replaces the whole
// document, the chord entries get back the harmonic groups that still match
// their serials, the group file gives the notes the edit changed their saved
// groups, and the wave view's editing state is put back as it was when the
// step was saved. The tracks' waves go back with the document: the wave
// journal of the step in between is read backwards (Undo) or forwards
// (Redo), and a step whose waves cannot be put back exactly is not restored.
// So do the tracks' temporary files that the steps in between deleted,
// renamed or made: each is moved back (or on again) to the name its track
// has in the document restored.
//
// The callers make sure that no file is being opened and no audio or MIDI
// input runs. User-interface thread only.
#pragma once

#include <cstdint>

namespace cx {

struct HarmonicGroup;

// Undoes one step; beeps and returns false when there is none. A step whose
// snapshot cannot be read, or whose waves cannot be put back, leaves the
// document, the waves and the ring as they were.
bool undoEdit();
// Redoes one step; beeps and returns false when there is none (or as Undo
// when it cannot be restored).
bool redoEdit();
// An edit that cannot be made whole is abandoned: the document and the
// tracks' files go back to the step the edit saved when it began, and that
// step leaves the ring, as if the edit had never started. False (after
// telling why) when the step cannot be restored.
bool abandonEdit();
// Restores the document of the ring's current slot (not the waves); false
// when its snapshot could not be read (the document is then as it was).
bool restoreUndoStep();

// While a snapshot is read back: the group of the document that carried the
// serial, handed out once; null when none is left.
HarmonicGroup* takeGroupOfSerial(std::int32_t serial);

}  // namespace cx
