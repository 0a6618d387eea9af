// The zoom box of the scanned-page view: a small tool window with the page's
// zoom percentage in a field (at most three digits) and buttons that set the
// field to 25, 50 or 100 % or to the percentage at which the page fits the
// view, apply the field to the page, or close the box. The box does not act
// on presses itself: a press on one of its controls goes to the program's
// pointer dispatch as a PointerEvent carrying the control's number, and the
// dispatch sets the field, applies it (a double-click on OK also closes the
// box) or closes the box. Enter in the field applies it, Esc closes the box.
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace cx {

// The controls of the zoom box by their numbers.
inline constexpr int kZoomBox50 = 1;
inline constexpr int kZoomBoxFit = 6;
inline constexpr int kZoomBox100 = 8;
inline constexpr int kZoomBoxApply = 10;
inline constexpr int kZoomBox25 = 11;
inline constexpr int kZoomBoxClose = 12;

class ZoomBoxWindow : public QWidget {
    Q_OBJECT
public:
    // A tool window of the owner (it goes with it), showing the percentage.
    ZoomBoxWindow(QWidget* owner, int percent);

    QLineEdit* percentField() const { return field_; }
    // The control under a point of the box (1 to 12); -1 for none.
    int controlAt(const QPoint& point) const;
    // A control's button; null for a number the box has no button for.
    QPushButton* control(int number) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sends a press of a control to the pointer dispatch.
    void press(int control);

    QLineEdit* field_ = nullptr;
    QPushButton* controls_[13] = {};
};

}  // namespace cx
