/*
 * Turns the computed pictures of the pitch pane, the track pane and the status strip into pixels
 * of the images handed in. What to draw comes from compute functions as lists of shapes and lines.
 * The code here maps their coordinates to the buffer and draws them with QPainter or, for bars,
 * ties and music glyphs, through a DrawContext on the same painter. The pitch pane runs through a
 * fixed list of steps, where early steps leave results for later ones; the track pane draws one
 * list, broken wherever pixels are blended directly. Fonts and the strip's hooks are kept for the
 * whole program, and rs.drawing is shared by the shape helpers.
 */
#include "ui/trackview/wave_view_painter.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "render/colour_tables.h"
#include "Unicode/Utils/text_codec.h"
#include "render/draw_context.h"
#include "render/drawing_state.h"
#include "render/glyph_drawing.h"
#include "render/music_glyph_table.h"
#include "render/render_state.h"
#include "render/view_fonts.h"
#include "trackdoc/track_audio_settings.h"
#include "trackview/pitch_pane_headers.h"
#include "trackview/pitch_pane_lines.h"
#include "trackview/staff_brace.h"
#include "trackview/track_pane_paint.h"
#include "trackview/status_strip.h"
#include "trackview/group_display.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

namespace colours = wave_view_colours;

// The one set of strip hooks, filled in through waveViewStripPainters() and read at each paint.
// The pane painters test a hook before calling it, so one that is not set just leaves its part
// undrawn.
WaveViewStripPainters stripPainters;

// Takes 0xRRGGBB and ignores the bits above the lowest 24. Alpha is clamped, so 300 gives 255 and
// -5 gives 0.
QColor colourOf(std::uint32_t rgb, int alpha = 255) {
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF), std::clamp(alpha, 0, 255));
}

// A colour of the pane, or the display colour of its palette index.
QColor shapeColour(const ColourTables& tables, std::uint32_t rgb, int alpha, int palette) {
    // Only indices 0 to 63 read the table. A negative or larger index falls back to the shape's
    // own RGB, so an index out of range cannot read past those entries.
    if (palette >= 0 && palette < 64) return toQColor(tables.colours[static_cast<std::size_t>(palette)], alpha);
    return colourOf(rgb, alpha);
}

// 0xRRGGBB to the drawing state's 0x00BBGGRR.
std::uint32_t toColorRef(std::uint32_t rgb) {
    // Swaps the red and blue bytes and leaves green: 0x112233 becomes 0x332211. Colours for
    // QPainter go through colourOf instead, and mixing up the two exchanges red and blue on the
    // screen.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Coordinates of the pitch pane's shapes to its buffer.
struct PitchMapping {
    // Held by reference, so a mapping must not outlive the frame it was made from.
    const PaintFrame& f;
    QPoint operator()(int x, int y) const { return {f.pitchBufferX(x), f.pitchBufferY(y)}; }
    // Content coordinates go through the frame's mapping on both axes. Header shapes keep their x
    // in the window but take the content's y mapping, so they follow the rows without moving
    // sideways. Window shapes are only shifted by the corner of the update rectangle.
    QPoint in(PaneSpace space, int x, int y) const {
        switch (space) {
            case PaneSpace::Content: return {f.pitchBufferX(x), f.pitchBufferY(y)};
            case PaneSpace::Header: return {x - f.update.left, f.pitchBufferY(y)};
            case PaneSpace::Window: break;
        }
        return {x - f.update.left, y - f.update.top};
    }
};

// The fonts of the view, made once.
FontHandle paneFont(RenderState& rs, PaneFont font) {
    // The key is the font's role alone, so the handle made by the first call serves later calls
    // whatever rs they pass. A null handle is stored too, which means that a font that could not
    // be made is not tried again.
    static std::map<PaneFont, FontHandle> made;
    const auto found = made.find(font);
    if (found != made.end()) return found->second;
    FontHandle h;
    switch (font) {
        case PaneFont::Pane: h = createViewFont(rs, QStringLiteral("MS Sans Serif"), 80, 0, 0, false, true, false); break;
        case PaneFont::Label: h = createViewFont(rs, QStringLiteral("Times New Roman"), 140, 0, 0, false, true, false); break;
        case PaneFont::Banner: h = createViewFont(rs, QStringLiteral("Arial"), 140, 0, 0, false, true, false); break;
        case PaneFont::TrackNumber: h = createViewFont(rs, QStringLiteral("Arial"), 120, 0, 0, false, true, false); break;
        case PaneFont::StripLarge: h = createViewFont(rs, QStringLiteral("Arial"), 180, 0, kFontBold, false, true, false); break;
        case PaneFont::StripSmall: h = createViewFont(rs, QStringLiteral("Arial"), 120, 0, kFontBold, false, true, false); break;
        case PaneFont::LabelItalic:
            h = createViewFont(rs, QStringLiteral("Times New Roman"), 140, 0, kFontItalic, false, true, false);
            break;
        case PaneFont::TupletNumber:
            h = createViewFont(rs, QStringLiteral("Times New Roman"), 140, 0, kFontBold | kFontItalic, false, true,
                               false);
            break;
        case PaneFont::Indicator: h = createViewFont(rs, QStringLiteral("Arial"), 100, 0, 0, false, true, false); break;
    }
    made[font] = h;
    return h;
}

}  // namespace

// Measures with the same cached handle that drawText draws with, so a layout based on this width
// agrees with the painted text. Empty text or a font that could not be made counts as 0 wide.
int paneTextWidth(RenderState& rs, PaneFont font, const std::u16string& text) {
    const FontHandle handle = paneFont(rs, font);
    if (!handle || text.empty()) return 0;
    return QFontMetrics(handle->font).horizontalAdvance(QString::fromStdU16String(text));
}

namespace {

// The music font at a size (tenths of a point), made once per size.
FontHandle musicFont(RenderState& rs, int size) {
    // Grows by one entry for each new size asked for. Clefs ask for 120 times their staff space,
    // so each staff space seen adds a font here.
    static std::map<int, FontHandle> made;
    const auto found = made.find(size);
    if (found != made.end()) return found->second;
    FontHandle h = createViewFont(rs, QString::fromLatin1(kMusicFontFamily), size, 0, 0, false, true, false);
    made[size] = h;
    return h;
}

// The lines of the pitch pane are vertical or horizontal 1-pixel lines:
// they are filled as rectangles (a cosmetic pen with translucency is far
// slower), dotted ones one pixel in two.
void drawLine(QPainter& p, QPoint a, QPoint b, const QColor& colour, bool dotted) {
    // Sorting the ends makes their order irrelevant, and both ends are painted: from y 10 to y 20
    // at one x the rectangle is 1 wide and 11 high. Two equal points give a single pixel.
    const int left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const int top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    if (!dotted) {
        if (left == right || top == bottom) {
            p.fillRect(QRect(left, top, right - left + 1, bottom - top + 1), colour);
        } else {
            p.setPen(QPen(colour, 0));
            p.drawLine(a, b);
        }
        return;
    }
    // Dots start at the smaller coordinate, so 10 to 15 paints 10, 12 and 14. Everything that is
    // not vertical is dotted along the row of its upper end, so a dotted line must be vertical or
    // horizontal.
    if (left == right) {
        for (int y = top; y <= bottom; y += 2) p.fillRect(QRect(left, y, 1, 1), colour);
    } else {
        for (int x = left; x <= right; x += 2) p.fillRect(QRect(x, top, 1, 1), colour);
    }
}

void drawPaneLine(const ColourTables& tables, QPainter& p, const PitchMapping& at, const PaneLine& l) {
    drawLine(p, at(l.x1, l.y1), at(l.x2, l.y2), shapeColour(tables, l.colour, l.alpha, l.palette), l.dotted);
}

// A 1-pixel outline around a rectangle of width + 1 by height + 1 pixels.
void drawOutline(QPainter& p, QRect r, const QColor& colour) {
    // The top and bottom rows take the full width and the sides only what lies between them, so
    // that a translucent colour is not blended twice at the corners. A 4 by 3 rectangle gives an
    // outline of 5 by 4, with sides 2 pixels high. The height tests drop the bottom row and the
    // sides when there is no room for them.
    const int w = r.width() + 1, h = r.height() + 1;
    p.fillRect(QRect(r.left(), r.top(), w, 1), colour);
    if (h > 1) p.fillRect(QRect(r.left(), r.top() + h - 1, w, 1), colour);
    if (h > 2) {
        p.fillRect(QRect(r.left(), r.top() + 1, 1, h - 2), colour);
        p.fillRect(QRect(r.left() + w - 1, r.top() + 1, 1, h - 2), colour);
    }
}

// The state is saved around the drawing because the pane painters keep antialiasing off and rely
// on it for their other shapes.
void fillPolygon(QPainter& p, const QPoint (&points)[3], const QColor& colour, bool smooth) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, smooth);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(points, 3);
    p.restore();
}

// A raised (or sunken) bar in a colour with a highlight band and a shadow
// band, by the program's own bar primitive.
void shadedBar(RenderState& rs, QPainter& p, QRect r, std::uint32_t rgb, int alpha, bool pressed) {
    // Draws through rs.drawing, which other drawing uses as well; the target is bound to this
    // painter only for the scope of the function. The fill alpha is therefore saved first and put
    // back at the end, while the draw colour is left set, so a later user of the drawing state has
    // to set its own.
    DrawContext dc(p);
    ScopedDrawTarget target(rs.drawing, dc);
    DrawingState& s = rs.drawing;
    const std::uint8_t oldAlpha = s.fillAlpha;
    s.fillAlpha = static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
    setDrawColour(s, toColorRef(rgb));
    // The primitive takes y upwards: its top row is at -(y + h).
    fillShadedBar(s, r.left(), -(r.top() + r.height()), r.width(), r.height(), pressed);
    s.fillAlpha = oldAlpha;
}

// A text at a point of the buffer: baseline aligned, from x or ending at x.
// A fitted text is cut with an ellipsis, or by the instrument-name rule.
int drawText(RenderState& rs, QPainter& p, QPoint at, const std::string& text, const QColor& colour, PaneFont font,
             bool rightAligned, int fitWidth, bool abbreviated = false) {
    // Returns the width of what was drawn, after any cutting, because drawShapeRange places a
    // chained text by it. Nothing drawn gives 0. A fitWidth of 0 or less leaves the text whole,
    // and the abbreviated flag then has no effect.
    const FontHandle handle = paneFont(rs, font);
    if (!handle || text.empty()) return 0;
    QString shown = QString::fromStdString(text);
    const QFontMetrics metrics(handle->font);
    if (fitWidth > 0 && abbreviated) {
        int room = fitWidth;
        const std::u16string fitted = fitTextToWidth(utf8ToUtf16(text), room, [&](std::u16string_view t) {
            return metrics.horizontalAdvance(QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size())));
        });
        shown = QString::fromUtf16(fitted.data(), static_cast<qsizetype>(fitted.size()));
    } else if (fitWidth > 0) {
        shown = metrics.elidedText(shown, Qt::ElideRight, fitWidth);
    }
    // Measured after the cut, since right alignment has to use the text that is really shown:
    // ending at x 100 with a width of 30, it starts at x 70.
    const int width = metrics.horizontalAdvance(shown);
    p.save();
    p.setFont(handle->font);
    p.setPen(colour);
    p.drawText(QPoint(rightAligned ? at.x() - width : at.x(), at.y()), shown);
    p.restore();
    return width;
}

// A tab with a text: hanging from y or standing on it, its right end at x.
void drawTab(RenderState& rs, QPainter& p, QPoint at, const PaneShape& s) {
    // The edge at y is longer on the left than the far edge by half the height, which gives the
    // tab its slanted left side. With a text 40 wide and 16 high and a padding of 10, the width is
    // 50 and the height 20; at x 200 the edge at y runs from 140 and the far edge from 150, both
    // up to 200.
    const FontHandle handle = paneFont(rs, s.font);
    if (!handle) return;
    const QFontMetrics metrics(handle->font);
    const QString text = QString::fromStdString(s.text);
    const int tw = metrics.horizontalAdvance(text);
    const int th = metrics.height();
    const int width = tw + s.tabPadding;
    const int height = th + 4;
    const int dir = s.hanging ? 1 : -1;
    const QPoint corners[4] = {{at.x() - width - height / 2, at.y()},
                               {at.x(), at.y()},
                               {at.x(), at.y() + dir * height},
                               {at.x() - width, at.y() + dir * height}};
    p.save();
    p.setRenderHint(QPainter::Antialiasing, trackAudioSettings().drawSmoothLines);
    p.setPen(Qt::NoPen);
    p.setBrush(colourOf(s.colour2, s.alpha2));
    p.drawPolygon(corners, 4);
    p.restore();
    const int right = at.x() - s.textRightInset;
    // Height is the font height plus 4, so this leaves 2 pixels above and below the text. The
    // baseline is counted from the edge at y: down by the ascent when hanging, up by the descent
    // when standing.
    const int baseline = s.hanging ? at.y() + metrics.ascent() + 2 : at.y() - metrics.descent() - 2;
    drawText(rs, p, {right, baseline}, s.text, colourOf(s.colour), s.font, true, 0);
}

void drawBrace(QPainter& p, QPoint at, const PaneShape& s) {
    const std::vector<BracePoint> points = staffBraceOutline(at.x(), at.y(), s.h, s.w != 0);
    // The path below uses points 0 to 15 by fixed index, so a shorter outline draws nothing. Each
    // cubic takes two control points and an end point from where the path stands; the third one
    // starts at point 7, where the second ended, with no line between.
    if (points.size() < 16) return;
    const auto q = [&](int i) { return QPointF(points[static_cast<std::size_t>(i)].x, points[static_cast<std::size_t>(i)].y); };
    QPainterPath path(q(0));
    path.cubicTo(q(1), q(2), q(3));
    path.lineTo(q(4));
    path.cubicTo(q(5), q(6), q(7));
    path.cubicTo(q(8), q(9), q(10));
    path.lineTo(q(11));
    path.cubicTo(q(12), q(13), q(14));
    path.lineTo(q(15));
    path.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, s.smooth);
    p.setPen(QPen(colourOf(s.colour), 1));
    p.setBrush(colourOf(s.colour));
    p.drawPath(path);
    p.restore();
}

void drawGlyph(RenderState& rs, QPainter& p, QPoint at, const PaneShape& s) {
    // The shape's text is the name of the glyph in the table, not text to be shown. An unknown
    // name or a missing font skips the shape without a sign.
    const MusicGlyph* glyph = findMusicGlyph(rs.glyphTable, s.text.c_str());
    const FontHandle font = musicFont(rs, s.fontSize);
    if (!glyph || !font) return;
    DrawContext dc(p);
    dc.selectFont(font);
    dc.textColour = toColorRef(s.colour);
    dc.transparentText = true;
    dc.baselineAlignment = true;
    drawMusicGlyphChar(glyph, dc, at.x(), at.y());
}

// A clef on a staff of the pane, placed and sized as the score places its
// clefs: the music font at fifteen staff spaces to the em, the glyph's
// origin where the score's clef rule puts it for the clef's line.
void drawClef(RenderState& rs, QPainter& p, QPoint topLeft, int bottomLineY, const PaneShape& s) {
    const int top = topLeft.y();
    // The bottom line arrives as the mapping of the row below it, so 1 is taken off before
    // dividing by the four gaps of the staff. Top 100 and bottom 141 give a space of 10 and a font
    // size of 1200. A staff less than 4 pixels high gives 0 and gets no clef.
    const int space = (bottomLineY - 1 - top) / 4;
    if (space <= 0) return;
    const MusicGlyph* glyph = findMusicGlyph(rs.glyphTable, s.text.c_str());
    const FontHandle font = musicFont(rs, 120 * space);
    if (!glyph || !font) return;
    // The score's rule works upwards: its y is the negated buffer y.
    const ClefGlyph c = getClefGlyph(s.w - 1, topLeft.x(), -top, -bottomLineY, space, false);
    // Still counted upwards, so a positive line offset raises the clef by that many staff spaces.
    // The sign is turned only when the glyph is drawn.
    const double y = c.gy + c.lineOffset * space;
    DrawContext dc(p);
    dc.selectFont(font);
    dc.textColour = toColorRef(s.colour);
    dc.transparentText = true;
    dc.baselineAlignment = true;
    drawMusicGlyphChar(glyph, dc, static_cast<int>(std::lround(c.gx)), static_cast<int>(std::lround(-y)));
    // The octave mark: 8 or 15 under the clef's foot or over its top.
    const double shift = c.lineOffset * space;
    const auto mark = [&](const char* name, double x, double negatedY) {
        if (const MusicGlyph* m = findMusicGlyph(rs.glyphTable, name))
            drawMusicGlyphChar(m, dc, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(-negatedY)));
    };
    // For a clef, h selects the octave mark instead of a height. Marks 1 and 3 hang from the
    // rule's second point, and since y counts upwards here the -10 moves them 10 pixels down the
    // screen. Marks 2 and 4 start from the clef's own origin. Other values draw no mark.
    switch (s.h) {
        case 1: mark("clefs8", c.ux, c.uy + shift - 10); break;
        case 2: mark("clefs8", c.gx, c.gy + shift); break;
        case 3: mark("clefs15", c.ux, c.uy + shift - 10); break;
        case 4: mark("clefs15", c.gx - 1, c.gy + shift); break;
        default: break;
    }
}

// A tie by the program's own curve primitive (which takes negated y).
void drawTieShape(RenderState& rs, QPainter& p, QPoint a, QPoint b, QPoint control, const PaneShape& s) {
    // The drawing state is bound to this painter for the scope, while antialiasing is set on the
    // painter itself and put back afterwards. Half of w is passed on, but at least 1, so that a w
    // of 5 gives 2 and a w of 1 or 0 still gives 1.
    DrawContext dc(p);
    ScopedDrawTarget target(rs.drawing, dc);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, trackAudioSettings().drawSmoothLines);
    setDrawColour(rs.drawing, toColorRef(s.colour));
    drawTieCurve(rs.drawing, a.x(), -a.y(), control.x(), -control.y(), b.x(), -b.y(), std::max(1, s.w / 2));
    p.restore();
}

// Draws the shapes [first, last) of a display list; `at` maps the shape's
// coordinates to the buffer.
template <typename Map>
void drawShapeRange(RenderState& rs, QPainter& p, const PaneShape* first, const PaneShape* last, const Map& at) {
    // The end of the last text drawn in this call. It starts at 0 again for each range, so a
    // chained text needs the text it follows in the same range. Shapes are painted in list order,
    // and later ones cover earlier ones.
    int chainEnd = 0;
    for (const PaneShape* it = first; it != last; ++it) {
        const PaneShape& s = *it;
        const QPoint a = at(s.space, s.x, s.y);
        switch (s.kind) {
            case ShapeKind::FillRect:
                p.fillRect(QRect(a, QSize(s.w, s.h)), colourOf(s.colour, s.alpha));
                break;
            case ShapeKind::FrameRect:
                drawOutline(p, QRect(a, QSize(s.w, s.h)), colourOf(s.colour, s.alpha));
                break;
            case ShapeKind::Line:
                drawLine(p, a, at(s.space, s.x2, s.y2), colourOf(s.colour, s.alpha), false);
                break;
            case ShapeKind::Triangle: {
                const QPoint pts[3] = {at(s.space, s.points[0], s.points[1]), at(s.space, s.points[2], s.points[3]),
                                       at(s.space, s.points[4], s.points[5])};
                fillPolygon(p, pts, colourOf(s.colour, s.alpha), s.smooth);
                break;
            }
            case ShapeKind::ShadedBar:
                shadedBar(rs, p, QRect(a, QSize(s.w, s.h)), s.colour, s.alpha, s.pressed);
                break;
            case ShapeKind::GradientRect: {
                // Runs across the width from colour2 at the left to colour at the right, each with
                // its own alpha.
                QLinearGradient g(QPointF(a.x(), 0), QPointF(a.x() + s.w, 0));
                g.setColorAt(0.0, colourOf(s.colour2, s.alpha2));
                g.setColorAt(1.0, colourOf(s.colour, s.alpha));
                p.fillRect(QRect(a, QSize(s.w, s.h)), QBrush(g));
                break;
            }
            case ShapeKind::Text: {
                // A chained text ignores its own x: after a text at x 20 that is 35 wide, a gap of
                // 4 puts it at 59. A right-aligned text leaves its right end as the chain's end.
                // Other kinds of shape between two texts do not disturb the chain.
                const int x = s.chained ? chainEnd + s.chainGap : a.x();
                const int width = drawText(rs, p, {x, a.y()}, s.text, colourOf(s.colour), s.font, s.rightAligned, s.fitWidth,
                                           s.fitAbbreviated);
                chainEnd = s.rightAligned ? x : x + width;
                break;
            }
            case ShapeKind::Glyph: drawGlyph(rs, p, a, s); break;
            // y2 is the staff's bottom line; one more is mapped here and drawClef takes it off
            // again, so the two places must change together.
            case ShapeKind::Clef: drawClef(rs, p, a, at(s.space, s.x, s.y2 + 1).y(), s); break;
            case ShapeKind::Brace: drawBrace(p, a, s); break;
            case ShapeKind::TabText: drawTab(rs, p, a, s); break;
            case ShapeKind::LevelColumns: {
                const QColor colour = colourOf(s.colour);
                // One pixel column for each entry, mirrored about a.y(): a half length of 3 covers
                // 7 pixels, and 0 still leaves a 1-pixel centre line.
                for (std::size_t c = 0; c < s.halfLengths.size(); ++c) {
                    const int half = s.halfLengths[c];
                    p.fillRect(QRect(a.x() + static_cast<int>(c), a.y() - half, 1, 2 * half + 1), colour);
                }
                break;
            }
            case ShapeKind::TriangleOutline: {
                const QPoint pts[3] = {at(s.space, s.points[0], s.points[1]), at(s.space, s.points[2], s.points[3]),
                                       at(s.space, s.points[4], s.points[5])};
                p.save();
                p.setRenderHint(QPainter::Antialiasing, s.smooth);
                p.setPen(QPen(colourOf(s.colour, s.alpha), 1));
                p.setBrush(Qt::NoBrush);
                p.drawPolygon(pts, 3);
                p.restore();
                break;
            }
            case ShapeKind::Tie:
                drawTieShape(rs, p, a, at(s.space, s.x2, s.y2), at(s.space, s.points[0], s.points[1]), s);
                break;
            case ShapeKind::BandGradient: {
                // Colour2 lies at the top and bottom edges and the middle third is solid in the
                // main colour. With a height of 30 the fades take rows 0 to 10 and 20 to 30.
                QLinearGradient g(QPointF(0, a.y()), QPointF(0, a.y() + s.h));
                g.setColorAt(0.0, colourOf(s.colour2, s.alpha2));
                g.setColorAt(1.0 / 3.0, colourOf(s.colour, s.alpha));
                g.setColorAt(2.0 / 3.0, colourOf(s.colour, s.alpha));
                g.setColorAt(1.0, colourOf(s.colour2, s.alpha2));
                p.fillRect(QRect(a, QSize(s.w, s.h)), QBrush(g));
                break;
            }
            case ShapeKind::PixelTraces:
                // Blended by the pane's painter between its runs of shapes.
                break;
        }
    }
}

template <typename Map>
void drawShapes(RenderState& rs, QPainter& p, const PaneShapes& shapes, const Map& at) {
    drawShapeRange(rs, p, shapes.data(), shapes.data() + shapes.size(), at);
}

// ---------------------------------------------------------------- selection

void drawTimeSelectionFill(QPainter& p, const PitchMapping& at, const TimeSelectionShape& s) {
    if (!s.filled) return;
    const QRect r(at(s.fill.left, s.fill.top), QSize(s.fill.width, s.fill.height));
    if (!s.gradientFill) {
        p.fillRect(r, colourOf(s.tint));
        return;
    }
    // Fades from the plain pane background at both ends to the tint in the middle third. The
    // colours are opaque, so the fill replaces what was painted under it. The stops are
    // symmetrical, so it does not matter which end comes first.
    QLinearGradient g(QPointF(0, at(0, s.gradientBottom).y()), QPointF(0, at(0, s.gradientTop).y()));
    g.setColorAt(0.0, colourOf(colours::kPaneBackground));
    g.setColorAt(1.0 / 3.0, colourOf(s.tint));
    g.setColorAt(2.0 / 3.0, colourOf(s.tint));
    g.setColorAt(1.0, colourOf(colours::kPaneBackground));
    p.fillRect(r, QBrush(g));
}

void drawTimeCursorOrEdges(QPainter& p, const PitchMapping& at, const TimeSelectionShape& s) {
    const QColor selection = colourOf(colours::kSelectionColour);
    // A cursor and the edges exclude each other: with a cursor set, its line and two triangles are
    // drawn and the edge flags are not looked at.
    if (s.cursor) {
        drawLine(p, at(s.cursorX, s.bandBottom), at(s.cursorX, s.bandTop), selection, false);
        const QColor brush = colourOf(halvedSelectionColour());
        for (const auto& t : {s.lowerTriangle, s.upperTriangle}) {
            const QPoint pts[3] = {at(t[0].x, t[0].y), at(t[1].x, t[1].y), at(t[2].x, t[2].y)};
            fillPolygon(p, pts, brush, s.smoothTriangles);
        }
        return;
    }
    if (!s.edges) return;
    QPen pen(selection, 1);
    // The ends fade to the selection colour with alpha 0, not to the background colour, so that
    // whatever lies under the edges stays visible there.
    if (s.gradientEdges) {
        QLinearGradient g(QPointF(0, at(0, s.bandBottom).y()), QPointF(0, at(0, s.bandTop).y()));
        QColor clear = selection;
        clear.setAlpha(0);
        g.setColorAt(0.0, clear);
        g.setColorAt(1.0 / 3.0, selection);
        g.setColorAt(2.0 / 3.0, selection);
        g.setColorAt(1.0, clear);
        pen = QPen(QBrush(g), 1);
    }
    p.save();
    p.setPen(pen);
    // The end of the selection is exclusive, so its edge stands on the last column inside: a
    // selection from 100 to 200 has its lines at 100 and 199.
    for (int x : {s.xs, s.xe - 1}) {
        const QPoint a = at(x, s.bandBottom), b = at(x, s.bandTop);
        p.drawLine(a, b);
    }
    p.restore();
}

void drawRubberBand(QPainter& p, const PitchMapping& at, const RubberBandShape& r) {
    if (!r.shown) return;
    if (r.filled) p.fillRect(QRect(at(r.fill.left, r.fill.top), QSize(r.fill.width, r.fill.height)),
                             colourOf(r.fill.colour, r.fill.alpha));
    drawOutline(p, QRect(at(r.outline.left, r.outline.top), QSize(r.outline.width, r.outline.height)),
                colourOf(r.outline.colour, r.outline.alpha));
}

// ---------------------------------------------------------------- notes

// A sharp or flat of the music font beside a note box: its ink starts at the
// given x and is centred on the box's middle.
void drawAccidental(RenderState& rs, QPainter& p, const PitchMapping& at, const NoteEntryShape& e) {
    const FontHandle font = musicFont(rs, e.accidentalSize);
    // The glyph's outline is measured in the raw font, which is used only when the handle is
    // marked as a music font. Without it, or without a glyph for the character, the accidental is
    // left out.
    if (!font || !font->music) return;
    const QList<quint32> glyphs = font->raw.glyphIndexesForString(QString(QChar(e.accidental)));
    if (glyphs.isEmpty()) return;
    const QRectF ink = font->raw.pathForGlyph(glyphs.front()).boundingRect();
    const QPoint a = at(e.accidentalX, e.accidentalMiddleY);
    DrawContext dc(p);
    dc.selectFont(font);
    dc.textColour = 0;
    dc.transparentText = true;
    dc.baselineAlignment = true;
    p.save();
    // The text colour of the DrawContext is set as a plain colour value, so the translucency is
    // applied as opacity of the painter, inside save and restore.
    p.setOpacity(e.accidentalAlpha / 255.0);
    const char16_t text[1] = {e.accidental};
    // Moves the origin so that the ink, not the advance box, lands on the target. With ink from x
    // 2 and from y -12 to 4, its middle is at -4, so the target (50, 80) gives the origin (48,
    // 84).
    gdiTextOut(dc, static_cast<int>(std::lround(a.x() - ink.left())),
               static_cast<int>(std::lround(a.y() - ink.center().y())), std::u16string_view(text, 1));
    p.restore();
}

void drawNotes(RenderState& rs, QPainter& p, const PitchMapping& at, const PaintFrame& f, const PitchPaneNotes& notes,
               PitchPaneObserver* observer) {
    // Each note is finished before the next, so a later note covers an earlier one where they
    // overlap. Within a note the ledger lines come first and the boxes lie over them.
    for (const NoteShape& note : notes.notes) {
        for (const LedgerLineShape& l : note.ledgers) {
            drawOutline(p, QRect(at(l.outline.left, l.outline.top), QSize(l.outline.width, l.outline.height)),
                        colourOf(l.outline.colour, l.outline.alpha));
            p.fillRect(QRect(at(l.fill.left, l.fill.top), QSize(l.fill.width, l.fill.height)),
                       colourOf(l.fill.colour, l.fill.alpha));
        }
        for (const NoteEntryShape& e : note.entries) {
            drawOutline(p, QRect(at(e.outline.left, e.outline.top), QSize(e.outline.width, e.outline.height)),
                        colourOf(e.outline.colour, e.outline.alpha));
            if (e.hasFill)
                shadedBar(rs, p, QRect(at(e.fill.rect.left, e.fill.rect.top), QSize(e.fill.rect.width, e.fill.rect.height)),
                          e.fill.rect.colour, e.fill.rect.alpha, e.fill.pressed);
            // Painted over the fill, and before the arrow, accidental and mark so that those stay
            // on top of the highlight.
            if (e.hasHighlight)
                shadedBar(rs, p,
                          QRect(at(e.highlight.rect.left, e.highlight.rect.top),
                                QSize(e.highlight.rect.width, e.highlight.rect.height)),
                          e.highlight.rect.colour, e.highlight.rect.alpha, e.highlight.pressed);
            if (e.hasArrow) {
                const QPoint pts[3] = {at(e.arrow[0].x, e.arrow[0].y), at(e.arrow[1].x, e.arrow[1].y),
                                       at(e.arrow[2].x, e.arrow[2].y)};
                fillPolygon(p, pts, colourOf(0xFFFFFF, e.arrowAlpha), e.smoothArrow);
            }
            if (e.hasAccidental) drawAccidental(rs, p, at, e);
            if (e.hasMark) {
                const QPoint pts[3] = {at(e.mark[0].x, e.mark[0].y), at(e.mark[1].x, e.mark[1].y),
                                       at(e.mark[2].x, e.mark[2].y)};
                fillPolygon(p, pts, colourOf(0x000000, e.markAlpha), false);
            }
            if (observer) observer->noteEntryDrawn(f, e);
        }
    }
}

}  // namespace

// Hands out the shared set itself, so a change made through the reference takes effect at the next
// paint of either pane.
WaveViewStripPainters& waveViewStripPainters() { return stripPainters; }

void paintPitchPane(RenderState& rs, PaintFrame& f, QImage& image, PitchPaneObserver* observer) {
    // Beyond the time axis and around the panes lies the frame colour.
    image.fill(colourOf(colours::kFrameBlue));
    if (observer) observer->paintStarted(f);
    // Kept behind a pointer because one step has to end the painter, write to the pixels and start
    // a new one.
    auto painter = std::make_unique<QPainter>(&image);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const PitchMapping at{f};
    const auto mapShape = [&](PaneSpace space, int x, int y) { return at.in(space, x, y); };
    const PitchPaneLines lines = computePitchPaneLines(f);
    // Filled by the HarmonicCandidates step and drawn by Notes. In the same way requests is filled
    // by BeyondTimeAxis and read by ViewStrip, so pitchPaneOrder() must keep each pair in that
    // order.
    PitchPaneNotes notes;
    PitchPaneRequests requests;
    for (PitchPaneStep step : pitchPaneOrder()) {
        // Fetched anew for each step, since a step may have replaced the painter. Inside
        // HarmonicCandidates this reference is dead once the painter has been reset.
        QPainter& p = *painter;
        switch (step) {
            case PitchPaneStep::Background: {
                const PaneRect& b = lines.background;
                p.fillRect(QRect(at(b.left, b.top), QSize(b.width, b.height)), colourOf(b.colour));
                break;
            }
            case PitchPaneStep::RecordingTail:
                if (lines.hasRecordingTail) {
                    const PaneRect& r = lines.recordingTail;
                    p.fillRect(QRect(at(r.left, r.top), QSize(r.width, r.height)),
                               shapeColour(rs.colourTables, r.colour, r.alpha, r.palette));
                }
                break;
            case PitchPaneStep::TimeSelection: drawTimeSelectionFill(p, at, lines.selection); break;
            case PitchPaneStep::BarAndBeatLines:
                // Barlines are drawn last, so where a beat line falls on the same column the
                // barline wins.
                for (const PaneLine& l : lines.beatLines) drawPaneLine(rs.colourTables, p, at, l);
                if (lines.hasFirstBarLine) drawPaneLine(rs.colourTables, p, at, lines.firstBarLine);
                for (const PaneLine& l : lines.firstBarHoverLines) drawPaneLine(rs.colourTables, p, at, l);
                for (const PaneLine& l : lines.barlines) drawPaneLine(rs.colourTables, p, at, l);
                break;
            case PitchPaneStep::ChromaticLines:
                for (const PaneLine& l : lines.chromaticLines) drawPaneLine(rs.colourTables, p, at, l);
                break;
            case PitchPaneStep::DiatonicStaffLines:
                for (const StaffLineShape& s : lines.staffLines) {
                    drawOutline(p, QRect(at(s.outline.left, s.outline.top), QSize(s.outline.width, s.outline.height)),
                                colourOf(s.outline.colour, s.outline.alpha));
                    p.fillRect(QRect(at(s.fill.left, s.fill.top), QSize(s.fill.width, s.fill.height)),
                               colourOf(s.fill.colour, s.fill.alpha));
                }
                break;
            case PitchPaneStep::TimeCursorOrEdges: drawTimeCursorOrEdges(p, at, lines.selection); break;
            case PitchPaneStep::HarmonicCandidates: {
                // The dots and the traces go straight into the pixels.
                painter.reset();
                // The pixels are addressed as 32-bit words, so the image must have a 32-bit
                // format, and the stride is counted in words: 3200 bytes per line are 800.
                // QPainter has to be finished with the image before its memory is written
                // directly.
                PixelBuffer pixels{reinterpret_cast<std::uint32_t*>(image.bits()),
                                   static_cast<int>(image.bytesPerLine() / 4), image.width(), image.height()};
                const PixelRegion region{f.pitchBuffer.left, f.pitchBuffer.top, f.pitchBuffer.right,
                                         f.pitchBuffer.top + image.height()};
                // One call does two jobs: it writes into the pixels and returns the note shapes
                // for the Notes step. Leaving it out would lose the notes as well as the traces.
                notes = computePitchPaneNotes(f, &pixels, region);
                // A new QPainter starts from default state, so the rendering hint has to be set
                // again.
                painter = std::make_unique<QPainter>(&image);
                painter->setRenderHint(QPainter::Antialiasing, false);
                break;
            }
            case PitchPaneStep::Notes:
                drawNotes(rs, p, at, f, notes, observer);
                drawShapes(rs, p, groupDisplayShapes(), mapShape);
                break;
            case PitchPaneStep::RubberBand: drawRubberBand(p, at, lines.rubberBand); break;
            case PitchPaneStep::HeaderColumns:
                if (leftPanelsShown())
                    drawShapes(rs, p, computePitchPaneHeaders(f, lines.spanTop, lines.spanBottom), mapShape);
                break;
            case PitchPaneStep::BeyondTimeAxis: {
                // Also fills requests, with the places where the strip's groups and slider are to
                // go.
                drawShapes(rs, p, computePitchPaneFrame(f, requests), mapShape);
                if (observer) {
                    const PlayCursorPlace cursor = playCursorPlace(f);
                    if (cursor.shown) observer->playCursorDrawn(f, cursor.x);
                }
                break;
            }
            case PitchPaneStep::ViewStrip: {
                const WaveViewStripPainters& strip = stripPainters;
                // The requests are in window coordinates and are shifted by the update corner to
                // reach the buffer. Groups 0 and 2 belong to this pane; group 1 is drawn by
                // paintTrackPane.
                if (strip.drawStripGroup) {
                    if (requests.stripGroup0)
                        strip.drawStripGroup(p, 0, requests.stripGroup0X - f.update.left,
                                             requests.stripGroup0Y - f.update.top);
                    if (requests.stripGroup2)
                        strip.drawStripGroup(p, 2, requests.stripGroup2X - f.update.left,
                                             requests.stripGroup2Y - f.update.top);
                }
                if (requests.noteFilterSlider && strip.drawSlider)
                    strip.drawSlider(p, 0, requests.sliderRightX - f.update.left, requests.sliderY - f.update.top,
                                     requests.sliderHeight, requests.sliderPosition);
                break;
            }
            default:
                // The staff positions are recorded with the lines; the
                // header, the frame and the track number come as one list
                // each with the steps before them.
                break;
        }
    }
}

void paintTrackPane(RenderState& rs, const PaintFrame& f, QImage& image, TrackPaneObserver* observer) {
    image.fill(colourOf(colours::kTrackPaneBackground));
    // The picture owns the shapes and traces that the pointers below run through, so it has to
    // stay alive and unchanged until the last flush.
    const TrackPanePicture picture = computeTrackPane(f);
    if (observer) observer->trackPaneDrawn(f, picture);
    // Content x scrolls with the time axis; y is the pane's own.
    const auto at = [&](PaneSpace space, int x, int y) {
        // With x 1000, a scroll of 300 and an update starting at 50, content lands at 650, while
        // the same x in the other spaces lands at 950.
        return space == PaneSpace::Content ? QPoint(x - f.horzScroll - f.update.left, y) : QPoint(x - f.update.left, y);
    };
    auto painter = std::make_unique<QPainter>(&image);
    painter->setRenderHint(QPainter::Antialiasing, false);
    // The shapes in runs between the rows' pitch traces, which go straight
    // into the pixels.
    const PaneShape* runStart = picture.shapes.data();
    const PaneShape* const end = runStart + picture.shapes.size();
    // Draws the shapes gathered since the last break and starts the next run at upTo. It looks up
    // the painter at each call, so it uses the new one after a replacement.
    const auto flush = [&](const PaneShape* upTo) {
        drawShapeRange(rs, *painter, runStart, upTo, at);
        runStart = upTo;
    };
    for (const PaneShape* it = runStart; it != end; ++it) {
        const PaneShape& s = *it;
        if (s.kind != ShapeKind::PixelTraces) continue;
        // What comes before the marker must already be in the image, because the traces are
        // blended onto it. For ten shapes with a marker at index 4, shapes 0 to 3 are drawn, the
        // traces blended, then shapes 5 to 9 drawn.
        flush(it);
        runStart = it + 1;
        // For this kind w is an index into the traces. One out of range is skipped after the run
        // has been restarted, so the shapes that follow still appear.
        if (s.w < 0 || static_cast<std::size_t>(s.w) >= picture.traces.size()) continue;
        painter.reset();
        PixelBuffer pixels{reinterpret_cast<std::uint32_t*>(image.bits()), static_cast<int>(image.bytesPerLine() / 4),
                           image.width(), image.height()};
        blendTrackRowTraces(picture.traces[static_cast<std::size_t>(s.w)], pixels, f);
        painter = std::make_unique<QPainter>(&image);
        painter->setRenderHint(QPainter::Antialiasing, false);
    }
    // Draws the shapes after the last marker, or the whole list when there is none.
    flush(end);
    const WaveViewStripPainters& strip = stripPainters;
    const TrackPaneRequests& r = picture.requests;
    // The y is already the pane's own, so only x is shifted for drawing. The place hook gets view
    // coordinates instead: x as requested, and y 12 in a buffer at 400 is reported as 412.
    if (r.stripGroup1 && strip.drawStripGroup) {
        strip.drawStripGroup(*painter, 1, r.stripGroup1X - f.update.left, r.stripGroup1Y);
        // The pane's buffer stands at the pane's top in the view.
        if (strip.placeStripGroup) strip.placeStripGroup(1, r.stripGroup1X, f.trackBuffer.top + r.stripGroup1Y);
    }
    if (r.slider && strip.drawSlider) {
        strip.drawSlider(*painter, 1, r.sliderRightX - f.update.left, r.sliderY, r.sliderHeight, r.sliderPosition);
        // Passes where the buffer's corner lies in the view, not where the slider is, unlike the
        // group's hook above. It is called only when the slider was drawn.
        if (strip.placeSlider) strip.placeSlider(1, f.update.left, f.trackBuffer.top);
    }
}

void paintStatusStrip(RenderState& rs, const PaintFrame& f, QImage& image) {
    image.fill(Qt::black);
    QPainter p(&image);
    // The strip's shapes are already in pixels of this image, so the mapping returns them
    // unchanged and ignores their space.
    drawShapes(rs, p, computeStatusStrip(f), [](PaneSpace, int x, int y) { return QPoint(x, y); });
}

}  // namespace cx
