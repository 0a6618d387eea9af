/*
 * Keeps the instrument training view in a tool window that is made on first use and then reused.
 * Resizes, wheel turns and scroll bar moves on the canvas end up in the shared
 * trainingWindowState(), which the layout and the bar are read back from. The canvas does not
 * paint its content itself: its paint event sets a drawing target and calls the program's window
 * painting. paintTrainingWindow then draws to that target, so it returns at once while there is no
 * canvas or no drawDc.
 */
#include "ui/engine/training_window_view.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "common/ui_state.h"
#include "ui/interface/qt_window_host.h"
#include "ui/interface/tool_window.h"
#include "ui/interface/view_helpers.h"
#include "engine/instruments/training_window.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "render/window_painting.h"
#include "score/score_model.h"

namespace cx {

namespace {

constexpr int kTitleText = 12335;
// One wheel notch up moves the list 48 units towards its start, hence the negative step.
constexpr int kWheelStep = -48;

// The QPointer turns null when Qt destroys the window, so the next toggle makes a new one instead
// of using a dead pointer.
QPointer<ToolWindow>& windowPointer() {
    static QPointer<ToolWindow> w;
    return w;
}
QPointer<TrainingCanvas>& canvasPointer() {
    static QPointer<TrainingCanvas> c;
    return c;
}

ToolWindowPlacement& trainingPlacement() {
    static ToolWindowPlacement p = [] {
        ToolWindowPlacement placement;
        placement.width = kTrainingWidth;
        placement.height = kTrainingHeight;
        placement.xOffset = 20;
        placement.yOffset = 20;
        placement.corner = kCornerTopLeft;
        placement.resizable = true;
        placement.closeBox = true;
        return placement;
    }();
    return p;
}

QColor colour(const TrainingColour& c) { return QColor(c.r, c.g, c.b); }

void makeWindow(RenderState& rs) {
    ToolWindow* w = createToolWindow(trainingPlacement(), PointerWindowRole::TrainingWindow, "CXInstrumentTraining",
                                     kTitleText, programMainWindow());
    auto* canvas = new TrainingCanvas(rs);
    w->setContent(canvas);
    rs.windowPaint.windows.trainingWindow = canvas;
    // The window is also the context object, so the connection ends with it.
    QObject::connect(w, &ToolWindow::closedByUser, w, [] { hideTrainingWindow(); });
    windowPointer() = w;
    canvasPointer() = canvas;
}

}  // namespace

TrainingCanvas::TrainingCanvas(RenderState& rs, QWidget* parent) : QWidget(parent), rs_(rs) {
    setObjectName(QStringLiteral("CXInstrumentTraining"));
    setFocusPolicy(Qt::ClickFocus);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        setTrainingScrollPosition(value);
        update();
    });
    syncScrollBar();
}

// Fits the bar to the canvas and copies the state's position into it. With a scroll range of 900
// and a height of 500 the maximum is 400; content shorter than the canvas gives 0.
void TrainingCanvas::syncScrollBar() {
    const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    scroll_->setGeometry(this->width() - width, 0, width, height());
    TrainingWindowState& s = trainingWindowState();
    s.clientHeight = height();
    // Without the blocker, setRange and setValue could emit valueChanged, which would write the
    // position back to the state and ask for another repaint.
    const QSignalBlocker block(scroll_);
    scroll_->setRange(0, std::max(0, trainingScrollRange() - height()));
    scroll_->setPageStep(std::max(1, height()));
    scroll_->setSingleStep(kTrainingRowHeight);
    scroll_->setValue(s.scrollPosition);
}

void TrainingCanvas::resizeEvent(QResizeEvent*) {
    syncScrollBar();
    update();
}

void TrainingCanvas::paintEvent(QPaintEvent* event) {
    // The lock is held for the whole paint, because the target set below belongs to the shared
    // drawing state.
    std::lock_guard lock(paintMutex(rs_.drawing));
    QPainter painter(this);
    DrawContext dc(painter);
    // The window painting draws into the state's drawing target.
    ScopedDrawTarget target(rs_.drawing, dc);
    const QRect r = event->rect();
    // QRect::right() is the last column inside the rectangle, so 1 is added for an exclusive edge:
    // 100 columns from 0 have right() 99 and pass 100.
    drawWindowToDib(rs_, scoreModel(), this, 0, 0, dc, IntRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
}

void TrainingCanvas::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) return;
    setTrainingScrollPosition(trainingWindowState().scrollPosition + kWheelStep * notches);
    syncScrollBar();
    update();
}

void TrainingCanvas::keyPressEvent(QKeyEvent* event) {
    // The window's keys are the wave view's.
    if (QWidget* view = widgetOf(pointerWindow(PointerWindowRole::WaveView))) {
        // sendEvent does not take ownership, so a copy on the stack is enough.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       static_cast<ushort>(event->count()));
        QApplication::sendEvent(view, &copy);
        return;
    }
    QWidget::keyPressEvent(event);
}

void paintTrainingWindow(RenderState& rs, int, int) {
    TrainingCanvas* canvas = canvasPointer();
    DrawContext* dc = rs.drawing.drawDc;
    if (!canvas || !dc) return;
    const TrainingPaintLayout layout = layoutTrainingWindow();
    const int width = canvas->width() - canvas->scrollBar()->width();
    // A side of 0 would make a null image that cannot be painted on, hence the minimum of 1.
    QImage image(std::max(1, width), std::max(1, canvas->height()), QImage::Format_RGB888);
    image.fill(colour(layout.background));
    {
        // The inner scope ends this painter before the finished image is drawn to the target.
        QPainter p(&image);
        QFont regular(QStringLiteral("Arial"));
        regular.setPointSize(10);
        QFont bold = regular;
        bold.setBold(true);
        for (const TrainingPaintItem& item : layout.items) {
            const int width = kTrainingColumnWidths[static_cast<std::size_t>(item.column)] - 2;
            const QString text = QString::fromStdString(item.text);
            // The names of the filter columns are shown whole; the list of
            // groups keeps its size and is cut at its column's edge.
            const QFont& font = item.bold ? bold : regular;
            p.setFont(item.column == kGroupsColumn ? font : fontFittingWidth(font, text, width, &image));
            p.setPen(colour(item.colour));
            p.drawText(QRect(item.x, item.y, width, kTrainingRowHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }
    dc->painter().drawImage(0, 0, image);
}

bool trainingWindowPointerEvent(const PointerEvent& event) {
    const bool right = event.buttonCode == kPointerRightPress;
    // The event's y changes sign on the way: -30 reaches the click handler as 30.
    trainingWindowClick(event.x, -event.y, right, isKeyDown(kKeyControl));
    if (TrainingCanvas* canvas = canvasPointer()) canvas->syncScrollBar();
    return true;
}

void toggleTrainingWindowView(RenderState& rs) {
    if (!windowPointer()) makeWindow(rs);
    ToolWindow* w = windowPointer();
    if (!w->isVisible()) {
        // Cleared first, so that toggleTrainingWindow() starts from a hidden window whatever the
        // flag held.
        trainingWindowState().visible = false;
        toggleTrainingWindow();
        w->setWindowTitle(QString::fromStdString(trainingWindowTitle()));
        if (TrainingCanvas* canvas = canvasPointer()) canvas->repaint();
        // Has to be set before show(), so that the window appears without taking the activation
        // from the current one.
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->show();
        w->raise();
        return;
    }
    toggleTrainingWindow();
}

void hideTrainingWindowView() {
    // Before the window is made there is nothing to hide, but the state is still reset below.
    if (ToolWindow* w = windowPointer()) w->hide();
    hideTrainingWindow();
}

ToolWindow* trainingToolWindow() { return windowPointer(); }
TrainingCanvas* trainingCanvas() { return canvasPointer(); }

}  // namespace cx
