// The wave file object that writes (and reads) the header of a track's wave
// temporary file, and the header toggle that keeps a temporary wave file from
// being a plain wave file while the program is not using it.
//
// Layout written (little-endian): "RIFF", size, "WAVE", "fmt ", 16 (PCM) or
// 18 + cbSize, the format, "fact", 4, frame count, "data", data size, the
// samples. For PCM the samples begin at byte 56, and those 56 bytes are the
// region the toggle scrambles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/riff.h"
#include "trackdoc/wave_format.h"

namespace cx {

constexpr std::size_t kScrambledHeaderBytes = 56;

class WavFileObject {
public:
    static constexpr int kModeRead = 1;
    static constexpr int kModeWrite = 2;
    // Result codes: 0 or more success, negative failure.
    static constexpr int kOk = 0;
    static constexpr int kFailed = -1;
    static constexpr int kNotInitialised = -2;
    static constexpr int kInvalidArgument = -3;

    WavFileObject() = default;
    ~WavFileObject();
    WavFileObject(const WavFileObject&) = delete;
    WavFileObject& operator=(const WavFileObject&) = delete;

    // Mode 1 reads the named file, or, when there is no such file, the
    // program's wave resource of that name; mode 2 creates the file and writes
    // the header for format (with extra, the cbSize bytes of a non-PCM format).
    int open(const std::filesystem::path& name, const WaveFormat* format, int mode,
             const std::vector<std::uint8_t>& extra = {});
    // Reads a wave image held in memory.
    int openMemory(std::vector<std::uint8_t> image);
    int readHeader();
    int findData();
    int writeHeader(const WaveFormat& format, const std::vector<std::uint8_t>& extra = {});
    // Writing: fixes the chunk sizes and sets the fact value to 0.
    int close();

    // Samples: appended to the data chunk while writing, read from it while
    // reading. write returns false on a failed write; read the bytes read.
    bool write(const void* data, std::size_t count);
    std::size_t read(void* destination, std::size_t count);

    const WaveFormat& format() const { return format_; }
    const std::vector<std::uint8_t>& formatExtra() const { return extra_; }
    std::uint32_t dataSize() const { return dataSize_; }
    bool fromMemory() const { return fromMemory_; }

private:
    RiffFile file_;
    RiffChunk riffChunk_;
    RiffChunk dataChunk_;
    int mode_ = 0;
    std::uint32_t dataSize_ = 0;
    bool fromMemory_ = false;
    WaveFormat format_{};
    std::vector<std::uint8_t> extra_;
    std::vector<std::uint8_t> resourceCopy_;
};

// The one wave file object of the process (null when none).
std::unique_ptr<WavFileObject>& trackWaveFileObject();

// Creates an empty wave temporary file in the current input format, one
// channel (or the capture buffer's format during a capture): "TEMP.fw" with
// the scratch flag, else the current track's ".fw". 0 success, 1 failure.
int createTrackWaveFile(bool useScratch);

// 0 when the file's first four bytes are "RIFF", 1 when they are not, -1 when
// the file cannot be read.
int waveFileHasPlainHeader(const std::filesystem::path& path);
// Brings the first 56 bytes (fewer in a shorter file) to the scrambled or the
// plain state; applying the toggle twice restores the bytes. False when the
// file cannot be opened or written.
bool setWaveHeaderScrambled(const std::filesystem::path& path, bool scrambled);
// Applies the toggle to bytes that lie at `offset` in a wave file: those of
// them within the toggled region change, the rest stay.
void toggleWaveHeaderBytes(std::uint8_t* bytes, std::size_t count, std::uint64_t offset);
// The same for the current track's ".fw" (or "TEMP.fw") when it exists.
bool scrambleTrackWaveHeader(bool useScratch);
bool unscrambleTrackWaveHeader(bool useScratch);
// Path of the wave temporary file these use.
std::filesystem::path trackWaveFilePath(bool useScratch);

}  // namespace cx
