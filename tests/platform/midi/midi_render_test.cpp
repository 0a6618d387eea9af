#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/midi/fluid_synth_host.h"
#include "platform/midi/midi_render.h"
#include "platform/midi/soundfont.h"
#include "platform/midi/synth_port.h"
#include "tests/platform/audio/audio_test_files.h"
#include "tests/platform/midi/midi_test_files.h"
#include "tests/support/temp_dir.h"

namespace cx::midi {
namespace {

using test::SmfTrack;

// A piano note at 0.5 s for 0.25 s and a chord at 1.0 s, file end at 1.5 s
// (480 ticks to the quarter at 120 bpm).
void writeShortPiece(const std::filesystem::path& path) {
    SmfTrack t;
    t.event(0, {0xC0, 0}).event(480, {0x90, 60, 100}).event(240, {0x80, 60, 0});
    t.event(240, {0x90, 64, 90}).event(0, {0x90, 67, 90}).event(480, {0x80, 64, 0}).event(0, {0x80, 67, 0}).end(0);
    test::writeSmf(path, 0, 480, {t});
}

struct Rendered {
    std::vector<int16_t> samples;  // interleaved stereo
    MidiRenderResult result;
};

Rendered render(const std::filesystem::path& path, const MidiRenderOptions& options = {}) {
    Rendered r;
    r.result = renderMidiFileToPcm(path, options, [&](const int16_t* frames, size_t count) {
        r.samples.insert(r.samples.end(), frames, frames + count * 2);
        return true;
    });
    return r;
}

TEST(MidiRender, GivesAudibleStereoStartingAtTheFirstNote) {
    test::TempDir dir;
    writeShortPiece(dir / "p.mid");
    const auto r = render(dir / "p.mid");
    ASSERT_EQ(r.result.status, MidiStatus::Ok) << r.result.error;
    EXPECT_FALSE(r.result.cancelled);
    ASSERT_EQ(r.samples.size(), r.result.frames * 2);
    const double seconds = r.result.frames / 44100.0;
    // The file's end plus at most the release tail.
    EXPECT_GE(seconds, 1.5);
    EXPECT_LE(seconds, 1.5 + 2.0 + 0.05);

    int peak = 0;
    size_t onset = 0;
    bool leftAndRight[2] = {false, false};
    for (size_t i = 0; i < r.samples.size(); ++i) {
        const int a = std::abs(r.samples[i]);
        peak = std::max(peak, a);
        if (a > 200 && onset == 0) onset = i / 2;
        if (a > 200) leftAndRight[i % 2] = true;
    }
    EXPECT_GT(peak, 32768 / 20);  // louder than -26 dB full scale
    EXPECT_TRUE(leftAndRight[0] && leftAndRight[1]);
    EXPECT_NEAR(onset / 44100.0, 0.5, 0.03);
}

TEST(MidiRender, CallbackCanCancelAndTheTailCanBeCut) {
    test::TempDir dir;
    writeShortPiece(dir / "p.mid");
    MidiRenderOptions options;
    options.maxTailSeconds = 0;
    EXPECT_EQ(render(dir / "p.mid", options).result.frames, 66150u);  // exactly 1.5 s

    int calls = 0;
    const auto cancelled = renderMidiFileToPcm(dir / "p.mid", {}, [&](const int16_t*, size_t) { return ++calls < 3; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(cancelled.frames, 3u * 1024u);
}

TEST(MidiRender, ReportsAMissingSoundFontOrFile) {
    test::TempDir dir;
    writeShortPiece(dir / "p.mid");
    setSoundFontSetting(dir / "none.sf2");
    const auto noFont = render(dir / "p.mid");
    setSoundFontSetting({});
    EXPECT_EQ(noFont.result.status, MidiStatus::NoSoundFont);
    EXPECT_NE(noFont.result.error.find("none.sf2"), std::string::npos);
    EXPECT_TRUE(noFont.samples.empty());

    // Not a SoundFont at all, and one cut off after its header.
    test::writeBytes(dir / "other.sf2", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'D', 'L', 'S', ' '});
    test::writeBytes(dir / "cut.sf2", {'R', 'I', 'F', 'F', 0, 1, 0, 0, 's', 'f', 'b', 'k', 'L', 'I', 'S', 'T'});
    test::StderrCapture err;
    for (const char* name : {"other.sf2", "cut.sf2"}) {
        MidiRenderOptions options;
        options.soundFont = dir / name;
        const auto r = render(dir / "p.mid", options);
        EXPECT_EQ(r.result.status, MidiStatus::SynthError) << name;
        EXPECT_NE(r.result.error.find(name), std::string::npos) << r.result.error;
    }
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(render(dir / "missing.mid").result.status, MidiStatus::FileError);
}

// The synthesizer library is loaded by name when the first synthesizer is
// made: the system's serves; a name that is no library, or a library
// without the synthesizer's functions, is refused with the reason.
TEST(MidiRender, TheSynthesizerLibraryIsBoundByNameOrRefusedWithTheReason) {
    EXPECT_EQ(detail::fluidSynthLibraryError("libfluidsynth.so.3"), "");
    const std::string missing = detail::fluidSynthLibraryError("libcx-no-such-synth.so.9");
    EXPECT_NE(missing.find("libcx-no-such-synth.so.9 could not be loaded"), std::string::npos) << missing;
    const std::string other = detail::fluidSynthLibraryError("libm.so.6");
    EXPECT_NE(other.find("libm.so.6 has no fluid_set_log_function"), std::string::npos) << other;
}

// The synthesizer as a port: a note sent to it is heard in the audio that
// leaves its output stream; when all is quiet the port sleeps.
TEST(SynthPort, PlaysIntoItsOutputStream) {
    class Peak : public audio::OutputEffect {
    public:
        void process(int16_t* frames, size_t count) override {
            int p = peak;
            for (size_t i = 0; i < count * 2; ++i) p = std::max(p, std::abs(static_cast<int>(frames[i])));
            peak = p;
        }
        std::atomic<int> peak{0};
    };
    audio::OutputStreamOptions streamOptions;
    streamOptions.device = audio::OutputDeviceChoice::Null;
    streamOptions.nullPacing = audio::Pacing::Manual;
    streamOptions.queueFrames = 512;
    std::shared_ptr<audio::OutputStream> stream = audio::OutputStream::open(streamOptions);
    ASSERT_TRUE(stream);
    auto peak = std::make_shared<Peak>();
    stream->setEffect(peak);
    SynthPortOptions options;
    options.stream = stream;
    MidiStatus status = MidiStatus::SynthError;
    std::string error;
    auto port = SynthPort::open(options, &status, &error);
    ASSERT_TRUE(port) << error;
    EXPECT_EQ(port->info().kind, MidiPortKind::SoftwareSynth);

    auto play = [&](size_t frames) {
        for (size_t done = 0; done < frames;) done += stream->advance(std::min<size_t>(256, frames - done));
    };
    play(4410);
    EXPECT_LE(peak->peak, 2);  // silence (dither at most)
    ASSERT_TRUE(port->sendMessage(0x90, 69, 110));
    play(22050);
    EXPECT_GT(peak->peak, 1000);
    port->allNotesOff();

    // Once the sound has died away the port goes idle: its stream stops and
    // nothing more is rendered until the next message.
    const uint64_t limit = stream->framesConsumed() + static_cast<uint64_t>(44100 * (SynthPort::kIdleAfterSeconds + 5));
    while (!port->idle() && stream->framesConsumed() < limit) {
        stream->advance(256);
        std::this_thread::yield();
    }
    ASSERT_TRUE(port->idle());
    EXPECT_FALSE(stream->isRunning());
    const uint64_t written = stream->framesWritten();
    EXPECT_EQ(stream->advance(256), 0u);
    EXPECT_EQ(stream->framesWritten(), written);
    // A message wakes it.
    peak->peak = 0;
    ASSERT_TRUE(port->sendMessage(0x90, 72, 110));
    for (int i = 0; i < 100000 && !stream->isRunning(); ++i) std::this_thread::yield();
    ASSERT_TRUE(stream->isRunning());
    play(22050);
    EXPECT_FALSE(port->idle());
    EXPECT_GT(peak->peak, 1000);
    port->allNotesOff();
}

}  // namespace
}  // namespace cx::midi
