/*
 * Counts a note event as an end whenever it is not a start.
 */
#include "rhythm/note_events.h"

namespace cx {

int isNoteEndEvent(const CEvent& event) { return event.isNote() && !event.isNoteStart() ? 1 : 0; }

}  // namespace cx
