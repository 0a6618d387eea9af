/*
 * Plays a range of a wave file: a feeder thread reads blocks, converts them to the stream's format
 * and writes them to the output stream. play() checks the range, positions the reader and starts
 * that thread, and feed() finishes with the end notification unless a stop came first. mutex_
 * guards the playing state shared with the feeder, teardownMutex_ the handles being taken down.
 * stop() has to come before a new playback or a close, because the feeder uses the reader and the
 * stream without a lock.
 */
#include "platform/audio/wave_player.h"

#include <atomic>
#include <vector>

#include "platform/audio/pcm_converter.h"

namespace cx::audio {

namespace {

// The stop flag is looked at between blocks; at 44100 Hz one block is about 23 ms of sound.
constexpr size_t kFeedFrames = 1024;

// The counter is shared by the players of the process and incremented before use, so numbering
// starts at 1 and 0 stays free for "closed".
int nextDeviceId() {
    static std::atomic<int> counter{0};
    int id = ++counter;
    if (id <= 0) {  // after wrapping, never 0
        counter = 1;
        id = 1;
    }
    return id;
}

}  // namespace

WavePlayer::WavePlayer(const OutputStreamOptions& options) : options_(options) {}

WavePlayer::~WavePlayer() { close(); }

AudioStatus WavePlayer::fail(AudioStatus status, std::string text) {
    error_ = std::move(text);
    return status;
}

AudioStatus WavePlayer::open(const std::filesystem::path& path) {
    close();
    error_.clear();
    const AudioStatus s = reader_.open(path);
    if (failed(s)) return fail(s, reader_.errorText());
    // A copy is changed, so options_ still has the constructor's rate for the second attempt
    // below.
    OutputStreamOptions options = options_;
    options.sampleRate = reader_.format().sampleRate;
    AudioStatus streamStatus = AudioStatus::Ok;
    stream_ = OutputStream::open(options, &streamStatus);
    if (!stream_ && streamStatus == AudioStatus::FormatNotSupported) {
        // The device does not play the file's rate: convert to the usual one.
        options.sampleRate = options_.sampleRate;
        stream_ = OutputStream::open(options, &streamStatus);
    }
    if (!stream_) {
        reader_.close();
        return fail(streamStatus, audioStatusText(streamStatus));
    }
    deviceId_ = nextDeviceId();
    return AudioStatus::Ok;
}

int64_t WavePlayer::lengthMs() const {
    if (!reader_.isOpen()) return 0;
    // Multiplying first keeps the fraction of a second: 66150 frames at 44100 Hz give 1500 ms. The
    // result is rounded down.
    return static_cast<int64_t>(reader_.frameCount() * 1000 / reader_.format().sampleRate);
}

AudioStatus WavePlayer::play(int64_t fromMs, int64_t toMs, WaveEndCallback onEnd) {
    if (!stream_) return fail(AudioStatus::InvalidCall, "No wave file is open.");
    stop();
    const uint32_t rate = reader_.format().sampleRate;
    const uint64_t frames = reader_.frameCount();
    const int64_t length = lengthMs();
    if (fromMs < 0) fromMs = 0;
    if (fromMs > length || (toMs >= 0 && (toMs > length || toMs < fromMs)))
        return fail(AudioStatus::OutOfRange, "The position lies outside the wave file.");
    const uint64_t startFrame = static_cast<uint64_t>(fromMs) * rate / 1000;
    // An explicit end can fall short of the last frames because lengthMs() rounds down: with 44120
    // frames at 44100 Hz the length is 1000 ms, so toMs 1000 ends at frame 44100, while -1 ends at
    // 44120.
    const uint64_t endFrame = toMs < 0 ? frames : std::min<uint64_t>(frames, static_cast<uint64_t>(toMs) * rate / 1000);
    if (failed(reader_.seek(startFrame))) return fail(AudioStatus::FileError, "The wave file could not be read.");

    stream_->clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        playing_ = true;
        // The stop() above left this flag set; unless it is cleared, the new feeder would quit
        // without a notification.
        stopRequested_ = false;
        startMs_ = fromMs;
        consumedAtStart_ = stream_->framesConsumed();
    }
    const AudioStatus s = stream_->start();
    if (failed(s)) {
        std::lock_guard<std::mutex> lock(mutex_);
        playing_ = false;
        return fail(s, audioStatusText(s));
    }
    // The device number is captured by value, so the notification names the device this playback
    // began on.
    std::thread feeder([this, endFrame, onEnd = std::move(onEnd), id = deviceId_] { feed(endFrame, onEnd, id); });
    std::lock_guard<std::mutex> lock(teardownMutex_);
    feeder_ = std::move(feeder);
    return AudioStatus::Ok;
}

void WavePlayer::feed(uint64_t endFrame, WaveEndCallback onEnd, int deviceId) {
    const PcmFormat& in = reader_.format();
    PcmConverter converter(in, outputStreamFormat(stream_->sampleRate()));
    std::vector<uint8_t> raw(kFeedFrames * in.blockAlign);
    std::vector<uint8_t> converted;
    auto stopping = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopRequested_;
    };
    auto send = [&]() {
        // A converted frame is 4 bytes, two 16-bit samples. A write that takes fewer frames than
        // offered makes send() return false, which ends the playback without a notification.
        const size_t frames = converted.size() / 4;
        const size_t sent = stream_->write(reinterpret_cast<const int16_t*>(converted.data()), frames);
        converted.clear();
        return sent == frames;
    };
    bool complete = true;
    while (reader_.position() < endFrame) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kFeedFrames, endFrame - reader_.position()));
        const size_t got = reader_.read(raw.data(), want);
        // Reading nothing before endFrame leaves complete true, so what was already sent still
        // plays out and the end is notified.
        if (got == 0) break;
        converter.push(raw.data(), got * in.blockAlign, converted);
        if (!send() || stopping()) {
            complete = false;
            break;
        }
    }
    if (complete) {
        converter.finish(converted);
        complete = send();
    }
    // Waits in slices of 20 ms so that a stop is noticed while the stream plays out its rest.
    while (complete && !stopping() && !stream_->waitUntilDrained(std::chrono::milliseconds(20))) {
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested under the lock in which stop() sets the flag, so a stop that came first
        // suppresses the notification. The lock is released before onEnd runs, because the
        // callback may call stop() or isPlaying(), which take it again.
        if (stopRequested_ || !complete) return;
        playing_ = false;
    }
    if (onEnd) onEnd(deviceId);
}

void WavePlayer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        playing_ = false;
    }
    std::thread feeder;
    {
        std::lock_guard<std::mutex> lock(teardownMutex_);
        if (stream_) stream_->stop();
        if (feeder_.joinable()) {
            // Called from the end notification: the feeder ends by itself.
            if (feeder_.get_id() == std::this_thread::get_id()) feeder_.detach();
            else feeder = std::move(feeder_);
        }
    }
    // Waited for without the lock: the feeder's end notification may stop
    // or close the player on the feeder thread.
    if (feeder.joinable()) feeder.join();
    std::lock_guard<std::mutex> lock(teardownMutex_);
    // The stream is tested again because a close() on another thread may have reset it while the
    // lock was released for the join.
    if (stream_) stream_->clear();
}

void WavePlayer::close() {
    stop();
    // Locked after stop() has returned, since stop() takes this non-recursive mutex itself.
    std::lock_guard<std::mutex> lock(teardownMutex_);
    stream_.reset();
    reader_.close();
    deviceId_ = 0;
}

bool WavePlayer::isPlaying() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return playing_;
}

int64_t WavePlayer::positionMs() const {
    if (!stream_) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Frames are counted at the stream's rate, which can differ from the file's. Started at 2000
    // ms, 22050 frames consumed at 44100 Hz give 2500 ms.
    const uint64_t played = stream_->framesConsumed() - consumedAtStart_;
    return startMs_ + static_cast<int64_t>(played * 1000 / stream_->sampleRate());
}

}  // namespace cx::audio
