// The PortAudio devices, run against ALSA's null device: before anything in
// this program uses ALSA, its configuration is pointed at a file whose
// default device is the null device, so the real capture and output paths
// run without hardware.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <condition_variable>
#include <mutex>

#include "platform/audio/capture_device.h"
#include "platform/audio/output_stream.h"
#include "platform/audio/wave_player.h"
#include "tests/platform/audio/audio_test_files.h"
#include "tests/support/temp_dir.h"

namespace cx::audio {
namespace {

// Initialised before main runs, so the environment is set before a test opens a device. The
// directory is static so that the file lasts until the program exits. The first test asserts the
// result, as a failure here has nowhere else to show.
const bool alsaNullDefault = [] {
    static test::TempDir dir;
    const auto conf = dir / "asound.conf";
    // Includes the installed configuration first; the "!" then replaces its default device instead
    // of merging with it.
    std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\npcm.!default { type null }\nctl.!default { type hw card 0 }\n";
    return setenv("ALSA_CONFIG_PATH", conf.c_str(), 1) == 0;
}();

// The devices run at the pace of the sound system's clock: a limit far
// beyond what any of these waits takes, reached only when nothing comes.
constexpr auto kLimit = std::chrono::seconds(60);

// Leaves the frames as they are and only keeps a copy, under a lock because process and snapshot
// may run on different threads.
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

TEST(SoundSystemCapture, ListsAndRunsTheDefaultInputQuietly) {
    ASSERT_TRUE(alsaNullDefault);
    // In place before the first call into the sound system and read after the buffer and device
    // are released, so anything printed on opening or closing counts too.
    test::StderrCapture err;
    const auto devices = enumerateCaptureDevices();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().id, "");
    bool listedByName = false;
    for (const auto& d : devices) listedByName |= d.id == "pa:ALSA:default";
    EXPECT_TRUE(listedByName);

    AudioStatus status = AudioStatus::DeviceError;
    auto device = createCaptureDevice("", &status);
    ASSERT_TRUE(device) << audioStatusText(status);
    const auto supported = probeCaptureFormats(*device);
    EXPECT_TRUE(supported[1]);  // 48 kHz 16-bit mono

    auto buffer = device->createBuffer(captureFormatFromIndex(1), 16 * 960, &status);
    ASSERT_TRUE(buffer) << audioStatusText(status);
    auto event = std::make_shared<AutoResetEvent>();
    // Set before start, so the first time capture passes the position cannot be missed.
    ASSERT_EQ(buffer->setNotificationPositions({{959, event}}), AudioStatus::Ok);
    ASSERT_EQ(buffer->start(), AudioStatus::Ok);
    EXPECT_TRUE(event->wait(kLimit));
    EXPECT_EQ(buffer->stop(), AudioStatus::Ok);
    buffer.reset();
    device.reset();
    EXPECT_EQ(err.text(), "");
}

TEST(SoundSystemOutput, PassesEveryFrameThroughTheEffect) {
    AudioStatus status = AudioStatus::DeviceError;
    auto stream = OutputStream::open({}, &status);
    ASSERT_TRUE(stream) << audioStatusText(status);
    // A real sound system stream, not the stream's own null device; only the ALSA device behind it
    // is null.
    EXPECT_FALSE(stream->isNullDevice());
    auto effect = std::make_shared<RecordingEffect>();
    stream->setEffect(effect);
    ASSERT_EQ(stream->start(), AudioStatus::Ok);
    std::vector<int16_t> data(2 * 10000);
    // The 20000 samples stay below 30000, so each value occurs once and a moved or repeated block
    // would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(i % 30000);
    ASSERT_EQ(stream->write(data.data(), 10000), 10000u);
    // Drained before stop, since frames still queued then would be absent from the record.
    ASSERT_TRUE(stream->waitUntilDrained(kLimit));
    stream->stop();
    EXPECT_EQ(effect->snapshot(), data);
}

TEST(SoundSystemOutput, WavePlayerNotifiesTheEnd) {
    test::TempDir dir;
    // 2205 one-byte frames at 22050 Hz last 0.1 s; 128 is silence in unsigned 8-bit samples.
    test::writeWaveFile(dir / "w.wav", 22050, 8, 1, std::vector<uint8_t>(2205, 128));
    WavePlayer player;
    ASSERT_EQ(player.open(dir / "w.wav"), AudioStatus::Ok) << player.errorText();
    std::mutex mutex;
    std::condition_variable endedCv;
    int ended = 0;
    ASSERT_EQ(player.play(-1, -1,
                          [&](int) {
                              {
                                  std::lock_guard<std::mutex> lock(mutex);
                                  ++ended;
                              }
                              endedCv.notify_all();
                          }),
              AudioStatus::Ok);
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is checked before waiting, so an end that was notified earlier is not missed.
    EXPECT_TRUE(endedCv.wait_for(lock, kLimit, [&] { return ended > 0; }));
    EXPECT_EQ(ended, 1);
    // Released before close, so a callback still running could take the mutex and finish.
    lock.unlock();
    player.close();
}

}  // namespace
}  // namespace cx::audio
