/*
 * Builds PCM format records with their derived fields, checks records from elsewhere for
 * consistency, and maps a capture index to a format.
 */
#include "platform/audio/pcm_format.h"

namespace cx::audio {

PcmFormat makePcmFormat(uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels) {
    PcmFormat f;
    f.formatTag = kFormatTagPcm;
    f.channels = channels;
    f.sampleRate = sampleRate;
    f.bitsPerSample = bitsPerSample;
    // 16-bit stereo gives 16 / 8 * 2 = 4 bytes per frame, and at 44100 Hz 176400 bytes per second.
    f.blockAlign = static_cast<uint16_t>(bitsPerSample / 8 * channels);
    f.avgBytesPerSec = f.blockAlign * sampleRate;
    return f;
}

bool isSupportedPcm(const PcmFormat& f) {
    if (f.channels < 1 || f.channels > 2) return false;
    if (f.sampleRate < 1 || f.sampleRate > 384000) return false;
    if (f.formatTag == kFormatTagPcm) {
        if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 && f.bitsPerSample != 32)
            return false;
    } else if (f.formatTag == kFormatTagFloat) {
        if (f.bitsPerSample != 32) return false;
    } else {
        return false;
    }
    if (f.blockAlign != f.bitsPerSample / 8 * f.channels) return false;
    // The limits above keep the product at 8 * 384000 = 3072000 at most, so it cannot overflow.
    return f.avgBytesPerSec == static_cast<uint32_t>(f.blockAlign) * f.sampleRate;
}

PcmFormat captureFormatFromIndex(int index) {
    static constexpr uint32_t kRates[5] = {48000, 44100, 22050, 11025, 8000};
    // An index out of range falls back to 0, which is 48000 Hz, 8-bit mono. Index 7 gives rate 7 /
    // 4 = 1 and layout 3: 44100 Hz, 16-bit stereo.
    if (index < 0 || index >= kCaptureFormatCount) index = 0;
    const int layout = index % 4;
    const uint16_t bits = (layout == 1 || layout == 3) ? 16 : 8;
    const uint16_t channels = layout >= 2 ? 2 : 1;
    return makePcmFormat(kRates[index / 4], bits, channels);
}

PcmFormat outputStreamFormat(uint32_t sampleRate) { return makePcmFormat(sampleRate, 16, kOutputChannels); }

}  // namespace cx::audio
