// The drawing target of the program's hand-drawn windows: a painter on a back
// buffer image (or a printer) together with the state a device context keeps
// between calls: current position, text colour, background mode, text
// alignment, the selected font and the isotropic mapping from logical units
// to device pixels.
#pragma once

#include <QPainter>
#include <QPoint>
#include <QSize>
#include <cstdint>
#include <memory>
#include <string_view>

namespace cx {

struct ViewFont;
// A font made by createViewFont; the last holder deletes it.
using FontHandle = std::shared_ptr<const ViewFont>;

// 0x00BBGGRR colour value to a Qt colour (and back).
QColor toQColor(std::uint32_t colour, int alpha = 255);
std::uint32_t fromQColor(const QColor& colour);

class DrawContext {
public:
    // The painter must outlive the context; it is not owned.
    explicit DrawContext(QPainter& painter);

    QPainter& painter() const { return *painter_; }

    // Isotropic mapping: `logicalPerPixel` logical units make one device pixel
    // and logical (0, 0) lies at device `origin`. Coordinates handed to the
    // primitives are integers already; the mapping scales them.
    void setIsotropicMapping(double logicalPerPixel, QPointF origin = {});
    void resetMapping() { setIsotropicMapping(1.0); }
    double logicalPerPixel() const { return logicalPerPixel_; }

    // Number of device colours: -1 for a true-colour target (always here).
    int colourCount() const { return -1; }

    // Selects a font and returns the one it replaced. Selecting a null font
    // changes nothing and returns null, so drawing goes on in the current font.
    FontHandle selectFont(FontHandle font);
    const FontHandle& font() const { return font_; }

    // Current position of the line primitives, in logical units.
    QPoint currentPosition{0, 0};
    std::uint32_t textColour = 0;
    std::uint32_t backgroundColour = 0xFFFFFF;
    // Background mode: transparent leaves the text cell unfilled.
    bool transparentText = false;
    // Text alignment: the text's baseline (else the top of its cell) at y.
    bool baselineAlignment = false;

private:
    QPainter* painter_;
    FontHandle font_;
    double logicalPerPixel_ = 1.0;
};

// Text output at (x, y) in logical units with the selected font, text colour,
// alignment and background mode. Music-font text is drawn glyph by glyph by
// character code, so every code reaches its glyph.
void gdiTextOut(DrawContext& dc, int x, int y, std::u16string_view text);
// Width and height of the text in the selected font, in logical units.
QSize gdiTextExtent(const DrawContext& dc, std::u16string_view text);
// The same for a font that need not be selected anywhere.
QSize textExtent(const ViewFont& font, std::u16string_view text);

}  // namespace cx
