/*
 * Plays MIDI messages on a software synthesizer from a renderer thread that belongs to the port.
 * Callers hand bytes to the synthesizer through send, while run renders blocks and writes them to
 * the output stream. After enough silence the renderer stops the stream and sleeps; woken_ and
 * stopping_, both set under wakeMutex_, bring it back or end it.
 */
#include "platform/midi/synth_port.h"

#include <chrono>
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
    // The stream and then the thread start last, because run uses the synthesizer, the stream and
    // the block size without checking them.
    if (audio::failed(port->stream_->start())) return result(MidiStatus::SynthError, "The audio output could not be started.");
    port->renderer_ = std::thread([p = port.get()] { p->run(); });
    if (status) *status = MidiStatus::Ok;
    return port;
}

SynthPort::~SynthPort() {
    {
        // Set under the lock, so that the renderer cannot miss the notification between testing
        // its condition and waiting.
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stopping_ = true;
    }
    wakeCv_.notify_all();
    if (stream_) stream_->stop();  // releases a renderer waiting for room
    // A port that open gave up on early has no thread to join.
    if (renderer_.joinable()) renderer_.join();
}

MidiPortInfo SynthPort::info() const { return {kSynthPortId, kSynthPortName, MidiPortKind::SoftwareSynth}; }

bool SynthPort::send(const uint8_t* bytes, size_t length) {
    // The synthesizer gets the bytes before the flag is set, so a renderer that wakes finds the
    // message there.
    const bool ok = synth_->send(bytes, length);
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        woken_ = true;
    }
    wakeCv_.notify_all();
    return ok;
}

bool SynthPort::idle() const {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    return idle_;
}

bool SynthPort::sleepUntilWoken() {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    if (woken_ || stopping_) {
        woken_ = false;
        return !stopping_;
    }
    // What is queued plays out before the stream stops.
    lock.unlock();
    // Draining runs unlocked so that send is not held up; a message arriving meanwhile sets
    // woken_, and the wait below then returns at once.
    stream_->waitUntilDrained(std::chrono::milliseconds(500));
    stream_->stop();
    lock.lock();
    idle_ = true;
    wakeCv_.wait(lock, [this] { return woken_ || stopping_; });
    idle_ = false;
    woken_ = false;
    if (stopping_) return false;
    lock.unlock();
    return !audio::failed(stream_->start());
}

void SynthPort::run() {
    std::vector<int16_t> block(blockFrames_ * 2);
    // At 44100 Hz this is 88200 frames, reached with blocks of 256 after 345 silent blocks (88320
    // frames).
    const auto idleAfter = static_cast<size_t>(kIdleAfterSeconds * stream_->sampleRate());
    size_t silentFrames = 0;
    while (!stopping_) {
        {
            // A message from now on is heard in what is rendered next.
            std::lock_guard<std::mutex> lock(wakeMutex_);
            woken_ = false;
        }
        synth_->render(block.data(), blockFrames_);
        size_t written = 0;
        // A write may take only part of the block; offsets count two samples a frame, so after 100
        // frames the next write starts at sample 200.
        while (!stopping_ && written < blockFrames_ && stream_->isRunning())
            written += stream_->write(block.data() + written * 2, blockFrames_ - written);
        silentFrames = synth_->activeVoices() > 0 ? 0 : silentFrames + blockFrames_;
        // A stream stopped from outside takes nothing: wait for a message.
        if (silentFrames >= idleAfter || (written < blockFrames_ && !stopping_)) {
            if (!sleepUntilWoken()) return;
            silentFrames = 0;
        }
    }
}

}  // namespace cx::midi
