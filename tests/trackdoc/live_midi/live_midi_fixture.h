// A track document with one track on a 10 ms block grid, a keyboard the test
// plays (the machine's only MIDI input besides the program's own port), and
// every state of the MIDI inputs put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/common/ui_clock.h"
#include "platform/midi/fake_midi_in_port.h"
#include "tests/trackdoc/track_document_fixture.h"
#include "trackdoc/live_midi_input.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx::test {

// Tests drive the MIDI input code from both ends without real devices: they play on a fake
// keyboard and read what went out from a shared log. SetUp installs a clock, a port source and an
// output port factory that call back into the fixture, then adds the one track. TearDown takes the
// clock and port source out again before the fixture is destroyed. Messages may be sent from
// another thread, so tests read them through sentAfter, which waits under the log's mutex.
constexpr double kBlock = 0.01;

// A stand-in for the program's MIDI output port: records what it is sent.
class FakeOutputPort : public LiveMidiOutputPort {
public:
    // Kept apart from the port because the port belongs to whoever called the factory. The test
    // can still read the log, or switch the port to refusing, without holding the port itself.
    struct Log {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::vector<std::uint8_t>> sent;
        bool recording = false;
        bool activates = true;
        bool sends = true;
    };
    explicit FakeOutputPort(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    int ActivatePort() override { return log_->activates ? 1 : 0; }
    int IsRecording() override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        return log_->recording ? 1 : 0;
    }
    // Copies three bytes whatever the message's kind, so the caller must pass at least three. A
    // refused message returns 0 and leaves no entry in the log.
    int SendMidiMsg(const std::uint8_t* m) override {
        {
            std::lock_guard<std::mutex> lock(log_->mutex);
            if (!log_->sends) return 0;
            log_->sent.push_back({m[0], m[1], m[2]});
        }
        // Notified after the lock is released, so that a woken sentAfter can take the mutex at
        // once.
        log_->cv.notify_all();
        return 1;
    }
    std::string GetErrorText() const override { return "FakeOutputPort::SendMidiMsg refused"; }

private:
    std::shared_ptr<Log> log_;
};

class LiveMidiTest : public TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        // Must come before the fakes are installed, since it also clears the port source.
        resetMidiState();
        setTimeCsSource([this] { return clockCs; });
        keyboard = std::make_shared<midi::FakeMidiInPort>("Test keyboard");
        setMidiInputPortSource({
            [this](std::size_t maxEntries) {
                std::vector<midi::MidiPortInfo> list = {
                    {"fake:own", "Quillmark Cantorixon:Quillmark Cantorixon 129:0", midi::MidiPortKind::Virtual},
                    keyboard->info(),
                    {"fake:other", "Other keyboard", midi::MidiPortKind::External}};
                // The order of the list matters here: a limit of 2 keeps the program's own port
                // and the test keyboard and drops "Other keyboard".
                if (list.size() > maxEntries) list.resize(maxEntries);
                return list;
            },
            [this](const std::string& id, midi::MidiStatus* status, std::string* error) -> std::shared_ptr<midi::MidiInPort> {
                // Only the test keyboard can be opened; "fake:other" is listed but is answered
                // with PortNotFound like an unknown id.
                if (id == keyboard->info().id) return keyboard;
                if (status) *status = midi::MidiStatus::PortNotFound;
                if (error) *error = "The MIDI port " + id + " does not exist.";
                return nullptr;
            },
        });
        output = std::make_shared<FakeOutputPort::Log>();
        liveMidiServices().createPortController = [this] { return std::make_unique<FakeOutputPort>(output); };
        CXAddTrack(0, false, false);
        ASSERT_EQ(trackDocument().trackCount, 1u);
        trackRecord(0).blockDuration = kBlock;
        trackRecord(0).blockSize = 512;
    }
    void TearDown() override {
        resetMidiState();
        setTimeCsSource({});
        TrackDocumentTest::TearDown();
    }
    static void resetMidiState() {
        releaseMidiInput();
        resetLiveEchoState();
        resetLiveMidiServices();
        resetRecordingServices();
        resetRecordingState();
        resetWaveFeedServices();
        resetTrackAudioSettings();
        setMidiInputPortSource({});
        waveFeedState().inputFirstNote = 0;
        waveFeedState().songTimeOrigin = 0.0;
    }

    // The sent messages once at least count have gone out (the polling
    // thread sends on its own time).
    std::vector<std::vector<std::uint8_t>> sentAfter(std::size_t count) {
        std::unique_lock<std::mutex> lock(output->mutex);
        // Gives up after five seconds and returns what is there, so the result can hold fewer than
        // count messages, or more.
        output->cv.wait_for(lock, std::chrono::seconds(5), [&] { return output->sent.size() >= count; });
        return output->sent;
    }

    // Stands still until a test changes it.
    std::int64_t clockCs = 100000;
    std::shared_ptr<midi::FakeMidiInPort> keyboard;
    std::shared_ptr<FakeOutputPort::Log> output;
};

}  // namespace cx::test
