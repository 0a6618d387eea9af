// A reference from the notation model to one stored value of a note: an
// entry of its own note values or of the rests standing before it.
#pragma once

#include <cstdint>

#include "trackdoc/note_record.h"

namespace cx {

struct CNoteValueRef {
    CNoteValueRef(NoteRecord* record, std::uint32_t index, NoteValueEntry* valueEntry, bool noteValue, bool first,
                  bool last)
        : note(record),
          notFirst(noteValue && !first ? 1 : 0),
          endTime(&record->end),
          notLast(noteValue && !last ? 1 : 0),
          entry(valueEntry),
          bar(valueEntry->bar),
          noteIndex(index),
          isNoteValue(noteValue ? 1 : 0) {}

    float startTime() const { return note->start; }
    const float* endTimePointer() const { return endTime; }
    NoteValueEntry* entryPointer() const { return entry; }
    int isNoteValueRef() const { return isNoteValue; }

    NoteRecord* note;
    int one = 1;
    int notFirst;  // a note value that is not the note's first
    const float* endTime;
    int zero = 0;
    int notLast;  // a note value that is not the note's last
    NoteValueEntry* entry;
    std::uint32_t bar;
    std::uint32_t noteIndex;
    int isNoteValue;  // 1: entry of the note values; 0: of the rests before
};

}  // namespace cx
