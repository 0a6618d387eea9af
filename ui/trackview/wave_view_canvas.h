// The inner wave view: the client area with the pitch pane above and the
// track pane below, its own horizontal scroll bar, the two vertical scroll
// bars of the panes, the 100 ms hover timer and the keyboard focus. It is
// the window the view logic talks to (WaveViewPort) while it exists.
//
// A paint takes the view's paint lock, then the analysis' group lock, then
// the drawing lock of the drawing state it is given, without waiting for
// any of them: a paint that finds one taken shows what was painted last and
// tries again shortly, so that the user-interface thread never waits for a
// worker that waits for it. The panes are drawn with that drawing state.
#pragma once

#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "trackview/paint_frame.h"
#include "trackview/wave_view_port.h"

class QPainter;

namespace cx {

class PitchPaneObserver;
class TrackPaneObserver;
struct RenderState;

class WaveViewCanvas : public QWidget, public WaveViewPort {
    Q_OBJECT
public:
    explicit WaveViewCanvas(RenderState& rs, QWidget* parent = nullptr);
    ~WaveViewCanvas() override;

    // Told the caption and when the toolbar must show new states.
    std::function<void(const QString&)> onCaption;
    std::function<void()> onToolbarState;
    // A click on the view's strip of play, stop and record buttons.
    std::function<void(int command)> onStripCommand;
    // Makes a pane's back buffer of a size: a null image when it cannot be
    // made (the paint then shows why instead). Empty: a 32-bit image.
    std::function<QImage(const QSize&)> makePaneBuffer;

    // Stops being the view the logic talks to (the window is closing).
    void detach();

    QScrollBar* horizontalBar() const { return hbar_; }
    QScrollBar* paneBar(ViewPane pane) const { return pane == ViewPane::Pitch ? pitchBar_ : trackBar_; }
    // What the last paint showed (tests): its frame, and how many paints
    // were put off because a lock was taken.
    const PaintFrame& lastFrame() const { return lastFrame_; }
    int deferredPaints() const { return deferredPaints_; }
    // The string id of the problem that ended the last paint; 0 when it
    // painted.
    int paintProblem() const { return paintProblem_; }
    // Composes the rectangle of the client area as a paint would, into the
    // image that the widget shows (benchmarks and snapshots).
    bool composeNow(const QRect& rect);
    const QImage& composedImage() const { return composed_; }
    // Tells an observer what each paint of the pitch pane draws (tests);
    // null for none. Not owned.
    void setPaintObserver(PitchPaneObserver* observer) { observer_ = observer; }
    // The same for the track pane.
    void setTrackPaneObserver(TrackPaneObserver* observer) { trackObserver_ = observer; }

    // WaveViewPort.
    ViewRect clientRect() const override;
    ViewRect screenRect() const override;
    int verticalScrollBarWidth() const override;
    int horizontalScrollArrowWidth() const override;
    void invalidate() override;
    void invalidateRect(const ViewRect& rect) override;
    void paintNow() override;
    void setHorizontalScrollBar(int maximum, int page, int position) override;
    void setVerticalScrollBar(ViewPane pane, int maximum, int page, int position, const ViewRect& place) override;
    void setCaption(const std::string& caption) override;
    void setCursorShape(ViewCursor cursor) override;
    void toolbarStateChanged() override;
    bool modalUiOpen() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The strip's hover at a point of the view.
    void trackStrip(const QPoint& p, bool leftDown);
    void onHorizontalAction(int action);
    void onPaneAction(ViewPane pane, int action);
    void refreshHover();
    void dispatchButton(QMouseEvent* event, int code);
    // The paint proper, under the locks; false when a lock was taken.
    bool compose(const QRect& rect);
    // A pane's back buffer at a size; false when it cannot be made.
    bool paneBuffer(QImage& image, const ViewRect& r);
    // A paint ended by a buffer that could not be made: the buffers go and
    // the problem's text is shown at the update rectangle.
    void failPaint(const ViewRect& update, int problem);

    RenderState& rs_;
    QScrollBar* hbar_ = nullptr;
    QScrollBar* pitchBar_ = nullptr;
    QScrollBar* trackBar_ = nullptr;
    QTimer hoverTimer_;
    QTimer retryTimer_;
    QTimer followUpTimer_;
    QRect pendingRect_;
    QImage composed_;
    QImage pitchBuffer_;
    QImage trackBuffer_;
    QImage stripBuffer_;
    PaintFrame lastFrame_;
    PitchPaneObserver* observer_ = nullptr;
    TrackPaneObserver* trackObserver_ = nullptr;
    int deferredPaints_ = 0;
    int paintProblem_ = 0;
    ViewRect problemAt_;
    bool inAction_ = false;
    bool attached_ = true;
};

}  // namespace cx
