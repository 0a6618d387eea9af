// Capture devices of the sound system through PortAudio.
#include <portaudio.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/audio/portaudio_backend.h"
#include "platform/audio/real_time_pacer.h"
#include "platform/audio/sound_library_setup.h"

namespace cx::audio::detail {

namespace {

constexpr const char* kIdPrefix = "pa:";

// Limits the device list only; findDevice() does not apply it when it looks up an identifier.
bool isListedHostApi(PaHostApiTypeId type) { return type == paALSA || type == paJACK; }

// Built from names, not from the device index, so it does not depend on the order of the devices.
// A device "Mic" of a host API named "ALSA" becomes "pa:ALSA:Mic".
std::string deviceId(const PaDeviceInfo* info) {
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    return std::string(kIdPrefix) + (api ? api->name : "?") + ":" + info->name;
}

std::string deviceDescription(const PaDeviceInfo* info) {
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    std::string text = info->name;
    if (api && api->type != paALSA) text += std::string(" (") + api->name + ")";
    return text;
}

// The device of an identifier, or paNoDevice. Call with the library initialised.
PaDeviceIndex findDevice(const std::string& id) {
    if (id.empty()) return Pa_GetDefaultInputDevice();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        // Devices without input channels are passed over even if their name matches. When two
        // inputs share an identifier, the first one is taken.
        if (info && info->maxInputChannels > 0 && deviceId(info) == id) return i;
    }
    return paNoDevice;
}

// Feeds a capture buffer from a PortAudio input stream. open() must succeed before the source is
// started; from then on callback() runs on PortAudio's side and hands each block to deliver().
class PortAudioCaptureBuffer final : public CaptureBuffer {
public:
    PortAudioCaptureBuffer(const PcmFormat& format, uint32_t bytes)
        : CaptureBuffer(format, bytes), pacer_(format.sampleRate) {}
    ~PortAudioCaptureBuffer() override {
        // Called here and not left to the base destructor, where a call to stopSource() would no
        // longer reach this class.
        stop();
        if (stream_) {
            std::lock_guard<std::mutex> lock(portAudioMutex());
            Pa_CloseStream(stream_);
        }
    }

    // The device must be a valid input index of a running PortAudio session, as its info is read
    // without a check.
    AudioStatus open(PaDeviceIndex device) {
        PaStreamParameters in{};
        in.device = device;
        in.channelCount = format().channels;
        // 8-bit is opened as unsigned and any other width as signed 16-bit, so only formats of 8
        // or 16 bits may come here.
        in.sampleFormat = format().bitsPerSample == 8 ? paUInt8 : paInt16;
        in.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
        std::lock_guard<std::mutex> lock(portAudioMutex());
        // Asked separately so that the caller can tell a refused format from a device that fails
        // to open.
        if (Pa_IsFormatSupported(&in, nullptr, format().sampleRate) != paFormatIsSupported)
            return AudioStatus::FormatNotSupported;
        if (Pa_OpenStream(&stream_, &in, nullptr, format().sampleRate, paFramesPerBufferUnspecified, paNoFlag,
                          &PortAudioCaptureBuffer::callback, this) != paNoError) {
            // Keeps the destructor from closing a stream that was never opened.
            stream_ = nullptr;
            return AudioStatus::DeviceError;
        }
        return AudioStatus::Ok;
    }

protected:
    AudioStatus startSource() override {
        // Both resets come before the stream starts, because the callback may use the pacer at
        // once, and a stop flag left set would end its waits early.
        pacer_.restart();
        stopping_ = false;
        return Pa_StartStream(stream_) == paNoError ? AudioStatus::Ok : AudioStatus::DeviceError;
    }
    // Pa_StopStream returns after the last callback has finished.
    void stopSource() override {
        // Must be set before Pa_StopStream, which waits for the running callback: the flag lets
        // the pacing loop there end after its current sleep.
        stopping_ = true;
        Pa_StopStream(stream_);
    }

private:
    // The block's frames go to the pacer once; later rounds pass 0 and only ask for the time left,
    // so the block is not counted again.
    static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) {
        auto* buffer = static_cast<PortAudioCaptureBuffer*>(self);
        // A device that captures faster than real time (a null device of the
        // sound system) is held to real time here, as hardware would be.
        for (auto wait = buffer->pacer_.waitBefore(frames); wait.count() > 0 && !buffer->stopping_;
             wait = buffer->pacer_.waitBefore(0))
            std::this_thread::sleep_for(wait);
        // PortAudio counts in frames, deliver() gets bytes: 256 frames of 16-bit stereo are 1024
        // bytes. A block without input data is skipped.
        if (input) buffer->deliver(static_cast<const uint8_t*>(input), frames * buffer->format().blockAlign);
        return paContinue;
    }

    PaStream* stream_ = nullptr;
    RealTimePacer pacer_;  // used by the callback only, and before it starts
    std::atomic<bool> stopping_{false};
};

class PortAudioCaptureDevice final : public CaptureDevice {
public:
    PortAudioCaptureDevice(std::unique_ptr<PortAudioSession> session, PaDeviceIndex device, std::string description)
        : session_(std::move(session)), device_(device), description_(std::move(description)) {}

    std::string description() const override { return description_; }

    std::unique_ptr<CaptureBuffer> createBuffer(const PcmFormat& format, uint32_t bufferBytes,
                                                AudioStatus* status) override {
        auto result = [&](AudioStatus s) {
            if (status) *status = s;
        };
        // A bad request is turned down before PortAudio is touched.
        if (const AudioStatus request = checkCaptureBufferRequest(format, bufferBytes); failed(request)) {
            result(request);
            return nullptr;
        }
        auto buffer = std::make_unique<PortAudioCaptureBuffer>(format, bufferBytes);
        const AudioStatus s = buffer->open(device_);
        result(s);
        // The buffer is destroyed here; its stream_ is null after a failed open(), so there is
        // nothing to close.
        if (failed(s)) return nullptr;
        return buffer;
    }

private:
    std::unique_ptr<PortAudioSession> session_;  // keeps the device index valid
    PaDeviceIndex device_;
    std::string description_;
};

}  // namespace

void appendPortAudioCaptureDevices(std::vector<CaptureDeviceInfo>& list, size_t maxEntries) {
    PortAudioSession session;
    if (!session.ok()) return;
    // Declared after the session, so the lock is released before the session ends.
    std::lock_guard<std::mutex> lock(portAudioMutex());
    // maxEntries counts what the list already holds: with 3 entries and a limit of 5, at most 2
    // are added. The default input can show up again below under its own name.
    if (Pa_GetDefaultInputDevice() != paNoDevice && list.size() < maxEntries)
        list.push_back({"", "Default input device"});
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count && list.size() < maxEntries; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || info->maxInputChannels < 1) continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        if (!api || !isListedHostApi(api->type)) continue;
        list.push_back({deviceId(info), deviceDescription(info)});
    }
}

// Tests the start of the text only; whether the device exists is found out when it is opened.
bool isPortAudioCaptureId(const std::string& id) { return id.empty() || id.rfind(kIdPrefix, 0) == 0; }

// The session is opened before the lookup and then moved into the device, so the index found stays
// valid for later createBuffer() calls. On failure it ends with this function.
std::unique_ptr<CaptureDevice> openPortAudioCaptureDevice(const std::string& id, AudioStatus* status) {
    auto session = std::make_unique<PortAudioSession>();
    PaDeviceIndex device = paNoDevice;
    std::string description;
    if (session->ok()) {
        std::lock_guard<std::mutex> lock(portAudioMutex());
        device = findDevice(id);
        if (device != paNoDevice) description = id.empty() ? "Default input device" : deviceDescription(Pa_GetDeviceInfo(device));
    }
    if (device == paNoDevice) {
        if (status) *status = AudioStatus::NoDevice;
        return nullptr;
    }
    if (status) *status = AudioStatus::Ok;
    return std::make_unique<PortAudioCaptureDevice>(std::move(session), device, description);
}

}  // namespace cx::audio::detail
