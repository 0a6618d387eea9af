// Text records (kind 7) of a staff row: page texts, staff texts, repeat
// instructions and endings, chord symbols, fingering and wedges. The row-start
// record (subtype 16) is the page drawing's own.
//
// The entry point below is the page drawing's call into this drawing. The
// present body keeps the drawn-symbol and page-record tables consistent
// (page texts get their box at their stored position on the passes that draw
// them, fingering and wedges the empty box at the call's origin, other texts
// an empty box at their anchor) but draws no text yet.
#pragma once

#include <cstdint>

namespace cx {

struct PageDrawState;

void drawTextRecord(PageDrawState& st, const std::uint8_t* record, int offset);

}  // namespace cx
