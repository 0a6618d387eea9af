/*
 * Shows the score page in a Qt widget that registers itself as the score view of the shared render
 * state. A paint event takes the paint lock, then paintPage turns the scroll position into a page
 * origin and passes the exposed area on for drawing.
 */
#include "render/score_page_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <mutex>

#include "render/page_background.h"
#include "render/render_state.h"
#include "render/window_painting.h"
#include "score/score_model.h"

namespace cx {

ScorePageWidget::ScorePageWidget(RenderState& state, ScoreModel& model, QWidget* parent)
    : QWidget(parent), state_(state), model_(model) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    state.windowPaint.windows.scoreView = this;
}

ScorePageWidget::~ScorePageWidget() {
    PaintedWindows& w = state_.windowPaint.windows;
    // Another widget may have registered since; its entry must survive.
    if (w.scoreView == this) w.scoreView = nullptr;
}

QSize ScorePageWidget::sizeHint() const {
    const QSize page = pageExtentPixels(state_, model_);
    return QSize(std::max(page.width(), 100) + 24, std::max(page.height(), 100) + getSplitPaneHeight(state_) + 50);
}

void ScorePageWidget::setScroll(int horizontal, int vertical) {
    horizontal_ = horizontal;
    vertical_ = vertical;
    update();
}

void ScorePageWidget::paintEvent(QPaintEvent* event) {
    // Locked before the painter exists, so the painter is destroyed before the lock is released.
    std::lock_guard lock(paintMutex(state_.drawing));
    QPainter painter(this);
    paintPage(painter, event->rect());
}

void ScorePageWidget::paintPage(QPainter& painter, const QRect& r) {
    RenderState& rs = state_;
    DrawContext dc(painter);
    ScopedDrawTarget target(rs.drawing, dc);
    // QRect's right() is the last pixel inside: left 10, width 20 gives 29, hence 30 here.
    const IntRect paint{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    drawWindowToDib(rs, model_, this, 1 - horizontal_, getSplitPaneHeight(rs) + 27 + vertical_, dc, paint);
}

}  // namespace cx
