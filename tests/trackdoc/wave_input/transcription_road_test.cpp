// Whole files through the program's road to notes: a melody of clean
// harmonic tones transcribed by the transcription program, and an MP3 of a
// melody imported through the MP3 opener giving the notes of its source wave.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/trackdoc/import/import_fixtures.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "trackdoc/mp3_import.h"
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

// A melody of harmonic tones separated by short rests.
std::vector<std::int16_t> melodyOfTones(std::uint32_t rate, const std::vector<TruthNote>& notes, double seconds) {
    const std::vector<double> mix = harmonicToneMix(rate, notes, static_cast<std::size_t>(seconds * rate));
    std::vector<std::int16_t> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix[i], -1.0, 1.0) * 32000.0));
    return out;
}

std::filesystem::path programFolder() {
    std::array<char, 4096> buffer{};
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n))).parent_path()
                 : std::filesystem::path();
}

struct CsvNote {
    double onset;
    double offset;
    int pitch;
};

// The notes the transcription program prints for a wave, with its summary
// line; ok is false when the program failed.
struct Transcription {
    bool ok = false;
    std::vector<CsvNote> notes;
    std::string summary;
};

Transcription transcribe(const std::filesystem::path& program, const std::string& engine,
                         const std::filesystem::path& wave, const std::string& options = {}) {
    const std::string command = "'" + program.string() + "' --engine " + engine + " --cores 1 " + options + " '" +
                                wave.string() + "' 2>/dev/null";
    Transcription result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 256> line{};
    while (std::fgets(line.data(), line.size(), pipe)) {
        const std::string text = line.data();
        CsvNote n{};
        int velocity = 0;
        if (std::sscanf(text.c_str(), "%lf,%lf,%d,%d", &n.onset, &n.offset, &n.pitch, &velocity) == 4)
            result.notes.push_back(n);
        else if (text.rfind("audio_s=", 0) == 0)
            result.summary = text;
    }
    result.ok = pclose(pipe) == 0;
    return result;
}

class TranscriptionRoadTest : public WaveInputTest {};

TEST_F(TranscriptionRoadTest, TranscribeFindsEveryToneOfAMelodyWithItsPitchAndOnset) {
    const auto program = programFolder() / "transcribe";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "the transcription program is not built";
    const std::vector<TruthNote> truth = {{0.25, 0.65, 60}, {0.75, 1.05, 64}, {1.15, 1.75, 67}, {1.85, 2.15, 72},
                                          {2.30, 2.70, 71}, {2.80, 3.40, 65}, {3.55, 3.85, 57}, {3.95, 4.60, 62}};
    const auto wave = file("melody.wav");
    writeWaveFile(wave, {}, pcm16Bytes(melodyOfTones(44100, truth, 5.0)));

    const Transcription result = transcribe(program, "frequency-table", wave);
    ASSERT_TRUE(result.ok);
    EXPECT_NE(result.summary.find("realtime_x="), std::string::npos);
    const std::vector<CsvNote>& notes = result.notes;

    ASSERT_EQ(notes.size(), truth.size());
    // Onsets within 50 ms on the whole. A single onset may come up to about
    // four blocks early: the first energy of a note can reach into the release
    // of the note before, and the pitch track bridges the blocks between.
    double errorSum = 0.0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].pitch, truth[i].pitch);
        EXPECT_NEAR(notes[i].onset, truth[i].onset, 0.12);
        EXPECT_GT(notes[i].offset, notes[i].onset);
        errorSum += std::abs(notes[i].onset - truth[i].onset);
    }
    EXPECT_LT(errorSum / static_cast<double>(truth.size()), 0.05);
}

std::vector<std::string> fileLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(TranscriptionRoadTest, ATranscribedMelodyEndsWithEvenBarlinesAndWrittenValues) {
    const auto program = programFolder() / "transcribe";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "the transcription program is not built";
    // Four bars of quarter notes at 100 beats a minute.
    const int pitches[] = {60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72, 67, 64, 62, 60};
    std::vector<TruthNote> truth;
    for (int i = 0; i < 16; ++i) truth.push_back({0.5 + 0.6 * i, 0.5 + 0.6 * i + 0.5, pitches[i]});
    const auto wave = file("quarters.wav");
    writeWaveFile(wave, {}, pcm16Bytes(melodyOfTones(44100, truth, 11.0)));
    const auto bars = file("bars.csv");
    const auto values = file("values.csv");

    const std::string command = "'" + program.string() + "' --engine frequency-table --cores 1 --bars '" +
                                bars.string() + "' --values '" +
                                values.string() + "' '" + wave.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // The rhythm analysis ran after the recognition: barlines of one steady
    // length across the melody.
    std::vector<double> times;
    for (const std::string& line : fileLines(bars)) times.push_back(std::stod(line));
    ASSERT_GE(times.size(), 3u);
    const double bar = times[1] - times[0];
    EXPECT_GT(bar, 1.0);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], bar, 0.05) << i;

    // Every note got written values, in bars that never go back.
    const std::vector<std::string> lines = fileLines(values);
    ASSERT_EQ(lines.size(), truth.size());
    int lastBar = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        int pitch = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%*f,%d,", &pitch), 1);
        // onset, pitch, rests, values, staff, voice
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
        ASSERT_GE(fields.size(), 4u);
        const std::string& written = fields[3];
        int code = -1, dots = -1, inBar = -1;
        ASSERT_EQ(std::sscanf(written.c_str(), "%d.%d@%d", &code, &dots, &inBar), 3);
        EXPECT_GE(code, 0);
        EXPECT_LE(code, 8);
        EXPECT_GE(inBar, lastBar);
        lastBar = inBar;
    }
    EXPECT_GE(lastBar, 2);
}

// One signal written at every sample width a wave file may have. Each width
// is written as a recorder that drops the bits it cannot hold would write it
// (rounded down), and as one that adds a triangular dither of one step before
// rounding.
struct SampleWidth {
    const char* name;
    WaveSpec spec;
    int validBits;  // the bits that carry the signal, at the top of the container
};

std::vector<std::uint8_t> samplesAtWidth(const std::vector<double>& signal, const SampleWidth& width, bool dithered) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::uint8_t> out;
    const int containerBytes = width.spec.bits / 8;
    if (width.spec.tag == 3) {
        for (const double x : signal) {
            const auto f = static_cast<float>(x);
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            putLe(out, bits, 4);
        }
        return out;
    }
    const double fullScale = std::ldexp(1.0, width.validBits - 1);
    for (const double x : signal) {
        const double d = dithered ? unit(random) - unit(random) + 0.5 : 0.0;
        const auto q = static_cast<std::int64_t>(
            std::clamp(std::floor(x * fullScale + d), -fullScale, fullScale - 1.0));
        if (width.spec.bits == 8) out.push_back(static_cast<std::uint8_t>(q + 128));
        else putLe(out, static_cast<std::uint32_t>(q << (width.spec.bits - width.validBits)), containerBytes);
    }
    return out;
}

TEST_F(TranscriptionRoadTest, ASignalGivesTheSameNotesAtEverySampleWidthWithEitherEngine) {
    const auto program = programFolder() / "transcribe";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "the transcription program is not built";
    constexpr std::uint32_t kRate = 44100;
    // The block of both engines at this rate: 1024 samples, the largest power
    // of two within the default block duration of 1/32 s.
    constexpr double kOnsetTolerance = 1024.0 / kRate + 1e-4;
    const SampleWidth widths[] = {
        {"16-bit", {1, 1, kRate, 16}, 16},
        {"8-bit", {1, 1, kRate, 8}, 8},
        {"24-bit", {1, 1, kRate, 24}, 24},
        {"extensible 24-bit", {1, 1, kRate, 24, std::nullopt, false, true}, 24},
        {"extensible 20 bits in 24", {1, 1, kRate, 24, std::nullopt, false, true, 20}, 20},
        {"32-bit", {1, 1, kRate, 32}, 32},
        {"float", {3, 1, kRate, 32, std::nullopt, true}, 32},
        {"extensible float", {3, 1, kRate, 32, std::nullopt, true, true}, 32},
    };
    // A melody whose first tone starts at the file's first sample, at an
    // ordinary level and at a quiet one (peaks near 1/25 of full scale, a
    // few steps of 8-bit audio). The frequency-table engine runs with the
    // built-in instrument definition and with the data folder's several
    // definitions, of which it chooses one instrument for the whole file
    // from notes that each definition found: with three notes, each may
    // come from another instrument, and the choice must not follow the
    // lowest bits into one (an organ learnt with a sub-octave register)
    // that reads every tone an octave high.
    //
    // A quiet first tone (peak partial at 0.026 of full scale) ending a few
    // blocks before a loud one: whether the loud tone's first block fell on
    // the quiet one's last followed the lowest bits, and with it whether the
    // loud tone's attack hid the quiet tone as its by-product.
    struct Melody {
        const char* name;
        std::vector<TruthNote> notes;
        int harmonics;
        std::vector<double> levels;
        double gain;
        std::size_t frames;
        // When set, the engine whose first note is compared across the
        // copies (the notes after it may differ by a ghost of the loud tone).
        const char* firstNoteEngine = nullptr;
    };
    const std::vector<TruthNote> melody = {{0.0, 0.5, 67}, {0.6, 1.0, 64}, {1.1, 1.6, 72}};
    const Melody melodies[] = {
        {"ordinary level", melody, 4, {}, 1.0, kRate * 2},
        {"quiet", melody, 4, {}, 0.1, kRate * 2},
        {"quiet first tone before a loud one",
         {{0.0, 0.369893, 74}, {0.403547, 0.844465, 58}, {0.909037, 1.364956, 68}, {1.4636, 1.912894, 77},
          {2.039598, 2.546154, 68}},
         2,
         {0.0261983, 0.399190, 0.315059, 0.228545, 0.316116},
         1.0,
         129138,
         "harmonic-groups"},
    };
    for (const Melody& m : melodies) {
        std::vector<double> signal = harmonicToneMix(kRate, m.notes, m.frames, m.harmonics, m.levels);
        for (double& x : signal) x *= m.gain;
        const std::pair<const char*, const char*> runs[] = {{"frequency-table", "default"},
                                                            {"frequency-table", "shipped"},
                                                            {"harmonic-groups", "default"}};
        for (const auto& [engine, definitions] : runs) {
            if (m.firstNoteEngine && std::string(engine) != m.firstNoteEngine) continue;
            SCOPED_TRACE(std::string(m.name) + ", " + engine + ", " + definitions + " definitions");
            std::optional<std::vector<CsvNote>> reference;
            for (const SampleWidth& width : widths) {
                for (const bool dithered : {false, true}) {
                    if (width.spec.tag == 3 && dithered) continue;
                    const std::string name = std::string(width.name) + (dithered ? ", dithered" : "");
                    SCOPED_TRACE(name);
                    const auto wave = file("width.wav");
                    writeWaveFile(wave, width.spec, samplesAtWidth(signal, width, dithered));
                    const Transcription result =
                        transcribe(program, engine, wave, std::string("--definitions ") + definitions);
                    ASSERT_TRUE(result.ok);
                    if (m.firstNoteEngine) {
                        // The quiet first tone found in every copy.
                        ASSERT_FALSE(result.notes.empty());
                        EXPECT_EQ(result.notes.front().pitch, m.notes.front().pitch);
                        EXPECT_NEAR(result.notes.front().onset, m.notes.front().onset, kOnsetTolerance);
                        continue;
                    }
                    if (!reference) {
                        // The 16-bit file, rounded down: every tone found.
                        ASSERT_EQ(result.notes.size(), m.notes.size());
                        for (std::size_t i = 0; i < m.notes.size(); ++i)
                            EXPECT_EQ(result.notes[i].pitch, m.notes[i].pitch) << i;
                        reference = result.notes;
                        continue;
                    }
                    ASSERT_EQ(result.notes.size(), reference->size());
                    for (std::size_t i = 0; i < reference->size(); ++i) {
                        SCOPED_TRACE(i);
                        EXPECT_EQ(result.notes[i].pitch, (*reference)[i].pitch);
                        EXPECT_NEAR(result.notes[i].onset, (*reference)[i].onset, kOnsetTolerance);
                    }
                }
            }
        }
    }
}

TEST_F(TranscriptionRoadTest, AnImportedMp3GivesTheNotesOfItsSourceWave) {
    const auto source = file("source.wav");
    const auto mp3 = file("melody.mp3");
    // A melody of three tones with rests, made by sox and encoded by lame.
    ASSERT_EQ(runCommand("sox -n -r 44100 -b 16 -c 2 '" + (dir.path() / "a.wav").string() +
                         "' synth 0.5 sine 330 sine 330 vol 0.5 pad 0.3 0.2"),
              0);
    ASSERT_EQ(runCommand("sox -n -r 44100 -b 16 -c 2 '" + (dir.path() / "b.wav").string() +
                         "' synth 0.6 sine 392 sine 392 vol 0.5 pad 0 0.2"),
              0);
    ASSERT_EQ(runCommand("sox -n -r 44100 -b 16 -c 2 '" + (dir.path() / "c.wav").string() +
                         "' synth 0.7 sine 494 sine 494 vol 0.5 pad 0 0.4"),
              0);
    ASSERT_EQ(runCommand("sox '" + (dir.path() / "a.wav").string() + "' '" + (dir.path() / "b.wav").string() + "' '" +
                         (dir.path() / "c.wav").string() + "' '" + source.string() + "'"),
              0);
    ASSERT_EQ(runCommand("lame --quiet -b 192 '" + source.string() + "' '" + mp3.string() + "'"), 0) << "lame is needed";

    ASSERT_TRUE(openAndWait(source));
    const TrackRecord& fromWave = currentTrackRecord();
    std::vector<NoteRecord> expected(fromWave.notes, fromWave.notes + fromWave.noteCount);
    const double block = fromWave.blockDuration;
    ASSERT_EQ(expected.size(), 3u);

    resetImportRange();
    DocumentWaveInput input;
    ASSERT_EQ(openMp3File(mp3, input), kMp3Opened);
    ASSERT_TRUE(waitForWaveFeedEnd(std::chrono::seconds(60)));
    const TrackRecord& fromMp3 = currentTrackRecord();
    ASSERT_EQ(trackDocument().trackCount, 2u);
    ASSERT_EQ(fromMp3.noteCount, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fromMp3.notes[i].chordEntries[0].pitch, expected[i].chordEntries[0].pitch);
        EXPECT_NEAR(fromMp3.notes[i].soundStart, expected[i].soundStart, block + 1e-4);
        EXPECT_NEAR(fromMp3.notes[i].soundEnd, expected[i].soundEnd, block + 1e-4);
    }
}

// The transcription program fails (a non-zero exit) on an input that it
// refuses: an MP3 that holds no MPEG audio, a wave of a format it cannot
// read, a file that is not there. An MP3 damaged in its middle is read
// around the damage and transcribed.
TEST_F(TranscriptionRoadTest, TheTranscriptionProgramFailsOnAnInputItRefuses) {
    const auto program = programFolder() / "transcribe";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "the transcription program is not built";
    const auto notMpeg = file("notes.mp3");
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "not audio at all, only text\n";
    test::writeFileBytes(notMpeg, std::vector<std::uint8_t>(text.begin(), text.end()));
    const auto notWave = file("junk.wav");
    static constexpr char kJunk[] = "RIFF\x20\0\0\0WAVEjunk and more junk";
    test::writeFileBytes(notWave, std::vector<std::uint8_t>(kJunk, kJunk + sizeof kJunk - 1));
    for (const auto& refused : {notMpeg, notWave, file("absent.mp3")}) {
        SCOPED_TRACE(refused.filename().string());
        const Transcription result = transcribe(program, "frequency-table", refused);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.notes.empty());
    }

    const auto source = file("tone.wav");
    const auto mp3 = file("tone.mp3");
    ASSERT_EQ(runCommand("sox -n -r 44100 -b 16 -c 2 '" + source.string() + "' synth 4 sine 440 vol 0.5"), 0);
    ASSERT_EQ(runCommand("lame --quiet -b 128 '" + source.string() + "' '" + mp3.string() + "'"), 0)
        << "lame is needed";
    auto bytes = test::readFileBytes(mp3);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), 4096, std::uint8_t{0});
    test::writeFileBytes(mp3, bytes);
    const Transcription damaged = transcribe(program, "frequency-table", mp3);
    EXPECT_TRUE(damaged.ok);
    ASSERT_FALSE(damaged.notes.empty());
    EXPECT_GT(damaged.notes.back().offset, 3.0);  // read past the damage
}

}  // namespace
}  // namespace cx::test
