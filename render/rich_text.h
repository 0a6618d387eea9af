// The program's rich text: control codes inside a string switch bold, italic,
// underline and colour, and draw small notes.
#pragma once

#include <optional>
#include <string_view>

namespace cx {

struct RenderState;

// Control codes of rich text.
enum RichTextCode : char16_t {
    kRichNote32nd = 1,
    kRichNote16th = 2,
    kRichNote8th = 3,
    kRichNoteQuarter = 4,
    kRichNoteHalf = 5,
    kRichNoteWhole = 6,
    kRichNoteDot = 7,
    kRichRed = 8,
    kRichBoldOn = 13,
    kRichBoldOff = 14,
    kRichItalicOn = 15,
    kRichItalicOff = 16,
    kRichUnderlineOn = 17,
    kRichUnderlineOff = 18,
    kRichGrey = 126,
};

// Draws rich text at page position (x, y) (y upwards) and returns the width
// drawn in logical units. No text empties the styled font cache.
int drawMusicGlyph(RenderState& rs, double x, double y, std::optional<std::u16string_view> text, int colourIndex, int styleNumber,
                   bool deviceScaled, bool rightAligned, bool zoomed, int textId);
// The width drawMusicGlyph gives the text, without drawing it; also while the
// drawing only measures (the boxes of texts are kept then too).
int measureMusicGlyph(RenderState& rs, std::u16string_view text, int styleNumber, bool deviceScaled, bool zoomed);

}  // namespace cx
