// Opening a RIFF WAVE file to learn where its samples are and how they are
// encoded, so that readers and appenders can seek and patch it directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/riff.h"
#include "trackdoc/wave_format.h"

namespace cx {

// Result codes of wioFileOpen.
constexpr int kWioOk = 0;
constexpr int kWioNoFormat = 1;          // no "fmt " chunk
constexpr int kWioNoControlBlock = 4;
constexpr int kWioCannotRead = 6;        // cannot be opened, not RIFF WAVE, a chunk is short or cut off
constexpr int kWioNoMemory = 7;
constexpr int kWioDeclined = 8;          // the user declined to load a damaged file
constexpr int kWioNoFrameCount = 12;     // a compressed format without "fact" chunk
constexpr int kWioBadFormat = 13;        // a format block that cannot describe audio

constexpr std::uint32_t kWioUnknown = 0xFFFFFFFFu;
// Flag of wioFileOpen: the file is still being written by another program
// (the plug-in's recording), whose header sizes may be caught between two
// updates; a chunk past the RIFF size is then taken as it is, without asking.
constexpr std::uint32_t kWioGrowingFile = 0x10000u;
// Flag of wioFileOpen: the file was opened once already and its user agreed
// to load it as it is; a chunk past the RIFF size is taken without asking
// again.
constexpr std::uint32_t kWioAgreed = 0x20000u;

struct WaveIoInfo {
    std::uint32_t flags = 0;             // the caller's value, kept as it is
    std::unique_ptr<RiffFile> file;      // open for reading
    std::uint32_t dataOffset = 0;        // file offset of the first sample byte
    std::uint32_t dataSize = 0;          // bytes of the "data" chunk; 0 without one
    std::uint32_t frames = kWioUnknown;  // sample frames (PCM and float: the data chunk's)
    std::uint32_t dataSizeOffset = kWioUnknown;  // offset of the data chunk's size field
    std::uint32_t factOffset = kWioUnknown;      // offset of the fact chunk's data
    std::vector<std::uint8_t> formatBlock;       // the "fmt " chunk, at least 18 bytes

    WaveFormat format() const;
    // How the samples are stored: the format tag, or for an extensible
    // format the tag its sub-format names (PCM or float); an extensible
    // format of another kind stays kWaveFormatExtensible.
    std::uint16_t sampleFormatTag() const;
};

// Opens path and fills the record. A chunk that runs past the RIFF size asks
// the user whether to load the file anyway (unless kWioGrowingFile or
// kWioAgreed is set).
// The format block must lie in the file and describe audio: 16 bytes up to
// 18 + 65535, channels and sample rate above 0, and for PCM and float samples
// a block align of channels times the sample bytes. PCM and float frames are
// counted from the data chunk's size; a compressed format needs its "fact"
// chunk.
int wioFileOpen(WaveIoInfo* info, const std::filesystem::path& path, std::uint32_t flags);
// Closes the file and frees the format block; 4 without a record.
int wioFileClose(WaveIoInfo* info);

}  // namespace cx
