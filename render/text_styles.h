// The program's text styles: numbered at start-up, each a face, a size and
// style bits; styled text is drawn through a cache of fonts per style.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string_view>

#include "render/draw_context.h"

namespace cx {

struct RenderState;

inline constexpr int kNumberedTextStyles = 33;

struct TextStyle {
    QString face;
    int size = 0;    // points
    int width = 0;   // the size
    int style = 0;   // 1 bold, 2 italic
};

// Fonts by style number (0..63) and variant (bit 0 bold, 1 italic, 2 underline).
struct StyledFontCache {
    std::array<std::array<FontHandle, 8>, 64> fonts;
};

struct TextStyleState {
    int fontCounter = 0;
    // The face of the last table style, kept by style numbers above 32.
    QString currentFace = QStringLiteral("Arial");
    StyledFontCache cache;
};

// Stores the running text-style counter in slot and advances it; returns 0.
int takeNextFontCounter(TextStyleState& styles, int& slot);

// The style of a number: the table for 0..32; above 32 the current face at
// that size, plain.
TextStyle getTextStyle(TextStyleState& styles, int styleNumber);

// Draws styled text at page position (x, y) (y upwards) and returns its width
// in logical units + 4. With no text it empties the font cache, makes text
// backgrounds transparent and aligns text on its baseline, and returns -1.
int drawStyledText(RenderState& rs, double x, double y, std::optional<std::u16string_view> text, int colourIndex, int styleNumber,
                   bool bold, bool italic, bool underline, bool deviceScaled, bool rightAligned, bool zoomed);
// The width drawStyledText gives for the text, without drawing.
int measureStyledText(RenderState& rs, std::u16string_view text, int styleNumber, bool bold, bool italic, bool underline,
                      bool deviceScaled, bool zoomed);

}  // namespace cx
