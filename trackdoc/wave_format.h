// The wave format record (the 18-byte WAVEFORMATEX layout) kept in every
// track and written into wave files and project files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatIeeeFloat = 3;
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

struct WaveFormat {
    std::uint16_t formatTag = kWaveFormatPcm;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;  // cbSize: bytes of format data after these 18

    bool operator==(const WaveFormat&) const = default;
};

constexpr std::size_t kWaveFormatBytes = 18;

// The 18 bytes of the record, little-endian, in field order.
void encodeWaveFormat(const WaveFormat& format, unsigned char out[kWaveFormatBytes]);
// Decodes the first 16 bytes, and the extra size from bytes 16-17 when
// length is at least 18 (else 0). length must be at least 16.
WaveFormat decodeWaveFormat(const unsigned char* bytes, std::size_t length);

// A PCM format with the block align and byte rate that follow from the
// other fields.
WaveFormat makePcmFormat(std::uint32_t samplesPerSec, std::uint16_t bitsPerSample, std::uint16_t channels);

}  // namespace cx
