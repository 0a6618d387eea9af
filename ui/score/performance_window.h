// The full-screen window of the performance mode: a borderless, top-most
// window over the whole screen that draws the current page through the page
// drawing, with no mouse cursor. Its keys go to the score editor's key
// dispatcher (which turns groups and pages in this mode); a mouse release
// leaves the mode. While the mode is on it is the score view: it stands in
// as the score window's host for the view's own duties and passes the rest
// (title, page fields, buttons) on to the score window.
#pragma once

#include <functional>

#include "scoreedit/performance_mode.h"
#include "render/score_page_widget.h"

namespace cx {

class PerformanceWindow : public ScorePageWidget, public PerformanceWindowHost {
public:
    // scoreView is the score window's view, which is the score view again
    // when the mode ends; refreshMenus updates the frame's menu states (the
    // check mark); activateFrame makes the main frame the active window.
    PerformanceWindow(RenderState& state, ScoreModel& model, QWidget* scoreView, std::function<void()> refreshMenus,
                      std::function<void()> activateFrame);
    ~PerformanceWindow() override;

    // ScoreWindowHost: the view is this window.
    void invalidateView() override;
    void invalidateViewRect(int left, int top, int right, int bottom) override;
    void updateViewNow() override;
    int viewWidth() const override;
    int viewHeight() const override;
    void applyScroll() override;
    // The score window's own parts.
    void setTitle(const std::u16string& title) override;
    void setPageFields(const std::u16string& page, const std::u16string& count) override;
    void refreshButtons() override;
    void showIfHidden() override {}
    void closeWindow() override;
    void startPageSettleTimer() override;
    void restoreCursor() override {}
    void forgetStaffLabels() override;

    // PerformanceWindowHost.
    void hideToolWindows() override;
    void showToolWindows() override;
    void showFullScreen() override;
    void hideFullScreen() override;
    void updateModeCheck() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    ScoreWindowHost* scoreWindow() const;

    std::function<void()> refreshMenus_;
    std::function<void()> activateFrame_;
    QWidget* savedView_ = nullptr;
    bool keypadWasShown_ = false;
};

}  // namespace cx
