#include "ui/engine/definitions_window.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

// The definitions name their per-semitone records "slots", which Qt keeps
// as a keyword; this file uses no Qt keywords.
#undef slots

#include "common/dialog_placement.h"
#include "common/string_table.h"
#include "engine/instruments/definitions_display.h"
#include "engine/instruments/instrument_definition.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "trackview/wave_view_geometry.h"
#include "ui/interface/qt_window_host.h"
#include "ui/interface/view_helpers.h"

namespace cx {

namespace {

constexpr int kTitleText = 12334;
constexpr int kFirstRowY = kDefinitionsFirstRowY;
constexpr int kRowHeight = kDefinitionsRowHeight;
constexpr int kColumnWidth = kDefinitionsColumnWidth;
constexpr int kFirstColumnX = kDefinitionsFirstColumnX;
constexpr int kNoteBarWidth = 61;
constexpr int kLevelBarWidth = 20;
// The smallest pixel size a row's text is made before it is narrowed.
constexpr int kSmallestTextPixels = 8;

const QColor kBackground(255, 255, 255);
const QColor kHeaderStrip(212, 208, 200);
const QColor kOddBand(236, 240, 250);
const QColor kText(0, 0, 0);
const QColor kDimText(150, 150, 150);
const QColor kGrid(200, 200, 210);

QPointer<InstrumentDefinitionsWindow>& window() {
    static QPointer<InstrumentDefinitionsWindow> w;
    return w;
}

// The window the definitions stay in front of: the dialog that has the
// program waiting (the recorder, whose buttons open them), which would
// otherwise keep them from taking clicks, else the main window.
QWidget* ownerWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return programMainWindow();
}

// Centred over the main window, inside the work area of its screen.
void placeOverMainWindow(QWidget* w) {
    const QWidget* frame = programMainWindow();
    if (!frame) return;
    const QRect f = frame->frameGeometry();
    const int left = f.left() + (f.width() - w->width()) / 2, top = f.top() + (f.height() - w->height()) / 2;
    PlacementRect placed{left, top, left + w->width(), top + w->height()};
    if (const QScreen* screen = frame->screen()) {
        const QRect a = screen->availableGeometry();
        placed = keepInsideWorkArea(placed, {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()});
    }
    w->move(placed.left, placed.top);
}

// A level relative to the sample's total as a bar colour: deeper blue for
// a larger share.
QColor levelColour(std::uint32_t level, std::uint32_t total) {
    const double share = total > 0 ? std::min(1.0, static_cast<double>(level) / static_cast<double>(total) * 4.0) : 0.0;
    const int v = static_cast<int>(230 - 200 * share);
    return QColor(v, v, 255);
}

// The name of the first pitch whose frequency for the definition's A lies
// within 0.01 Hz of the harmonic's semitone frequency.
QString harmonicPitchName(float nominal, float middleA) {
    for (int p = 0; p < 128; ++p)
        if (std::abs(pitchToFrequency(static_cast<std::uint32_t>(p), middleA) - nominal) < 0.01f)
            return QString::fromStdString(pitchNoteName(p, 0, true));
    return {};
}

// A text at its fixed place (baseline y), made smaller and if need be
// narrower so that its ink ends within its room, before the next text's
// place.
void drawFitted(QPainter& p, DefinitionsTextPlace place, int y, const QString& text) {
    const QFont font = p.font();
    const auto width = [&](const QFont& f) {
        const QFontMetrics metrics(f, p.device());
        return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1);
    };
    const TextFit fit = fitTextToRoom(font.pixelSize(), width(font), place.room, kSmallestTextPixels);
    QFont fitted = font;
    fitted.setPixelSize(fit.pixelSize);
    const int drawn = width(fitted);
    const double narrowed = drawn > place.room && drawn > 0 ? static_cast<double>(place.room) / drawn : 1.0;
    p.save();
    p.setFont(fitted);
    p.translate(place.x, y);
    p.scale(std::min(fit.horizontalScale, narrowed), 1.0);
    p.drawText(0, 0, text);
    p.restore();
}

void drawHarmonic(QPainter& p, const SampleHarmonic& h, std::uint32_t total, float middleA, int harmonic, int y) {
    const int column = kFirstColumnX + kColumnWidth * harmonic;
    p.setPen(kText);
    drawFitted(p, definitionsTextPlace(DefinitionsRowText::Frequency, harmonic), y,
               QString::asprintf("%.0fHz", static_cast<double>(h.frequency)));
    drawFitted(p, definitionsTextPlace(DefinitionsRowText::PitchName, harmonic), y,
               harmonicPitchName(h.nominalFrequency, middleA));
    // The part of the note in which the harmonic sounds.
    const int from = column + h.startFraction * kNoteBarWidth / 255;
    const int to = column + h.endFraction * kNoteBarWidth / 255;
    p.fillRect(QRect(from, y + 3, std::max(1, to - from), 3), QColor(40, 120, 40));
    // Attack, sustain and release levels.
    const std::uint32_t levels[3] = {h.attackLevel, h.sustainLevel, h.releaseLevel};
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRect(column + i * (kLevelBarWidth + 1), y + 8, kLevelBarWidth, 5), levelColour(levels[i], total));
    // Tremolo and vibrato marks, their pen width from bits 1 to 3, above the
    // row's texts even at their widest pen.
    auto mark = [&](std::uint8_t regularity, int dx, const QColor& colour) {
        if (!(regularity & 0x10)) return;
        p.setPen(QPen(colour, std::max(2, (regularity >> 1) & 7)));
        p.drawLine(column + dx, y - 13, column + dx + 4, y - 17);
        p.drawLine(column + dx + 4, y - 17, column + dx + 8, y - 13);
    };
    mark(h.tremoloRegularity, 40, QColor(200, 90, 0));
    mark(h.vibratoRegularity, 50, QColor(150, 0, 150));
    // Onset nibbles (upward and downward spread, lower energy) and the
    // attack and release shapes as short strokes, below the row's texts
    // (whose line the next column's frequency shares).
    p.setPen(QPen(QColor(90, 90, 90), 1));
    const int up = (h.onsetA >> 4) & 15;
    const int down = h.onsetB & 15;
    const int lower = (h.onsetB >> 4) & 15;
    const int strokeBase = y + 18;
    p.drawLine(column + 62, strokeBase, column + 62, strokeBase - up);
    p.drawLine(column + 64, strokeBase - 15, column + 64, strokeBase - 15 + down);
    p.drawLine(column + 66, strokeBase, column + 66, strokeBase - lower);
    const int attack = (h.attackShape >> 4) & 15;
    const int release = static_cast<int>(h.releaseShape & 0xFF) & 15;
    p.drawLine(column, y + 15, column + attack, y + 15 - attack / 2);
    p.drawLine(column + kNoteBarWidth - release, y + 15 - release / 2, column + kNoteBarWidth, y + 15);
}

}  // namespace

InstrumentDefinitionsWindow::InstrumentDefinitionsWindow(RenderState& rs, QWidget* parent)
    : QAbstractScrollArea(parent), rs_(rs) {
    setObjectName(QStringLiteral("CXInst"));
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(loadResString(kTitleText)));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DefinitionsDisplayState& s = definitionsDisplayState();
    s.open = true;
    s.horizontalScroll = 0;
    s.verticalScroll = 0;
    resize(kDefinitionsWindowWidth, kDefinitionsWindowHeight);
    updateScrollBars();
}

InstrumentDefinitionsWindow::~InstrumentDefinitionsWindow() { definitionsDisplayState().open = false; }

void InstrumentDefinitionsWindow::updateScrollBars() {
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, kDefinitionsHorizontalRange);
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    horizontalScrollBar()->setSingleStep(kDefinitionsScrollLine);
    verticalScrollBar()->setRange(0, kDefinitionsVerticalRange);
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    verticalScrollBar()->setSingleStep(kDefinitionsScrollLine);
}

void InstrumentDefinitionsWindow::resizeEvent(QResizeEvent* event) {
    updateScrollBars();
    QAbstractScrollArea::resizeEvent(event);
}

void InstrumentDefinitionsWindow::scrollContentsBy(int, int) {
    DefinitionsDisplayState& s = definitionsDisplayState();
    s.horizontalScroll = horizontalScrollBar()->value();
    s.verticalScroll = verticalScrollBar()->value();
    viewport()->update();
}

void InstrumentDefinitionsWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    // The header strip lies at the top of the content.
    const DefinitionsDisplayState& s = definitionsDisplayState();
    if (definitionsWindowClick(at.x() + s.horizontalScroll, at.y() + s.verticalScroll)) {
        raise();
        activateWindow();
    }
    viewport()->update();
}

void InstrumentDefinitionsWindow::paintEvent(QPaintEvent*) {
    std::lock_guard lock(paintMutex(rs_.drawing));
    QPainter painter(viewport());
    paintContent(painter);
}

void InstrumentDefinitionsWindow::paintContent(QPainter& p) const {
    const DefinitionsDisplayState& s = definitionsDisplayState();
    const QSize view = viewport()->size();
    p.fillRect(QRect(QPoint(0, 0), view), kBackground);
    p.save();
    p.translate(-s.horizontalScroll, -s.verticalScroll);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    p.setFont(font);
    p.fillRect(QRect(0, 0, kDefinitionsHorizontalRange + view.width(), kDefinitionsHeaderHeight), kHeaderStrip);

    const InstrumentDefinitionSet& set = instrumentDefinitions();
    const std::size_t shown = instrumentDefinitionsState().shownIndex;
    const InstrumentDefinition* d = shown < set.count() ? set.definitions[shown].get() : nullptr;

    // The grid.
    if (d) {
        int row = 0;
        for (std::size_t i = 0; i < d->slots.size(); ++i) {
            const NoteSlot& slot = d->slots[i];
            const int samples = std::min<int>(slot.sampleCount, 2);
            const int semitone = d->lowestSemitone + static_cast<int>(i);
            if (semitone % 2 == 1 && samples > 0)
                p.fillRect(QRect(0, kFirstRowY + kRowHeight * row + 16, kDefinitionsHorizontalRange + view.width(),
                                 kRowHeight * samples),
                           kOddBand);
            for (int k = 0; k < samples; ++k) {
                const NoteSample* sample = slot.samples[static_cast<std::size_t>(k)].get();
                const int y = kFirstRowY + kRowHeight * (row + 1);
                if (k == 0) {
                    p.setPen(kText);
                    drawFitted(p, definitionsTextPlace(DefinitionsRowText::Number), y, QString::number(i + 1));
                    drawFitted(p, definitionsTextPlace(DefinitionsRowText::NoteName), y,
                               QString::fromStdString(pitchNoteName(semitone, 0, true)));
                }
                if (sample)
                    for (int h = 0; h < sample->harmonicCount && h < kMaxSampleHarmonics; ++h)
                        drawHarmonic(p, sample->harmonics[static_cast<std::size_t>(h)], sample->totalAmplitude,
                                     d->middleA, h, y);
                ++row;
            }
        }
        p.setPen(kGrid);
        const int bottom = kFirstRowY + kRowHeight * (row + 1) + 16;
        for (int x = 44; x <= 1132; x += kColumnWidth) p.drawLine(x, kDefinitionsHeaderHeight, x, bottom);
    }

    // The header lines.
    p.fillRect(QRect(0, 17, kDefinitionsHorizontalRange + view.width(), 36), kBackground);
    p.setPen(kText);
    p.drawText(2, 30, QString::fromStdString(definitionsHeaderLine()));
    if (d) p.drawText(2, 48, QString::fromStdString(definitionsSummaryLine()));

    // The header buttons.
    const std::pair<DefinitionsHeaderButton, std::pair<int, const char*>> buttons[] = {
        {DefinitionsHeaderButton::Previous, {4, "<<<"}},
        {DefinitionsHeaderButton::Next, {36, ">>>"}},
        {DefinitionsHeaderButton::DeleteOne, {100, "del"}},
        {DefinitionsHeaderButton::DeleteAll, {132, "DEL"}}};
    for (const auto& [button, place] : buttons) {
        p.setPen(definitionsButtonDimmed(button) ? kDimText : kText);
        p.drawText(QRect(place.first, 1, 28, 14), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(place.second));
    }
    p.restore();
}

void showInstrumentDefinitionsWindow(RenderState& rs) {
    QWidget* owner = ownerWindow();
    InstrumentDefinitionsWindow* w = window();
    if (w && w->parentWidget() != owner) {
        // Opened again from another window (the recorder, which keeps the
        // rest of the program waiting): it goes in front of that one.
        w->setParent(owner, w->windowFlags());
        placeOverMainWindow(w);
    }
    if (!w) {
        std::size_t& shown = instrumentDefinitionsState().shownIndex;
        if (shown >= instrumentDefinitions().count()) shown = 0;
        w = new InstrumentDefinitionsWindow(rs, owner);
        window() = w;
        placeOverMainWindow(w);
    }
    w->show();
    w->raise();
    w->activateWindow();
    w->setFocus();
    w->viewport()->update();
}

InstrumentDefinitionsWindow* instrumentDefinitionsWindow() { return window(); }

}  // namespace cx
