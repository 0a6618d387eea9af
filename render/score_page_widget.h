// A plain window that shows the current score page: it registers itself as
// the score view with the paint dispatch and paints through it, under the
// drawing mutex, at the page size of the current zoom.
#pragma once

#include <QWidget>

class QPainter;

namespace cx {

struct RenderState;
struct ScoreModel;

class ScorePageWidget : public QWidget {
    Q_OBJECT
public:
    // Draws the model's current page with the state it is given.
    ScorePageWidget(RenderState& state, ScoreModel& model, QWidget* parent = nullptr);
    ~ScorePageWidget() override;

    QSize sizeHint() const override;
    // The scroll values the page is drawn at (window pixels).
    void setScroll(int horizontal, int vertical);
    RenderState& renderStateOfView() const { return state_; }
    ScoreModel& scoreOfView() const { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Paints the area of the view (window pixels) with the painter, as the
    // view's own paint does.
    void paintPage(QPainter& painter, const QRect& area);

private:
    RenderState& state_;
    ScoreModel& model_;
    int horizontal_ = 0;
    int vertical_ = 0;
};

}  // namespace cx
