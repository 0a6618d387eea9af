// The 16-bit conversion of opened waves: the sample converters, limits on
// loud float samples, the frame count taken from what the data holds, and
// encodings it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "playback/wave_conversion.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/wave_io.h"

namespace cx::test {
namespace {

void putLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A wave with a fact chunk that may claim more frames than the data holds.
void writeWave(const std::filesystem::path& path, std::uint16_t tag, std::uint16_t bits, std::uint16_t channels,
               const std::vector<std::uint8_t>& data, std::uint32_t factFrames) {
    const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    std::vector<std::uint8_t> b = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    putLe(b, 18, 4);
    putLe(b, tag, 2);
    putLe(b, channels, 2);
    putLe(b, 8000, 4);
    putLe(b, 8000u * align, 4);
    putLe(b, align, 2);
    putLe(b, bits, 2);
    putLe(b, 0, 2);
    b.insert(b.end(), {'f', 'a', 'c', 't'});
    putLe(b, 4, 4);
    putLe(b, factFrames, 4);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    putLe(b, static_cast<std::uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
    putLe(file, static_cast<std::uint32_t>(b.size()), 4);
    file.insert(file.end(), b.begin(), b.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
}

std::vector<std::int16_t> samplesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> out((bytes.size() - 44) / 2);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

// Little-endian bytes of signed samples of the given width.
std::vector<std::uint8_t> integerBytes(const std::vector<std::int64_t>& values, int bytes) {
    std::vector<std::uint8_t> out;
    for (const std::int64_t v : values) putLe(out, static_cast<std::uint32_t>(v), bytes);
    return out;
}

TEST(WaveConversion, EveryWidthRoundsToTheNearestSixteenBitStep) {
    std::int16_t out[8];
    const std::uint8_t eight[] = {0, 128, 255, 127};
    convert8To16(eight, out, 4);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 32512);
    EXPECT_EQ(out[3], -256);

    // A 24-bit value v, a 20-bit value in the upper bits of a 24-bit
    // container, and a 32-bit value, each with the 16-bit step it is nearest
    // (halves upwards); values beyond the top step stay at it.
    struct Case {
        const char* name;
        std::int64_t v24;
        std::int64_t v32;
        std::int16_t expected;
    };
    const Case cases[] = {
        {"exact step", 0x123400, 0x12340000, 0x1234},
        {"just below half a step", 0x12347F, 0x12347FFF, 0x1234},
        {"half a step", 0x123480, 0x12348000, 0x1235},
        {"just below the next step", 0x1234FF, 0x1234FFFF, 0x1235},
        {"negative, just below half a step down", -0x7F, -0x7FFF, 0},
        {"negative, half a step down", -0x80, -0x8000, 0},
        {"negative, more than half a step down", -0x81, -0x8001, -1},
        {"largest negative", -0x800000, -0x80000000LL, -32768},
        {"largest positive", 0x7FFFFF, 0x7FFFFFFF, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b24 = integerBytes({c.v24}, 3);
        convert24To16(b24.data(), out, 1);
        EXPECT_EQ(out[0], c.expected);
        const auto b32 = integerBytes({c.v32}, 4);
        convert32To16(b32.data(), out, 1);
        EXPECT_EQ(out[0], c.expected);
    }
    // 20 valid bits of a 24-bit container: the unused low bits are zero.
    const auto twenty = integerBytes({0x12348 << 4, 0x12347 << 4, -(1 << 4)}, 3);
    convert24To16(twenty.data(), out, 3);
    EXPECT_EQ(out[0], 0x1235);
    EXPECT_EQ(out[1], 0x1234);
    EXPECT_EQ(out[2], 0);

    // Floats at the integer widths' full scale; beyond it they are limited,
    // not wrapped to the other sign.
    const float floats[] = {0.5f, 1.5f, -2.0f, -1.0f};
    std::uint8_t raw[16];
    std::memcpy(raw, floats, sizeof raw);
    resetConversionDither();
    convertFloatTo16(raw, out, 4);
    EXPECT_NEAR(out[0], 16384, 2);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], -32768);
    EXPECT_NEAR(out[3], -32768, 2);
    // Digital silence stays silent between dithered samples.
    const float quiet[] = {0.0f, 0.25f, 0.0f, -0.0f};
    std::uint8_t quietRaw[16];
    std::memcpy(quietRaw, quiet, sizeof quietRaw);
    convertFloatTo16(quietRaw, out, 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_NEAR(out[1], 8192, 2);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
}

TEST(WaveConversion, CopiesOnlyTheFramesTheDataHoldsAndRefusesUnknownEncodings) {
    TempDir dir;
    struct Case {
        const char* name;
        std::uint16_t tag;
        std::uint16_t bits;
        int result;
    };
    const Case cases[] = {{"32-bit integer PCM", 1, 32, kConversionOk},
                          {"32-bit float", 3, 32, kConversionOk},
                          {"12-bit PCM", 1, 12, kConversionUnsupported},
                          {"64-bit float", 3, 64, kConversionUnsupported},
                          {"A-law", 6, 8, kConversionUnsupported}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = dir.path() / "source.wav";
        const auto copy = dir.path() / "w16.wav";
        std::filesystem::remove(copy);
        // Two stereo frames of data, a fact chunk claiming a thousand.
        std::vector<std::uint8_t> data(2 * 2 * ((c.bits + 7) / 8), 0);
        if (c.tag == 1 && c.bits == 32) data[3] = 0x40;  // the first sample's top half is 0x4000
        writeWave(source, c.tag, c.bits, 2, data, 1000);
        WaveIoInfo info;
        ASSERT_EQ(wioFileOpen(&info, source, 0), kWioOk);
        EXPECT_EQ(convertWaveTo16Bit(info, copy), c.result);
        wioFileClose(&info);
        if (c.result != kConversionOk) {
            EXPECT_FALSE(std::filesystem::exists(copy));
            continue;
        }
        ASSERT_EQ(wioFileOpen(&info, copy, 0), kWioOk);
        EXPECT_EQ(info.frames, 2u);
        EXPECT_EQ(info.format().bitsPerSample, 16);
        EXPECT_EQ(info.format().channels, 2);
        wioFileClose(&info);
        const auto samples = samplesOf(copy);
        ASSERT_EQ(samples.size(), 4u);
        if (c.tag == 1) {
            EXPECT_EQ(samples[0], 0x4000);
        }
    }
}

TEST(WaveConversion, AFileGivesTheSameCopyWhateverWasConvertedBefore) {
    TempDir dir;
    const auto source = dir.path() / "float.wav";
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 512; ++i) {
        const float x = 0.01f * static_cast<float>(i % 37) - 0.18f;
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        putLe(data, bits, 4);
    }
    writeWave(source, 3, 32, 1, data, 512);
    std::vector<std::vector<std::int16_t>> copies;
    for (int pass = 0; pass < 2; ++pass) {
        const auto copy = dir.path() / ("w16-" + std::to_string(pass) + ".wav");
        WaveIoInfo info;
        ASSERT_EQ(wioFileOpen(&info, source, 0), kWioOk);
        ASSERT_EQ(convertWaveTo16Bit(info, copy), kConversionOk);
        wioFileClose(&info);
        copies.push_back(samplesOf(copy));
    }
    ASSERT_EQ(copies[0].size(), 512u);
    EXPECT_EQ(copies[0], copies[1]);
}

}  // namespace
}  // namespace cx::test
