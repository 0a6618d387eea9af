// Clefs, key signatures and time signatures of a staff row.
//
// The entry points below are the page drawing's calls into this drawing. The
// present bodies keep the drawn-symbol and page-record tables consistent
// (every record takes its indices and box, x moves on by the symbol's
// advance, the clef and key memories are kept) but draw no glyphs yet.
#pragma once

#include <cstdint>

namespace cx {

struct PageDrawState;

// Kind 1.
void drawClefRecord(PageDrawState& st, const std::uint8_t* record, int offset);
// Kind 2.
void drawKeySignatureRecord(PageDrawState& st, const std::uint8_t* record, int offset);
// Kind 3.
void drawTimeSignatureRecord(PageDrawState& st, const std::uint8_t* record, int offset);

}  // namespace cx
