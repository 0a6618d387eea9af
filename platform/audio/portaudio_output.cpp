// The sound system's default output through PortAudio.
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/audio/portaudio_backend.h"
#include "platform/audio/real_time_pacer.h"
#include "platform/audio/sound_library_setup.h"

namespace cx::audio::detail {

namespace {

// Plays a stream by pulling frames from it inside PortAudio's callback. It holds only a reference,
// so the stream must outlive the sink.
class PortAudioOutputSink final : public OutputSink {
public:
    explicit PortAudioOutputSink(OutputStream& stream) : stream_(stream), pacer_(stream.sampleRate()) {}
    ~PortAudioOutputSink() override {
        if (!stream_handle_) return;
        // Stopping first waits for a running callback, so none can use the sink while it is torn
        // down. The lock is taken only for the close.
        Pa_StopStream(stream_handle_);
        std::lock_guard<std::mutex> lock(portAudioMutex());
        Pa_CloseStream(stream_handle_);
    }

    AudioStatus open(uint32_t rate) {
        // The session is a member and may have failed to start, so this comes before any PortAudio
        // call.
        if (!session_.ok()) return AudioStatus::DeviceError;
        std::lock_guard<std::mutex> lock(portAudioMutex());
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        if (device == paNoDevice) return AudioStatus::NoDevice;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        PaStreamParameters out{};
        out.device = device;
        out.channelCount = 2;
        out.sampleFormat = paInt16;
        out.suggestedLatency = info->defaultLowOutputLatency;
        if (Pa_IsFormatSupported(nullptr, &out, rate) != paFormatIsSupported) return AudioStatus::FormatNotSupported;
        if (Pa_OpenStream(&stream_handle_, nullptr, &out, rate, paFramesPerBufferUnspecified, paNoFlag,
                          &PortAudioOutputSink::callback, this) != paNoError) {
            // A null handle tells the destructor that there is nothing to stop or close.
            stream_handle_ = nullptr;
            return AudioStatus::DeviceError;
        }
        name_ = info->name;
        return AudioStatus::Ok;
    }

    AudioStatus start() override {
        // The pacer and the flag are reset while no callback runs; once the stream starts, the
        // callback uses the pacer without a lock.
        pacer_.restart();
        stopping_ = false;
        return Pa_StartStream(stream_handle_) == paNoError ? AudioStatus::Ok : AudioStatus::DeviceError;
    }
    // Returns after the last callback has finished.
    void stop() override {
        // Set first so that a callback waiting for its pace leaves the loop after the current
        // sleep. Otherwise Pa_StopStream would have to wait for the whole pacing delay.
        stopping_ = true;
        Pa_StopStream(stream_handle_);
    }
    bool isNull() const override { return false; }
    std::string name() const override { return name_; }

private:
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) {
        auto* sink = static_cast<PortAudioOutputSink*>(self);
        auto* out = static_cast<int16_t*>(output);
        // A device that plays faster than real time (a null device of the
        // sound system) is held to real time here, as hardware would be.
        for (auto wait = sink->pacer_.waitBefore(frames); wait.count() > 0 && !sink->stopping_;
             wait = sink->pacer_.waitBefore(0))
            std::this_thread::sleep_for(wait);
        // Runs the stream's effect too, so a slow effect holds up this callback.
        const size_t got = sink->stream_.pull(out, frames);
        // The rest of the block is filled with silence, because PortAudio plays all of it. With
        // 256 frames asked and 200 pulled, samples 400 to 511 become zero.
        std::fill(out + got * 2, out + frames * 2, int16_t{0});
        return paContinue;
    }

    // Declared first and so destroyed last, after the destructor body has closed the stream.
    PortAudioSession session_;
    OutputStream& stream_;
    PaStream* stream_handle_ = nullptr;
    std::string name_;
    RealTimePacer pacer_;  // used by the callback only, and before it starts
    std::atomic<bool> stopping_{false};
};

}  // namespace

// Opens a session just for the question, so the answer holds for this moment; open() looks up the
// default device again.
bool portAudioHasDefaultOutput() {
    PortAudioSession session;
    if (!session.ok()) return false;
    std::lock_guard<std::mutex> lock(portAudioMutex());
    return Pa_GetDefaultOutputDevice() != paNoDevice;
}

std::string portAudioDefaultOutputName() {
    PortAudioSession session;
    if (!session.ok()) return {};
    std::lock_guard<std::mutex> lock(portAudioMutex());
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) return {};
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    // The text is copied while the session is still open, as PortAudio owns the original.
    return info && info->name ? std::string(info->name) : std::string();
}

// The sink is created before it is opened because PortAudio gets its address for the callback; it
// must therefore stay at that address, which the unique_ptr ensures. The status is written on
// success as well as on failure.
std::unique_ptr<OutputSink> openPortAudioOutput(OutputStream& stream, uint32_t sampleRate, AudioStatus* status) {
    auto sink = std::make_unique<PortAudioOutputSink>(stream);
    const AudioStatus s = sink->open(sampleRate);
    if (status) *status = s;
    if (failed(s)) return nullptr;
    return sink;
}

}  // namespace cx::audio::detail
