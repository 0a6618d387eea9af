/*
 * Checks the capture format table, the PCM converter and the wave reader on small inputs whose
 * results can be worked out by hand. convertAll pushes its input in pieces of a chosen size and
 * then finishes the converter, so results can be checked with frames cut between calls. waveBytes
 * builds a wave file in memory whose header may contradict its content; the reader tests write
 * files to a temporary directory and open them from there. Converter sizes are in bytes, reader
 * positions and counts in frames.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/pcm_converter.h"
#include "platform/audio/pcm_format.h"
#include "platform/audio/wave_reader.h"
#include "tests/platform/audio/audio_test_files.h"
#include "tests/support/temp_dir.h"

namespace cx::audio {
namespace {

TEST(CaptureFormatTable, RateByQuarterAndLayoutByRemainder) {
    struct Case {
        int index;
        uint32_t rate;
        uint16_t bits, channels, blockAlign;
        uint32_t bytesPerSecond;
    };
    // The index divided by 4 picks the rate and the remainder the layout: 8-bit mono, 16-bit mono,
    // 8-bit stereo, 16-bit stereo. Index 14 is 3 * 4 + 2, so 11025 Hz in 8-bit stereo; 19 is 4 * 4
    // + 3, so 8000 Hz in 16-bit stereo with 8000 * 4 = 32000 bytes a second.
    const Case cases[] = {
        {0, 48000, 8, 1, 1, 48000},  {1, 48000, 16, 1, 2, 96000}, {5, 44100, 16, 1, 2, 88200},
        {8, 22050, 8, 1, 1, 22050},  {9, 22050, 16, 1, 2, 44100}, {14, 11025, 8, 2, 2, 22050},
        {19, 8000, 16, 2, 4, 32000},
    };
    for (const auto& c : cases) {
        const PcmFormat f = captureFormatFromIndex(c.index);
        EXPECT_EQ(f.formatTag, kFormatTagPcm) << c.index;
        EXPECT_EQ(f.sampleRate, c.rate) << c.index;
        EXPECT_EQ(f.bitsPerSample, c.bits) << c.index;
        EXPECT_EQ(f.channels, c.channels) << c.index;
        EXPECT_EQ(f.blockAlign, c.blockAlign) << c.index;
        EXPECT_EQ(f.avgBytesPerSec, c.bytesPerSecond) << c.index;
    }
}

// The last piece is cut to what is left. pieceBytes must be above zero, or the loop would not move
// on. finish comes after the last push because some output, such as the held last frame when
// resampling, depends on knowing that no more input follows.
std::vector<uint8_t> convertAll(const PcmFormat& in, const PcmFormat& out, const std::vector<uint8_t>& data,
                                size_t pieceBytes) {
    PcmConverter converter(in, out);
    std::vector<uint8_t> result;
    for (size_t at = 0; at < data.size(); at += pieceBytes)
        converter.push(data.data() + at, std::min(pieceBytes, data.size() - at), result);
    converter.finish(result);
    return result;
}

TEST(PcmConverter, ChangesWidthAndChannelsExactly) {
    // Pieces of odd length split frames between calls.
    const auto mono16 = makePcmFormat(8000, 16, 1);
    const auto stereo16 = makePcmFormat(8000, 16, 2);
    const auto mono8 = makePcmFormat(8000, 8, 1);
    const auto in = test::int16Bytes({0, 256, -256, 32767, -32768});
    EXPECT_EQ(convertAll(mono16, stereo16, in, 3),
              test::int16Bytes({0, 0, 256, 256, -256, -256, 32767, 32767, -32768, -32768}));
    // 8-bit samples are unsigned around 128: 256 becomes 1 + 128 = 129 and -32768 becomes 0. The
    // low byte is lost, so on the way back 255 gives 127 * 256 = 32512 and not 32767.
    EXPECT_EQ(convertAll(mono16, mono8, in, 3), (std::vector<uint8_t>{128, 129, 127, 255, 0}));
    EXPECT_EQ(convertAll(mono8, mono16, {128, 129, 127, 255, 0}, 2),
              test::int16Bytes({0, 256, -256, 32512, -32768}));
    // Stereo to mono takes the mean of the two channels: (100 + 300) / 2 = 200 and (-5 - 7) / 2 =
    // -6.
    EXPECT_EQ(convertAll(stereo16, mono16, test::int16Bytes({100, 300, -5, -7}), 5), test::int16Bytes({200, -6}));
    EXPECT_EQ(convertAll(mono16, mono16, in, 1), in);
    // Unchanged layouts too give whole frames only: a frame cut at the end of
    // the input is left out, a frame split between calls comes whole.
    std::vector<uint8_t> bytes = test::int16Bytes({1, 2, 3, 4});
    // Nine bytes now: two stereo frames of 4 bytes and one stray byte.
    bytes.push_back(0x55);
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{9}}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(convertAll(stereo16, stereo16, bytes, piece), test::int16Bytes({1, 2, 3, 4}));
        PcmConverter converter(stereo16, stereo16);
        std::vector<uint8_t> out;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            converter.push(bytes.data() + at, std::min(piece, bytes.size() - at), out);
            // Checked after each push, before any finish, so a partial frame cannot slip out in
            // between and be completed later.
            EXPECT_EQ(out.size() % 4, 0u);
        }
    }
}

TEST(PcmConverter, ResamplesByLinearInterpolation) {
    const auto in = makePcmFormat(8000, 16, 1);
    // Doubling the rate puts a midpoint between neighbours; the last frame
    // is held at the end.
    EXPECT_EQ(convertAll(in, makePcmFormat(16000, 16, 1), test::int16Bytes({0, 100, 300}), 2),
              test::int16Bytes({0, 50, 100, 200, 300, 300}));
    // Halving it keeps every second frame.
    EXPECT_EQ(convertAll(in, makePcmFormat(4000, 16, 1), test::int16Bytes({0, 100, 200, 300, 400}), 4),
              test::int16Bytes({0, 200, 400}));
}

// fmtSize and dataSize are only what the headers claim: the format body written is 16 bytes
// whatever fmtSize says, and dataPresent bytes of data follow. That lets a case state a size the
// file does not bear out.
std::string waveBytes(const char* fmtTag, uint32_t fmtSize, uint16_t tag, uint16_t bits, uint16_t channels,
                      uint32_t dataSize, size_t dataPresent) {
    auto p32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto p16 = [](std::string& s, uint16_t v) {
        s.push_back(static_cast<char>(v));
        s.push_back(static_cast<char>(v >> 8));
    };
    std::string s = "RIFF";
    // The RIFF size stays 0 even in the files expected to open, so the reader must not rely on it.
    p32(s, 0);
    s += "WAVE";
    s += fmtTag;
    p32(s, fmtSize);
    p16(s, tag);
    p16(s, channels);
    p32(s, 8000);
    p32(s, 8000u * channels * bits / 8);
    p16(s, static_cast<uint16_t>(channels * bits / 8));
    p16(s, bits);
    s += "data";
    p32(s, dataSize);
    s.append(dataPresent, '\x01');
    return s;
}

TEST(WaveReader, ChecksTheFileAgainstItsChunks) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        AudioStatus status;
        uint64_t frames;
    };
    // Frame counts come from the bytes present, rounded down to whole frames: 4000 bytes announced
    // but 10 present give 2 frames of 4 bytes, and 7 bytes give 3 frames of 2.
    const Case cases[] = {
        {"plain", waveBytes("fmt ", 16, 1, 16, 1, 8, 8), AudioStatus::Ok, 4},
        {"data longer than the file", waveBytes("fmt ", 16, 1, 16, 2, 4000, 10), AudioStatus::Ok, 2},
        {"partial frame", waveBytes("fmt ", 16, 1, 16, 1, 7, 7), AudioStatus::Ok, 3},
        {"no format chunk", waveBytes("fmtx", 16, 1, 16, 1, 8, 8), AudioStatus::BadFileFormat, 0},
        {"format chunk too short", waveBytes("fmt ", 12, 1, 16, 1, 8, 8), AudioStatus::BadFileFormat, 0},
        {"format chunk beyond the file", waveBytes("fmt ", 0x7FFFFFF0, 1, 16, 1, 8, 8), AudioStatus::BadFileFormat, 0},
        {"compressed", waveBytes("fmt ", 16, 2, 4, 1, 8, 8), AudioStatus::BadFileFormat, 0},
        {"six channels", waveBytes("fmt ", 16, 1, 16, 6, 24, 24), AudioStatus::BadFileFormat, 0},
        {"not RIFF", "RIFX0000WAVE", AudioStatus::BadFileFormat, 0},
        {"empty", "", AudioStatus::BadFileFormat, 0},
    };
    for (const auto& c : cases) {
        const auto path = dir / "x.wav";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the reader opens it. Each case overwrites the last one's file.
        std::ofstream(path, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        WaveReader reader;
        EXPECT_EQ(reader.open(path), c.status) << c.name;
        EXPECT_EQ(reader.frameCount(), c.frames) << c.name;
        if (failed(c.status)) {
            EXPECT_FALSE(reader.errorText().empty()) << c.name;
        }
    }
    WaveReader reader;
    EXPECT_EQ(reader.open(dir / "missing.wav"), AudioStatus::FileError);
}

TEST(WaveReader, ReadsFramesFromAPosition) {
    test::TempDir dir;
    const auto data = test::int16Bytes({1, 2, 3, 4, 5, 6, 7, 8});
    test::writeWaveFile(dir / "s.wav", 22050, 16, 2, data);
    WaveReader reader;
    ASSERT_EQ(reader.open(dir / "s.wav"), AudioStatus::Ok);
    EXPECT_EQ(reader.format(), makePcmFormat(22050, 16, 2));
    ASSERT_EQ(reader.frameCount(), 4u);
    ASSERT_EQ(reader.seek(1), AudioStatus::Ok);
    uint8_t buf[16];
    // Asks for more than is left after frame 0 was skipped. The 3 frames take 12 bytes, and the
    // whole file's 4 frames would just fill the 16-byte buffer. Reading moves the position on, so
    // the next read gives 0.
    ASSERT_EQ(reader.read(buf, 10), 3u);
    EXPECT_EQ(test::bytesToInt16(buf, 12), (std::vector<int16_t>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(reader.read(buf, 10), 0u);
    EXPECT_EQ(reader.seek(5), AudioStatus::OutOfRange);
}

}  // namespace
}  // namespace cx::audio
