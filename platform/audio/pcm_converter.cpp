/*
 * Turns interleaved PCM of one layout into another while the bytes arrive in pieces of any size.
 * push() cuts the input into whole frames, decodeFrame() makes floats in the output channel count,
 * and encodeFrame() appends the output bytes. When the rates differ, decoded frames wait in
 * pending_ and resample() interpolates between neighbours, carrying its fractional position from
 * call to call. finish() must follow the last push() to get the output still held back. No lock is
 * taken, so calls on one converter must not overlap.
 */
#include "platform/audio/pcm_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cx::audio {

namespace {

// The bytes 00 80 give 0x8000; bit 15 is set, so the upper half is filled and the result is
// -32768. Four bytes skip this step, as a shift by 32 would be undefined.
int32_t readLe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    if (bytes < 4 && (v & (1u << (8 * bytes - 1)))) v |= ~0u << (8 * bytes);  // sign-extend
    return static_cast<int32_t>(v);
}

void writeLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

long clampRound(float x, long lo, long hi) {
    const long v = std::lrint(static_cast<double>(x));
    return std::clamp(v, lo, hi);
}

}  // namespace

PcmConverter::PcmConverter(const PcmFormat& in, const PcmFormat& out)
    : in_(in), out_(out), passThrough_(in == out) {}

void PcmConverter::reset() {
    partial_.clear();
    pending_.clear();
    position_ = 0;
}

void PcmConverter::decodeFrame(const uint8_t* p, float* frame) const {
    const int width = in_.bitsPerSample / 8;
    float s[2];
    for (int c = 0; c < in_.channels; ++c) {
        const uint8_t* q = p + c * width;
        if (in_.formatTag == kFormatTagFloat) {
            uint32_t bits = static_cast<uint32_t>(readLe(q, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            // NaN or infinity becomes silence, since interpolation would otherwise carry it into
            // neighbouring output frames.
            s[c] = std::isfinite(f) ? f : 0.0f;
        } else if (width == 1) {
            // 8-bit samples are unsigned around 128: 0 gives -1.0, 128 gives 0 and 255 gives about
            // 0.992.
            s[c] = (static_cast<int>(q[0]) - 128) / 128.0f;
        } else {
            s[c] = static_cast<float>(readLe(q, width) / std::ldexp(1.0, 8 * width - 1));
        }
    }
    if (out_.channels == in_.channels) {
        for (int c = 0; c < in_.channels; ++c) frame[c] = s[c];
    } else if (out_.channels == 2) {
        frame[0] = frame[1] = s[0];
    } else {
        // The mean keeps the mix in range: 1.0 and 0.5 give 0.75, where a sum would clip.
        frame[0] = (s[0] + s[1]) * 0.5f;
    }
}

void PcmConverter::encodeFrame(const float* frame, std::vector<uint8_t>& out) const {
    const int width = out_.bitsPerSample / 8;
    for (int c = 0; c < out_.channels; ++c) {
        const float x = frame[c];
        if (out_.formatTag == kFormatTagFloat) {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            writeLe(out, bits, 4);
        } else if (width == 1) {
            // Full scale 1.0 scales to 128, is clamped to 127 and is stored as 255.
            out.push_back(static_cast<uint8_t>(clampRound(x * 128.0f, -128, 127) + 128));
        } else if (width == 4) {
            // Worked out in double because a float cannot hold 2147483647. The clamp must come
            // before the cast, which is undefined for values out of range.
            const double v = std::clamp(std::round(static_cast<double>(x) * 2147483648.0), -2147483648.0, 2147483647.0);
            writeLe(out, static_cast<uint32_t>(static_cast<int32_t>(v)), 4);
        } else {
            const long full = 1L << (8 * width - 1);
            const long v = clampRound(x * static_cast<float>(full), -full, full - 1);
            writeLe(out, static_cast<uint32_t>(v), width);
        }
    }
}

void PcmConverter::push(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out) {
    const size_t align = in_.blockAlign;
    if (passThrough_) {
        // The bytes as they are, in whole frames like a conversion: the
        // rest of a frame waits for the next call.
        size_t used = 0;
        if (!partial_.empty()) {
            // With 4-byte frames, 3 bytes held and 2 arriving, this takes 1 byte and leaves the
            // other for the code below.
            used = std::min(align - partial_.size(), bytes);
            partial_.insert(partial_.end(), data, data + used);
            if (partial_.size() < align) return;
            out.insert(out.end(), partial_.begin(), partial_.end());
            partial_.clear();
        }
        const size_t whole = (bytes - used) / align * align;
        out.insert(out.end(), data + used, data + used + whole);
        partial_.assign(data + used + whole, data + bytes);
        return;
    }
    const int channels = out_.channels;
    float frame[2];
    auto takeFrame = [&](const uint8_t* p) {
        decodeFrame(p, frame);
        if (in_.sampleRate == out_.sampleRate) {
            encodeFrame(frame, out);
        } else {
            pending_.insert(pending_.end(), frame, frame + channels);
        }
    };
    size_t used = 0;
    if (!partial_.empty()) {
        const size_t need = std::min(align - partial_.size(), bytes);
        partial_.insert(partial_.end(), data, data + need);
        used = need;
        // The frame is still incomplete, so all of the input has gone into partial_.
        if (partial_.size() < align) return;
        takeFrame(partial_.data());
        partial_.clear();
    }
    for (; used + align <= bytes; used += align) takeFrame(data + used);
    partial_.assign(data + used, data + bytes);
    if (in_.sampleRate != out_.sampleRate) resample(out, false);
}

// From 8000 to 16000 Hz position_ grows by 8000 per output frame, in units of 1/16000 input frame:
// 0 is frame 0, 8000 lies halfway to frame 1, and 16000 is frame 1.
void PcmConverter::resample(std::vector<uint8_t>& out, bool final) {
    const size_t channels = out_.channels;
    const uint64_t outRate = out_.sampleRate;
    const size_t count = pending_.size() / channels;
    float frame[2];
    for (;;) {
        const uint64_t i = position_ / outRate;
        const uint64_t frac = position_ % outRate;
        if (i >= count) break;
        if (frac != 0 && i + 1 >= count) {
            // The right-hand neighbour may come with the next push(), so position_ stays here
            // until then.
            if (!final) break;
            // Past the last input frame: hold its value.
            for (size_t c = 0; c < channels; ++c) frame[c] = pending_[i * channels + c];
        } else if (frac == 0) {
            for (size_t c = 0; c < channels; ++c) frame[c] = pending_[i * channels + c];
        } else {
            const float t = static_cast<float>(static_cast<double>(frac) / static_cast<double>(outRate));
            for (size_t c = 0; c < channels; ++c) {
                const float a = pending_[i * channels + c];
                const float b = pending_[(i + 1) * channels + c];
                frame[c] = a + (b - a) * t;
            }
        }
        encodeFrame(frame, out);
        position_ += in_.sampleRate;
    }
    // Drop the frames that no later output frame needs.
    const uint64_t first = std::min<uint64_t>(position_ / outRate, count);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(first * channels));
    // When the rate drops, position_ can lie beyond the pending frames. From 44100 to 11025 Hz,
    // one pending frame leaves 44100 - 11025 = 33075, so the next 3 input frames are skipped.
    position_ -= first * outRate;
}

// An incomplete input frame is discarded. The state is cleared at the end, so the converter can
// start on new input.
void PcmConverter::finish(std::vector<uint8_t>& out) {
    partial_.clear();
    if (!passThrough_ && in_.sampleRate != out_.sampleRate) resample(out, true);
    pending_.clear();
    position_ = 0;
}

}  // namespace cx::audio
