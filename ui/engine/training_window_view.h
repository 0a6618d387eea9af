// The instrument training window: a tool window by the document area
// ("Instrument Training", 800 x 500) whose client shows the filter columns
// and the list of sound groups of engine/training_window.h, with a vertical
// scroll bar for the list in database mode. It paints through the program's
// window painting (paintTrainingWindow) and hands its presses to the pointer
// dispatch (trainingWindowPointerEvent); its keys go to the wave view.
#pragma once

#include <QWidget>

#include "interface/pointer_dispatch.h"

class QScrollBar;

namespace cx {

class ToolWindow;
struct RenderState;

// Paints through the window painting of the drawing state it is given.
class TrainingCanvas : public QWidget {
    Q_OBJECT
public:
    explicit TrainingCanvas(RenderState& rs, QWidget* parent = nullptr);
    QScrollBar* scrollBar() const { return scroll_; }
    void syncScrollBar();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    RenderState& rs_;
    QScrollBar* scroll_ = nullptr;
};

// Creates the window the first time (painted with rs) and shows it in song
// mode, or switches the mode of the shown window.
void toggleTrainingWindowView(RenderState& rs);
// Hides the window (song mode again).
void hideTrainingWindowView();
// The window, or null before it is made.
ToolWindow* trainingToolWindow();
TrainingCanvas* trainingCanvas();

// The painter of the window's client on the drawing target of rs (the
// window painting's entry), and the handler of its presses (the pointer
// dispatch's entry).
void paintTrainingWindow(RenderState& rs, int originX, int originY);
bool trainingWindowPointerEvent(const PointerEvent& event);

}  // namespace cx
