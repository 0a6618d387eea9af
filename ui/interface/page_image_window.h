// The page-image strip "OutImage" above the score and the score view's two
// small tool windows "Detail" (a magnified detail of the page) and
// "RhythmError" (the list of rhythm errors). All three paint through the
// common back-buffer painter (render/window_painting.h), whose page-image
// side the scanned pages fill in; their presses go to the pointer dispatch
// as the score view's page-image strip and tool windows.
//
//   auto* strip = new PageImagePane(rs, [] { return scoreWindowState().scrollX; }, window);
//   ToolWindow* detail = createDetailWindow(rs, frameWindow);      // hidden
//   ToolWindow* errors = createRhythmErrorWindow(rs, frameWindow); // hidden
//
// Each paints with the drawing state (rs) it is made with.
//
// The tool windows start hidden (their shown settings are cleared when the
// settings are read); closing one by its caption flips its setting.
#pragma once

#include <QWidget>
#include <functional>

#include "interface/tool_window_geometry.h"
#include "ui/interface/tool_window.h"

namespace cx {

struct RenderState;

class PageImagePane : public QWidget {
    Q_OBJECT
public:
    // scrollX: the score view's horizontal scroll position.
    PageImagePane(RenderState& rs, std::function<int()> scrollX, QWidget* parent = nullptr);
    ~PageImagePane() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    RenderState& rs_;
    std::function<int()> scrollX_;
};

// The client of a tool window that paints through the window painter with
// the origin (0, 0).
class ToolWindowCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ToolWindowCanvas(RenderState& rs, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RenderState& rs_;
};

// The placements as the settings keep them (written back when the windows
// go).
ToolWindowPlacement& detailPlacement();
ToolWindowPlacement& rhythmErrorPlacement();
// Builds the windows, hidden, with their canvases registered for painting.
ToolWindow* createDetailWindow(RenderState& rs, QWidget* owner);
ToolWindow* createRhythmErrorWindow(RenderState& rs, QWidget* owner);
// Shows a tool window of the score view without activating it, or hides it,
// by its shown setting (the "Detail" window only while the page image
// shows).
void showScoreToolWindows(bool pageImageShown);
void hideScoreToolWindows();

}  // namespace cx
