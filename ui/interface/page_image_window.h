// The page-image strip "OutImage" above the score and the score view's two
// small tool windows "Detail" (a magnified detail of the page) and
// "RhythmError" (the list of rhythm errors). All three paint through the
// common back-buffer painter (render/window_painting.h), whose page-image
// side the scanned pages fill in; their presses go to the pointer dispatch
// as the score view's page-image strip and tool windows.
//
//   auto* strip = new PageImagePane([] { return scoreWindowState().scrollX; }, window);
//   ToolWindow* detail = createDetailWindow(frameWindow);      // hidden
//   ToolWindow* errors = createRhythmErrorWindow(frameWindow); // hidden
//
// The tool windows start hidden (their shown settings are cleared when the
// settings are read); closing one by its caption flips its setting.
#pragma once

#include <QWidget>
#include <functional>

#include "interface/tool_window_geometry.h"
#include "ui/interface/tool_window.h"

namespace cx {

class PageImagePane : public QWidget {
    Q_OBJECT
public:
    // scrollX: the score view's horizontal scroll position.
    explicit PageImagePane(std::function<int()> scrollX, QWidget* parent = nullptr);
    ~PageImagePane() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::function<int()> scrollX_;
};

// The client of a tool window that paints through the window painter with
// the origin (0, 0).
class ToolWindowCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ToolWindowCanvas(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The placements as the settings keep them (written back when the windows
// go).
ToolWindowPlacement& detailPlacement();
ToolWindowPlacement& rhythmErrorPlacement();
// Builds the windows, hidden, with their canvases registered for painting.
ToolWindow* createDetailWindow(QWidget* owner);
ToolWindow* createRhythmErrorWindow(QWidget* owner);
// Shows a tool window of the score view without activating it, or hides it,
// by its shown setting (the "Detail" window only while the page image
// shows).
void showScoreToolWindows(bool pageImageShown);
void hideScoreToolWindows();

}  // namespace cx
