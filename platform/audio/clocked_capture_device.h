// Capture devices without hardware: the file device, which plays a wave file
// into the capture buffer at the pace of a clock and then captures silence,
// and the null device, which captures silence. Both accept every capture
// format; the file's audio is converted to the buffer's format (identical
// formats pass the file's bytes through unchanged). Each buffer plays the file
// from its start when it is first started.
//
// Pacing::RealTime moves frames on a thread as the clock advances (steady
// time unless a clock is given, so a test can run faster than real time);
// Pacing::Manual moves them only in advance(), on the caller's thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_clock.h"
#include "platform/audio/capture_device.h"

namespace cx::audio {

struct ClockedCaptureOptions {
    Pacing pacing = Pacing::RealTime;
    AudioClock clock;  // steady time when empty
};

class ClockedCaptureBuffer;

class ClockedCaptureDevice : public CaptureDevice {
public:
    // The file device. Null when the file cannot be read as a wave file;
    // status and error then say why.
    static std::unique_ptr<ClockedCaptureDevice> openFile(const std::filesystem::path& path,
                                                          const ClockedCaptureOptions& options = {},
                                                          AudioStatus* status = nullptr, std::string* error = nullptr);
    static std::unique_ptr<ClockedCaptureDevice> openNull(const ClockedCaptureOptions& options = {});
    ~ClockedCaptureDevice() override;

    std::string description() const override;
    std::unique_ptr<CaptureBuffer> createBuffer(const PcmFormat& format, uint32_t bufferBytes,
                                                AudioStatus* status = nullptr) override;

    // Manual pacing: captures this many frames (of each buffer's format) into
    // every buffer that is capturing. Returns the frames moved into the last.
    size_t advance(size_t frames);

    // The buffers of a device, shared with them so that either may go first.
    struct BufferList {
        std::mutex mutex;
        std::vector<ClockedCaptureBuffer*> buffers;
    };

private:
    ClockedCaptureDevice(std::filesystem::path file, ClockedCaptureOptions options);

    const std::filesystem::path file_;  // empty for the null device
    const ClockedCaptureOptions options_;
    std::shared_ptr<BufferList> list_;
};

// The description of the file device as the device list shows it.
std::string fileCaptureDescription(const std::filesystem::path& path);

}  // namespace cx::audio
