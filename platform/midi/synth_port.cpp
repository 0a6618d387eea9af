#include "platform/midi/synth_port.h"

#include <vector>

#include "platform/midi/fluid_synth_host.h"
#include "platform/midi/soundfont.h"

namespace cx::midi {

std::unique_ptr<SynthPort> SynthPort::open(const SynthPortOptions& options, MidiStatus* status, std::string* error) {
    auto result = [&](MidiStatus s, const std::string& text) -> std::unique_ptr<SynthPort> {
        if (status) *status = s;
        if (error) *error = text;
        return nullptr;
    };
    std::string why;
    const std::filesystem::path soundFont = options.soundFont.empty() ? findSoundFont(&why) : options.soundFont;
    if (soundFont.empty()) return result(MidiStatus::NoSoundFont, why);

    std::unique_ptr<SynthPort> port(new SynthPort);
    port->stream_ = options.stream;
    if (!port->stream_) {
        audio::AudioStatus audioStatus = audio::AudioStatus::Ok;
        port->stream_ = audio::OutputStream::open(options.outputOptions, &audioStatus);
        if (!port->stream_) return result(MidiStatus::SynthError, audio::audioStatusText(audioStatus));
    }
    port->synth_ = detail::FluidSynthHost::create(soundFont, port->stream_->sampleRate(), options.gain, &why);
    if (!port->synth_) return result(MidiStatus::SynthError, why);
    port->blockFrames_ = options.blockFrames > 0 ? options.blockFrames : 256;
    if (audio::failed(port->stream_->start())) return result(MidiStatus::SynthError, "The audio output could not be started.");
    port->renderer_ = std::thread([p = port.get()] { p->run(); });
    if (status) *status = MidiStatus::Ok;
    return port;
}

SynthPort::~SynthPort() {
    stopping_ = true;
    if (stream_) stream_->stop();  // releases a renderer waiting for room
    if (renderer_.joinable()) renderer_.join();
}

MidiPortInfo SynthPort::info() const { return {kSynthPortId, kSynthPortName, MidiPortKind::SoftwareSynth}; }

bool SynthPort::send(const uint8_t* bytes, size_t length) { return synth_->send(bytes, length); }

void SynthPort::run() {
    std::vector<int16_t> block(blockFrames_ * 2);
    while (!stopping_) {
        synth_->render(block.data(), blockFrames_);
        size_t written = 0;
        while (!stopping_ && written < blockFrames_) {
            written += stream_->write(block.data() + written * 2, blockFrames_ - written);
            // A stopped stream takes nothing: wait for it to run again.
            if (written < blockFrames_ && !stream_->isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

}  // namespace cx::midi
