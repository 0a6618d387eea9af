// The pointer dispatch: events go to the owner of their window in the
// order the windows are tested; tool windows slide on a drag, snap and
// re-anchor; the zoom box sets its field; hover and mouse position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interface/fake_window_host.h"

namespace cx::test {
namespace {

// Drives the pointer dispatch with hand-made events and checks who was called and where the tool
// windows ended up. The fixture replaces the services with lambdas that write into one list of
// calls, gives the test windows their roles, and registers two tool windows through pointers to
// its own placements. An event then passes from dispatchWindowEvent to a service, to the fake host
// or into a placement, and the tests compare all three. Drags take another way, through the
// press-and-hold functions, with the host's cursor as the mouse.
class PointerDispatch : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        PointerDispatchServices& s = pointerDispatchServices();
        s.handleScoreClick = [this](const PointerEvent& e) { return took("score", e); };
        s.waveViewMouseDown = [this](const PointerEvent& e) { return took("wave", e); };
        s.trainingWindowClick = [this](const PointerEvent& e) { return took("training", e); };
        // Looked up at each call, so a test can switch the page image on midway by setting the
        // member.
        s.pageImageShown = [this] { return pageShown; };
        s.refreshPageView = [this] { calls.push_back("refresh page"); };
        // The Fit button of the zoom box is checked against this size: 1000 pixels of view width
        // for 2000 of image give 50 percent.
        s.pageImageSize = [](int& w, int& h) {
            w = 2000;
            h = 1000;
            return true;
        };
        s.applyPageImageZoom = [this](int percent) { calls.push_back("zoom " + std::to_string(percent)); };
        s.openPreferencesFromMeter = [this] { calls.push_back("preferences"); };
        setPointerWindow(PointerWindowRole::ScoreView, kScoreClient);
        setPointerWindow(PointerWindowRole::WaveView, kWaveClient);
        setPointerWindow(PointerWindowRole::ZoomBox, kZoomBox);
        detail = {kDetailWindow, -2, 2, 132, 194, kCornerTopRight, 255, true, true};
        meter = {kMeterWindow, 200, -78, 300, 100, kCornerBottomLeft, 220, true, false};
        registerToolWindow(PointerWindowRole::Detail, &detail);
        registerToolWindow(PointerWindowRole::RecordingMeter, &meter);
        // The starting rectangles are set by hand and need not agree with the placements: the
        // meter's offset of -78 from the area's bottom, 700, would put its lower edge at 622, not
        // 617.
        host.rects[kDetailWindow] = {700, 110, 834, 323};
        host.rects[kMeterWindow] = {300, 500, 600, 617};
    }
    // Claims the event for its owner and notes the button code, so that both the routing and the
    // code passed on can be compared.
    bool took(const std::string& owner, const PointerEvent& e) {
        calls.push_back(owner + " " + std::to_string(e.buttonCode));
        return true;
    }
    // The control kind matters to the zoom box cases, which pass their own; the other tests leave
    // it at -1.
    static PointerEvent event(WindowRef w, int code, int kind = -1, int x = 5, int y = -7) {
        PointerEvent e;
        e.window = w;
        e.buttonCode = code;
        e.controlKind = kind;
        e.x = x;
        e.y = y;
        return e;
    }
    // A held press in a tool window's caption, moved by (dx, dy).
    void slide(WindowRef w, int dx, int dy) {
        const ScreenRect r = host.rects[w];
        // The screen cursor and the client coordinates must describe the same point: 20 right and
        // 5 below the window's corner at the press, and both shifted by (dx, dy) afterwards.
        host.cursor = {r.left + 20, r.top + 5};
        beginPressHold(w, 20, 5, PressKind::CaptionLeft);
        host.cursor = {host.cursor.x + dx, host.cursor.y + dy};
        // The first move past the press turns it into a slide without yet being relied on to move
        // the window. A failure here returns from this helper alone, and the calling test goes on.
        ASSERT_TRUE(trackPressHold(w, 20 + dx, 5 + dy));
        trackPressHold(w, 20 + dx, 5 + dy);  // the repeat moves the window
        endPressHold();
    }

    ToolWindowPlacement detail, meter;
    bool pageShown = false;
    std::vector<std::string> calls;
};

TEST_F(PointerDispatch, EventsGoToTheOwnerOfTheirWindow) {
    EXPECT_TRUE(dispatchWindowEvent(event(kScoreClient, kPointerLeftPress)));
    EXPECT_TRUE(dispatchWindowEvent(event(kWaveClient, kPointerRightPress)));
    EXPECT_FALSE(dispatchWindowEvent(event(kOtherWindow, kPointerLeftPress)));
    EXPECT_FALSE(dispatchWindowEvent(event(kNoWindow, kPointerLeftPress)));
    // The three declined events must leave no entry, so the whole list is compared rather than its
    // last item.
    EXPECT_EQ(calls, (std::vector<std::string>{"score 1024", "wave 2"}));
    // An owner not in place consumes nothing.
    pointerDispatchServices().waveViewMouseDown = nullptr;
    EXPECT_FALSE(dispatchWindowEvent(event(kWaveClient, kPointerLeftPress)));
    // The scanned page takes no presses.
    setPointerWindow(PointerWindowRole::ScannedPage, kOtherWindow);
    EXPECT_FALSE(dispatchWindowEvent(event(kOtherWindow, kPointerLeftPress)));
}

TEST_F(PointerDispatch, ToolWindowsResizeOrOpenTheirOwnThingsByButton) {
    // The last three members are what the event must leave behind: the service calls, the window's
    // rectangle and how often the sound settings were opened.
    struct Case {
        WindowRef window;
        int code;
        bool ctrl, tray;
        std::vector<std::string> calls;
        ScreenRect rect;  // afterwards
        int sound;
    };
    const ScreenRect detailRect{700, 110, 834, 323}, meterRect{300, 500, 600, 617};
    // The new rectangle is built from the anchor corner. For "Detail" the right edge is 900 - 2 =
    // 898 and the left 898 - 170 = 728; the top is 100 + 2 = 102 and the bottom 102 + 220 + 17 =
    // 339, the window being 17 taller than the height in its placement.
    const std::vector<Case> cases = {
        // "Detail": Alt or middle press makes it 170 x 220 at its corner.
        {kDetailWindow, kPointerAltLeftPress, false, false, {}, {728, 102, 898, 339}, 0},
        {kDetailWindow, kPointerDoubleClick, false, false, {}, detailRect, 0},
        {kDetailWindow, kPointerRightPress, false, false, {}, detailRect, 0},
        // The meter: Ctrl with a middle press gives its default size...
        {kMeterWindow, kPointerMiddlePress, true, false, {}, {300, 349, 700, 622}, 0},
        // ...a middle press or a double-click opens the sound settings, or
        // the preferences in the tray helper mode.
        {kMeterWindow, kPointerMiddlePress, false, false, {}, meterRect, 1},
        {kMeterWindow, kPointerDoubleClick, false, true, {"preferences"}, meterRect, 0},
        {kMeterWindow, kPointerLeftPress, false, false, {}, meterRect, 0},
    };
    // Rectangles, calls, keys and counter start afresh for each case, but the placements do not:
    // the sizes checked after the loop are those left by the two resizing cases.
    for (const Case& c : cases) {
        calls.clear();
        host.rects[kDetailWindow] = detailRect;
        host.rects[kMeterWindow] = meterRect;
        host.soundSettingsOpened = 0;
        keys.down.clear();
        if (c.ctrl) keys.down.insert(kKeyControl);
        inputAssistantState().midiInputActive = c.tray;
        dispatchWindowEvent(event(c.window, c.code));
        EXPECT_EQ(calls, c.calls) << c.window << " " << c.code;
        EXPECT_EQ(host.rects[c.window], c.rect) << c.window << " " << c.code;
        EXPECT_EQ(host.soundSettingsOpened, c.sound) << c.window << " " << c.code;
    }
    EXPECT_EQ(detail.width, 170);
    EXPECT_EQ(detail.height, 220);
    // Anchored at the bottom left, the meter grows upwards: its bottom is 700 - 78 = 622 and its
    // top 622 - 256 - 17 = 349, while the left edge stays at 100 + 200 = 300.
    EXPECT_EQ(meter.width, 400);
    EXPECT_EQ(meter.height, 256);
    // With the page image shown a double-click on "Detail" refreshes it.
    calls.clear();
    pageShown = true;
    EXPECT_TRUE(dispatchWindowEvent(event(kDetailWindow, kPointerDoubleClick)));
    EXPECT_EQ(calls, (std::vector<std::string>{"refresh page"}));
}

TEST_F(PointerDispatch, ADraggedToolWindowSlidesSnapsAndReanchors) {
    // Its left edge 10 pixels right of the area's left edge: it snaps to 2.
    slide(kMeterWindow, -190, 0);
    EXPECT_EQ(host.rects[kMeterWindow].left, host.area.left + kToolSnapGap);
    EXPECT_EQ(host.rects[kMeterWindow].top, 500);
    EXPECT_EQ(meter.corner, kCornerBottomLeft);
    EXPECT_EQ(meter.xOffset, kToolSnapGap);
    EXPECT_EQ(meter.yOffset, 617 - host.area.bottom);
    EXPECT_FALSE(isToolWindowSliding(PointerWindowRole::RecordingMeter));

    // Past the middle of the area it anchors to the other corner.
    slide(kMeterWindow, 450, -300);
    // From (102, 500) the drag leads to (552, 200). The window's centre, (702, 258), now lies
    // right of and above the area's centre, (500, 400), hence the top right corner; its right
    // edge, 48 short of the area's, is left unsnapped.
    EXPECT_EQ(host.rects[kMeterWindow], (ScreenRect{552, 200, 852, 317}));
    EXPECT_EQ(meter.corner, kCornerTopRight);
    EXPECT_EQ(meter.xOffset, 852 - host.area.right);
    EXPECT_EQ(meter.yOffset, 200 - host.area.top);

    // The tray helper mode does not snap.
    inputAssistantState().midiInputActive = true;
    // This ends 5 pixels below the area's top, nearer than the 10 pixels that snapped above, so a
    // top of 105 shows that snapping is off.
    slide(kMeterWindow, 0, -95);
    EXPECT_EQ(host.rects[kMeterWindow].top, 105);
}

TEST_F(PointerDispatch, ASlidingToolWindowTakesNoOtherEvents) {
    host.cursor = {720, 115};
    beginPressHold(kDetailWindow, 20, 5, PressKind::CaptionLeft);
    host.cursor = {760, 115};
    ASSERT_TRUE(trackPressHold(kDetailWindow, 60, 5));
    EXPECT_TRUE(isToolWindowSliding(PointerWindowRole::Detail));
    EXPECT_FALSE(dispatchWindowEvent(event(kDetailWindow, kPointerAltLeftPress)));
    // An Alt press on "Detail" would otherwise have made it 170 wide.
    EXPECT_EQ(host.rects[kDetailWindow].width(), 134);
    // Ticks of the window slide it too.
    host.cursor = {770, 125};
    // The tick carries no coordinates, so the position comes from the host's cursor: 10 pixels
    // below the press point at 115, which takes the top from 110 to 120.
    onWindowTimer(kDetailWindow, kPressHoldTimerId);
    EXPECT_EQ(host.rects[kDetailWindow].top, 120);
    endPressHold();
    EXPECT_FALSE(isToolWindowSliding(PointerWindowRole::Detail));
}

TEST_F(PointerDispatch, TheZoomBoxSetsItsPercentageAndAppliesIt) {
    struct Case {
        int kind, code, field;
        std::vector<std::string> calls;
        bool closed;
    };
    const Case cases[] = {
        {11, kPointerLeftPress, 25, {}, false},
        {1, kPointerLeftPress, 50, {}, false},
        {8, kPointerLeftPress, 100, {}, false},
        // Fit: a 1000 x 826 view and a 2000 x 1000 image fit by width.
        {6, kPointerLeftPress, 50, {}, false},
        {10, kPointerLeftPress, 77, {"zoom 77"}, false},
        {10, kPointerDoubleClick, 77, {"zoom 77"}, true},
        {12, kPointerLeftPress, 77, {}, true},
    };
    for (const Case& c : cases) {
        calls.clear();
        host.closed.clear();
        // Preset to a value that none of the buttons sets, so 77 afterwards means the field was
        // left alone. Kind 10 applies that value and on a double-click also closes the box; kind
        // 12 closes it without applying.
        host.fields[{kZoomBox, 5}] = 77;
        EXPECT_TRUE(dispatchWindowEvent(event(kZoomBox, c.code, c.kind)));
        EXPECT_EQ(host.fieldInt(kZoomBox, 5), c.field) << c.kind;
        EXPECT_EQ(calls, c.calls) << c.kind;
        EXPECT_EQ(!host.closed.empty(), c.closed) << c.kind;
    }
}

TEST(FitZoom, FitsByTheRelativelyLongerSideWithinOneTo999) {
    EXPECT_EQ(fitZoomPercent(1000, 826, 2000, 1000), 50);
    // The height decides here, and the answer is 50 rather than 52 because part of the view's
    // height is held back: with 26 pixels off, 500 of 1000 remain.
    EXPECT_EQ(fitZoomPercent(1000, 526, 1000, 1000), 50);
    EXPECT_EQ(fitZoomPercent(10, 30, 5000, 5000), 1);
    // The fit would be 1200 percent by the width, so the upper limit applies; the cases with a
    // tiny or empty view meet the lower one.
    EXPECT_EQ(fitZoomPercent(1200, 1226, 100, 100), 999);
    EXPECT_EQ(fitZoomPercent(0, 0, 100, 100), 1);
}

TEST_F(PointerDispatch, HoverStaysOnTheScoreViewOverItsChildren) {
    std::vector<std::string> hover;
    PointerDispatchServices& s = pointerDispatchServices();
    s.clearBarButtonHover = [&](WindowRef w) { hover.push_back("clear " + std::to_string(w)); };
    s.startPaneAutoScroll = [&](WindowRef w) { hover.push_back("start " + std::to_string(w)); };
    s.stopPaneAutoScroll = [&](WindowRef w) { hover.push_back("stop " + std::to_string(w)); };
    host.parents[kOtherWindow] = kScoreClient;

    // Setting the same window twice must start scrolling once, and moving to its child must change
    // nothing. A real change clears and stops the old window before it starts the new one, as the
    // order of the list shows.
    setHoverWindow(kScoreClient);
    setHoverWindow(kScoreClient);
    setHoverWindow(kOtherWindow);  // a child of the score view
    EXPECT_EQ(hoverWindow(), kScoreClient);
    setHoverWindow(kWaveClient);
    EXPECT_EQ(hoverWindow(), kWaveClient);
    clearHoverWindow();
    EXPECT_EQ(hoverWindow(), kNoWindow);
    const std::string score = std::to_string(kScoreClient), wave = std::to_string(kWaveClient);
    EXPECT_EQ(hover, (std::vector<std::string>{"start " + score, "clear " + score, "stop " + score, "start " + wave,
                                               "clear " + wave, "stop " + wave}));

    recordMousePosition(kWaveClient, 70000, 30);
    const MousePosition m = getMousePosition();
    // The horizontal position comes back less 65536, as 4464, and the vertical one with its sign
    // turned.
    EXPECT_EQ(m.x, 70000 - 65536);
    EXPECT_EQ(m.y, -30);
    EXPECT_EQ(m.window, kWaveClient);
}

}  // namespace
}  // namespace cx::test
