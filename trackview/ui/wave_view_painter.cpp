#include "trackview/ui/wave_view_painter.h"

#include <QPainter>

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

void drawLine(QPainter& p, const PitchMapping& at, const PaneLine& l) {
    QPen pen(colourOf(l.colour, l.alpha));
    pen.setWidth(0);
    pen.setStyle(l.dotted ? Qt::DotLine : Qt::SolidLine);
    p.setPen(pen);
    p.drawLine(at(l.x1, l.y1), at(l.x2, l.y2));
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
                    QPen pen(colourOf(s.outline.colour, s.outline.alpha));
                    pen.setWidth(0);
                    p.setPen(pen);
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(QRect(at(s.outline.left, s.outline.top), QSize(s.outline.width, s.outline.height)));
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
