/*
 * Holds a view and its two scroll bars and acts as the port through which the window code reaches
 * them. A resize lays out the children and asks for new scroll values; these come back through
 * applyViewScrollBars, which sets the bars and lays out again. Requests to show, repaint or close
 * the view pass to the document window helpers.
 */
#include "ui/interface/view_scroll_area.h"

#include <QMdiSubWindow>
#include <QMetaMethod>
#include <QScrollBar>
#include <algorithm>

#include "ui/interface/view_helpers.h"
#include "render/render_state.h"

namespace cx {

ViewScrollArea::ViewScrollArea(RenderState& rs, ViewKind kind, QWidget* view, QWidget* parent)
    : QWidget(parent), kind_(kind), rs_(rs), view_(view) {
    // The view becomes a child, so the area deletes it along with the bars. It must not be null.
    view_->setParent(this);
    horizontal_ = new QScrollBar(Qt::Horizontal, this);
    vertical_ = new QScrollBar(Qt::Vertical, this);
    horizontal_->hide();
    vertical_->hide();
    placeChildren();
}

ViewScrollArea::~ViewScrollArea() {
    // Another area may have been registered for this kind since; only our own record is removed,
    // so no pointer to this object stays behind.
    if (viewWindowRecord(kind_).port == this) forgetViewWindow(kind_);
}

// The full size, without taking off the bars that are showing, so the result does not change when
// a bar appears.
ScreenSize ViewScrollArea::viewAreaSize() const { return {width(), height()}; }

bool ViewScrollArea::viewShown() const { return isVisible(); }

void ViewScrollArea::applyViewScrollBars(const ViewScrollBars& bars) {
    // Stored first because placeChildren reads the shown flags from here.
    bars_ = bars;
    const struct {
        QScrollBar* bar;
        bool shown;
        int largest, page, position;
    } both[] = {{horizontal_, bars.horizontalShown, bars.largestScrollX, bars.visibleWidth, bars.scrollX},
                {vertical_, bars.verticalShown, bars.largestScrollY, bars.visibleHeight, bars.scrollY}};
    for (const auto& b : both) {
        // Without this, setting the range and value would emit valueChanged and look like a bar
        // moved by the user.
        const QSignalBlocker block(b.bar);
        // The range goes before the value, since a scroll bar clamps its value to the range it has
        // at that moment.
        b.bar->setRange(0, b.largest);
        b.bar->setPageStep(std::max(1, b.page));
        b.bar->setValue(b.position);
        b.bar->setVisible(b.shown);
    }
    placeChildren();
}

// The distances are ignored: the view is repainted whole instead of having its pixels shifted.
void ViewScrollArea::scrollViewContents(int, int) { view_->update(); }

void ViewScrollArea::showView() { showDocumentWindow(this); }

void ViewScrollArea::destroyView() {
    // A connected listener takes over the closing entirely; nothing is closed here in that case.
    if (isSignalConnected(QMetaMethod::fromSignal(&ViewScrollArea::destroyRequested))) {
        Q_EMIT destroyRequested();
        return;
    }
    if (QWidget* top = documentWindowOf(this)) top->close();
}

void ViewScrollArea::updateViewNow() { updateWindowNow(rs_, view_); }

void ViewScrollArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Uses the bars' last known state. The port test that follows keeps resizes before
    // registration from touching another area's record.
    placeChildren();
    // A new size may show or hide a bar.
    if (viewWindowRecord(kind_).port == this) updateViewScrollBars(kind_);
}

void ViewScrollArea::placeChildren() {
    const int bar = kScrollBarThickness;
    // With 16-pixel bars and an area of 400 by 300, both bars leave the view 384 by 284 and an
    // empty 16 by 16 corner. With only the vertical bar the view is 384 by 300. Sizes stop at 0
    // when the area is smaller than a bar.
    const int w = width() - (bars_.verticalShown ? bar : 0);
    const int h = height() - (bars_.horizontalShown ? bar : 0);
    view_->setGeometry(0, 0, std::max(0, w), std::max(0, h));
    horizontal_->setGeometry(0, height() - bar, std::max(0, w), bar);
    vertical_->setGeometry(width() - bar, 0, bar, std::max(0, h));
}

}  // namespace cx
