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

// A chord symbol or fret diagram of the row, drawn when the row is drawn
// (drawPendingChordSymbols), so that it can stand clear of the beams and
// tuplet brackets under it.
struct PendingChordSymbol {
    const std::uint8_t* record = nullptr;
    int entry = -1;        // its drawn-symbol entry
    double x = 0;          // where its record puts it (page units down the page)
    double y = 0;
    double anchorX = 0;
    int colour = 7;
    bool highlighted = false;
};

// How high the notes, rests, beams and tuplet marks of the row reach over
// an x range (page units down the page).
struct RowReach {
    double left = 0;
    double right = 0;
    double top = 0;
};

// Draws the row's chord symbols and fret diagrams. One placed above its
// staff's middle is lifted, when it would come down onto them, until it
// stands clear of the heads, stems, beams, rests and tuplet brackets and
// numbers of the row under it; its drawn-symbol box follows.
void drawPendingChordSymbols(PageDrawState& st);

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
