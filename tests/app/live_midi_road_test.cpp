// Recording from a MIDI keyboard on the program's own composition: a melody
// played on a keyboard becomes the track's notes, its bars follow the set
// tempo and every note is echoed on the program's MIDI port as it is
// played; a keyboard unplugged mid-recording ends the recording and keeps
// what was played; the echo of the MIDI-input mode plays the recognised
// notes on the port. With a MIDI sequencer on the machine the program lists
// a program's virtual port among its devices and records from it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "common/app_state.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "app/service_composition.h"
#include "engine/notes/recognition_hooks.h"
#include "platform/midi/fake_midi_in_port.h"
#include "platform/midi/fake_midi_port.h"
#include "platform/midi/midi_in_port.h"
#include "playback/live_midi_output.h"
#include "playback/live_port_session.h"
#include "tests/app/frame_fixture.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_services.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A played note: key, velocity, on and off (seconds from the start).
struct Played {
    int key;
    int velocity;
    double on;
    double off;
};

// Passes everything the program's port sends to a port the test keeps.
struct Forwarder final : midi::MidiOutPort {
    explicit Forwarder(std::shared_ptr<midi::MidiOutPort> p) : to(std::move(p)) {}
    midi::MidiPortInfo info() const override { return to->info(); }
    bool send(const uint8_t* bytes, size_t length) override { return to->send(bytes, length); }
    std::shared_ptr<midi::MidiOutPort> to;
};

bool isNoteOn(const midi::RecordedMidiMessage& m) {
    return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0;
}

class LiveMidiRoad : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
        appState().dataFolder = dataDir();
        fs::create_directories(appState().makerAppDataFolder / "Quillmark Shared");
        resetDocument();
        composeRoadServices(renderUnderTest());
        setTimeCsSource([this] { return clockCs; });
        // The program's own port is a fake that hears the echo.
        output = std::make_shared<midi::FakeMidiPort>("Echo listener");
        setVirtualMidiPortOpener([this](const std::string&, midi::MidiStatus* status, std::string*) {
            if (status) *status = midi::MidiStatus::Ok;
            return std::unique_ptr<midi::MidiOutPort>(new Forwarder(output));
        });
        // The machine's MIDI inputs: the test's keyboard and the program's
        // own port, which the program leaves out of its list.
        keyboard = std::make_shared<midi::FakeMidiInPort>("Test keyboard");
        setMidiInputPortSource({
            [this](std::size_t) {
                std::vector<midi::MidiPortInfo> list = {
                    {"fake:own", "Quillmark Cantorixon:Quillmark Cantorixon 129:0", midi::MidiPortKind::Virtual}};
                if (keyboard->connected()) list.push_back(keyboard->info());
                return list;
            },
            [this](const std::string& id, midi::MidiStatus* status, std::string* error) -> std::shared_ptr<midi::MidiInPort> {
                if (id != keyboard->info().id || !keyboard->connected()) {
                    if (status) *status = midi::MidiStatus::PortNotFound;
                    if (error) *error = "The MIDI port " + id + " does not exist.";
                    return nullptr;
                }
                if (status) *status = midi::MidiStatus::Ok;
                return keyboard;
            },
        });
        // A fixed tempo of 100 in 4/4, no count-in.
        trackDocument().metronomeState = 0;
        documentTiming().timeSignature = {100, 4, 4};
        trackAudioSettings().useMidiRecordingDevice = true;
        trackAudioSettings().midiRecordingDevice = 0;
    }
    void TearDown() override {
        releaseMidiInput();
        resetLiveEchoState();
        setMidiInputPortSource({});
        setVirtualMidiPortOpener(nullptr);
        resetLivePortSession();
        setTimeCsSource({});
        resetDocument();
        FrameTest::TearDown();
    }
    static void resetDocument() {
        resetTrackDocument();
        resetProjectDocument();
        resetInputFeedState();
        resetRecordingState();
        resetTrackAudioSettings();
        resetDocumentTiming();
    }

    // The module's start-up as the program runs it: the devices are listed
    // and the echo port is made.
    static void startModule() {
        ASSERT_EQ(trackAudioModuleServices().enumerateMidiInputDevices(), 1);
        ASSERT_EQ(createEchoPort(), 0);
    }

    // Plays the notes on the keyboard, the poll running every 200 ms of the
    // keyboard's clock, up to the time given.
    void play(const std::vector<Played>& notes, double until) {
        struct Event {
            double time;
            std::uint8_t status, key, velocity;
        };
        std::vector<Event> events;
        for (const Played& p : notes) {
            events.push_back({p.on, 0x90, static_cast<std::uint8_t>(p.key), static_cast<std::uint8_t>(p.velocity)});
            events.push_back({p.off, 0x80, static_cast<std::uint8_t>(p.key), 64});
        }
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
        std::size_t next = 0;
        for (double t = played + 0.2; t <= until + 1e-9 && inputFeedState().midiDeviceRecording; t += 0.2) {
            while (next < events.size() && events[next].time <= t) {
                keyboard->play(events[next].status, events[next].key, events[next].velocity, events[next].time);
                ++next;
            }
            keyboard->setTime(t);
            clockCs += 20;
            pollMidiDeviceTimer();
            played = t;
        }
    }

    // Waits for the echo thread to have sent count messages.
    bool echoed(std::size_t count) const { return output->waitForCount(count, 5s); }

    std::int64_t clockCs = 100000;
    double played = 0.0;
    std::shared_ptr<midi::FakeMidiPort> output;
    std::shared_ptr<midi::FakeMidiInPort> keyboard;
};

// Four bars of a melody at 100 beats a minute (a beat is 0.6 s): quarters,
// two eighths, a half; the bar lines fall every 2.4 s.
const std::vector<Played> kMelody = {
    {60, 90, 0.0, 0.55},  {62, 80, 0.6, 1.15},  {64, 85, 1.2, 1.75},  {65, 70, 1.8, 2.35},
    {67, 90, 2.4, 2.95},  {69, 80, 3.0, 3.25},  {71, 80, 3.3, 3.55},  {72, 95, 3.6, 4.75},
    {71, 80, 4.8, 5.35},  {69, 80, 5.4, 5.95},  {67, 80, 6.0, 6.55},  {65, 80, 6.6, 7.15},
    {64, 90, 7.2, 7.75},  {62, 80, 7.8, 8.35},  {60, 100, 8.4, 9.55},
};

TEST_F(LiveMidiRoad, APlayedMelodyBecomesTheTracksNotesInBarsOfTheSetTempoAndIsEchoedAsPlayed) {
    startModule();
    const auto& devices = midiDeviceRecordingState().deviceTable.devices;
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Test keyboard");

    ASSERT_EQ(toggleRecording(true), 0) << (bridge.texts().empty() ? "" : bridge.texts().front());
    ASSERT_TRUE(inputFeedState().midiDeviceRecording);
    EXPECT_TRUE(isAudioInputBusy());
    EXPECT_TRUE(midiPollingThreadRunning());
    play(kMelody, 10.0);

    // Every note went out on the program's port as it was played, in order.
    ASSERT_TRUE(echoed(2 * kMelody.size())) << output->messages().size() << " messages";
    const auto messages = output->messages();
    ASSERT_EQ(messages.size(), 2 * kMelody.size());
    std::size_t on = 0;
    for (const auto& m : messages) {
        if (!isNoteOn(m)) continue;
        ASSERT_LT(on, kMelody.size());
        EXPECT_EQ(m.bytes[1], kMelody[on].key) << "note-on " << on;
        EXPECT_EQ(m.bytes[2], kMelody[on].velocity) << "note-on " << on;
        ++on;
    }
    EXPECT_EQ(on, kMelody.size());

    ASSERT_EQ(toggleRecording(false), 0);
    EXPECT_FALSE(inputFeedState().midiDeviceRecording);
    EXPECT_FALSE(isAudioInputBusy());
    EXPECT_FALSE(midiPollingThreadRunning());

    // The notes, each within one block of where it was played.
    const TrackRecord& t = currentTrackRecord();
    ASSERT_GT(t.blockDuration, 0.0);
    const double block = t.blockDuration;
    ASSERT_EQ(t.noteCount, kMelody.size());
    for (std::size_t i = 0; i < kMelody.size(); ++i) {
        const NoteRecord& n = t.notes[i];
        EXPECT_EQ(n.chordEntryCount, 1) << "note " << i;
        EXPECT_EQ(n.chordEntries[0].pitch, kMelody[i].key) << "note " << i;
        EXPECT_NEAR(n.soundStart, kMelody[i].on, block) << "note " << i;
        EXPECT_NEAR(n.soundEnd, kMelody[i].off, block) << "note " << i;
    }
    // The track's audio reaches beyond the last note.
    EXPECT_GE(t.blockCount * block, kMelody.back().off);

    // Bars of four beats at 100 from the first note: 2.4 s each.
    ASSERT_GE(t.barCount, 4u);
    EXPECT_NEAR(t.firstBarTime, 0.0, block);
    for (std::uint32_t b = 0; b < 4; ++b) EXPECT_NEAR(t.barEndTimes[b], 2.4 * (b + 1), 2 * block) << "barline " << b;
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
}

TEST_F(LiveMidiRoad, AKeyboardUnpluggedMidRecordingEndsItAndKeepsWhatWasPlayed) {
    startModule();
    ASSERT_EQ(toggleRecording(true), 0);
    // Two notes, and a third held down when the cable comes out.
    play({{60, 90, 0.0, 0.5}, {64, 90, 0.6, 1.1}}, 1.2);
    keyboard->play(0x90, 67, 90, 1.3);
    keyboard->setTime(1.4);
    keyboard->unplug();
    // Nothing played after it goes arrives.
    keyboard->play(0x90, 72, 90, 1.5);
    clockCs += 20;
    pollMidiDeviceTimer();

    // The recording has ended as a stop would end it.
    EXPECT_FALSE(inputFeedState().midiDeviceRecording);
    EXPECT_FALSE(isAudioInputBusy());
    EXPECT_FALSE(midiPollingThreadRunning());
    // The user is told why.
    ASSERT_EQ(bridge.boxes().size(), 1u);
    EXPECT_NE(bridge.boxes()[0].text.find("no longer connected"), std::string::npos) << bridge.boxes()[0].text;

    // The notes played before stay, the held one up to the last time seen.
    const TrackRecord& t = currentTrackRecord();
    const double block = t.blockDuration;
    ASSERT_EQ(t.noteCount, 3u);
    EXPECT_EQ(t.notes[0].chordEntries[0].pitch, 60);
    EXPECT_EQ(t.notes[1].chordEntries[0].pitch, 64);
    EXPECT_EQ(t.notes[2].chordEntries[0].pitch, 67);
    EXPECT_NEAR(t.notes[1].soundEnd, 1.1, block);
    EXPECT_NEAR(t.notes[2].soundStart, 1.3, block);
    // A note lasts at least 0.15 s.
    EXPECT_NEAR(t.notes[2].soundEnd, 1.45, block);
    // The echo heard the three note-ons and the two note-offs.
    ASSERT_TRUE(echoed(5));
    EXPECT_EQ(output->messages().size(), 5u);

    // A new recording can be asked for: the device is gone, so it is refused
    // with the program's message and nothing records.
    bridge.clear();
    EXPECT_EQ(toggleRecording(false), 1);
    EXPECT_FALSE(inputFeedState().midiDeviceRecording);
    EXPECT_TRUE(bridge.sawText(loadResString(11506)));
}

TEST_F(LiveMidiRoad, TheNoteOrderMovesTheNotesOfAChordAndTheHeldKeysStillGrowTheirOwnNotes) {
    startModule();
    ASSERT_EQ(toggleRecording(true), 0);
    // C and E struck together, E let go first: the note order puts E's
    // shorter note first while C is still held.
    play({{60, 90, 0.1, 1.0}, {64, 90, 0.1, 0.3}, {67, 90, 1.2, 1.5}}, 1.6);
    ASSERT_EQ(toggleRecording(false), 0);
    const TrackRecord& t = currentTrackRecord();
    const double block = t.blockDuration;
    ASSERT_EQ(t.noteCount, 3u);
    EXPECT_EQ(t.notes[0].chordEntries[0].pitch, 64);
    EXPECT_NEAR(t.notes[0].soundEnd, 0.3, block);
    EXPECT_EQ(t.notes[1].chordEntries[0].pitch, 60);
    EXPECT_NEAR(t.notes[1].soundEnd, 1.0, block);
    EXPECT_EQ(t.notes[2].chordEntries[0].pitch, 67);
    EXPECT_NEAR(t.notes[2].soundEnd, 1.5, block);
}

TEST_F(LiveMidiRoad, TheMidiInputModeEchoesRecognisedNotesOnTheProgramsPort) {
    startModule();
    // The tray's MIDI-input mode with the main window closed, a client that
    // records on the program's port, and a track of two recognised notes.
    InputAssistantState& modes = inputAssistantState();
    modes.midiInputActive = true;
    modes.mainWindowOpen = false;
    setLivePortSession({true, true});
    trackAudioSettings().midiDriverLatency = 2.0;
    CXAddTrack(0, true, false);
    ASSERT_EQ(trackDocument().trackCount, 1u);
    TrackRecord& t = trackRecord(0);
    t.blockDuration = 0.02;
    t.blockCount = 500;
    for (const auto& [key, start, end] : {std::tuple{60, 1.0f, 1.5f}, std::tuple{67, 1.6f, 2.0f}}) {
        ASSERT_TRUE(CXAddNote(0));
        NoteRecord& n = t.notes[t.noteCount - 1];
        n.start = start;
        n.end = end;
        n.chordEntryCount = 1;
        n.chordEntries[0].pitch = static_cast<std::uint8_t>(key);
    }
    // The input started at the present clock: song time runs from 0 less
    // the driver's latency.
    waveFeedState().songTimeOrigin = clockCs / 100.0;
    groupPipelineHooks().scheduleLiveNoteEcho(0);
    ASSERT_EQ(liveEchoState().schedule.size(), 2u);

    // The polling thread's looks, at the times of an injected clock.
    std::vector<std::vector<std::uint8_t>> sent;
    auto lookAt = [&](double songTime) {
        clockCs = static_cast<std::int64_t>(std::lround((songTime + 2.0) * 100.0)) + 100000;
        std::lock_guard<std::mutex> lock(noteEchoMutex());
        playEchoSchedule(echoSongTime());
    };
    lookAt(0.9);
    EXPECT_TRUE(output->messages().empty());
    lookAt(1.0);
    lookAt(1.2);
    lookAt(1.55);
    lookAt(1.65);
    lookAt(2.05);
    for (const auto& m : output->messages()) sent.push_back(m.bytes);
    const std::vector<std::vector<std::uint8_t>> expected = {
        {0x90, 60, 72}, {0x90, 60, 0}, {0x90, 67, 72}, {0x90, 67, 0}};
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(liveEchoState().schedule.empty());
    EXPECT_EQ(liveEchoState().lateNoteCount, 0);
}

// Fast even runs played without the metronome: the first bar is guessed
// from the first note alone, so each analysis of the recording lays the
// barlines again; a run of sixteenths must not be cut short as a bar of too
// many notes, and the bars end up four beats of the played tempo long.
TEST_F(LiveMidiRoad, FastEvenRunsAreRecordedInBarsOfThePlayedTempo) {
    struct Case {
        const char* name;
        double step;    // seconds from one note to the next
        double held;    // share of the step the key is held
        double barLen;  // four beats of the played tempo
    };
    for (const Case c : {Case{"sixteenths at 100, detached", 0.15, 0.5, 2.4},
                         Case{"sixteenths at 100, legato", 0.15, 0.98, 2.4},
                         Case{"eighths at 100", 0.3, 0.9, 2.4}}) {
        SCOPED_TRACE(c.name);
        startModule();
        ASSERT_EQ(toggleRecording(true), 0);
        // The keyboard's clock goes on from the case before.
        const double t0 = played + 0.1;
        std::vector<Played> notes;
        for (int i = 0; i < 48; ++i)
            notes.push_back({60 + i % 5, 90, t0 + i * c.step, t0 + (i + c.held) * c.step});
        play(notes, notes.back().off + 0.5);
        ASSERT_TRUE(inputFeedState().midiDeviceRecording) << (bridge.texts().empty() ? "" : bridge.texts().front());
        ASSERT_EQ(toggleRecording(false), 0);
        EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
        const TrackRecord& t = currentTrackRecord();
        EXPECT_EQ(t.noteCount, notes.size());
        ASSERT_GE(t.barCount, 2u);
        EXPECT_NEAR(t.barEndTimes[0] - t.firstBarTime, c.barLen, 0.05);
        EXPECT_NEAR(t.barEndTimes[1] - t.barEndTimes[0], c.barLen, 0.05);
        for (std::uint32_t b = 0; b < t.barCount; ++b) EXPECT_GE(t.barFitValues[b], 0.0) << "bar " << b;
    }
}

// With the machine's MIDI sequencer: a program's virtual port is listed
// among the devices and what that program plays becomes the track's notes.
TEST_F(LiveMidiRoad, WithASequencerTheProgramListsAVirtualPortAndRecordsFromIt) {
    if (!midi::midiSequencerAvailable())
        GTEST_SKIP() << "This machine has no ALSA MIDI sequencer (/dev/snd/seq), so no test client can offer "
                        "a virtual port to record from";
    setMidiInputPortSource({});
    const std::string name = "Cantorixon Test Keyboard";
    midi::MidiStatus status = midi::MidiStatus::Ok;
    std::string error;
    std::unique_ptr<midi::MidiOutPort> client = midi::openVirtualMidiOutPort(name, &status, &error);
    ASSERT_TRUE(client) << error;

    ASSERT_GE(trackAudioModuleServices().enumerateMidiInputDevices(), 1);
    const auto& devices = midiDeviceRecordingState().deviceTable.devices;
    int index = -1;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_NE(devices[i].name.rfind("Quillmark Cantorixon", 0), 0u) << "the program's own port is listed";
        if (devices[i].name.rfind(name, 0) == 0) index = static_cast<int>(i);
    }
    ASSERT_GE(index, 0) << "the test client's port is not listed";
    trackAudioSettings().midiRecordingDevice = index;

    ASSERT_EQ(toggleRecording(true), 0);
    ASSERT_TRUE(inputFeedState().midiDeviceRecording);
    const std::vector<int> keys = {60, 64, 67};
    for (int key : keys) {
        ASSERT_TRUE(client->sendMessage(0x90, static_cast<std::uint8_t>(key), 100));
        ASSERT_TRUE(client->sendMessage(0x80, static_cast<std::uint8_t>(key), 0));
    }
    // The poll takes what has arrived; the sequencer delivers on its own
    // thread, so the test polls until all six messages are in.
    for (int i = 0; i < 500 && currentTrackRecord().noteCount < keys.size(); ++i) {
        MIDILivePortCntrl* c = midiDeviceRecordingState().midiInputController.get();
        ASSERT_NE(c, nullptr);
        c->waitForEvents(10ms);
        clockCs += 1;
        pollMidiDeviceTimer();
    }
    ASSERT_EQ(toggleRecording(false), 0);
    const TrackRecord& t = currentTrackRecord();
    ASSERT_EQ(t.noteCount, keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(t.notes[i].chordEntries[0].pitch, keys[i]);
}

}  // namespace
}  // namespace cx::test
