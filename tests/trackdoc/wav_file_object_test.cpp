/*
 * Checks the wave files behind a track: the empty file made for a new one, the writer and reader
 * of WavFileObject, and the scrambling that hides a track wave's header while it is at rest. The
 * tests compare raw bytes at fixed offsets of a 56-byte header, then let a second reader,
 * wioFileOpen or sox, confirm the layout. Scrambling touches the header alone and must be undone
 * before wioFileOpen can read the file again.
 */
#include "trackdoc/wav_file_object.h"

#include <gtest/gtest.h>

#include "tests/trackdoc/track_document_fixture.h"
#include "tests/trackdoc/wave_test_files.h"
#include "trackdoc/wave_io.h"

namespace cx {
namespace {

using namespace test;

class WavFile : public TrackDocumentTest {
protected:
    // The track wave tests need a current track, which the base fixture's set-up is followed by
    // here.
    void SetUp() override {
        TrackDocumentTest::SetUp();
        CXAddTrack(0, false, true);
    }
};

TEST_F(WavFile, ANewTrackWaveIsAnEmptyHeaderOf56Bytes) {
    inputFeedState().currentWaveFormat = makePcmFormat(44100, 16, 2);  // stored as one channel
    // A non-zero position makes the reset by createTrackWaveFile visible below.
    inputFeedState().captureWritePosition = 999;
    ASSERT_EQ(createTrackWaveFile(false), 0);

    const auto b = readBytes(shared("0000.fw"));
    ASSERT_EQ(b.size(), kScrambledHeaderBytes);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own eight-byte chunk head: 56 - 8 = 48. The header is 12 bytes
    // of RIFF and WAVE, 24 of format, 12 of fact and 8 of data head.
    EXPECT_EQ(u32At(b, 4), 48u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32At(b, 16), 16u);
    const WaveFormat f = decodeWaveFormat(&b[20], 16);
    EXPECT_EQ(f, makePcmFormat(44100, 16, 1));
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "fact");
    EXPECT_EQ(u32At(b, 40), 4u);
    EXPECT_EQ(u32At(b, 44), 0u);  // frame count
    EXPECT_EQ(std::string(b.begin() + 48, b.begin() + 52), "data");
    EXPECT_EQ(u32At(b, 52), 0u);
    EXPECT_EQ(inputFeedState().captureWritePosition, 0u);

    // The header describes the one-channel audio the track holds.
    WaveIoInfo info;
    ASSERT_EQ(wioFileOpen(&info, shared("0000.fw"), 0), kWioOk);
    EXPECT_EQ(info.dataOffset, 56u);
    EXPECT_EQ(info.frames, 0u);
    wioFileClose(&info);

    ASSERT_EQ(createTrackWaveFile(true), 0);
    EXPECT_EQ(readBytes(shared("TEMP.fw")).size(), kScrambledHeaderBytes);
    // With no temp file number on the track, creation reports 1 instead of 0.
    currentTrackRecord().tempFileNumber = kNoTempFiles;
    EXPECT_EQ(createTrackWaveFile(false), 1);
}

TEST_F(WavFile, WrittenSamplesAreFramedByTheChunkSizes) {
    const WaveFormat format = makePcmFormat(8000, 8, 1);
    // An odd count forces the pad byte that keeps RIFF chunks on even offsets.
    std::vector<unsigned char> samples(301);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 7);
    {
        WavFileObject w;
        ASSERT_EQ(w.open(dir / "w.wav", &format, WavFileObject::kModeWrite), 0);
        ASSERT_TRUE(w.write(samples.data(), samples.size()));
        ASSERT_EQ(w.close(), 0);
    }
    const auto b = readBytes(dir / "w.wav");
    ASSERT_EQ(b.size(), 56u + 302u);  // odd data gets its pad byte
    // The RIFF size counts the pad byte, 358 - 8 = 350, while the data size below stays at the 301
    // bytes written.
    EXPECT_EQ(u32At(b, 4), b.size() - 8);
    EXPECT_EQ(u32At(b, 52), 301u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), b.begin() + 56));
    // sox agrees on the layout.
    EXPECT_TRUE(runSox("'" + (dir / "w.wav").string() + "' -t raw '" + (dir / "w.raw").string() + "'"));
    EXPECT_EQ(readBytes(dir / "w.raw"), samples);

    WavFileObject r;
    ASSERT_EQ(r.open(dir / "w.wav", nullptr, WavFileObject::kModeRead), 0);
    EXPECT_EQ(r.format(), format);
    EXPECT_EQ(r.dataSize(), 301u);
    std::vector<unsigned char> back(301);
    EXPECT_EQ(r.read(back.data(), back.size()), 301u);
    EXPECT_EQ(back, samples);
}

// When the path does not exist, its folder is dropped and the file name is looked up in the data
// folder's WAV directory. A name found in neither place gives kFailed, an empty path
// kInvalidArgument.
TEST_F(WavFile, AMissingFileIsReadFromTheWaveResourceOfThatName) {
    std::filesystem::create_directories(appState().dataFolder / "WAV");
    ASSERT_TRUE(soxTone(appState().dataFolder / "WAV" / "click.wav", 22050, 1, 16, 40));
    WavFileObject r;
    ASSERT_EQ(r.open(dir / "nowhere" / "click.wav", nullptr, WavFileObject::kModeRead), 0);
    EXPECT_TRUE(r.fromMemory());
    EXPECT_EQ(r.format(), makePcmFormat(22050, 16, 1));
    // 40 frames of one 16-bit channel make 80 bytes.
    EXPECT_EQ(r.dataSize(), 80u);
    EXPECT_EQ(r.open(dir / "nowhere" / "other.wav", nullptr, WavFileObject::kModeRead), WavFileObject::kFailed);
    EXPECT_EQ(r.open("", nullptr, WavFileObject::kModeRead), WavFileObject::kInvalidArgument);
}

TEST_F(WavFile, TheHeaderToggleRestoresATrackWaveByteForByte) {
    inputFeedState().currentWaveFormat = makePcmFormat(11025, 16, 1);
    ASSERT_EQ(createTrackWaveFile(false), 0);
    // Append samples as the feed does, then patch the sizes.
    WaveIoInfo info;
    ASSERT_EQ(wioFileOpen(&info, shared("0000.fw"), 0), kWioOk);
    wioFileClose(&info);
    std::vector<unsigned char> file = readBytes(shared("0000.fw"));
    for (int i = 0; i < 1000; ++i) file.push_back(static_cast<unsigned char>(i * 13));
    // Sizes are little-endian: 1000 is 0x03E8, so E8 comes first. The file is now 1056 bytes,
    // which makes the RIFF size 1048, or 0x0418. The upper two bytes of both fields are already
    // zero.
    file[52] = 0xE8;  // data size 1000
    file[53] = 0x03;
    file[4] = static_cast<unsigned char>((file.size() - 8) & 0xFF);  // RIFF size
    file[5] = static_cast<unsigned char>((file.size() - 8) >> 8);
    writeBytes(shared("0000.fw"), file);

    ASSERT_TRUE(scrambleTrackWaveHeader(false));
    const auto scrambled = readBytes(shared("0000.fw"));
    ASSERT_EQ(scrambled.size(), file.size());
    // The result is 1 for a scrambled header, 0 for a plain one and -1 for a file that is missing.
    EXPECT_EQ(waveFileHasPlainHeader(shared("0000.fw")), 1);
    EXPECT_FALSE(std::equal(file.begin(), file.begin() + 56, scrambled.begin()));
    EXPECT_TRUE(std::equal(file.begin() + 56, file.end(), scrambled.begin() + 56));
    EXPECT_NE(wioFileOpen(&info, shared("0000.fw"), 0), kWioOk);  // not a plain wave file at rest
    // Asking twice must not flip the header back, so the call sets a state rather than blindly
    // toggling the bytes.
    ASSERT_TRUE(scrambleTrackWaveHeader(false));                 // already scrambled: unchanged
    EXPECT_EQ(readBytes(shared("0000.fw")), scrambled);

    ASSERT_TRUE(unscrambleTrackWaveHeader(false));
    EXPECT_EQ(readBytes(shared("0000.fw")), file);
    ASSERT_TRUE(unscrambleTrackWaveHeader(false));  // plain stays plain
    EXPECT_EQ(readBytes(shared("0000.fw")), file);
    EXPECT_EQ(waveFileHasPlainHeader(shared("0000.fw")), 0);
    ASSERT_EQ(wioFileOpen(&info, shared("0000.fw"), 0), kWioOk);
    EXPECT_EQ(info.dataSize, 1000u);
    wioFileClose(&info);

    // A missing temp wave counts as success here, whereas setWaveHeaderScrambled returns false for
    // a path that does not exist.
    EXPECT_TRUE(scrambleTrackWaveHeader(true));  // no "TEMP.fw": nothing to do
    EXPECT_FALSE(exists("TEMP.fw"));
}

TEST_F(WavFile, AShortFileHasOnlyItsOwnBytesToggled) {
    // At 20 bytes the file is shorter than the 56-byte header. Its size must stay the same, so the
    // toggle may not pad it, and a second toggle must bring back the same bytes.
    const std::vector<unsigned char> shortFile = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    writeBytes(dir / "short.fw", shortFile);
    ASSERT_TRUE(setWaveHeaderScrambled(dir / "short.fw", true));
    const auto toggled = readBytes(dir / "short.fw");
    EXPECT_EQ(toggled.size(), shortFile.size());
    EXPECT_NE(toggled, shortFile);
    ASSERT_TRUE(setWaveHeaderScrambled(dir / "short.fw", false));
    EXPECT_EQ(readBytes(dir / "short.fw"), shortFile);
    EXPECT_FALSE(setWaveHeaderScrambled(dir / "missing.fw", true));
    EXPECT_EQ(waveFileHasPlainHeader(dir / "missing.fw"), -1);
}

}  // namespace
}  // namespace cx
