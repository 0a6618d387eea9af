// The playback port: which ports the preferences are offered, which one
// opens, the start-up on a machine without a MIDI sequencer, and the score
// heard through the software synthesizer on the null audio device.
#include "playback/playback_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "Unicode/Utils/text_codec.h"
#include "platform/audio/output_stream.h"
#include "platform/midi/soundfont.h"
#include "platform/midi/synth_port.h"
#include "score/staff_record.h"
#include "tests/playback/playback_fixture.h"
#include "tests/playback/score_builder.h"

namespace cx {
namespace {

using namespace test;
using namespace std::chrono_literals;

using PlaybackPort = PlaybackTest;

std::shared_ptr<midi::FakeMidiPort> fake(const std::string& name) { return std::make_shared<midi::FakeMidiPort>(name); }

TEST_F(PlaybackPort, ThePreferencesAreOfferedEveryOutputPortButTheProgramsOwnUpTo256) {
    std::vector<PortEntry> ports = {
        {{"synth", "Software synthesizer", midi::MidiPortKind::SoftwareSynth}, fake("synth")},
        {{"alsa:Quillmark Cantorixon:Quillmark Cantorixon 128:0", "Quillmark Cantorixon:Quillmark Cantorixon 128:0",
          midi::MidiPortKind::External},
         fake("own client")},
        {{"virtual:Quillmark Cantorixon", "Quillmark Cantorixon", midi::MidiPortKind::Virtual}, fake("own")},
        {{"alsa:quillmark cantorixon", "quillmark cantorixon", midi::MidiPortKind::External}, fake("other case")},
    };
    for (int i = 0; i < 300; ++i) {
        const std::string name = "Port " + std::to_string(i);
        ports.push_back({{"alsa:" + name, name, midi::MidiPortKind::External}, fake(name)});
    }
    installPorts(ports);
    ASSERT_TRUE(openPlaybackPort(false));
    EXPECT_EQ(enumeratePlaybackPorts(), kMaxPlaybackDevices);
    const auto& list = playbackPortState().playbackDevices;
    ASSERT_EQ(list.size(), 256u);
    EXPECT_EQ(list[0].identifier, "synth");
    EXPECT_EQ(list[0].name, u"Software synthesizer");
    EXPECT_EQ(list[1].name, u"quillmark cantorixon");  // another program's port of a similar name
    EXPECT_EQ(list[2].name, u"Port 0");
    EXPECT_EQ(list[255].name, u"Port 253");  // the 257th port is not listed
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const PlaybackDevice& d) {
        return d.name.find(u"Quillmark Cantorixon") != std::u16string::npos;
    }));
}

TEST_F(PlaybackPort, TheRememberedDeviceOpensWithItsLatency) {
    auto synth = fake("synth"), midiOut = fake("out");
    installPorts({{{"synth", "Software synthesizer", midi::MidiPortKind::SoftwareSynth}, synth},
                  {{"alsa:Out", "Out", midi::MidiPortKind::External}, midiOut}});
    const struct {
        int chosen;
        bool opened;
        std::shared_ptr<midi::FakeMidiPort> port;
        float latency;
        int rememberedAfterStart;
        std::shared_ptr<midi::FakeMidiPort> portAfterStart;
    } cases[] = {
        {0, true, synth, 0.04f, 0, synth},
        {1, true, midiOut, 0.01f, 1, midiOut},
        // Beyond the list: nothing opens; at start-up the choice goes back to
        // the first port, which then opens.
        {2, false, nullptr, 0.01f, 0, synth},
        {-1, false, nullptr, 0.01f, 0, synth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        resetPlaybackState();
        resetPlaybackPortState();
        appSettings().midiPlaybackDevice = c.chosen;
        ASSERT_TRUE(openPlaybackPort(false));
        ASSERT_EQ(enumeratePlaybackPorts(), 2);
        EXPECT_EQ(openPlaybackPort(true), c.opened);
        EXPECT_EQ(playbackState().playbackPort->port(), c.port);
        EXPECT_FLOAT_EQ(playbackPortState().playbackPortLatency, c.latency);

        resetPlaybackState();
        resetPlaybackPortState();
        appSettings().midiPlaybackDevice = c.chosen;
        startPlaybackPorts();
        EXPECT_EQ(appSettings().midiPlaybackDevice, c.rememberedAfterStart);
        EXPECT_EQ(playbackState().playbackPort->port(), c.portAfterStart);
    }
    // Without a player nothing is listed or opened.
    deletePlaybackPort();
    EXPECT_FALSE(playbackState().playbackPort);
    EXPECT_FALSE(openPlaybackPort(true));
}

TEST_F(PlaybackPort, TheListStaysWhileTheScorePlays) {
    auto port = startWithFakePort();
    StaffBuilder s;
    s.clef(kClefTreble).time(4, 5).note(kC4, kWhole).bar(7).finish();
    loadScore({{u"Piano", s}});
    toggleScorePlayback();
    ASSERT_TRUE(isScorePlaying(false));
    installPorts({});
    EXPECT_EQ(enumeratePlaybackPorts(), 1);
    EXPECT_EQ(playbackPortState().playbackDevices.size(), 1u);
    stopScorePlayback();
    EXPECT_EQ(enumeratePlaybackPorts(), 0);
}

// Everything written to file descriptor 2 while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::filesystem::path& file) : file_(file) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        std::FILE* f = std::fopen(file.c_str(), "w");
        ::dup2(::fileno(f), 2);
        std::fclose(f);
    }
    std::string finish() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path file_;
    int saved_ = -1;
};

TEST_F(PlaybackPort, WithoutASequencerTheSynthesizerIsTheOnlyPortAndNothingIsSaid) {
    if (midi::midiSequencerAvailable()) GTEST_SKIP() << "this machine has a MIDI sequencer";
    appSettings().midiPlaybackDevice = 3;
    StderrCapture capture(home.path() / "stderr.txt");
    startPlaybackPorts();
    const std::string printed = capture.finish();

    EXPECT_EQ(printed, "");
    EXPECT_TRUE(bridge.boxes().empty());
    EXPECT_EQ(appSettings().midiPlaybackDevice, 0);
    ASSERT_TRUE(playbackState().playbackPort);
    const auto& list = playbackPortState().playbackDevices;
    if (midi::findSoundFont().empty()) {
        EXPECT_TRUE(list.empty());
        return;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].identifier, midi::kSynthPortId);
    const auto port = playbackState().playbackPort->port();
    ASSERT_TRUE(port);
    EXPECT_EQ(port->info().kind, midi::MidiPortKind::SoftwareSynth);
    EXPECT_FLOAT_EQ(playbackPortState().playbackPortLatency, 0.04f);
}

// Keeps every frame the output plays, and how many had passed when asked.
class CaptureEffect final : public audio::OutputEffect {
public:
    void process(int16_t* frames, size_t frameCount) override {
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.insert(samples_.end(), frames, frames + frameCount * 2);
    }
    size_t frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_.size() / 2;
    }
    std::vector<int16_t> samples() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int16_t> samples_;
};

// Seconds (from frame `from`) where the energy per 10 ms jumps well above
// the quietest of the 50 ms before; one onset per 200 ms.
std::vector<double> onsets(const std::vector<int16_t>& samples, size_t from, uint32_t rate) {
    const size_t hop = rate / 100;
    std::vector<double> energy;
    for (size_t at = from; (at + hop) * 2 <= samples.size(); at += hop) {
        double e = 0;
        for (size_t i = at; i < at + hop; ++i) {
            const double m = (samples[2 * i] + samples[2 * i + 1]) / 2.0;
            e += m * m;
        }
        energy.push_back(e / static_cast<double>(hop));
    }
    std::vector<double> found;
    if (energy.empty()) return found;
    const double peak = *std::max_element(energy.begin(), energy.end());
    size_t next = 0;
    for (size_t i = 0; i < energy.size(); ++i) {
        if (i < next) continue;
        double before = i == 0 ? 0.0 : energy[i - 1];
        for (size_t k = i >= 5 ? i - 5 : 0; k < i; ++k) before = std::min(before, energy[k]);
        if (energy[i] > peak * 0.01 && energy[i] > 8 * before + peak * 1e-4) {
            found.push_back(static_cast<double>(i) * 0.01);
            next = i + 20;
        }
    }
    return found;
}

TEST_F(PlaybackPort, TheScoreReachesTheAudioOutputWithItsOnsetsWhereItsNotesAre) {
    std::string why;
    if (midi::findSoundFont(&why).empty()) GTEST_SKIP() << "no General MIDI SoundFont: " << why;
    // The null device takes frames only when the test moves it, and the
    // player plays by the test's clock: both move together, one block of
    // frames at a time.
    audio::OutputStreamOptions options = midi::SynthPortOptions::defaultOutputOptions();
    options.device = audio::OutputDeviceChoice::Null;
    options.nullPacing = audio::Pacing::Manual;
    std::shared_ptr<audio::OutputStream> stream = audio::OutputStream::open(options);
    ASSERT_TRUE(stream);
    auto capture = std::make_shared<CaptureEffect>();
    stream->setEffect(capture);
    constexpr size_t kBlock = 256;
    PlaybackPortSource& source = playbackPortSource();
    source.enumerate = [](std::size_t) {
        return std::vector<midi::MidiPortInfo>{{midi::kSynthPortId, midi::kSynthPortName, midi::MidiPortKind::SoftwareSynth}};
    };
    source.open = [stream](const midi::MidiPortInfo&) -> std::shared_ptr<midi::MidiOutPort> {
        midi::SynthPortOptions o;
        o.stream = stream;
        o.blockFrames = kBlock;
        return midi::SynthPort::open(o);
    };
    startPortsOnTheClock();
    ASSERT_TRUE(playbackState().playbackPort->port());

    // Notes at 0, 0.5 and 1.0 s (a quarter note lasts 0.25 s).
    StaffBuilder s;
    s.clef(kClefTreble).key(0).time(4, 5).text(23, u"\x04 = 240");
    s.note(kC4, kQuarter).rest(kQuarter).note(kE4, kQuarter).rest(kQuarter).bar();
    s.note(kG4, kQuarter).rest(kQuarter).rest(kHalf).bar(7).finish();
    loadScore({{u"Piano", s}});

    // The synthesizer has filled the output's queue and waits for room.
    ASSERT_TRUE(stream->waitUntilWriterWaits(60s));
    const size_t atStart = capture->frames();
    const uint32_t rate = stream->sampleRate();
    const auto started = clock->now();
    toggleScorePlayback();
    ASSERT_TRUE(isScorePlaying(false));
    // Up to 1.5 s (the last note's sound included): at each block's time
    // the player sends what is due, then the device plays the block and the
    // synthesizer renders the next one.
    for (size_t played = 0; played < rate * 3 / 2; played += kBlock) {
        ASSERT_TRUE(clock->runUntil(started + seconds(static_cast<double>(played) / rate)));
        ASSERT_EQ(stream->advance(kBlock), kBlock);
        ASSERT_TRUE(stream->waitUntilWriterWaits(60s));
    }
    stopScorePlayback();
    stream->setEffect(nullptr);

    // A note goes out at the first block's time at or after its own, and
    // is heard from the block after the one the synthesizer holds then,
    // behind the full queue.
    const std::vector<double> found = onsets(capture->samples(), atStart, rate);
    const std::vector<double> notes = {0.0, 0.5, 1.0};
    ASSERT_EQ(found.size(), notes.size()) << ::testing::PrintToString(found);
    const size_t latency = options.queueFrames + kBlock;
    for (size_t i = 0; i < notes.size(); ++i) {
        const auto sentAt = static_cast<size_t>(std::ceil(notes[i] * rate / kBlock)) * kBlock;
        const double heardAt = static_cast<double>(sentAt + latency) / rate;
        // The onsets are found to 10 ms.
        EXPECT_NEAR(found[i], heardAt, 0.01) << "note " << i;
    }
    std::printf("[ measured ] onsets %s\n", ::testing::PrintToString(found).c_str());
}

}  // namespace
}  // namespace cx
