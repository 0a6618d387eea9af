// MIDI-device recording through the record command: the count-in and its
// cancellation, the refusals, a recording ended by a bar the rhythm could
// not notate, the keyboard's echo; and the tray input timer's refusal.
#include "trackdoc/midi_device_recording.h"

#include <gtest/gtest.h>

#include <map>

#include "common/string_table.h"
#include "tests/trackdoc/live_midi/live_midi_fixture.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"

namespace cx::test {
namespace {

class MidiDeviceRecordingTest : public LiveMidiTest {
protected:
    void SetUp() override {
        LiveMidiTest::SetUp();
        captureState() = CaptureState{};
        trackDocument().metronomeState = 0;
        trackAudioSettings().useMidiRecordingDevice = true;
        trackAudioSettings().midiRecordingDevice = 0;
        audioInputOptions().inputWaveQuality = 1;
        // The frame's timers, kept by id; the test runs them.
        LiveMidiServices& live = liveMidiServices();
        live.startFrameTimer = [this](int id, int ms, std::function<void()> proc) { timers[id] = {ms, std::move(proc)}; };
        live.stopFrameTimer = [this](int id) { timers.erase(id); };
        recordingServices().setRecordButtonText = [this](const std::string& text) { button = text; };
        // The record command's MIDI-device entries, as the program installs them.
        installMidiDeviceRecording();
        ASSERT_EQ(createMidiInputController(), 0);
    }
    void TearDown() override {
        captureState() = CaptureState{};
        resetAudioInputOptions();
        LiveMidiTest::TearDown();
    }
    static void resetAudioInputOptions() { audioInputOptions() = AudioInputOptions{}; }

    // Runs the timer of the id once, as the frame does when it is due.
    bool fire(int id) {
        auto it = timers.find(id);
        if (it == timers.end()) return false;
        auto proc = std::move(it->second.second);
        timers.erase(it);
        proc();
        return true;
    }

    std::map<int, std::pair<int, std::function<void()>>> timers;
    std::string button;
};

TEST_F(MidiDeviceRecordingTest, RecordStartsTheRecordingWithItsPollTimerAndRecordAgainStopsIt) {
    EXPECT_EQ(midiDeviceRecordingState().deviceTable.devices.size(), 2u);
    ASSERT_EQ(toggleRecording(false), 0) << (ui.texts().empty() ? "" : ui.texts().front());
    EXPECT_TRUE(inputFeedState().midiDeviceRecording);
    EXPECT_TRUE(isAudioInputBusy());
    EXPECT_EQ(button, loadResString(217));
    ASSERT_EQ(timers.count(kMidiPollTimer), 1u);
    EXPECT_EQ(timers[kMidiPollTimer].first, 200);
    // Each poll arms the next.
    keyboard->play(0x90, 60, 100, 0.1);
    keyboard->setTime(0.2);
    ASSERT_TRUE(fire(kMidiPollTimer));
    EXPECT_EQ(timers.count(kMidiPollTimer), 1u);
    EXPECT_EQ(trackRecord(0).noteCount, 1u);
    // Without an echo port no polling thread runs.
    EXPECT_FALSE(midiPollingThreadRunning());

    // What is played after the last poll is taken in by the stop.
    keyboard->play(0x80, 60, 0, 0.3);
    keyboard->play(0x90, 62, 100, 0.35);
    keyboard->setTime(0.4);
    ASSERT_EQ(toggleRecording(false), 0);
    EXPECT_FALSE(inputFeedState().midiDeviceRecording);
    EXPECT_FALSE(isAudioInputBusy());
    EXPECT_EQ(timers.count(kMidiPollTimer), 0u);
    EXPECT_EQ(button, loadResString(194));
    ASSERT_EQ(trackRecord(0).noteCount, 2u);
    EXPECT_NEAR(trackRecord(0).notes[0].end, 0.3, 1e-6);
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(MidiDeviceRecordingTest, WithTheMetronomeTheRecordingCountsInAndRecordDuringTheCountInCancelsIt) {
    trackDocument().metronomeState = 2;
    double countIn = 0.0;
    liveMidiServices().startCountIn = [&](bool, int timerId, std::function<void()> proc) {
        timers[timerId] = {2000, std::move(proc)};
        countIn = 2.0;
        return countIn;
    };
    ASSERT_EQ(toggleRecording(false), 0);
    EXPECT_TRUE(recordingState().midiCountInPending);
    EXPECT_FALSE(inputFeedState().midiDeviceRecording);
    EXPECT_TRUE(isAudioInputBusy());
    ASSERT_EQ(timers.count(kMidiCountInTimer), 1u);
    // What is played during the count-in is not recorded.
    keyboard->play(0x90, 48, 100, 0.5);
    keyboard->setTime(2.0);
    ASSERT_TRUE(fire(kMidiCountInTimer));
    EXPECT_FALSE(recordingState().midiCountInPending);
    EXPECT_TRUE(inputFeedState().midiDeviceRecording);
    keyboard->play(0x90, 60, 100, 2.1);
    keyboard->setTime(2.2);
    ASSERT_TRUE(fire(kMidiPollTimer));
    ASSERT_EQ(trackRecord(0).noteCount, 1u);
    EXPECT_EQ(trackRecord(0).notes[0].chordEntries[0].pitch, 60);
    EXPECT_NEAR(trackRecord(0).notes[0].start, 0.1, 1e-6);
    ASSERT_EQ(toggleRecording(false), 0);

    // Record again during the next count-in: it is cancelled, nothing records.
    ASSERT_EQ(toggleRecording(false), 0);
    ASSERT_TRUE(recordingState().midiCountInPending);
    ASSERT_EQ(toggleRecording(false), 0);
    EXPECT_FALSE(recordingState().midiCountInPending);
    EXPECT_FALSE(inputFeedState().midiDeviceRecording);
    EXPECT_EQ(timers.count(kMidiCountInTimer), 0u);
    EXPECT_FALSE(isAudioInputBusy());
    EXPECT_EQ(trackRecord(0).noteCount, 1u);
}

TEST_F(MidiDeviceRecordingTest, ADeviceThatCannotBeUsedRefusesTheRecordingWithTheControllersErrorAndItsMessage) {
    trackAudioSettings().midiRecordingDevice = 1;  // "Other keyboard": it cannot be opened
    EXPECT_EQ(toggleRecording(false), 1);
    EXPECT_FALSE(inputFeedState().midiDeviceRecording);
    EXPECT_FALSE(isAudioInputBusy());
    ASSERT_EQ(ui.boxes().size(), 2u);
    EXPECT_NE(ui.boxes()[0].text.find("does not exist"), std::string::npos) << ui.boxes()[0].text;
    EXPECT_EQ(ui.boxes()[1].text, loadResString(11506));
    EXPECT_TRUE(timers.empty());
}

TEST_F(MidiDeviceRecordingTest, ABarTheRhythmCannotNotateEndsTheRecordingWithItsMessage) {
    trackDocumentServices().recalculateRhythmFromNote = [](TrackRecord&, std::uint32_t, std::uint32_t) {
        TrackRecord& t = trackRecord(0);
        t.barCount = 1;
        t.barEndTimes[0] = 2.0f;
        t.barFitValues[0] = -2.0;  // too many voices
        return -1;
    };
    ASSERT_EQ(toggleRecording(false), 0);
    keyboard->play(0x90, 60, 100, 0.1);
    keyboard->setTime(0.2);
    ASSERT_TRUE(fire(kMidiPollTimer));
    EXPECT_FALSE(inputFeedState().midiDeviceRecording);
    EXPECT_EQ(timers.count(kMidiPollTimer), 0u);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].text, loadResString(11561));
    EXPECT_EQ(trackRecord(0).noteCount, 1u);
}

TEST_F(MidiDeviceRecordingTest, WithAnEchoPortTheKeyboardIsEchoedAsItIsPlayed) {
    ASSERT_EQ(createEchoPort(), 0);
    ASSERT_EQ(toggleRecording(false), 0);
    EXPECT_TRUE(midiPollingThreadRunning());
    // The polling thread sends each note the moment it arrives, before any
    // poll of the recording.
    keyboard->play(0x90, 60, 100, 0.1);
    keyboard->play(0x80, 60, 64, 0.2);
    keyboard->play(0xB0, 64, 127, 0.25);  // not a note: not echoed
    keyboard->play(0x93, 67, 90, 0.3);
    EXPECT_EQ(sentAfter(3), (std::vector<std::vector<std::uint8_t>>{{0x90, 60, 100}, {0x80, 60, 64}, {0x93, 67, 90}}));
    ASSERT_EQ(toggleRecording(false), 0);
    EXPECT_FALSE(midiPollingThreadRunning());
    // The stop took the notes in.
    EXPECT_EQ(trackRecord(0).noteCount, 2u);
    std::lock_guard<std::mutex> lock(output->mutex);
    EXPECT_EQ(output->sent.size(), 3u);
}

TEST_F(MidiDeviceRecordingTest, TheTrayTimerStartsARecordingWhenTheClientRecordsAndGivesUpThePortWhenItCannot) {
    // The MIDI-input mode with a client recording on the program's port, and
    // no capture device: the recording is refused, the port goes and the
    // tray says why.
    ASSERT_EQ(createEchoPort(), 0);
    InputAssistantState& modes = inputAssistantState();
    modes.midiInputActive = true;
    output->recording = true;
    std::vector<std::string> balloons;
    liveMidiServices().showTrayBalloon = [&](const std::string& text, const std::string& caption, int seconds) {
        balloons.push_back(caption + "|" + text + "|" + std::to_string(seconds));
    };
    startInputAssistantTimer();
    ASSERT_EQ(timers.count(kInputAssistantTimer), 1u);
    EXPECT_EQ(timers[kInputAssistantTimer].first, 10);
    ASSERT_TRUE(fire(kInputAssistantTimer));
    EXPECT_FALSE(inputFeedState().captureActive);
    EXPECT_FALSE(isEchoPortPresent());
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0], "Quillmark Cantorixon|" + loadResString(10478) + "|20");
    // The timer goes on while the mode lasts; with no port nothing happens.
    ASSERT_EQ(timers.count(kInputAssistantTimer), 1u);
    ASSERT_TRUE(fire(kInputAssistantTimer));
    EXPECT_EQ(balloons.size(), 1u);
    modes.midiInputActive = false;
    ASSERT_TRUE(fire(kInputAssistantTimer));
    EXPECT_EQ(timers.count(kInputAssistantTimer), 0u);
}

}  // namespace
}  // namespace cx::test
