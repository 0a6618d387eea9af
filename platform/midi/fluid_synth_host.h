// Used inside the MIDI layer only: one FluidSynth synthesizer with a
// SoundFont loaded, fed MIDI messages and asked for 16-bit stereo audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace cx::midi::detail {

// Why the synthesizer library `fileName` cannot serve (it cannot be loaded,
// or lacks a function the host calls); empty when it can. The host loads
// the system's FluidSynth this way when the first synthesizer is made.
std::string fluidSynthLibraryError(const char* fileName);

class FluidSynthHost {
public:
    // Null with a reason when the synthesizer or the SoundFont fails.
    static std::unique_ptr<FluidSynthHost> create(const std::filesystem::path& soundFont, uint32_t sampleRate,
                                                  double gain, std::string* error);
    ~FluidSynthHost();
    FluidSynthHost(const FluidSynthHost&) = delete;
    FluidSynthHost& operator=(const FluidSynthHost&) = delete;

    // Plays one message; false for bytes that are not a message. Safe to
    // call while another thread renders.
    bool send(const uint8_t* bytes, size_t length);
    // Renders interleaved stereo frames.
    void render(int16_t* frames, size_t frameCount);
    // The voices that sound (or fade out) now; 0 when the synthesizer is silent
    // but for the tail of its effects.
    int activeVoices() const;

private:
    FluidSynthHost() = default;
    struct Handles;
    std::unique_ptr<Handles> h_;
};

}  // namespace cx::midi::detail
