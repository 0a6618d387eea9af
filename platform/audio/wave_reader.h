// Reader of RIFF WAVE files with integer or float PCM: finds the format and
// data chunks, checking every chunk length against what the file holds, and
// reads whole frames from any position of the data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/audio/audio_status.h"
#include "platform/audio/pcm_format.h"

namespace cx::audio {

class WaveReader {
public:
    WaveReader() = default;
    ~WaveReader();
    WaveReader(const WaveReader&) = delete;
    WaveReader& operator=(const WaveReader&) = delete;

    // FileError when the file cannot be opened, BadFileFormat when it is not
    // a wave file this layer can decode; errorText() then says why. A data
    // chunk that claims more bytes than the file holds is cut to what is there.
    AudioStatus open(const std::filesystem::path& path);
    void close();
    bool isOpen() const { return file_ != nullptr; }

    const PcmFormat& format() const { return format_; }
    uint64_t frameCount() const { return frameCount_; }
    uint64_t dataOffset() const { return dataOffset_; }
    uint64_t position() const { return position_; }
    const std::string& errorText() const { return error_; }

    // Moves to a frame (at most frameCount).
    AudioStatus seek(uint64_t frame);
    // Reads up to maxFrames whole frames into buffer (which holds at least
    // maxFrames × block align bytes); returns the frames read, 0 at the end.
    size_t read(uint8_t* buffer, size_t maxFrames);

private:
    AudioStatus fail(AudioStatus status, std::string text);

    std::FILE* file_ = nullptr;
    PcmFormat format_;
    uint64_t dataOffset_ = 0;
    uint64_t frameCount_ = 0;
    uint64_t position_ = 0;
    std::string error_;
};

}  // namespace cx::audio
