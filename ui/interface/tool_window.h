// Tool windows: small windows with a caption of their own that float over
// the main frame, anchored to a corner of its document area
// (interface/tool_window_geometry.h). A held press in the caption slides
// the window (it snaps to the area's edges and anchors to the corner of the
// quarter it ends in); the window follows the area when the frame moves or
// changes size. The owner keeps the placement (and saves it with its
// settings) and fills the window:
//
//   ToolWindowPlacement& p = meterPlacement();   // corner, offsets, size, alpha
//   ToolWindow* w = createToolWindow(p, PointerWindowRole::RecordingMeter, "CXMeter", 10123, &frame);
//   w->setContent(new MeterWidget);   // presses in it go to the pointer dispatch
//   w->show();
//
// The window's presses go to dispatchWindowEvent as the tool window's, in
// client coordinates below the caption; the owner handles them in its entry
// of pointerDispatchServices().
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "interface/pointer_dispatch.h"
#include "interface/tool_window_geometry.h"

class QSizeGrip;

namespace cx {

class ToolWindow : public QWidget {
    Q_OBJECT
public:
    ToolWindow(ToolWindowPlacement& placement, PointerWindowRole role, const QString& className, const QString& title,
               QWidget* owner);
    ~ToolWindow() override;

    ToolWindowPlacement& placement() const { return placement_; }
    PointerWindowRole role() const { return role_; }
    // The client area: below the caption, inside the sizing border.
    QRect clientRect() const;
    QRect captionRect() const;
    QRect closeBoxRect() const;
    // A widget that fills the client area (owned by the window).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Opacity from the placement's alpha while translucent, else opaque.
    void applyTranslucency(bool translucent);

Q_SIGNALS:
    // The close box was clicked; the window is hidden.
    void closedByUser();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool clientPress(QMouseEvent* event, QPoint at, bool doubleClick);
    void trackMove(QMouseEvent* event, QPoint at);

    ToolWindowPlacement& placement_;
    PointerWindowRole role_;
    QPointer<QWidget> content_;
    QSizeGrip* grip_ = nullptr;
    bool forwardingKey_ = false;
};

// Makes a tool window with the title of a string-table id.
ToolWindow* createToolWindow(ToolWindowPlacement& placement, PointerWindowRole role, const char* className,
                             int titleStringId, QWidget* owner);
// Makes a tool window: translucent by the placement's alpha when the
// "Translucent Windows" setting is on; a close box and a sizing border as the
// placement says; sized to its client plus caption. The placement gets the
// window, the window its place and its role in the pointer dispatch.
ToolWindow* makeToolWindow(ToolWindowPlacement& placement, PointerWindowRole role, const char* className,
                           const std::string& title, QWidget* owner);
// The tool window of a role, or null.
ToolWindow* toolWindowOf(PointerWindowRole role);
// Places every tool window again by its corner and offsets.
void positionAllToolWindows();
// The "Translucent Windows" setting applied to every tool window.
void setToolWindowsTranslucent(bool translucent);

}  // namespace cx
