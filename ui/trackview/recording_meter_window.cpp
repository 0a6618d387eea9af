/*
 * Keeps one recording level meter in a floating tool window and draws its picture.
 * ensureRecordingMeterWindow has to run first, since showing, hiding and invalidating do nothing
 * without a window. A paint event locks the drawing state, makes the widget its draw target and
 * calls drawWindowToDib, which comes back to paintRecordingMeter. The window's place lives in one
 * shared placement record, read from the settings at creation and written back on hiding, closing
 * and destruction.
 */
#include "ui/trackview/recording_meter_window.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <mutex>

#include "Unicode/Utils/text_codec.h"
#include "common/ui_clock.h"
#include "ui/interface/tool_window.h"
#include "render/draw_context.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "render/view_fonts.h"
#include "render/window_painting.h"
#include "score/score_model.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/track_audio_settings.h"
#include "trackview/recording_meter.h"
#include "trackview/wave_view_port.h"

namespace cx {

namespace {

constexpr int kStringMeterTitle = 10367;

// Both pointers turn null by themselves when Qt destroys the objects, so testing them is enough to
// know whether the meter exists.
QPointer<ToolWindow> meterWindow;
QPointer<RecordingMeterView> meterView;
ToolWindowPlacement placement;

// 0xRRGGBB to the drawing state's 0x00BBGGRR.
std::uint32_t toColorRef(std::uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// The placement kept with the settings, both ways.
void placementFromSettings() {
    const TrackAudioSettings& s = trackAudioSettings();
    placement.xOffset = s.meterXOffset;
    placement.yOffset = s.meterYOffset;
    placement.width = s.meterWidth;
    placement.height = s.meterHeight;
    placement.corner = s.meterAnchor;
    // These three are fixed for the meter and have no setting, so placementToSettings does not
    // write them back.
    placement.alpha = 200;
    placement.resizable = true;
    placement.closeBox = true;
}
void placementToSettings() {
    TrackAudioSettings& s = trackAudioSettings();
    s.meterXOffset = placement.xOffset;
    s.meterYOffset = placement.yOffset;
    s.meterWidth = placement.width;
    s.meterHeight = placement.height;
    s.meterAnchor = placement.corner;
}

// A cross cast from the port interface to the widget behind it. It gives null when there is no
// port or the port is not a widget, so callers must test the result.
QWidget* waveViewWidget() { return dynamic_cast<QWidget*>(waveViewPort()); }

// Takes top and height measured downwards and negates both for the drawing state, whose y grows
// upwards. With top 10 and height 5, gdiFillRect gets -10 and -5.
void fill(DrawingState& drawing, int left, int top, int width, int height, std::uint32_t rgb) {
    setDrawColour(drawing, toColorRef(rgb));
    gdiFillRect(drawing, left, -top, width, -height);
}

}  // namespace

RecordingMeterView::RecordingMeterView(RenderState& rs, QWidget* parent) : QWidget(parent), rs_(rs) {
    setObjectName(QStringLiteral("CXMeterView"));
    // Qt does not erase the background of an opaque widget, so the paint has to cover the whole
    // area; paintRecordingMeter fills it before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    rs_.windowPaint.windows.recordingMeter = this;
}

RecordingMeterView::~RecordingMeterView() {
    // Cleared only while it still names this view, so a view registered later keeps its entry.
    if (rs_.windowPaint.windows.recordingMeter == this) rs_.windowPaint.windows.recordingMeter = nullptr;
}

void RecordingMeterView::paintEvent(QPaintEvent*) {
    // Taken first and so released last: the draw target, the context and the painter are all gone
    // before another thread can use the drawing state.
    std::lock_guard drawing(paintMutex(rs_.drawing));
    QPainter p(this);
    DrawContext dc(p);
    ScopedDrawTarget target(rs_.drawing, dc);
    drawWindowToDib(rs_, scoreModel(), this, 0, 0, dc, IntRect{0, 0, width(), height()});
}

void RecordingMeterView::keyPressEvent(QKeyEvent* event) {
    if (QWidget* view = waveViewWidget()) {
        // A fresh event is sent because the original is still being delivered here. The original
        // stays accepted and does not climb to the parent as well.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
        QCoreApplication::sendEvent(view, &copy);
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecordingMeterView::keyReleaseEvent(QKeyEvent* event) {
    if (QWidget* view = waveViewWidget()) {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
        QCoreApplication::sendEvent(view, &copy);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void RecordingMeterView::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // The press gave this view the focus through its click focus policy, so the focus is handed
    // back on release.
    if (QWidget* view = waveViewWidget()) view->setFocus(Qt::OtherFocusReason);
}

void ensureRecordingMeterWindow(RenderState& rs, QWidget* owner, QObject* endsWith) {
    if (meterWindow) return;
    // Must come before the window is created, which takes its place from this record.
    placementFromSettings();
    ToolWindow* window = createToolWindow(placement, PointerWindowRole::RecordingMeter, "CXMeter", kStringMeterTitle, owner);
    window->setContent(new RecordingMeterView(rs));
    meterWindow = window;
    meterView = static_cast<RecordingMeterView*>(window->content());
    // Closed by its own close box: the setting goes off.
    QObject::connect(window, &ToolWindow::closedByUser, [] {
        trackAudioSettings().displayMeterWindow = false;
        placementToSettings();
    });
    QObject::connect(window, &QObject::destroyed, [] { placementToSettings(); });
    // The window is the connection's context: if it dies before endsWith, the connection goes with
    // it and nothing is deleted twice.
    if (endsWith) QObject::connect(endsWith, &QObject::destroyed, window, [window] { delete window; });
}

void updateMeterTitle() {
    // Stored even when there is no window, so the state holds the current title in either case.
    recordingMeterState().title = recordingMeterTitle();
    if (meterWindow) {
        meterWindow->setWindowTitle(QString::fromStdString(recordingMeterState().title));
        meterWindow->update();
    }
}

void showRecordingMeter() {
    if (!trackAudioSettings().displayMeterWindow || !meterWindow || meterWindow->isVisible()) return;
    prepareRecordingMeter(getTimeCs());
    updateMeterTitle();
    const bool topmost = inputAssistantState().midiInputEnabled;
    // Changing a window flag hides a window that is showing, so this is done before show().
    meterWindow->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    meterWindow->show();
    meterWindow->raise();
    // Paints at once instead of waiting for the event loop.
    if (meterView) meterView->repaint();
}

int hideRecordingMeter() {
    if (!meterWindow || !meterWindow->isVisible()) return 0;
    meterWindow->hide();
    placementToSettings();
    return 1;
}

void invalidateRecordingMeter() {
    // update() only schedules a paint, so several levels arriving close together cost a single
    // one.
    if (meterView && meterWindow && meterWindow->isVisible()) meterView->update();
}

void paintRecordingMeter(RenderState& rs, int x0, int y0) {
    DrawContext* target = rs.drawing.drawDc;
    if (!target || !meterView) return;
    const int w = meterView->width(), h = meterView->height();
    // Drawn in a buffer of its own, copied in one step.
    BackBuffer buffer(rs, *target, x0, y0, IntRect{x0, y0, x0 + w, y0 + h});
    if (!buffer.ok()) return;
    DrawContext& dc = buffer.dc();
    // The picture is laid out from the meter's own corner, so x0 and y0 are added to each item as
    // it is drawn.
    const MeterPicture picture = computeRecordingMeter(w, h, getTimeCs());
    // The background and the level bars.
    fill(rs.drawing, x0, y0, w, h, picture.background);
    for (const MeterRect& bar : picture.bars) fill(rs.drawing, x0 + bar.left, y0 + bar.top, bar.width, bar.height, bar.colour);
    // Texts, when the font can be made.
    if (const FontHandle font = createViewFont(rs, QStringLiteral("Arial"), picture.fontSize, 0, 0, false, true, false)) {
        const FontHandle before = dc.selectFont(font);
        dc.transparentText = true;
        for (const MeterText& t : picture.texts) {
            dc.textColour = toColorRef(t.colour);
            dc.baselineAlignment = t.baseline;
            gdiTextOut(dc, x0 + t.x, y0 + t.y, utf8ToUtf16(t.text));
        }
        dc.baselineAlignment = false;
        dc.selectFont(before);
    }
    // The plug-in session's notes.
    DrawingState& s = rs.drawing;
    // Each note writes its weight into the shared fill alpha, so the former value is kept here and
    // put back after the loop.
    const std::uint8_t alpha = s.fillAlpha;
    for (const MeterNoteBar& note : picture.notes) {
        s.fillAlpha = static_cast<std::uint8_t>(note.weight);
        setDrawColour(s, toColorRef(note.rect.colour));
        // The bar is given by its negated bottom edge and a positive height. With y0 0, top 20 and
        // height 6 it starts at -26 and reaches up to -20, the band fill() would cover from -20
        // with height -6.
        fillShadedBar(s, x0 + note.rect.left, -(y0 + note.rect.top + note.rect.height), note.rect.width, note.rect.height,
                      note.pressed);
    }
    s.fillAlpha = alpha;
    // The picture goes to the window.
    buffer.finish();
}

ToolWindow* recordingMeterWindow() { return meterWindow.data(); }
RecordingMeterView* recordingMeterView() { return meterView.data(); }

}  // namespace cx
