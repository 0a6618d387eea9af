// The client area of a scrolling view: the view widget with the two scroll
// bars the view helpers show and hide (interface/view_windows.h). Each bar
// is 16 pixels thick and shows only while the content overflows that way,
// counting the other bar when it shows. The area is the view's port while
// it exists; its owner registers it:
//
//   auto* area = new ViewScrollArea(rs, ViewKind::Score, view, parent);
//   registerViewWindow(ViewKind::Score, windowRef(frame), windowRef(view), area);
//
// A moved bar reports through the bars' own valueChanged signals.
#pragma once

#include <QWidget>

#include "interface/view_windows.h"

class QScrollBar;

namespace cx {

struct RenderState;

class ViewScrollArea : public QWidget, public ViewWindowPort {
    Q_OBJECT

public:
    ViewScrollArea(RenderState& rs, ViewKind kind, QWidget* view, QWidget* parent);
    ~ViewScrollArea() override;

    QWidget* view() const { return view_; }
    QScrollBar* horizontalBar() const { return horizontal_; }
    QScrollBar* verticalBar() const { return vertical_; }

    ScreenSize viewAreaSize() const override;
    bool viewShown() const override;
    void applyViewScrollBars(const ViewScrollBars& bars) override;
    void scrollViewContents(int dx, int dy) override;
    void showView() override;
    // Emits destroyRequested when something listens (the window that must
    // close in its own way), else closes the document window it stands in.
    void destroyView() override;
    void updateViewNow() override;

Q_SIGNALS:
    void destroyRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();

    ViewKind kind_;
    RenderState& rs_;
    QWidget* view_;
    QScrollBar* horizontal_;
    QScrollBar* vertical_;
    ViewScrollBars bars_;
};

}  // namespace cx
