// Helpers for the capture-effect tests: audio media types, the host's wave
// file reached through a multimedia handle, and reading what was written.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/com_dmo.h"
#include "platform/mmio/multimedia_file.h"

namespace cx::test {

struct TypeSpec {
    std::uint16_t tag = WAVE_FORMAT_PCM;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    int blockAlign = -1;  // -1: channels x bits / 8
    int byteRate = -1;    // -1: block align x rate
    Guid subtype = MEDIASUBTYPE_PCM;
};

// An owned media type; frees its format block.
struct MediaType {
    DMO_MEDIA_TYPE t{};
    explicit MediaType(const TypeSpec& s) {
        WaveFormatEx f;
        f.formatTag = s.tag;
        f.channels = s.channels;
        f.samplesPerSecond = s.rate;
        f.bitsPerSample = s.bits;
        f.blockAlign = static_cast<std::uint16_t>(s.blockAlign >= 0 ? s.blockAlign : s.channels * s.bits / 8);
        f.averageBytesPerSecond = s.byteRate >= 0 ? static_cast<std::uint32_t>(s.byteRate) : f.blockAlign * s.rate;
        makeAudioMediaType(&t, f);
        t.subtype = s.subtype;
    }
    ~MediaType() { MoFreeMediaType(&t); }
    MediaType(const MediaType&) = delete;
    MediaType& operator=(const MediaType&) = delete;
    const DMO_MEDIA_TYPE* get() const { return &t; }
};

inline std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file opened for writing through the process's file table, closed at the end.
class HostFile {
public:
    explicit HostFile(std::filesystem::path path) : path_(std::move(path)) {
        handle_ = mmioOpen(path_, nullptr, MMIO_WRITE | MMIO_CREATE);
    }
    ~HostFile() { close(); }
    HMMIO handle() const { return handle_; }
    MMRESULT close() {
        const MMRESULT r = handle_ ? mmioClose(handle_, 0) : MMSYSERR_NOERROR;
        handle_ = 0;
        return r;
    }
    // Closes the file and reads it.
    std::vector<std::uint8_t> contents() {
        close();
        return readFileBytes(path_);
    }

private:
    std::filesystem::path path_;
    HMMIO handle_ = 0;
};

// Frames of a ramp, so that any byte moved or lost shows.
inline std::vector<std::uint8_t> rampBytes(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return b;
}

}  // namespace cx::test
