// The wave opener's checks: what it refuses, with which message, and that a
// refused file leaves the document as it was.
#include <cmath>
#include <cstring>
#include <numbers>

#include "common/string_table.h"
#include "common/ui_clock.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "tests/trackdoc/track_document_fixture.h"
#include "tests/trackdoc/wave_test_files.h"
#include "trackdoc/input_assistant.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"

namespace cx::test {
namespace {

std::vector<std::int16_t> sineSamples(std::uint32_t rate, double seconds, double frequency, int channels = 1) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate) * channels);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i / channels) / rate;
        out[i] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * frequency * t)));
    }
    return out;
}

class WaveOpenTest : public WaveInputTest {
protected:
    // One finished track with a note, as a document the user has built.
    void SetUp() override {
        WaveInputTest::SetUp();
        const auto wave = file("first.wav");
        writeWaveFile(wave, {}, pcm16Bytes(sineSamples(44100, 2.0, 440.0)));
        ASSERT_TRUE(openAndWait(wave));
        ASSERT_EQ(trackDocument().trackCount, 1u);
        ui.clear();
    }

    struct Snapshot {
        std::uint32_t trackCount;
        std::uint32_t currentTrack;
        std::uint32_t blockCount;
        std::uint32_t noteCount;
        std::vector<std::string> files;
    };
    Snapshot snapshot() const {
        Snapshot s{trackDocument().trackCount, trackDocument().currentTrack, trackRecord(0).blockCount,
                   trackRecord(0).noteCount, {}};
        for (const auto& e : std::filesystem::directory_iterator(sharedFolder())) s.files.push_back(e.path().filename());
        std::sort(s.files.begin(), s.files.end());
        return s;
    }
    static void expectSame(const Snapshot& a, const Snapshot& b) {
        EXPECT_EQ(a.trackCount, b.trackCount);
        EXPECT_EQ(a.currentTrack, b.currentTrack);
        EXPECT_EQ(a.blockCount, b.blockCount);
        EXPECT_EQ(a.noteCount, b.noteCount);
        EXPECT_EQ(a.files, b.files);
    }
};

TEST_F(WaveOpenTest, RefusedFilesShowTheirMessageAndLeaveTheDocumentAsItWas) {
    const auto tone = pcm16Bytes(sineSamples(44100, 0.5, 440.0));
    struct Case {
        const char* name;
        WaveSpec spec;
        std::vector<std::uint8_t> data;
        int message;
    };
    const std::vector<Case> cases = {
        {"rate above 48000 Hz", {1, 1, 48001, 16}, tone, 10406},
        {"compressed 16-bit audio", {2, 1, 44100, 16, 256, true}, tone, 10423},
        {"more than 16 channels", {1, 17, 8000, 16}, std::vector<std::uint8_t>(17 * 2 * 800, 0), 10318},
        {"no channels", {1, 0, 44100, 16, 2}, tone, 10405},
        {"block align unlike the channels", {1, 2, 44100, 16, 3}, tone, 10405},
        {"zero bits per sample", {1, 1, 44100, 0, 2}, tone, 10405},
        {"12-bit samples", {1, 1, 44100, 12, 2}, tone, 10405},
        {"compressed 4-bit audio", {2, 1, 44100, 4, 256, true}, std::vector<std::uint8_t>(2048, 0x11), 10405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = snapshot();
        const auto path = file("refused.wav");
        writeWaveFile(path, c.spec, c.data);
        ui.clear();
        EXPECT_FALSE(openAndWait(path));
        EXPECT_EQ(ui.texts(), std::vector<std::string>{loadResString(c.message)});
        expectSame(before, snapshot());
        EXPECT_FALSE(inputFeedState().openingFile);
    }
}

TEST_F(WaveOpenTest, FilesWithoutUsableAudioAreRefusedWithAMessage) {
    const auto tone = pcm16Bytes(sineSamples(44100, 0.5, 440.0));
    const std::vector<unsigned char> samples(tone.begin(), tone.end());
    const auto format = pcmFormat(1, 44100, 16, 2);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {"no data chunk", riffWave({chunkBytes("fmt ", format)})},
        {"an empty data chunk", riffWave({chunkBytes("fmt ", format), chunkBytes("data", {})})},
        // The list claims more than the file holds, so the data behind it
        // cannot be found (the question about the damaged file is answered Yes).
        {"data behind an oversized list",
         riffWave({chunkBytes("fmt ", format), chunkBytes("LIST", {'I', 'N', 'F', 'O'}, 0x7FFFFF00u),
                   chunkBytes("data", samples)})},
        {"a rate of 1 Hz", riffWave({chunkBytes("fmt ", pcmFormat(1, 1, 16, 2)), chunkBytes("data", samples)})},
        {"a rate of 4000 Hz",
         riffWave({chunkBytes("fmt ", pcmFormat(1, 4000, 16, 2)), chunkBytes("data", samples)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = snapshot();
        const auto path = file("silent.wav");
        writeBytes(path, c.bytes);
        ui.clear();
        ui.queueAnswers({kAnswerYes});
        EXPECT_FALSE(openAndWait(path));
        auto texts = ui.texts();
        // Only the refusal counts, not the question about the damaged list.
        texts.erase(std::remove_if(texts.begin(), texts.end(),
                                   [](const std::string& t) { return t.rfind("This wave file might be corrupt", 0) == 0; }),
                    texts.end());
        EXPECT_EQ(texts, std::vector<std::string>{loadResString(10405)});
        expectSame(before, snapshot());
        EXPECT_FALSE(inputFeedState().openingFile);
    }
}

TEST_F(WaveOpenTest, AFileThatIsNoWaveIsRefusedAsUnsupported) {
    const Snapshot before = snapshot();
    const auto path = file("text.wav");
    std::ofstream(path) << "not a wave file at all";
    EXPECT_FALSE(openAndWait(path));
    EXPECT_EQ(ui.texts(), std::vector<std::string>{loadResString(10405)});
    expectSame(before, snapshot());
}

// The plug-in's growing file that never opens ends the session's recording:
// the tray's icon and tooltip go back to waiting for the plug-in.
TEST_F(WaveOpenTest, APlugInsFileThatCannotBeOpenedEndsItsRecordingAndTheTraySaysSo) {
    InputAssistantState& modes = inputAssistantState();
    modes.startedAsApplication = false;
    modes.mainWindowOpen = false;
    modes.midiInputEnabled = true;
    modes.vstSession = true;
    inputFeedState().vstRecording = true;
    std::vector<std::string> tooltips;
    inputAssistantServices().setTrayIcon = [&](int, const std::string& tooltip) { tooltips.push_back(tooltip); };
    // The second of retries passes at once.
    std::int64_t now = 0;
    setTimeCsSource([&] { return now += 50; });
    EXPECT_FALSE(openWaveFile(file("never-written.wav")));
    setTimeCsSource({});
    EXPECT_EQ(ui.texts(), std::vector<std::string>{loadResString(10405)});
    EXPECT_FALSE(inputFeedState().vstRecording);
    ASSERT_FALSE(tooltips.empty());
    EXPECT_EQ(tooltips.back(), loadResString(10496));
    resetInputAssistantServices();
    resetInputAssistantState();
    resetInputFeedState();
    audioInputOptions().monophonicRecognition = true;
}

TEST_F(WaveOpenTest, BusyInputAndLowDiscRefuseBeforeATrackIsMade) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int message;
    };
    const std::vector<Case> cases = {
        {"capture running", [] { inputFeedState().captureActive = true; }, 10334},
        {"capture stop pending", [] { inputFeedState().captureStartPending = 0; }, 10334},
        {"MIDI device recording", [] { inputFeedState().midiDeviceRecording = true; }, 10334},
        {"a file being opened", [] { inputFeedState().openingFile = true; }, 10335},
        {"shared drive nearly full",
         [] {
             setFreeSpaceQuery([](const std::filesystem::path&) {
                 return std::optional<std::uint64_t>(kInputDiskSpaceNeeded - 1);
             });
         },
         10333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = snapshot();
        c.arrange();
        ui.clear();
        EXPECT_FALSE(prepareNewInputTrack(true));
        EXPECT_EQ(ui.texts(), std::vector<std::string>{loadResString(c.message)});
        resetInputFeedState();
        audioInputOptions().monophonicRecognition = true;
        setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 40); });
        expectSame(before, snapshot());
    }
}

TEST_F(WaveOpenTest, AppendingChecksRateAndWidthButNotChannels) {
    // Another rate cannot join the track's audio.
    writeWaveFile(file("22k.wav"), {1, 1, 22050, 16}, pcm16Bytes(sineSamples(22050, 1.0, 440.0)));
    const Snapshot before = snapshot();
    EXPECT_FALSE(openWaveFile(file("22k.wav")));
    EXPECT_EQ(ui.texts(), std::vector<std::string>{loadResString(10317)});
    expectSame(before, snapshot());

    // Two channels at the same rate and width are appended.
    ui.clear();
    writeWaveFile(file("stereo.wav"), {1, 2, 44100, 16}, pcm16Bytes(sineSamples(44100, 2.0, 660.0, 2)));
    ASSERT_TRUE(openWaveFile(file("stereo.wav")));
    ASSERT_TRUE(waitForWaveFeedEnd(std::chrono::seconds(60)));
    EXPECT_TRUE(ui.texts().empty());
    EXPECT_EQ(trackDocument().trackCount, 1u);
    EXPECT_GT(trackRecord(0).blockCount, before.blockCount);
}

TEST_F(WaveOpenTest, TheHighestRateAndOtherSampleWidthsOpen) {
    // 48000 Hz is accepted; 8-bit, 24-bit, 32-bit and float samples are read
    // from a 16-bit copy, and every width gives the notes of the 16-bit file.
    const auto sine = sineSamples(48000, 1.5, 440.0);
    std::vector<std::uint8_t> eight;
    std::vector<std::uint8_t> twentyFour;
    std::vector<std::uint8_t> twentyInTwentyFour;
    std::vector<std::uint8_t> thirtyTwo;
    std::vector<std::uint8_t> floats;
    for (const std::int16_t s : sine) {
        eight.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
        putLe(twentyFour, static_cast<std::uint32_t>(static_cast<std::int32_t>(s) * 256) & 0xFFFFFF, 3);
        // Low bits below the 16-bit step that round to the same sample.
        putLe(twentyInTwentyFour, static_cast<std::uint32_t>(static_cast<std::int32_t>(s) * 256 + 0x70) & 0xFFFFF0, 3);
        putLe(thirtyTwo, static_cast<std::uint32_t>(static_cast<std::int32_t>(s) * 65536 - 0x7FFF), 4);
        const float f = s / 32768.0f;
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putLe(floats, bits, 4);
    }
    struct Case {
        const char* name;
        WaveSpec spec;
        std::vector<std::uint8_t> data;
    };
    const std::vector<Case> cases = {
        {"16-bit at 48000 Hz", {1, 1, 48000, 16}, pcm16Bytes(sine)},
        {"8-bit", {1, 1, 48000, 8}, eight},
        {"24-bit", {1, 1, 48000, 24}, twentyFour},
        {"32-bit float", {3, 1, 48000, 32, std::nullopt, true}, floats},
        {"32-bit float without fact", {3, 1, 48000, 32}, floats},
        {"extensible 16-bit", {1, 1, 48000, 16, std::nullopt, false, true}, pcm16Bytes(sine)},
        {"extensible 24-bit", {1, 1, 48000, 24, std::nullopt, false, true}, twentyFour},
        {"extensible float", {3, 1, 48000, 32, std::nullopt, false, true}, floats},
        {"32-bit", {1, 1, 48000, 32}, thirtyTwo},
        {"extensible 20 bits in 24", {1, 1, 48000, 24, std::nullopt, false, true, 20}, twentyInTwentyFour},
    };
    std::vector<NoteRecord> sixteenBit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        ui.clear();
        const auto path = file("input.wav");
        writeWaveFile(path, c.spec, c.data);
        ASSERT_TRUE(openAndWait(path));
        EXPECT_TRUE(ui.texts().empty());
        const TrackRecord& t = currentTrackRecord();
        EXPECT_EQ(t.waveFormat.bitsPerSample, 16);
        EXPECT_EQ(t.waveFormat.samplesPerSec, 48000u);
        EXPECT_EQ(t.waveFormat.formatTag, kWaveFormatPcm);
        ASSERT_GE(t.noteCount, 1u);
        EXPECT_EQ(t.notes[0].chordEntries[0].pitch, 69);
        if (sixteenBit.empty()) {
            sixteenBit.assign(t.notes, t.notes + t.noteCount);
            continue;
        }
        ASSERT_EQ(t.noteCount, sixteenBit.size());
        for (std::size_t i = 0; i < sixteenBit.size(); ++i) {
            EXPECT_EQ(t.notes[i].chordEntries[0].pitch, sixteenBit[i].chordEntries[0].pitch) << i;
            EXPECT_NEAR(t.notes[i].soundStart, sixteenBit[i].soundStart, t.blockDuration + 1e-4) << i;
        }
    }
}

}  // namespace
}  // namespace cx::test
