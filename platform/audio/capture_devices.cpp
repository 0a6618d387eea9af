// The list of capture devices and the choice of a device by identifier.
#include <cstdlib>
#include <mutex>

#include "platform/audio/capture_device.h"
#include "platform/audio/clocked_capture_device.h"
#include "platform/audio/portaudio_backend.h"

namespace cx::audio {

namespace {

constexpr const char* kFilePrefix = "file:";
constexpr const char* kNullId = "null";

// A static inside a function is built on first use, so the setting also works when called while
// other globals are still being constructed.
std::mutex& settingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path& captureFileSetting() {
    static std::filesystem::path path;
    return path;
}

}  // namespace

void setCaptureFileSetting(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(settingMutex());
    captureFileSetting() = path;
}

std::filesystem::path configuredCaptureFile() {
    {
        std::lock_guard<std::mutex> lock(settingMutex());
        // Returns a copy made under the lock, so a later change of the setting does not touch the
        // caller's path.
        if (!captureFileSetting().empty()) return captureFileSetting();
    }
    const char* env = std::getenv("CX_CAPTURE_FILE");
    // A variable that is set but empty counts as not set.
    return env && *env ? std::filesystem::path(env) : std::filesystem::path();
}

std::vector<CaptureDeviceInfo> enumerateCaptureDevices(size_t maxEntries) {
    std::vector<CaptureDeviceInfo> list;
    detail::appendPortAudioCaptureDevices(list, maxEntries);
    const std::filesystem::path file = configuredCaptureFile();
    // The file device comes last and only if the limit leaves room. Its identifier is the prefix
    // plus the path, which createCaptureDevice takes apart again.
    if (!file.empty() && list.size() < maxEntries) list.push_back({kFilePrefix + file.string(), fileCaptureDescription(file)});
    return list;
}

std::unique_ptr<CaptureDevice> createCaptureDevice(const std::string& id, AudioStatus* status) {
    if (id == kNullId) {
        if (status) *status = AudioStatus::Ok;
        return ClockedCaptureDevice::openNull();
    }
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (id.rfind(kFilePrefix, 0) == 0) {
        // Only the configured file: an identifier kept in the settings from an
        // earlier run does not open an arbitrary path.
        const std::filesystem::path file = id.substr(std::char_traits<char>::length(kFilePrefix));
        if (file.empty() || file != configuredCaptureFile()) {
            if (status) *status = AudioStatus::NoDevice;
            return nullptr;
        }
        return ClockedCaptureDevice::openFile(file, {}, status);
    }
    if (detail::isPortAudioCaptureId(id)) {
        // NoDevice is the answer unless the backend writes another status. If the file device
        // steps in below, openFile reports its own status and this one is dropped.
        AudioStatus s = AudioStatus::NoDevice;
        auto device = detail::openPortAudioCaptureDevice(id, &s);
        // The default device stands for the file device when the sound
        // system has no input.
        if (!device && id.empty() && !configuredCaptureFile().empty())
            return ClockedCaptureDevice::openFile(configuredCaptureFile(), {}, status);
        if (status) *status = s;
        return device;
    }
    if (status) *status = AudioStatus::NoDevice;
    return nullptr;
}

std::array<bool, kCaptureFormatCount> probeCaptureFormats(CaptureDevice& device) {
    std::array<bool, kCaptureFormatCount> supported{};
    for (int i = 0; i < kCaptureFormatCount; ++i) {
        const PcmFormat format = captureFormatFromIndex(i);
        // avgBytesPerSec bytes make one second. The buffer is never started and is destroyed at
        // the end of the statement, so only the success of its creation counts.
        supported[static_cast<size_t>(i)] = device.createBuffer(format, format.avgBytesPerSec) != nullptr;
    }
    return supported;
}

}  // namespace cx::audio
