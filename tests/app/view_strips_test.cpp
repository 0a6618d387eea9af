// The views' strips in the running program (offscreen): the wave view's
// pitch pane draws its groups of play, stop and record buttons, which light
// under the pointer as the input and playback allow and send their command
// when clicked; the strip's dark panel is opaque while "CX Draw
// transparencies" is off, and see-through again once the preferences turn
// it on; the note-grid slider drawn in the notation rows' pane takes its
// drag where it shows.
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
#include "render/render_state.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/score/modal_dialog.h"
#include "app/preferences_dialog.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/track_pane_paint.h"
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

TEST(ViewStrips, TheStripsPanelIsOpaqueWhileTransparenciesAreOff) {
    resetAppState();
    resetAppSettings();
    resetInputAssistantState();
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    test::TempHome home;
    test::RecordingUiBridge bridge;
    // The setting as a user left it: transparencies off.
    trackAudioSettings().drawTransparencies = false;
    saveGeneralSettings();
    resetTrackAudioSettings();
    bool drawn = false, translucentAtStart = true, translucentAfterPreferences = false;
    QRgb off = 0, on = 0;
    Program* running = nullptr;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    hooks.loopStarted = [&] {
        translucentAtStart = renderUnderTest().drawing.translucentFills;
        queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 120000));
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        canvas->repaint();
        const auto play = stripItemRect(waveViewStrip(), 0);
        drawn = play.has_value();
        if (!drawn) return;
        // A point of the dark panel beside the first button.
        const QPoint panel((*play)[0] - 1, (*play)[1] - 1);
        QImage picture = canvas->grab().toImage();
        off = picture.pixel(panel);
        fs::create_directories(fs::current_path() / "screenshots");
        picture.save(QString::fromStdString((fs::current_path() / "screenshots" / "strip_opaque.png").string()));

        // Edit > Preferences: "Draw transparencies" on, OK.
        test::onNextDialog<PreferencesDialog>([&](QDialog& dialog) {
            auto& d = static_cast<PreferencesDialog&>(dialog);
            d.tabs()->setCurrentIndex(1);
            QApplication::processEvents();
            test::click(d, "id1122");
            test::click(d, "ok");
        });
        running->mainFrame()->sendCommand(42088);
        translucentAfterPreferences = renderUnderTest().drawing.translucentFills;
        canvas->repaint();
        on = canvas->grab().toImage().pixel(panel);
        setQuitFlag(0);
    };
    {
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
    }
    setFreeSpaceQuery(nullptr);
    resetAppState();
    resetTrackAudioSettings();
    renderUnderTest().drawing.translucentFills = true;
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(translucentAtStart);
    EXPECT_EQ(off, qRgb(0, 0, 0)) << std::hex << off;
    EXPECT_TRUE(translucentAfterPreferences);
    EXPECT_NE(on, qRgb(0, 0, 0)) << "what lies under the panel shows through";
}

// The note-grid slider stands at the right of the notation rows' pane, below
// the pitch pane: a press on its handle and a drag down by one step sets the
// next finer grid, and the press is not taken by the rows beneath it (the
// current track stays).
TEST(ViewStrips, TheNoteGridSliderTakesItsDragWhereItIsDrawn) {
    resetAppState();
    resetAppSettings();
    resetInputAssistantState();
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    test::TempHome home;
    test::RecordingUiBridge bridge;
    bool drawn = false, inkAtSlider = false;
    int before = -1, after = -1, steps = 0;
    std::uint32_t trackBefore = 0, trackAfter = 1;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    hooks.loopStarted = [&] {
        queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 120000));
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        canvas->repaint();
        QApplication::processEvents();
        // Where the pane draws the slider: its right end and top in the
        // pane's buffer, which stands at the pane's top in the view.
        const PaintFrame f = beginWaveViewPaint(canvas->clientRect());
        const TrackPaneRequests r = computeTrackPane(f).requests;
        drawn = r.slider && r.sliderHeight > 0;
        if (!drawn) return;
        steps = waveViewStrip().sliders[1].steps;
        before = finestNoteValueIndex();
        ASSERT_GT(steps, 0);
        ASSERT_LT(before, steps) << "a finer grid to go to";
        const int x = r.sliderRightX - 8;
        const int top = f.trackBuffer.top + r.sliderY;
        const auto yOf = [&](int value) { return top + value * r.sliderHeight / steps; };
        // The slider's line is there in the picture of the view: darker
        // than the pane beside it (it is drawn faint while the pointer is
        // away).
        const QImage picture = canvas->grab().toImage();
        int ink = 0;
        for (int y = top; y < top + r.sliderHeight; ++y) {
            const int beside = qGray(picture.pixel(x - 5, y));
            if (qGray(picture.pixel(x, y)) + 20 < beside || qGray(picture.pixel(x - 1, y)) + 20 < beside) ++ink;
        }
        inkAtSlider = ink > r.sliderHeight / 2;
        trackBefore = trackDocument().currentTrack;
        const QPoint press(x, yOf(before));
        const QPoint to(x, yOf(before + 1));
        send(canvas, QEvent::MouseMove, press, Qt::NoButton, Qt::NoButton);
        send(canvas, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        for (int y = press.y() + 1; y <= to.y(); y += 4)
            send(canvas, QEvent::MouseMove, QPoint(x, y), Qt::NoButton, Qt::LeftButton);
        send(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
        after = finestNoteValueIndex();
        trackAfter = trackDocument().currentTrack;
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
    EXPECT_TRUE(inkAtSlider) << "the slider is drawn where the test presses";
    EXPECT_EQ(after, before + 1) << "the drag sets the next finer grid";
    EXPECT_EQ(trackAfter, trackBefore);
}

}  // namespace
}  // namespace cx
