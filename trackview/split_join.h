// Splitting the one selected note into equal parts (into two at the pointer
// when the pointer is on it), joining the selected notes into the first of
// them, and deleting one chord entry of a note: the building block of every
// delete of selected entries.
#pragma once

#include <cstdint>

namespace cx {

// parts 2, 3 or 4 (more than 8 count as 8). Nothing unless exactly one
// chord entry is selected; a cut that would leave a part shorter than 2.5
// blocks cuts nothing (the undo step saved first stays).
void splitSelectedNote(int parts);
// Nothing unless at least two entries are selected and none starts more
// than a second after the previous note ends.
void joinSelectedNotes();
// Removes a chord entry of a note of the current track, the whole note when
// it is its only one; the selection follows.
void deleteChordEntry(std::uint32_t note, int entry, bool redistributeHarmonics);

}  // namespace cx
