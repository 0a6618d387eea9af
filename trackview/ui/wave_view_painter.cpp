#include "trackview/ui/wave_view_painter.h"

#include <QPainter>
#include <algorithm>

#include "trackview/pitch_pane_lines.h"

namespace cx {

namespace {

namespace colours = wave_view_colours;

QColor colourOf(std::uint32_t rgb, int alpha = 255) {
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF), alpha);
}

// Content coordinates of the pitch pane to its buffer.
struct PitchMapping {
    const PaintFrame& f;
    QPoint operator()(int x, int y) const { return {f.pitchBufferX(x), f.pitchBufferY(y)}; }
};

// The lines of the pitch pane are vertical or horizontal 1-pixel lines:
// they are filled as rectangles (a cosmetic pen with translucency is far
// slower), dotted ones one pixel in two.
void drawLine(QPainter& p, const PitchMapping& at, const PaneLine& l) {
    const QPoint a = at(l.x1, l.y1), b = at(l.x2, l.y2);
    const QColor colour = colourOf(l.colour, l.alpha);
    const int left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const int top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    if (!l.dotted) {
        p.fillRect(QRect(left, top, right - left + 1, bottom - top + 1), colour);
        return;
    }
    if (left == right) {
        for (int y = top; y <= bottom; y += 2) p.fillRect(QRect(left, y, 1, 1), colour);
    } else {
        for (int x = left; x <= right; x += 2) p.fillRect(QRect(x, top, 1, 1), colour);
    }
}

// A 1-pixel outline around a rectangle of width + 1 by height + 1 pixels.
void drawOutline(QPainter& p, QRect r, const QColor& colour) {
    const int w = r.width() + 1, h = r.height() + 1;
    p.fillRect(QRect(r.left(), r.top(), w, 1), colour);
    if (h > 1) p.fillRect(QRect(r.left(), r.top() + h - 1, w, 1), colour);
    if (h > 2) {
        p.fillRect(QRect(r.left(), r.top() + 1, 1, h - 2), colour);
        p.fillRect(QRect(r.left() + w - 1, r.top() + 1, 1, h - 2), colour);
    }
}

}  // namespace

void paintPitchPane(const PaintFrame& f, QImage& image) {
    // Beyond the time axis and around the panes lies the frame colour.
    image.fill(colourOf(colours::kFrameBlue));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const PitchMapping at{f};
    const PitchPaneLines lines = computePitchPaneLines(f);
    for (PitchPaneStep step : pitchPaneOrder()) {
        switch (step) {
            case PitchPaneStep::Background: {
                const PaneRect& b = lines.background;
                p.fillRect(QRect(at(b.left, b.top), QSize(b.width, b.height)), colourOf(b.colour));
                break;
            }
            case PitchPaneStep::BarAndBeatLines:
                for (const PaneLine& l : lines.beatLines) drawLine(p, at, l);
                if (lines.hasFirstBarLine) drawLine(p, at, lines.firstBarLine);
                for (const PaneLine& l : lines.barlines) drawLine(p, at, l);
                break;
            case PitchPaneStep::ChromaticLines:
                for (const PaneLine& l : lines.chromaticLines) drawLine(p, at, l);
                break;
            case PitchPaneStep::DiatonicStaffLines:
                for (const StaffLineShape& s : lines.staffLines) {
                    drawOutline(p, QRect(at(s.outline.left, s.outline.top), QSize(s.outline.width, s.outline.height)),
                                colourOf(s.outline.colour, s.outline.alpha));
                    p.fillRect(QRect(at(s.fill.left, s.fill.top), QSize(s.fill.width, s.fill.height)),
                               colourOf(s.fill.colour, s.fill.alpha));
                }
                break;
            default:
                // The notes, the headers, the cursors, the strips and the
                // frame are drawn by their own steps.
                break;
        }
    }
}

void paintTrackPane(const PaintFrame& f, QImage& image) {
    (void)f;
    image.fill(colourOf(colours::kTrackPaneBackground));
}

void paintStatusStrip(const PaintFrame& f, QImage& image) {
    (void)f;
    image.fill(Qt::black);
}

}  // namespace cx
