/*
 * Checks capture devices that fill a ring buffer from a wave file or with silence. With manual
 * pacing, advance() moves the capture by a given number of frames, so positions and signals can be
 * checked to the byte; one test instead runs the device's own thread on a clock that the test
 * moves. The streaming tests get their buffer from makeBuffer, wait for its event and collect the
 * samples with drain, passing it the same offset variable each time. The others cover conversion,
 * silence, refused arguments and the list of devices.
 */
#include <gtest/gtest.h>

#include "platform/audio/capture_device.h"
#include "platform/audio/clocked_capture_device.h"
#include "tests/platform/audio/audio_test_files.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace cx::audio {
namespace {

// A ramp whose every sample differs from its neighbours, so a lost, doubled
// or misplaced byte shows.
std::vector<int16_t> ramp(size_t n) {
    std::vector<int16_t> v(n);
    // The values run 1, 8, 15 and so on, and none is zero at the lengths used here, so silence
    // cannot pass for file data. Past 32767 the cast wraps to negative values.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i * 7 + 1);
    return v;
}

// Reads what lies between the reader's offset and the read position, as the
// capture step does, and advances the offset.
std::vector<int16_t> drain(CaptureBuffer& buffer, uint32_t& readOffset) {
    uint32_t capturePos = 0, readPos = 0;
    EXPECT_EQ(buffer.getCurrentPosition(&capturePos, &readPos), AudioStatus::Ok);
    int64_t length = static_cast<int64_t>(readPos) - readOffset;
    // The read position has wrapped past the ring's end: in a ring of 1600 bytes, offset 1500 and
    // read position 100 give -1400, and adding 1600 gives the 200 bytes to read.
    if (length < 0) length += buffer.bufferBytes();
    // Equal positions count as nothing new, so a caller must read before a whole ring has been
    // captured.
    if (length == 0) return {};
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    EXPECT_EQ(buffer.lock(readOffset, static_cast<uint32_t>(length), &p1, &n1, &p2, &n2), AudioStatus::Ok);
    auto out = test::bytesToInt16(static_cast<const uint8_t*>(p1), n1);
    // A range across the ring's end comes in two parts, the second from the ring's start;
    // appending it keeps the samples in order.
    if (p2) {
        const auto more = test::bytesToInt16(static_cast<const uint8_t*>(p2), n2);
        out.insert(out.end(), more.begin(), more.end());
    }
    EXPECT_EQ(buffer.unlock(p1, n1, p2, n2), AudioStatus::Ok);
    readOffset = static_cast<uint32_t>((readOffset + n1 + n2) % buffer.bufferBytes());
    return out;
}

// All positions share the one event, so a signal tells that a step was completed but not which.
struct NotifiedBuffer {
    std::unique_ptr<CaptureBuffer> buffer;
    std::shared_ptr<AutoResetEvent> event = std::make_shared<AutoResetEvent>();
};

// 16 notification positions at the last byte of each step, as the recorder
// sets them.
NotifiedBuffer makeBuffer(CaptureDevice& device, const PcmFormat& format, uint32_t stepBytes) {
    NotifiedBuffer nb;
    // Starts as an error, so that Ok can only come from createBuffer.
    AudioStatus status = AudioStatus::DeviceError;
    nb.buffer = device.createBuffer(format, 16 * stepBytes, &status);
    EXPECT_EQ(status, AudioStatus::Ok);
    std::vector<CaptureNotification> positions;
    // Steps of 100 bytes give positions 99, 199 and so on up to 1599, the last byte of the ring.
    for (uint32_t i = 0; i < 16; ++i) positions.push_back({(i + 1) * stepBytes - 1, nb.event});
    EXPECT_EQ(nb.buffer->setNotificationPositions(positions), AudioStatus::Ok);
    return nb;
}

TEST(FileCaptureDevice, DeliversTheFileExactlyAndSignalsEachStepAcrossWraps) {
    test::TempDir dir;
    const auto format = makePcmFormat(8000, 16, 1);
    const uint32_t step = 100;  // bytes: 50 frames
    // Two and a half trips round the 1600-byte ring.
    const auto samples = ramp(2000);
    test::writeWaveFile(dir / "in.wav", 8000, 16, 1, test::int16Bytes(samples));
    auto device = ClockedCaptureDevice::openFile(dir / "in.wav", {Pacing::Manual, {}});
    ASSERT_TRUE(device);
    auto nb = makeBuffer(*device, format, step);
    ASSERT_EQ(nb.buffer->start(), AudioStatus::Ok);

    std::vector<int16_t> got;
    uint32_t readOffset = 0;
    int signals = 0;
    // 40 steps of 50 frames are the 2000 samples of the file, or 4000 bytes.
    for (int i = 0; i < 40; ++i) {
        // One frame short of the step: no notification yet.
        device->advance(step / 2 - 1);
        EXPECT_FALSE(nb.event->tryWait()) << "step " << i;
        // The first 49 frames of a step fill 98 bytes; the fiftieth writes the last two, and with
        // them the notification position.
        device->advance(1);
        ASSERT_TRUE(nb.event->tryWait()) << "step " << i;
        ++signals;
        uint32_t capturePos = 0;
        nb.buffer->getCurrentPosition(&capturePos, nullptr);
        // The position returns to 0 at each wrap: after step 15 it is 1600 % 1600.
        EXPECT_EQ(capturePos, (i + 1) * step % nb.buffer->bufferBytes());
        // Read every third step only, so reads straddle the ring's end.
        if (i % 3 == 2 || i == 39) {
            // Reads of 300 bytes do not divide the ring evenly: the sixth starts at 1500 and goes
            // on to 200 after the wrap. The read at i == 39 takes the one step left over.
            const auto part = drain(*nb.buffer, readOffset);
            got.insert(got.end(), part.begin(), part.end());
        }
    }
    EXPECT_EQ(signals, 40);
    ASSERT_EQ(got.size(), samples.size());
    EXPECT_EQ(got, samples);

    // After the file: silence.
    device->advance(step / 2);
    EXPECT_EQ(drain(*nb.buffer, readOffset), std::vector<int16_t>(step / 2, 0));
    EXPECT_EQ(nb.buffer->stop(), AudioStatus::Ok);
    EXPECT_EQ(device->advance(10), 0u);  // stopped: nothing moves
}

TEST(FileCaptureDevice, ConvertsToTheBufferFormat) {
    test::TempDir dir;
    // 16-bit stereo file into an 8-bit mono buffer.
    test::writeWaveFile(dir / "in.wav", 11025, 16, 2, test::int16Bytes({256, 256, -512, -512, 0, 0}));
    auto device = ClockedCaptureDevice::openFile(dir / "in.wav", {Pacing::Manual, {}});
    ASSERT_TRUE(device);
    auto buffer = device->createBuffer(makePcmFormat(11025, 8, 1), 16);
    ASSERT_TRUE(buffer);
    buffer->start();
    // One frame more than the file holds, so the last byte is silence.
    device->advance(4);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(buffer->lock(0, 4, &p1, &n1, &p2, &n2), AudioStatus::Ok);
    const auto* b = static_cast<const uint8_t*>(p1);
    // The high byte of each sample is shifted to the unsigned range around 128: 256 gives 1 + 128
    // = 129, and -512 gives -2 + 128 = 126.
    EXPECT_EQ(std::vector<uint8_t>(b, b + n1), (std::vector<uint8_t>{129, 126, 128, 128}));
}

TEST(FileCaptureDevice, RunsOnItsOwnThreadAtThePaceOfTheClock) {
    test::TempDir dir;
    const auto samples = ramp(8000);  // one second at 8 kHz
    test::writeWaveFile(dir / "in.wav", 8000, 16, 1, test::int16Bytes(samples));
    // A clock that moves when the test moves it.
    auto clock = std::make_shared<test::ManualClock>();
    // The lambda holds a share of the clock, so the clock lives as long as the device may ask for
    // the time.
    auto device = ClockedCaptureDevice::openFile(dir / "in.wav", {Pacing::RealTime, [clock] { return clock->now(); }});
    ASSERT_TRUE(device);
    auto nb = makeBuffer(*device, makePcmFormat(8000, 16, 1), 1600);  // steps of 800 samples, 0.1 s
    ASSERT_EQ(nb.buffer->start(), AudioStatus::Ok);
    // Every tenth of a second on the clock, the device's thread captures
    // the next 800 samples, to the step's notification position.
    uint32_t readOffset = 0;
    for (size_t step = 0; step < 10; ++step) {
        SCOPED_TRACE(step);
        clock->advance(std::chrono::milliseconds(100));
        // The limit is in real time and only ends the test if the thread never signals; the pace
        // comes from the manual clock.
        ASSERT_TRUE(nb.event->wait(std::chrono::seconds(60)));
        // The clock stands still until the next turn, so exactly one step is there to read.
        const auto part = drain(*nb.buffer, readOffset);
        const auto from = samples.begin() + static_cast<std::ptrdiff_t>(step * 800);
        EXPECT_EQ(part, std::vector<int16_t>(from, from + 800));
    }
    nb.buffer->stop();
}

TEST(NullCaptureDevice, CapturesSilenceInEveryFormat) {
    auto device = createCaptureDevice("null");
    ASSERT_TRUE(device);
    const auto supported = probeCaptureFormats(*device);
    for (bool s : supported) EXPECT_TRUE(s);

    auto manual = ClockedCaptureDevice::openNull({Pacing::Manual, {}});
    for (uint16_t bits : {8, 16}) {
        auto buffer = manual->createBuffer(makePcmFormat(8000, bits, 1), 64);
        ASSERT_TRUE(buffer);
        // Mark the ring so that written silence shows.
        void *p1, *p2;
        uint32_t n1, n2;
        ASSERT_EQ(buffer->lock(0, 64, &p1, &n1, &p2, &n2), AudioStatus::Ok);
        // 0x55 is silence in neither format.
        std::fill_n(static_cast<uint8_t*>(p1), n1, uint8_t{0x55});
        buffer->start();
        // 64 frames at 8 bits or 32 at 16 bits, one full trip round the ring, so every marked byte
        // is overwritten.
        manual->advance(64 / (bits / 8));
        const auto* b = static_cast<const uint8_t*>(p1);
        // 8-bit samples are unsigned with their middle at 0x80; 16-bit samples are signed and rest
        // at 0.
        EXPECT_EQ(std::vector<uint8_t>(b, b + n1), std::vector<uint8_t>(64, bits == 8 ? 0x80 : 0x00)) << bits;
    }
}

TEST(CaptureBuffer, RefusesBadArguments) {
    auto device = ClockedCaptureDevice::openNull({Pacing::Manual, {}});
    AudioStatus status = AudioStatus::Ok;
    EXPECT_FALSE(device->createBuffer(makePcmFormat(8000, 16, 1), 7, &status));  // not whole frames
    EXPECT_EQ(status, AudioStatus::InvalidArgument);
    // 300 bytes are 100 whole frames of 3 bytes, so the refusal is due to the format and not the
    // size.
    EXPECT_FALSE(device->createBuffer(makePcmFormat(8000, 24, 1), 300, &status));
    EXPECT_EQ(status, AudioStatus::FormatNotSupported);

    auto buffer = device->createBuffer(makePcmFormat(8000, 16, 1), 100);
    ASSERT_TRUE(buffer);
    auto event = std::make_shared<AutoResetEvent>();
    // The last valid position is 99.
    EXPECT_EQ(buffer->setNotificationPositions({{100, event}}), AudioStatus::InvalidArgument);
    EXPECT_EQ(buffer->setNotificationPositions({{10, nullptr}}), AudioStatus::InvalidArgument);
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(buffer->lock(100, 1, &p1, &n1, &p2, &n2), AudioStatus::InvalidArgument);
    EXPECT_EQ(buffer->lock(0, 101, &p1, &n1, &p2, &n2), AudioStatus::InvalidArgument);
    EXPECT_EQ(buffer->lock(90, 20, &p1, &n1, nullptr, nullptr), AudioStatus::InvalidArgument);  // wraps
    // Bytes 90 to 99 form the first part and 0 to 9 the second, so the call succeeds once it has
    // somewhere to return both.
    ASSERT_EQ(buffer->lock(90, 20, &p1, &n1, &p2, &n2), AudioStatus::Ok);
    EXPECT_EQ(n1, 10u);
    EXPECT_EQ(n2, 10u);
    uint8_t outside[4];
    // The pointer does not lie in the ring.
    EXPECT_EQ(buffer->unlock(outside, 4, nullptr, 0), AudioStatus::InvalidArgument);
    buffer->start();
    // Position 10 is valid in itself; it is refused because the buffer is running.
    EXPECT_EQ(buffer->setNotificationPositions({{10, event}}), AudioStatus::InvalidCall);
}

TEST(CaptureDevices, FileDeviceIsListedOnlyWhenConfiguredAndNothingIsPrinted) {
    test::TempDir dir;
    test::writeWaveFile(dir / "take.wav", 8000, 16, 1, test::int16Bytes(ramp(100)));
    test::ScopedEnv env;
    env.unset("CX_CAPTURE_FILE");
    // The setting and the variable can each list a file, so both are cleared before the plain list
    // is taken.
    setCaptureFileSetting({});

    auto hasFile = [](const std::vector<CaptureDeviceInfo>& list) {
        for (const auto& d : list)
            if (d.id.rfind("file:", 0) == 0) return true;
        return false;
    };
    test::StderrCapture err;
    const auto plain = enumerateCaptureDevices();
    env.set("CX_CAPTURE_FILE", (dir / "take.wav").string());
    const auto withEnv = enumerateCaptureDevices();
    // This file is never written, so being listed does not depend on its existence. The variable
    // is still set, yet the setting's file is the last entry.
    setCaptureFileSetting(dir / "other.wav");
    const auto withSetting = enumerateCaptureDevices();
    setCaptureFileSetting({});
    EXPECT_EQ(err.text(), "");

    EXPECT_FALSE(hasFile(plain));
    ASSERT_TRUE(hasFile(withEnv));
    EXPECT_EQ(withEnv.back().id, "file:" + (dir / "take.wav").string());
    EXPECT_EQ(withEnv.back().description, "Wave file take.wav");
    EXPECT_EQ(withSetting.back().id, "file:" + (dir / "other.wav").string());

    // The listed file opens; an identifier naming any other file does not.
    AudioStatus status = AudioStatus::DeviceError;
    // The setting is cleared by now, but the variable still names take.wav.
    EXPECT_TRUE(createCaptureDevice(withEnv.back().id, &status));
    EXPECT_EQ(status, AudioStatus::Ok);
    EXPECT_FALSE(createCaptureDevice("file:/etc/passwd", &status));
    EXPECT_EQ(status, AudioStatus::NoDevice);
    EXPECT_FALSE(createCaptureDevice("no such device", &status));
    EXPECT_EQ(status, AudioStatus::NoDevice);
}

}  // namespace
}  // namespace cx::audio
