// Saving the score as a wave file: the score is written as a temporary
// Standard MIDI File ("MIDI_WAV" in the shared folder), the software
// synthesizer (FluidSynth with the General MIDI SoundFont) plays it into an
// audio output whose effect slot holds the capture effect of the WaveTap
// library, and the effect appends the 16-bit stereo audio to the
// destination wave file and silences it. With the null device the render
// runs as fast as the synthesizer renders; a progress window shows how far
// it has got and Escape cuts it short (the file then holds what was
// rendered so far).
//
// exportScoreAsWave is the command; MidiToWave owns the two halves: the
// synthesizer (AudioControl with its Port) and the capture (CaptureControl).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/com_dmo.h"
#include "playback/capture_control.h"
#include "playback/m2w_error.h"

namespace cx {

struct WaveExportState {
    // Set by a successful render: the wave file and its title (the file name
    // without its extension), which Save uses for a score last saved as wave.
    std::filesystem::path wavePath;
    std::u16string waveTitle;
    // Sets the score window's title from a document title (the score
    // document's side); empty: nothing happens.
    std::function<void(const std::u16string&)> setScoreWindowTitle;
    // Where the capture-effect library is loaded from; empty: the program's
    // library folder.
    std::filesystem::path libraryFolder;
    // What went wrong in the last failed render (the user sees only the
    // general message); code 0 and empty texts after a success.
    std::int32_t lastErrorCode = 0;
    std::string lastErrorLog;
};
WaveExportState& waveExportState();
void resetWaveExportState();

// Renders the score to the wave file at destination. True when the file was
// written; on failure the user has been told (unless the score's MIDI file
// could not be written, which tells the user itself) and an earlier file at
// destination is untouched. The score's saved flag is left alone.
bool exportScoreAsWave(const std::filesystem::path& destination);

namespace M2W {

// The synthesizer's output format and port parameters.
struct PortFormat {
    std::uint32_t bitsPerSample = 16;
    std::uint32_t channels = 2;
    std::uint32_t sampleRate = 44100;
    WaveFormatEx waveFormat;
    std::filesystem::path soundFont;
};

// The renderer's synthesizer port: the General MIDI SoundFont it plays with
// and its format.
class Port {
public:
    // Throws M2WError when no SoundFont can be found.
    Port();
    const PortFormat& format() const { return format_; }
    void SetDirectSound(audio::OutputStream* stream);
    void Activate(bool active);
    audio::OutputStream* output() const { return output_; }
    bool active() const { return active_; }

private:
    PortFormat format_;
    audio::OutputStream* output_ = nullptr;
    bool active_ = false;
};

// The synthesizer half: loads the MIDI file and plays it into the capture's
// output.
class AudioControl {
public:
    AudioControl(const std::filesystem::path& midiPath, std::shared_ptr<audio::OutputStream> directSound);
    ~AudioControl();
    AudioControl(const AudioControl&) = delete;
    AudioControl& operator=(const AudioControl&) = delete;

    bool InitAudio(CaptureControl* capture);
    HRESULT addPort(CaptureBuffer* buffer);
    // Plays the file into the capture and closes the wave file.
    bool CaptureMidi(CaptureControl* capture);

private:
    HRESULT loadMidiFile();
    int beginCapture();

    std::filesystem::path midiPath_;
    std::shared_ptr<audio::OutputStream> directSound_;
    std::unique_ptr<Port> port_;
    struct Segment;
    std::unique_ptr<Segment> segment_;
    double masterGain_ = 1.0;
    HRESULT lastResult_ = S_OK;
};

class MidiToWave {
public:
    // Both paths are required (M2WError otherwise).
    MidiToWave(std::filesystem::path midiPath, std::filesystem::path wavePath);
    ~MidiToWave();
    MidiToWave(const MidiToWave&) = delete;
    MidiToWave& operator=(const MidiToWave&) = delete;

    bool InitAudio();
    bool Render();

private:
    std::filesystem::path midiPath_;
    std::filesystem::path wavePath_;
    std::unique_ptr<CaptureControl> capture_;
    std::unique_ptr<AudioControl> audio_;
};

}  // namespace M2W
}  // namespace cx
