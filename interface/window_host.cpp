/*
 * Holds the one installed window host and passes timer ticks on to the press-and-hold and
 * event-claim code. While no host is installed, windowHost() returns a stand-by object, so callers
 * can use the reference without a null check.
 */
#include "interface/window_host.h"

#include "interface/event_claims.h"
#include "interface/press_hold.h"

namespace cx {

namespace {

class NullWindowHost final : public WindowHost {
public:
    void startWindowTimer(WindowRef, int, int) override {}
    void stopWindowTimer(WindowRef, int) override {}
    void captureMouse(WindowRef) override {}
    void releaseMouse() override {}
    void runWithWindowDrawing(WindowRef, const std::function<void()>& work) override {
        // The work runs even without a host, so state changes made inside it are not lost; only an
        // empty function is skipped.
        if (work) work();
    }
    ScreenPoint cursorPosition() override { return {}; }
    // With no window to offset by, client coordinates are returned unchanged as screen
    // coordinates.
    ScreenPoint clientToScreen(WindowRef, ScreenPoint point) override { return point; }
    bool isChildWindow(WindowRef, WindowRef) override { return false; }
    ScreenRect documentAreaRect() override { return {}; }
    ScreenRect workAreaRect() override { return {}; }
    ScreenRect windowRect(WindowRef) override { return {}; }
    void moveWindow(WindowRef, ScreenPoint) override {}
    void setWindowRect(WindowRef, const ScreenRect&) override {}
    ScreenSize activeViewSize() override { return {}; }
    void invalidateWindow(WindowRef) override {}
    void closeViewWindow(WindowRef) override {}
    void setFieldInt(WindowRef, int, int) override {}
    int fieldInt(WindowRef, int) override { return 0; }
    void openSoundSettings() override {}
};

WindowHost*& installedHost() {
    static WindowHost* host = nullptr;
    return host;
}

}  // namespace

// Only the pointer is stored, so the host must outlive its installation or be removed with nullptr
// first.
void setWindowHost(WindowHost* host) { installedHost() = host; }

WindowHost& windowHost() {
    static NullWindowHost none;
    WindowHost* host = installedHost();
    return host ? *host : none;
}

void onWindowTimer(WindowRef window, int timerId) {
    (void)timerId;
    // The repeat runs before the claims, and neither call depends on which timer ticked.
    repeatPressHold(window);
    dispatchClaimedEvents(window, -1);
}

}  // namespace cx
