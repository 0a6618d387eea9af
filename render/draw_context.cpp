/*
 * Keeps the state of a drawing target and puts out and measures its text through QPainter. Text
 * takes one of two routes: music fonts are laid out here glyph by glyph from the raw font, other
 * fonts go through Qt's text layout. Both are measured unstretched; the font's horizontal stretch
 * is applied afterwards, by scaling the painter when drawing and by multiplying the width when
 * measuring, so the two agree.
 */
#include "render/draw_context.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QString>
#include <cmath>

#include "render/view_fonts.h"

namespace cx {

QColor toQColor(std::uint32_t colour, int alpha) {
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF), alpha);
}

std::uint32_t fromQColor(const QColor& colour) {
    return std::uint32_t(colour.red()) | (std::uint32_t(colour.green()) << 8) | (std::uint32_t(colour.blue()) << 16);
}

DrawContext::DrawContext(QPainter& painter) : painter_(&painter), font_(defaultViewFont()) {
    // Drawing is aliased like the window system's own; only text is smoothed.
    painter_->setRenderHint(QPainter::Antialiasing, false);
}

void DrawContext::setIsotropicMapping(double logicalPerPixel, QPointF origin) {
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(logicalPerPixel > 0)) logicalPerPixel = 1.0;
    logicalPerPixel_ = logicalPerPixel;
    // With 4 logical units per pixel the scale is 0.25, so logical 100 lies 25 pixels from the
    // origin. The transform replaces the previous one rather than adding to it.
    const double s = 1.0 / logicalPerPixel;
    painter_->setWorldTransform(QTransform(s, 0, 0, s, origin.x(), origin.y()));
}

FontHandle DrawContext::selectFont(FontHandle font) {
    if (!font) return nullptr;
    // The old handle is moved out to the caller, who needs to hold it to select that font again
    // later.
    FontHandle previous = std::move(font_);
    font_ = std::move(font);
    return previous;
}

namespace {

QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

struct MusicRun {
    QList<quint32> glyphs;
    QList<QPointF> positions;
    double advance = 0;
};

// Glyphs of the music font by character code, one per code, so that codes a
// text layout would treat specially (tab, soft hyphen) still draw their glyph.
MusicRun musicRun(const ViewFont& font, std::u16string_view text) {
    MusicRun run;
    for (char16_t c : text) {
        const QList<quint32> g = font.raw.glyphIndexesForString(QString(QChar(c)));
        // A code that yields no glyph falls back to index 0, so glyphs and positions stay the same
        // length.
        const quint32 index = g.isEmpty() ? 0 : g.front();
        run.glyphs.append(index);
        run.positions.append(QPointF(run.advance, 0));
        const QList<QPointF> adv = font.raw.advancesForGlyphIndexes(QList<quint32>{index});
        run.advance += adv.isEmpty() ? 0.0 : adv.front().x();
    }
    return run;
}

double fontAscent(const ViewFont& font) {
    return font.music ? font.raw.ascent() : QFontMetricsF(font.font).ascent();
}

double fontHeight(const ViewFont& font) {
    return font.music ? font.raw.ascent() + font.raw.descent() : QFontMetricsF(font.font).height();
}

double naturalAdvance(const ViewFont& font, std::u16string_view text) {
    if (font.music) return musicRun(font, text).advance;
    return QFontMetricsF(font.font).horizontalAdvance(toQString(text));
}

}  // namespace

void gdiTextOut(DrawContext& dc, int x, int y, std::u16string_view text) {
    if (text.empty() || !dc.font()) return;
    const ViewFont& font = *dc.font();
    QPainter& p = dc.painter();
    p.save();
    p.translate(x, y);
    // Scaling after the translation stretches the text about its own start; x itself is not
    // stretched.
    p.scale(font.stretch, 1.0);
    const double baseline = dc.baselineAlignment ? 0.0 : fontAscent(font);
    if (!dc.transparentText) {
        // The cell's top is y for top alignment and one ascent above y for baseline alignment.
        const double top = baseline - fontAscent(font);
        p.fillRect(QRectF(0, top, naturalAdvance(font, text), fontHeight(font)), toQColor(dc.backgroundColour));
    }
    p.setRenderHint(QPainter::TextAntialiasing, font.quality != FontQuality::NonAntialiased);
    p.setPen(toQColor(dc.textColour));
    if (font.music) {
        MusicRun run = musicRun(font, text);
        QGlyphRun glyphs;
        glyphs.setRawFont(font.raw);
        glyphs.setGlyphIndexes(run.glyphs);
        glyphs.setPositions(run.positions);
        p.drawGlyphRun(QPointF(0, baseline), glyphs);
    } else {
        p.setFont(font.font);
        p.drawText(QPointF(0, baseline), toQString(text));
    }
    p.restore();
}

QSize gdiTextExtent(const DrawContext& dc, std::u16string_view text) {
    if (!dc.font()) return {};
    return textExtent(*dc.font(), text);
}

QSize textExtent(const ViewFont& font, std::u16string_view text) {
    // Empty text has no width but still reports the font's height.
    const double width = text.empty() ? 0.0 : naturalAdvance(font, text) * font.stretch;
    return QSize(int(std::lround(width)), int(std::lround(fontHeight(font))));
}

}  // namespace cx
