#include "trackview/wave_view_port.h"

#include "interface/view_windows.h"

namespace cx {

namespace {

WaveViewPort* registered = nullptr;

// The wave view as the shared view helpers see it: its client's size, and
// its horizontal bar, which the helpers set; the view draws its own
// scrolling and its vertical bars.
class WaveViewWindow final : public ViewWindowPort {
public:
    ScreenSize viewAreaSize() const override {
        if (!registered) return {};
        const ViewRect r = registered->clientRect();
        return {r.width(), r.height()};
    }
    bool viewShown() const override { return registered != nullptr; }
    void applyViewScrollBars(const ViewScrollBars& bars) override {
        if (registered) registered->setHorizontalScrollBar(bars.largestScrollX, bars.visibleWidth, bars.scrollX);
    }
    void scrollViewContents(int, int) override {}
    void showView() override { viewWindowSystem().showWindow(viewWindowRecord(ViewKind::Wave).frame); }
    void destroyView() override {
        const ViewWindowRecord& v = viewWindowRecord(ViewKind::Wave);
        windowHost().closeViewWindow(isWindowHandle(v.frame) ? v.frame : v.client);
    }
    void updateViewNow() override {
        if (registered) registered->paintNow();
    }
};

WaveViewWindow& waveViewWindow() {
    static WaveViewWindow window;
    return window;
}

}  // namespace

WaveViewPort* waveViewPort() { return registered; }

void setWaveViewPort(WaveViewPort* port) {
    registered = port;
    if (port) registerViewWindow(ViewKind::Wave, kNoWindow, kNoWindow, &waveViewWindow());
    else if (viewWindowRecord(ViewKind::Wave).port == &waveViewWindow()) forgetViewWindow(ViewKind::Wave);
}

}  // namespace cx
