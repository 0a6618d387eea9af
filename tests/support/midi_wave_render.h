// A MIDI file rendered by the program's synthesizer into a 16-bit mono wave
// file, for tests that hand the program a recording of a tune they wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/midi/midi_render.h"
#include "tests/support/mono_wave.h"

namespace test {

// With the program's SoundFont unless one is named; false when nothing was
// rendered.
inline bool renderMidiToMonoWave(const std::filesystem::path& midi, const std::filesystem::path& wave,
                                 const std::filesystem::path& soundFont = {}) {
    std::vector<std::int16_t> mono;
    cx::midi::MidiRenderOptions options;
    options.soundFont = soundFont;
    const cx::midi::MidiRenderResult r =
        cx::midi::renderMidiFileToPcm(midi, options, [&](const std::int16_t* frames, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                mono.push_back(static_cast<std::int16_t>((frames[2 * i] + frames[2 * i + 1]) / 2));
            return true;
        });
    if (r.status != cx::midi::MidiStatus::Ok || mono.empty()) return false;
    writeMonoWave(wave, mono, options.sampleRate);
    return true;
}

}  // namespace test
