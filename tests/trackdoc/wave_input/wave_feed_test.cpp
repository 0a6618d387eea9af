// The wave-feed thread on whole files: the track's wave is the truncated-mean
// mono mix with each chunk's DC offset removed, its RIFF sizes follow its
// length, the blocks match the audio, and the end sequence leaves nothing
// open, also when the input breaks off.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/analysis/ft_analysis_setup.h"
#include "tests/engine/ft_analysis_feed.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wav_file_object.h"

namespace cx::test {
namespace {

// Frames whose channels sum to odd values, so that a rounded mean differs
// from the truncated one, around a DC offset of `dc`: the truncated mean
// alternates dc + v and dc - v, and any even run of it averages dc.
std::vector<std::int16_t> oddSumFrames(std::size_t frames, int channels, int dc, std::vector<std::int16_t>& mix) {
    std::vector<std::int16_t> out;
    mix.clear();
    for (std::size_t i = 0; i < frames; ++i) {
        const int v = 300 + static_cast<int>(2000.0 * std::sin(2.0 * std::numbers::pi * 330.0 * (i / 2 * 2) / 44100.0));
        const int m = (i % 2 == 0) ? dc + v : dc - v;
        mix.push_back(static_cast<std::int16_t>(m));
        if (channels == 1) {
            out.push_back(static_cast<std::int16_t>(m));
        } else {
            // a + b = 2m + 1 above zero, 2m - 1 below: the mean truncates to m.
            const int sum = m >= 0 ? 2 * m + 1 : 2 * m - 1;
            const int a = sum / 2 + (sum % 2);
            out.push_back(static_cast<std::int16_t>(a));
            out.push_back(static_cast<std::int16_t>(sum - a));
        }
    }
    return out;
}

std::vector<std::uint8_t> plainWave(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes = readBytes(path);
    // The track's wave is kept with a toggled header; toggle a copy back.
    const auto copy = path.parent_path() / "plain-copy.wav";
    writeBytes(copy, bytes);
    EXPECT_TRUE(setWaveHeaderScrambled(copy, false));
    bytes = readBytes(copy);
    std::filesystem::remove(copy);
    return bytes;
}

class WaveFeedTest : public WaveInputTest {};

TEST_F(WaveFeedTest, TrackWaveIsTheTruncatedMeanMixWithoutDcForShortAndLongFiles) {
    struct Case {
        const char* name;
        int channels;
        double seconds;
    };
    // A window is 1.49 s here and its lead-in 0.74 s: the short files fit in
    // the first chunk, the long ones take several.
    const Case cases[] = {{"mono, shorter than the lead-in", 1, 0.3},
                          {"stereo, shorter than a window", 2, 1.2},
                          {"mono, several windows", 1, 5.0},
                          {"stereo, several windows", 2, 6.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        const std::size_t frames = static_cast<std::size_t>(c.seconds * 44100) / 2 * 2;
        std::vector<std::int16_t> mix;
        const auto samples = oddSumFrames(frames, c.channels, -700, mix);
        const auto path = file("input.wav");
        writeWaveFile(path, {1, static_cast<std::uint16_t>(c.channels), 44100, 16}, pcm16Bytes(samples));
        ASSERT_TRUE(openAndWait(path));

        const TrackRecord& t = currentTrackRecord();
        const std::size_t wholeBlocks = frames / t.blockSize;
        EXPECT_EQ(t.blockCount, wholeBlocks);
        EXPECT_EQ(inputFeedState().inputReadBytes % (2u * c.channels), 0u);

        const auto wave = plainWave(trackWaveFilePath(false));
        ASSERT_GE(wave.size(), 56u);
        EXPECT_EQ(u32At(wave, 4), wave.size() - 8);
        WaveIoInfo info;
        const auto plain = file("track.wav");
        writeBytes(plain, wave);
        ASSERT_EQ(wioFileOpen(&info, plain, 0), kWioOk);
        EXPECT_EQ(info.format().channels, 1);
        EXPECT_EQ(info.dataOffset + info.dataSize, wave.size());
        EXPECT_EQ(info.frames, info.dataSize / 2);
        ASSERT_EQ(info.dataSize, t.blockCount * t.blockSize * 2);
        wioFileClose(&info);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < info.dataSize / 2; ++i) {
            const auto stored = static_cast<std::int16_t>(wave[info.dataOffset + 2 * i] | (wave[info.dataOffset + 2 * i + 1] << 8));
            if (stored != mix[i] + 700) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(WaveFeedTest, EndSequenceClosesEverythingAndKeepsTheBlocks) {
    writeWaveFile(file("tone.wav"), {}, pcm16Bytes(synthesise(44100, 3.0, {{440.0, 0.4}})));
    ASSERT_TRUE(openAndWait(file("tone.wav")));
    const FTFileState& files = ftFileState();
    EXPECT_EQ(files.ftData.load(), nullptr);
    EXPECT_EQ(files.ftIndex.load(), nullptr);
    EXPECT_EQ(files.hiresData.load(), nullptr);
    EXPECT_EQ(files.hiresIndex.load(), nullptr);
    EXPECT_FALSE(isAudioInputBusy());
    EXPECT_FALSE(waveFeedRunning());
    EXPECT_EQ(waveFileHasPlainHeader(trackWaveFilePath(false)), 1);
    // The block files hold every block, and the window was reloaded from them.
    const TrackRecord& t = currentTrackRecord();
    const auto index = readBytes(trackTempFilePath(t.tempFileNumber, "fi"));
    ASSERT_GE(index.size(), 4u);
    EXPECT_EQ(u32At(index, 0), t.blockCount);
    EXPECT_EQ(t.windowFirstBlock, 0u);
    EXPECT_EQ(t.windowEndBlock, t.blockCount);
    // A second input can start at once.
    ASSERT_TRUE(openAndWait(file("tone.wav")));
    EXPECT_EQ(trackDocument().trackCount, 2u);
    EXPECT_TRUE(ui.texts().empty());
}

TEST_F(WaveFeedTest, AnInputThatBreaksOffStillRunsTheEndSequence) {
    // The file disappears while the thread is held before its first chunk.
    std::recursive_mutex& gate = inputFileMutex();
    writeWaveFile(file("gone.wav"), {}, pcm16Bytes(synthesise(44100, 3.0, {{440.0, 0.4}})));
    resetImportRange();
    ASSERT_TRUE(prepareNewInputTrack(true));
    {
        std::lock_guard<std::recursive_mutex> hold(gate);
        ASSERT_TRUE(openWaveFile(file("gone.wav")));
        std::filesystem::remove(file("gone.wav"));
    }
    ASSERT_TRUE(waitForWaveFeedEnd(std::chrono::seconds(60)));
    EXPECT_TRUE(ui.sawText("Input Wave file could not be opened by CXOpenWaveFileDataThread (1)") ||
                ui.sawText("Input Wave file could not be opened by CXOpenWaveFileDataThread (2)"));
    const FTFileState& files = ftFileState();
    EXPECT_EQ(files.ftData.load(), nullptr);
    EXPECT_EQ(files.hiresData.load(), nullptr);
    EXPECT_FALSE(inputFeedState().openingFile);
    EXPECT_EQ(waveFileHasPlainHeader(trackWaveFilePath(false)), 1);
    // The next open works.
    writeWaveFile(file("next.wav"), {}, pcm16Bytes(synthesise(44100, 2.0, {{440.0, 0.4}})));
    ui.clear();
    ASSERT_TRUE(openAndWait(file("next.wav")));
    EXPECT_TRUE(ui.texts().empty());
}

TEST_F(WaveFeedTest, AStopRequestEndsTheInputWithItsEndSequence) {
    writeWaveFile(file("long.wav"), {}, pcm16Bytes(synthesise(44100, 20.0, {{440.0, 0.4}})));
    resetImportRange();
    ASSERT_TRUE(prepareNewInputTrack(true));
    {
        std::lock_guard<std::recursive_mutex> hold(inputFileMutex());
        ASSERT_TRUE(openWaveFile(file("long.wav")));
        CXStopCapturingWave();
    }
    ASSERT_TRUE(waitForWaveFeedEnd(std::chrono::seconds(60)));
    const TrackRecord& t = currentTrackRecord();
    EXPECT_LT(t.blockCount * t.blockDuration, 19.0);
    EXPECT_EQ(ftFileState().ftData.load(), nullptr);
    EXPECT_FALSE(isAudioInputBusy());
}

TEST_F(WaveFeedTest, TheGroupEngineGetsEveryChunkAndTheLiveStepRunsToTheEnd) {
    audioInputOptions().monophonicRecognition = false;
    std::vector<std::pair<bool, bool>> steps;
    std::vector<bool> sliceCalls;
    WaveFeedServices& services = waveFeedServices();
    services.runLiveRecognitionStep = [&](bool final, bool initialise) { steps.emplace_back(final, initialise); };
    services.startGroupSliceAnalysis = [&](TrackRecord&, bool final) { sliceCalls.push_back(final); };
    writeWaveFile(file("tone.wav"), {}, pcm16Bytes(synthesise(44100, 4.0, {{440.0, 0.4}})));
    ASSERT_TRUE(openAndWait(file("tone.wav")));
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.front(), std::make_pair(false, true));
    EXPECT_EQ(steps.back(), std::make_pair(true, false));
    for (std::size_t i = 1; i + 1 < steps.size(); ++i) EXPECT_EQ(steps[i], std::make_pair(false, false));
    ASSERT_FALSE(sliceCalls.empty());
    EXPECT_TRUE(sliceCalls.back());
    EXPECT_EQ(std::count(sliceCalls.begin(), sliceCalls.end(), true), 1);
    const TrackRecord& t = currentTrackRecord();
    EXPECT_EQ(t.waveFormat.bitsPerSample, 16);
    EXPECT_NEAR(t.blockCount * t.blockDuration, 4.0, t.blockDuration);
}

// The plug-in's wave is read as it grows; each chunk's level goes to the
// recording meter as a captured chunk's does.
TEST_F(WaveFeedTest, APluginsAudioShowsOnTheRecordingMeter) {
    const std::vector<std::int16_t> tone = synthesise(44100, 2.0, {{440.0, 0.4}});
    writeWaveFile(file("plugin.wav"), {}, pcm16Bytes(tone));
    resetCaptureState();
    int meterRepaints = 0;
    recordingServices().invalidateRecordingMeter = [&] { ++meterRepaints; };
    waveFeedServices().pluginBytesWritten = [bytes = static_cast<std::uint32_t>(tone.size() * 2)] { return bytes; };
    resetImportRange();
    ASSERT_TRUE(prepareNewInputTrack(true));
    InputFeedState& s = inputFeedState();
    s.vstRecording = true;
    s.vstInputEnded = true;  // all of it written
    ASSERT_TRUE(openWaveFile(file("plugin.wav")));
    ASSERT_TRUE(waitForWaveFeedEnd(std::chrono::seconds(60)));
    s.vstRecording = false;
    s.vstInputEnded = false;
    recordingServices().invalidateRecordingMeter = nullptr;
    EXPECT_GT(meterRepaints, 0);
    const auto& history = captureState().levelMeterHistory;
    EXPECT_GT(*std::max_element(history.begin(), history.end()), 100u) << "a tone at 0.4 of full scale";
    EXPECT_GT(currentTrackRecord().blockCount, 0u);
    resetCaptureState();
}

TEST(WaveFeedSamples, MonoMixTruncatesAndDcRemovalClamps) {
    // readMonoSamples over a memory file of three stereo frames.
    const std::int16_t frames[] = {3, 4, -3, -4, 32767, 32766};
    std::FILE* f = fmemopen(const_cast<std::int16_t*>(frames), sizeof frames, "rb");
    ASSERT_NE(f, nullptr);
    std::uint8_t out[6] = {};
    const WaveFormat stereo = makePcmFormat(44100, 16, 2);
    EXPECT_EQ(readMonoSamples(f, stereo, out, 6), 6u);
    std::fclose(f);
    std::int16_t mixed[3];
    std::memcpy(mixed, out, 6);
    EXPECT_EQ(mixed[0], 3);
    EXPECT_EQ(mixed[1], -3);
    EXPECT_EQ(mixed[2], 32766);

    // 16-bit: the truncated mean of (-32768, -32768, 32767) is -10923.
    std::int16_t s16[] = {-32768, -32768, 32767};
    removeDcOffset(16, reinterpret_cast<std::uint8_t*>(s16), 6);
    EXPECT_EQ(s16[0], -21845);
    EXPECT_EQ(s16[2], 32767);  // 43690 clamps
    // 8-bit: the mean of s - 128 is (127 + 127 + 0 - 128) / 4 = 31.
    std::uint8_t s8[] = {255, 255, 128, 0};
    removeDcOffset(8, s8, 4);
    EXPECT_EQ(s8[0], 224);
    EXPECT_EQ(s8[2], 97);
    EXPECT_EQ(s8[3], 0);  // below 0 clamps
}

}  // namespace
}  // namespace cx::test
