// Echo latency of MIDI-device recording: a keyboard (the fake input port,
// stamped by the steady clock) plays a melody while the program records it, the
// 200 ms poll taking the notes into the track on the main thread as the
// frame's timer would; every note-on and note-off must reach the program's
// MIDI port (a fake port that notes each message's arrival) within 10 ms of
// its input event. Prints the latency figures and exits 1 when the target
// is missed.
//
//     live_midi_echo [events]     (default 300: 45 s of playing)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "render/render_state.h"
#include "common/app_state.h"
#include "app/service_composition.h"
#include "platform/midi/fake_midi_in_port.h"
#include "platform/midi/fake_midi_port.h"
#include "platform/thread_priority.h"
#include "platform/ui_bridge.h"
#include "playback/live_midi_output.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_midi_input.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackview/bars_and_tempo.h"

using namespace cx;
using Clock = std::chrono::steady_clock;

namespace {

double steadySeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

struct Forwarder final : midi::MidiOutPort {
    explicit Forwarder(std::shared_ptr<midi::MidiOutPort> p) : to(std::move(p)) {}
    midi::MidiPortInfo info() const override { return to->info(); }
    bool send(const uint8_t* bytes, size_t length) override { return to->send(bytes, length); }
    std::shared_ptr<midi::MidiOutPort> to;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    const int events = argc > 1 ? std::max(2, std::atoi(argv[1])) : 300;

    std::string pattern = (std::filesystem::temp_directory_path() / "cx-midi-echo-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) {
        std::fprintf(stderr, "live_midi_echo: cannot make a temporary folder\n");
        return 1;
    }
    const std::filesystem::path work = made;
    appState().makerAppDataFolder = work;
    std::filesystem::create_directories(work / "Quillmark Shared");
    ConsoleUiBridge console(kAnswerNo);
    setUiBridge(&console);
    // The tool's own drawing state, made once as the program makes its own.
    const auto rs = std::make_unique<RenderState>();
    composeRoadServices(*rs);
    setTimeSignature(4, 4);

    // The program's port hears the echo; the keyboard is the fake input.
    auto output = std::make_shared<midi::FakeMidiPort>("Echo listener");
    setVirtualMidiPortOpener([output](const std::string&, midi::MidiStatus* status, std::string*) {
        if (status) *status = midi::MidiStatus::Ok;
        return std::unique_ptr<midi::MidiOutPort>(new Forwarder(output));
    });
    auto keyboard = std::make_shared<midi::FakeMidiInPort>("Bench keyboard", &steadySeconds);
    setMidiInputPortSource({
        [keyboard](std::size_t) { return std::vector<midi::MidiPortInfo>{keyboard->info()}; },
        [keyboard](const std::string&, midi::MidiStatus*, std::string*) -> std::shared_ptr<midi::MidiInPort> {
            return keyboard;
        },
    });
    if (trackAudioModuleServices().enumerateMidiInputDevices() != 1 || createEchoPort() != 0) {
        std::fprintf(stderr, "live_midi_echo: the keyboard or the program's port could not be set up\n");
        return 1;
    }
    trackAudioSettings().useMidiRecordingDevice = true;
    trackAudioSettings().midiRecordingDevice = 0;
    TrackDocumentState& document = trackDocument();
    document.metronomeState = 0;
    document.timing.timeSignature = {100, 4, 4};
    if (toggleRecording(true) != 0 || !inputFeedState().midiDeviceRecording) {
        std::fprintf(stderr, "live_midi_echo: the recording did not start\n");
        return 1;
    }
    // Whether a thread (as the polling thread) gets the highest priority here.
    bool raised = false;
    std::thread([&] { raised = setCurrentThreadPriority(ThreadPriority::Highest); }).join();

    // The player: a melody of eighths at 100 beats a minute (0.3 s apart,
    // each held 0.25 s), each event stamped at the moment it is
    // played; the latency is from that stamp to the message's arrival at
    // the program's port.
    std::vector<double> playedAt;
    playedAt.reserve(static_cast<std::size_t>(events));
    std::atomic<bool> done{false};
    std::atomic<bool> recording{true};
    std::thread player([&] {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> keys(60, 72);
        const auto start = Clock::now();
        int key = 60;
        for (int i = 0; i < events && recording; ++i) {
            const int note = i / 2;
            const double at = note * 0.3 + (i % 2 == 0 ? 0.0 : 0.25);
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(at)));
            const double t = steadySeconds();
            playedAt.push_back(t);
            if (i % 2 == 0) {
                key = keys(random);
                keyboard->play(0x90, static_cast<std::uint8_t>(key), 90, t);
            } else {
                keyboard->play(0x80, static_cast<std::uint8_t>(key), 0, t);
            }
            output->waitForCount(static_cast<std::size_t>(i + 1), std::chrono::seconds(1));
        }
        done = true;
    });
    // The frame's 200 ms poll, with the rhythm analysis of each poll.
    std::vector<double> pollMs;
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto t0 = Clock::now();
        pollMidiDeviceTimer();
        pollMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        recording = inputFeedState().midiDeviceRecording;
    }
    player.join();
    const bool recordedToTheEnd = recording;
    toggleRecording(false);

    const auto messages = output->messages();
    std::vector<double> latencyMs;
    for (std::size_t i = 0; i < messages.size() && i < playedAt.size(); ++i) {
        const double arrived = std::chrono::duration<double>(messages[i].time.time_since_epoch()).count();
        latencyMs.push_back((arrived - playedAt[i]) * 1000.0);
    }
    double sum = 0.0;
    for (double v : latencyMs) sum += v;
    const double worst = latencyMs.empty() ? 0.0 : *std::max_element(latencyMs.begin(), latencyMs.end());
    std::printf("events played %d, echoed %zu, notes recorded %u\n", events, messages.size(),
                currentTrackRecord().noteCount);
    std::printf("polling thread at the highest priority: %s\n", raised ? "yes" : "no (not allowed here)");
    std::printf("echo latency ms: mean %.3f  p50 %.3f  p95 %.3f  p99 %.3f  max %.3f\n",
                latencyMs.empty() ? 0.0 : sum / static_cast<double>(latencyMs.size()), percentile(latencyMs, 0.5),
                percentile(latencyMs, 0.95), percentile(latencyMs, 0.99), worst);
    std::printf("poll (with rhythm analysis) ms: p50 %.3f  max %.3f over %zu polls\n", percentile(pollMs, 0.5),
                pollMs.empty() ? 0.0 : *std::max_element(pollMs.begin(), pollMs.end()), pollMs.size());
    if (!recordedToTheEnd) std::printf("the recording ended before the melody did\n");
    const bool met = recordedToTheEnd && messages.size() == static_cast<std::size_t>(events) && worst < 10.0;
    std::printf("target: every echo within 10 ms of its input event: %s\n", met ? "met" : "MISSED");

    releaseMidiInput();
    setUiBridge(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return met ? 0 : 1;
}
