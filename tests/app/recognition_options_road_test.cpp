// The recognition options on the program's own composition: each option
// that steers the engines changes the notes a small sung-like file gives, the
// way its text says. Every row opens its file twice, with the option at its
// default and with it changed, so that the row shows the option is what
// makes the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "app/open_queue.h"
#include "app/service_composition.h"
#include "engine/analysis/recognition_settings.h"
#include "tests/app/frame_fixture.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 22050;

// A harmonic tone (six partials, falling 1/h), or a noise burst.
struct Tone {
    double start = 0, length = 0, frequency = 0, amplitude = 0;
    double vibratoSemitones = 0;  // depth of a 6 Hz vibrato
    double glideTo = 0;           // a glissando from frequency to this one
};

// How the samples are stored: the width of the integer samples and the
// bytes of an extra chunk after the data chunk (none for 0).
struct Storage {
    int bits = 16;
    std::uint32_t trailingChunk = 0;
    bool floating = false;  // 32-bit float samples
    // A header written as a stream or left by a writer that stopped: the
    // RIFF and data sizes as they stand (the true ones when unset), and the
    // file cut after so many seconds of samples (0: not cut).
    std::optional<std::uint32_t> riffSize;
    std::optional<std::uint32_t> dataSize;
    double cutAfter = 0;
};

void writeTones(const fs::path& path, const std::vector<Tone>& tones, double seconds, Storage storage = {}) {
    std::vector<double> s(static_cast<std::size_t>(seconds * kRate));
    for (const Tone& t : tones) {
        double phase = 0;
        const auto first = static_cast<std::size_t>(t.start * kRate);
        const auto count = static_cast<std::size_t>(t.length * kRate);
        for (std::size_t i = 0; i < count && first + i < s.size(); ++i) {
            const double at = static_cast<double>(i) / kRate;
            double f = t.frequency * std::pow(2.0, t.vibratoSemitones / 12.0 * std::sin(2 * M_PI * 6.0 * at));
            if (t.glideTo > 0) f = t.frequency * std::pow(t.glideTo / t.frequency, at / t.length);
            phase += 2 * M_PI * f / kRate;
            const double envelope = std::min(1.0, at / 0.01) * std::min(1.0, (t.length - at) / 0.02);
            double v = 0;
            for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) / h;
            s[first + i] += t.amplitude * envelope * v;
        }
    }
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t width = static_cast<std::uint32_t>(storage.bits) / 8;
    const auto bytes = static_cast<std::uint32_t>(s.size() * width);
    const std::uint32_t trailing = storage.trailingChunk > 0 ? 8 + storage.trailingChunk : 0;
    out.write("RIFF", 4);
    u32(storage.riffSize.value_or(36 + bytes + trailing));
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(storage.floating ? 3 : 1);
    u16(1);
    u32(kRate);
    u32(kRate * width);
    u16(static_cast<std::uint16_t>(width));
    u16(static_cast<std::uint16_t>(storage.bits));
    out.write("data", 4);
    u32(storage.dataSize.value_or(bytes));
    if (storage.cutAfter > 0) s.resize(static_cast<std::size_t>(storage.cutAfter * kRate));
    for (double v : s) {
        // The same 16-bit sample in every width, so that each file holds the
        // same signal.
        const auto x = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 20000));
        if (storage.floating) {
            const float f = static_cast<float>(x) / 32767.0f;
            out.write(reinterpret_cast<const char*>(&f), 4);
        } else if (storage.bits == 8) {
            out.put(static_cast<char>(static_cast<std::uint8_t>((x >> 8) + 128)));
        } else {
            const std::int32_t wide = static_cast<std::int32_t>(x) * (1 << (storage.bits - 16));
            out.write(reinterpret_cast<const char*>(&wide), width);
        }
    }
    if (trailing > 0) {
        out.write("LIST", 4);
        u32(storage.trailingChunk);
        out.write(std::string(storage.trailingChunk, '\0').data(), storage.trailingChunk);
    }
}

struct ReadNote {
    int pitch;
    double start, end;
};

class RecognitionOptionsRoad : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
        appState().dataFolder = dataDir();
        fs::create_directories(appState().makerAppDataFolder / "Quillmark Shared");
        composeRoadServices(renderUnderTest());
        const double c4 = 261.63, e4 = 329.63, g4 = 392.0, c5 = 523.25;
        writeTones(file("melody"), {{0.2, 0.5, c4, 0.5}, {0.8, 0.5, e4, 0.5}, {1.4, 0.5, g4, 0.5}, {2.0, 0.5, c5, 0.5}},
                   3.0);
        // The middle note an eighth as loud as the others.
        writeTones(file("quiet"), {{0.2, 0.5, c4, 0.5}, {0.8, 0.5, e4, 0.06}, {1.4, 0.5, g4, 0.5}}, 2.2);
        // One G held through a vibrato of 0.8 semitones.
        writeTones(file("vibrato"), {{0.2, 1.5, g4, 0.5, 0.8}}, 2.0);
        // G, a slide up to C, C.
        writeTones(file("glide"), {{0.2, 0.5, g4, 0.5}, {0.7, 0.5, g4, 0.5, 0, c5}, {1.2, 0.5, c5, 0.5}}, 2.0);
    }
    void TearDown() override {
        resetRecognitionSettings();
        audioInputOptions() = AudioInputOptions{};
        FrameTest::TearDown();
    }

    fs::path file(const std::string& name) const { return home.path() / (name + ".wav"); }

    // The notes of the file as a new document reads it.
    std::vector<ReadNote> read(const std::string& name) {
        newTrackDocument(false, false);
        EXPECT_TRUE(queueDocument(file(name)));
        drainOpenQueue(renderUnderTest());
        EXPECT_TRUE(waitForWaveFeedEnd(60s));
        std::vector<ReadNote> notes;
        if (trackDocument().trackCount == 0) return notes;
        const TrackRecord& t = trackRecord(0);
        for (std::uint32_t i = 0; i < t.noteCount; ++i)
            notes.push_back({t.notes[i].chordEntries[0].pitch, t.notes[i].start, t.notes[i].end});
        return notes;
    }
};

using Notes = std::vector<ReadNote>;

bool hasPitch(const Notes& n, int pitch) {
    return std::any_of(n.begin(), n.end(), [&](const ReadNote& r) { return r.pitch == pitch; });
}
std::vector<int> pitches(const Notes& n) {
    std::vector<int> out;
    for (const ReadNote& r : n) out.push_back(r.pitch);
    return out;
}
double longest(const Notes& n, int pitch) {
    double best = 0;
    for (const ReadNote& r : n)
        if (r.pitch == pitch) best = std::max(best, r.end - r.start);
    return best;
}

TEST_F(RecognitionOptionsRoad, EachOptionChangesTheNotesAsItsTextSays) {
    struct Row {
        const char* option;
        const char* file;
        bool monophonic;  // the engine both runs use
        std::function<void()> change;
        std::function<bool(const Notes&)> byDefault;
        std::function<bool(const Notes&)> changed;
    };
    const std::vector<Row> rows = {
        {"Monophonic recognition (Voice, trumpet etc.): the quiet note goes with the monophonic engine", "quiet",
         false, [] { audioInputOptions().monophonicRecognition = true; },
         [](const Notes& n) { return pitches(n) == std::vector<int>{60, 64, 67}; },
         [](const Notes& n) { return pitches(n) == std::vector<int>{60, 67}; }},
        {"Remove Low Amplitude Notes off keeps the quiet note", "quiet", true,
         [] { recognitionSettings().removeLowAmplitudeNotes = false; },
         [](const Notes& n) { return !hasPitch(n, 64); },
         [](const Notes& n) { return pitches(n) == std::vector<int>{60, 64, 67}; }},
        {"Flatten Vibrato off splits the held G at the vibrato's swings", "vibrato", true,
         [] { recognitionSettings().flattenVibrato = false; },
         [](const Notes& n) { return n.size() <= 3 && longest(n, 67) > 1.0; },
         [](const Notes& n) { return n.size() >= 5 && hasPitch(n, 66) && longest(n, 67) < 0.7; }},
        {"Flatten Glissando off notates the slide's steps", "glide", true,
         [] { recognitionSettings().flattenGlissando = false; },
         [](const Notes& n) { return pitches(n) == std::vector<int>{67, 72}; },
         [](const Notes& n) { return hasPitch(n, 67) && hasPitch(n, 69) && hasPitch(n, 70) && hasPitch(n, 72); }},
        {"a low frequency limit of 300 Hz loses the C below it to its octave", "melody", true,
         [] {
             recognitionSettings().lowFrequencyLimit = 300;
             recognitionSettings().highFrequencyLimit = 4000;
         },
         [](const Notes& n) { return pitches(n) == std::vector<int>{60, 64, 67, 72}; },
         [](const Notes& n) { return !n.empty() && n.front().pitch == 72 && !hasPitch(n, 60); }},
    };
    const auto describe = [](const Notes& n) {
        std::string s;
        for (const ReadNote& r : n) s += std::to_string(r.pitch) + "@" + std::to_string(r.start) + " ";
        return s;
    };
    for (const Row& row : rows) {
        resetRecognitionSettings();
        audioInputOptions().monophonicRecognition = row.monophonic;
        const Notes before = read(row.file);
        EXPECT_TRUE(row.byDefault(before)) << row.option << ": by default " << describe(before);
        row.change();
        const Notes after = read(row.file);
        EXPECT_TRUE(row.changed(after)) << row.option << ": changed " << describe(after);
    }
}

// A low frequency limit at or above half the sample rate, as it can be
// typed into the options, leaves no band to analyse; the input is read as
// with the default limit, by either engine, and its reading ends.
TEST_F(RecognitionOptionsRoad, ALowFrequencyLimitAboveHalfTheRateReadsTheFileAsTheDefaultDoes) {
    for (const bool monophonic : {true, false}) {
        for (const float limit : {kRate / 2.0f, kRate * 0.75f}) {
            SCOPED_TRACE(std::to_string(limit) + (monophonic ? " monophonic" : " polyphonic"));
            resetRecognitionSettings();
            audioInputOptions().monophonicRecognition = monophonic;
            const std::vector<int> byDefault = pitches(read("melody"));
            resetRecognitionSettings();
            recognitionSettings().lowFrequencyLimit = limit;
            EXPECT_EQ(pitches(read("melody")), byDefault);
        }
    }
}

// A number of semitone divisions of 0 or less, as it can be typed into the
// options, once asked the next input's analysis for windows of every level
// at once and never let it end; the analysis takes two divisions instead.
TEST_F(RecognitionOptionsRoad, NoSemitoneDivisionsReadTheFileAsTwoDivisionsDo) {
    for (const float divisions : {0.0f, -1.0f}) {
        resetRecognitionSettings();
        audioInputOptions().monophonicRecognition = true;
        recognitionSettings().semitoneDivisions = divisions;
        EXPECT_EQ(pitches(read("melody")), (std::vector<int>{60, 64, 67, 72})) << divisions;
        EXPECT_FLOAT_EQ(recognitionSettings().semitoneDivisions, 2.0f) << divisions;
    }
}

// The frequency-table engine reads the same samples to the same notes
// whatever the file holds around them: a chunk after the samples, another
// sample width that is read through a 16-bit copy, or a header whose sizes
// a writer left unset or wrong. A data size past the RIFF size asks once
// whether to load the file; Yes loads the samples that are there.
TEST_F(RecognitionOptionsRoad, TheSameSamplesGiveTheSameNotesInEveryStorage) {
    const double c4 = 261.63, g4 = 392.0;
    const std::vector<Tone> tones = {{0.2, 0.6, c4, 0.5}, {1.0, 0.6, g4, 0.5}};
    // The samples of 2 s at 16 bits, and of the 1.8 s left of a cut file.
    constexpr std::uint32_t kBytes = 2 * kRate * 2;
    struct Row {
        const char* storage;
        Storage layout;
        bool asks;  // whether the file's damage is asked about
    };
    const std::vector<Row> rows = {
        {"16-bit", {}, false},
        {"16-bit with a zero-filled chunk after the data", {16, 4096}, false},
        {"8-bit", {8}, false},
        {"24-bit", {24}, false},
        {"32-bit", {32}, false},
        {"32-bit float", {32, 0, true}, false},
        {"written as a stream: sizes 0", {16, 0, false, 0u, 0u}, false},
        {"written as a stream: sizes all ones", {16, 0, false, 0xFFFFFFFFu, 0xFFFFFFFFu}, true},
        {"cut short in the samples", {16, 0, false, {}, {}, 1.8}, false},
        {"a data size past the RIFF size and the end", {16, 0, false, 36 + kBytes, 2 * kBytes}, true},
    };
    const auto describe = [](const Notes& n) {
        std::string s;
        for (const ReadNote& r : n) s += std::to_string(r.pitch) + "@" + std::to_string(r.start) + " ";
        return s;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.storage);
        writeTones(file("two"), tones, 2.0, row.layout);
        resetRecognitionSettings();
        audioInputOptions().monophonicRecognition = true;
        bridge.clear();
        bridge.queueAnswers({kAnswerYes});
        const Notes notes = read("two");
        std::vector<std::string> questions;
        for (const RecordedBox& box : bridge.boxes())
            if (box.kind == MessageKind::Question) questions.push_back(box.text);
        // One question at most, and no other message.
        EXPECT_EQ(questions.size(), row.asks ? 1u : 0u);
        EXPECT_EQ(bridge.texts(), questions);
        ASSERT_EQ(pitches(notes), (std::vector<int>{60, 67})) << describe(notes);
        EXPECT_NEAR(notes[0].start, 0.2, 0.05);
        EXPECT_NEAR(notes[1].start, 1.0, 0.05);
    }
}

}  // namespace
}  // namespace cx::test
