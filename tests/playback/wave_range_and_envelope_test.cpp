// The level envelope of the working wave and the copy of a time range of it
// into a wave file of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "playback/wave_level_envelope.h"
#include "playback/wave_range_copy.h"
#include "tests/playback/track_audio_fixture.h"

namespace cx {
namespace {

using namespace test;

// A file that cannot be opened reads as an empty vector, not an error, so callers check the size
// before they index into the bytes.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes at to at + 3 must exist. The top byte is made unsigned before its shift because 0x80
// or more moved up by 24 bits would not fit a signed int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// At 8000 Hz with blocks of 0.032 s an envelope block is 32 samples.
constexpr std::uint32_t kEnvRate = 8000;
constexpr double kEnvBlock = 0.032;
// A track block of 0.032 s holds 256 samples at 8000 Hz, and an envelope block is an eighth of
// that. The expected levels rest on this size.
constexpr int kN = 32;

class WaveEnvelope : public TrackAudioTest {};

TEST_F(WaveEnvelope, LevelsFollowTheRmsOfEachEighthOfABlock) {
    // One envelope block per row: its samples and the level it reads
    // (trunc(rms x 255 / 23166.269 + 0.5), at most 255).
    struct Block {
        const char* what;
        std::function<double(int k)> sample;
        int level;
    };
    // The spike's energy spreads over all 32 samples: 32767 / sqrt(32) is about 5792, which reads
    // 64. The full-scale square would read 361 and is held at 255. As some rows already reach 255,
    // no gain is applied and the quiet rows show their plain levels.
    const Block table[] = {
        {"silence", [](int) { return 0.0; }, 0},
        {"full-scale sine", [](int k) { return std::round(32767 * std::sin(2 * M_PI * k / kN)); }, 255},
        {"full-scale square", [](int k) { return k % 2 ? 32767.0 : -32767.0; }, 255},
        {"half-scale square", [](int k) { return k % 2 ? 16384.0 : -16384.0; }, 180},
        {"steady 1000", [](int) { return 1000.0; }, 11},
        {"one spike of 32767", [](int k) { return k == 5 ? 32767.0 : 0.0; }, 64},
    };
    std::vector<std::int16_t> samples;
    // Row j must add exactly 32 samples, so that it becomes levels[j] in the comparison below.
    for (const Block& b : table)
        for (int k = 0; k < kN; ++k) samples.push_back(static_cast<std::int16_t>(b.sample(k)));
    samples.resize(samples.size() + kN / 2, 0);  // a partial block is not counted
    const std::uint32_t t = addTrack(1.0, kEnvRate, kEnvBlock);
    giveWorkingWave(t, samples);

    ASSERT_EQ(envelopeBlockSamples(trackRecord(t)), static_cast<std::uint32_t>(kN));
    ASSERT_TRUE(buildWaveLevelEnvelope());
    const WaveLevelEnvelope& env = waveLevelEnvelope();
    ASSERT_EQ(env.count(), std::size(table));
    for (std::size_t j = 0; j < std::size(table); ++j) EXPECT_EQ(env.levels[j], table[j].level) << table[j].what;
    // The working wave keeps its stored (scrambled) header.
    EXPECT_EQ(waveFileHasPlainHeader(trackTempFilePath(t, "fw")), 1);
}

TEST_F(WaveEnvelope, QuietWavesAreRaisedAtMostSixteenfold) {
    struct Case {
        double loudRms;
        int loudLevel, quietLevel;
    } cases[] = {
        {8 * 23166.269 / 255, 128, 64},   // reads 8: times 16
        {51 * 23166.269 / 255, 255, 130}, // reads 51 and 26: times 5
        {0.0, 0, 0},                      // silence: no gain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loudRms);
        resetTrackDocument();
        std::vector<std::int16_t> samples;
        for (int k = 0; k < kN; ++k) samples.push_back(static_cast<std::int16_t>(std::lround(c.loudRms)));
        // In the second case half the loud value rounds to 2317, which reads 25.504 and becomes
        // level 26. The gain works on that whole level, 26 x 5 = 130; the unrounded reading would
        // give 128.
        for (int k = 0; k < kN; ++k) samples.push_back(static_cast<std::int16_t>(std::lround(c.loudRms / 2)));
        giveWorkingWave(addTrack(1.0, kEnvRate, kEnvBlock), samples);
        ASSERT_TRUE(buildWaveLevelEnvelope());
        ASSERT_EQ(waveLevelEnvelope().count(), 2u);
        EXPECT_EQ(waveLevelEnvelope().levels[0], c.loudLevel);
        EXPECT_EQ(waveLevelEnvelope().levels[1], c.quietLevel);
    }
}

// The two refusals leave different states: an input in progress keeps the 4 levels already built,
// while a track without a wave file also empties the envelope.
TEST_F(WaveEnvelope, NothingIsBuiltWithoutAWaveOrWhileInputRuns) {
    const std::uint32_t t = addTrack(1.0, kEnvRate, kEnvBlock);
    giveWorkingWave(t, std::vector<std::int16_t>(4 * kN, 3000));
    ASSERT_TRUE(buildWaveLevelEnvelope());
    // While a file is opened the old envelope stays.
    inputFeedState().openingFile = true;
    EXPECT_FALSE(buildWaveLevelEnvelope());
    EXPECT_EQ(waveLevelEnvelope().count(), 4u);
    inputFeedState().openingFile = false;
    // A track without a wave file has none.
    trackRecord(t).tempFileNumber = kNoTempFiles;
    EXPECT_FALSE(buildWaveLevelEnvelope());
    EXPECT_EQ(waveLevelEnvelope().count(), 0u);
}

class WaveRangeCopy : public TrackAudioTest {
protected:
    void SetUp() override {
        TrackAudioTest::SetUp();
        track = addTrack(2.0, kEnvRate, kEnvBlock);
        // The step of 7 is odd, so the values, wrapped to 16 bits, do not repeat within the 16000
        // samples and a range copied one sample off cannot compare equal.
        for (int i = 0; i < 2 * static_cast<int>(kEnvRate); ++i) samples.push_back(static_cast<std::int16_t>(i * 7 - 20000));
        giveWorkingWave(track, samples);
        out = makeSharedPath("range.wav");
    }
    std::uint32_t track = 0;
    std::vector<std::int16_t> samples;
    std::filesystem::path out;
};

// A time maps to sample time x 8000, so 0.5 to 1.25 s is 4000 up to but not including 10000. A
// start or end of -1 leaves that side open, and 3.0 s, sample 24000, is held at the wave's end.
TEST_F(WaveRangeCopy, CopiesTheSamplesOfTheRangeBehindAPlainHeader) {
    struct Case {
        double start, end;
        std::size_t first, last;
    } cases[] = {
        {0.5, 1.25, 4000, 10000},
        {1.5, -1, 12000, 16000},
        {-1, 0.25, 0, 2000},
        {3.0, -1, 16000, 16000},  // past the end: an empty wave
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " .. " << c.end);
        ASSERT_TRUE(writeWaveRangeFile(out, c.start, c.end));
        const std::vector<std::uint8_t> b = fileBytes(out);
        ASSERT_GE(b.size(), 44u);
        // Mono samples take two bytes each: the first case gives 6000 x 2 = 12000 data bytes and a
        // RIFF size of 12036, which leaves out the first 8 bytes of the file.
        const std::uint32_t data = static_cast<std::uint32_t>((c.last - c.first) * 2);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(le32(b, 4), data + 36);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(b, 16), 16u);
        EXPECT_EQ(b[20] | b[21] << 8, 1);  // PCM
        EXPECT_EQ(b[22] | b[23] << 8, 1);  // mono
        EXPECT_EQ(le32(b, 24), kEnvRate);
        EXPECT_EQ(b[34] | b[35] << 8, 16);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(le32(b, 40), data);
        const std::vector<std::int16_t> got = readWaveSamples(out);
        EXPECT_EQ(got, std::vector<std::int16_t>(samples.begin() + c.first, samples.begin() + c.last));
    }
    EXPECT_EQ(waveFileHasPlainHeader(trackTempFilePath(track, "fw")), 1);
}

// Each flag is cleared before the next condition is set, so every refusal has one cause. The
// single look at the path at the end covers all three calls.
TEST_F(WaveRangeCopy, RefusesWhileInputRunsOrWithoutAWave) {
    inputFeedState().captureActive = true;
    EXPECT_FALSE(writeWaveRangeFile(out, -1, -1));
    inputFeedState().captureActive = false;
    inputFeedState().midiDeviceRecording = true;
    EXPECT_FALSE(writeWaveRangeFile(out, -1, -1));
    inputFeedState().midiDeviceRecording = false;
    trackRecord(track).tempFileNumber = kNoTempFiles;
    EXPECT_FALSE(writeWaveRangeFile(out, -1, -1));
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace cx
