#include "playback/wave_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/file_helpers.h"
#include "common/safe_save.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_io.h"

namespace cx {

namespace {

struct DitherState {
    std::int32_t state1 = 5555555;
    std::int32_t state2 = 22222;
    std::int32_t previous = 0;
};

DitherState dither;

std::int32_t advance(std::int32_t state) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(state) * 196314165u + 907633515u);
}

std::int16_t saturate(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

enum class Encoding { Unsupported, Int8, Int24, Int32, Float32 };

// The encoding of the source's samples, from its format tag (and the
// sub-format of an extensible format).
Encoding encodingOf(const WaveIoInfo& source) {
    const WaveFormat f = source.format();
    const std::uint16_t tag = source.sampleFormatTag();
    if (tag == kWaveFormatPcm) {
        switch (f.bitsPerSample) {
        case 8: return Encoding::Int8;
        case 24: return Encoding::Int24;
        case 32: return Encoding::Int32;
        default: return Encoding::Unsupported;
        }
    }
    if (tag == kWaveFormatIeeeFloat && f.bitsPerSample == 32) return Encoding::Float32;
    return Encoding::Unsupported;
}

void putU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void putU32(std::uint8_t* p, std::uint32_t v) {
    putU16(p, v);
    putU16(p + 2, v >> 16);
}

}  // namespace

void resetConversionDither() { dither = DitherState{}; }

// Every width is rounded to the nearest 16-bit step (halves upwards), so that
// a copy of one signal at any width gives the samples a 16-bit file of that
// signal holds. Dropping the low bits instead would move every sample down by
// half a step on average and make the copy differ from the 16-bit file in its
// lowest bit wherever the dropped part is a half or more.
void convert24To16(const std::uint8_t* in, std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bits = in[3 * i] | (in[3 * i + 1] << 8) | (static_cast<std::uint32_t>(in[3 * i + 2]) << 16);
        // Sign-extended from bit 23.
        const std::int64_t v = static_cast<std::int64_t>(bits ^ 0x800000u) - 0x800000;
        out[i] = saturate((v + 128) >> 8);
    }
}

void convert8To16(const std::uint8_t* in, std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
}

void convert32To16(const std::uint8_t* in, std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bits = in[4 * i] | (in[4 * i + 1] << 8) | (in[4 * i + 2] << 16) |
                                   (static_cast<std::uint32_t>(in[4 * i + 3]) << 24);
        const std::int64_t v = static_cast<std::int32_t>(bits);
        out[i] = saturate((v + 32768) >> 16);
    }
}

void convertFloatTo16(const std::uint8_t* in, std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bits = in[4 * i] | (in[4 * i + 1] << 8) | (in[4 * i + 2] << 16) |
                                   (static_cast<std::uint32_t>(in[4 * i + 3]) << 24);
        float x;
        std::memcpy(&x, &bits, sizeof x);
        dither.state1 = advance(dither.state1);
        dither.state2 = advance(dither.state2);
        const std::int32_t t = (dither.state1 >> 17) + (dither.state2 >> 17);
        const std::int32_t d = t - dither.previous;
        dither.previous = t;
        // Digital silence stays silent: dither masks the rounding of a
        // sample, and a zero needs none. Dithered, the silence of a float
        // file would become a low noise that the analysis reads as sound.
        if (x == 0.0f) {
            out[i] = 0;
            continue;
        }
        // Full scale is 32768 steps, as for the integer widths: a float
        // file of a 16-bit signal (sample / 32768) gives its samples back.
        const auto y = static_cast<float>(d * 3.0518509e-5 + static_cast<double>(x) * 32768.0);
        out[i] = std::isnan(y) ? 0 : saturate(std::llround(std::clamp(y, -1.0e6f, 1.0e6f)));
    }
}

int convertWaveTo16Bit(const WaveIoInfo& source, const std::filesystem::path& path) {
    const WaveFormat f = source.format();
    const Encoding encoding = encodingOf(source);
    if (encoding == Encoding::Unsupported || !source.file || f.blockAlign == 0 || f.channels == 0)
        return kConversionUnsupported;
    const std::uint32_t inBytes = f.bitsPerSample / 8u;
    // The frames the data chunk really holds.
    std::uint32_t frames = source.dataSize / f.blockAlign;
    if (source.frames != kWioUnknown) frames = std::min(frames, source.frames);
    const std::uint64_t samples = std::uint64_t{frames} * f.channels;
    const std::uint64_t outBytes = samples * 2;
    if (outBytes > 0xFFFFFFFFull - 36) return kConversionUnsupported;

    SafeSave out(path);
    if (!out.isOpen()) return kConversionCannotCreate;
    // Each copy starts the dither afresh: the copy of a file, and so its
    // notes, do not depend on what was converted before it.
    resetConversionDither();
    std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    putU32(header + 4, static_cast<std::uint32_t>(outBytes + 36));
    putU32(header + 16, 16);
    putU16(header + 20, kWaveFormatPcm);
    putU16(header + 22, f.channels);
    putU32(header + 24, f.samplesPerSec);
    putU32(header + 28, f.channels * 16u * f.samplesPerSec / 8u);
    putU16(header + 32, 2u * f.channels);
    putU16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    putU32(header + 40, static_cast<std::uint32_t>(outBytes));
    if (fileWrite(out.file(), header, sizeof header) != nullptr) return kConversionFailed;

    RiffFile& in = *source.file;
    if (!in.seek(source.dataOffset)) return kConversionFailed;
    constexpr std::size_t kSamplesPerPiece = 1 << 16;
    std::vector<std::uint8_t> raw;
    std::vector<std::int16_t> converted;
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t done = 0; done < samples;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kSamplesPerPiece, samples - done));
        raw.resize(n * inBytes);
        if (in.read(raw.data(), raw.size()) != raw.size()) return kConversionFailed;
        converted.resize(n);
        switch (encoding) {
        case Encoding::Int8: convert8To16(raw.data(), converted.data(), n); break;
        case Encoding::Int24: convert24To16(raw.data(), converted.data(), n); break;
        case Encoding::Int32: convert32To16(raw.data(), converted.data(), n); break;
        case Encoding::Float32: convertFloatTo16(raw.data(), converted.data(), n); break;
        case Encoding::Unsupported: return kConversionUnsupported;
        }
        bytes.resize(n * 2);
        for (std::size_t i = 0; i < n; ++i) putU16(bytes.data() + 2 * i, static_cast<std::uint16_t>(converted[i]));
        if (fileWrite(out.file(), bytes.data(), bytes.size()) != nullptr) return kConversionFailed;
        done += n;
    }
    return out.commit() ? kConversionOk : kConversionFailed;
}

void installWaveConversion() {
    waveFeedServices().convertWaveTo16Bit = [](const WaveIoInfo& source, const std::filesystem::path& target) {
        return convertWaveTo16Bit(source, target);
    };
}

}  // namespace cx
