#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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
    std::condition_variable arrived;
    std::vector<int> ids;
    WaveEndCallback callback() {
        return [this](int id) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ids.push_back(id);
            }
            arrived.notify_all();
        };
    }
    std::vector<int> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return ids;
    }
    // Waits until `count` ends have been notified; false when they do not
    // come (the limit is far beyond any playback here).
    bool waitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(60), [&] { return ids.size() >= count; });
    }
};

OutputStreamOptions nullOptions(Pacing pacing) {
    OutputStreamOptions options;
    options.device = OutputDeviceChoice::Null;
    options.nullPacing = pacing;
    options.queueFrames = 256;
    return options;
}

constexpr auto kLimit = std::chrono::seconds(60);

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
    ASSERT_TRUE(ends.waitForCount(1));
    EXPECT_EQ(effect->snapshot(), stereoOf(2000, 4000));
    EXPECT_EQ(player.positionMs(), 500);
    EXPECT_FALSE(player.isPlaying());

    // To the end of the file from a position; a new open gets a new number.
    ASSERT_EQ(player.play(900, -1, ends.callback()), AudioStatus::Ok);
    ASSERT_TRUE(ends.waitForCount(2));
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
    OutputStream& stream = *player.outputStream();
    ASSERT_TRUE(stream.waitUntilWriterWaits(kLimit));  // the feeder has filled the queue
    for (size_t played = 0; played < 800;) {  // 100 ms, as the feeder refills the queue
        ASSERT_TRUE(stream.waitUntilQueued(1, kLimit));
        played += stream.advance(std::min<size_t>(80, 800 - played));
    }
    EXPECT_EQ(player.positionMs(), 100);
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(ends.get().empty());
    // A stopped player plays again.
    ASSERT_EQ(player.play(990, -1, ends.callback()), AudioStatus::Ok);
    ASSERT_TRUE(player.outputStream()->waitUntilQueued(80, kLimit));  // the last 10 ms
    EXPECT_TRUE(ends.get().empty());
    EXPECT_EQ(player.outputStream()->advance(80), 80u);
    ASSERT_TRUE(ends.waitForCount(1));
}

// The end notification may close the player on the feeder thread (a bridge
// that runs what is posted at once does) while its owner closes it too: each
// part is let go once (the file closed twice was a double free under the
// address sanitizer). Repeated, so that the two closes meet.
TEST_F(WavePlayerTest, ClosedFromItsEndNotificationAndByItsOwnerAtOnceItLetsEachPartGoOnce) {
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        WavePlayer player(nullOptions(Pacing::Immediate));
        ASSERT_EQ(player.open(dir / "p.wav"), AudioStatus::Ok);
        std::mutex mutex;
        std::condition_variable changed;
        bool ending = false, ended = false;
        ASSERT_EQ(player.play(990, -1,
                              [&](int) {
                                  {
                                      std::lock_guard<std::mutex> lock(mutex);
                                      ending = true;
                                  }
                                  changed.notify_all();
                                  player.close();
                                  {
                                      std::lock_guard<std::mutex> lock(mutex);
                                      ended = true;
                                  }
                                  changed.notify_all();
                              }),
                  AudioStatus::Ok);
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kLimit, [&] { return ending; }));
        lock.unlock();
        player.close();
        lock.lock();
        ASSERT_TRUE(changed.wait_for(lock, kLimit, [&] { return ended; }));
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.outputStream(), nullptr);
    }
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
