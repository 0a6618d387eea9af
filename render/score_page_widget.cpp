#include "render/score_page_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <mutex>

#include "render/page_background.h"
#include "render/render_state.h"
#include "render/window_painting.h"
#include "score/score_model.h"

namespace cx {

ScorePageWidget::ScorePageWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    windowPaintState().windows.scoreView = this;
}

ScorePageWidget::~ScorePageWidget() {
    PaintedWindows& w = windowPaintState().windows;
    if (w.scoreView == this) w.scoreView = nullptr;
}

QSize ScorePageWidget::sizeHint() const {
    const QSize page = pageExtentPixels();
    return QSize(std::max(page.width(), 100) + 24, std::max(page.height(), 100) + getSplitPaneHeight(renderState()) + 50);
}

void ScorePageWidget::setScroll(int horizontal, int vertical) {
    horizontal_ = horizontal;
    vertical_ = vertical;
    update();
}

void ScorePageWidget::paintEvent(QPaintEvent* event) {
    std::lock_guard lock(paintMutex());
    QPainter painter(this);
    paintPage(painter, event->rect());
}

void ScorePageWidget::paintPage(QPainter& painter, const QRect& r) {
    RenderState& rs = renderState();
    DrawContext dc(painter);
    ScopedDrawTarget target(rs.drawing, dc);
    const IntRect paint{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    drawWindowToDib(rs, scoreModel(), this, 1 - horizontal_, getSplitPaneHeight(rs) + 27 + vertical_, dc, paint);
}

}  // namespace cx
