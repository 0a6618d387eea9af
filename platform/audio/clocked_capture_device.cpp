/*
 * Produces captured sound from a wave file or from silence, at the pace of a FramePump. The pump
 * calls produce with a number of frames; bytes then go from the reader through the converter into
 * pending_, and from there in chunks to CaptureBuffer::deliver. A buffer has its own pump, reader
 * and converter, so buffers of one device do not share a file position. The device reaches its
 * buffers through a shared list of plain pointers, which a buffer joins when built and leaves when
 * destroyed.
 */
#include "platform/audio/clocked_capture_device.h"

#include <algorithm>

#include "platform/audio/frame_pump.h"
#include "platform/audio/pcm_converter.h"
#include "platform/audio/wave_reader.h"

namespace cx::audio {

namespace {
// Frames produced at a time, so a clock that jumps far ahead does not need a
// buffer of its whole jump.
constexpr size_t kChunkFrames = 4096;
}  // namespace

class ClockedCaptureBuffer final : public CaptureBuffer {
public:
    ClockedCaptureBuffer(std::shared_ptr<ClockedCaptureDevice::BufferList> list, const ClockedCaptureOptions& options,
                         const PcmFormat& format, uint32_t bytes)
        : CaptureBuffer(format, bytes),
          list_(std::move(list)),
          pump_(format.sampleRate, options.pacing, options.clock, [this](size_t frames) { produce(frames); }) {
        std::lock_guard<std::mutex> lock(list_->mutex);
        list_->buffers.push_back(this);
    }

    ~ClockedCaptureBuffer() override {
        // Must happen here and not in the base class, where stopSource is no longer available. It
        // also ends the pump's callbacks before reader_, converter_ and pending_ go, as these are
        // destroyed before pump_.
        stop();
        std::lock_guard<std::mutex> lock(list_->mutex);
        auto& v = list_->buffers;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }

    AudioStatus openFile(const std::filesystem::path& path) {
        const AudioStatus status = reader_.open(path);
        if (failed(status)) return status;
        // converter_ also marks that there is a file: while it is null, produce gives silence
        // only.
        converter_ = std::make_unique<PcmConverter>(reader_.format(), format());
        return AudioStatus::Ok;
    }

    size_t advance(size_t frames) { return pump_.advance(frames); }

protected:
    AudioStatus startSource() override {
        pump_.start();
        return AudioStatus::Ok;
    }
    void stopSource() override { pump_.stop(); }

private:
    // Fills pending_ with at least `bytes` converted bytes from the file, or
    // with what the file still holds.
    void fillFromFile(size_t bytes) {
        const PcmFormat& in = reader_.format();
        const PcmFormat& out = format();
        std::vector<uint8_t> raw;
        while (!ended_ && pending_.size() < bytes) {
            // The extra frames make up for rounding and keep the request above zero, so a read of
            // 0 frames can only mean that nothing more comes. For 8192 bytes of 16-bit mono at
            // 22050 from a 44100 file, missing is 4097 and want is 8196.
            const size_t missing = (bytes - pending_.size()) / out.blockAlign + 1;
            const size_t want = static_cast<size_t>(static_cast<uint64_t>(missing) * in.sampleRate / out.sampleRate) + 2;
            raw.resize(want * in.blockAlign);
            const size_t got = reader_.read(raw.data(), want);
            if (got == 0) {
                // Lets the converter hand over what it still holds. ended_ makes this happen once
                // and is never cleared, so later frames are silent, also after a restart.
                converter_->finish(pending_);
                ended_ = true;
            } else {
                converter_->push(raw.data(), got * in.blockAlign, pending_);
            }
        }
    }

    void produce(size_t frames) {
        const size_t align = format().blockAlign;
        // 8-bit PCM is unsigned with its middle at 0x80, while 16-bit PCM is signed around 0.
        const uint8_t silence = format().bitsPerSample == 8 ? 0x80 : 0x00;
        std::vector<uint8_t> chunk;
        while (frames > 0) {
            // A request for 10000 frames goes out as 4096, 4096 and 1808.
            const size_t n = std::min(frames, kChunkFrames);
            const size_t bytes = n * align;
            if (converter_) fillFromFile(bytes);
            // The converter may have given more than this chunk needs; the rest stays in pending_
            // for the next one.
            const size_t fromFile = std::min(bytes, pending_.size());
            chunk.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(fromFile));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(fromFile));
            // Fills up what the file could not supply, so that a chunk is always n whole frames.
            chunk.resize(bytes, silence);
            deliver(chunk.data(), chunk.size());
            frames -= n;
        }
    }

    std::shared_ptr<ClockedCaptureDevice::BufferList> list_;
    FramePump pump_;
    WaveReader reader_;
    std::unique_ptr<PcmConverter> converter_;
    std::vector<uint8_t> pending_;
    bool ended_ = false;
};

ClockedCaptureDevice::ClockedCaptureDevice(std::filesystem::path file, ClockedCaptureOptions options)
    : file_(std::move(file)), options_(std::move(options)), list_(std::make_shared<BufferList>()) {}

ClockedCaptureDevice::~ClockedCaptureDevice() = default;

std::unique_ptr<ClockedCaptureDevice> ClockedCaptureDevice::openFile(const std::filesystem::path& path,
                                                                     const ClockedCaptureOptions& options,
                                                                     AudioStatus* status, std::string* error) {
    // Opened only to find errors early and then dropped, as createBuffer opens the file anew for
    // each buffer. That later open can still fail, for instance when the file has been removed.
    WaveReader probe;
    const AudioStatus s = probe.open(path);
    if (status) *status = s;
    if (failed(s)) {
        if (error) *error = probe.errorText();
        return nullptr;
    }
    return std::unique_ptr<ClockedCaptureDevice>(new ClockedCaptureDevice(path, options));
}

std::unique_ptr<ClockedCaptureDevice> ClockedCaptureDevice::openNull(const ClockedCaptureOptions& options) {
    return std::unique_ptr<ClockedCaptureDevice>(new ClockedCaptureDevice({}, options));
}

std::string ClockedCaptureDevice::description() const {
    return file_.empty() ? std::string("Silence (no input)") : fileCaptureDescription(file_);
}

std::unique_ptr<CaptureBuffer> ClockedCaptureDevice::createBuffer(const PcmFormat& format, uint32_t bufferBytes,
                                                                  AudioStatus* status) {
    auto result = [&](AudioStatus s) {
        if (status) *status = s;
    };
    if (const AudioStatus request = checkCaptureBufferRequest(format, bufferBytes); failed(request)) {
        result(request);
        return nullptr;
    }
    auto buffer = std::make_unique<ClockedCaptureBuffer>(list_, options_, format, bufferBytes);
    if (!file_.empty()) {
        const AudioStatus s = buffer->openFile(file_);
        if (failed(s)) {
            result(s);
            // Leaving here destroys the buffer, and its destructor takes it off the list again.
            return nullptr;
        }
    }
    result(AudioStatus::Ok);
    return buffer;
}

size_t ClockedCaptureDevice::advance(size_t frames) {
    // Held during the whole delivery, so a buffer on another thread cannot finish its destructor
    // while its pointer is in use here.
    std::lock_guard<std::mutex> lock(list_->mutex);
    size_t moved = 0;
    for (auto* b : list_->buffers) moved = b->advance(frames);
    return moved;
}

std::string fileCaptureDescription(const std::filesystem::path& path) {
    return "Wave file " + path.filename().string();
}

}  // namespace cx::audio
