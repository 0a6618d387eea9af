// Barline records (kind 0, first byte below 0x80) of a staff row: their
// place (the page record's box, or the barline column of the system on a
// page the drawing spaces itself), the join to the row above, the snap onto
// the row's end, the lines, thick bars and repeat dots of each style, the
// coda gap, the drawn-symbol box and the advance of x.
#pragma once

#include <cstdint>

namespace cx {

struct PageDrawState;

inline constexpr int kInvisibleBarlineStyle = 5;
inline constexpr int kCodaGapStyle = 9;

// Draws one barline record at the current x and returns the x at which it was
// drawn (0 for a byte with bit 7 set, which is no barline). Takes the
// page-record index; an invisible barline (style 5) or a style above 9 takes
// nothing else. On a row that is not drawn only the drawn-symbol index is
// taken; in a symbol pass the index is taken without drawing, x still moves.
double drawBarline(PageDrawState& st, const std::uint8_t* record, int offset);

// Whether a barline record takes a drawn-symbol index.
bool barlineTakesIndex(std::uint8_t byte);

}  // namespace cx
