// The program's temporary files in the shared folder go when they have
// served: the 16-bit copy of a 32-bit float wave once the wave has been
// read, the score's MIDI file once the score has been rendered to a wave, and
// whatever is left when the program ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "platform/disk_space.h"
#include "playback/midi_to_wave.h"
#include "score/score_model.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::QueuedUiBridge;

// Three notes of a flute-like tone as 32-bit float samples, one channel.
void writeFloatMelody(const fs::path& path) {
    constexpr std::uint32_t kRate = 22050;
    std::vector<float> samples;
    for (const double frequency : {440.0, 523.25, 659.25}) {
        for (std::uint32_t i = 0; i < kRate; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double envelope = std::min({1.0, t * 50.0, (1.0 - t) * 20.0});
            samples.push_back(static_cast<float>(
                envelope * (0.5 * std::sin(2 * M_PI * frequency * t) + 0.2 * std::sin(4 * M_PI * frequency * t))));
        }
    }
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 4);
    out.write("RIFF", 4);
    u32(50 + bytes);
    out.write("WAVEfmt ", 8);
    u32(18);
    u16(3);  // IEEE float
    u16(1);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(32);
    u16(0);
    out.write("fact", 4);  // a format other than PCM gives its frame count
    u32(4);
    u32(static_cast<std::uint32_t>(samples.size()));
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// The plain files of a folder, by name.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    return names;
}

class TemporaryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 33); });
    }
    void TearDown() override {
        setFreeSpaceQuery(nullptr);
        resetAppState();
    }

    // Runs the loop until the input has ended.
    static bool waitForInputEnd() {
        for (int i = 0; i < 60000; ++i) {
            QCoreApplication::processEvents();
            if (!waveFeedRunning() && !isAudioInputBusy()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    test::TempHome home;
    test::TempDir dir;
    QueuedUiBridge bridge;
};

TEST_F(TemporaryFiles, TheFloatWavesCopyAndTheRendersMidiFileGoWhenTheyHaveServed) {
    const fs::path wave = dir / "float melody.wav";
    writeFloatMelody(wave);
    const fs::path rendered = dir / "rendered.wav";
    fs::path shared;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    auto scenario = [&] {
        shared = sharedFolder();
        queueDocument(wave.string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(inputFeedState().openingFile) << ::testing::PrintToString(bridge.texts());
        ASSERT_TRUE(waitForInputEnd());
        ASSERT_GT(currentTrackRecord().blockCount, 0u);
        ASSERT_GT(currentTrackRecord().noteCount, 0u);
        // The wave was read from its 16-bit copy, which is gone now.
        EXPECT_EQ(fs::path(inputFeedState().inputPath).filename(), "w16.wav");
        EXPECT_FALSE(fs::exists(shared / "w16.wav"));

        // Create Score, then the score as a wave.
        ASSERT_TRUE(running->mainFrame()->sendCommand(42118));
        ASSERT_GE(scoreModel().pageCount, 1);
        ASSERT_TRUE(exportScoreAsWave(rendered)) << waveExportState().lastErrorLog;
        EXPECT_TRUE(fs::exists(rendered));
        EXPECT_FALSE(fs::exists(shared / "MIDI_WAV"));
    };
    hooks.loopStarted = [&] {
        scenario();
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
    // Nothing of the session stays behind in the shared folder but the
    // instrument training database, which is the user's.
    ASSERT_FALSE(shared.empty());
    std::set<std::string> left = filesIn(shared);
    left.erase("Default.ihg");
    EXPECT_EQ(left, std::set<std::string>{}) << ::testing::PrintToString(bridge.texts());
}

}  // namespace
}  // namespace cx
