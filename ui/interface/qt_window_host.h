// The window host of the program, over Qt widgets: window timers are QTimers
// kept per window and timer id, the capture is the widget's mouse grab, the
// drawing lock is the paint mutex it is given, and tool windows are anchored
// to the main frame's document area.
//
// A widget takes part by being known to the host (installPointerDispatch
// and the tool windows make their widgets known); windowRef gives its
// WindowRef and widgetOf the widget back while it lives.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <map>
#include <mutex>
#include <utility>

#include "interface/window_host.h"

class QTimer;
class QWidget;

namespace cx {

WindowRef windowRef(const QWidget* widget);
// The widget of a WindowRef known to the host, or null (also after the
// widget is gone).
QWidget* widgetOf(WindowRef window);
// Makes a widget known to the host; it is forgotten when destroyed.
void registerInterfaceWindow(QWidget* widget);
// The program's main window ("CANTORIXON_APP"), or null.
QWidget* programMainWindow();

class QtWindowHost final : public QObject, public WindowHost {
    Q_OBJECT
public:
    QtWindowHost();
    ~QtWindowHost() override;

    // The document area that tool windows are anchored to, and the main
    // frame (its centre picks the screen). Tool windows follow the area when
    // it moves or changes size.
    void setDocumentArea(QWidget* area, QWidget* frame);
    QWidget* documentArea() const { return area_; }
    // The last mouse position on the screen that a view or tool window saw.
    void noteCursor(QPoint global) { cursor_ = global; cursorKnown_ = true; }
    // The lock that work with a window's drawing holds: the paint mutex of
    // the program's drawing state. Without one the work runs as it is.
    void setDrawingLock(std::recursive_mutex* lock) { drawingLock_ = lock; }

    void startWindowTimer(WindowRef window, int timerId, int periodMs) override;
    void stopWindowTimer(WindowRef window, int timerId) override;
    void captureMouse(WindowRef window) override;
    void releaseMouse() override;
    void runWithWindowDrawing(WindowRef window, const std::function<void()>& work) override;
    ScreenPoint cursorPosition() override;
    ScreenPoint clientToScreen(WindowRef window, ScreenPoint point) override;
    bool isChildWindow(WindowRef child, WindowRef parent) override;
    ScreenRect documentAreaRect() override;
    ScreenRect workAreaRect() override;
    ScreenRect windowRect(WindowRef window) override;
    void moveWindow(WindowRef window, ScreenPoint topLeft) override;
    void setWindowRect(WindowRef window, const ScreenRect& rect) override;
    ScreenSize activeViewSize() override;
    void invalidateWindow(WindowRef window) override;
    void closeViewWindow(WindowRef window) override;
    void setFieldInt(WindowRef window, int field, int value) override;
    int fieldInt(WindowRef window, int field) override;
    void openSoundSettings() override;

    // Whether a timer of a window runs (tests).
    bool isTimerRunning(WindowRef window, int timerId) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::map<std::pair<WindowRef, int>, QTimer*> timers_;
    QPointer<QWidget> area_;
    QPointer<QWidget> frame_;
    QPointer<QWidget> grabber_;
    QPoint cursor_;
    bool cursorKnown_ = false;
    std::recursive_mutex* drawingLock_ = nullptr;
};

// The program's host, made and installed on first use.
QtWindowHost& qtWindowHost();

}  // namespace cx
