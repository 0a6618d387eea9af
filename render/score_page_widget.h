// A plain window that shows the current score page: it registers itself as
// the score view with the paint dispatch and paints through it, under the
// drawing mutex, at the page size of the current zoom.
#pragma once

#include <QWidget>

class QPainter;

namespace cx {

class ScorePageWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScorePageWidget(QWidget* parent = nullptr);
    ~ScorePageWidget() override;

    QSize sizeHint() const override;
    // The scroll values the page is drawn at (window pixels).
    void setScroll(int horizontal, int vertical);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Paints the area of the view (window pixels) with the painter, as the
    // view's own paint does.
    void paintPage(QPainter& painter, const QRect& area);

private:
    int horizontal_ = 0;
    int vertical_ = 0;
};

}  // namespace cx
