/*
 * Turns symbol names and page positions into characters drawn in the music font. Most marks pass
 * from drawGlyphIfVisible, which tests the clip box, to drawNamedGlyph, which looks up the name
 * and selects the font, and then to drawGlyphAt, which draws and puts the font back. Clef geometry
 * and accidental widths are only computed here, for callers to place with. While the drawing state
 * is measuring, no glyph is drawn.
 */
#include "render/glyph_drawing.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "render/drawing_state.h"
#include "render/page_unit_drawing.h"
#include "render/render_state.h"
#include "render/score_view_metrics.h"
#include "render/view_fonts.h"

namespace cx {

int drawGlyphAt(RenderState& rs, const MusicGlyph* entry, double x, double y, bool alternate) {
    DrawingState& s = rs.drawing;
    int result = 0;
    if (entry && s.drawDc) {
        s.drawDc->textColour = s.drawColour;
        if (!s.measureOnly) {
            // The alternate form is the next code, so "chead" (65) gives 66, its stem-up head.
            const char16_t text[1] = {char16_t(entry->code + (alternate ? 1 : 0))};
            drawPageText(rs, *s.drawDc, x, -y, std::u16string_view(text, 1));
            result = 1;
        }
    }
    // Runs even when nothing was drawn, so a caller that has selected the glyph font can rely on
    // it being put back.
    restoreGlyphFont(rs);
    return result;
}

int drawNamedGlyph(RenderState& rs, const char* name, double x, double y, bool alternate, int sizeIndex) {
    const DrawingState& s = rs.drawing;
    if (s.measureOnly) return 0;
    // On screen at zoom 1.5 or less a dot is drawn as a box without the font; the alternate flag
    // and size index play no part then.
    if (name && std::strcmp(name, "dot") == 0 && !s.printing && rs.view.zoom <= 1.5) {
        drawDotBox(rs, x, y);
        return 1;
    }
    buildGlyphFonts(rs, false);
    if (sizeIndex == -1) sizeIndex = glyphSizeIndex(rs);
    const MusicGlyph* entry = findMusicGlyph(rs.glyphTable, name);
    // Leaving before the font is selected means there is nothing to restore.
    if (!entry) return 0;
    selectGlyphFont(rs, sizeIndex);
    return drawGlyphAt(rs, entry, x, y, alternate);
}

int drawGlyphIfVisible(RenderState& rs, const char* name, double x, double y, bool alternate, int sizeIndex) {
    const DrawingState& s = rs.drawing;
    if (s.measureOnly) return 0;
    // Only the glyph's origin, cut to whole units, is tested, not its ink. Printing skips the
    // test.
    if (s.printing || isInClipBox(rs, int(std::trunc(x)), int(std::trunc(y))))
        return drawNamedGlyph(rs, name, x, y, alternate, sizeIndex);
    return 0;
}

// The box is ignored: the answer is true whenever the state is not measuring.
bool isGlyphBoxVisible(const RenderState& rs, double, double, double, double) { return !rs.drawing.measureOnly; }

// The C clef glyph is centred on its line: three spaces below the glyph's
// origin at full size, two at the cue size of two thirds, so a cue C clef's
// origin sits on the top line.
constexpr double kCueCClefRaise = 0.0;

// Types 2 to 5 give the C clef, 6 and 7 the F clef and all others the G clef. Offsets are in staff
// spaces with y upwards: a full-size C clef with g 6 and top 100 has its origin at y 106 and x +
// 9. The position is for the glyph's usual line; lineOffset is reported but not applied.
ClefGlyph getClefGlyph(int clefType, double x, double top, double bottom, double g, bool cue) {
    const double m = cue ? 0.666 : 1.0;
    ClefGlyph c;
    if (clefType >= 2 && clefType <= 5) {
        c = {"aclef", 3, x + 1.5 * g * m, top + g * (cue ? kCueCClefRaise : 1.0), x + 1.5 * g * m, bottom + (cue ? 0.8 * g : 0.0), 0};
    } else if (clefType == 6 || clefType == 7) {
        c = {"bclef", 2, x + 0.6 * g * m, top + g * (cue ? -0.4 : 0.0), x + 0.15 * g * m, bottom + g * (cue ? 1.4 : 0.8), 0};
    } else {
        c = {"tclef", 4, x + 1.4 * g * m, top + g * (cue ? 0.08 : 1.6), x + g * m, bottom - g * (cue ? 0.7 : 1.55), 0};
    }
    static constexpr int kLineOffsets[7] = {-1, 0, -2, -1, 0, 1, -1};
    // Type 7 lies past the table and gets 0, like any type out of range.
    c.lineOffset = (clefType >= 0 && clefType < 7) ? kLineOffsets[clefType] : 0;
    return c;
}

// Marks 1 and 3 go below the clef at (x2, y2), 2 and 4 above it at (x1, y1). The extents report
// the room taken on that side and are set even if the glyph itself is clipped or measuring is on.
void drawClefOctaveMark(RenderState& rs, int markType, double x1, double y1, double x2, double y2, int& extentAbove, int& extentBelow,
                        bool cue) {
    extentAbove = 0;
    extentBelow = 0;
    const double f = cue ? 6.66 : 10.0;
    switch (markType) {
    case 1:
        drawGlyphIfVisible(rs, "clefs8", x2, y2 - scaleForStaff(rs, f), false, -1);
        extentBelow = int(std::trunc(scaleForStaff(rs, f)));
        break;
    case 2:
        drawGlyphIfVisible(rs, "clefs8", x1, y1, false, -1);
        extentAbove = scaleIntForStaff(rs, cue ? 6 : 9);
        break;
    case 3:
        drawGlyphIfVisible(rs, "clefs15", x2, y2 - scaleForStaff(rs, f), false, -1);
        extentBelow = scaleIntForStaff(rs, cue ? 6 : 9);
        break;
    case 4:
        drawGlyphIfVisible(rs, "clefs15", x1 - scaleForStaff(rs, 1), y1, false, -1);
        extentAbove = int(std::trunc(scaleForStaff(rs, f)));
        break;
    default: break;
    }
}

// Flags above 255 hold a single mark in the high byte, such as 1280 (5 * 256) for a dot, and the
// low bits are then ignored. Smaller values are a bit set whose marks are all drawn at the same
// point, so stacking several is up to the caller.
void drawArticulations(RenderState& rs, int flags, double x, double y, bool below) {
    if (rs.drawing.measureOnly) return;
    if (flags > 255) {
        const char* name = nullptr;
        switch (flags / 256) {
        case 5: name = "dot"; break;
        case 6: name = "staccatissd"; break;
        case 1: name = below ? "fermatad" : "fermatau"; break;
        default: break;
        }
        if (name) drawGlyphIfVisible(rs, name, x, y, false, -1);
        return;
    }
    const struct {
        int bit;
        const char* above;
        const char* under;
    } kMarks[] = {{4, "tenuto", "tenuto"},     {1, "accent", "accent"},   {2, "marcatou", "marcatod"},
                  {32, "harmonic", "harmonic"}, {64, "plus", "plus"},      {8, "upbow", "upbow"},
                  {16, "downbow", "downbow"}};
    for (const auto& mark : kMarks)
        if (flags & mark.bit) drawGlyphIfVisible(rs, below ? mark.under : mark.above, x, y, false, -1);
}

// Draws from x rightwards, one scaled step of 10 per character: 12 becomes "ts1" at x and "ts2"
// one step on. A minus sign has no glyph in the table but still takes its step.
void drawNumberGlyphs(RenderState& rs, double x, double y, int number) {
    if (rs.drawing.measureOnly) return;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    for (const char* p = digits; *p; ++p) {
        const std::string name = std::string("ts") + *p;
        drawNamedGlyph(rs, name.c_str(), x, y, false, -1);
        x += scaleIntForStaff(rs, 10);
    }
}

// Widths are unscaled. The chord drawer multiplies them by the column number, so a sharp (2) in
// column 2 moves 16 further left; column 0 adds nothing.
int accidentalColumnWidth(int accidentalType) {
    switch (accidentalType) {
    case 1:
    case 3: return 7;
    case 2: return 8;
    case 4: return 10;
    case 5: return 13;
    case 6:
    case 7: return 14;
    default: return 0;
    }
}

}  // namespace cx
