// Named symbols of the music font at page positions (x to the right, y
// upwards): single glyphs with visibility and size handling, clef glyphs and
// their octave marks, articulation marks, numbers in time-signature digits
// and the accidental column widths used for spacing.
#pragma once

#include "render/music_glyph_table.h"

namespace cx {

struct RenderState;

// Draws the entry's character (the next code when alternate) in the selected
// glyph font, then restores the font the glyph font replaced.
int drawGlyphAt(RenderState& rs, const MusicGlyph* entry, double x, double y, bool alternate);
// Size index -1 takes the current glyph size (glyphSizeIndex).
int drawNamedGlyph(RenderState& rs, const char* name, double x, double y, bool alternate, int sizeIndex);
int drawGlyphIfVisible(RenderState& rs, const char* name, double x, double y, bool alternate, int sizeIndex);
bool isGlyphBoxVisible(const RenderState& rs, double x, double y, double w, double h);

struct ClefGlyph {
    const char* name = "tclef";
    int line = 4;          // counted from the top staff line (1) down
    double gx = 0;         // glyph position
    double gy = 0;
    double ux = 0;         // anchor under the clef
    double uy = 0;
    int lineOffset = 0;    // the clef's line relative to its glyph's usual line
};
// top and bottom: page y (upwards) of the top and bottom staff lines.
ClefGlyph getClefGlyph(int clefType, double x, double top, double bottom, double space, bool cue);
void drawClefOctaveMark(RenderState& rs, int markType, double x1, double y1, double x2, double y2, int& extentAbove,
                        int& extentBelow, bool cue);
void drawArticulations(RenderState& rs, int flags, double x, double y, bool below);
void drawNumberGlyphs(RenderState& rs, double x, double y, int number);
int accidentalColumnWidth(int accidentalType);

}  // namespace cx
