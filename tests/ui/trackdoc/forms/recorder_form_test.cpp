// The recorder's logic over the command-string wave device: the status it
// shows, the transport, scrolling through a recording, and what closing
// does with it.
#include "ui/trackdoc/forms/recorder_form.h"

#include "common/app_settings.h"
#include "platform/audio/capture_device.h"
#include "platform/audio/clocked_capture_device.h"
#include "platform/audio/wave_command_device.h"
#include "tests/platform/audio/audio_test_files.h"
#include "tests/ui/trackdoc/forms/dialog_fixture.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;
// Drives RecorderForm against the wave command interface, with a generated WAV file as input and a
// null output, both paced by hand, so the tests know exactly how many frames were recorded. A
// recording goes the same way each time: initialise() opens the device, record() starts it,
// advance() delivers frames, refreshRecorderStatus() takes them up and renews the view, and stop()
// ends it. The command interface and the recorder state outlive a test, so the fixture has to undo
// its setup. The two tests ahead of the fixture check plain helper functions.
constexpr std::uint32_t kRate = 22050;

TEST(RecorderNumbers, GroupedNumbersAndRoundedScaling) {
    const std::pair<std::uint64_t, const char*> numbers[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {1000000000, "1,000,000,000"}};
    for (const auto& [value, text] : numbers) EXPECT_EQ(formatGroupedNumber(value), text);
    EXPECT_EQ(mulDivRound(1, 5, 2), 3u);
    // The product, 3,276,700,000, is too large for a signed 32-bit number, so the step before the
    // division needs more room.
    EXPECT_EQ(mulDivRound(32767, 100000, 32767), 100000u);
    EXPECT_EQ(mulDivRound(7, 7, 0), 0u);
    EXPECT_EQ(recorderCommandTemplates().size(), 86u);
    EXPECT_EQ(recorderCommandTemplates().front(), "play");
    EXPECT_EQ(recorderCommandTemplates().back(), "stop");
}

TEST(RecorderLearning, TheLearningEditsAreReadAsTheToolsTakeThem) {
    // Octave n starts at 12 * (n + 1), so C4 is 60 and A0 is 12 + 9 = 21; text that is no pitch
    // gives 0.
    EXPECT_EQ(learningPitchLabel("C4"), "(60)");
    EXPECT_EQ(learningPitchLabel("A0"), "(21)");
    EXPECT_EQ(learningPitchLabel("x"), "(0)");
    const LearningParameters p = readLearningParameters("Flute", "C4", "G9", "0.7", "300");
    EXPECT_EQ(p.name, u"Flute");
    EXPECT_EQ(p.from, 60);
    EXPECT_EQ(p.to, 0);  // octave 9 is no octave
    EXPECT_DOUBLE_EQ(p.noteLength, 0.7);
    // The typed 300 is held to 127.
    EXPECT_EQ(p.loudness, 127);
}

class RecorderFormTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        resetRecorderState();
        source = home.path() / "voice.wav";
        std::vector<std::int16_t> samples(kRate * 4);
        // The values run from -2000 to 1999, so the four seconds hold sound rather than silence
        // and fit 16 bits.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(((i * 13) % 4000) - 2000);
        writeWaveFile(source, kRate, 16, 1, int16Bytes(samples));
        // Input 0 of the device list is the file device.
        audio::setCaptureFileSetting(source);
        audio::waveCommandInterface().setInputOpener([this](int, audio::AudioStatus* status) {
            auto d = audio::ClockedCaptureDevice::openFile(source, {audio::Pacing::Manual, {}}, status);
            // Ownership goes to the interface with the return; this plain pointer only lets the
            // tests advance the device, and is good only while the interface keeps it open.
            device = d.get();
            return std::unique_ptr<audio::CaptureDevice>(std::move(d));
        });
        // Playback goes to a null device moved by hand, so no test depends on sound hardware or on
        // real time.
        audio::OutputStreamOptions output;
        output.device = audio::OutputDeviceChoice::Null;
        output.nullPacing = audio::Pacing::Manual;
        audio::waveCommandInterface().setOutputOptions(output);
    }
    void TearDown() override {
        audio::waveCommandInterface().closeAll();
        // The opener captures this fixture, which the interface outlives, so it must not stay
        // installed.
        audio::waveCommandInterface().setInputOpener({});
        audio::waveCommandInterface().setOutputOptions({});
        audio::setCaptureFileSetting({});
        resetRecorderState();
        resetAppSettings();
        DialogTest::TearDown();
    }

    // Records `frames` frames (the timer's refreshes empty the buffer).
    void recordFrames(std::size_t frames) {
        form.record();
        while (frames > 0) {
            // At most half a second, 11025 frames, goes in between two refreshes: 100000 frames
            // take nine full steps and one of 775.
            const std::size_t n = std::min<std::size_t>(frames, kRate / 2);
            device->advance(n);
            form.refreshRecorderStatus();
            frames -= n;
        }
        form.stop();
    }
    std::string position() {
        std::string reply;
        form.sendRecorderCommand("status position", &reply, true);
        return reply;
    }

    fs::path source;
    audio::ClockedCaptureDevice* device = nullptr;
    RecorderForm form;
};

TEST_F(RecorderFormTest, TheStatusLineAndButtonsFollowTheDevicesMode) {
    form.initialise();
    const RecorderState& s = recorderState();
    EXPECT_TRUE(s.recorderDeviceOpen);
    // The state is 3 when stopped, 4 while recording and 1 when paused.
    EXPECT_EQ(s.recorderState, 3);
    EXPECT_EQ(form.view().statusText, "stopped:              0 (0) samples");
    EXPECT_EQ(form.view().transportEnabled, (std::array<bool, 6>{true, false, false, true, true, true}));
    EXPECT_FALSE(s.recorderTimerRunning);
    EXPECT_EQ(form.commandList().size(), 86u);

    form.record();
    EXPECT_EQ(s.recorderState, 4);
    // Becomes 1 as soon as recording starts, before anything is written to a file; a start that
    // fails leaves it 0.
    EXPECT_EQ(s.recorderSaved, 1);
    EXPECT_TRUE(s.recorderTimerRunning);
    EXPECT_EQ(form.view().transportEnabled, (std::array<bool, 6>{false, true, true, false, false, false}));
    device->advance(kRate);
    form.refreshRecorderStatus();
    EXPECT_EQ(form.view().statusText, "recording:         22,050 (22,050) samples");
    form.pauseOrResume();
    EXPECT_EQ(s.recorderState, 1);
    EXPECT_EQ(form.view().pauseText, "Resum&e");
    EXPECT_FALSE(s.recorderTimerRunning);
    form.pauseOrResume();
    EXPECT_EQ(s.recorderState, 4);
    form.stop();
    EXPECT_EQ(s.recorderState, 3);
    // At this length the scroll bar counts samples one to one, and the thumb stands at the end of
    // what was recorded.
    EXPECT_EQ(form.view().scrollMaximum, 22050);
    EXPECT_EQ(form.view().scrollThumb, 22050);
    // The message is built only when the check fails, so an empty list is never asked for its
    // first text.
    EXPECT_TRUE(ui.boxes().empty()) << ui.texts().front();
}

TEST_F(RecorderFormTest, ScrollingSeeksThroughTheRecording) {
    form.initialise();
    recordFrames(100);
    struct Case {
        int from;
        int code;
        int thumb;
        const char* to;
    };
    // A line moves one sample and a page 11 here (50 to 39); moves past either end stop at 0 or
    // 100. The thumb column matters only in the thumb row.
    const Case cases[] = {
        {5, kScrollPageUp, 0, "0"},        {50, kScrollPageUp, 0, "39"},     {95, kScrollPageDown, 0, "100"},
        {0, kScrollLineUp, 0, "0"},        {100, kScrollLineDown, 0, "100"}, {40, kScrollLineDown, 0, "41"},
        {40, kScrollThumbTrack, 25, "25"}, {40, kScrollTop, 0, "0"},         {40, kScrollBottom, 0, "100"},
    };
    for (const Case& c : cases) {
        form.sendRecorderCommand("seek to " + std::to_string(c.from), nullptr, true);
        form.scrollPosition(c.code, c.thumb);
        EXPECT_EQ(position(), c.to) << c.from << " code " << c.code;
    }
    form.sendRecorderCommand("seek to 100", nullptr, true);
    form.scrollPosition(kScrollEnd, 0);  // other codes do nothing
    EXPECT_EQ(position(), "100");
}

TEST_F(RecorderFormTest, ALongRecordingScalesTheScrollBar) {
    form.initialise();
    recordFrames(100000);
    form.sendRecorderCommand("seek to 50000", nullptr, true);
    form.refreshRecorderStatus();
    // The bar's range stops at 32767, so longer recordings are scaled: 50000 * 32767 / 100000 is
    // 16383.5, rounded to 16384.
    EXPECT_EQ(form.view().scrollMaximum, 32767);
    EXPECT_EQ(form.view().scrollThumb, 16384);
    // Scaled back by 100000 / 32767, the last thumb position reaches the very end of the
    // recording.
    form.scrollPosition(kScrollThumbPosition, 32767);
    EXPECT_EQ(position(), "100000");
}

TEST_F(RecorderFormTest, ClosingKeepsTheRecordingOnlyWhenItIsSaved) {
    form.initialise();
    recordFrames(kRate);
    EXPECT_EQ(form.cancel(), 0);  // cancel discards it
    EXPECT_FALSE(recorderState().recorderDeviceOpen);

    form.initialise();
    recordFrames(kRate);
    EXPECT_EQ(form.saveAndClose([](const std::string&) { return std::nullopt; }), 0);

    form.initialise();
    recordFrames(kRate);
    const fs::path target = home.path() / "takes" / "sample.wav";
    fs::create_directories(target.parent_path());
    std::string askedIn = "?";
    // The save dialog starts in the program's "Save Directory" and the
    // chosen folder becomes it.
    appSettings().saveDirectory = "/earlier/";
    // A different folder in the track settings shows that the recorder neither reads nor changes
    // that one.
    trackAudioSettings().saveDirectory = "/compositions/";
    EXPECT_EQ(form.saveAndClose([&](const std::string& folder) {
        askedIn = folder;
        return std::optional<fs::path>(target);
    }),
              1);
    EXPECT_EQ(askedIn, "/earlier/");
    EXPECT_EQ(appSettings().saveDirectory, target.parent_path().string() + "/");
    EXPECT_EQ(trackAudioSettings().saveDirectory, "/compositions/");
    // One byte a frame after the 44-byte header makes 22094 in all: the recording has the
    // recorder's own format, not the 16 bits of the source file.
    EXPECT_EQ(fs::file_size(target), 44u + kRate);  // 8-bit mono at 22050 Hz
    EXPECT_TRUE(ui.boxes().empty());
}

// Without any device to record from, opening and recording say so instead
// of a device error number.
TEST_F(RecorderFormTest, WithoutARecordingDeviceTheRecorderSaysSo) {
    audio::setCaptureFileSetting({});
    // Clearing the file setting cannot take away a real device, and the message is expected only
    // when the device list is empty.
    if (!audio::enumerateCaptureDevices(1).empty()) GTEST_SKIP() << "this machine has a recording device";
    audio::waveCommandInterface().setInputOpener([](int, audio::AudioStatus* status) {
        *status = audio::AudioStatus::NoDevice;
        return std::unique_ptr<audio::CaptureDevice>();
    });
    form.initialise();
    form.record();
    // One box comes from initialise() and one from record(): a failed opening leaves the form
    // usable, and recording then says so again.
    ASSERT_EQ(ui.boxes().size(), 2u);
    for (const auto& box : ui.boxes()) {
        EXPECT_EQ(box.caption, "Cantorixon Recorder");
        EXPECT_EQ(box.text.rfind("No recording device was found.", 0), 0u) << box.text;
    }
    EXPECT_EQ(recorderState().recorderSaved, 0);
}

TEST_F(RecorderFormTest, ACommandThatFailsShowsItsErrorOrGivesItsText) {
    form.initialise();
    // The command box gets the reply or the error text as the return value, and no message box
    // appears.
    EXPECT_EQ(form.sendFromCommandBox("status length"), "0");
    EXPECT_EQ(recorderState().recorderState, 3);  // a refresh after the send
    EXPECT_EQ(form.sendFromCommandBox("record insert !"),
              audio::waveCommandErrorText(audio::kWaveErrorUnrecognizedKeyword));
    EXPECT_TRUE(ui.boxes().empty());
    // Nothing is recorded yet, so 12345 lies beyond the end; sent this way, the error is shown in
    // a box.
    form.sendRecorderCommand("seek to 12345", nullptr, true);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "MCI Wave Error");
    EXPECT_EQ(ui.boxes()[0].kind, MessageKind::Warning);
    EXPECT_EQ(ui.boxes()[0].text, "Command: 'seek to 12345'\n\nMCI Wave Error (282): " +
                                      audio::waveCommandErrorText(audio::kWaveErrorOutOfRange));
    EXPECT_EQ(form.sendRecorderCommand("   ", nullptr, true), 0);
}

TEST_F(RecorderFormTest, TheFormatListsSetTheDevicesFormatAlsoAfterADeviceChange) {
    form.initialise();
    // Index 3 chooses 44100 Hz and, below, index 1 chooses 16 bits, as the replies show.
    form.rateChanged(3);
    form.sizeChanged(1);
    std::string reply;
    form.sendRecorderCommand("status samplespersec", &reply, true);
    EXPECT_EQ(reply, "44100");
    // Another input must keep the format already chosen, so both rate and size are asked for again
    // after the change.
    form.inputChanged(1);
    form.sendRecorderCommand("status samplespersec", &reply, true);
    EXPECT_EQ(reply, "44100");
    form.sendRecorderCommand("status bitspersample", &reply, true);
    EXPECT_EQ(reply, "16");
    EXPECT_EQ(recorderInputRows().size(), 2u);  // the default input and the file device
    EXPECT_EQ(recorderInputRows()[0], "Default Wave Input Mapper");
    EXPECT_EQ(recorderRateRows()[0], "  5,513 Hz");
}

}  // namespace
}  // namespace cx::test
