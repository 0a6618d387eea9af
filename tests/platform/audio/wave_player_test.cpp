#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/audio/wave_player.h"
#include "tests/platform/audio/audio_test_files.h"
#include "tests/support/temp_dir.h"

namespace cx::audio {
namespace {

class RecordingEffect : public OutputEffect {
public:
    void process(int16_t* frames, size_t frameCount) override {
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(seen.end(), frames, frames + frameCount * 2);
    }
    std::vector<int16_t> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<int16_t> seen;
};

struct EndRecord {
    std::mutex mutex;
    std::vector<int> ids;
    WaveEndCallback callback() {
        return [this](int id) {
            std::lock_guard<std::mutex> lock(mutex);
            ids.push_back(id);
        };
    }
    std::vector<int> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return ids;
    }
};

OutputStreamOptions nullOptions(Pacing pacing) {
    OutputStreamOptions options;
    options.device = OutputDeviceChoice::Null;
    options.nullPacing = pacing;
    options.queueFrames = 256;
    return options;
}

bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class WavePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One second of 8 kHz mono: sample i is i - 4000.
        for (int i = 0; i < 8000; ++i) mono.push_back(static_cast<int16_t>(i - 4000));
        test::writeWaveFile(dir / "p.wav", 8000, 16, 1, test::int16Bytes(mono));
    }
    std::vector<int16_t> stereoOf(size_t from, size_t to) {
        std::vector<int16_t> v;
        for (size_t i = from; i < to; ++i) v.insert(v.end(), {mono[i], mono[i]});
        return v;
    }
    test::TempDir dir;
    std::vector<int16_t> mono;
};

TEST_F(WavePlayerTest, PlaysARangeAndNotifiesItsEndOnce) {
    WavePlayer player(nullOptions(Pacing::Immediate));
    ASSERT_EQ(player.open(dir / "p.wav"), AudioStatus::Ok);
    EXPECT_EQ(player.lengthMs(), 1000);
    const int id = player.deviceId();
    EXPECT_GT(id, 0);
    auto effect = std::make_shared<RecordingEffect>();
    player.outputStream()->setEffect(effect);
    EndRecord ends;

    ASSERT_EQ(player.play(250, 500, ends.callback()), AudioStatus::Ok);
    ASSERT_TRUE(waitFor([&] { return !ends.get().empty(); }));
    EXPECT_EQ(effect->snapshot(), stereoOf(2000, 4000));
    EXPECT_EQ(player.positionMs(), 500);
    EXPECT_FALSE(player.isPlaying());

    // To the end of the file from a position; a new open gets a new number.
    ASSERT_EQ(player.play(900, -1, ends.callback()), AudioStatus::Ok);
    ASSERT_TRUE(waitFor([&] { return ends.get().size() == 2; }));
    EXPECT_EQ(ends.get(), (std::vector<int>{id, id}));
    ASSERT_EQ(player.open(dir / "p.wav"), AudioStatus::Ok);
    EXPECT_NE(player.deviceId(), id);
}

TEST_F(WavePlayerTest, StopEndsThePlaybackWithoutNotification) {
    WavePlayer player(nullOptions(Pacing::Manual));
    ASSERT_EQ(player.open(dir / "p.wav"), AudioStatus::Ok);
    EndRecord ends;
    ASSERT_EQ(player.play(-1, -1, ends.callback()), AudioStatus::Ok);
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitFor([&] { return player.outputStream()->queuedFrames() == 256; }));
    for (size_t played = 0; played < 800;)  // 100 ms, as the feeder refills the queue
        played += player.outputStream()->advance(std::min<size_t>(80, 800 - played));
    EXPECT_EQ(player.positionMs(), 100);
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(ends.get().empty());
    // A stopped player plays again.
    ASSERT_EQ(player.play(990, -1, ends.callback()), AudioStatus::Ok);
    ASSERT_TRUE(waitFor([&] {
        player.outputStream()->advance(80);
        return !ends.get().empty();
    }));
}

TEST_F(WavePlayerTest, ReportsFilesAndRangesItCannotPlay) {
    WavePlayer player(nullOptions(Pacing::Immediate));
    EXPECT_EQ(player.play(0, -1, nullptr), AudioStatus::InvalidCall);
    EXPECT_EQ(player.open(dir / "missing.wav"), AudioStatus::FileError);
    EXPECT_FALSE(player.errorText().empty());
    EXPECT_EQ(player.deviceId(), 0);
    ASSERT_EQ(player.open(dir / "p.wav"), AudioStatus::Ok);
    EXPECT_EQ(player.play(1001, -1, nullptr), AudioStatus::OutOfRange);
    EXPECT_EQ(player.play(500, 1200, nullptr), AudioStatus::OutOfRange);
    EXPECT_EQ(player.play(500, 400, nullptr), AudioStatus::OutOfRange);
    EXPECT_FALSE(player.errorText().empty());
}

}  // namespace
}  // namespace cx::audio
