/*
 * Splits a string at its control characters and draws or measures the runs between them, carrying
 * style, colour and x from one run to the next. Drawing and measuring share walkText, so both go
 * through the same runs and codes. For the text being edited, drawMusicGlyph walks twice: once to
 * find where the selection lies, then to draw the characters over its highlight.
 */
#include "render/rich_text.h"

#include <cmath>

#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/glyph_drawing.h"
#include "render/page_unit_drawing.h"
#include "render/render_state.h"
#include "render/score_view_metrics.h"
#include "render/score_view_services.h"
#include "render/text_styles.h"

namespace cx {

namespace {

// The range from 126 to 159 includes the grey code 126. Characters here without a meaning of their
// own still end the run and are not drawn.
bool endsRun(char16_t c) { return c <= 31 || (c >= 126 && c <= 159); }

// The running state of one walk: x is in page units, total in logical units of the target.
struct Walk {
    double x = 0;
    double total = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int colour = 0;
};

// Advance of the small note of a control code (1..7), in page units.
double noteAdvance(char16_t c) {
    switch (c) {
    case 1:
    case 2:
    case 3: return 17;
    case 4:
    case 5: return 10;
    case 6: return 12;
    default: return 4;
    }
}

// Codes 1 to 5 get a head and a stem, and 1 to 3 a flag as well; the whole note has no stem. The
// previous draw colour is put back at the end, so the note's colour does not leak into later
// drawing.
void drawSmallNote(RenderState& rs, char16_t c, double x, double y, int colour) {
    DrawingState& s = rs.drawing;
    const std::uint32_t previous = s.drawColour;
    selectDrawColour(rs, printColourIndex(rs, colour));
    if (c <= 5) {
        drawGlyphIfVisible(rs, c == 5 ? "mhead" : "chead", x + 1, y + 1, false, -1);
        lineFromToPU(rs, x + 9, y + 2, x + 9, y + 20, 0.4);
        if (c == 3) drawGlyphIfVisible(rs, "flagu1", x + 9, y + 3, false, -1);
        if (c == 2) drawGlyphIfVisible(rs, "flagu2", x + 9, y + 6, false, -1);
        if (c == 1) drawGlyphIfVisible(rs, "flagu3", x + 9, y + 12, false, -1);
    } else if (c == 6) {
        drawGlyphIfVisible(rs, "sbhead", x + 1, y + 1, false, -1);
    } else {
        drawGlyphIfVisible(rs, "dot", x + 3, y + 1, false, -1);
    }
    s.drawColour = previous;
}

struct Options {
    int styleNumber;
    bool deviceScaled;
    bool rightAligned;
    bool zoomed;
};

// Walks the text, drawing it or only laying it out. While laying out, the x of
// the characters at `marks` (selection start and end) is reported.
void walkText(RenderState& rs, std::u16string_view text, double y, Walk& w, const Options& o, bool draw, const int* marks = nullptr,
              double* markX = nullptr) {
    const bool printing = rs.drawing.printing;
    const double perUnit = printScale(rs) * rs.view.zoom;
    std::size_t runStart = 0;
    // Handles the characters from runStart up to end, then starts the next run after the control
    // character at end. Two codes in a row give an empty run, which is skipped.
    auto flush = [&](std::size_t end) {
        if (end > runStart) {
            const std::u16string_view run = text.substr(runStart, end - runStart);
            const int width = draw ? drawStyledText(rs, w.x, y, run, w.colour, o.styleNumber, w.bold, w.italic,
                                                    w.underline, o.deviceScaled, o.rightAligned, o.zoomed)
                                   : measureStyledText(rs, run, o.styleNumber, w.bold, w.italic, w.underline,
                                                       o.deviceScaled, o.zoomed);
            // With print scale 2 and zoom 1.5 a logical unit is a third of a page unit, so a width
            // of 60 moves x by 20.
            w.x += width / perUnit;
            w.total += width;
        }
        runStart = end + 1;
    };
    // Must run before the flush at the same index: w.x is then still the start of the pending run,
    // and the part of the run before the mark is measured and added.
    auto markAt = [&](std::size_t i) {
        if (!marks) return;
        for (int k = 0; k < 2; ++k) {
            if (marks[k] != int(i)) continue;
            double x = w.x;
            if (i > runStart) {
                const std::u16string_view prefix = text.substr(runStart, i - runStart);
                x += (measureStyledText(rs, prefix, o.styleNumber, w.bold, w.italic, w.underline, o.deviceScaled,
                                        o.zoomed) - 4) / perUnit;
            }
            markX[k] = x;
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        markAt(i);
        const char16_t c = text[i];
        if (!endsRun(c)) continue;
        // The pending run is flushed before the code takes effect, so it keeps the style that was
        // on when it began.
        flush(i);
        switch (c) {
        case kRichBoldOn: w.bold = true; break;
        case kRichBoldOff: w.bold = false; break;
        case kRichItalicOn: w.italic = true; break;
        case kRichItalicOff: w.italic = false; break;
        case kRichUnderlineOn: w.underline = true; break;
        case kRichUnderlineOff: w.underline = false; break;
        case kRichRed:
            // Colour codes have no effect in print. On screen the colour lasts until another
            // colour code, as none brings back the starting one.
            if (!printing) w.colour = 11;
            break;
        case kRichGrey:
            if (!printing) w.colour = 3;
            break;
        default:
            if (c >= 1 && c <= 7) {
                if (draw) drawSmallNote(rs, c, w.x, y, w.colour);
                w.x += noteAdvance(c);
                w.total += 9 * perUnit;
            }
            break;
        }
    }
    // The loop does not reach the position after the last character, where a selection may end.
    markAt(text.size());
    flush(text.size());
}

}  // namespace

int drawMusicGlyph(RenderState& rs, double x, double y, std::optional<std::u16string_view> text, int colourIndex, int styleNumber,
                   bool deviceScaled, bool rightAligned, bool zoomed, int textId) {
    // Comes before the measuring test, so a call without text reaches drawStyledText even while
    // measuring.
    if (!text) return drawStyledText(rs, 0, 0, std::nullopt, colourIndex, styleNumber, false, false, false, deviceScaled,
                                     rightAligned, zoomed);
    DrawingState& s = rs.drawing;
    if (s.measureOnly) return 0;
    const Options o{styleNumber, deviceScaled, rightAligned, zoomed};
    Walk start;
    start.x = x;
    start.colour = colourIndex;

    EditedTextSelection edited;
    if (!s.printing && !servicePerformanceMode() && rs.services.editedText) {
        edited = rs.services.editedText();
        // A negative id never counts as the edited text, so texts without an id can pass -1.
        if (edited.textId >= 0 && edited.textId == textId) {
            start.colour = kColourBlack;
            // The selected characters get a highlight behind them.
            if (edited.start < edited.end) {
                // Laying out works on a copy, so the drawing walk below still begins at x.
                Walk layout = start;
                const int marks[2] = {edited.start, edited.end};
                double markX[2] = {x, x};
                bool found[2] = {edited.start <= int(text->size()), edited.end <= int(text->size())};
                walkText(rs, *text, y, layout, o, false, marks, markX);
                // A selection end beyond the text is taken as the end of the text, while a start
                // beyond it gives no highlight.
                if (!found[1]) markX[1] = layout.x;
                if (found[0]) {
                    const std::uint32_t previous = s.drawColour;
                    setDrawColour(s, rs.colourTables.colours[kColourSelection]);
                    // Marks at 20 and 50 fill from 18 to 52, two units more on each side. This has
                    // to be painted before the text, or it would cover the characters.
                    fillRectPU(rs, markX[0] - 2, y - 2, markX[1] - markX[0] + 4, 16);
                    setDrawColour(s, previous);
                }
            }
        }
    }
    Walk w = start;
    walkText(rs, *text, y, w, o, true);
    return int(w.total);
}

// Starts at x 0 with no colour or selection, as neither changes the width.
int measureMusicGlyph(RenderState& rs, std::u16string_view text, int styleNumber, bool deviceScaled, bool zoomed) {
    const Options o{styleNumber, deviceScaled, false, zoomed};
    Walk w;
    walkText(rs, text, 0, w, o, false);
    return int(w.total);
}

}  // namespace cx
