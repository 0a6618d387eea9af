#include "ui/score/scanned_page_window.h"

#include <QCloseEvent>
#include <QGridLayout>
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
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/option_controls_qt.h"
#include "ui/interface/toolbar_layouts.h"
#include "render/drawing_state.h"
#include "render/window_painting.h"
#include "pageimage/scanned_page_state.h"
#include "ui/score/zoom_box_window.h"

namespace cx {

namespace {

constexpr int kLineStep = 16;
constexpr int kWheelStep = 48;
constexpr double kZoomInFactor = 4.0 / 3.0;
constexpr double kZoomOutFactor = 0.75;

}  // namespace

// ---------------------------------------------------------------- the client

ScannedPageClient::ScannedPageClient(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Scanned"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    windowPaintState().windows.scannedPage = this;
}

void ScannedPageClient::paintEvent(QPaintEvent* event) {
    std::lock_guard lock(paintMutex());
    QPainter painter(this);
    DrawContext dc(painter);
    ScopedDrawTarget target(dc);
    const QRect r = event->rect();
    const IntRect paint{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    drawWindowToDib(this, 1 - scrollX_, scrollY_, dc, paint);
}

void ScannedPageClient::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // Towards the user zooms in, away from the user out, as in the score view.
        for (int i = 0; i < std::abs(notches); ++i) zoomPageView(notches < 0 ? kZoomInFactor : kZoomOutFactor);
    } else if (scrollBy) {
        const int distance = notches * -kWheelStep;
        if (event->modifiers() & Qt::ShiftModifier) scrollBy(distance, 0);
        else scrollBy(0, distance);
    }
    event->accept();
}

void ScannedPageClient::keyPressEvent(QKeyEvent* event) {
    if (!scrollBy) return QWidget::keyPressEvent(event);
    switch (event->key()) {
        case Qt::Key_Down: scrollBy(0, kLineStep); break;
        case Qt::Key_Up: scrollBy(0, -kLineStep); break;
        case Qt::Key_Right: scrollBy(kLineStep, 0); break;
        case Qt::Key_Left: scrollBy(-kLineStep, 0); break;
        case Qt::Key_PageDown: scrollBy(0, std::max(1, height())); break;
        case Qt::Key_PageUp: scrollBy(0, -std::max(1, height())); break;
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void ScannedPageClient::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (scannedPageHost()) pageViewResized();
}

void ScannedPageClient::mousePressEvent(QMouseEvent* event) {
    // A click on the page only focuses the view.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

// ---------------------------------------------------------------- the window

ScannedPageWindow::ScannedPageWindow(std::function<void(int)> sendCommand, QWidget* parent)
    : QWidget(parent), sendCommand_(std::move(sendCommand)) {
    setObjectName(QStringLiteral("ScannedM"));
    setWindowTitle(QStringLiteral("Scanned page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new ButtonBarWidget(BarKind::ScannedPageToolbar, this);
    toolbar_->setFixedHeight(kPageToolbarHeight);
    layout->addWidget(toolbar_);
    auto* client = new QWidget(this);
    auto* grid = new QGridLayout(client);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    view_ = new ScannedPageClient(client);
    horizontal_ = new QScrollBar(Qt::Horizontal, client);
    vertical_ = new QScrollBar(Qt::Vertical, client);
    grid->addWidget(view_, 0, 0);
    grid->addWidget(vertical_, 0, 1);
    grid->addWidget(horizontal_, 1, 0);
    layout->addWidget(client, 1);
    buildToolbar();
    for (QScrollBar* bar : {horizontal_, vertical_}) {
        bar->setSingleStep(kLineStep);
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (!applyingScroll_) applyScroll(horizontal_->value(), vertical_->value());
        });
    }
    view_->scrollBy = [this](int dx, int dy) { applyScroll(view_->scrollX() + dx, view_->scrollY() + dy); };
    setScannedPageHost(this);
    updateScrollRanges();
    setPageWindowTitle();
    view_->setFocus();
}

ScannedPageWindow::~ScannedPageWindow() {
    if (scannedPageHost() == this) setScannedPageHost(nullptr);
    if (windowPaintState().windows.scannedPage == view_) windowPaintState().windows.scannedPage = nullptr;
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

ZoomBoxWindow* ScannedPageWindow::openZoomBox() {
    if (!zoomBox_) {
        zoomBox_ = new ZoomBoxWindow(this, scannedPagesState().pageViewZoom);
        zoomBox_->adjustSize();
        const QRect button = toolbar_->keyRect(12);
        const QPoint below = button.isValid() ? button.bottomLeft() + QPoint(0, 1) : QPoint(0, toolbar_->height());
        zoomBox_->move(toolbar_->mapToGlobal(below));
    }
    zoomBox_->show();
    zoomBox_->raise();
    zoomBox_->activateWindow();
    zoomBox_->setFocus();
    return zoomBox_;
}

void ScannedPageWindow::applyScroll(int x, int y) {
    x = std::clamp(x, 0, horizontal_->maximum());
    y = std::clamp(y, 0, vertical_->maximum());
    applyingScroll_ = true;
    horizontal_->setValue(x);
    vertical_->setValue(y);
    applyingScroll_ = false;
    if (x != view_->scrollX() || y != view_->scrollY()) {
        view_->setScroll(x, y);
        view_->update();
    }
}

void ScannedPageWindow::invalidateView() { view_->update(); }

int ScannedPageWindow::viewWidth() const { return view_->width(); }

int ScannedPageWindow::viewHeight() const { return view_->height(); }

void ScannedPageWindow::updateScrollRanges() {
    const int maxX = std::max(0, scannedPageContentWidth() - view_->width());
    const int maxY = std::max(0, scannedPageContentHeight() - view_->height());
    applyingScroll_ = true;
    horizontal_->setRange(0, maxX);
    horizontal_->setPageStep(std::max(1, view_->width()));
    vertical_->setRange(0, maxY);
    vertical_->setPageStep(std::max(1, view_->height()));
    applyingScroll_ = false;
    applyScroll(view_->scrollX(), view_->scrollY());
}

void ScannedPageWindow::setTitle(const std::u16string& title) {
    const QString t = QString::fromStdU16String(title);
    setWindowTitle(t);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->setWindowTitle(t);
}

void ScannedPageWindow::activate() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        if (sub->mdiArea()) sub->mdiArea()->setActiveSubWindow(sub);
    }
    view_->setFocus();
}

void ScannedPageWindow::closeEvent(QCloseEvent* event) {
    if (scannedPageHost() == this) setScannedPageHost(nullptr);
    if (windowPaintState().windows.scannedPage == view_) windowPaintState().windows.scannedPage = nullptr;
    event->accept();
}

}  // namespace cx
