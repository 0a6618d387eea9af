#include "render/text_styles.h"

#include <cmath>

#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/page_unit_drawing.h"
#include "render/render_state.h"
#include "render/score_view_metrics.h"
#include "render/view_fonts.h"

namespace cx {

namespace {

struct StyleRow {
    const char* face;
    int size;
    int style;
};

constexpr StyleRow kStyles[kNumberedTextStyles] = {
    {"Arial", 10, 1},           {"Times New Roman", 12, 1}, {"Arial", 14, 0},           {"Arial", 16, 0},
    {"Arial", 20, 0},           {"Arial", 14, 1},           {"Arial", 16, 1},           {"Arial", 20, 1},
    {"Arial", 14, 2},           {"Arial", 16, 2},           {"Arial", 20, 2},           {"Arial", 14, 3},
    {"Arial", 16, 3},           {"Arial", 20, 3},           {"Times New Roman", 12, 0}, {"Times New Roman", 16, 0},
    {"Times New Roman", 20, 0}, {"Times New Roman", 12, 1}, {"Times New Roman", 16, 1}, {"Times New Roman", 20, 1},
    {"Times New Roman", 14, 2}, {"Times New Roman", 16, 2}, {"Times New Roman", 20, 2}, {"Times New Roman", 12, 3},
    {"Times New Roman", 14, 3}, {"Times New Roman", 16, 3}, {"Times New Roman", 18, 3}, {"MS Sans Serif", 10, 0},
    {"Arial", 8, 0},            {"Arial", 10, 0},           {"Arial", 15, 0},           {"Times New Roman", 8, 0},
    {"Times New Roman", 9, 0},
};

int variantOf(bool bold, bool italic, bool underline) { return (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0); }

// The font of a style and variant: cached for style numbers 0..63; other
// numbers get a font for the one call.
FontHandle styledFont(RenderState& rs, int styleNumber, int variant, bool deviceScaled, bool zoomed) {
    const bool cached = styleNumber >= 0 && styleNumber < 64;
    if (cached) {
        const FontHandle& f = rs.textStyles.cache.fonts[std::size_t(styleNumber)][std::size_t(variant)];
        if (f) return f;
    }
    const TextStyle t = getTextStyle(rs.textStyles, styleNumber);
    const int bits = t.style | ((variant & 1) ? kFontBold : 0) | ((variant & 2) ? kFontItalic : 0) |
                     ((variant & 4) ? kFontUnderline : 0);
    const int width = t.width == t.size ? 0 : t.width * 10;
    FontHandle font = createViewFont(rs, t.face, t.size * 10, width, bits, deviceScaled, true, zoomed);
    if (cached && font) rs.textStyles.cache.fonts[std::size_t(styleNumber)][std::size_t(variant)] = font;
    return font;
}

int measuredWidth(const RenderState& rs, const FontHandle& font, std::u16string_view text) {
    if (font) return textExtent(*font, text).width();
    const DrawContext* dc = rs.drawing.drawDc;
    return dc ? gdiTextExtent(*dc, text).width() : textExtent(*defaultViewFont(), text).width();
}

}  // namespace

int takeNextFontCounter(TextStyleState& styles, int& slot) {
    slot = styles.fontCounter++;
    return 0;
}

TextStyle getTextStyle(TextStyleState& s, int styleNumber) {
    if (styleNumber >= 0 && styleNumber < kNumberedTextStyles) {
        const StyleRow& r = kStyles[styleNumber];
        s.currentFace = QString::fromLatin1(r.face);
        return TextStyle{s.currentFace, r.size, r.size, r.style};
    }
    const int size = std::abs(styleNumber);
    return TextStyle{s.currentFace, size, size, 0};
}

int drawStyledText(RenderState& rs, double x, double y, std::optional<std::u16string_view> text, int colourIndex, int styleNumber,
                   bool bold, bool italic, bool underline, bool deviceScaled, bool rightAligned, bool zoomed) {
    DrawingState& s = rs.drawing;
    DrawContext* dc = s.drawDc;
    if (!text) {
        for (auto& row : rs.textStyles.cache.fonts)
            for (FontHandle& f : row) f.reset();
        if (dc) {
            dc->transparentText = true;
            dc->baselineAlignment = true;
        }
        return -1;
    }
    const FontHandle font = styledFont(rs, styleNumber, variantOf(bold, italic, underline), deviceScaled, zoomed);
    FontHandle previous = dc ? dc->selectFont(font) : nullptr;
    if (dc) {
        const int index = printColourIndex(rs, colourIndex);
        if (index >= 0 && index < 64) dc->textColour = rs.colourTables.colours[std::size_t(index)];
    }
    const int width = measuredWidth(rs, font, *text);
    if (rightAligned) x -= width / (printScale(rs) * rs.view.zoom);
    if (dc && !s.measureOnly) {
        if (deviceScaled)
            drawPageText(rs, *dc, x, -y, *text);
        else
            gdiTextOut(*dc, int(std::trunc(x)), int(std::trunc(-y)), *text);
    }
    if (dc) dc->selectFont(previous);
    return width + 4;
}

int measureStyledText(RenderState& rs, std::u16string_view text, int styleNumber, bool bold, bool italic, bool underline,
                      bool deviceScaled, bool zoomed) {
    const FontHandle font = styledFont(rs, styleNumber, variantOf(bold, italic, underline), deviceScaled, zoomed);
    return measuredWidth(rs, font, text) + 4;
}

}  // namespace cx
