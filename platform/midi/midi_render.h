// Renders a MIDI sequence offline, as fast as the machine allows, to 16-bit
// stereo PCM through the software synthesizer. Messages take effect at their
// exact sample. The audio ends at the sequence's end plus the release of its
// last notes: rendering goes on past the end while the audio is still
// audible, for at most maxTailSeconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/midi/midi_sequence.h"
#include "platform/midi/midi_status.h"
#include "platform/midi/synth_port.h"

namespace cx::midi {

struct MidiRenderOptions {
    uint32_t sampleRate = 44100;
    double gain = kDefaultSynthGain;
    std::filesystem::path soundFont;  // empty: findSoundFont()
    double maxTailSeconds = 2.0;
    size_t blockFrames = 1024;        // frames handed over per callback at most
};

// Receives the audio in order: frameCount interleaved stereo frames. Returns
// false to stop the render (it then ends as cancelled).
using PcmBlockCallback = std::function<bool(const int16_t* frames, size_t frameCount)>;

struct MidiRenderResult {
    MidiStatus status = MidiStatus::Ok;
    std::string error;
    uint64_t frames = 0;  // frames handed to the callback
    bool cancelled = false;
};

MidiRenderResult renderMidiToPcm(const MidiSequence& sequence, const MidiRenderOptions& options,
                                 const PcmBlockCallback& onBlock);
MidiRenderResult renderMidiFileToPcm(const std::filesystem::path& path, const MidiRenderOptions& options,
                                     const PcmBlockCallback& onBlock);

}  // namespace cx::midi
