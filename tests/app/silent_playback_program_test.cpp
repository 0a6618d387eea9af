// Playback in the running program on a machine without a sound output
// device: it runs silently, and the first Play of the run says so, whichever
// way it was asked for: the keys of the wave view and of the score view as
// well as the Play commands. With a device nothing is said.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>

#include "app/score_window_setup.h"
#include "platform/audio/output_presence.h"
#include "tests/app/wave_program.h"
#include "ui/score/score_window.h"

namespace cx {
namespace {

const std::string kSilentNotice = "No sound output device was found: playback runs silently.";

class SilentPlaybackProgram : public test::WaveProgram {
protected:
    void TearDown() override {
        audio::setOutputDevicePresence(nullptr);
        test::WaveProgram::TearDown();
    }

    int notices() const {
        const auto texts = bridge.texts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), kSilentNotice));
    }
};

TEST_F(SilentPlaybackProgram, EveryWayToPlaySaysOnceThatPlaybackRunsSilently) {
    const auto wave = test::writeTones(docs / "tones.wav");
    const auto scoreKey = [](Qt::Key k) {
        ScoreWindow* score = openScoreWindowWidget();
        ASSERT_NE(score, nullptr);
        QTest::keyClick(score->view(), k);
        QApplication::processEvents();
    };
    struct Road {
        const char* name;
        bool scoreWindow;  // asked for in the score window (made first)
        std::function<void()> play, stop;
    };
    const Road roads[] = {
        {"the wave view's P", false, [] { key(Qt::Key_P); }, [] { key(Qt::Key_S); }},
        {"the wave view's O", false, [] { key(Qt::Key_O); }, [] { key(Qt::Key_S); }},
        {"the score view's P", true, [&] { scoreKey(Qt::Key_P); }, [&] { scoreKey(Qt::Key_P); }},
    };
    for (const Road& road : roads) {
        for (const bool device : {false, true}) {
            SCOPED_TRACE(std::string(road.name) + (device ? ", with a device" : ", without a device"));
            audio::setOutputDevicePresence([device] { return device; });
            bridge.clear();
            bool opened = false;
            // A run of the program in which this way is the first Play,
            // asked for twice.
            run([&](MainFrame& frame) {
                opened = open(wave);
                if (!opened) return;
                if (road.scoreWindow) ASSERT_TRUE(frame.sendCommand(42118));
                for (int i = 0; i < 2; ++i) {
                    road.play();
                    road.stop();
                }
            });
            ASSERT_TRUE(opened);
            EXPECT_EQ(notices(), device ? 0 : 1);
        }
    }
}

}  // namespace
}  // namespace cx
