/*
 * Draws the program's pictures with QPainter. Each icon is a drawing function stored under its
 * resource number in one table and composed from shared helpers such as paper, staff lines and
 * notes. A lookup finds the function, and a common renderer runs it on a fresh transparent pixmap
 * in a space of 16 x 16 units. Finished QIcons stay in a cache that has no lock, so the icon
 * functions belong on the GUI thread, after the application object exists. The barline, splash and
 * about pictures do not use the table and are painted directly in pixels.
 */
#include "app/app_icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <functional>
#include <map>

#include "playback/play_buttons.h"


namespace cx {

namespace {

// One palette for every picture.
const QColor kInk(0x2b, 0x3a, 0x4a);
const QColor kBlue(0x2a, 0x74, 0xb8);
const QColor kRed(0xc6, 0x3b, 0x2f);
const QColor kGreen(0x2e, 0x9a, 0x55);
const QColor kAmber(0xe4, 0xa8, 0x35);
const QColor kPaper(0xfb, 0xfb, 0xf7);
const QColor kGrey(0x8a, 0x94, 0x9e);

using Draw = std::function<void(QPainter&)>;

// The width is in icon units, so a line of 1.0 is 3 pixels wide in a 48 pixel icon. Round caps
// reach half a width beyond the end points.
QPen inkPen(const QColor& c = kInk, qreal w = 1.0) {
    QPen pen(c, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Icons are drawn in a 16 x 16 coordinate space at any pixel size.
QPixmap render(const Draw& draw, int pixels) {
    QPixmap pm(pixels, pixels);
    // A new pixmap has undefined content, so it must be cleared before anything is drawn with
    // partial cover.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Every drawing function receives a painter of its own, already scaled. It may therefore leave
    // the transform, opacity, pen or brush changed without harm to the next icon.
    p.scale(pixels / 16.0, pixels / 16.0);
    draw(p);
    return pm;
}

// A sheet of paper with a folded corner.
void page(QPainter& p, QRectF r) {
    QPainterPath path;
    const qreal fold = 3;
    // The outline runs clockwise and cuts the top right corner off at 45 degrees, 3 units in from
    // each side. Page and fold stay in proportion only while the rectangle is clearly larger than
    // that.
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    // Pen and brush stay set after the call, as with most helpers here; a caller that goes on
    // drawing must choose its own.
    p.setPen(inkPen(kInk, 0.8));
    p.setBrush(kPaper);
    p.drawPath(path);
    // These two lines complete the turned-down corner, meeting at the point below and left of the
    // cut.
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// top is the height of the first line and gap the distance to the next, so 5 lines from 4 with a
// gap of 2 end at 12. Only the pen is changed, not the brush.
void staffLines(QPainter& p, qreal x0, qreal x1, qreal top, qreal gap, int lines = 5, const QColor& c = kInk) {
    p.setPen(inkPen(c, 0.5));
    for (int i = 0; i < lines; ++i) p.drawLine(QPointF(x0, top + i * gap), QPointF(x1, top + i * gap));
}

// A filled note head with its stem up.
void note(QPainter& p, qreal x, qreal y, qreal size = 1.0, const QColor& c = kInk) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The save and restore confine the tilt to the head; the stem must be drawn upright in the
    // unrotated space.
    p.save();
    p.translate(x, y);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), 1.7 * size, 1.2 * size);
    p.restore();
    p.setPen(inkPen(c, 0.8 * size));
    // The stem stands just inside the right edge of the head and reaches 7 sizes up. A note at (7,
    // 9) with size 0.9 has its stem at x 8.35, from y 8.73 up to 2.7, so callers must leave that
    // room above the head.
    p.drawLine(QPointF(x + 1.5 * size, y - 0.3 * size), QPointF(x + 1.5 * size, y - 7 * size));
}

void triangle(QPainter& p, QPointF a, QPointF b, QPointF c, const QColor& fill) {
    // The outline is a darker shade of the fill, which keeps the edge visible at small sizes.
    p.setPen(inkPen(fill.darker(130), 0.6));
    p.setBrush(fill);
    p.drawPolygon(QPolygonF({a, b, c}));
}

// At angle 0 the head points right with its tip exactly at the given point and its base one size
// behind. Angles turn clockwise because y grows downwards: 90 points down and -90 up. The
// painter's state is restored, so the caller's pen survives.
void arrowHead(QPainter& p, QPointF tip, qreal angleDegrees, qreal size, const QColor& c) {
    p.save();
    p.translate(tip);
    p.rotate(angleDegrees);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(-size, -size * 0.6), QPointF(-size, size * 0.6)}));
    p.restore();
}

// A magnifying glass with something drawn inside its lens.
void magnifier(QPainter& p, const std::function<void(QPainter&)>& inside) {
    p.setPen(inkPen(kInk, 1.6));
    // The handle starts at the rim of the lens, which lies at about 10.04 on the diagonal, and the
    // rim is painted over its inner end.
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.5, 14.5));
    p.setPen(inkPen(kInk, 1.1));
    p.setBrush(QColor(0xe8, 0xf1, 0xfa));
    p.drawEllipse(QPointF(6.5, 6.5), 5, 5);
    // The callback draws in the same 16 x 16 space, not one relative to the lens. The lens is
    // centred on (6.5, 6.5) and spans 1.5 to 11.5, so marks should stay within that.
    inside(p);
}

// A three-quarter circle arrow; clockwise or not.
void turnArrow(QPainter& p, bool clockwise, qreal span) {
    QRectF r(3, 3, 10, 10);
    p.setPen(inkPen(kBlue, 1.5));
    p.setBrush(Qt::NoBrush);
    const qreal start = 90;
    // drawArc counts in sixteenths of a degree, from three o'clock, with positive spans going
    // anticlockwise. The arc begins at the top, at 90 degrees, and a clockwise turn needs a
    // negative span.
    p.drawArc(r, int(start * 16), int((clockwise ? -span : span) * 16));
    // The same end angle in radians, used to find the tip on the circle of radius 5 around (8, 8).
    // The sine is subtracted because arc angles go up while y goes down.
    const qreal end = (start + (clockwise ? -span : span)) * M_PI / 180.0;
    const QPointF tip(8 + 5 * std::cos(end), 8 - 5 * std::sin(end));
    // Converts the end angle to the painter's clockwise degrees and adds a quarter turn in the
    // direction of travel. For a clockwise span of 270 the arc ends at -180 degrees, the tip is
    // (3, 8) and the head is turned by 270, which points up, the way the arc is moving there.
    const qreal tangent = -(end * 180.0 / M_PI) + (clockwise ? 90 : -90);
    arrowHead(p, tip, tangent, 3.2, kBlue);
}

// r is half the side of the square that the strokes cross: with centre (11, 11) and r 3 they run
// from 8 to 14.
void cross(QPainter& p, QPointF c, qreal r, const QColor& colour) {
    p.setPen(inkPen(colour, 1.6));
    p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
    p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
}

// Draws three full waves between x0 and x1, with 8 line segments for each. amp is the upper limit
// of the swing around mid.
void waveform(QPainter& p, qreal x0, qreal x1, qreal mid, qreal amp, const QColor& c) {
    QPainterPath path;
    path.moveTo(x0, mid);
    const int steps = 24;
    for (int i = 1; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        // The envelope is zero at both ends and largest in the middle, so the curve starts and
        // ends on the centre line.
        const qreal env = std::sin(t * M_PI);
        path.lineTo(x0 + t * (x1 - x0), mid - amp * env * std::sin(t * 6 * M_PI));
    }
    p.setPen(inkPen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void appMark(QPainter& p) {
    // The gradient follows the height of the icon space, so it scales with the icon.
    QLinearGradient g(0, 0, 0, 16);
    g.setColorAt(0, kBlue.lighter(125));
    g.setColorAt(1, kBlue.darker(120));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.2, 3.2);
    // The half-transparent wave is painted before the note so that the note stays in front of it.
    waveform(p, 1.8, 14.2, 11.2, 2.6, QColor(255, 255, 255, 170));
    note(p, 6.2, 8.6, 1.05, Qt::white);
    p.setPen(inkPen(Qt::white, 0.9));
    p.drawLine(QPointF(7.8, 1.8), QPointF(11.0, 3.6));
}

// The table is built on the first call and stays unchanged, so references to its entries remain
// valid until the program ends.
const std::map<int, Draw>& drawings() {
    // Numbers must be unique: of two entries with the same number the map keeps only one, without
    // an error.
    static const std::map<int, Draw> table = {
        {kAppIcon, appMark},
        {kAppSmallIcon, appMark},
        // The notification-area icon's states: recording (a red dot on the
        // program's mark), waiting (a green dot) and MIDI input off or its
        // port not open (the mark greyed, with a cross).
        {219,
         [](QPainter& p) {
             appMark(p);
             p.setPen(inkPen(Qt::white, 0.8));
             p.setBrush(kRed);
             p.drawEllipse(QPointF(12, 12), 3.4, 3.4);
         }},
        {10416,
         [](QPainter& p) {
             appMark(p);
             p.setPen(inkPen(Qt::white, 0.8));
             p.setBrush(kGreen);
             p.drawEllipse(QPointF(12, 12), 3.4, 3.4);
         }},
        {10417,
         [](QPainter& p) {
             p.setOpacity(0.45);
             appMark(p);
             // Full opacity has to come back before the cross, or the red would fade along with
             // the mark.
             p.setOpacity(1.0);
             cross(p, QPointF(11.5, 11.5), 2.8, kRed);
         }},
        // Open music: a folder with a note.
        {463,
         [](QPainter& p) {
             p.setPen(inkPen(kAmber.darker(150), 0.8));
             p.setBrush(kAmber.lighter(115));
             p.drawRoundedRect(QRectF(1, 4, 14, 10), 1.2, 1.2);
             // The tab is painted after the body and overlaps its top edge from y 4 to 5.5, so the
             // two read as one folder.
             p.setBrush(kAmber);
             p.drawRoundedRect(QRectF(1, 2.5, 6, 3), 1, 1);
             note(p, 7, 11.5, 0.8);
         }},
        // Open PDFs: a page with a red band.
        {225,
         [](QPainter& p) {
             page(p, QRectF(3, 1, 10, 14));
             p.setPen(Qt::NoPen);
             p.setBrush(kRed);
             p.drawRect(QRectF(3.5, 9, 9, 3));
             // The three lines, at 4, 5.4 and 6.8, stop above the band, which starts at 9.
             staffLines(p, 5, 11, 4, 1.4, 3);
         }},
        // Scan pages: a flat scanner with its light.
        {173,
         [](QPainter& p) {
             p.setPen(inkPen(kInk, 0.8));
             p.setBrush(QColor(0xd5, 0xdb, 0xe1));
             p.drawRoundedRect(QRectF(1, 7, 14, 6), 1.2, 1.2);
             p.setBrush(kPaper);
             p.drawRect(QRectF(2.5, 5.5, 11, 1.5));
             p.setPen(inkPen(kGreen, 1.2));
             p.drawLine(QPointF(3, 10), QPointF(13, 10));
         }},
        // A drop-down arrow.
        {248, [](QPainter& p) { triangle(p, QPointF(4.5, 6.5), QPointF(11.5, 6.5), QPointF(8, 10.5), kInk); }},
        // View pages: two stacked pages.
        {174,
         [](QPainter& p) {
             // The rear page goes first; the front one is opaque and covers their overlap.
             page(p, QRectF(5, 1, 9, 11));
             page(p, QRectF(2, 4, 9, 11));
             staffLines(p, 3.5, 9.5, 7, 1.4, 4);
         }},
        // Preferences: a gear.
        {549,
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kGrey.darker(120));
             // Moves the origin to the centre so that the teeth can be made by turning. It is not
             // undone, so the discs below are centred on (0, 0).
             p.translate(8, 8);
             for (int i = 0; i < 8; ++i) {
                 // One tooth pointing up, from 7.2 to 3.8 units off the centre. Eight turns of 45
                 // degrees bring the painter back to its first direction, and the disc of radius
                 // 5.2 then covers the inner ends.
                 p.drawRoundedRect(QRectF(-1.3, -7.2, 2.6, 3.4), 0.6, 0.6);
                 p.rotate(45);
             }
             p.drawEllipse(QPointF(0, 0), 5.2, 5.2);
             p.setBrush(kPaper);
             p.drawEllipse(QPointF(0, 0), 2, 2);
         }},
        // Help: a question mark on a blue disc.
        {468,
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kBlue);
             p.drawEllipse(QRectF(1, 1, 14, 14));
             QFont f(QStringLiteral("Liberation Sans"));
             f.setBold(true);
             // The size is in icon units and grows with the painter's scale: 11 becomes 22 pixels
             // in a 32 pixel icon. A size in points would depend on the screen resolution as well.
             f.setPixelSize(11);
             p.setFont(f);
             p.setPen(Qt::white);
             p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
         }},
        // Web page: a globe.
        {469,
         [](QPainter& p) {
             p.setPen(inkPen(kBlue.darker(120), 0.9));
             p.setBrush(QColor(0xdd, 0xec, 0xf8));
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.setBrush(Qt::NoBrush);
             // The narrow ellipse stands for the curved meridians; the straight lines after it are
             // the axis, the equator and two parallels.
             p.drawEllipse(QRectF(5, 1.5, 6, 13));
             p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
             p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
             p.drawLine(QPointF(2.8, 4.8), QPointF(13.2, 4.8));
             p.drawLine(QPointF(2.8, 11.2), QPointF(13.2, 11.2));
         }},
        // Read this page: a page with staves and a note.
        {168,
         [](QPainter& p) {
             page(p, QRectF(2, 1, 11, 14));
             staffLines(p, 3.5, 11.5, 4, 1.2, 5);
             note(p, 8, 12.5, 0.7, kBlue);
         }},
        {199, [](QPainter& p) { triangle(p, QPointF(11, 3), QPointF(11, 13), QPointF(4, 8), kInk); }},
        {198, [](QPainter& p) { triangle(p, QPointF(5, 3), QPointF(5, 13), QPointF(12, 8), kInk); }},
        // Zoom to fit: a lens with frame corners.
        {167,
         [](QPainter& p) {
             magnifier(p, [](QPainter& q) {
                 q.setPen(inkPen(kBlue, 0.8));
                 // The four corners frame the square from 4 to 9, whose centre (6.5, 6.5) is that
                 // of the lens.
                 q.drawPolyline(QPolygonF({QPointF(4, 5.5), QPointF(4, 4), QPointF(5.5, 4)}));
                 q.drawPolyline(QPolygonF({QPointF(7.5, 4), QPointF(9, 4), QPointF(9, 5.5)}));
                 q.drawPolyline(QPolygonF({QPointF(9, 7.5), QPointF(9, 9), QPointF(7.5, 9)}));
                 q.drawPolyline(QPolygonF({QPointF(5.5, 9), QPointF(4, 9), QPointF(4, 7.5)}));
             });
         }},
        // Zoom to 50 %: a lens with a minus.
        {170,
         [](QPainter& p) {
             magnifier(p, [](QPainter& q) {
                 q.setPen(inkPen(kBlue, 1.3));
                 q.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
             });
         }},
        // Zoom to 100 %: a lens with a dot.
        {171,
         [](QPainter& p) {
             magnifier(p, [](QPainter& q) {
                 q.setPen(Qt::NoPen);
                 q.setBrush(kBlue);
                 q.drawEllipse(QPointF(6.5, 6.5), 1.6, 1.6);
             });
         }},
        // Zoom to 200 %: a lens with a plus.
        {466,
         [](QPainter& p) {
             magnifier(p, [](QPainter& q) {
                 q.setPen(inkPen(kBlue, 1.3));
                 q.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
                 q.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
             });
         }},
        {10, [](QPainter& p) { turnArrow(p, true, 180); }},
        {8, [](QPainter& p) { turnArrow(p, false, 270); }},
        {10418, [](QPainter& p) { turnArrow(p, true, 270); }},
        // Locate staves: staff lines under a lens.
        {11,
         [](QPainter& p) {
             staffLines(p, 1, 15, 3, 2.2, 5, kGrey);
             magnifier(p, [](QPainter&) {});
             // Drawn after the lens because its opaque fill hides the grey staff beneath. The blue
             // lines run from 3.9 to 9.1, evenly around the lens centre at 6.5.
             staffLines(p, 3, 10, 3.9, 1.3, 5, kBlue);
         }},
        // Record: a red disc.
        {194,
         [](QPainter& p) {
             p.setPen(inkPen(kRed.darker(140), 0.8));
             p.setBrush(kRed);
             p.drawEllipse(QRectF(3, 3, 10, 10));
         }},
        // Create track: a track lane and a plus.
        {224,
         [](QPainter& p) {
             p.setPen(inkPen(kInk, 0.8));
             p.setBrush(QColor(0xe3, 0xea, 0xf1));
             p.drawRoundedRect(QRectF(1, 5, 10, 7), 1, 1);
             waveform(p, 2, 10, 8.5, 2.2, kBlue);
             p.setPen(inkPen(kGreen, 1.8));
             // Drawn last, since the plus overlaps the right end of the lane.
             p.drawLine(QPointF(13, 2.5), QPointF(13, 8.5));
             p.drawLine(QPointF(10, 5.5), QPointF(16, 5.5));
         }},
        // Create score: a page of music.
        {471,
         [](QPainter& p) {
             page(p, QRectF(2.5, 1, 11, 14));
             staffLines(p, 4, 12, 4, 1.1, 5);
             note(p, 6, 12.2, 0.6);
             note(p, 9.5, 11.2, 0.6);
         }},
        {kPlayIdleIcon, [](QPainter& p) { triangle(p, QPointF(4, 2.5), QPointF(4, 13.5), QPointF(13, 8), kGreen); }},
        // While playing, a play button offers to pause: two upright bars.
        {kPlayPlayingIcon,
         [](QPainter& p) {
             p.setPen(inkPen(kInk.darker(110), 0.6));
             p.setBrush(kInk);
             p.drawRoundedRect(QRectF(3.5, 2.5, 3.2, 11), 0.8, 0.8);
             p.drawRoundedRect(QRectF(9.3, 2.5, 3.2, 11), 0.8, 0.8);
         }},
        // Paused, it offers to go on from there: the play sign in amber.
        {kPlayPausedIcon, [](QPainter& p) { triangle(p, QPointF(4, 2.5), QPointF(4, 13.5), QPointF(13, 8), kAmber); }},
        {181,
         [](QPainter& p) {
             p.setPen(inkPen(kInk.darker(110), 0.6));
             p.setBrush(kInk);
             p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1, 1);
         }},
        // Diatonic and chromatic: a staff, and a keyboard.
        {5,
         [](QPainter& p) {
             staffLines(p, 1, 15, 4, 2);
             note(p, 7, 9, 0.9, kBlue);
         }},
        {10419,
         [](QPainter& p) {
             staffLines(p, 1, 15, 4, 2);
             note(p, 7, 9, 0.9, kBlue);
         }},
        {10420,
         [](QPainter& p) {
             p.setPen(inkPen(kInk, 0.7));
             p.setBrush(kPaper);
             p.drawRect(QRectF(1.5, 3, 13, 10));
             // Five white keys of 2.6 units fill the width of 13; the inner edges fall at 4.1,
             // 6.7, 9.3 and 11.9.
             for (int i = 1; i < 5; ++i) p.drawLine(QPointF(1.5 + i * 2.6, 3), QPointF(1.5 + i * 2.6, 13));
             p.setBrush(kInk);
             // Black keys are 1.6 wide and sit centred on an edge, so 3.3 + 0.8 gives 4.1. The
             // edge at 9.3 has none, which makes the uneven grouping of a real keyboard.
             for (qreal x : {3.3, 5.9, 11.1}) p.drawRect(QRectF(x, 3, 1.6, 6));
         }},
        // View modes: transcription (notes) and the spectrum view (wave and notes).
        {479,
         [](QPainter& p) {
             waveform(p, 1, 15, 10, 3, kBlue);
             note(p, 6, 8, 0.8);
         }},
        {10423,
         [](QPainter& p) {
             note(p, 4.5, 12, 0.9);
             note(p, 10.5, 10, 0.9);
             p.setPen(inkPen(kInk, 1.1));
             // The beam joins the upper ends of the two stems, at about (5.85, 5.7) and (11.85,
             // 3.7), and so slopes with the heads.
             p.drawLine(QPointF(5.9, 5.2), QPointF(11.9, 3.2));
         }},
        {10424,
         [](QPainter& p) {
             waveform(p, 1, 15, 8, 4, kBlue);
             p.setPen(Qt::NoPen);
             // The alpha of 200 lets the wave show faintly through the note bars.
             p.setBrush(QColor(kRed.red(), kRed.green(), kRed.blue(), 200));
             p.drawRoundedRect(QRectF(2, 3, 5, 2), 1, 1);
             p.drawRoundedRect(QRectF(8, 11, 6, 2), 1, 1);
         }},
        // Playback kinds: wave and MIDI.
        {480,
         [](QPainter& p) {
             waveform(p, 1, 15, 8, 4, kBlue);
         }},
        {10422, [](QPainter& p) { waveform(p, 1, 15, 8, 5, kBlue); }},
        {10421,
         [](QPainter& p) {
             p.setPen(inkPen(kInk, 1.0));
             p.setBrush(QColor(0xe3, 0xea, 0xf1));
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             // Five pins lie on an arc open at the bottom, where the small rectangle marks the
             // notch of the plug.
             const QPointF pins[] = {{4.5, 8}, {5.5, 5}, {8, 4}, {10.5, 5}, {11.5, 8}};
             for (const QPointF& pin : pins) p.drawEllipse(pin, 0.9, 0.9);
             p.drawRect(QRectF(7, 11.5, 2, 1.5));
         }},
        // Save: a disc.
        {165,
         [](QPainter& p) {
             p.setPen(inkPen(kInk, 0.8));
             p.setBrush(kBlue);
             p.drawRoundedRect(QRectF(2, 2, 12, 12), 1.2, 1.2);
             p.setBrush(kPaper);
             p.drawRect(QRectF(4.5, 2, 7, 4.5));
             p.setBrush(QColor(0xd5, 0xdb, 0xe1));
             p.drawRect(QRectF(4, 9, 8, 5));
         }},
        // Send to the notation program and to the guitar program.
        {493,
         [](QPainter& p) {
             page(p, QRectF(1, 1, 9, 12));
             staffLines(p, 2.5, 8.5, 4, 1.1, 5);
             p.setPen(inkPen(kGreen, 1.6));
             // The shaft ends at 13.5, inside the head that reaches from 12.5 to 15.5, so its
             // round cap does not stick out past the tip.
             p.drawLine(QPointF(8, 12), QPointF(13.5, 12));
             arrowHead(p, QPointF(15.5, 12), 0, 3, kGreen);
         }},
        {462,
         [](QPainter& p) {
             page(p, QRectF(1, 1, 9, 12));
             // Six lines, one for each string of a guitar, instead of the five of a staff.
             staffLines(p, 2.5, 8.5, 3.5, 1.4, 6, kGrey);
             p.setPen(inkPen(kInk, 0.7));
             p.drawText(QRectF(2, 6, 7, 5), Qt::AlignCenter, QStringLiteral("3"));
             p.setPen(inkPen(kGreen, 1.6));
             p.drawLine(QPointF(8, 12), QPointF(13.5, 12));
             arrowHead(p, QPointF(15.5, 12), 0, 3, kGreen);
         }},
        // Print: a printer.
        {464,
         [](QPainter& p) {
             page(p, QRectF(4, 1, 8, 6));
             p.setPen(inkPen(kInk, 0.8));
             p.setBrush(kGrey);
             p.drawRoundedRect(QRectF(1, 6, 14, 6), 1.2, 1.2);
             p.setBrush(kPaper);
             p.drawRect(QRectF(4, 10, 8, 5));
             p.setPen(Qt::NoPen);
             p.setBrush(kGreen);
             p.drawEllipse(QPointF(12.8, 8), 0.8, 0.8);
         }},
        // Transpose: a note between an up and a down arrow.
        {465,
         [](QPainter& p) {
             note(p, 5.5, 11, 0.9);
             p.setPen(inkPen(kBlue, 1.3));
             p.drawLine(QPointF(12, 3.5), QPointF(12, 7));
             p.drawLine(QPointF(12, 9), QPointF(12, 12.5));
             // Each head overlaps its shaft by 0.6 units: this one spans 1.5 to 4.1 and the shaft
             // starts at 3.5.
             arrowHead(p, QPointF(12, 1.5), -90, 2.6, kBlue);
             arrowHead(p, QPointF(12, 14.5), 90, 2.6, kBlue);
         }},
        // Rescore: a page with a circular arrow.
        {467,
         [](QPainter& p) {
             page(p, QRectF(1, 1, 9, 12));
             staffLines(p, 2.5, 8.5, 4, 1.1, 5);
             p.save();
             // Shrinks the turn arrow, whose centre is (8, 8), so that it lands at 5 + 8 * 0.65 =
             // 10.2 in both directions, over the lower right part of the page.
             p.translate(5, 5);
             p.scale(0.65, 0.65);
             turnArrow(p, true, 270);
             p.restore();
         }},
        // Delete page and delete score.
        {177,
         [](QPainter& p) {
             page(p, QRectF(2, 1, 10, 13));
             cross(p, QPointF(11, 11), 3, kRed);
         }},
        {178,
         [](QPainter& p) {
             page(p, QRectF(4, 1, 9, 11));
             page(p, QRectF(1.5, 3, 9, 11));
             // The cross comes last so that it lies over both pages.
             cross(p, QPointF(11, 11), 3, kRed);
         }},
        // Performance mode: a screen with a note.
        {502,
         [](QPainter& p) {
             p.setPen(inkPen(kInk, 0.9));
             p.setBrush(QColor(0xe3, 0xea, 0xf1));
             p.drawRoundedRect(QRectF(1, 2, 14, 10), 1, 1);
             p.drawLine(QPointF(8, 12), QPointF(8, 14));
             p.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
             note(p, 7, 9.5, 0.75, kBlue);
         }},
        // The score view window and the scanned page window.
        {kScoreViewIcon,
         [](QPainter& p) {
             page(p, QRectF(2.5, 1, 11, 14));
             staffLines(p, 4, 12, 4, 1.1, 5);
             note(p, 7, 12, 0.6, kBlue);
         }},
        {kScoreViewSmallIcon,
         [](QPainter& p) {
             page(p, QRectF(2.5, 1, 11, 14));
             staffLines(p, 4, 12, 4, 1.1, 5);
             note(p, 7, 12, 0.6, kBlue);
         }},
        {kScannedPageIcon,
         [](QPainter& p) {
             page(p, QRectF(2.5, 1, 11, 14));
             staffLines(p, 4, 12, 4, 1.1, 5, kGrey);
             p.setPen(inkPen(kGreen, 1.1));
             p.drawLine(QPointF(2, 10), QPointF(14, 10));
         }},
    };
    return table;
}

}  // namespace

// Returns the icon for a number, drawn on first request and then shared from the cache. An unknown
// number gives a null QIcon and is not cached, so the caller has to cope with an empty icon.
QIcon loadAppIcon(int resourceId) {
    static std::map<int, QIcon> cache;
    if (auto it = cache.find(resourceId); it != cache.end()) return it->second;
    const auto& table = drawings();
    auto it = table.find(resourceId);
    if (it == table.end()) return QIcon();
    QIcon icon;
    // Each size is drawn anew from the vector commands instead of being scaled from one bitmap,
    // which keeps lines crisp; Qt then picks the closest size for the place of use.
    for (int size : {16, 24, 32, 48}) icon.addPixmap(render(it->second, size));
    cache.emplace(resourceId, icon);
    return icon;
}

// Draws one exact size on every call, without the cache, so callers that paint often should keep
// the result. An unknown number or a size of zero or less gives a null pixmap.
QPixmap appIconPixmap(int resourceId, int pixels) {
    const auto& table = drawings();
    auto it = table.find(resourceId);
    if (it == table.end() || pixels <= 0) return QPixmap();
    return render(it->second, pixels);
}

// The numbers come out in ascending order, as the map keeps them, and the list is made only once.
const std::vector<int>& appIconIds() {
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (const auto& [id, draw] : drawings()) v.push_back(id);
        return v;
    }();
    return ids;
}

// Draws a barline sample on a short staff, in whole pixels and without smoothing. An index out of
// range gives a blank pixmap of the same size, not a null one, so a list of samples keeps its
// layout.
QPixmap barlineImage(int index) {
    QPixmap pm(25, 27);
    pm.fill(Qt::transparent);
    if (index < 0 || index >= kBarlineImageCount) return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The staff lines fall on the rows 7, 10, 13, 16 and 19, which leaves two free rows in each
    // space.
    const int top = 7, gap = 3, bottom = top + 4 * gap;
    // Staff lines; the coda gap leaves the middle of the staff empty.
    p.setPen(QPen(kGrey, 1));
    for (int i = 0; i < 5; ++i) {
        const int y = top + i * gap;
        if (index == 3) {
            p.drawLine(1, y, 8, y);
            p.drawLine(17, y, 24, y);
        } else {
            p.drawLine(1, y, 24, y);
        }
    }
    // The height includes both end rows: 19 - 7 + 1 = 13, so the bar covers the top and the bottom
    // line fully.
    auto thin = [&](int x) { p.fillRect(x, top, 1, bottom - top + 1, kInk); };
    auto thick = [&](int x) { p.fillRect(x, top, 3, bottom - top + 1, kInk); };
    // Fills the two middle spaces, rows 11 to 12 and 14 to 15, evenly above and below the centre
    // line on row 13.
    auto dots = [&](int x) {
        p.fillRect(x, top + gap + 1, 2, 2, kInk);
        p.fillRect(x, top + 2 * gap + 1, 2, 2, kInk);
    };
    // x is the left edge of each element. The image is 25 pixels wide with its centre column at
    // 12, and the end repeat is the exact mirror of the start repeat around it.
    switch (index) {
        case 0: thin(12); break;                                         // normal
        case 1: thin(10); thin(14); break;                               // double
        case 2: thin(9); thick(13); break;                               // final
        // The bars stand on the inner ends of the two staff pieces drawn above, so 8 and 17 must
        // change together with those.
        case 3: thin(8); thin(17); break;                                // gap for a coda
        case 4: thick(8); thin(13); dots(16); break;                     // start repeat
        case 5: dots(7); thin(11); thick(14); break;                     // end repeat
        // Symmetrical around column 12: the thick bar covers 11 to 13, the thin ones stand at 8
        // and 16, and the dots fill 4 to 5 and 19 to 20.
        case 6: dots(4); thin(8); thick(11); thin(16); dots(19); break;  // double repeat
    }
    return pm;
}

// Paints the start picture anew on each call. The gradient covers the whole pixmap, so no clearing
// is needed first.
QPixmap splashImage() {
    QPixmap pm(473, 384);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 384);
    sky.setColorAt(0, QColor(0x1d, 0x4f, 0x86));
    sky.setColorAt(1, QColor(0x0f, 0x27, 0x44));
    p.fillRect(pm.rect(), sky);

    // A staff across the picture, with a wave turning into notes.
    const qreal staffTop = 150, gap = 11;
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.2));
    for (int i = 0; i < 5; ++i) p.drawLine(QPointF(30, staffTop + i * gap), QPointF(443, staffTop + i * gap));
    QPainterPath wave;
    wave.moveTo(30, staffTop + 2 * gap);
    // t runs from 0 to 1 over 190 pixels. The first sine makes the swing grow and fade, the second
    // gives four and a half waves, so the curve leaves and rejoins the middle staff line at y 172.
    for (int x = 30; x <= 220; x += 2) {
        const qreal t = (x - 30) / 190.0;
        wave.lineTo(x, staffTop + 2 * gap - 26 * std::sin(t * M_PI) * std::sin(t * 9 * M_PI));
    }
    p.setPen(QPen(QColor(0x9f, 0xd3, 0xff), 2.0));
    p.drawPath(wave);
    p.save();
    p.translate(250, 0);
    // Note sizes and positions below are tripled. Only x was shifted, so a head at 61.0 lands at y
    // 183, the fourth staff line.
    p.scale(3.0, 3.0);
    // After tripling, the heads lie near 183, 172, 177.5 and 166.5: two lines and two spaces of
    // the staff. A change to staffTop or gap needs new values here.
    const qreal heads[] = {61.0, 57.3, 59.2, 55.5};
    // The heads are 45 pixels apart, from x 256 to 391, and so stay on the staff that ends at 443.
    for (int i = 0; i < 4; ++i) note(p, 2 + i * 15, heads[i], 1.3, Qt::white);
    p.restore();

    QFont title(QStringLiteral("Liberation Sans"));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 40, 473, 50), Qt::AlignCenter, QStringLiteral("Quillmark Cantorixon"));
    return pm;
}

QPixmap aboutImage() {
    QPixmap pm(486, 384);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 384);
    sky.setColorAt(0, QColor(0x1d, 0x4f, 0x86));
    sky.setColorAt(1, QColor(0x0f, 0x27, 0x44));
    p.fillRect(pm.rect(), sky);
    // The splash picture's staff with the wave turning into notes.
    const qreal staffTop = 150, gap = 11;
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.2));
    // The staff has equal margins of 36 pixels on both sides of the 486 pixel width.
    for (int i = 0; i < 5; ++i) p.drawLine(QPointF(36, staffTop + i * gap), QPointF(450, staffTop + i * gap));
    QPainterPath wave;
    wave.moveTo(36, staffTop + 2 * gap);
    // Everything from the wave to the notes stands 6 pixels further right than in the splash
    // picture; the heights are the same.
    for (int x = 36; x <= 226; x += 2) {
        const qreal t = (x - 36) / 190.0;
        wave.lineTo(x, staffTop + 2 * gap - 26 * std::sin(t * M_PI) * std::sin(t * 9 * M_PI));
    }
    p.setPen(QPen(QColor(0x9f, 0xd3, 0xff), 2.0));
    p.drawPath(wave);
    p.save();
    // As in the splash picture, the scale also triples the distance from the top edge, so the head
    // heights depend on staffTop and gap.
    p.translate(256, 0);
    p.scale(3.0, 3.0);
    const qreal heads[] = {61.0, 57.3, 59.2, 55.5};
    for (int i = 0; i < 4; ++i) note(p, 2 + i * 15, heads[i], 1.3, Qt::white);
    p.restore();
    QFont title(QStringLiteral("Liberation Sans"));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 40, 486, 50), Qt::AlignCenter, QStringLiteral("Quillmark Cantorixon"));
    // A darker band behind the version and copyright lines.
    p.fillRect(QRectF(0, 256, 486, 44), QColor(0, 0, 0, 70));
    return pm;
}

}  // namespace cx
