// The scanned-page window "Scanned page": a toolbar with the zoom, turning
// and staff-locating buttons over the scrolling client "Scanned", which shows
// the page image at the view's zoom with the outlines of the staves found on
// it. The wheel scrolls, or zooms with Ctrl; presses go to the program's
// pointer dispatch. The window is the host of the view's logic
// (pageimage/scanned_page_view.h) and is one of the views the shared view
// helpers scroll, repaint and close (interface/view_windows.h).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "pageimage/scanned_page_view.h"

class QScrollBar;

namespace cx {

class ButtonBarWidget;
class ZoomBoxWindow;
struct RenderState;

// The client "Scanned", painted with the drawing state it is made with.
class ScannedPageClient : public QWidget {
    Q_OBJECT
public:
    explicit ScannedPageClient(RenderState& rs, QWidget* parent = nullptr);

    // The view's scroll positions, as the view helpers keep them.
    int scrollX() const;
    int scrollY() const;
    // Scrolls by a distance in pixels (clamped by the view helpers).
    void scrollBy(int dx, int dy);

    QSize sizeHint() const override { return {640, 480}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    RenderState& rs_;
};

class ScannedPageWindow : public QWidget, public ScannedPageHost {
    Q_OBJECT
public:
    // rs: the drawing state its view paints with. sendCommand runs a command
    // of the main frame (so that it goes to the active window's handler).
    ScannedPageWindow(RenderState& rs, std::function<void(int)> sendCommand, QWidget* parent = nullptr);
    ~ScannedPageWindow() override;

    ScannedPageClient* view() const { return view_; }
    // The program's button bar of the scanned page (Read this page, the
    // scanned-page arrows, zoom, the turns, Locate staves, Re-scan).
    ButtonBarWidget* toolbar() const { return toolbar_; }
    // The zoom box below the toolbar's "Zoom" button, showing the page's
    // zoom (brought to the top when it is open already).
    ZoomBoxWindow* openZoomBox();
    ZoomBoxWindow* zoomBox() const;

    // ScannedPageHost.
    void invalidateView() override;
    int viewWidth() const override;
    int viewHeight() const override;
    void updateScrollRanges() override;
    void setTitle(const std::u16string& title) override;
    void activate() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar();
    void forgetHost();

    RenderState& rs_;
    std::function<void(int)> sendCommand_;
    ButtonBarWidget* toolbar_ = nullptr;
    ScannedPageClient* view_ = nullptr;
    QScrollBar* horizontal_ = nullptr;
    QScrollBar* vertical_ = nullptr;
    bool closing_ = false;
    QPointer<ZoomBoxWindow> zoomBox_;
};

}  // namespace cx
