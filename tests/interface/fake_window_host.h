// A window host that records what the user-interface core asks of it, a
// keyboard whose modifier keys the test sets, and every piece of the core's
// process-wide state put back around each test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "interface/event_claims.h"
#include "interface/pointer_dispatch.h"
#include "interface/press_hold.h"
#include "interface/window_host.h"
#include "tests/support/recording_ui_bridge.h"
#include "trackdoc/input_assistant_state.h"

namespace cx::test {

// Stands in for the window system, the keyboard and the clock, so that the user-interface core
// runs without real windows. What the core asks for lands in the maps, lists and counters of
// FakeWindowHost, and its questions are answered from the same members, which a test fills in
// beforehand and reads afterwards. No timer fires by itself and no mouse moves: tests deliver the
// ticks and set the cursor. InterfaceTest installs host, keyboard and clock in SetUp and takes
// them out again in TearDown.
class FakeWindowHost : public WindowHost {
public:
    // Running timers: (window, id) -> period.
    std::map<std::pair<WindowRef, int>, int> timers;
    std::vector<std::string> log;
    WindowRef captured = kNoWindow;
    std::vector<WindowRef> drawnIn;
    ScreenPoint cursor;
    ScreenRect area{100, 100, 900, 700};
    ScreenRect work{0, 0, 1280, 1024};
    std::map<WindowRef, ScreenRect> rects;
    std::map<WindowRef, WindowRef> parents;  // child -> parent
    std::map<std::pair<WindowRef, int>, int> fields;
    ScreenSize viewSize{1000, 826};
    std::vector<WindowRef> invalidated, closed;
    int soundSettingsOpened = 0;

    // Starting an id that already runs on the window replaces its period, so the map keeps one
    // entry for the pair while the log shows both starts.
    void startWindowTimer(WindowRef w, int id, int ms) override {
        timers[{w, id}] = ms;
        log.push_back("start " + std::to_string(id));
    }
    void stopWindowTimer(WindowRef w, int id) override {
        timers.erase({w, id});
        log.push_back("stop " + std::to_string(id));
    }
    void captureMouse(WindowRef w) override { captured = w; }
    void releaseMouse() override { captured = kNoWindow; }
    void runWithWindowDrawing(WindowRef w, const std::function<void()>& work) override {
        drawnIn.push_back(w);
        work();
    }
    ScreenPoint cursorPosition() override { return cursor; }
    // The window's top left corner serves as the client origin, with no caption or border added:
    // in a window at (300, 500), client point (20, 5) is screen point (320, 505).
    ScreenPoint clientToScreen(WindowRef w, ScreenPoint p) override {
        const ScreenRect r = rects[w];
        return {r.left + p.x, r.top + p.y};
    }
    // Climbs from the child to its parent and on upwards until it meets the given window or one
    // without an entry. The links must form no loop, or the walk would not end.
    bool isChildWindow(WindowRef child, WindowRef parent) override {
        for (auto it = parents.find(child); it != parents.end(); it = parents.find(it->second))
            if (it->second == parent) return true;
        return false;
    }
    ScreenRect documentAreaRect() override { return area; }
    ScreenRect workAreaRect() override { return work; }
    ScreenRect windowRect(WindowRef w) override { return rects[w]; }
    void moveWindow(WindowRef w, ScreenPoint p) override {
        ScreenRect& r = rects[w];
        // The new rectangle is built in full before the assignment, so width and height are still
        // those of the old one.
        r = {p.x, p.y, p.x + r.width(), p.y + r.height()};
    }
    void setWindowRect(WindowRef w, const ScreenRect& r) override { rects[w] = r; }
    ScreenSize activeViewSize() override { return viewSize; }
    void invalidateWindow(WindowRef w) override { invalidated.push_back(w); }
    void closeViewWindow(WindowRef w) override { closed.push_back(w); }
    void setFieldInt(WindowRef w, int field, int value) override { fields[{w, field}] = value; }
    int fieldInt(WindowRef w, int field) override { return fields[{w, field}]; }
    void openSoundSettings() override { ++soundSettingsOpened; }
};

class FakeKeyboard : public UiStateProvider {
public:
    std::set<int> down;
    bool isKeyDown(int key) override { return down.count(key) != 0; }
    bool isEscapePressed() override { return false; }
    void setCursor(CursorShape) override {}
    void beep() override {}
    void setStatusBarText(const std::string&) override {}
};

// Windows of the tests.
constexpr WindowRef kScoreClient = 0x1000;
constexpr WindowRef kWaveClient = 0x2000;
constexpr WindowRef kDetailWindow = 0x3000;
constexpr WindowRef kMeterWindow = 0x4000;
constexpr WindowRef kZoomBox = 0x5000;
constexpr WindowRef kOtherWindow = 0x6000;

class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        setWindowHost(&host);
        setUiStateProvider(&keys);
        // The lambda reads the member at each call, so a test advances time by assigning to it.
        setTimeCsSource([this] { return now; });
    }
    // The installed pointers and the clock's lambda refer to members of this fixture, so they have
    // to go before it is destroyed.
    void TearDown() override {
        setTimeCsSource(nullptr);
        setUiStateProvider(nullptr);
        setWindowHost(nullptr);
        resetAll();
    }
    static void resetAll() {
        resetEventClaims();
        resetPressHold();
        resetPressHoldServices();
        resetPointerDispatch();
        resetPointerDispatchServices();
        resetInputAssistantState();
    }

    FakeWindowHost host;
    FakeKeyboard keys;
    RecordingUiBridge bridge;
    std::int64_t now = 1000;
};

}  // namespace cx::test
