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

// How wide a coda gap placed after notes is at most (page units): the room a
// gap right after a normal barline gets.
inline constexpr double kCodaGapWidth = 12;

// A coda gap of one staff row, cleared when its system has been drawn.
struct CodaGap {
    double x = 0;       // the gap's barline: the new segment starts here
    double start = 0;   // where this staff's music before the gap lets it start
    double top = 0;     // the band cleared, page units down the page
    double bottom = 0;
    bool pageColour = false;  // cleared in the page colour, not white
};

// Draws one barline record at the current x and returns the x at which it was
// drawn (0 for a byte with bit 7 set, which is no barline). Takes the
// page-record index; an invisible barline (style 5) or a style above 9 takes
// nothing else. On a row that is not drawn only the drawn-symbol index is
// taken; in a symbol pass the index is taken without drawing, x still moves.
double drawBarline(PageDrawState& st, const std::uint8_t* record, int offset);

// Whether a barline record takes a drawn-symbol index.
bool barlineTakesIndex(std::uint8_t byte);

// Clears the coda gaps of the system just drawn: the gaps of its staves at
// the same x all start where the latest of them may start, so the gap is
// equally wide on every staff and each staff's lines run up to it.
void clearSystemCodaGaps(PageDrawState& st);

}  // namespace cx
