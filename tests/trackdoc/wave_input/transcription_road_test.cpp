// Whole files through the program's road to notes: a melody of clean
// harmonic tones transcribed by the transcription program, and an MP3 of a
// melody imported through the MP3 opener giving the notes of its source wave.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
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

class TranscriptionRoadTest : public WaveInputTest {};

TEST_F(TranscriptionRoadTest, TranscribeFindsEveryToneOfAMelodyWithItsPitchAndOnset) {
    const auto program = programFolder() / "transcribe";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "the transcription program is not built";
    const std::vector<TruthNote> truth = {{0.25, 0.65, 60}, {0.75, 1.05, 64}, {1.15, 1.75, 67}, {1.85, 2.15, 72},
                                          {2.30, 2.70, 71}, {2.80, 3.40, 65}, {3.55, 3.85, 57}, {3.95, 4.60, 62}};
    const auto wave = file("melody.wav");
    writeWaveFile(wave, {}, pcm16Bytes(melodyOfTones(44100, truth, 5.0)));

    const std::string command = "'" + program.string() + "' --engine frequency-table --cores 1 '" + wave.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<CsvNote> notes;
    std::string summary;
    std::array<char, 256> line{};
    while (std::fgets(line.data(), line.size(), pipe)) {
        const std::string text = line.data();
        CsvNote n{};
        int velocity = 0;
        if (std::sscanf(text.c_str(), "%lf,%lf,%d,%d", &n.onset, &n.offset, &n.pitch, &velocity) == 4) notes.push_back(n);
        else if (text.rfind("audio_s=", 0) == 0) summary = text;
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_NE(summary.find("realtime_x="), std::string::npos);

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

    const std::string command = "'" + program.string() + "' --cores 1 --bars '" + bars.string() + "' --values '" +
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

}  // namespace
}  // namespace cx::test
