/*
 * Carries 16-bit frames of two samples from writers to a sink. write() puts them into a ring, the
 * sink calls pull(), and the effect processes them before they count as consumed. With Immediate
 * pacing on the null sink, write() does the consuming itself. mutex_ guards the ring and the
 * counters, and effectMutex_ is taken before it where both are needed. Running totals of written,
 * consumed and dropped frames tell waiters when the stream has drained.
 */
#include "platform/audio/output_stream.h"

#include <algorithm>

#include "platform/audio/frame_pump.h"
#include "platform/audio/portaudio_backend.h"

namespace cx::audio {

namespace {

constexpr size_t kNullChunkFrames = 1024;

// The null device: takes frames at the pace of its pump and plays nothing.
class NullOutputSink final : public OutputSink {
public:
    // Immediate becomes Manual for the pump, so no thread competes with write(), which then
    // consumes the frames itself.
    NullOutputSink(OutputStream& stream, uint32_t rate, Pacing pacing, AudioClock clock)
        : stream_(stream), pump_(rate, pacing == Pacing::Immediate ? Pacing::Manual : pacing, std::move(clock),
                                 [this](size_t frames) { take(frames); }) {}
    // Ends the callbacks while scratch_ and the stream are still there for take().
    ~NullOutputSink() override { pump_.stop(); }

    AudioStatus start() override {
        pump_.start();
        return AudioStatus::Ok;
    }
    void stop() override { pump_.stop(); }
    bool isNull() const override { return true; }
    std::string name() const override { return "No output device"; }
    size_t advance(size_t frames) override {
        // Cleared first because a stopped pump does not call take(), and the answer must then be
        // 0.
        taken_ = 0;
        pump_.advance(frames);
        return taken_;
    }

private:
    // Frames that are due but not queued are lost, as silence on a device.
    void take(size_t frames) {
        size_t total = 0;
        while (frames > 0) {
            const size_t n = std::min(frames, kNullChunkFrames);
            const size_t got = stream_.pull(scratch_, n);
            total += got;
            frames -= n;
            // A short pull means the queue ran empty. With 2500 frames due and 1500 queued, the
            // pulls give 1024 and 476, and the remaining 1000 are not made up later.
            if (got < n) break;
        }
        taken_ = total;
    }

    OutputStream& stream_;
    FramePump pump_;
    int16_t scratch_[kNullChunkFrames * 2];
    size_t taken_ = 0;
};

}  // namespace

// At least one frame of room, because positions are taken modulo the capacity. The queue holds two
// samples per frame.
OutputStream::OutputStream(const OutputStreamOptions& options)
    : rate_(options.sampleRate),
      pacing_(options.nullPacing),
      queue_(std::max<size_t>(options.queueFrames, 1) * 2) {}

std::unique_ptr<OutputStream> OutputStream::open(const OutputStreamOptions& options, AudioStatus* status) {
    auto result = [&](AudioStatus s) {
        if (status) *status = s;
    };
    if (options.sampleRate < 1000 || options.sampleRate > 384000) {
        result(AudioStatus::InvalidArgument);
        return nullptr;
    }
    // Built before the sink, which keeps a reference to the stream.
    std::unique_ptr<OutputStream> stream(new OutputStream(options));
    bool useNull = options.device == OutputDeviceChoice::Null || !detail::portAudioHasDefaultOutput();
    if (!useNull) {
        AudioStatus s = AudioStatus::Ok;
        stream->sink_ = detail::openPortAudioOutput(*stream, options.sampleRate, &s);
        // A failure to open the real device is reported and does not fall back to the null device.
        if (!stream->sink_) {
            result(s);
            return nullptr;
        }
    } else {
        stream->sink_ = std::make_unique<NullOutputSink>(*stream, options.sampleRate, options.nullPacing, options.clock);
    }
    result(AudioStatus::Ok);
    return stream;
}

OutputStream::~OutputStream() {
    stop();
    // The sink goes first, while the queue and the mutexes that its calls use still exist. After a
    // failed open() there is no sink, and stop() returns early as the stream never ran.
    sink_.reset();
}

bool OutputStream::isNullDevice() const { return sink_->isNull(); }
std::string OutputStream::deviceName() const { return sink_->name(); }

void OutputStream::setEffect(std::shared_ptr<OutputEffect> effect) {
    // Waits for a block being processed, so the old effect is not called again after this returns.
    // An effect must not call setEffect() or effect() from process(), which runs under this lock.
    std::lock_guard<std::mutex> lock(effectMutex_);
    effect_ = std::move(effect);
}

std::shared_ptr<OutputEffect> OutputStream::effect() const {
    std::lock_guard<std::mutex> lock(effectMutex_);
    return effect_;
}

AudioStatus OutputStream::start() {
    std::lock_guard<std::mutex> control(controlMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) return AudioStatus::Ok;
        running_ = true;
    }
    // Called without mutex_, which a pull from the sink's thread needs.
    const AudioStatus status = sink_->start();
    if (failed(status)) {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    return status;
}

void OutputStream::stop() {
    std::lock_guard<std::mutex> control(controlMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        running_ = false;
    }
    // Wakes writers blocked on a full queue; they see running_ false and return a short count.
    spaceCv_.notify_all();
    sink_->stop();
}

bool OutputStream::isRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void OutputStream::consume(int16_t* frames, size_t frameCount) {
    // effectMutex_ is held by the caller.
    if (effect_) effect_->process(frames, frameCount);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted after the effect has run, so waitUntilDrained() does not report frames that are
        // still being processed.
        consumed_ += frameCount;
    }
    drainCv_.notify_all();
}

// Returns the number of frames accepted. A full queue makes the call wait while the stream runs
// and return early while it is stopped.
size_t OutputStream::write(const int16_t* frames, size_t frameCount) {
    const size_t capacity = queue_.size() / 2;
    size_t done = 0;
    if (pacing_ == Pacing::Immediate && sink_->isNull()) {
        // Consumed on this thread as it is written, in the queue's order.
        std::vector<int16_t> block;
        while (done < frameCount) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!running_) break;
            }
            // Held from the look at the queue to the end of consume(), so no pull or other
            // immediate writer can slip in and change the order. This is also why pullLocked() is
            // used below: pull() would take the lock a second time.
            std::lock_guard<std::mutex> effectLock(effectMutex_);
            // Frames queued while the stream was stopped go first.
            const size_t queued = queuedFrames();
            if (queued > 0) {
                block.resize(queued * 2);
                pullLocked(block.data(), queued);
                continue;
            }
            const size_t n = std::min(frameCount - done, capacity);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                written_ += n;
            }
            block.assign(frames + done * 2, frames + (done + n) * 2);
            consume(block.data(), n);
            done += n;
        }
        // If the stream was stopped midway, the rest goes on to the queue below, as far as it has
        // room.
        if (done == frameCount) return done;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (done < frameCount) {
        if (count_ == capacity) {
            if (!running_) break;
            ++writersWaiting_;
            // Tells waitUntilWriterWaits() that a writer is blocked; queuedCv_ serves both kinds
            // of waiter.
            queuedCv_.notify_all();
            spaceCv_.wait(lock, [&] { return count_ < capacity || !running_; });
            --writersWaiting_;
            continue;
        }
        const size_t tail = (head_ + count_) % capacity;
        // Limited by the free room and by the distance to the ring's end. With capacity 8, head_ 6
        // and count_ 1, five frames go as one into slot 7 and four into slots 0 to 3.
        const size_t n = std::min({frameCount - done, capacity - count_, capacity - tail});
        std::copy(frames + done * 2, frames + (done + n) * 2, queue_.begin() + static_cast<std::ptrdiff_t>(tail * 2));
        count_ += n;
        written_ += n;
        done += n;
        queuedCv_.notify_all();
    }
    return done;
}

size_t OutputStream::pull(int16_t* out, size_t frameCount) {
    std::lock_guard<std::mutex> effectLock(effectMutex_);
    return pullLocked(out, frameCount);
}

// The caller holds effectMutex_, which keeps blocks in queue order through the effect. Never waits
// for frames: it gives what is queued, up to frameCount, and leaves the rest of out untouched.
size_t OutputStream::pullLocked(int16_t* out, size_t frameCount) {
    const size_t capacity = queue_.size() / 2;
    size_t n;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = std::min(frameCount, count_);
        size_t copied = 0;
        while (copied < n) {
            const size_t run = std::min(n - copied, capacity - head_);
            std::copy(queue_.begin() + static_cast<std::ptrdiff_t>(head_ * 2),
                      queue_.begin() + static_cast<std::ptrdiff_t>((head_ + run) * 2), out + copied * 2);
            head_ = (head_ + run) % capacity;
            copied += run;
        }
        count_ -= n;
    }
    if (n == 0) return 0;
    spaceCv_.notify_all();
    consume(out, n);
    return n;
}

void OutputStream::clear() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Dropped frames count towards draining, or waitUntilDrained() could never succeed after a
        // clear. Frames already pulled are not in count_ and are counted by consume().
        dropped_ += count_;
        head_ = 0;
        count_ = 0;
    }
    spaceCv_.notify_all();
    drainCv_.notify_all();
}

bool OutputStream::waitUntilDrained(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // With 1000 written, 700 consumed and 300 dropped the stream is drained. Frames left in a
    // stopped stream keep this false until the timeout.
    return drainCv_.wait_for(lock, timeout, [this] { return consumed_ + dropped_ >= written_; });
}

bool OutputStream::waitUntilQueued(size_t frames, std::chrono::milliseconds timeout) {
    // Capped at the capacity, since a larger number could never be queued at once.
    const size_t wanted = std::min(frames, queue_.size() / 2);
    std::unique_lock<std::mutex> lock(mutex_);
    return queuedCv_.wait_for(lock, timeout, [&] { return count_ >= wanted; });
}

bool OutputStream::waitUntilWriterWaits(std::chrono::milliseconds timeout) {
    const size_t capacity = queue_.size() / 2;
    std::unique_lock<std::mutex> lock(mutex_);
    // The writer raises writersWaiting_ under mutex_ and releases the lock only by waiting, so
    // true means it is really blocked.
    return queuedCv_.wait_for(lock, timeout, [&] { return count_ == capacity && writersWaiting_ > 0; });
}

uint64_t OutputStream::framesWritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

uint64_t OutputStream::framesConsumed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return consumed_;
}

size_t OutputStream::queuedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

size_t OutputStream::advance(size_t frames) { return sink_->advance(frames); }

}  // namespace cx::audio
