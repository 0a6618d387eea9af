/*
 * Paints the button bars, the keypad and the strips laid over a view, with vector shapes and fonts
 * apart from the icons that barImageServices() supplies. A button's state picks a face, and an
 * icon, label or glyph picture goes on top, moved by a pixel when it is pressed. Keypad pictures
 * come from a switch on their code and are cached per code. The strip painters also write the
 * places they draw at back into the ViewStrip, so those records are as old as the last paint.
 * Helpers that change a caller's painter restore it before they return.
 */
#include "ui/interface/bar_drawing.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRawFont>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <map>

#include "Unicode/Utils/text_codec.h"
#include "common/app_settings.h"
#include "common/string_table.h"
#include "interface/keypad.h"
#include "render/colour_tables.h"
#include "render/draw_context.h"
#include "render/drawing_state.h"
#include "render/music_glyph_table.h"
#include "render/render_state.h"
#include "render/view_fonts.h"
#include "trackdoc/track_audio_settings.h"
#include "trackview/notation_glyphs.h"
#include "trackview/pane_shapes.h"

namespace cx {

namespace {

// The bars' accent colours, in the style of the program's icons.
const QColor kInk(0x2b, 0x3a, 0x4a);
const QColor kAccent(0x2a, 0x74, 0xb8);
const QColor kRed(0xc6, 0x3b, 0x2f);
const QColor kKeypadGrey(0xD9, 0xD9, 0xD9);

constexpr int kIconSize = 16;
// The pictures below use literal coordinates for this size, so changing it alone would crop them
// or leave them off centre.
constexpr int kGlyphSize = 18;
// The note-value symbols of the minimum-duration slider (its values 0 to 4
// are a half note to a thirty-second), at its ends and on its label.
constexpr int kSliderNoteTypes[5] = {6, 5, 4, 3, 2};
constexpr float kSliderNoteScale = 5.5f;
constexpr int kSliderNoteStem = 24;
constexpr float kPlateNoteScale = 4.5f;
constexpr int kPlateNoteStem = 20;
// The note-value symbols of the keypad's cells: their scale and stem.
constexpr float kKeypadNoteScale = 4.5f;
constexpr int kKeypadStem = 20;
constexpr qreal kKeypadInkWeight = 0.5;

// Returns the caller's tables once they are built, and until then a local set made from the system
// colours. The local set is built on first need and kept for the rest of the run, so the returned
// reference stays valid.
const ColourTables& builtOrSystemTables(const ColourTables& built) {
    // White is never black: an empty table has not been built yet.
    if (built.colours[0] != 0) return built;
    static ColourTables local = [] {
        ColourTables t;
        buildColourTables(t, -1, readSystemColours());
        return t;
    }();
    return local;
}

QString text16(const std::u16string& s) { return QString::fromStdU16String(s); }

// ---------------------------------------------------------------- faces

struct FaceColours {
    QColor top, bottom, border;
};

// Gives the gradient's two ends and the border for a state. Hover, pressed and checked use fixed
// blues; the other states take the bar's own colour, and that is the one case where the skin
// matters.
FaceColours faceColours(const ColourTables& tables, std::uint16_t state, std::uint32_t skin) {
    const QColor face = barColour(tables, skin == kSkinKeypad ? 19 : 16);
    switch (state) {
        case kButtonHover: return {QColor(0xF0, 0xF7, 0xFD), QColor(0xD6, 0xE8, 0xF8), kAccent.lighter(130)};
        case kButtonPressed:
        case kButtonChecked: return {QColor(0xBF, 0xD8, 0xF0), QColor(0xD9, 0xE8, 0xF6), kAccent};
        default: return {face.lighter(112), face, barColour(tables, 18)};
    }
}

// The face of a button (or of its segment of a group).
void drawFace(const ColourTables& tables, QPainter& p, const QRectF& r, const BarButton& b, bool flat, bool framed) {
    // Positions in a group count from 1. In a group of three, 1 is the first, 3 the last and 2
    // neither; a group size of 1 or less makes the button both, so it gets rounded corners at both
    // ends.
    const bool first = b.groupSize <= 1 || b.groupPos <= 1;
    const bool last = b.groupSize <= 1 || b.groupPos >= b.groupSize;
    const qreal leftCap = first ? 2.5 : 0.0;
    // Under 11 pixels of width the right corners stay square.
    const qreal rightCap = last && r.width() >= 11 ? 2.5 : 0.0;
    QPainterPath path;
    // The half-pixel inset puts the centre of a one-pixel border in the middle of a pixel, so that
    // antialiasing does not spread it over two.
    const QRectF f = r.adjusted(0.5, 0.5, -0.5, -0.5);
    path.moveTo(f.left() + leftCap, f.top());
    path.lineTo(f.right() - rightCap, f.top());
    if (rightCap > 0) path.quadTo(f.topRight(), QPointF(f.right(), f.top() + rightCap));
    path.lineTo(f.right(), f.bottom() - rightCap);
    if (rightCap > 0) path.quadTo(f.bottomRight(), QPointF(f.right() - rightCap, f.bottom()));
    path.lineTo(f.left() + leftCap, f.bottom());
    if (leftCap > 0) path.quadTo(f.bottomLeft(), QPointF(f.left(), f.bottom() - leftCap));
    path.lineTo(f.left(), f.top() + leftCap);
    if (leftCap > 0) path.quadTo(f.topLeft(), QPointF(f.left() + leftCap, f.top()));
    path.closeSubpath();

    const FaceColours c = faceColours(tables, b.state, b.skin);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A flat button at rest gets no fill, so what the caller painted below it shows inside the
    // border.
    if (!(flat && b.state == kButtonNormal)) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, c.top);
        g.setColorAt(1, c.bottom);
        p.fillPath(path, g);
    }
    p.setPen(QPen(c.border, framed ? 1.6 : 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // A segment that a further one follows ends in a thin divider.
    if (!last) {
        // Drawn over the right border and 2 pixels shorter at either end.
        p.setPen(QPen(barColour(tables, 18), 1.0));
        p.drawLine(QPointF(f.right(), f.top() + 2), QPointF(f.right(), f.bottom() - 2));
    }
    p.restore();
}

QPixmap iconPixmap(int resourceId, bool greyed) {
    const QIcon icon = barIcon(resourceId);
    // The greyed look is left to QIcon's disabled mode, so no separate greyed pictures are needed.
    if (icon.isNull()) return {};
    return icon.pixmap(QSize(kIconSize, kIconSize), greyed ? QIcon::Disabled : QIcon::Normal);
}

// ---------------------------------------------------------------- glyphs

// The music font at a pixel size.
QFont musicFont(RenderState& rs, qreal pixels) {
    // The family has to be known to Qt before the font is asked for by name, or Qt would
    // substitute another one.
    ensureMusicFontKnown(rs.musicFont);
    QFont f(QString::fromLatin1(kMusicFontFamily));
    // setPixelSize needs a size above 0, so tiny sizes are raised to 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Draws a named symbol of the music font scaled to fit a box, centred in it.
void glyph(RenderState& rs, QPainter& p, const char* name, const QRectF& box, const QColor& colour = kInk) {
    // The table must be filled before the lookup. A name it does not hold leaves the box empty.
    initMusicGlyphTable(rs.glyphTable);
    const MusicGlyph* g = findMusicGlyph(rs.glyphTable, name);
    if (!g) return;
    QPainterPath path;
    // The outline is taken at 100 pixels and scaled as a path, so this size affects its precision
    // but not how large it appears.
    path.addText(QPointF(0, 0), musicFont(rs, 100), QString(QChar(g->code)));
    const QRectF bounds = path.boundingRect();
    // An empty outline would make the divisions below divide by zero.
    if (bounds.isEmpty()) return;
    // The smaller ratio keeps the proportions. An outline of 50 x 20 in a box of 10 x 8 gives
    // min(0.2, 0.4) = 0.2 and is drawn 10 x 4.
    const qreal scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The painter applies these in reverse to the points: the outline's centre goes to the origin,
    // is scaled there, and then moves to the box's centre.
    p.translate(box.center());
    p.scale(scale, scale);
    p.translate(-bounds.center());
    p.fillPath(path, colour);
    p.restore();
}

// The note-value symbol of a value type (0 a 128th .. 8 a breve) as the
// notation rows draw it (drawNoteValueGlyph): its head's left at x + 1 on
// the line y, the stem up stemLength x scale / 8 pixels, in the music font
// at scale. At a button's size the font's thin strokes (the flags above
// all) are outlined by `weight` pixels so that they stay readable.
void noteValueSymbol(RenderState& rs, QPainter& p, int type, int x, int y, float scale, int stemLength,
                     qreal weight, const QColor& colour = kInk) {
    // drawNoteValueGlyph fills this list instead of painting, and the loop below draws the
    // collected lines and glyphs with antialiasing.
    PaneShapes shapes;
    // rgb() carries the alpha in its top byte, which the mask removes: 0xFF2B3A4A becomes
    // 0x2B3A4A. The loop paints with colour itself, so its alpha still counts.
    drawNoteValueGlyph({&shapes}, PaneSpace::Window, type, x, y, scale, stemLength, colour.rgb() & 0xFFFFFFu, false);
    initMusicGlyphTable(rs.glyphTable);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const PaneShape& s : shapes) {
        if (s.kind == ShapeKind::Line) {
            p.setPen(QPen(colour, 1.0, Qt::SolidLine, Qt::FlatCap));
            // Half a pixel to the right centres the stem in its column: a line at x = 12 covers 12
            // to 13 and stays sharp.
            p.drawLine(QPointF(s.x + 0.5, s.y), QPointF(s.x2 + 0.5, s.y2));
            continue;
        }
        if (s.kind != ShapeKind::Glyph) continue;
        const MusicGlyph* g = findMusicGlyph(rs.glyphTable, s.text.c_str());
        const FontHandle font =
            createViewFont(rs, QString::fromLatin1(kMusicFontFamily), s.fontSize, 0, 0, false, true, false);
        // A missing symbol or font drops this one shape, and the others are still drawn.
        if (!g || !font || !font->raw.isValid()) continue;
        const QList<quint32> glyphs = font->raw.glyphIndexesForString(QString(QChar(g->code)));
        if (glyphs.isEmpty()) continue;
        QPainterPath path = font->raw.pathForGlyph(glyphs.front());
        // The glyph's path is relative to its own origin on the baseline, so the shape's position
        // is added here.
        path.translate(s.x, s.y);
        p.fillPath(path, colour);
        if (weight > 0) p.strokePath(path, QPen(colour, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    p.restore();
}

void filledHead(QPainter& p, qreal x, qreal y, qreal scale = 1.0, bool hollow = false, const QColor& c = kInk) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the head's centre first makes the tilt turn the head around its own
    // middle.
    p.translate(x, y);
    p.rotate(-20);
    p.setPen(QPen(c, 1.0 * scale));
    p.setBrush(hollow ? QBrush(Qt::NoBrush) : QBrush(c));
    p.drawEllipse(QPointF(0, 0), 2.6 * scale, 1.8 * scale);
    p.restore();
}

void stem(QPainter& p, qreal x, qreal y0, qreal y1, const QColor& c = kInk, qreal w = 1.0) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(x, y0), QPointF(x, y1));
    p.restore();
}

// A note of a value: 0 whole .. 7 flags; x is the head's centre.
void noteOfValue(QPainter& p, qreal x, qreal y, int flags, bool hollow, bool withStem, qreal scale = 1.0,
                 const QColor& c = kInk) {
    filledHead(p, x, y, scale, hollow, c);
    if (!withStem) return;
    // The head is about 2.6 wide from its centre, so a stem at 2.3 overlaps its right edge and
    // leaves no gap.
    const qreal sx = x + 2.3 * scale;
    const qreal top = y - 11 * scale;
    stem(p, sx, y - 0.5 * scale, top, c, 1.0 * scale);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, 1.3 * scale, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < flags; ++i) {
        // The flags start at the stem's tip and go down in steps of 2.2 x scale. At scale 0.9 with
        // y = 15 the tip is at 5.1, and the fifth flag starts at 13.02.
        const qreal fy = top + i * 2.2 * scale;
        QPainterPath flag;
        flag.moveTo(sx, fy);
        flag.cubicTo(QPointF(sx + 1.5 * scale, fy + 2 * scale), QPointF(sx + 4.5 * scale, fy + 2.5 * scale),
                     QPointF(sx + 3.5 * scale, fy + 5.5 * scale));
        p.setBrush(Qt::NoBrush);
        p.drawPath(flag);
    }
    p.restore();
}

void dots(QPainter& p, qreal x, qreal y, int n, const QColor& c = kInk) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The x given is the first dot's centre. The spacing is not scaled: two dots from x = 10 have
    // their centres at 10 and 13.2.
    for (int i = 0; i < n; ++i) p.drawEllipse(QPointF(x + i * 3.2, y), 1.2, 1.2);
    p.restore();
}

void strike(QPainter& p, const QRectF& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kRed, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.restore();
}

void arrow(QPainter& p, QPointF from, QPointF to, const QColor& c = kAccent) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const QPointF d = to - from;
    const qreal len = std::hypot(d.x(), d.y());
    // An arrow without length has no direction, so it gets no head and the division below is
    // skipped.
    if (len > 0) {
        // u points along the arrow and n across it. From (3, 9) to (15, 9), u is (1, 0) and n is
        // (0, 1), so the head's tip is at (16.5, 9) and its back corners are at (12, 11.6) and
        // (12, 6.4).
        const QPointF u = d / len;
        const QPointF n(-u.y(), u.x());
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF({to + u * 1.5, to - u * 3.0 + n * 2.6, to - u * 3.0 - n * 2.6}));
    }
    p.restore();
}

void smallText(QPainter& p, const QRectF& r, const QString& t, int pixels = 7) {
    p.save();
    QFont f = barFont();
    // The pixel size replaces the application font's own size, so the text fits the picture
    // whatever font size the user has.
    f.setPixelSize(pixels);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(r, Qt::AlignCenter, t);
    p.restore();
}

// Two beamed notes; which parts of the beam show.
void beamPicture(QPainter& p, bool leftOpen, bool rightOpen, bool flagged, bool secondary) {
    const qreal y = 13.5, top = 4.0;
    filledHead(p, 5, y);
    filledHead(p, 12, y);
    stem(p, 7.3, y, top);
    stem(p, 14.3, y, top);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    if (flagged) {
        // The restore drops the ink brush set above, since the flags are to be stroked and not
        // filled. The new save pairs with the restore at the end of the function.
        p.restore();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kInk, 1.3, Qt::SolidLine, Qt::RoundCap));
        for (qreal sx : {7.3, 14.3}) {
            QPainterPath flag;
            flag.moveTo(sx, top);
            flag.cubicTo(QPointF(sx + 1.5, top + 2), QPointF(sx + 3.5, top + 2.5), QPointF(sx + 2.8, top + 5.5));
            p.drawPath(flag);
        }
    } else {
        // A closed beam runs from the left stem's middle at 7.3 to the right stem's outer edge at
        // 14.8. An open side goes on to 1.0 or 17.0, as if the beam led to a further note.
        const qreal l = leftOpen ? 1.0 : 7.3;
        const qreal r = rightOpen ? 17.0 : 14.8;
        p.drawRect(QRectF(l, top, r - l, 2.0));
        if (secondary) p.drawRect(QRectF(7.3, top + 3.2, 7.5, 1.8));
    }
    p.restore();
}

void tremoloPicture(QPainter& p, int slashes, bool twoNotes) {
    // The picture shows a single note in both cases; a tremolo between two notes is told apart by
    // the hollow head.
    filledHead(p, 7, 14, 1.0, twoNotes);
    stem(p, 9.3, 14, 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1.4));
    // Each further slash lies 2.5 higher: the first goes from y = 9 to 7, the third from 4 to 2.
    for (int i = 0; i < slashes; ++i) p.drawLine(QPointF(6.5, 9 - i * 2.5), QPointF(12, 7 - i * 2.5));
    p.restore();
}

void fermataPicture(QPainter& p, int kind) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1.3));
    p.setBrush(Qt::NoBrush);
    if (kind == 0) {
        // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock, so this
        // is the upper half of the ellipse.
        p.drawArc(QRectF(3, 4, 12, 12), 0, 180 * 16);
    } else if (kind == 1) {  // short: a pointed arch
        p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(9, 4), QPointF(15, 11)}));
    } else {  // long: a square arch
        p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(3, 5), QPointF(15, 5), QPointF(15, 11)}));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(9, 9.5), 1.3, 1.3);
    p.restore();
}

// One 18 x 18 picture of a code (below 128).
void drawGlyphPicture(RenderState& rs, QPainter& p, int code) {
    switch (code) {
        // The note values: the symbols of the notation rows, the stem longer
        // for each further flag.
        case 0: noteValueSymbol(rs, p, 5, 3, 13, kKeypadNoteScale, kKeypadStem, kKeypadInkWeight); break;
        case 1: noteValueSymbol(rs, p, 4, 3, 13, kKeypadNoteScale, kKeypadStem, kKeypadInkWeight); break;
        case 2: noteValueSymbol(rs, p, 3, 3, 14, kKeypadNoteScale, kKeypadStem + 2, kKeypadInkWeight); break;
        case 74: noteValueSymbol(rs, p, 2, 3, 15, kKeypadNoteScale, kKeypadStem + 4, kKeypadInkWeight); break;
        case 57: noteValueSymbol(rs, p, 1, 3, 16, kKeypadNoteScale, kKeypadStem + 6, kKeypadInkWeight); break;
        // The stem's height is length x scale / 8. Here that is 28 x 4.5 / 8 = 15.75, and with the
        // head's line at 16 the tip is at 0.25, just inside the picture. This is why y goes down
        // from 13 as the stems grow: at 13 the tip would be cut off.
        case 56: noteValueSymbol(rs, p, 0, 3, 16, kKeypadNoteScale, kKeypadStem + 8, kKeypadInkWeight); break;
        case 75:
            noteOfValue(p, 6, 15, 5, false, true, 0.9);
            smallText(p, QRectF(9, 11, 9, 7), QStringLiteral("6"), 6);
            break;
        case 76:
            noteOfValue(p, 6, 15, 5, false, true, 0.9);
            smallText(p, QRectF(9, 11, 9, 7), QStringLiteral("9"), 6);
            break;
        case 3: noteValueSymbol(rs, p, 6, 3, 13, kKeypadNoteScale, kKeypadStem, kKeypadInkWeight); break;
        case 4: noteValueSymbol(rs, p, 7, 3, 9, kKeypadNoteScale, kKeypadStem, kKeypadInkWeight); break;
        case 54: noteValueSymbol(rs, p, 8, 1, 9, kKeypadNoteScale, kKeypadStem, kKeypadInkWeight); break;
        case 55:
            p.fillRect(QRectF(4, 6.5, 9, 4.5), kInk);
            stem(p, 12.5, 8, 16);
            break;
        case 5:
            // These three pictures shrink and move left as dots are added. With three dots from
            // 8.5 the last centre is at 14.9 and its edge at 16.1, still inside the 18 pixels.
            noteOfValue(p, 6, 13.5, 0, false, true, 0.9);
            dots(p, 11.5, 13.5, 1);
            break;
        case 59:
            noteOfValue(p, 5, 13.5, 0, false, true, 0.85);
            dots(p, 10, 13.5, 2);
            break;
        case 58:
            noteOfValue(p, 4, 13.5, 0, false, true, 0.8);
            dots(p, 8.5, 13.5, 3);
            break;
        case 6: glyph(rs, p, "accent", QRectF(4, 5, 10, 8)); break;
        case 7: glyph(rs, p, "tenuto", QRectF(3, 8, 12, 2.5)); break;
        case 8: {
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            p.drawEllipse(QPointF(9, 9), 1.8, 1.8);
            p.restore();
            break;
        }
        case 9: fermataPicture(p, 0); break;
        case 37: fermataPicture(p, 1); break;
        case 38: fermataPicture(p, 2); break;
        case 31: {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            p.drawPolygon(QPolygonF({QPointF(7.5, 4), QPointF(10.5, 4), QPointF(9, 14)}));
            p.restore();
            break;
        }
        case 32: glyph(rs, p, "marcatou", QRectF(5, 3, 8, 11)); break;
        case 33: glyph(rs, p, "staccatissu", QRectF(6, 3, 6, 11)); break;
        case 34: glyph(rs, p, "plus", QRectF(4, 4, 10, 10)); break;
        case 35: glyph(rs, p, "upbow", QRectF(5, 3, 8, 12)); break;
        case 36: glyph(rs, p, "downbow", QRectF(3, 4, 12, 10)); break;
        case 39: glyph(rs, p, "harmonic", QRectF(5, 5, 8, 8)); break;
        case 12: glyph(rs, p, "flat", QRectF(5, 2, 8, 14)); break;
        case 13: glyph(rs, p, "sharp", QRectF(5, 2, 8, 14)); break;
        case 14: glyph(rs, p, "natural", QRectF(5, 2, 8, 14)); break;
        case 40: glyph(rs, p, "dsharp", QRectF(4, 4, 10, 10)); break;
        case 41: glyph(rs, p, "dflat", QRectF(2, 2, 14, 14)); break;
        case 42: glyph(rs, p, "natsharp", QRectF(2, 2, 14, 14)); break;
        case 45: glyph(rs, p, "natflat", QRectF(2, 2, 14, 14)); break;
        case 43:
        case 46:
            // Both codes share the sign, and the fraction beside it tells them apart.
            glyph(rs, p, "sharp", QRectF(2, 3, 7, 13));
            smallText(p, QRectF(10, 2, 8, 7), code == 43 ? QStringLiteral("¼") : QStringLiteral("¾"), 7);
            break;
        case 44:
        case 47:
            glyph(rs, p, "flat", QRectF(2, 3, 7, 13));
            smallText(p, QRectF(10, 2, 8, 7), code == 44 ? QStringLiteral("¼") : QStringLiteral("¾"), 7);
            break;
        case 16: {
            // Clear tools: the plain pointer.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kInk, 1.0));
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygonF({QPointF(5, 2), QPointF(5, 15), QPointF(8.2, 11.8), QPointF(10.5, 16.5),
                                     QPointF(12.5, 15.5), QPointF(10.3, 11), QPointF(14.5, 11)}));
            p.restore();
            break;
        }
        case 29: {
            filledHead(p, 4.5, 11);
            filledHead(p, 13.5, 11);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kInk, 1.2));
            // From 200 degrees over a span of 140, the arc runs along the lower side of its
            // ellipse and joins the two heads from below.
            p.drawArc(QRectF(4, 8.5, 10, 7), 200 * 16, 140 * 16);
            p.restore();
            break;
        }
        case 51: glyph(rs, p, "xhead", QRectF(5, 6, 8, 6)); break;
        case 52: {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kInk, 1.2));
            p.drawPolygon(QPolygonF({QPointF(9, 5), QPointF(13, 9), QPointF(9, 13), QPointF(5, 9)}));
            p.restore();
            break;
        }
        case 60: beamPicture(p, false, false, false, true); break;
        case 61: beamPicture(p, false, true, false, false); break;
        case 62: beamPicture(p, true, true, false, false); break;
        case 63: beamPicture(p, false, false, true, false); break;
        case 64: tremoloPicture(p, 2, false); break;
        case 65: tremoloPicture(p, 3, false); break;
        case 66: tremoloPicture(p, 1, true); break;
        case 67: tremoloPicture(p, 2, true); break;
        case 68: tremoloPicture(p, 3, true); break;
        case 69:
            filledHead(p, 6, 9);
            stem(p, 8.3, 9, 2);
            // The second stem is drawn lighter, so the upward one stands out and agrees with the
            // arrow.
            stem(p, 3.7, 9, 16, kInk.lighter(190));
            arrow(p, QPointF(14, 12), QPointF(14, 4));
            break;
        case 73:
            noteOfValue(p, 4.5, 14, 0, false, true, 0.65);
            noteOfValue(p, 11, 14.5, 0, false, true, 1.0);
            break;
        case 87: {
            noteOfValue(p, 8, 14, 1, false, true, 0.85);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kInk, 1.1));
            p.drawLine(QPointF(7, 8), QPointF(14, 3));
            p.restore();
            break;
        }
        case 80: arrow(p, QPointF(3, 9), QPointF(15, 9)); break;
        case 81:
            arrow(p, QPointF(15, 9), QPointF(5, 9));
            stem(p, 3, 4, 14, kAccent, 1.6);
            break;
        default: break;  // unused codes show nothing
    }
}

// The two pictures of a code of 128 and more.
void drawDoublePicture(RenderState& rs, QPainter& p, int code) {
    // The coordinates cover the double width of 36 pixels, and a case may spread its symbols over
    // it freely: the articulation one uses 2 to 10, 11 to 20 and 22 to 32.
    switch (code) {
        case kCodeRest:
            glyph(rs, p, "crest", QRectF(5, 2, 8, 14));
            glyph(rs, p, "qrest", QRectF(23, 4, 8, 11));
            break;
        case kCodeRemoveArticulation:
            glyph(rs, p, "accent", QRectF(2, 5, 8, 7));
            glyph(rs, p, "tenuto", QRectF(11, 8, 9, 2));
            strike(p, QRectF(22, 4, 10, 10));
            break;
        case 132:
            glyph(rs, p, "sharp", QRectF(3, 3, 7, 12));
            glyph(rs, p, "flat", QRectF(12, 3, 7, 12));
            strike(p, QRectF(22, 4, 10, 10));
            break;
        case kCodeBarRest:
            p.fillRect(QRectF(6, 7, 12, 4), kInk);
            stem(p, 6, 4, 14);
            stem(p, 18, 4, 14);
            smallText(p, QRectF(20, 2, 14, 14), QStringLiteral("1"), 10);
            break;
        default: break;
    }
}

}  // namespace

BarImageServices& barImageServices() {
    // One shared set for the program. Until its icon function is set, barIcon returns null icons
    // and the buttons are drawn without them.
    static BarImageServices services;
    return services;
}

QIcon barIcon(int resourceId) {
    const auto& icon = barImageServices().icon;
    // An id of 0 means that the button has no icon.
    return icon && resourceId != 0 ? icon(resourceId) : QIcon();
}

QColor barColour(const ColourTables& built, int index) {
    // The table has 64 entries; black stands in for an index outside them, so callers need no
    // check of their own.
    if (index < 0 || index >= 64) return Qt::black;
    return toQColor(builtOrSystemTables(built).colours[static_cast<std::size_t>(index)]);
}

QFont barFont() { return QApplication::font(); }

void drawBarBackground(const ColourTables& tables, QPainter& p, BarKind kind, const QRect& area) {
    if (kind == BarKind::Keypad) {
        p.fillRect(area, appSettings().useFretlabKeypad ? barColour(tables, 5) : kKeypadGrey);
        // The keypad has no edge lines, so it is done after the fill.
        return;
    }
    p.fillRect(area, barColour(tables, 16));
    // The main toolbar is a plain area; the other bars get a line along the top and one along the
    // bottom.
    if (kind != BarKind::MainToolbar) {
        // The lines are rectangles one pixel high, so the painter's current pen has no effect on
        // them.
        p.fillRect(QRect(area.left(), area.top(), area.width(), 1), barColour(tables, 0));
        p.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), barColour(tables, 18));
    }
}

void drawBarButton(const ColourTables& tables, QPainter& p, const ButtonBar& bar, int index,
                   const BarModeState& modes) {
    if (index < 0 || index >= bar.count()) return;
    const BarButton& b = bar.buttons()[static_cast<std::size_t>(index)];
    // The rectangle is a pixel wider than the stored width. A neighbour that starts at x + width
    // therefore shares this button's right border column, and no double line appears between them.
    const QRect r(b.x, b.y, b.width + 1, b.height);
    if (b.state == kButtonSeparator) {
        // Two lines side by side in different colours look like a groove. A separator has no face,
        // icon or label.
        p.fillRect(QRect(b.x, b.y, 1, b.height), barColour(tables, 18));
        p.fillRect(QRect(b.x + 1, b.y, 1, b.height), barColour(tables, 17));
        return;
    }
    p.save();
    p.setFont(barFont());
    const QString label = text16(b.label);
    if (b.state == kButtonLabelOnly) {
        if (!label.isEmpty()) {
            p.setPen(barColour(tables, 20));
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, label);
        }
        p.restore();
        return;
    }
    const bool greyed = b.state == kButtonGreyed;
    const bool modeChecked = isModeButtonChecked(b.key, modes);
    // A copy carries the look, so that the bar's own state is not changed by painting. A checked
    // mode replaces the normal and hover states, while a pressed or greyed button keeps its own.
    BarButton shown = b;
    if (modeChecked && (b.state == kButtonNormal || b.state == kButtonHover)) shown.state = kButtonChecked;
    const bool flat = b.behaviour == kKeypadButton || b.behaviour == kToggleButton;
    // A greyed button has no face at all, just its dimmed icon and label. Keypad and toggle
    // buttons are flat until they are hovered, pressed or checked.
    if (!greyed) drawFace(tables, p, r, shown, flat, modeChecked);

    const bool sunk = shown.state == kButtonPressed || shown.state == kButtonChecked;
    // Icon and label move together by this pixel, which makes the button look pushed in.
    const int shift = sunk ? 1 : 0;
    const QPixmap icon = iconPixmap(b.icon, greyed);
    p.setPen(greyed ? barColour(tables, 21) : barColour(tables, 20));
    // Layout 0 puts the icon above the label; the others put it to the left.
    if (b.layout == 0) {
        // With a stored width of 39 the rectangle is 40 wide, so the icon starts (40 - 16) / 2 =
        // 12 pixels in.
        if (!icon.isNull()) p.drawPixmap(r.left() + (r.width() - kIconSize) / 2 + shift, r.top() + 3 + shift, icon);
        if (!label.isEmpty())
            p.drawText(r.adjusted(shift, shift, shift, shift - 1), Qt::AlignHCenter | Qt::AlignBottom, label);
    } else {
        const int iconX = r.left() + (icon.isNull() ? 0 : 3) + shift;
        if (!icon.isNull()) p.drawPixmap(iconX, r.top() + (r.height() - kIconSize) / 2 + shift, icon);
        if (!label.isEmpty()) {
            // For a button at 0 that is not sunk, an icon starts at 3 and the label at 3 + 16 + 5
            // = 24; without an icon the label starts at 4.
            const int textX = icon.isNull() ? r.left() + 4 : iconX + kIconSize + 5;
            p.drawText(QRect(textX, r.top() + shift, r.right() - textX, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       label);
        }
    }
    p.restore();
}

// ---------------------------------------------------------------- keypad

QPixmap keypadGlyph(RenderState& rs, int code) {
    // Nothing here empties the cache, so a picture must depend on its code alone. State, such as
    // greyed or pressed, is added by drawKeypadButton when it places the picture.
    static std::map<int, QPixmap> cache;
    if (auto it = cache.find(code); it != cache.end()) return it->second;
    // Codes from 128 on are two squares wide, 36 x 18, and have their own switch.
    const bool twin = code >= 128;
    QPixmap pm(twin ? 2 * kGlyphSize : kGlyphSize, kGlyphSize);
    pm.fill(Qt::transparent);
    {
        // The scope ends the painter before the pixmap is put in the cache and returned.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (twin) drawDoublePicture(rs, p, code);
        else drawGlyphPicture(rs, p, code);
    }
    cache.emplace(code, pm);
    return pm;
}

QPixmap keypadTabImage(RenderState& rs, int tab, bool pressed, bool highlighted) {
    // Built anew on each call, because the look changes with the two flags.
    QPixmap pm(20, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, 19, 17);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    if (pressed) {
        g.setColorAt(0, QColor(0xBF, 0xD8, 0xF0));
        g.setColorAt(1, QColor(0xE4, 0xEF, 0xF9));
    } else {
        g.setColorAt(0, QColor(0xF7, 0xF7, 0xF7));
        g.setColorAt(1, QColor(0xDC, 0xDC, 0xDC));
    }
    p.setPen(QPen(pressed ? kAccent : QColor(0x90, 0x98, 0xA0), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(r, 3, 3);
    // The highlight is a small dot in the upper right corner, so it can show on a pressed tab as
    // well.
    if (highlighted) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE4, 0xA8, 0x35));
        p.drawEllipse(QPointF(16.5, 3.5), 2, 2);
    }
    // Each tab shows what its layout holds, small.
    p.save();
    // The picture is 18 wide and the tab 20, so one pixel to the right centres it. The scale works
    // out as 1.
    p.translate(1, 0);
    p.scale(18.0 / kGlyphSize, 18.0 / kGlyphSize);
    // Picture codes, one per tab in tab order: two note values, a beam, an accent and a sharp.
    static constexpr int kTabGlyph[kKeypadTabCount] = {0, 57, 61, 6, 13};
    p.translate(0, 0);
    // The clamp keeps an unexpected tab number inside the array.
    drawGlyphPicture(rs, p, kTabGlyph[std::clamp(tab, 0, kKeypadTabCount - 1)]);
    p.restore();
    return pm;
}

QPixmap keypadVoiceImage(const ColourTables& tables, int voice, bool pressed) {
    QPixmap pm(20, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Voices 0 to 3 take the table's colours 56 to 59. The clamp covers the colour; the number
    // shown is the voice given plus 1.
    const QColor colour = barColour(tables, 56 + std::clamp(voice, 0, 3));
    const QRectF r(0.5, 0.5, 19, 17);
    // A pressed voice is marked by a thicker border in its own colour and a pale fill of it,
    // instead of the blue used elsewhere.
    p.setPen(QPen(pressed ? colour.darker(130) : QColor(0x90, 0x98, 0xA0), pressed ? 1.6 : 1.0));
    p.setBrush(pressed ? colour.lighter(170) : QColor(0xF2, 0xF2, 0xF2));
    p.drawRoundedRect(r, 3, 3);
    QFont f = barFont();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(colour.darker(pressed ? 140 : 110));
    p.drawText(r, Qt::AlignCenter, QString::number(voice + 1));
    return pm;
}

QPixmap keypadToggleImage(bool pressed) {
    QPixmap pm(9, 9);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pressed ? kAccent : kInk, 1.0));
    p.setBrush(pressed ? QColor(0xBF, 0xD8, 0xF0) : QColor(0xF2, 0xF2, 0xF2));
    p.drawRect(QRectF(0.5, 0.5, 8, 8));
    p.setBrush(pressed ? kAccent : kInk);
    // Without a pen the small triangle keeps its exact size; an outline would enlarge it inside a
    // box of only 9 pixels.
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(2.5, 2.5), QPointF(6.5, 2.5), QPointF(6.5, 6.5)}));
    return pm;
}

void drawKeypadButton(RenderState& rs, QPainter& p, const BarButton& b, int index, bool tabHighlighted) {
    // Checked and pressed look the same on the keypad.
    const bool pressed = b.state == kButtonPressed || b.state == kButtonChecked;
    // The index decides the kind of button: tabs first, then voices, the layout toggle, and the
    // cells after it. Each test checks just the upper end of its range, so their order must stay
    // as it is.
    if (index < kKeypadTabCount) {
        // A tab with a negative y is skipped, which lets a layout hide it.
        if (b.y >= 0) p.drawPixmap(b.x, b.y, keypadTabImage(rs, index, pressed, tabHighlighted));
        return;
    }
    if (index < kKeypadLayoutToggle) {
        // Voice images count from 0, so the index of the first voice button is taken off.
        p.drawPixmap(b.x, b.y, keypadVoiceImage(rs.colourTables, index - kKeypadFirstVoice, pressed));
        return;
    }
    if (index == kKeypadLayoutToggle) {
        p.drawPixmap(b.x, b.y, keypadToggleImage(pressed));
        return;
    }
    const QRect r(b.x, b.y, b.width + 1, b.height);
    const bool greyed = b.state == kButtonGreyed;
    // The cell shows its skin's colour, and its face.
    p.fillRect(r.adjusted(1, 1, -1, -1), barColour(rs.colourTables, static_cast<int>(b.skin)));
    // The face is flat, so a cell at rest keeps the skin colour filled above and gets a border.
    // Hover and press cover that colour with their gradient.
    if (!greyed) drawFace(rs.colourTables, p, QRectF(r).adjusted(1, 1, -1, -1), b, true, false);
    const QPixmap g = keypadGlyph(rs, b.keypadCode);
    p.save();
    // The cached pictures have no greyed version, so half opacity stands for it.
    if (greyed) p.setOpacity(0.5);
    const int shift = pressed ? 1 : 0;
    // A double picture wider than its cell (the wide layout's) is narrowed
    // to the cell.
    QSizeF size = g.size();
    // Both sides shrink by the same factor, leaving a pixel free at each side. A 36 x 18 picture
    // in a cell 26 wide becomes 24 x 12.
    if (size.width() > r.width() - 2) size *= (r.width() - 2) / size.width();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target(r.left() + (r.width() - size.width()) / 2 + shift,
                        r.top() + (r.height() - size.height()) / 2 + shift, size.width(), size.height());
    p.drawPixmap(target, g, QRectF(g.rect()));
    p.restore();
}

// ---------------------------------------------------------------- strips

StripLook currentStripLook(RenderState& rs) {
    // Read afresh for each drawing, so a changed setting shows at the next paint.
    StripLook look;
    look.translucent = rs.drawing.translucentFills;
    look.smooth = trackAudioSettings().drawSmoothLines;
    return look;
}

// Paints the dark backing of one strip column. Its width is the sum of the column's item widths
// plus 2 for each, so three items of 20 give 66; its height is that of the tallest item, but at
// least kStripItemSize.
void drawBarPanel(RenderState& rs, QPainter& p, const ViewStrip& strip, int column, int x, int y) {
    int width = 0;
    int height = kStripItemSize;
    for (const ViewStripItem& item : strip.items) {
        if (item.column != column) continue;
        width += item.width + 2;
        height = std::max(height, item.height);
    }
    // A column without items gets no panel.
    if (width == 0) return;
    const StripLook look = currentStripLook(rs);
    const qreal half = kStripItemSize / 2.0;
    const qreal left = x - 1, top = y - 1, bottom = y + height + 2;
    // The right edge slants: the top reaches half an item further than the bottom. The panel also
    // starts a pixel left of and above the items.
    QPolygonF panel({QPointF(left, top), QPointF(left + width + half, top), QPointF(left + width, bottom),
                     QPointF(left, bottom)});
    p.save();
    p.setRenderHint(QPainter::Antialiasing, look.smooth);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, look.translucent ? 192 : 255));
    p.drawPolygon(panel);
    p.restore();
}

void drawBarBitmaps(RenderState& rs, QPainter& p, ViewStrip& strip, int column, int x, int y) {
    // The column is used as an array index below, so it is checked first.
    if (column < 0 || column >= kStripColumns) return;
    // Item positions are relative to this origin. Storing it here lets a reader of the strip find
    // where the items were last drawn.
    strip.origins[static_cast<std::size_t>(column)] = std::pair<int, int>{x, y};
    for (const ViewStripItem& item : strip.items) {
        if (item.column != column) continue;
        const QRect r(x + item.x, y + item.y, item.width, item.height);
        BarButton face;
        face.state = item.state;
        // A group of one rounds both ends, as each strip item stands alone.
        face.groupPos = face.groupSize = 1;
        // Not flat, so that an item at rest has a filled face against the dark panel.
        drawFace(rs.colourTables, p, QRectF(r), face, false, false);
        const QPixmap icon = iconPixmap(item.icon, false);
        const int shift = item.state == kButtonPressed ? 1 : 0;
        if (!icon.isNull())
            p.drawPixmap(r.left() + (r.width() - kIconSize) / 2 + shift, r.top() + (r.height() - kIconSize) / 2 + shift,
                         icon);
    }
}

// The point given is the tip. With x = 50, y = 10 and a half width of 6, the base runs from 44 to
// 56 at y = 16.
void drawUpTriangle(RenderState& rs, QPainter& p, int x, int y, int halfWidth) {
    const StripLook look = currentStripLook(rs);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, look.smooth);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC0, 0xC0, 0xC0, look.translucent ? 210 : 255));
    p.drawPolygon(QPolygonF({QPointF(x - halfWidth, y + halfWidth), QPointF(x + halfWidth, y + halfWidth),
                             QPointF(x, y)}));
    p.restore();
}

// Here the point given is the middle of the upper edge, and the tip lies halfWidth below it.
void drawDownTriangle(RenderState& rs, QPainter& p, int x, int y, int halfWidth) {
    const StripLook look = currentStripLook(rs);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, look.smooth);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, look.translucent ? 192 : 255));
    p.drawPolygon(QPolygonF({QPointF(x - halfWidth, y), QPointF(x + halfWidth, y), QPointF(x, y + halfWidth)}));
    p.restore();
}

void drawSliderArrow(RenderState& rs, QPainter& p, ViewStrip& strip, int slider, int x, int y, int length) {
    // The strip is used with two sliders, and the index goes into its array below.
    if (slider < 0 || slider > 1) return;
    const StripLook look = currentStripLook(rs);
    const int half = 6;
    const int top = y + length + 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, look.smooth);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, look.translucent ? 192 : 255));
    // This is the middle of the track that drawSlider draws for the same x: for x = 100 the track
    // starts at 86 and is 12 wide, so both have their centre at 92.
    const int cx = x - half - 2;
    p.drawPolygon(QPolygonF({QPointF(cx - half, top), QPointF(cx + half, top), QPointF(cx, top + half + 2)}));
    p.restore();
    // The stored area is a pixel larger to the right and below than the shape. For x = 100 the
    // arrow is drawn from 86 to 98, and the area ends at 99.
    strip.sliders[static_cast<std::size_t>(slider)].arrow = {cx - half, top, cx + half + 1, top + half + 3};
}

void drawSlider(RenderState& rs, QPainter& p, ViewStrip& strip, int slider, int x, int y, int length, int value) {
    if (slider < 0 || slider > 1 || length <= 0) return;
    StripSlider& s = strip.sliders[static_cast<std::size_t>(slider)];
    // The value is stored as given; the clamp further down applies to the thumb's place.
    s.value = value;
    const StripLook look = currentStripLook(rs);
    const int width = 12;
    const int left = x - width - 2;
    const int top = y;
    const int bottom = y + length;
    // Recorded before anything is drawn, so the area in the strip matches the position of this
    // paint.
    s.track = {left, top, x - 2, bottom};
    // At least one step, because the thumb's position is divided by it.
    const int steps = std::max(1, s.steps);
    // In the translucent look a slider that is not in use fades to half, on top of the ink's own
    // alpha.
    const qreal opacity = look.translucent && !s.active ? 0.5 : 1.0;
    p.save();
    p.setOpacity(opacity);
    p.setRenderHint(QPainter::Antialiasing, look.smooth);
    const QColor ink(0, 0, 0, look.translucent ? 192 : 255);
    // More than 20 steps would put the ticks too close together, so such a slider is a wedge
    // without them.
    if (steps > 20) {
        // A track that widens with the value.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(left + width / 2.0, top), QPointF(left + width / 2.0 + 1, top),
                                 QPointF(left + width, bottom), QPointF(left, bottom)}));
    } else {
        p.setPen(QPen(ink, 1));
        const qreal cx = left + width / 2.0;
        p.drawLine(QPointF(cx, top), QPointF(cx, bottom));
        for (int i = 0; i <= steps; ++i) {
            // There is one more tick than there are steps. With 4 steps over 80 pixels they lie at
            // 0, 20, 40, 60 and 80.
            const qreal ty = top + static_cast<qreal>(i) * (bottom - top) / steps;
            p.drawLine(QPointF(cx - 3, ty), QPointF(cx + 3, ty));
        }
    }
    // The clamp keeps the thumb on the track. Value 1 of 4 steps over 80 pixels puts it 20 below
    // the top.
    const qreal thumbY = top + static_cast<qreal>(std::clamp(value, 0, steps)) * (bottom - top) / steps;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(0xF2, 0xF2, 0xF2));
    p.drawRect(QRectF(left - 1, thumbY - 2, width + 2, 4));
    // The minimum-duration slider runs from a half note at its top to a
    // thirty-second note at its bottom; the ends show those notes beside the
    // track, and the label the chosen one.
    const bool durations = slider == 1;
    const auto valueType = [](int index) { return kSliderNoteTypes[std::clamp(index, 0, 4)]; };
    if (durations) {
        // With an empty target and true as its last argument the call draws nothing, and its
        // result is used as the symbol's width, so the note can end just left of the track.
        const int topWidth = drawNoteValueGlyph({}, PaneSpace::Window, valueType(0), 0, 0, kSliderNoteScale,
                                                kSliderNoteStem, 0, true);
        const int bottomWidth = drawNoteValueGlyph({}, PaneSpace::Window, valueType(4), 0, 0, kSliderNoteScale,
                                                   kSliderNoteStem, 0, true);
        // 24 x 5.5 / 8 is 16.5, which rounds to 17. The upper note's line is placed that far down,
        // since its stem goes up from there and would otherwise rise above the track.
        const int stem = static_cast<int>(kSliderNoteStem * kSliderNoteScale / 8.0 + 0.5);
        noteValueSymbol(rs, p, valueType(0), left - topWidth - 3, top + stem + 1, kSliderNoteScale, kSliderNoteStem,
                        0.0, ink);
        noteValueSymbol(rs, p, valueType(4), left - bottomWidth - 3, bottom - 3, kSliderNoteScale, kSliderNoteStem,
                        0.0, ink);
    }
    // The label plate appears just while the slider is in use.
    if (s.active) {
        // The two sliders have consecutive string ids, 11591 and 11592.
        std::string text = loadResString(11591 + slider);
        // A value of 200 counts as 100%, so 150 shows as 75%.
        if (slider == 0) text += std::to_string(static_cast<int>(std::lround(value * 100.0 / 200.0))) + "%";
        QFont f(QStringLiteral("Arial"));
        f.setPointSize(10);
        p.setFont(f);
        const QString label = QString::fromStdString(text);
        const int type = valueType(value);
        // Room for the note symbol after the text, with a gap of 2; the other slider's plate needs
        // none.
        const int glyphWidth = durations ? 2 + drawNoteValueGlyph({}, PaneSpace::Window, type, 0, 0, kPlateNoteScale,
                                                                   kPlateNoteStem, 0, true)
                                         : 0;
        // Just the size of this box matters. The plate is then placed left of the track and
        // centred on the thumb: with the thumb at 60 and a height of 20 it starts at 50.
        const QRect box = p.fontMetrics().boundingRect(label).adjusted(-4, -2, 4 + glyphWidth, 2);
        const QRect plate(left - box.width() - 4, static_cast<int>(thumbY) - box.height() / 2, box.width(),
                          box.height());
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(plate, 3, 3);
        p.setPen(Qt::white);
        // The text is centred in what the symbol leaves free, so the two do not overlap.
        p.drawText(plate.adjusted(0, 0, -glyphWidth, 0), Qt::AlignCenter, label);
        if (durations)
            noteValueSymbol(rs, p, type, plate.right() - glyphWidth - 3, plate.bottom() - 4, kPlateNoteScale,
                            kPlateNoteStem, 0.0, Qt::white);
    }
    p.restore();
}

}  // namespace cx
