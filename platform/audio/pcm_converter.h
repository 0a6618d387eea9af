// Streaming conversion of interleaved PCM between two layouts: sample width,
// integer or float, mono or stereo, and sample rate (linear interpolation).
// Identical layouts pass the bytes through untouched; 8- and 16-bit samples
// survive a change of width or channel count exactly when the rate is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio/pcm_format.h"

namespace cx::audio {

class PcmConverter {
public:
    // Both formats must satisfy isSupportedPcm.
    PcmConverter(const PcmFormat& in, const PcmFormat& out);

    const PcmFormat& inputFormat() const { return in_; }
    const PcmFormat& outputFormat() const { return out_; }
    bool isPassThrough() const { return passThrough_; }

    // Converts the bytes and appends the result to out. A trailing partial
    // frame is kept until the next call.
    void push(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out);
    // The input has ended: emits the frames still held for interpolation.
    void finish(std::vector<uint8_t>& out);
    // Forgets everything held (for a new position in the input).
    void reset();

private:
    void decodeFrame(const uint8_t* p, float* frame) const;
    void encodeFrame(const float* frame, std::vector<uint8_t>& out) const;
    void resample(std::vector<uint8_t>& out, bool final);

    PcmFormat in_;
    PcmFormat out_;
    bool passThrough_;
    std::vector<uint8_t> partial_;
    // Decoded frames not yet consumed by the resampler (output channel count).
    std::vector<float> pending_;
    // Position of the next output frame, in 1/outRate units of input frames,
    // counted from the first pending frame.
    uint64_t position_ = 0;
};

}  // namespace cx::audio
