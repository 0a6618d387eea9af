// A display list of simple shapes for the parts of the wave view that are
// drawn as a sequence of fills, lines, texts and glyphs (the pitch pane's
// header columns, play cursor, level strip and frame, and the status
// strip). The view logic lists the shapes in drawing order; the window
// draws them as they come.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cx {

// The coordinates a shape is given in: content (x and y scroll with the
// pane), header (window x, content y: the header columns stay put across
// but follow the pitch pane up and down) or window (neither scrolls).
enum class PaneSpace { Content, Header, Window };

// The fonts of the wave view's texts.
enum class PaneFont {
    Pane,         // "MS Sans Serif" 8 points: pitch names
    Label,        // "Times New Roman" 14 points: instrument names
    Banner,       // "Arial" 14 points: the recording banner
    TrackNumber,  // "Arial" 12 points: the track-number tab
    StripLarge,   // "Arial" 18 points bold: the status strip's values
    StripSmall,   // "Arial" 12 points bold: the status strip's labels
    LabelItalic,  // "Times New Roman" 14 points italic: bar numbers
    TupletNumber, // "Times New Roman" 14 points bold italic: tuplet numbers
    Indicator,    // "Arial" 10 points: the track rows' distance read-outs
};

enum class ShapeKind {
    FillRect,       // x, y, w, h in colour
    FrameRect,      // a 1-pixel outline of w + 1 by h + 1 pixels
    Line,           // (x, y) to (x2, y2), 1 pixel
    Triangle,       // points, filled
    ShadedBar,      // x, y, w, h: a raised (pressed: sunken) bar in colour
    GradientRect,   // x, y, w, h: from colour2 at x to colour at x + w, across
    Text,           // text at (x, y), baseline aligned; right-aligned ends at x
    Glyph,          // a music-font glyph by name, its baseline at (x, y)
    Clef,           // the clef of kind w (1..8) on the staff whose top line
                    // is at y and whose bottom line is at y2 + 1, from x; h
                    // its octave mark (1 8 below, 2 8 above, 3 15 below,
                    // 4 15 above, 0 none)
    Brace,          // a staff brace at x, centred on y, h high
    TabText,        // a tab with text: hanging from (up) or standing on y,
                    // its right end at x, widened by `tabPadding`
    LevelColumns,   // the level strip: one vertical line per column from x
    TriangleOutline,  // points: a 1-pixel outline of the triangle
    Tie,            // a tie curve from (x, y) to (x2, y2) bending towards
                    // (points[0], points[1]), w pixels thick at its middle
    BandGradient,   // x, y, w, h: a gradient down the band from colour2 at its
                    // top and bottom to colour between its thirds
    PixelTraces,    // pitch traces blended into the buffer's pixels: job w of
                    // the pane's trace list
};

struct PaneShape {
    ShapeKind kind = ShapeKind::FillRect;
    PaneSpace space = PaneSpace::Content;
    int x = 0, y = 0, w = 0, h = 0;
    int x2 = 0, y2 = 0;
    std::uint32_t colour = 0;  // 0xRRGGBB
    int alpha = 255;
    std::uint32_t colour2 = 0;
    int alpha2 = 0;
    bool pressed = false;
    bool smooth = false;
    bool rightAligned = false;
    std::array<int, 6> points{};  // triangle corners x0, y0, x1, y1, x2, y2
    std::string text;
    PaneFont font = PaneFont::Pane;
    int fitWidth = 0;  // texts fitted into this width (0: as they are)
    // A text that follows the one before it: its x is that text's right end
    // plus chainGap.
    bool chained = false;
    int chainGap = 0;
    int fontSize = 0;  // glyphs: tenths of a point
    // Tabs: hanging from y (true) or standing on it; the text's colour is
    // colour, the tab's colour2.
    bool hanging = false;
    int tabPadding = 0;
    int textRightInset = 0;  // the text ends this far left of the tab's right end
    // Level strip: the half lengths of the columns, centred on y.
    std::vector<std::uint8_t> halfLengths;
    // Texts fitted into fitWidth by the instrument-name rule
    // (fitTextToWidth, trackview/notation_glyphs.h) instead of an ellipsis.
    bool fitAbbreviated = false;
};

using PaneShapes = std::vector<PaneShape>;

inline PaneShape fillShape(PaneSpace space, int x, int y, int w, int h, std::uint32_t colour, int alpha = 255) {
    PaneShape s;
    s.kind = ShapeKind::FillRect;
    s.space = space;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    s.colour = colour;
    s.alpha = alpha;
    return s;
}

inline PaneShape lineShape(PaneSpace space, int x, int y, int x2, int y2, std::uint32_t colour, int alpha = 255) {
    PaneShape s;
    s.kind = ShapeKind::Line;
    s.space = space;
    s.x = x;
    s.y = y;
    s.x2 = x2;
    s.y2 = y2;
    s.colour = colour;
    s.alpha = alpha;
    return s;
}

inline PaneShape textShape(PaneSpace space, int x, int y, std::string text, std::uint32_t colour, PaneFont font,
                           bool rightAligned = false) {
    PaneShape s;
    s.kind = ShapeKind::Text;
    s.space = space;
    s.x = x;
    s.y = y;
    s.text = std::move(text);
    s.colour = colour;
    s.font = font;
    s.rightAligned = rightAligned;
    return s;
}

}  // namespace cx
