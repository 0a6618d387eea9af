// The Play buttons of the wave view in the running program (offscreen), on a
// recording: the one of the pitch pane (the performance), of the notation
// rows (the score preview) and of the wave-level strip above the panes (the
// original audio). Whichever way a playback starts - its button, the Play
// menu or its key - the button of that playback shows the pause sign while
// it plays, the play sign in amber while it is paused, and every button
// shows the play sign again after Stop; the picture is read from the view's
// pixels where the button is drawn.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/ui_clock.h"
#include "interface/button_bar.h"
#include "platform/audio/wave_player.h"
#include "platform/disk_space.h"
#include "playback/playback_state.h"
#include "score/score_document.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/render_under_test.h"
#include "tests/support/temp_dir.h"
#include "tests/trackdoc/wave_test_files.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/wave_feed.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"
#include "ui/interface/toolbar_layouts.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

// A melody of harmonic tones, 16-bit mono at 22050 Hz.
fs::path writeMelody(const fs::path& path) {
    const unsigned rate = 22050;
    const int pitches[] = {67, 69, 71, 72, 74, 72, 71, 69};
    std::vector<double> mix(static_cast<std::size_t>(5.0 * rate), 0.0);
    for (int i = 0; i < 8; ++i) {
        const double f = 440.0 * std::pow(2.0, (pitches[i] - 69) / 12.0);
        const auto first = static_cast<std::size_t>((0.2 + 0.5 * i) * rate);
        const double length = 0.4;
        for (std::size_t k = 0; k < static_cast<std::size_t>(length * rate); ++k) {
            const double t = static_cast<double>(k) / rate;
            const double envelope = std::min({1.0, t / 0.01, (length - t) / 0.03});
            double v = 0.0;
            for (int h = 1; h <= 4; ++h) v += std::sin(2.0 * std::numbers::pi * h * f * t) / h;
            mix[first + k] += 0.2 * envelope * v;
        }
    }
    std::vector<unsigned char> data;
    for (double v : mix)
        test::appendU16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32000.0))));
    const auto bytes =
        test::riffWave({test::chunkBytes("fmt ", test::pcmFormat(1, rate, 16, 2)), test::chunkBytes("data", data)});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// What a play button shows, read from its pixels.
enum class Sign { Play, Paused, Pause, Empty };

std::string name(Sign s) {
    switch (s) {
        case Sign::Play: return "play";
        case Sign::Paused: return "play (paused)";
        case Sign::Pause: return "pause";
        case Sign::Empty: return "nothing";
    }
    return "?";
}

// The sign in the middle 16 x 16 pixels of a button: the green play
// triangle, the amber one, or two dark upright bars with a gap between.
Sign signIn(const QImage& view, const QRect& button) {
    const QRect icon(button.center().x() - 7, button.center().y() - 7, 16, 16);
    int green = 0, amber = 0;
    std::vector<bool> darkColumn;
    for (int x = icon.left(); x <= icon.right(); ++x) {
        int dark = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y) {
            const QColor c = view.pixelColor(x, y);
            if (c.green() > 110 && c.green() > c.red() + 40 && c.green() > c.blue() + 20) ++green;
            if (c.red() > 170 && c.green() > 110 && c.blue() < 110 && c.red() > c.blue() + 80) ++amber;
            if (std::max({c.red(), c.green(), c.blue()}) < 100) ++dark;
        }
        darkColumn.push_back(dark >= 6);
    }
    if (green >= 20) return Sign::Play;
    if (amber >= 20) return Sign::Paused;
    // Two runs of dark columns, each at least two wide, apart.
    std::vector<int> runs;
    for (std::size_t i = 0; i < darkColumn.size(); ++i) {
        if (!darkColumn[i]) continue;
        if (i == 0 || !darkColumn[i - 1]) runs.push_back(0);
        ++runs.back();
    }
    if (runs.size() == 2 && runs[0] >= 2 && runs[1] >= 2) return Sign::Pause;
    return Sign::Empty;
}

class PlayButtonsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetScoreDocumentState();
        resetViewState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        setTimeCsSource(nullptr);
        setFreeSpaceQuery(nullptr);
        resetScoreDocumentState();
        resetAppState();
        resetViewState();
    }
    static void resetViewState() {
        resetEditorState();
        resetWaveViewLayout();
        resetWavePaintState();
        resetWaveViewPointerState();
        resetProjectDocument();
        resetDocumentTiming();
    }

    void run(const std::function<void(MainFrame&)>& during) {
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        hooks.loopStarted = [&] {
            MainFrame& frame = *running->mainFrame();
            frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
            frame.resize(1300, 900);
            QApplication::processEvents();
            during(frame);
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
    }

    static bool open(const fs::path& path) {
        queueDocument(path);
        drainOpenQueue(renderUnderTest());
        if (!serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 120s))
            return false;
        QApplication::processEvents();
        return true;
    }

    static WaveViewCanvas* canvas() { return waveViewWindow()->canvas(); }

    // The window rectangle of the strip item of a command in a group.
    static QRect item(int group, int command) {
        const ViewStrip& strip = waveViewStrip();
        for (std::size_t i = 0; i < strip.items.size(); ++i) {
            const ViewStripItem& it = strip.items[i];
            if (it.column != group || it.command != command) continue;
            if (const auto r = stripItemRect(strip, static_cast<int>(i)))
                return QRect(QPoint((*r)[0], (*r)[1]), QPoint((*r)[2] - 1, (*r)[3] - 1));
        }
        return {};
    }
    // The pointer comes to the point and clicks there, as on the display.
    static void click(QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, canvas()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &move);
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, p);
        QApplication::processEvents();
    }
    // The signs of the three play buttons as the view shows them now.
    static std::array<Sign, 3> signs() {
        QApplication::processEvents();
        const QImage view = canvas()->grab().toImage();
        std::array<Sign, 3> out{};
        for (int g = 0; g < 3; ++g) out[static_cast<std::size_t>(g)] = signIn(view, item(g, kPlayCommands[g]));
        return out;
    }

    static constexpr std::array<int, 3> kPlayCommands = {42231, 42028, 42233};
    test::TempHome home;
    test::TempDir docs;
    test::QueuedUiBridge bridge;
};

TEST_F(PlayButtonsProgram, APlayingButtonShowsThePauseSignAndPlayAgainAfterStop) {
    const fs::path wave = writeMelody(docs / "melody.wav");
    struct Case {
        std::string how;
        int group;
        std::array<Sign, 3> before{}, playing{}, paused{}, stopped{};
        bool played = false;
    };
    std::vector<Case> cases;
    std::int64_t clock = 100000;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(wave));
        // The wave playback goes to the silent device.
        audio::OutputStreamOptions device;
        device.device = audio::OutputDeviceChoice::Null;
        device.nullPacing = audio::Pacing::Manual;
        setPlaybackWaveDevice(std::make_unique<audio::WavePlayer>(device));
        ASSERT_TRUE(waveStripOffset() > 0) << "a recording shows its wave-level strip";
        // The playback clock is the test's.
        setTimeCsSource([&] { return clock; });

        const auto byButton = [](int group) { return [group] { click(item(group, kPlayCommands[static_cast<std::size_t>(group)]).center()); }; };
        const auto byMenu = [&frame](int command) {
            return [&frame, command] {
                frame.updateMenuStates();
                QAction* a = frame.findCommandAction(frame.currentMenuBar(), command);
                ASSERT_TRUE(a && a->isEnabled()) << command;
                a->trigger();
                QApplication::processEvents();
            };
        };
        const auto byKey = [](Qt::Key key) {
            return [key] {
                canvas()->setFocus();
                QTest::keyClick(canvas(), key);
                QApplication::processEvents();
            };
        };
        struct Start {
            std::string how;
            int group;
            std::function<void()> press;
        };
        const std::vector<Start> starts = {
            {"the pitch pane's button", 0, byButton(0)},
            {"the notation rows' button", 1, byButton(1)},
            {"the wave-level strip's button", 2, byButton(2)},
            {"Play > Play/Pause Performance", 0, byMenu(42231)},
            {"Play > Play/Pause Score Preview", 1, byMenu(42028)},
            {"Play > Play/Pause Original", 2, byMenu(42233)},
            {"Space", 1, byKey(Qt::Key_Space)},
            {"O", 2, byKey(Qt::Key_O)},
        };
        for (const Start& s : starts) {
            Case c{s.how, s.group};
            c.before = signs();
            s.press();
            c.played = isPlaybackActive(false);
            c.playing = signs();
            // A second and a half later the same press pauses.
            clock += 150;
            s.press();
            c.paused = signs();
            frame.sendCommand(42244);
            QApplication::processEvents();
            c.stopped = signs();
            cases.push_back(c);
        }
        setTimeCsSource(nullptr);
    });
    ASSERT_EQ(cases.size(), 8u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_TRUE(c.played);
        for (std::size_t g = 0; g < 3; ++g) {
            SCOPED_TRACE(testing::Message() << "button of group " << g);
            const bool own = static_cast<int>(g) == c.group;
            EXPECT_EQ(name(c.before[g]), name(Sign::Play));
            EXPECT_EQ(name(c.playing[g]), name(own ? Sign::Pause : Sign::Play));
            EXPECT_EQ(name(c.paused[g]), name(own ? Sign::Paused : Sign::Play));
            EXPECT_EQ(name(c.stopped[g]), name(Sign::Play));
        }
    }
}

}  // namespace
}  // namespace cx
