// The capture half of a score render: the audio output that the synthesizer
// plays into, with the capture effect in its effect slot, the effect's
// library and the destination wave file that the effect fills.
//
// The output is the null device, which takes the audio as fast as the
// synthesizer renders it. Before the wave file is closed the effect is taken
// out of the slot and released, so nothing reaches the file after its close.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/audio/output_stream.h"
#include "platform/com_dmo.h"
#include "playback/dmo_output_effect.h"
#include "playback/render_wave_file.h"
#include "playback/wave_tap_library.h"

namespace cx::M2W {

// The audio format of the render: 16-bit stereo PCM at 44100 samples a second.
WaveFormatEx renderWaveFormat();

// The output's effect slot with the capture effect in it.
class CaptureBuffer {
public:
    // Both are required; the format must be 16-bit stereo PCM at the
    // stream's rate. Throws M2WError otherwise.
    CaptureBuffer(std::shared_ptr<audio::OutputStream> stream, const WaveFormatEx* format);
    // Takes the effect out (stopping the output first).
    ~CaptureBuffer();
    CaptureBuffer(const CaptureBuffer&) = delete;
    CaptureBuffer& operator=(const CaptureBuffer&) = delete;

    // Creates the effect by its class, gives it the buffer's format, puts it
    // in the slot and hands it the file: its parameter block holds 0 and the
    // file's handle. Throws M2WError when a step fails.
    bool AddDMO(const WaveTapDMO* library, HMMIO file);
    // Stops the output, empties the slot and releases the effect; when this
    // returns the effect is not running and is never called again.
    void removeEffect();

    audio::OutputStream& stream() const { return *stream_; }
    const DmoOutputEffect* effect() const { return effect_.get(); }

private:
    std::shared_ptr<audio::OutputStream> stream_;
    WaveFormatEx format_;
    std::shared_ptr<DmoOutputEffect> effect_;
    HRESULT lastResult_ = S_OK;
};

class CaptureControl {
public:
    // Opens the output, loads and registers the effect library from
    // libraryFolder, and opens the destination. Throws M2WError.
    CaptureControl(const std::filesystem::path& destination, const std::filesystem::path& libraryFolder);
    ~CaptureControl();
    CaptureControl(const CaptureControl&) = delete;
    CaptureControl& operator=(const CaptureControl&) = delete;

    bool createBuffer(const WaveFormatEx& format);
    // Writes the file's headers and puts the effect on the buffer.
    bool AddDMOToBuffer(const WaveFormatEx& format);
    // Takes the effect off the buffer, then closes the file (which puts it
    // in place). Throws M2WError when the file could not be completed.
    bool close();

    const std::shared_ptr<audio::OutputStream>& directSound() const { return stream_; }
    CaptureBuffer* buffer() const { return buffer_.get(); }
    WaveFile* file() const { return file_.get(); }

private:
    std::shared_ptr<audio::OutputStream> stream_;
    std::unique_ptr<WaveTapDMO> effectLibrary_;
    std::unique_ptr<WaveFile> file_;
    std::unique_ptr<CaptureBuffer> buffer_;
    HRESULT lastResult_ = S_OK;
};

}  // namespace cx::M2W
