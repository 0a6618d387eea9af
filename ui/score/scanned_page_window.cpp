/*
 * Shows the scanned page in a document window: a toolbar above a drawing area with scroll bars.
 * The scroll position is kept in the shared record for this view, not in the widgets; keys, wheel
 * and bars all change it through setViewScrollPosition, and painting reads it back. The window
 * makes itself the scanned page's host and its client the painted window. forgetHost withdraws
 * both, and is reached from the close event, the area's destroy request and the destructor.
 */
#include "ui/score/scanned_page_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "interface/button_bar.h"
#include "interface/pointer_dispatch.h"
#include "interface/view_windows.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/option_controls_qt.h"
#include "ui/interface/pointer_event_filter.h"
#include "ui/interface/qt_window_host.h"
#include "ui/interface/view_helpers.h"
#include "ui/interface/view_scroll_area.h"
#include "ui/interface/toolbar_layouts.h"
#include "render/drawing_state.h"
#include "render/window_painting.h"
#include "pageimage/scanned_page_state.h"
#include "render/render_state.h"
#include "score/score_model.h"
#include "ui/score/zoom_box_window.h"

namespace cx {

namespace {

constexpr int kLineStep = 16;
// Three line steps for each notch of the wheel.
constexpr int kWheelStep = 48;
constexpr double kZoomInFactor = 4.0 / 3.0;
constexpr double kZoomOutFactor = 0.75;

}  // namespace

// ---------------------------------------------------------------- the client

ScannedPageClient::ScannedPageClient(RenderState& rs, QWidget* parent) : QWidget(parent), rs_(rs) {
    setObjectName(QStringLiteral("Scanned"));
    // Qt does not clear the background before a paint, so the drawing has to cover the area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The shared paint state holds a plain pointer to this widget; the owning window takes it back
    // in forgetHost.
    rs_.windowPaint.windows.scannedPage = this;
    // Presses, moves and holds go to the program's pointer dispatch, with
    // the horizontal scroll added to x.
    PointerDispatchOptions options;
    // A function rather than a number, so that the scroll is read when it is needed and not fixed
    // at the time of installation.
    options.scrollX = [this] { return scrollX(); };
    installPointerDispatch(this, PointerWindowRole::ScannedPage, std::move(options));
}

int ScannedPageClient::scrollX() const { return viewWindowRecord(ViewKind::ScannedPage).scrollX; }

int ScannedPageClient::scrollY() const { return viewWindowRecord(ViewKind::ScannedPage).scrollY; }

// Moves relative to the recorded position: from x 40 a dx of -16 asks for 24. No limit is applied
// here.
void ScannedPageClient::scrollBy(int dx, int dy) {
    setViewScrollPosition(ViewKind::ScannedPage, scrollX() + dx, scrollY() + dy);
}

void ScannedPageClient::paintEvent(QPaintEvent* event) {
    // The drawing state is shared, so the lock is taken first and, being declared first, is
    // released last, after the painter has ended.
    std::lock_guard lock(paintMutex(rs_.drawing));
    QPainter painter(this);
    DrawContext dc(painter);
    // The view's own geometry (its border, toolbar margin and scroll) with
    // the painter as the shared drawing target.
    ViewDraw draw;
    // When the drawing cannot begin, nothing is painted and endViewDraw is not called; it belongs
    // only to a begin that succeeded.
    if (!beginViewDraw(rs_, this, dc, draw, 1, kViewToolbarMargin, scrollX(), scrollY())) return;
    const QRect r = event->rect();
    // QRect's right and bottom are the last pixels inside, while the paint rectangle ends one past
    // them: 100 pixels from 0 have right 99 and give 100.
    const IntRect paint{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    // The page's origin moves against the scroll: with scroll 30 and 50 it is drawn from x -29 and
    // y -50.
    drawWindowToDib(rs_, scoreModel(), this, 1 - draw.geometry.scrollX, -draw.geometry.scrollY, dc, paint);
    endViewDraw(rs_, draw);
}

void ScannedPageClient::wheelEvent(QWheelEvent* event) {
    // Whole notches only: an angle of 240 gives 2, while 60 gives 0 and the event is left to the
    // parent.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // Towards the user zooms in, away from the user out, as in the score view.
        for (int i = 0; i < std::abs(notches); ++i) zoomPageView(notches < 0 ? kZoomInFactor : kZoomOutFactor);
    } else {
        // Turning away from the user gives positive notches and must lower the scroll position: 2
        // notches give -96. With Shift the same distance goes sideways.
        const int distance = notches * -kWheelStep;
        if (event->modifiers() & Qt::ShiftModifier) scrollBy(distance, 0);
        else scrollBy(0, distance);
    }
    event->accept();
}

void ScannedPageClient::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Down: scrollBy(0, kLineStep); break;
        case Qt::Key_Up: scrollBy(0, -kLineStep); break;
        case Qt::Key_Right: scrollBy(kLineStep, 0); break;
        case Qt::Key_Left: scrollBy(-kLineStep, 0); break;
        // A page is the height of the view, and at least one pixel, so the key still moves when
        // the view has no height.
        case Qt::Key_PageDown: scrollBy(0, std::max(1, height())); break;
        case Qt::Key_PageUp: scrollBy(0, -std::max(1, height())); break;
        // Returns before the accept below, so keys not used here keep Qt's normal handling.
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void ScannedPageClient::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resizes can arrive while the window is being built or after it has given up its role, when
    // there is no host to work on.
    if (scannedPageHost()) pageViewResized();
}

void ScannedPageClient::mousePressEvent(QMouseEvent* event) {
    // The scanned page's handler takes no press: a click only focuses the view.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

// ---------------------------------------------------------------- the window

ScannedPageWindow::ScannedPageWindow(RenderState& rs, std::function<void(int)> sendCommand, QWidget* parent)
    : QWidget(parent), rs_(rs), sendCommand_(std::move(sendCommand)) {
    setObjectName(QStringLiteral("ScannedM"));
    setWindowTitle(QStringLiteral("Scanned page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The toolbar and the view are made before buildToolbar and registerViewWindow, which use
    // both.
    toolbar_ = new ButtonBarWidget(rs_, BarKind::ScannedPageToolbar, this);
    toolbar_->setFixedHeight(kPageToolbarHeight);
    layout->addWidget(toolbar_);
    view_ = new ScannedPageClient(rs_, this);
    // The view and its scroll bars, which the shared view helpers show, size
    // and move.
    auto* area = new ViewScrollArea(rs_, ViewKind::ScannedPage, view_, this);
    horizontal_ = area->horizontalBar();
    vertical_ = area->verticalBar();
    layout->addWidget(area, 1);
    buildToolbar();
    // Done before the host is set and the ranges are computed, since those calls name the view
    // only by its kind.
    registerViewWindow(ViewKind::ScannedPage, windowRef(this), windowRef(view_), area, windowRef(toolbar_));
    // Closed through the helpers: the document window goes.
    connect(area, &ViewScrollArea::destroyRequested, this, [this] {
        // Closing the document window may bring the same request again; the flag lets only the
        // first one through.
        if (closing_) return;
        closing_ = true;
        forgetHost();
        // Inside a document area the parent is the sub-window, which has to close with its
        // content; otherwise this widget closes itself.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
        else close();
    });
    for (QScrollBar* bar : {horizontal_, vertical_}) {
        bar->setSingleStep(kLineStep);
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            // Both values are passed whichever bar moved, because the position is set as a pair.
            setViewScrollPosition(ViewKind::ScannedPage, horizontal_->value(), vertical_->value());
        });
    }
    // From here on others may call this window as the host, so the view and the bars must already
    // exist.
    setScannedPageHost(this);
    updateScrollRanges();
    setPageWindowTitle();
    view_->setFocus();
}

ScannedPageWindow::~ScannedPageWindow() { forgetHost(); }

// Clears each pointer only while it still refers to this window, so a newer window that has taken
// over keeps its place. Calling it again does nothing.
void ScannedPageWindow::forgetHost() {
    if (scannedPageHost() == this) setScannedPageHost(nullptr);
    QWidget*& painted = rs_.windowPaint.windows.scannedPage;
    if (painted == view_) painted = nullptr;
}

void ScannedPageWindow::buildToolbar() {
    fillScannedPageToolbar(*toolbar_, false);
    toolbar_->setCommandSink([this](int command) {
        if (sendCommand_) sendCommand_(command);
    });
    // Greyed as the scanned page's menu items are.
    toolbar_->setCommandView(kBarViewScannedPage);
    toolbar_->setFocusView(view_);
    registerOptionWindow(OptionWindow::ScannedPageToolbar, toolbar_);
    // "Zoom" opens the zoom box.
    connect(toolbar_, &ButtonBarWidget::actionRun, this, [this](int kind, int, int) {
        if (kind == static_cast<int>(BarAction::Kind::ZoomBox)) openZoomBox();
    });
}

ZoomBoxWindow* ScannedPageWindow::zoomBox() const { return zoomBox_; }

// The box is made and placed under its toolbar button only when there is none; otherwise the
// existing one is brought to the front where it stands.
ZoomBoxWindow* ScannedPageWindow::openZoomBox() {
    if (!zoomBox_) {
        zoomBox_ = new ZoomBoxWindow(this, scannedPagesState().pageViewZoom);
        zoomBox_->adjustSize();
        const QRect button = toolbar_->keyRect(12);
        // bottomLeft is the button's last pixel row, so one more puts the box just beneath it: a
        // button from y 4 with height 20 gives 24. Without a valid button the box goes under the
        // toolbar's left end.
        const QPoint below = button.isValid() ? button.bottomLeft() + QPoint(0, 1) : QPoint(0, toolbar_->height());
        zoomBox_->move(toolbar_->mapToGlobal(below));
    }
    zoomBox_->show();
    zoomBox_->raise();
    zoomBox_->activateWindow();
    zoomBox_->setFocus();
    return zoomBox_;
}

void ScannedPageWindow::invalidateView() { invalidateWindow(view_); }

int ScannedPageWindow::viewWidth() const { return view_->width(); }

int ScannedPageWindow::viewHeight() const { return view_->height(); }

// A page 600 wide and 800 high is passed as left 0, top -800, right 600, bottom 0.
void ScannedPageWindow::updateScrollRanges() {
    // The content from the top-left corner down (the helpers count y upwards).
    setViewContentRect(ViewKind::ScannedPage, 0, -scannedPageContentHeight(), scannedPageContentWidth(), 0);
    view_->update();
}

void ScannedPageWindow::setTitle(const std::u16string& title) {
    const QString t = QString::fromStdU16String(title);
    setWindowTitle(t);
    setViewTitle(this, t);
}

void ScannedPageWindow::activate() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        // The sub-window is activated first and the view focused after it, so that the keys end up
        // at the page.
        if (sub->mdiArea()) sub->mdiArea()->setActiveSubWindow(sub);
    }
    view_->setFocus();
}

void ScannedPageWindow::closeEvent(QCloseEvent* event) {
    // A closed widget may only be hidden and destroyed later, so the role is given up now and not
    // left to the destructor.
    forgetHost();
    event->accept();
}

}  // namespace cx
