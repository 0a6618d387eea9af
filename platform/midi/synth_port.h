// The software synthesizer as a MIDI output port: a General MIDI SoundFont
// played by FluidSynth, whose audio goes to an audio output stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/output_stream.h"
#include "platform/midi/midi_port.h"

namespace cx::midi {

namespace detail {
class FluidSynthHost;
}

// The synthesizer's default loudness: five times FluidSynth's own default
// (0.2), which is too quiet; a four-note piano chord then peaks near -12 dB
// full scale.
constexpr double kDefaultSynthGain = 1.0;

struct SynthPortOptions {
    std::filesystem::path soundFont;  // empty: findSoundFont()
    double gain = kDefaultSynthGain;
    // The stream the synthesizer plays into (started by the port, and stopped
    // when the port goes); when empty one is opened with outputOptions (the
    // default output, or the null device without one).
    std::shared_ptr<audio::OutputStream> stream;
    audio::OutputStreamOptions outputOptions = defaultOutputOptions();
    size_t blockFrames = 256;  // audio rendered at a time

    static audio::OutputStreamOptions defaultOutputOptions() {
        audio::OutputStreamOptions o;
        o.queueFrames = 1024;  // about 23 ms ahead of the device at 44.1 kHz
        return o;
    }
};

// While nothing sounds the port is idle: once the last voice and the tail
// of the effects have died away its output stream stops and its renderer
// sleeps until the next message arrives, so that a program with the port
// open uses no processor time while it plays nothing.
class SynthPort : public MidiOutPort {
public:
    static std::unique_ptr<SynthPort> open(const SynthPortOptions& options = {}, MidiStatus* status = nullptr,
                                           std::string* error = nullptr);
    ~SynthPort() override;

    MidiPortInfo info() const override;
    bool send(const uint8_t* bytes, size_t length) override;
    audio::OutputStream& outputStream() { return *stream_; }
    // Whether the renderer sleeps with the stream stopped.
    bool idle() const;

    // Silence the port renders after its last voice before it goes idle:
    // the tail of the reverberation.
    static constexpr double kIdleAfterSeconds = 2.0;

private:
    SynthPort() = default;
    void run();
    // Waits for a message (or the end); false when the port goes.
    bool sleepUntilWoken();

    std::unique_ptr<detail::FluidSynthHost> synth_;
    std::shared_ptr<audio::OutputStream> stream_;
    size_t blockFrames_ = 256;
    std::atomic<bool> stopping_{false};
    mutable std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool woken_ = false;
    bool idle_ = false;
    std::thread renderer_;
};

}  // namespace cx::midi
