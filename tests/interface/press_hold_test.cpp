// Press-and-hold: when a held press becomes a drag, what the drag does on
// moves and ticks, and how clicks, releases, other windows and message boxes
// end it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/message_boxes.h"
#include "tests/interface/fake_window_host.h"

namespace cx::test {
namespace {

class PressHold : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        setPointerWindow(PointerWindowRole::WaveView, kWaveClient);
        pointerDispatchServices().waveViewMouseDown = [this](const PointerEvent& e) {
            events.push_back(e);
            return true;
        };
        PressHoldServices& s = pressHoldServices();
        s.clearScoreViewDragFlags = [this] { calls.push_back("score flags"); };
        s.clearWaveViewDragFlags = [this] { calls.push_back("wave flags"); };
        s.stopScoreDragScroll = [this] { calls.push_back("stop drag scroll"); };
    }
    void TearDown() override {
        setMessageBoxPreparation(nullptr);
        InterfaceTest::TearDown();
    }
    // A press that the wave view turns into a drag of its own when it starts.
    void pressWithDrag(int x, int y) {
        beginPressHold(kWaveClient, x, y, PressKind::ClientLeft);
        setPressHoldCallbacks([this] { calls.push_back("repeat"); }, [this] { calls.push_back("finish"); });
    }

    std::vector<PointerEvent> events;
    std::vector<std::string> calls;
};

TEST_F(PressHold, AHeldPressBecomesADragByDistanceOrTime) {
    struct Case {
        int dx, dy, centiseconds;
        bool drags;
    };
    const Case cases[] = {
        {3, 0, 0, false}, {3, -3, 19, false}, {-3, 3, 19, false},
        {4, 0, 0, true},  {0, -4, 0, true},   {-4, 0, 0, true},
        {0, 0, 20, true}, {1, 1, 25, true},
    };
    for (const Case& c : cases) {
        resetPressHold();
        events.clear();
        now = 500;
        beginPressHold(kWaveClient, 100, 50, PressKind::ClientLeft);
        now += c.centiseconds;
        EXPECT_EQ(trackPressHold(kWaveClient, 100 + c.dx, 50 + c.dy), c.drags)
            << c.dx << "," << c.dy << " after " << c.centiseconds;
        EXPECT_EQ(pressHoldState().active, c.drags);
        EXPECT_EQ(events.size(), c.drags ? 1u : 0u);
    }
}

TEST_F(PressHold, TheDragCapturesTheMouseStartsTheRepeatAndTellsTheOwner) {
    pressWithDrag(100, 50);
    keys.down = {kKeyAlt};
    EXPECT_TRUE(trackPressHold(kWaveClient, 110, 50));
    EXPECT_EQ(host.captured, kWaveClient);
    EXPECT_EQ(host.timers.at({kWaveClient, kPressHoldTimerId}), kPressHoldTimerMs);
    ASSERT_EQ(events.size(), 1u);
    // At the press point, y negated; Alt makes the drag code 16.
    EXPECT_EQ(events[0].x, 100);
    EXPECT_EQ(events[0].y, -50);
    EXPECT_EQ(events[0].buttonCode, kPointerAltDrag);
    EXPECT_EQ(events[0].controlKind, 0);
    EXPECT_EQ(events[0].window, kWaveClient);

    // From then on every move and every tick repeats, drawing in the window;
    // moves start nothing more.
    EXPECT_FALSE(trackPressHold(kWaveClient, 130, 60));
    onWindowTimer(kWaveClient, kPressHoldTimerId);
    repeatPressHold(kOtherWindow);
    EXPECT_EQ(calls, (std::vector<std::string>{"repeat", "repeat"}));
    EXPECT_EQ(host.drawnIn, (std::vector<WindowRef>{kWaveClient, kWaveClient}));
    EXPECT_EQ(events.size(), 1u);

    endPressHold();
    EXPECT_EQ(calls, (std::vector<std::string>{"repeat", "repeat", "finish", "score flags", "wave flags"}));
    EXPECT_EQ(host.captured, kNoWindow);
    EXPECT_TRUE(host.timers.empty());
    EXPECT_FALSE(pressHoldState().active || pressHoldState().pending);
    EXPECT_FALSE(pressHoldState().repeat || pressHoldState().finish);
    // A drag without Alt is code 64.
    keys.down.clear();
    events.clear();
    pressWithDrag(10, 10);
    trackPressHold(kWaveClient, 10, 20);
    EXPECT_EQ(events.at(0).buttonCode, kPointerDrag);
}

TEST_F(PressHold, AClickWithoutDragClearsTheDragStateAndStopsTheDragScroll) {
    pressWithDrag(100, 50);
    trackPressHold(kWaveClient, 101, 51);
    endPressHold();
    EXPECT_EQ(calls, (std::vector<std::string>{"score flags", "wave flags", "stop drag scroll"}));
    EXPECT_TRUE(host.timers.empty());
    EXPECT_FALSE(pressHoldState().pending);
}

TEST_F(PressHold, AMoveInAnotherWindowEndsThePressWithoutItsFinish) {
    pressWithDrag(100, 50);
    EXPECT_FALSE(trackPressHold(kOtherWindow, 300, 300));
    EXPECT_FALSE(pressHoldState().pending);
    EXPECT_FALSE(trackPressHold(kWaveClient, 200, 200));
    EXPECT_TRUE(events.empty());

    // During a drag the timer and the capture go too.
    pressWithDrag(100, 50);
    ASSERT_TRUE(trackPressHold(kWaveClient, 120, 50));
    trackPressHold(kOtherWindow, 0, 0);
    EXPECT_FALSE(pressHoldState().active);
    EXPECT_TRUE(host.timers.empty());
    EXPECT_EQ(host.captured, kNoWindow);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "finish"), 0);
}

TEST_F(PressHold, AMessageBoxDuringADragLeavesPressAndHoldIdle) {
    setMessageBoxPreparation([] { cancelPressHold(); });
    pressWithDrag(100, 50);
    ASSERT_TRUE(trackPressHold(kWaveClient, 120, 50));
    showInfoMessage(10208);
    EXPECT_FALSE(pressHoldState().active || pressHoldState().pending);
    EXPECT_EQ(host.captured, kNoWindow);
    EXPECT_TRUE(host.timers.empty());
    // The next move and tick start and repeat nothing.
    calls.clear();
    EXPECT_FALSE(trackPressHold(kWaveClient, 300, 300));
    onWindowTimer(kWaveClient, kPressHoldTimerId);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace cx::test
