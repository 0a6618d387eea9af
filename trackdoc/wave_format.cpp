/*
 * Turns a wave format record into bytes and back with shifts, so neither the host's byte order nor
 * struct padding affects the layout, and derives the dependent fields of a PCM format.
 */
#include "trackdoc/wave_format.h"

namespace cx {

namespace {
void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
    // The top byte is widened before its shift, because as a promoted int a value of 0x80 or more
    // would run into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace

void encodeWaveFormat(const WaveFormat& f, unsigned char out[kWaveFormatBytes]) {
    put16(out, f.formatTag);
    put16(out + 2, f.channels);
    put32(out + 4, f.samplesPerSec);
    put32(out + 8, f.avgBytesPerSec);
    put16(out + 12, f.blockAlign);
    put16(out + 14, f.bitsPerSample);
    put16(out + 16, f.extraSize);
}

WaveFormat decodeWaveFormat(const unsigned char* b, std::size_t length) {
    WaveFormat f;
    f.formatTag = get16(b);
    f.channels = get16(b + 2);
    f.samplesPerSec = get32(b + 4);
    f.avgBytesPerSec = get32(b + 8);
    f.blockAlign = get16(b + 12);
    f.bitsPerSample = get16(b + 14);
    f.extraSize = length >= kWaveFormatBytes ? get16(b + 16) : 0;
    return f;
}

WaveFormat makePcmFormat(std::uint32_t samplesPerSec, std::uint16_t bitsPerSample, std::uint16_t channels) {
    WaveFormat f;
    f.formatTag = kWaveFormatPcm;
    f.channels = channels;
    f.samplesPerSec = samplesPerSec;
    f.bitsPerSample = bitsPerSample;
    f.blockAlign = static_cast<std::uint16_t>(channels * (bitsPerSample / 8));
    // Needs the block align set just above: 16 bits in 2 channels give 2 * 2 = 4, and 44100
    // samples per second then give 176400 bytes.
    f.avgBytesPerSec = samplesPerSec * f.blockAlign;
    f.extraSize = 0;
    return f;
}

}  // namespace cx
