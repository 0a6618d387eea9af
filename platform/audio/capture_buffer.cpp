/*
 * Keeps captured sound in a byte ring that a device source fills and a reader looks into. The
 * source calls deliver, which copies the bytes in, moves writePos_ and sets the events of the
 * offsets it passed. mutex_ guards the ring position, the flag and the notification list.
 * controlMutex_ is taken before it and keeps start, stop and a change of positions from
 * overlapping.
 */
#include <algorithm>
#include <cstring>

#include "platform/audio/capture_device.h"

namespace cx::audio {

AudioStatus checkCaptureBufferRequest(const PcmFormat& format, uint32_t bufferBytes) {
    // The format is judged before the size, so a request that is wrong in both reports
    // FormatNotSupported.
    if (format.formatTag != kFormatTagPcm || (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
        !isSupportedPcm(format))
        return AudioStatus::FormatNotSupported;
    if (bufferBytes == 0 || bufferBytes > kMaxCaptureBufferBytes || bufferBytes % format.blockAlign != 0)
        return AudioStatus::InvalidArgument;
    return AudioStatus::Ok;
}

// bufferBytes must not be zero, because deliver takes the position modulo the ring size. The size
// is not checked here, so a device calls checkCaptureBufferRequest first.
CaptureBuffer::CaptureBuffer(const PcmFormat& format, uint32_t bufferBytes) : format_(format), ring_(bufferBytes) {}

// Derived devices stop their source in their own destructor.
CaptureBuffer::~CaptureBuffer() = default;

AudioStatus CaptureBuffer::setNotificationPositions(const std::vector<CaptureNotification>& positions) {
    std::lock_guard<std::mutex> control(controlMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (capturing_) return AudioStatus::InvalidCall;
    // The whole list is checked before it is stored, so one bad entry leaves the old positions in
    // force. An empty list removes them.
    for (const auto& n : positions)
        if (n.offset >= ring_.size() || !n.event) return AudioStatus::InvalidArgument;
    notifications_ = positions;
    return AudioStatus::Ok;
}

AudioStatus CaptureBuffer::start() {
    std::lock_guard<std::mutex> control(controlMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (capturing_) return AudioStatus::Ok;
        capturing_ = true;
    }
    // Runs without mutex_, since the source may deliver from its own thread at once and deliver
    // takes that lock. writePos_ is not reset, so a restart goes on where the last capture ended.
    const AudioStatus status = startSource();
    if (failed(status)) {
        std::lock_guard<std::mutex> lock(mutex_);
        capturing_ = false;
    }
    return status;
}

AudioStatus CaptureBuffer::stop() {
    std::lock_guard<std::mutex> control(controlMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!capturing_) return AudioStatus::Ok;
    }
    // mutex_ must be free here: stopping can wait for a delivery in progress, which itself needs
    // mutex_. capturing_ stays true until the source has stopped.
    stopSource();
    std::lock_guard<std::mutex> lock(mutex_);
    capturing_ = false;
    return AudioStatus::Ok;
}

bool CaptureBuffer::isCapturing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return capturing_;
}

AudioStatus CaptureBuffer::getCurrentPosition(uint32_t* capturePosition, uint32_t* readPosition) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (capturePosition) *capturePosition = writePos_;
    if (readPosition) *readPosition = writePos_;
    return AudioStatus::Ok;
}

AudioStatus CaptureBuffer::lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                                uint32_t* bytes2) {
    const uint32_t size = bufferBytes();
    if (!part1 || !bytes1 || offset >= size || bytes == 0 || bytes > size) return AudioStatus::InvalidArgument;
    // In a ring of 1000 bytes, offset 900 with 300 bytes gives 100 bytes at 900 and 200 bytes at
    // the start.
    const uint32_t first = std::min(bytes, size - offset);
    if (first < bytes && (!part2 || !bytes2)) return AudioStatus::InvalidArgument;
    *part1 = ring_.data() + offset;
    *bytes1 = first;
    if (part2) *part2 = first < bytes ? ring_.data() : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    return AudioStatus::Ok;
}

bool CaptureBuffer::inRing(const void* p, uint32_t bytes) const {
    const auto* q = static_cast<const uint8_t*>(p);
    const uint8_t* begin = ring_.data();
    // Compares with the room left after q instead of forming q + bytes, which could pass the end
    // of the ring. A pointer to the very end is accepted with zero bytes.
    return q >= begin && q <= begin + ring_.size() && bytes <= static_cast<size_t>(begin + ring_.size() - q);
}

AudioStatus CaptureBuffer::unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    if (!part1 || !inRing(part1, bytes1)) return AudioStatus::InvalidArgument;
    if (part2 ? !inRing(part2, bytes2) : bytes2 != 0) return AudioStatus::InvalidArgument;
    return AudioStatus::Ok;
}

void CaptureBuffer::deliver(const uint8_t* data, size_t bytes) {
    std::vector<std::shared_ptr<AutoResetEvent>> toSet;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t size = bufferBytes();
        while (bytes > 0) {
            // Each round stops at the ring's end. With 1000 bytes, position 900 and 300 to write,
            // the rounds are 100 and 200 bytes, and the position ends at 200.
            const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(bytes, size - writePos_));
            std::memcpy(ring_.data() + writePos_, data, chunk);
            for (const auto& n : notifications_)
                if (n.offset >= writePos_ && n.offset < writePos_ + chunk) toSet.push_back(n.event);
            writePos_ = (writePos_ + chunk) % size;
            data += chunk;
            bytes -= chunk;
        }
    }
    // Outside the lock: a listener may ask for the positions at once.
    for (const auto& e : toSet) e->set();
}

}  // namespace cx::audio
