// The whole road from audio to MusicXML: a synthesised melody of harmonic
// tones is transcribed by the transcribe program, which creates the score
// and exports it; the file must be valid against the MusicXML DTD, and
// MuseScore 3 must play exactly the written notes the transcription chose
// (each written value one note: a held note over a barline is written once
// per value), at their onsets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/exchange/musicxml_checks.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

using test::mxl::CommandResult;
using test::mxl::PlayedNote;

struct Tone {
    double onset, length;  // seconds
    int pitch;
};

// 16-bit mono at 44.1 kHz; each tone with six harmonics, 10 ms attack and
// 30 ms release.
void writeTones(const std::filesystem::path& path, const std::vector<Tone>& tones, double seconds) {
    constexpr int kRate = 44100;
    constexpr double kPi = 3.14159265358979323846;
    const double partials[] = {1.0, 0.6, 0.45, 0.3, 0.2, 0.1};
    std::vector<double> signal(std::size_t(seconds * kRate), 0.0);
    for (const Tone& t : tones) {
        const double f = 440.0 * std::pow(2.0, (t.pitch - 69) / 12.0);
        const std::size_t start = std::size_t(t.onset * kRate);
        for (std::size_t i = 0; i < std::size_t(t.length * kRate) && start + i < signal.size(); ++i) {
            const double s = double(i) / kRate;
            const double envelope = std::min({1.0, s / 0.01, (t.length - s) / 0.03});
            double v = 0;
            for (int h = 0; h < 6; ++h) v += partials[h] * std::sin(2 * kPi * (h + 1) * f * s);
            signal[start + i] += envelope * v;
        }
    }
    double peak = 1e-9;
    for (double v : signal) peak = std::max(peak, std::abs(v));
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = std::uint32_t(signal.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (double v : signal) u16(std::uint16_t(std::int16_t(std::lround(v / peak * 0.7 * 32767))));
}

// Quarter notes (480 ticks each) of one value entry "code.dots@bar[/a:n][xN]"
// of transcribe's --values file: code 0 = 1/128 ... 7 = whole.
int entryTicks(const std::string& entry, int barTicks) {
    int code = 0, dots = 0;
    char dot = 0;
    std::istringstream in(entry);
    in >> code >> dot >> dots;
    int base = 15 * (1 << code);  // 1/128 = 15 ticks
    int ticks = base;
    for (int d = 1; d <= dots; ++d) ticks += base >> d;
    if (const auto slash = entry.find('/'); slash != std::string::npos) {
        int actual = 1, normal = 1;
        char colon = 0;
        std::istringstream ratio(entry.substr(slash + 1));
        ratio >> actual >> colon >> normal;
        if (actual > 0) ticks = ticks * normal / actual;
    }
    if (const auto times = entry.find('x'); times != std::string::npos) ticks = barTicks * std::stoi(entry.substr(times + 1));
    return ticks;
}

// The written notes (pitch, onset) of a one-voice transcription's values.
std::vector<PlayedNote> writtenNotes(const std::filesystem::path& values, int* transcribed) {
    std::vector<PlayedNote> notes;
    std::ifstream in(values);
    int onset = 0;
    *transcribed = 0;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
        if (fields.size() < 4) continue;
        ++*transcribed;
        const int pitch = std::stoi(fields[1]);
        std::istringstream rests(fields[2]), written(fields[3]);
        for (std::string e; rests >> e;) onset += entryTicks(e, 1920);
        for (std::string e; written >> e;) {
            notes.push_back({pitch, onset, 0, 0});
            onset += entryTicks(e, 1920);
        }
    }
    return notes;
}

std::string listed(const std::vector<PlayedNote>& notes) {
    std::ostringstream out;
    for (const PlayedNote& n : notes) out << n.pitch << "@" << n.start << " ";
    return out.str();
}

TEST(TranscribedMusicXml, AMelodyFromAudioIsExportedValidAndPlaysItsWrittenNotes) {
    test::TempDir dir;
    const auto wave = dir / "melody.wav";
    const auto xml = dir / "melody.xml";
    const auto values = dir / "melody.values.csv";
    // Quarters, eighths and a half note at 100 beats a minute, mid range.
    const std::vector<int> pitches = {60, 62, 64, 65, 67, 67, 69, 67, 65, 64, 62, 60};
    const std::vector<double> beats = {1, 1, 0.5, 0.5, 1, 1, 0.5, 0.5, 1, 1, 1, 2};
    std::vector<Tone> tones;
    double t = 0.3;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        tones.push_back({t, beats[i] * 0.6 - 0.05, pitches[i]});
        t += beats[i] * 0.6;
    }
    writeTones(wave, tones, t + 0.5);

    const CommandResult run = test::mxl::runCommand(std::string(CX_TRANSCRIBE_PROGRAM) + " --musicxml '" +
                                                    xml.string() + "' --values '" + values.string() + "' '" +
                                                    wave.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(std::filesystem::exists(xml)) << run.output;
    int transcribed = 0;
    const std::vector<PlayedNote> written = writtenNotes(values, &transcribed);
    EXPECT_GE(transcribed, int(pitches.size()) / 2) << run.output;
    ASSERT_FALSE(written.empty());

    if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
        const CommandResult valid = test::mxl::validateAgainstDtd(xml, *dtd);
        EXPECT_EQ(valid.status, 0) << valid.output;
    } else {
        std::cout << "[ SKIPPED  ] DTD validation: " << test::mxl::musicXmlDtdMissingReason() << "\n";
    }

    std::string why;
    if (!test::mxl::museScoreAvailable(&why)) GTEST_SKIP() << why;
    std::string log;
    const auto played = test::mxl::notesPlayedByMuseScore(xml, &log);
    ASSERT_TRUE(played.has_value()) << "MuseScore wrote no MIDI file\n" << log;
    std::vector<PlayedNote> heard;
    for (const PlayedNote& p : *played) heard.push_back({p.pitch, p.start, 0, 0});
    EXPECT_EQ(heard, written) << "played: " << listed(heard) << "\nwritten: " << listed(written);
}

}  // namespace
}  // namespace cx
