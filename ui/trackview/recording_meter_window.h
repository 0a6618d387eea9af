// The recording meter's window: a tool window ("CXMeter", "Recording
// Level") floating over the main frame while audio is recorded or opened,
// painted through the program's window painter. Closing it by its own close
// box turns the "CX Display Meter Window" setting off. Keys pressed in it go
// to the wave view, and a click gives the wave view the keyboard focus back.
#pragma once

#include <QWidget>

namespace cx {

class ToolWindow;
struct RenderState;

// The meter's client area; its paint is the program's window painter
// (drawWindowToDib) on the drawing state it is given, which calls
// paintRecordingMeter. The state's window painting knows it while it lives.
class RecordingMeterView : public QWidget {
    Q_OBJECT
public:
    explicit RecordingMeterView(RenderState& rs, QWidget* parent = nullptr);
    ~RecordingMeterView() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    RenderState& rs_;
};

// Makes the meter window over owner unless it exists, painted with rs; it
// goes when owner (or whatever is given as its end) is destroyed.
void ensureRecordingMeterWindow(RenderState& rs, QWidget* owner, QObject* endsWith);
// Shows the meter (setting on, window made and hidden): sizes and clears
// its history and shows it without taking the focus, above everything while
// MIDI input is enabled.
void showRecordingMeter();
// Hides a shown meter; 1 when it was hidden here, else 0.
int hideRecordingMeter();
// Repaints the meter (a new level came in).
void invalidateRecordingMeter();
// Rebuilds the caption.
void updateMeterTitle();
// Paints the whole meter on the drawing target of rs at (x, y).
void paintRecordingMeter(RenderState& rs, int x, int y);
// The meter window, null when there is none (tests).
ToolWindow* recordingMeterWindow();
RecordingMeterView* recordingMeterView();

}  // namespace cx
