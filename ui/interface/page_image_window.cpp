/*
 * Paints the page strip and the two tool window canvases through one shared painter, one at a time
 * under the drawing mutex. Each widget enters its pointer in the painted windows of the render
 * state when it is made and takes it out when it goes, so that state must outlive the widgets. A
 * tool window's placement is copied from the settings before the window is built and copied back
 * when it is destroyed; in between, the static placement is the working copy. Visibility is
 * separate: windows are built hidden, and showScoreToolWindows applies the settings.
 */
#include "ui/interface/page_image_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <mutex>

#include "common/app_settings.h"
#include "interface/press_hold.h"
#include "interface/tool_window_procedures.h"
#include "ui/interface/pointer_event_filter.h"
#include "ui/interface/qt_window_host.h"
#include "render/draw_context.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "render/window_painting.h"
#include "score/score_model.h"

namespace cx {

namespace {

constexpr int kDetailTitle = 5;
constexpr int kRhythmErrorTitle = 12;

// QRect's right and bottom are the last pixels inside, so 1 is added to get edges just outside. A
// rectangle at x 10 with width 20 has right() 29 and gives 30.
IntRect paintArea(const QPaintEvent* event) {
    const QRect r = event->rect();
    return IntRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// Paints a window through the window painter under the drawing mutex.
void paintThroughPainter(RenderState& rs, QWidget* window, QPaintEvent* event, int originX, int originY) {
    // Declared before the painter, so it is destroyed after it: painting on the widget has ended
    // by the time the mutex is released.
    std::lock_guard lock(paintMutex(rs.drawing));
    QPainter painter(window);
    DrawContext dc(painter);
    drawWindowToDib(rs, scoreModel(), window, originX, originY, dc, paintArea(event));
}

// Overwrites the whole kept placement at each creation. Opacity, resizing and the close box are
// fixed here and do not come from the settings.
void loadDetail(ToolWindowPlacement& p) {
    const AppSettings& s = appSettings();
    p.xOffset = s.detailXOffset;
    p.yOffset = s.detailYOffset;
    p.corner = s.detailAnchor;
    p.width = s.detailWidth;
    p.height = s.detailHeight;
    p.alpha = 255;
    p.resizable = true;
    p.closeBox = true;
}

// The five values read here are the ones the destroyed handler below writes back; a further kept
// value has to be added in both places.
void loadRhythmError(ToolWindowPlacement& p) {
    const AppSettings& s = appSettings();
    p.xOffset = s.rhythmErrorsXOffset;
    p.yOffset = s.rhythmErrorsYOffset;
    p.corner = s.rhythmErrorsAnchor;
    p.width = s.rhythmErrorsWidth;
    p.height = s.rhythmErrorsHeight;
    p.alpha = 255;
    p.resizable = true;
    p.closeBox = true;
}

// The placement is captured by reference and used when the window is destroyed, so it must outlive
// the window, as the static placements do. Any role other than Detail is treated as the rhythm
// error window.
ToolWindow* makeScoreToolWindow(RenderState& rs, ToolWindowPlacement& placement, PointerWindowRole role,
                                const char* className, int title, QWidget* owner) {
    ToolWindow* window = createToolWindow(placement, role, className, title, owner);
    auto* canvas = new ToolWindowCanvas(rs);
    window->setContent(canvas);
    PaintedWindows& painted = rs.windowPaint.windows;
    (role == PointerWindowRole::Detail ? painted.detail : painted.rhythmError) = canvas;
    // The canvas is already being destroyed here, so its pointer is only compared, never followed.
    // The comparison keeps an old canvas from clearing the slot of a newer one.
    QObject::connect(canvas, &QObject::destroyed, [&painted, role, canvas] {
        QWidget*& slot = role == PointerWindowRole::Detail ? painted.detail : painted.rhythmError;
        if (slot == canvas) slot = nullptr;
    });
    QObject::connect(window, &ToolWindow::closedByUser, window, [window, role] {
        // The close box: the window is no longer to be shown.
        endPressHold();
        // The toggle returns the new shown state, and the window is made to match it.
        if (toggleToolWindowShown(role)) window->show();
        else window->hide();
    });
    // By the time this signal is sent the ToolWindow part of the object is gone, so the values are
    // taken from the placement and not from the window.
    QObject::connect(window, &QObject::destroyed, [role, &placement] {
        AppSettings& s = appSettings();
        if (role == PointerWindowRole::Detail) {
            s.detailXOffset = placement.xOffset;
            s.detailYOffset = placement.yOffset;
            s.detailAnchor = placement.corner;
            s.detailWidth = placement.width;
            s.detailHeight = placement.height;
        } else {
            s.rhythmErrorsXOffset = placement.xOffset;
            s.rhythmErrorsYOffset = placement.yOffset;
            s.rhythmErrorsAnchor = placement.corner;
            s.rhythmErrorsWidth = placement.width;
            s.rhythmErrorsHeight = placement.height;
        }
    });
    window->hide();
    return window;
}

}  // namespace

// ---------------------------------------------------------------- "OutImage"

PageImagePane::PageImagePane(RenderState& rs, std::function<int()> scrollX, QWidget* parent)
    : QWidget(parent), rs_(rs), scrollX_(std::move(scrollX)) {
    setObjectName(QStringLiteral("OutImage"));
    // Qt does not erase the background of an opaque widget, so painting has to cover the exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    rs_.windowPaint.windows.outImagePane = this;
    // Presses become the page-image strip's events; it begins no drag.
    installPointerDispatch(this, PointerWindowRole::PageImage, {.pressHold = false});
}

// Both registrations are cleared only if they still name this pane. A new pane may be built before
// the old one goes, and its entries must stay.
PageImagePane::~PageImagePane() {
    PaintedWindows& w = rs_.windowPaint.windows;
    if (w.outImagePane == this) w.outImagePane = nullptr;
    if (pointerWindow(PointerWindowRole::PageImage) == windowRef(this))
        setPointerWindow(PointerWindowRole::PageImage, kNoWindow);
}

void PageImagePane::paintEvent(QPaintEvent* event) {
    // Scrolling right moves the origin left: at scroll position 40 the x origin is 1 - 40 = -39.
    // Without a scroll function it is 1.
    paintThroughPainter(rs_, this, event, 1 - (scrollX_ ? scrollX_() : 0), 1);
}

void PageImagePane::mouseMoveEvent(QMouseEvent* event) {
    // The view's own cursor shows over the strip.
    if (const auto cursor = restoreViewCursor(rs_.drawing)) setCursor(*cursor);
    QWidget::mouseMoveEvent(event);
}

// ---------------------------------------------------------------- tool windows

ToolWindowCanvas::ToolWindowCanvas(RenderState& rs, QWidget* parent) : QWidget(parent), rs_(rs) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ToolWindowCanvas::paintEvent(QPaintEvent* event) {
    {
        // The window's background first: a window the painter draws nothing
        // on shows its face.
        QPainter p(this);
        // This painter must end before paintThroughPainter opens its own, since Qt allows one
        // active painter on a widget at a time; the inner block sees to that.
        p.fillRect(event->rect(), palette().color(QPalette::Window));
    }
    paintThroughPainter(rs_, this, event, 0, 0);
}

ToolWindowPlacement& detailPlacement() {
    static ToolWindowPlacement placement;
    return placement;
}

ToolWindowPlacement& rhythmErrorPlacement() {
    static ToolWindowPlacement placement;
    return placement;
}

ToolWindow* createDetailWindow(RenderState& rs, QWidget* owner) {
    ToolWindowPlacement& p = detailPlacement();
    // Loaded before the window is built, because createToolWindow is handed this placement.
    loadDetail(p);
    return makeScoreToolWindow(rs, p, PointerWindowRole::Detail, "Detail", kDetailTitle, owner);
}

ToolWindow* createRhythmErrorWindow(RenderState& rs, QWidget* owner) {
    ToolWindowPlacement& p = rhythmErrorPlacement();
    loadRhythmError(p);
    return makeScoreToolWindow(rs, p, PointerWindowRole::RhythmError, "RhythmError", kRhythmErrorTitle, owner);
}

void showScoreToolWindows(bool pageImageShown) {
    const AppSettings& s = appSettings();
    // A window that does not exist is skipped. The page image only matters to the detail window;
    // the rhythm error window follows its setting alone.
    if (ToolWindow* w = toolWindowOf(PointerWindowRole::Detail)) w->setVisible(s.viewFullDetail && pageImageShown);
    if (ToolWindow* w = toolWindowOf(PointerWindowRole::RhythmError)) w->setVisible(s.viewRhythmErrors);
}

// Leaves the settings as they are, so a later showScoreToolWindows can bring back the windows that
// were shown.
void hideScoreToolWindows() {
    for (PointerWindowRole role : {PointerWindowRole::Detail, PointerWindowRole::RhythmError}) {
        if (ToolWindow* w = toolWindowOf(role)) w->hide();
    }
}

}  // namespace cx
