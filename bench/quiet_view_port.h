// A wave view of 1600 x 1000 pixels that draws nothing, for the bench tools
// that drive the wave view's pointer logic without a window: the logic
// measures its panes in it.
#pragma once

#include <string>

#include "trackview/wave_view_port.h"

namespace cx::bench {

class QuietViewPort : public WaveViewPort {
public:
    ViewRect clientRect() const override { return {0, 0, 1600, 1000}; }
    ViewRect screenRect() const override { return {0, 0, 1600, 1000}; }
    int verticalScrollBarWidth() const override { return 16; }
    int horizontalScrollArrowWidth() const override { return 16; }
    void invalidate() override {}
    void invalidateRect(const ViewRect&) override {}
    void paintNow() override {}
    void setHorizontalScrollBar(int, int, int) override {}
    void setVerticalScrollBar(ViewPane, int, int, int, const ViewRect&) override {}
    void setCaption(const std::string&) override {}
    void setCursorShape(ViewCursor) override {}
    void toolbarStateChanged() override {}
    bool modalUiOpen() const override { return false; }
};

}  // namespace cx::bench
