// Text records (kind 7) of a staff row: page texts, staff texts (lyrics,
// expression, technique, tempo, rehearsal marks, miscellaneous texts),
// repeat instructions with their coda and segno signs, repeat endings, chord
// symbols with fret diagrams, fingering (drawn with the next chord) and
// crescendo and diminuendo wedges (drawn at the next note). The row-start
// record (subtype 16) is the page drawing's own.
#pragma once

#include <cstdint>

namespace cx {

struct PageDrawState;

void drawTextRecord(PageDrawState& st, const std::uint8_t* record, int offset);

// A repeat ending that stays open over the next barlines of its staff.
struct OpenRepeatEnding {
    int staff = -1;  // -1: none open
    int barsLeft = 0;
    // Its height below the staff middle (negative: above).
    double height = 0;
    int colour = 7;
};

// At a barline of the row drawn at x: the bracket line of an open repeat
// ending of this staff runs from the bar's start to the barline; the ending
// closes after its number of bars.
void continueRepeatEnding(PageDrawState& st, double barStart, double x);

}  // namespace cx
