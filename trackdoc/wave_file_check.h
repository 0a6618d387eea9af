// The check of a wave file that is to become a track's input: the format
// that will be fed, the file that will be fed (the file itself, or for
// sample widths other than 16 bits its 16-bit copy) and the length, or the
// reason it is refused.
//
// The check shows nothing: a refusal comes back as the string-table message
// the caller shows. (Reading a damaged header may still ask the user whether
// to load the file anyway, as every reader of wave files does.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>

#include "trackdoc/wave_format.h"

namespace cx {

struct WaveIoInfo;

// Writes the 16-bit copy of an opened wave to target; 0 on success.
using WaveWidthConverter = std::function<int(const WaveIoInfo& source, const std::filesystem::path& target)>;

// A 16-bit copy made for the feed: removed when its owner goes, unless the
// path was taken with release().
class TemporaryWaveCopy {
public:
    TemporaryWaveCopy() = default;
    explicit TemporaryWaveCopy(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryWaveCopy(TemporaryWaveCopy&& other) noexcept : path_(other.release()) {}
    TemporaryWaveCopy& operator=(TemporaryWaveCopy&& other) noexcept;
    TemporaryWaveCopy(const TemporaryWaveCopy&) = delete;
    TemporaryWaveCopy& operator=(const TemporaryWaveCopy&) = delete;
    ~TemporaryWaveCopy() { remove(); }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path release() { return std::exchange(path_, {}); }

private:
    void remove();
    std::filesystem::path path_;
};

struct WaveFileCheck {
    // 0 when the file can be fed; else the message that says why not.
    int refusal = 0;
    // The file could not be opened as a wave at all (refusal is then the
    // unsupported-format message).
    bool notOpened = false;
    // The format fed: the file's own, an extensible format as its plain
    // form, or 16-bit PCM of the copy.
    WaveFormat format;
    // The file that is fed: the file itself or its 16-bit copy.
    std::filesystem::path input;
    TemporaryWaveCopy copy;
    // Seconds of audio, when the header tells the frame count.
    bool lengthKnown = false;
    float seconds = 0.0f;

    bool accepted() const { return refusal == 0; }
};

// The rates and channels accepted.
constexpr std::uint32_t kMaxInputSampleRate = 48000;
// The lowest rate taken: that of the lowest recording quality.
constexpr std::uint32_t kMinInputSampleRate = 8000;
constexpr std::uint16_t kMaxInputChannels = 16;

// Checks the wave at path. growingFile: the plug-in's file, which its writer
// may hold for a moment and which may not hold samples yet. copyPath is
// where a 16-bit copy is written when one is needed; convert writes it.
WaveFileCheck checkWaveFile(const std::filesystem::path& path, bool growingFile, const std::filesystem::path& copyPath,
                            const WaveWidthConverter& convert);

}  // namespace cx
