// Audio output: a stream of 16-bit stereo PCM with one effect slot.
//
// The owner writes frames into the stream's queue; the device takes them in
// order, passes each block through the effect in the slot (in place), and
// plays it. Every written frame reaches the effect exactly once and in order,
// unless clear() drops it first. When the queue runs dry the device plays
// silence, which the effect does not see.
//
// The stream runs on the sound system's default output when there is one,
// and on the null device otherwise (or when asked for). The null device plays
// nothing: it takes frames at the pace of a clock (Pacing::RealTime), only in
// advance() (Pacing::Manual), or as fast as they are written
// (Pacing::Immediate: write() runs the effect on the writing thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_clock.h"
#include "platform/audio/audio_status.h"

namespace cx::audio {

// What sits in the stream's effect slot.
class OutputEffect {
public:
    virtual ~OutputEffect() = default;
    // frames: frameCount interleaved stereo frames (left, right), changed in
    // place. Runs on the device's thread.
    virtual void process(int16_t* frames, size_t frameCount) = 0;
};

enum class OutputDeviceChoice {
    Default,  // the sound system's default output, else the null device
    Null,
};

struct OutputStreamOptions {
    uint32_t sampleRate = 44100;
    OutputDeviceChoice device = OutputDeviceChoice::Default;
    Pacing nullPacing = Pacing::RealTime;  // pacing of the null device
    AudioClock clock;                      // for RealTime pacing; steady time when empty
    size_t queueFrames = 4096;             // frames the stream holds ahead of the device
};

class OutputSink;

class OutputStream {
public:
    // Null with the status when the sound system has an output that cannot
    // be opened; with no output at all the null device is used.
    static std::unique_ptr<OutputStream> open(const OutputStreamOptions& options = {}, AudioStatus* status = nullptr);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    uint32_t sampleRate() const { return rate_; }
    bool isNullDevice() const;
    std::string deviceName() const;

    // Puts an effect in the slot (or empties it). When this returns, the
    // previous effect is not running and is never called again.
    void setEffect(std::shared_ptr<OutputEffect> effect);
    std::shared_ptr<OutputEffect> effect() const;

    // The device takes frames only while the stream runs.
    AudioStatus start();
    // After stop() returns the effect is not called until the next start();
    // the queue keeps its frames.
    void stop();
    bool isRunning() const;

    // Queues frames (interleaved stereo). While the stream runs, waits for
    // room in the queue; while it is stopped, queues what fits. Returns the
    // frames taken, fewer when the stream stops during the wait.
    size_t write(const int16_t* frames, size_t frameCount);
    // Drops the queued frames.
    void clear();
    // Waits until every written frame has passed the effect (or was dropped).
    bool waitUntilDrained(std::chrono::milliseconds timeout);
    // Waits until at least `frames` frames are queued (at most the queue's
    // size). False on time-out.
    bool waitUntilQueued(size_t frames, std::chrono::milliseconds timeout);
    // Waits until the queue is full and a writer waits for room in it: a
    // writer that keeps the queue filled has caught up with the device (with
    // manual pacing, until the next advance()). False on time-out.
    bool waitUntilWriterWaits(std::chrono::milliseconds timeout);

    uint64_t framesWritten() const;
    uint64_t framesConsumed() const;
    size_t queuedFrames() const;

    // Null device with manual pacing: the device takes up to this many
    // frames now, on the calling thread. Returns the frames taken.
    size_t advance(size_t frames);

    // For the devices: takes up to frameCount queued frames into out, runs
    // the effect on them and returns how many there were. Single consumer.
    size_t pull(int16_t* out, size_t frameCount);

private:
    explicit OutputStream(const OutputStreamOptions& options);
    void consume(int16_t* frames, size_t frameCount);
    size_t pullLocked(int16_t* out, size_t frameCount);

    const uint32_t rate_;
    const Pacing pacing_;
    std::unique_ptr<OutputSink> sink_;

    mutable std::mutex mutex_;          // queue, counters, running flag
    std::condition_variable spaceCv_;   // room in the queue, or stopped
    std::condition_variable drainCv_;   // frames consumed
    std::condition_variable queuedCv_;  // frames queued, or a writer waits for room
    std::vector<int16_t> queue_;        // ring of queueFrames stereo frames
    size_t head_ = 0;                   // first queued frame
    size_t count_ = 0;                  // queued frames
    uint64_t written_ = 0;
    uint64_t consumed_ = 0;
    uint64_t dropped_ = 0;
    int writersWaiting_ = 0;            // writers waiting for room
    bool running_ = false;

    mutable std::mutex effectMutex_;    // held while the effect runs
    std::shared_ptr<OutputEffect> effect_;
    std::mutex controlMutex_;           // start and stop
};

// The device behind a stream (PortAudio or the null device).
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual AudioStatus start() = 0;
    // After stop() returns the sink does not call pull() until started again.
    virtual void stop() = 0;
    virtual bool isNull() const = 0;
    virtual std::string name() const = 0;
    virtual size_t advance(size_t frames) { return 0; }
};

}  // namespace cx::audio
