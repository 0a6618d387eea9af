// Audio capture: the list of capture devices, a device, and its looping
// capture buffer with notification positions.
//
// A capture buffer is a ring of bytes in the buffer's format. While it
// captures, the device writes into the ring and wraps at its end; the capture
// position is where the next byte goes and the read position is the end of
// what may be read (here both are the same). Each notification position is a
// byte offset with an event: the event is set when the byte at that offset has
// been written. The reader locks a region, which gives one part or two when
// the region wraps, copies it out, and unlocks it. A reader that falls behind
// by a whole ring loses the oldest data, as with a hardware buffer.
//
// Devices: the default device (empty identifier) and every input of the
// sound system; a file device that plays a wave file into the ring in real time
// (listed when a file is configured, see setCaptureFileSetting); and a null
// device that captures silence (identifier "null", never listed).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_status.h"
#include "platform/audio/pcm_format.h"
#include "platform/sync.h"

namespace cx::audio {

struct CaptureDeviceInfo {
    std::string id;           // empty for the default device
    std::string description;  // UTF-8, for the user
};

struct CaptureNotification {
    uint32_t offset = 0;
    std::shared_ptr<AutoResetEvent> event;
};

constexpr uint32_t kMaxCaptureBufferBytes = 0x0FFFFFFF;

class CaptureBuffer {
public:
    virtual ~CaptureBuffer();
    CaptureBuffer(const CaptureBuffer&) = delete;
    CaptureBuffer& operator=(const CaptureBuffer&) = delete;

    const PcmFormat& format() const { return format_; }
    uint32_t bufferBytes() const { return static_cast<uint32_t>(ring_.size()); }

    // Replaces the notification positions. Only while stopped; every offset
    // must lie inside the ring and every event must be set.
    AudioStatus setNotificationPositions(const std::vector<CaptureNotification>& positions);
    // Starts capturing, looping over the ring.
    AudioStatus start();
    // Stops capturing; no byte is written after it returns.
    AudioStatus stop();
    bool isCapturing() const;
    // Either pointer may be null.
    AudioStatus getCurrentPosition(uint32_t* capturePosition, uint32_t* readPosition) const;
    // Locks bytes from offset (offset < size, 0 < bytes <= size). part2 is
    // null and bytes2 zero unless the region wraps to the ring's start.
    AudioStatus lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2, uint32_t* bytes2);
    // Takes back the parts that lock gave.
    AudioStatus unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);

protected:
    CaptureBuffer(const PcmFormat& format, uint32_t bufferBytes);

    // For the device: writes captured bytes (whole frames) at the capture
    // position and sets the events of the notification positions passed.
    void deliver(const uint8_t* data, size_t bytes);
    // For the device: stops the source before the buffer goes away.
    virtual AudioStatus startSource() = 0;
    virtual void stopSource() = 0;

private:
    bool inRing(const void* p, uint32_t bytes) const;

    const PcmFormat format_;
    std::vector<uint8_t> ring_;
    mutable std::mutex mutex_;
    std::mutex controlMutex_;
    std::vector<CaptureNotification> notifications_;
    uint32_t writePos_ = 0;
    bool capturing_ = false;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual std::string description() const = 0;
    // A looping capture buffer of bufferBytes (a whole number of frames, at
    // most kMaxCaptureBufferBytes). FormatNotSupported when the device cannot
    // capture in this format.
    virtual std::unique_ptr<CaptureBuffer> createBuffer(const PcmFormat& format, uint32_t bufferBytes,
                                                        AudioStatus* status = nullptr) = 0;
};

// What every device checks before it makes a buffer: FormatNotSupported for
// anything but 8- or 16-bit PCM of a supported layout, InvalidArgument for a
// size of 0, above kMaxCaptureBufferBytes or not a whole number of frames,
// otherwise Ok.
AudioStatus checkCaptureBufferRequest(const PcmFormat& format, uint32_t bufferBytes);

// The capture devices, the default device first, at most maxEntries. Prints
// nothing, also when the machine has no sound hardware.
std::vector<CaptureDeviceInfo> enumerateCaptureDevices(size_t maxEntries = 256);

// The device of an identifier from the list (or "null"). Null with NoDevice
// when there is no such device.
std::unique_ptr<CaptureDevice> createCaptureDevice(const std::string& id, AudioStatus* status = nullptr);

// For each of the kCaptureFormatCount formats, whether the device gives a
// one-second capture buffer in it.
std::array<bool, kCaptureFormatCount> probeCaptureFormats(CaptureDevice& device);

// The wave file that the file device plays: a process setting that overrides
// the environment variable CX_CAPTURE_FILE. An empty path clears the setting.
void setCaptureFileSetting(const std::filesystem::path& path);
// The setting, else CX_CAPTURE_FILE, else empty.
std::filesystem::path configuredCaptureFile();

}  // namespace cx::audio
