// Recording a MIDI keyboard in the running program: the module's start-up
// lists the keyboard and makes the program's MIDI port, Record New Track
// starts the recording with the frame's 200 ms poll timer, each poll takes
// the played notes into the track and the keyboard is heard on the port,
// and Record stops it. At shutdown the keyboard's port is let go.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <memory>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "ui/interface/button_bar_widget.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "app/main_frame.h"
#include "app/program.h"
#include "platform/disk_space.h"
#include "platform/midi/fake_midi_in_port.h"
#include "platform/midi/fake_midi_port.h"
#include "playback/live_midi_output.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_midi_input.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRecordNewTrack = 42120;
constexpr int kRecord = 42234;

// The opener must hand over a unique_ptr, yet the test still has to read the sent messages
// afterwards. This wrapper is what the receiver owns and may destroy, while the shared_ptr keeps
// the fake port alive for the fixture.
struct Forwarder final : midi::MidiOutPort {
    explicit Forwarder(std::shared_ptr<midi::MidiOutPort> p) : to(std::move(p)) {}
    midi::MidiPortInfo info() const override { return to->info(); }
    bool send(const uint8_t* bytes, size_t length) override { return to->send(bytes, length); }
    std::shared_ptr<midi::MidiOutPort> to;
};

// Swaps the free space, clock and MIDI sources for fakes before a Program exists, so its start-up
// already sees them. The fakes belong to the fixture and outlive each Program, which is local to
// runProgram.
class ProgramMidiRecording : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetInputAssistantState();
        // 1 << 33 bytes is 8 GiB, reported for every path, so the real disk has no say in the
        // result.
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 33); });
        setTimeCsSource([this] { return clockCs; });
        output = std::make_shared<midi::FakeMidiPort>("Echo listener");
        setVirtualMidiPortOpener([this](const std::string&, midi::MidiStatus* status, std::string*) {
            if (status) *status = midi::MidiStatus::Ok;
            return std::unique_ptr<midi::MidiOutPort>(new Forwarder(output));
        });
        keyboard = std::make_shared<midi::FakeMidiInPort>("Stage piano");
        // The first function lists the keyboard and the second opens it. Listing leaves `opened`
        // alone, so the counter shows opens only.
        setMidiInputPortSource({
            [this](std::size_t) { return std::vector<midi::MidiPortInfo>{keyboard->info()}; },
            [this](const std::string&, midi::MidiStatus*, std::string*) -> std::shared_ptr<midi::MidiInPort> {
                ++opened;
                return keyboard;
            },
        });
    }
    void TearDown() override {
        // The installed lambdas capture this fixture, so they must be taken out before it is
        // destroyed.
        setMidiInputPortSource({});
        setVirtualMidiPortOpener(nullptr);
        setTimeCsSource({});
        setFreeSpaceQuery(nullptr);
        resetAppState();
    }

    // Program takes its hooks when constructed, before its address is known, so loopStarted
    // captures `running` by reference and reads it only once the loop runs. A failed ASSERT in the
    // scenario returns from the scenario alone, so the quit flag is still set and the run can end.
    void runProgram(const std::function<void(MainFrame&)>& scenario) {
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        hooks.loopStarted = [&] {
            scenario(*running->mainFrame());
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
    }

    // Gives the label only if it is one of the four listed strings. Any other label gives an empty
    // string, so a comparison with the expected text fails.
    static std::string recordButtonText(MainFrame& frame) {
        const std::string text = frame.mainToolbar()->buttonLabel(4096).toStdString();
        for (int id : {194, 222, 217, 218})
            if (text == loadResString(id)) return text;
        return {};
    }

    test::TempHome home;
    test::RecordingUiBridge bridge;
    std::shared_ptr<midi::FakeMidiPort> output;
    std::shared_ptr<midi::FakeMidiInPort> keyboard;
    std::int64_t clockCs = 100000;
    int opened = 0;
};

TEST_F(ProgramMidiRecording, RecordNewTrackRecordsTheKeyboardPolledByTheFramesTimer) {
    runProgram([&](MainFrame& frame) {
        // The start-up listed the keyboard and made the program's port.
        const auto& devices = midiDeviceRecordingState().deviceTable.devices;
        // ASSERT rather than EXPECT, since the next line reads devices[0].
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].name, "Stage piano");
        EXPECT_TRUE(isEchoPortPresent());
        trackAudioSettings().useMidiRecordingDevice = true;
        trackAudioSettings().midiRecordingDevice = 0;
        trackDocument().metronomeState = 0;

        ASSERT_TRUE(frame.sendCommand(kRecordNewTrack));
        ASSERT_TRUE(inputFeedState().midiDeviceRecording) << (bridge.texts().empty() ? "" : bridge.texts().front());
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(recordButtonText(frame), loadResString(217));
        QTimer* poll = frame.runningFrameTimer(kMidiPollTimer);
        ASSERT_NE(poll, nullptr);
        EXPECT_EQ(poll->interval(), 200);

        // A chord and a note; the timer's time comes twice.
        keyboard->play(0x90, 60, 100, 0.1);
        // 0x90 is note on and 0x80 note off, followed by pitch, velocity and time. Pitches 60 and
        // 64 share the start 0.1, and the track's count is 2 after the first poll.
        keyboard->play(0x90, 64, 100, 0.1);
        keyboard->play(0x80, 60, 0, 0.5);
        keyboard->play(0x80, 64, 0, 0.5);
        keyboard->setTime(0.2);
        // Emits the timer's signal at once instead of waiting 200 ms, so the poll happens at a
        // known point between the played notes.
        QMetaObject::invokeMethod(poll, "timeout", Qt::DirectConnection);
        EXPECT_EQ(currentTrackRecord().noteCount, 2u);
        // Looked up again rather than reusing the old pointer, which also checks that polling goes
        // on after the first poll.
        poll = frame.runningFrameTimer(kMidiPollTimer);
        ASSERT_NE(poll, nullptr);
        keyboard->play(0x90, 67, 100, 0.6);
        keyboard->play(0x80, 67, 0, 0.9);
        keyboard->setTime(1.0);
        QMetaObject::invokeMethod(poll, "timeout", Qt::DirectConnection);
        // Three keys with one note on and one note off each make 6 messages. The wait allows up to
        // 5 seconds for them to arrive.
        EXPECT_TRUE(output->waitForCount(6, 5s));

        ASSERT_TRUE(frame.sendCommand(kRecord));
        EXPECT_FALSE(inputFeedState().midiDeviceRecording);
        EXPECT_EQ(frame.runningFrameTimer(kMidiPollTimer), nullptr);
        EXPECT_EQ(recordButtonText(frame), loadResString(194));
        const TrackRecord& t = currentTrackRecord();
        ASSERT_EQ(t.noteCount, 3u);
        EXPECT_EQ(t.notes[2].chordEntries[0].pitch, 67);
        // Still 6 after the stop, so stopping sent nothing more to the port.
        EXPECT_EQ(output->messages().size(), 6u);
    });
    // The program let its MIDI inputs go at shutdown.
    EXPECT_EQ(midiDeviceRecordingState().midiInputController, nullptr);
    // runProgram has returned and its Program is destroyed, so this reads the state left behind
    // after shutdown.
    EXPECT_FALSE(isEchoPortPresent());
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
}

}  // namespace
}  // namespace cx
