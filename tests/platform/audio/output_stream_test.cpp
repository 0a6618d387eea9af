/*
 * Exercises an output stream on its null device: what reaches the effect, how many frames are
 * accepted or consumed, and when a write waits. The tests open a stream through nullStream, write
 * a ramp from stereoRamp and, where content matters, compare it with the record of a
 * RecordingEffect. Under manual pacing nothing is consumed until a test calls advance, so a write
 * larger than the queue returns only if another thread advances or stops the stream. Counts are in
 * frames, while the vectors hold two samples a frame.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/audio/output_stream.h"

namespace cx::audio {
namespace {

// Records every frame it sees and then changes it, so a frame that passed it
// twice would show in the record.
class RecordingEffect : public OutputEffect {
public:
    // Copies the samples before negating them: a 5 is recorded as 5 and passed on as -5, so a
    // second pass would append -5 and break the comparison. The lock lets snapshot copy the record
    // while another thread may be appending.
    void process(int16_t* frames, size_t frameCount) override {
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(seen.end(), frames, frames + frameCount * 2);
        for (size_t i = 0; i < frameCount * 2; ++i) frames[i] = static_cast<int16_t>(-frames[i]);
        ++calls;
    }
    std::vector<int16_t> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<int16_t> seen;
    int calls = 0;
};

// Numbers the samples on across both channels: from 1, frame 0 is (1, 2) and frame 1 is (3, 4), so
// a lost, repeated or swapped sample shows. With that start the values fit 16 bits up to 16383
// frames.
std::vector<int16_t> stereoRamp(size_t frames, int16_t start = 1) {
    std::vector<int16_t> v(frames * 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(start + static_cast<int>(i));
    return v;
}

std::unique_ptr<OutputStream> nullStream(Pacing pacing, size_t queueFrames = 64, AudioClock clock = {}) {
    OutputStreamOptions options;
    options.device = OutputDeviceChoice::Null;
    options.nullPacing = pacing;
    options.queueFrames = queueFrames;
    options.clock = std::move(clock);
    auto stream = OutputStream::open(options);
    EXPECT_TRUE(stream);
    EXPECT_TRUE(stream->isNullDevice());
    return stream;
}

TEST(OutputStream, EveryFramePassesTheEffectOnceInOrder) {
    // Irregular writes larger and smaller than the queue, for each pacing of
    // the null device.
    const auto data = stereoRamp(1000);
    // The pieces add up to the 1000 frames of the ramp; a larger sum would read past its end. 63,
    // 64 and 65 lie around the queue size of 64.
    const size_t pieces[] = {1, 63, 64, 65, 200, 7, 600};
    for (Pacing pacing : {Pacing::Immediate, Pacing::Manual, Pacing::RealTime}) {
        const auto origin = std::chrono::steady_clock::now();
        // This clock runs 50 times as fast as the steady clock, so 10 ms count as 500 ms and the
        // real-time pass ends sooner.
        auto stream = nullStream(pacing, 64, [origin] { return origin + (std::chrono::steady_clock::now() - origin) * 50; });
        auto effect = std::make_shared<RecordingEffect>();
        stream->setEffect(effect);
        ASSERT_EQ(stream->start(), AudioStatus::Ok);
        std::atomic<bool> writing{true};
        std::thread consumer([&] {
            // Only manual pacing needs this loop; for the others the thread ends at once. Steps of
            // 17 do not divide the queue of 64, so blocks and writes end at different places.
            while (pacing == Pacing::Manual && (writing || stream->queuedFrames() > 0)) {
                stream->advance(17);
                std::this_thread::yield();
            }
        });
        size_t at = 0;
        for (size_t piece : pieces) {
            ASSERT_EQ(stream->write(data.data() + at * 2, piece), piece);
            at += piece;
        }
        // Cleared only after the last write: earlier, the consumer could find the queue empty for
        // a moment, leave, and strand a write that waits for room.
        writing = false;
        ASSERT_TRUE(stream->waitUntilDrained(std::chrono::seconds(60)));
        consumer.join();
        EXPECT_EQ(stream->framesWritten(), 1000u);
        EXPECT_EQ(stream->framesConsumed(), 1000u);
        EXPECT_EQ(effect->snapshot(), data) << static_cast<int>(pacing);
    }
}

TEST(OutputStream, EffectChangesBetweenBlocksWithoutLosingFrames) {
    auto stream = nullStream(Pacing::Manual, 100);
    auto first = std::make_shared<RecordingEffect>();
    auto second = std::make_shared<RecordingEffect>();
    stream->setEffect(first);
    stream->start();
    const auto data = stereoRamp(100);
    // The queue holds the whole ramp, so this write returns before anything is consumed.
    ASSERT_EQ(stream->write(data.data(), 100), 100u);
    EXPECT_EQ(stream->advance(30), 30u);
    stream->setEffect(second);
    EXPECT_EQ(stream->advance(50), 50u);
    stream->setEffect(nullptr);
    EXPECT_EQ(stream->advance(50), 20u);  // only 20 were left: the rest is silence
    // 30 frames are 60 samples for the first effect, the next 50 frames are samples 60 to 159 for
    // the second, and the last 20 frames pass with no effect but still count as consumed.
    EXPECT_EQ(first->snapshot(), std::vector<int16_t>(data.begin(), data.begin() + 60));
    EXPECT_EQ(second->snapshot(), std::vector<int16_t>(data.begin() + 60, data.begin() + 160));
    EXPECT_EQ(stream->framesConsumed(), 100u);
}

TEST(OutputStream, StoppedStreamQueuesWhatFitsAndClearDropsIt) {
    auto stream = nullStream(Pacing::Immediate, 50);
    auto effect = std::make_shared<RecordingEffect>();
    stream->setEffect(effect);
    const auto data = stereoRamp(80);
    // Not started: the write does not wait, it keeps what fits.
    EXPECT_EQ(stream->write(data.data(), 80), 50u);
    EXPECT_EQ(stream->queuedFrames(), 50u);
    EXPECT_TRUE(effect->snapshot().empty());
    stream->clear();
    EXPECT_TRUE(stream->waitUntilDrained(std::chrono::milliseconds(0)));
    // Queued frames go before newly written ones once it runs.
    EXPECT_EQ(stream->write(data.data(), 10), 10u);
    stream->start();
    // Sample 20 is frame 10, so the 10 queued frames and these 70 make up the ramp once. The
    // record would also show any of the 50 frames dropped by clear.
    EXPECT_EQ(stream->write(data.data() + 20, 70), 70u);
    EXPECT_EQ(effect->snapshot(), data);
    stream->stop();
    EXPECT_EQ(stream->write(data.data(), 60), 50u);
}

TEST(OutputStream, StopReleasesAWaitingWriter) {
    auto stream = nullStream(Pacing::Manual, 10);
    stream->start();
    const auto data = stereoRamp(100);
    size_t written = 0;
    std::thread writer([&] { written = stream->write(data.data(), 100); });
    // Stopping before the writer waits would test a different case. The 10 frames that fit are the
    // short count it returns.
    ASSERT_TRUE(stream->waitUntilWriterWaits(std::chrono::seconds(60)));
    stream->stop();
    writer.join();
    EXPECT_EQ(written, 10u);
}

TEST(OutputStream, AManuallyPacedDeviceTellsWhenTheWriterHasCaughtUp) {
    using namespace std::chrono_literals;
    auto stream = nullStream(Pacing::Manual, 64);
    auto effect = std::make_shared<RecordingEffect>();
    stream->setEffect(effect);
    stream->start();
    EXPECT_FALSE(stream->waitUntilQueued(1, 0ms));
    const auto data = stereoRamp(200);
    std::thread writer([&] { EXPECT_EQ(stream->write(data.data(), 200), 200u); });
    // The writer fills the queue and waits; every advance makes room that
    // it fills again before it waits.
    ASSERT_TRUE(stream->waitUntilWriterWaits(60s));
    EXPECT_EQ(stream->framesWritten(), 64u);
    EXPECT_TRUE(stream->waitUntilQueued(1000, 0ms));  // as many as the queue holds
    // At 120 consumed, 184 are written and 16 are left. The next advance frees 30 places, so the
    // writer finishes with 200 - 150 = 50 frames queued.
    for (size_t consumed = 30; consumed <= 120; consumed += 30) {
        ASSERT_EQ(stream->advance(30), 30u);
        ASSERT_TRUE(stream->waitUntilWriterWaits(60s));
        EXPECT_EQ(stream->framesWritten(), consumed + 64);
    }
    // The last frames do not fill the queue: the writer is done.
    ASSERT_EQ(stream->advance(30), 30u);
    writer.join();
    EXPECT_EQ(stream->queuedFrames(), 50u);
    EXPECT_TRUE(stream->waitUntilQueued(50, 0ms));
    EXPECT_FALSE(stream->waitUntilWriterWaits(0ms));
    EXPECT_EQ(stream->advance(64), 50u);
    EXPECT_EQ(effect->snapshot(), data);
}

}  // namespace
}  // namespace cx::audio
