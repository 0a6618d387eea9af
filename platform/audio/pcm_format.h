// Description of interleaved PCM audio, laid out like the wave file's format
// record (tag, channels, rate, bytes per second, block align, bits).
#pragma once

#include <cstdint>

namespace cx::audio {

constexpr uint16_t kFormatTagPcm = 1;
constexpr uint16_t kFormatTagFloat = 3;

struct PcmFormat {
    uint16_t formatTag = kFormatTagPcm;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;

    bool operator==(const PcmFormat&) const = default;
};

// Integer PCM (tag 1) with block align and byte rate derived.
PcmFormat makePcmFormat(uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels);

// True for the layouts the layer can convert: integer PCM of 8, 16, 24 or 32
// bits or 32-bit float, one or two channels, a rate of 1 Hz to 384 kHz, and a
// block align and byte rate that agree with the rest.
bool isSupportedPcm(const PcmFormat& format);

// The 20 capture formats that a capture device is probed for: the index
// selects the rate by index / 4 (48000, 44100, 22050, 11025, 8000) and the
// layout by index mod 4 (8-bit mono, 16-bit mono, 8-bit stereo, 16-bit stereo).
constexpr int kCaptureFormatCount = 20;
PcmFormat captureFormatFromIndex(int index);

// The layout of the output stream: 16-bit stereo.
constexpr int kOutputChannels = 2;
PcmFormat outputStreamFormat(uint32_t sampleRate);

}  // namespace cx::audio
