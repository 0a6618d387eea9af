/*
 * Exercises the wave file reader end to end: the tests write files into a temporary directory,
 * open them through wioFileOpen, and compare the result code and the fields left in the WaveIoInfo
 * with what the bytes hold. Inputs come either from sox, which acts as an independent judge of
 * format and samples, or from chunk helpers that can state false sizes. Where the reader would ask
 * the user about a damaged file, the recording bridge gives an answer queued beforehand, and its
 * list of boxes shows whether a question came up. One control block serves successive opens within
 * a test, so expectations refer to the latest open.
 */
#include "trackdoc/wave_io.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/trackdoc/allocation_watch.h"
#include "tests/trackdoc/track_document_fixture.h"
#include "tests/trackdoc/wave_test_files.h"

namespace cx {
namespace {

using namespace test;
namespace fs = std::filesystem;

// The 40-byte format of an extensible format whose sub-format has the tag.
std::vector<unsigned char> extensibleFormat(std::uint16_t subTag, std::uint16_t channels, std::uint32_t rate,
                                            std::uint16_t bits) {
    // The plain PCM format supplies the first 16 bytes, and the next two lines turn its tag 1 into
    // 0xFFFE, low byte first. The appended fields then put the sub-format tag at offset 24 and the
    // fixed tail at 26 to 39, offsets that later tests patch directly.
    auto f = pcmFormat(channels, rate, bits, static_cast<std::uint16_t>(channels * bits / 8));
    f[0] = 0xFE;
    f[1] = 0xFF;
    appendU16(f, 22);
    appendU16(f, bits);        // valid bits
    appendU32(f, channels == 1 ? 4u : 3u);  // speaker mask
    appendU16(f, subTag);
    const unsigned char tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.insert(f.end(), std::begin(tail), std::end(tail));
    return f;
}

// A fact chunk is 12 bytes in all: id, size and one 32-bit frame count. The count is whatever the
// caller states, so it can contradict the data chunk.
std::vector<unsigned char> factChunk(std::uint32_t frames) {
    std::vector<unsigned char> b;
    appendU32(b, frames);
    return chunkBytes("fact", b);
}

// Holds one control block per test. TearDown runs before the members are destroyed, so the file is
// closed while the directory object still exists, even when an ASSERT has left the test early.
class WaveIo : public ::testing::Test {
protected:
    // The flags value 0x55 is passed so that the first test can find it again in info.flags. A
    // test that needs other flags calls wioFileOpen itself.
    int open(const fs::path& p) { return wioFileOpen(&info, p, 0x55); }
    void TearDown() override { wioFileClose(&info); }

    TempDir dir;
    RecordingUiBridge ui;
    WaveIoInfo info;
};

TEST_F(WaveIo, SoxFilesOpenWithTheirFormatFrameCountAndSamples) {
    const unsigned kFrames = 501;  // odd, so that 8-bit mono data needs a pad byte
    // Every width in mono and stereo; the rates take turns, each twice.
    const unsigned rates[] = {11025u, 22050u, 44100u, 48000u};
    // Runs on across both loops, so the width and channel pairs walk through the rates: 8-bit mono
    // gets 11025, 8-bit stereo 22050, 16-bit mono 44100, 16-bit stereo 48000, and 24-bit mono
    // starts again at 11025.
    unsigned turn = 0;
    {
        for (unsigned bits : {8u, 16u, 24u, 32u}) {
            for (unsigned channels : {1u, 2u}) {
                const unsigned rate = rates[turn++ % 4];
                const std::string label =
                    std::to_string(rate) + "/" + std::to_string(bits) + "/" + std::to_string(channels);
                const fs::path wav = dir / "tone.wav", raw = dir / "tone.raw";
                ASSERT_TRUE(soxTone(wav, rate, channels, bits, kFrames)) << label;
                // The raw file is the same audio without any header, which gives a reference for
                // the samples that doesn't depend on the reader's idea of where they begin.
                ASSERT_TRUE(runSox("'" + wav.string() + "' -t raw '" + raw.string() + "'")) << label;

                ASSERT_EQ(open(wav), kWioOk) << label;
                const WaveFormat f = info.format();
                EXPECT_EQ(f.samplesPerSec, rate) << label;
                EXPECT_EQ(f.channels, channels) << label;
                EXPECT_EQ(f.bitsPerSample, bits) << label;
                EXPECT_EQ(f.blockAlign, channels * bits / 8) << label;
                EXPECT_EQ(info.frames, kFrames) << label;
                EXPECT_EQ(info.dataSize, kFrames * f.blockAlign) << label;
                // A chunk's 32-bit size stands directly before its contents, hence the distance of
                // 4.
                EXPECT_EQ(info.dataSizeOffset, info.dataOffset - 4) << label;
                EXPECT_EQ(info.flags, 0x55u);
                // The samples at the data offset are the ones sox decodes.
                const auto file = readBytes(wav);
                const auto samples = readBytes(raw);
                ASSERT_GE(file.size(), info.dataOffset + info.dataSize) << label;
                EXPECT_TRUE(std::equal(samples.begin(), samples.end(), file.begin() + info.dataOffset)) << label;
                // The next pass writes the same file names and opens into the same control block,
                // so this file is let go first.
                wioFileClose(&info);
            }
        }
    }
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(WaveIo, FormatsThatCannotDescribeAudioAreRefused) {
    ASSERT_TRUE(soxTone(dir / "ok.wav", 22050, 1, 16, 100));
    const auto good = readBytes(dir / "ok.wav");
    // One fault laid over a good header. The format contents begin at 20 (12 bytes of RIFF header,
    // 8 of chunk header), which puts the channel count at 22, the rate at 24 and the block align
    // at 32.
    struct Patch {
        const char* what;
        std::size_t at;
        std::vector<unsigned char> bytes;
        bool soxReadsIt;
    } patches[] = {
        {"block align 0", 32, {0, 0}, true},
        {"block align 3 for 16-bit mono", 32, {3, 0}, true},
        {"no channels", 22, {0, 0}, false},
        {"rate 0", 24, {0, 0, 0, 0}, false},
    };
    for (const Patch& p : patches) {
        auto bytes = good;
        std::copy(p.bytes.begin(), p.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p.at));
        writeBytes(dir / "bad.wav", bytes);
        // Where sox still accepts the file, this proves that the patch left a readable wave file
        // and that the refusal below comes from the reader's own check of the format.
        if (p.soxReadsIt) {
            EXPECT_TRUE(runSox("--i '" + (dir / "bad.wav").string() + "' >/dev/null")) << p.what;
        }
        EXPECT_EQ(open(dir / "bad.wav"), kWioBadFormat) << p.what;
        // A refused open must leave neither an open file nor a stored format behind; the loop
        // relies on this, as it opens again without closing.
        EXPECT_EQ(info.file, nullptr);
        EXPECT_TRUE(info.formatBlock.empty());
    }

    // A format chunk shorter than the 16 bytes every reader relies on.
    auto shortFormat = pcmFormat(1, 8000, 8, 1);
    // Cutting the last two bytes removes the bits per sample, while the chunk header states the
    // true size of 14.
    shortFormat.resize(14);
    writeBytes(dir / "short.wav", riffWave({chunkBytes("fmt ", shortFormat), chunkBytes("data", {1, 2, 3, 4})}));
    EXPECT_EQ(open(dir / "short.wav"), kWioBadFormat);

    // Without "fmt " there is nothing to go by.
    writeBytes(dir / "nofmt.wav", riffWave({chunkBytes("data", {1, 2})}));
    EXPECT_EQ(open(dir / "nofmt.wav"), kWioNoFormat);
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(WaveIo, ACompressedFileNeedsItsFactChunk) {
    ASSERT_TRUE(soxTone(dir / "alaw.wav", 8000, 1, 8, 300, "a-law"));
    ASSERT_EQ(open(dir / "alaw.wav"), kWioOk);
    EXPECT_EQ(info.format().formatTag, 6);
    // For A-law the frame count is tied to the fact chunk, which the second half of this test
    // takes away.
    EXPECT_EQ(info.frames, 300u);
    EXPECT_NE(info.factOffset, kWioUnknown);
    wioFileClose(&info);

    // The same file without its fact chunk: sox still reads it, the frame
    // count is unknown here.
    auto bytes = readBytes(dir / "alaw.wav");
    const auto fact = std::search(bytes.begin(), bytes.end(), std::begin("fact"), std::end("fact") - 1);
    ASSERT_NE(fact, bytes.end());
    // Removes the whole chunk: 4 bytes of id, 4 of size and 4 of frame count.
    bytes.erase(fact, fact + 12);
    // The RIFF size counts everything after its own 8-byte header. Left alone it would be 12 too
    // large, and the file would differ from the good one in more than the lost chunk.
    const std::uint32_t riffSize = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<unsigned char>(riffSize >> (8 * i));
    writeBytes(dir / "nofact.wav", bytes);
    EXPECT_TRUE(runSox("--i '" + (dir / "nofact.wav").string() + "' >/dev/null"));
    EXPECT_EQ(open(dir / "nofact.wav"), kWioNoFrameCount);
}

TEST_F(WaveIo, AFormatChunkIsCheckedAgainstTheFileBeforeItIsRead) {
    // A 2 KiB file whose format chunk claims nearly 4 GiB: the question about
    // the damaged file is answered Yes, and still no memory is asked for it.
    std::vector<unsigned char> bytes = {'R', 'I', 'F', 'F', 0, 8, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    appendU32(bytes, 0xFFFFFF00u);
    const auto format = pcmFormat(1, 8000, 16, 2);
    bytes.insert(bytes.end(), format.begin(), format.end());
    bytes.resize(2048, 0x11);
    writeBytes(dir / "huge.wav", bytes);
    ui.queueAnswers({kAnswerYes});
    // Cleared only now, so that the vectors built above don't count and the figure covers the open
    // alone.
    test::clearLargestAllocation();
    EXPECT_EQ(open(dir / "huge.wav"), kWioCannotRead);
    EXPECT_LT(test::largestAllocation(), 2048u);
    EXPECT_TRUE(info.formatBlock.empty());

    // A format block inside the file but larger than any format record.
    std::vector<unsigned char> big = pcmFormat(1, 8000, 16, 2);
    // One byte more than a format record can have: 18 fixed bytes plus an extension whose 16-bit
    // size reaches 65535 make 65553, and this block has 65554.
    big.resize(18 + 0x10000, 0);
    writeBytes(dir / "big.wav", riffWave({chunkBytes("fmt ", big), chunkBytes("data", {1, 2})}));
    EXPECT_EQ(open(dir / "big.wav"), kWioBadFormat);
}

TEST_F(WaveIo, PcmAndFloatFramesComeFromTheDataChunkWhateverTheFactChunkSays) {
    const std::vector<unsigned char> samples(400, 0x21);  // 200 frames of 16-bit mono
    const std::vector<unsigned char> floats(800, 0);      // 200 frames of float mono
    auto floatFormat = pcmFormat(1, 8000, 32, 4);
    // Changes the tag from 1 (PCM) to 3 (IEEE float). The extension size of 0 appended next makes
    // the format 18 bytes long.
    floatFormat[0] = 3;
    appendU16(floatFormat, 0);
    // Makes a wrong count dangerous in the PCM case: 500 frames are 1000 bytes, and the 400 of
    // data plus the 608 of this chunk would supply them, so a check against the file's end alone
    // wouldn't notice.
    const auto trailing = chunkBytes("LIST", std::vector<unsigned char>(600, 'x'));
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::uint32_t frames;
    } cases[] = {
        // A count above the data would read the chunks after it as audio.
        {"PCM, fact above the data", riffWave({chunkBytes("fmt ", pcmFormat(1, 8000, 16, 2)), factChunk(500),
                                              chunkBytes("data", samples), trailing}), 200},
        // A count of 0 would drop the audio.
        {"PCM, fact 0", riffWave({chunkBytes("fmt ", pcmFormat(1, 8000, 16, 2)), factChunk(0),
                                 chunkBytes("data", samples)}), 200},
        {"float, fact above the data", riffWave({chunkBytes("fmt ", floatFormat), factChunk(1000),
                                                chunkBytes("data", floats), trailing}), 200},
        {"float without fact", riffWave({chunkBytes("fmt ", floatFormat), chunkBytes("data", floats)}), 200},
        {"extensible PCM without fact",
         riffWave({chunkBytes("fmt ", extensibleFormat(1, 2, 8000, 16)), chunkBytes("data", samples)}), 100},
        {"extensible float without fact",
         riffWave({chunkBytes("fmt ", extensibleFormat(3, 1, 8000, 32)), chunkBytes("data", floats)}), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir / "counted.wav", c.bytes);
        ASSERT_EQ(open(dir / "counted.wav"), kWioOk);
        EXPECT_EQ(info.frames, c.frames);
        // The frames must account for the data exactly. Stereo 16-bit, for example, has 4 bytes a
        // frame, so 400 bytes are 100 frames.
        EXPECT_EQ(info.frames * info.format().blockAlign, info.dataSize);
        wioFileClose(&info);
    }
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(WaveIo, AnExtensibleFormatNamesTheTagOfItsSamples) {
    const std::vector<unsigned char> samples(400, 0);
    struct Case {
        std::vector<unsigned char> format;
        std::uint16_t tag;
    } cases[] = {
        {extensibleFormat(1, 1, 44100, 16), kWaveFormatPcm},
        {extensibleFormat(1, 2, 44100, 24), kWaveFormatPcm},
        {extensibleFormat(3, 1, 44100, 32), kWaveFormatIeeeFloat},
        {pcmFormat(1, 44100, 16, 2), kWaveFormatPcm},
    };
    for (const Case& c : cases) {
        writeBytes(dir / "ext.wav", riffWave({chunkBytes("fmt ", c.format), chunkBytes("data", samples)}));
        ASSERT_EQ(open(dir / "ext.wav"), kWioOk);
        EXPECT_EQ(info.sampleFormatTag(), c.tag);
        wioFileClose(&info);
    }
    // A sub-format of another family, or an extension cut short, is no PCM.
    auto other = extensibleFormat(1, 1, 44100, 16);
    // Byte 30 lies in the fixed tail after the sub-format tag. The tag itself still says 1, so a
    // reader that looked at the tag alone would take this for PCM.
    other[30] = 0x11;
    auto cut = extensibleFormat(1, 1, 44100, 16);
    cut.resize(30);
    // Keeps the extension size in step with the cut: 18 + 12 = 30 bytes. The block is consistent
    // in itself but too short to hold the whole sub-format.
    cut[16] = 12;
    for (const auto& format : {other, cut}) {
        writeBytes(dir / "ext.wav", riffWave({chunkBytes("fmt ", format), chunkBytes("data", samples)}));
        ASSERT_EQ(open(dir / "ext.wav"), kWioOk);
        // Such a file still opens; it's the unresolved tag that tells a caller not to treat the
        // samples as PCM or float.
        EXPECT_EQ(info.sampleFormatTag(), kWaveFormatExtensible);
        wioFileClose(&info);
    }
}

TEST_F(WaveIo, TruncatedAndGarbageFilesAreRefused) {
    ASSERT_TRUE(soxTone(dir / "ok.wav", 44100, 2, 16, 1000));
    const auto good = readBytes(dir / "ok.wav");
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<unsigned char> noise(4000);
    for (auto& b : noise) b = static_cast<unsigned char>(random());
    // States a RIFF size of 0x0FF0 (4080) although only 200 bytes of noise follow the 12-byte
    // header, so chunk ids and sizes are read from noise.
    std::vector<unsigned char> riffNoise = {'R', 'I', 'F', 'F', 0xF0, 0x0F, 0, 0, 'W', 'A', 'V', 'E'};
    riffNoise.insert(riffNoise.end(), noise.begin(), noise.begin() + 200);

    const std::vector<std::vector<unsigned char>> files = {
        {},
        {'R', 'I', 'F', 'F'},
        std::vector<unsigned char>(good.begin(), good.begin() + 30),   // cut in the format
        noise,
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        writeBytes(dir / "bad.wav", files[i]);
        EXPECT_EQ(open(dir / "bad.wav"), kWioCannotRead) << i;
        EXPECT_EQ(info.file, nullptr);
    }
    EXPECT_EQ(open(dir / "missing.wav"), kWioCannotRead);
    // A null control block is answered with its own code, by open and close alike, even when the
    // file itself is good.
    EXPECT_EQ(wioFileOpen(nullptr, dir / "ok.wav", 0), kWioNoControlBlock);
    EXPECT_EQ(wioFileClose(nullptr), kWioNoControlBlock);

    // A RIFF header over noise: whatever it holds, the open ends without a crash.
    ui.queueAnswers({kAnswerNo, kAnswerNo, kAnswerNo, kAnswerNo});
    writeBytes(dir / "bad.wav", riffNoise);
    EXPECT_NE(open(dir / "bad.wav"), kWioOk);
}

TEST_F(WaveIo, ACutShortOrStreamedFileGivesTheSamplesThatAreThere) {
    ASSERT_TRUE(soxTone(dir / "ok.wav", 44100, 2, 16, 1000));
    const auto good = readBytes(dir / "ok.wav");
    // The frame counts below rest on a 44-byte header and 4-byte frames: cut at 2000 bytes, (2000
    // - 44) / 4 = 489; cut at 2003, the three odd bytes make no frame and the count stays 489.
    ASSERT_EQ(good.size(), 44u + 4000u);
    const std::vector<unsigned char> samples(400, 0x40);
    // Overwrites the two size fields, low byte first: the RIFF size at 4 and the data size at 40,
    // which is 12 + 24 + 4. The samples stay, as when a writer never went back to fill in the
    // sizes.
    auto streamed = [&](std::uint32_t riffSize, std::uint32_t dataSize) {
        auto bytes = riffWave({chunkBytes("fmt ", pcmFormat(1, 8000, 16, 2)), chunkBytes("data", samples)});
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<unsigned char>(riffSize >> (8 * i));
            bytes[40 + i] = static_cast<unsigned char>(dataSize >> (8 * i));
        }
        return bytes;
    };
    // Counterpart to the streamed files: here a data size of 0 is followed by a proper chunk, so
    // it must be taken at its word and not as a size left open.
    auto emptyDataThenList = riffWave({chunkBytes("fmt ", pcmFormat(1, 8000, 16, 2)), chunkBytes("data", {}),
                                       chunkBytes("LIST", {'I', 'N', 'F', 'O'})});
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        std::uint32_t frames;
    } cases[] = {
        {"cut in the samples", std::vector<unsigned char>(good.begin(), good.begin() + 2000), 489},
        {"cut inside a frame", std::vector<unsigned char>(good.begin(), good.begin() + 2003), 489},
        {"streamed, sizes 0", streamed(0, 0), 200},
        {"streamed, RIFF size 0", streamed(0, 400), 200},
        {"data size 0 before the end", streamed(36 + 400, 0), 200},
        {"an empty data chunk is empty", emptyDataThenList, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the boxes of earlier passes, so that the check after the open concerns this file
        // only.
        ui.clear();
        writeBytes(dir / "short.wav", c.bytes);
        ASSERT_EQ(open(dir / "short.wav"), kWioOk);
        EXPECT_TRUE(ui.boxes().empty());
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.dataSize, c.frames * info.format().blockAlign);
    }

    // Sizes of all ones: the question is asked, and Yes loads what is there.
    writeBytes(dir / "short.wav", streamed(0xFFFFFFFFu, 0xFFFFFFFFu));
    ui.queueAnswers({kAnswerYes});
    ASSERT_EQ(open(dir / "short.wav"), kWioOk);
    EXPECT_EQ(info.frames, 200u);
}

TEST_F(WaveIo, AChunkPastTheRiffSizeAsksBeforeLoading) {
    const std::vector<unsigned char> samples(400, 0x40);
    // The true RIFF size would be 436 (4 + 24 + 8 + 400). Stating 100 ends the RIFF chunk inside
    // the samples, though they're all in the file.
    const auto bytes = riffWave({chunkBytes("fmt ", pcmFormat(1, 8000, 16, 2)), chunkBytes("data", samples)}, 100);
    writeBytes(dir / "long.wav", bytes);

    ui.queueAnswers({kAnswerNo});
    EXPECT_EQ(open(dir / "long.wav"), kWioDeclined);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "wioFileOpen");
    // The id appears as the four letters of "data" read as one little-endian number in hex, and
    // the offset 44 is 12 + 24 + 8.
    EXPECT_EQ(ui.boxes()[0].text,
              "This wave file might be corrupt. The RIFF chunk.ckid '61746164' (data offset at 44) specifies a cksize "
              "of 400 that extends beyond what the RIFF header cksize of 100 allows. Attempt to load?");

    ui.queueAnswers({kAnswerYes});
    ASSERT_EQ(open(dir / "long.wav"), kWioOk);
    EXPECT_EQ(info.dataSize, 400u);
    EXPECT_EQ(info.frames, 200u);

    // A file another program is still writing is taken as it is.
    ui.clear();
    // No answer is queued here: with this flag the mismatch must not lead to a question at all.
    ASSERT_EQ(wioFileOpen(&info, dir / "long.wav", kWioGrowingFile), kWioOk);
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(info.dataSize, 400u);
}

TEST_F(WaveIo, OnlyTheFirstFormatAndDataChunksCount) {
    // The second pair differs in rate, channels, width and length, so taking either of its chunks
    // would show. The first data chunk has an odd size, so a pad byte follows it that must not
    // count as a sample.
    const auto bytes = riffWave({chunkBytes("LIST", {'I', 'N', 'F', 'O'}), chunkBytes("fmt ", pcmFormat(1, 8000, 8, 1)),
                                 chunkBytes("data", {1, 2, 3}), chunkBytes("fmt ", pcmFormat(2, 44100, 16, 4)),
                                 chunkBytes("data", std::vector<unsigned char>(64, 9))});
    writeBytes(dir / "two.wav", bytes);
    ASSERT_EQ(open(dir / "two.wav"), kWioOk);
    EXPECT_EQ(info.format().samplesPerSec, 8000u);
    EXPECT_EQ(info.dataSize, 3u);
    EXPECT_EQ(info.frames, 3u);
    // RIFF header 12, LIST chunk 12, format chunk 24, data chunk header 8: the samples begin at
    // 56.
    EXPECT_EQ(info.dataOffset, 12u + 12u + 24u + 8u);
    EXPECT_EQ(info.factOffset, kWioUnknown);
}

}  // namespace
}  // namespace cx
