// The views' strips in the running program (offscreen): the wave view's
// pitch pane draws its groups of play, stop and record buttons, which light
// under the pointer as the input and playback allow and send their command
// when clicked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>
#include <functional>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "app/frame_services.h"
#include "interface/button_bar.h"
#include "ui/interface/toolbar_layouts.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "platform/disk_space.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/wave_feed.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

bool serveUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(ViewStrips, TheWaveViewsStripLightsAsAllowedAndSendsTheCommandClicked) {
    resetAppState();
    resetAppSettings();
    resetInputAssistantState();
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    test::TempHome home;
    test::RecordingUiBridge bridge;
    std::vector<int> sent;
    bool drawn = false, stopLit = false, playLitWhileBusy = true;
    std::uint16_t recordWhileIdle = kButtonNormal;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    hooks.loopStarted = [&] {
        queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 120000));
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        canvas->onStripCommand = [&](int command) { sent.push_back(command); };
        canvas->repaint();
        ViewStrip& strip = waveViewStrip();
        const auto stop = stripItemRect(strip, 1);
        const auto play = stripItemRect(strip, 0);
        const auto record = stripItemRect(strip, 2);
        drawn = stop && play && record;
        if (!drawn) return;
        auto centre = [](const std::array<int, 4>& r) { return QPoint((r[0] + r[2]) / 2, (r[1] + r[3]) / 2); };

        send(canvas, QEvent::MouseMove, centre(*stop), Qt::NoButton, Qt::NoButton);
        stopLit = strip.items[1].state == kButtonHover;
        send(canvas, QEvent::MouseButtonPress, centre(*stop), Qt::LeftButton, Qt::LeftButton);
        send(canvas, QEvent::MouseButtonRelease, centre(*stop), Qt::LeftButton, Qt::NoButton);
        send(canvas, QEvent::MouseMove, centre(*record), Qt::NoButton, Qt::NoButton);
        recordWhileIdle = strip.items[2].state;

        // While audio is recorded the play button does not light, and a click
        // on it sends nothing.
        frameServices().isAudioInputBusy = [] { return true; };
        send(canvas, QEvent::MouseMove, centre(*play), Qt::NoButton, Qt::NoButton);
        playLitWhileBusy = strip.items[0].state != kButtonNormal;
        send(canvas, QEvent::MouseButtonPress, centre(*play), Qt::LeftButton, Qt::LeftButton);
        send(canvas, QEvent::MouseButtonRelease, centre(*play), Qt::LeftButton, Qt::NoButton);
        frameServices().isAudioInputBusy = nullptr;
        // Off the strip nothing is sent.
        send(canvas, QEvent::MouseMove, QPoint(canvas->width() / 2, canvas->height() / 2), Qt::NoButton,
             Qt::NoButton);
        send(canvas, QEvent::MouseButtonRelease, QPoint(canvas->width() / 2, canvas->height() / 2), Qt::LeftButton,
             Qt::NoButton);
        setQuitFlag(0);
    };
    {
        hooks.render = &renderUnderTest();
        Program program(hooks);
        program.run("");
    }
    setFreeSpaceQuery(nullptr);
    resetAppState();
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(stopLit);
    EXPECT_EQ(recordWhileIdle, kButtonHover);
    EXPECT_FALSE(playLitWhileBusy);
    EXPECT_EQ(sent, (std::vector<int>{42244}));
}

}  // namespace
}  // namespace cx
