// The wave road at the program's level: File > Open of a generated wave
// through the program's steps (a track with notes, no composition of the
// whole program), and the order and arguments of the steps as a test's own
// steps see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wave_file_open.h"
#include "playback/wave_conversion.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "tests/trackdoc/wave_test_files.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

using WaveOpenRoad = WaveInputTest;

// The steps of the road, recorded; the file is checked by the real check so
// that the format and copy are those of the generated file.
class RecordingWaveOpenSteps : public WaveOpenSteps {
public:
    explicit RecordingWaveOpenSteps(std::filesystem::path copyPath) : copyPath_(std::move(copyPath)) {}
    bool prepareTrack() override {
        log.push_back("prepare");
        return prepared;
    }
    std::filesystem::path resetInput(const std::filesystem::path& given) override {
        log.push_back("reset");
        return given;
    }
    WaveFileCheck checkFile(const std::filesystem::path& path) override {
        log.push_back("check");
        return checkWaveFile(path, false, copyPath_, &convertWaveTo16Bit);
    }
    void refuse(int message, bool) override { log.push_back("refuse " + std::to_string(message)); }
    int setUpAnalysis(std::uint32_t track, const WaveFormat& format) override {
        log.push_back("set up " + std::to_string(track));
        setUpFormat = format;
        return setUpResult;
    }
    bool startFeed(WaveFeedPlan plan) override {
        log.push_back("start " + std::to_string(plan.track));
        fedInput = plan.input;
        copyExistsAtStart = std::filesystem::exists(plan.copy.path());
        source = plan.source;
        seconds = plan.seconds;
        return true;
    }

    bool prepared = true;
    int setUpResult = 0;
    std::vector<std::string> log;
    WaveFormat setUpFormat;
    std::filesystem::path fedInput, source;
    bool copyExistsAtStart = false;
    float seconds = 0.0f;

private:
    std::filesystem::path copyPath_;
};

TEST_F(WaveOpenRoad, AGeneratedWaveOpensAsATrackWithItsNotes) {
    const auto wave = file("melody.wav");
    const std::vector<TruthNote> melody = {{0.2, 0.7, 60}, {0.8, 1.3, 64}, {1.4, 1.9, 67}};
    const auto mix = harmonicToneMix(22050, melody, 22050 * 2);
    std::vector<std::int16_t> samples;
    for (const double v : mix) samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0)));
    writeWaveFile(wave, {1, 1, 22050, 16}, pcm16Bytes(samples));

    ASSERT_TRUE(openWaveDocument(wave));
    ASSERT_TRUE(waitForWaveFeedEnd(std::chrono::seconds(60)));
    ASSERT_EQ(trackDocument().trackCount, 1u);
    EXPECT_EQ(documentSourcePath(), wave);
    EXPECT_TRUE(ui.boxes().empty());
    const TrackRecord& t = trackRecord(0);
    EXPECT_EQ(t.waveFormat.samplesPerSec, 22050u);
    // The melody's pitches, in order (a tone may be heard as more than one
    // note).
    std::vector<int> pitches;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const int p = t.notes[i].chordEntries[0].pitch;
        if (pitches.empty() || pitches.back() != p) pitches.push_back(p);
    }
    EXPECT_EQ(pitches, (std::vector<int>{60, 64, 67}));

    // The same notes as the track document's own open of the file.
    ASSERT_TRUE(openAndWait(wave));
    ASSERT_EQ(trackDocument().trackCount, 2u);
    const TrackRecord& again = trackRecord(1);
    ASSERT_EQ(again.noteCount, t.noteCount);
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again.notes[i].chordEntries[0].pitch, t.notes[i].chordEntries[0].pitch);
        EXPECT_EQ(again.notes[i].soundStart, t.notes[i].soundStart);
        EXPECT_EQ(again.notes[i].soundEnd, t.notes[i].soundEnd);
    }
}

TEST_F(WaveOpenRoad, TheStepsRunInOrderWithTheTrackTheFormatAndThePlan) {
    const auto wave = file("take24.wav");
    ASSERT_TRUE(soxTone(wave, 44100, 2, 24, 22050));
    RecordingWaveOpenSteps steps(file("copy16.wav"));
    ASSERT_TRUE(openWaveDocument(wave, steps));
    const std::string track = std::to_string(trackDocument().currentTrack);
    EXPECT_EQ(steps.log, (std::vector<std::string>{"prepare", "reset", "check", "set up " + track, "start " + track}));
    // The analysis gets the format fed: the 16-bit copy's.
    EXPECT_EQ(steps.setUpFormat.bitsPerSample, 16);
    EXPECT_EQ(steps.setUpFormat.channels, 2);
    EXPECT_EQ(steps.setUpFormat.samplesPerSec, 44100u);
    // The plan feeds the copy, which exists until the feed is done with it,
    // and names the file the user opened.
    EXPECT_EQ(steps.fedInput, file("copy16.wav"));
    EXPECT_TRUE(steps.copyExistsAtStart);
    EXPECT_FALSE(std::filesystem::exists(file("copy16.wav")));
    EXPECT_EQ(steps.source, wave);
    EXPECT_FLOAT_EQ(steps.seconds, 0.5f);
}

TEST_F(WaveOpenRoad, ARefusalStopsTheRoadWhereItIsFound) {
    const auto good = file("good.wav");
    ASSERT_TRUE(soxTone(good, 22050, 1, 16, 11025));
    const auto fast = file("fast.wav");
    writeWaveFile(fast, {1, 1, 96000, 16}, std::vector<std::uint8_t>(96000, 0));
    struct Case {
        const char* name;
        std::filesystem::path path;
        bool prepared;
        int setUpResult;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"the track is refused", good, false, 0, {"prepare"}},
        {"the file is refused", fast, true, 0, {"prepare", "reset", "check", "refuse 10406"}},
        {"the track cannot take the format", good, true, 10317, {"prepare", "reset", "check", "set up 0", "refuse 10317"}},
        {"a file cannot be set up", good, true, -1, {"prepare", "reset", "check", "set up 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWaveOpenSteps steps(file("copy16.wav"));
        steps.prepared = c.prepared;
        steps.setUpResult = c.setUpResult;
        EXPECT_FALSE(openWaveDocument(c.path, steps));
        EXPECT_EQ(steps.log, c.log);
    }
    EXPECT_EQ(trackDocument().trackCount, 0u);
}

}  // namespace
}  // namespace cx::test
