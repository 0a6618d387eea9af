// The whole road from audio to MusicXML: a synthesised melody of harmonic
// tones is transcribed by the transcribe program, which creates the score
// and exports it; the file must be valid against the MusicXML DTD, and
// MuseScore 3 must play exactly the written notes the transcription chose
// (each written value one note: a held note over a barline is written once
// per value), at their onsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/exchange/musicxml_checks.h"
#include "tests/support/mono_wave.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

using test::mxl::CommandResult;
using test::mxl::PlayedNote;

// The pitch is a MIDI key number, 69 being the A at 440 Hz.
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
    // The length is fixed here, so a tone that runs past it is cut off by the loop's bound instead
    // of growing the signal.
    std::vector<double> signal(std::size_t(seconds * kRate), 0.0);
    for (const Tone& t : tones) {
        // Twelve keys double the frequency: key 60 gives 440 * 2^(-9/12), about 261.6 Hz.
        const double f = 440.0 * std::pow(2.0, (t.pitch - 69) / 12.0);
        const std::size_t start = std::size_t(t.onset * kRate);
        for (std::size_t i = 0; i < std::size_t(t.length * kRate) && start + i < signal.size(); ++i) {
            const double s = double(i) / kRate;
            // The smallest of the three terms wins: the attack ramp, the level 1 or the release
            // ramp. At s = 0.005 the factor is 0.5, and 10 ms before the end it is 1/3. Without
            // the ramps a tone would start and stop with a click, which is energy at frequencies
            // that belong to no note.
            const double envelope = std::min({1.0, s / 0.01, (t.length - s) / 0.03});
            double v = 0;
            for (int h = 0; h < 6; ++h) v += partials[h] * std::sin(2 * kPi * (h + 1) * f * s);
            // Samples are added, not assigned, so tones that overlap are mixed.
            signal[start + i] += envelope * v;
        }
    }
    // A start just above zero keeps the division below defined when the signal is silent or there
    // are no tones.
    double peak = 1e-9;
    for (double v : signal) peak = std::max(peak, std::abs(v));
    std::vector<std::int16_t> samples;
    samples.reserve(signal.size());
    // Scaling by the peak of the whole signal puts the loudest sample at 0.7 * 32767, about 22937,
    // however many partials add up. The sum of the partials alone could reach 2.65 and would not
    // fit 16 bits.
    for (double v : signal) samples.push_back(static_cast<std::int16_t>(std::lround(v / peak * 0.7 * 32767)));
    ::test::writeMonoWave(path, samples, kRate);
}

// Quarter notes (480 ticks each) of one value entry "code.dots@bar[/a:n][xN]"
// of transcribe's --values file: code 0 = 1/128 ... 7 = whole.
int entryTicks(const std::string& entry, int barTicks) {
    // The initial values stay for anything the entry does not supply. Reading stops after the
    // dots, so the bar after the @ sign is not used.
    int code = 0, dots = 0;
    char dot = 0;
    std::istringstream in(entry);
    in >> code >> dot >> dots;
    // Each code doubles the one before: code 5 gives 15 * 32 = 480, a quarter, and code 7 gives
    // 1920, a whole note.
    int base = 15 * (1 << code);  // 1/128 = 15 ticks
    int ticks = base;
    // Each dot adds half of the previous addition, so a quarter with two dots is 480 + 240 + 120 =
    // 840. The shift drops fractions: a dotted 1/128 is 15 + 7 = 22 ticks.
    for (int d = 1; d <= dots; ++d) ticks += base >> d;
    if (const auto slash = entry.find('/'); slash != std::string::npos) {
        int actual = 1, normal = 1;
        char colon = 0;
        std::istringstream ratio(entry.substr(slash + 1));
        ratio >> actual >> colon >> normal;
        // In a triplet, 3:2, three notes take the time of two: a quarter becomes 480 * 2 / 3 =
        // 320. Multiplying first keeps the integer division from losing the ratio. The test on
        // actual avoids dividing by zero.
        if (actual > 0) ticks = ticks * normal / actual;
    }
    // A repeat count stands for whole bars and replaces the ticks worked out above, so this step
    // has to come last. With bars of 1920 ticks, x2 gives 3840.
    if (const auto times = entry.find('x'); times != std::string::npos) ticks = barTicks * std::stoi(entry.substr(times + 1));
    return ticks;
}

// The written notes (pitch, onset) of a one-voice transcription's values.
std::vector<PlayedNote> writtenNotes(const std::filesystem::path& values, int* transcribed) {
    std::vector<PlayedNote> notes;
    std::ifstream in(values);
    // The onset runs on over all rows, because a row holds only durations. One misread entry would
    // therefore shift every later note.
    int onset = 0;
    *transcribed = 0;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
        // Blank and short lines are passed over. A row with four or more fields must have a number
        // in the second, as std::stoi throws on anything else.
        if (fields.size() < 4) continue;
        // Counts rows, that is transcribed notes. The list can grow faster, since a note written
        // as several values adds one entry for each.
        ++*transcribed;
        const int pitch = std::stoi(fields[1]);
        std::istringstream rests(fields[2]), written(fields[3]);
        // The rests come before the note of their row, so they move the onset first. 1920 is the
        // length of a 4/4 bar and matters only for entries with a repeat count.
        for (std::string e; rests >> e;) onset += entryTicks(e, 1920);
        for (std::string e; written >> e;) {
            // Length and channel are left at 0, and the played notes are given the same zeros
            // before the comparison, so only pitch and onset decide.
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
    // Lengths in quarter notes; a quarter lasts 0.6 s at this tempo.
    const std::vector<double> beats = {1, 1, 0.5, 0.5, 1, 1, 0.5, 0.5, 1, 1, 1, 2};
    std::vector<Tone> tones;
    double t = 0.3;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        // Each tone stops 50 ms before the next one begins. The two neighbouring tones of key 67
        // need that gap to be heard as two notes and not as one long one.
        tones.push_back({t, beats[i] * 0.6 - 0.05, pitches[i]});
        t += beats[i] * 0.6;
    }
    writeTones(wave, tones, t + 0.5);

    // The paths are put in single quotes for the shell, so a space in the temporary folder does
    // not split an argument.
    const CommandResult run = test::mxl::runCommand(std::string(CX_TRANSCRIBE_PROGRAM) + " --musicxml '" +
                                                    xml.string() + "' --values '" + values.string() + "' '" +
                                                    wave.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(std::filesystem::exists(xml)) << run.output;
    int transcribed = 0;
    const std::vector<PlayedNote> written = writtenNotes(values, &transcribed);
    // At least 6 of the 12 tones must be found. The bound is loose because this test is about the
    // export: playback is later compared with what the transcription wrote, not with the melody
    // above.
    EXPECT_GE(transcribed, int(pitches.size()) / 2) << run.output;
    ASSERT_FALSE(written.empty());

    // A missing DTD is only reported on the console. GTEST_SKIP would leave the test here, and the
    // playback check below would not run.
    if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
        const CommandResult valid = test::mxl::validateAgainstDtd(xml, *dtd);
        EXPECT_EQ(valid.status, 0) << valid.output;
    } else {
        std::cout << "[ SKIPPED  ] DTD validation: " << test::mxl::musicXmlDtdMissingReason() << "\n";
    }

    std::string why;
    // Skipping this late still leaves the transcription and the DTD check carried out on machines
    // without MuseScore.
    if (!test::mxl::museScoreAvailable(&why)) GTEST_SKIP() << why;
    std::string log;
    const auto played = test::mxl::notesPlayedByMuseScore(xml, &log);
    ASSERT_TRUE(played.has_value()) << "MuseScore wrote no MIDI file\n" << log;
    std::vector<PlayedNote> heard;
    for (const PlayedNote& p : *played) heard.push_back({p.pitch, p.start, 0, 0});
    // The order counts here too. The written notes are already sorted by onset, because a single
    // voice is read from start to end.
    EXPECT_EQ(heard, written) << "played: " << listed(heard) << "\nwritten: " << listed(written);
}

// Whether /usr/bin/python3 has mido (python3-mido) to write and read MIDI files.
bool midoAvailable() {
    // Python ends with a nonzero status when the import fails, so the exit status answers the
    // question.
    return test::mxl::runCommand("/usr/bin/python3 -c 'import mido'").status == 0;
}

// A MIDI file given to transcribe is opened as the program opens one: a
// waltz of 3/4 at 90 beats a minute comes out as a 3/4 score of bars that
// each hold three quarter notes.
TEST(TranscribedMusicXml, AThreeFourMidiFileAtNinetyGivesAThreeFourScore) {
    if (!midoAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no mido (python3-mido) to write the MIDI file";
    test::TempDir dir;
    const auto midi = dir / "waltz.mid";
    const auto xml = dir / "waltz.xml";
    const auto script = dir / "waltz.py";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before Python runs it. The notes add up to 12 beats and no note crosses a barline:
    // 1+1+1, 2+1, 1+1+1 and 3 fill four bars. Each note starts at delta time 0, right where the
    // last one ended.
    std::ofstream(script) << "import mido, sys\n"
                             "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
                             "meta = mido.MidiTrack(); f.tracks.append(meta)\n"
                             "meta.append(mido.MetaMessage('time_signature', numerator=3, denominator=4))\n"
                             "meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(90)))\n"
                             "t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "for key, beats in [(67,1),(72,1),(74,1),(76,2),(74,1),(72,1),(71,1),(69,1),(67,3)]:\n"
                             "    t.append(mido.Message('note_on', note=key, velocity=80, time=0))\n"
                             "    t.append(mido.Message('note_off', note=key, velocity=0, time=480*beats))\n"
                             "f.save(sys.argv[1])\n";
    const CommandResult made = test::mxl::runCommand("/usr/bin/python3 '" + script.string() + "' '" + midi.string() + "'");
    ASSERT_EQ(made.status, 0) << made.output;

    const CommandResult run = test::mxl::runCommand(std::string(CX_TRANSCRIBE_PROGRAM) + " '" + midi.string() +
                                                    "' --musicxml '" + xml.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(std::filesystem::exists(xml)) << run.output;
    std::vector<std::string> expressions = {"string(//time/beats)", "string(//time/beat-type)", "count(//measure)",
                                            "string(//attributes/divisions)"};
    // A chord note sounds together with the note before it, so its duration is left out; otherwise
    // a bar holding a chord would add up to too much.
    for (int m = 1; m <= 4; ++m)
        expressions.push_back("sum(//measure[" + std::to_string(m) + "]/note[not(chord)]/duration)");
    const auto values = test::mxl::xpathValues(xml, expressions);
    // The results are looked up by the text of the expression, which must match the requested one
    // character for character, or at() throws.
    EXPECT_EQ(values.at("string(//time/beats)"), "3");
    EXPECT_EQ(values.at("string(//time/beat-type)"), "4");
    EXPECT_GE(std::stoi(values.at("count(//measure)")), 4);
    // MusicXML gives durations in divisions of a quarter note, so a full 3/4 bar adds up to three
    // times this number whatever resolution the export chose.
    const int divisions = std::stoi(values.at("string(//attributes/divisions)"));
    for (int m = 1; m <= 4; ++m)
        EXPECT_EQ(std::stoi(values.at("sum(//measure[" + std::to_string(m) + "]/note[not(chord)]/duration)")),
                  3 * divisions)
            << "measure " << m;
}

// A MIDI file of a guitar, a bass, a B flat clarinet and a piano's two
// hands, in E flat major: its MusicXML is valid, writes the key, the piano
// as one part of two staves and the tempo as a metronome mark, and MuseScore
// 3 reads it without a complaint and plays every note at the pitch and beat
// the file plays it, transposing instruments and octave clefs included.
TEST(TranscribedMusicXml, TransposingInstrumentsAndAGrandStaffSoundAsTheFilePlaysThem) {
    if (!midoAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no mido (python3-mido) to write the MIDI file";
    test::TempDir dir;
    const auto midi = dir / "band.mid";
    const auto xml = dir / "band.xml";
    const auto script = dir / "band.py";
    // MIDI stores the time since the previous event, so the script collects absolute ticks, sorts
    // them and writes the differences. At equal ticks a release (0) sorts before a start (1). The
    // piano needs this: key 75 ends at tick 1920 and starts again there, and a release placed
    // second would cut off the new note.
    std::ofstream(script)
        << "import mido, sys\n"
           "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
           "meta = mido.MidiTrack(); f.tracks.append(meta)\n"
           "meta.append(mido.MetaMessage('time_signature', numerator=4, denominator=4))\n"
           "meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(100)))\n"
           "def track(channel, program, notes):\n"
           "    t = mido.MidiTrack(); f.tracks.append(t)\n"
           "    t.append(mido.Message('program_change', channel=channel, program=program, time=0))\n"
           "    events = []\n"
           "    for keys, start, beats in notes:\n"
           "        for k in keys:\n"
           "            events.append((start * 480, 1, k)); events.append(((start + beats) * 480, 0, k))\n"
           "    events.sort(key=lambda e: (e[0], e[1]))\n"
           "    now = 0\n"
           "    for tick, on, k in events:\n"
           "        t.append(mido.Message('note_on' if on else 'note_off', channel=channel, note=k,\n"
           "                              velocity=80 if on else 0, time=tick - now)); now = tick\n"
           "scale = [63, 65, 67, 68, 70, 72, 74, 75]\n"
           "track(0, 24, [([k - 12], i, 1) for i, k in enumerate(scale)])\n"             // nylon guitar
           "track(1, 32, [([k], 2 * i, 2) for i, k in enumerate([39, 46, 44, 39])])\n"   // acoustic bass
           "track(2, 71, [([k], i, 1) for i, k in enumerate(reversed(scale))])\n"        // clarinet
           "track(3, 0, [([75, 79, 82], 0, 4), ([72, 75, 80], 4, 4)] +\n"                // piano, two hands
           "            [([39, 46], 0, 2), ([44, 48], 2, 2), ([46, 50], 4, 2), ([39, 46], 6, 2)])\n"
           "f.save(sys.argv[1])\n";
    const CommandResult made = test::mxl::runCommand("/usr/bin/python3 '" + script.string() + "' '" + midi.string() + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    const CommandResult run = test::mxl::runCommand(std::string(CX_TRANSCRIBE_PROGRAM) + " '" + midi.string() +
                                                    "' --musicxml '" + xml.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(std::filesystem::exists(xml)) << run.output;
    if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
        const CommandResult valid = test::mxl::validateAgainstDtd(xml, *dtd);
        EXPECT_EQ(valid.status, 0) << valid.output;
    }
    // Parts are numbered in the order of the tracks, so P1 is the guitar and P3 the clarinet.
    auto v = test::mxl::xpathValues(
        xml, {"count(//score-part)", "count(//part)", "string(//part[@id='P1']//fifths)",
              "count(//part[attributes/staves or measure/attributes/staves='2'])",
              "string(//part[@id='P1']//clef-octave-change)", "string(//part[@id='P3']//transpose/chromatic)",
              "string(//metronome/per-minute)", "string(//metronome/beat-unit)"});
    // Four parts for five staves: the piano's two hands must not become parts of their own, and
    // exactly one part may have two staves.
    EXPECT_EQ(v["count(//score-part)"], "4");
    EXPECT_EQ(v["count(//part)"], "4");
    // Fifths count sharps upwards and flats downwards; -3 is three flats, E flat major.
    EXPECT_EQ(v["string(//part[@id='P1']//fifths)"], "-3");
    EXPECT_EQ(v["count(//part[attributes/staves or measure/attributes/staves='2'])"], "1");
    // Guitar music is written an octave above its sound, which the clef states with -1.
    EXPECT_EQ(v["string(//part[@id='P1']//clef-octave-change)"], "-1");
    // A B flat clarinet sounds a whole tone, two semitones, below the written note.
    EXPECT_EQ(v["string(//part[@id='P3']//transpose/chromatic)"], "-2");
    EXPECT_EQ(v["string(//metronome/per-minute)"], "100");
    EXPECT_EQ(v["string(//metronome/beat-unit)"], "quarter");

    std::string why;
    if (!test::mxl::museScoreAvailable(&why)) GTEST_SKIP() << why;
    std::string log;
    const auto played = test::mxl::notesPlayedByMuseScore(xml, &log);
    ASSERT_TRUE(played.has_value()) << "MuseScore wrote no MIDI file\n" << log;
    EXPECT_EQ(log.find("not a valid"), std::string::npos) << log;
    // The missing first letter lets the search find both "Error" and "error".
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
    // What the file plays, in pitch and beat (480 ticks a quarter).
    const int scale[] = {63, 65, 67, 68, 70, 72, 74, 75};
    // Built from the same numbers as the script and not from the XML, so a transposition that is
    // wrong in the export shows up as a wrong pitch. Bass and left hand both play key 39 at tick
    // 0, and both entries are needed: the list has 34 notes.
    std::vector<PlayedNote> expected;
    for (int i = 0; i < 8; ++i) expected.push_back({scale[i] - 12, 480 * i, 0, 0});
    for (int i = 0; i < 4; ++i) expected.push_back({std::vector<int>{39, 46, 44, 39}[std::size_t(i)], 960 * i, 0, 0});
    for (int i = 0; i < 8; ++i) expected.push_back({scale[7 - i], 480 * i, 0, 0});
    for (int k : {75, 79, 82}) expected.push_back({k, 0, 0, 0});
    for (int k : {72, 75, 80}) expected.push_back({k, 1920, 0, 0});
    const int left[4][2] = {{39, 46}, {44, 48}, {46, 50}, {39, 46}};
    for (int i = 0; i < 4; ++i)
        for (int k : left[i]) expected.push_back({k, 960 * i, 0, 0});
    // Several instruments start notes at the same tick, so both lists are put into one order by
    // onset and then pitch. Notes equal in both are identical here, as length and channel are
    // zeroed, and their order makes no difference.
    const auto byTime = [](const PlayedNote& a, const PlayedNote& b) {
        return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    };
    std::sort(expected.begin(), expected.end(), byTime);
    std::vector<PlayedNote> heard;
    for (const PlayedNote& p : *played) heard.push_back({p.pitch, p.start, 0, 0});
    std::sort(heard.begin(), heard.end(), byTime);
    EXPECT_EQ(heard, expected) << "played: " << listed(heard) << "\nin the file: " << listed(expected);
}

// The velocity transcribe prints for a note is the one the program's MIDI
// export writes for it.
TEST(TranscribedMusicXml, PrintedVelocitiesAreTheExportedOnes) {
    if (!midoAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no mido (python3-mido) to read the MIDI file";
    test::TempDir dir;
    const auto wave = dir / "tones.wav";
    const auto midi = dir / "tones.mid";
    writeTones(wave, {{0.3, 0.55, 60}, {0.9, 0.55, 64}, {1.5, 1.1, 67}}, 3.0);
    const CommandResult run =
        test::mxl::runCommand(std::string(CX_TRANSCRIBE_PROGRAM) + " --midi '" + midi.string() + "' '" + wave.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::pair<int, int>> printed;  // pitch, velocity
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
        // Only lines with exactly four fields are taken as notes, with pitch and velocity in the
        // last two; other output of the program is ignored.
        if (fields.size() == 4) printed.emplace_back(std::stoi(fields[2]), std::stoi(fields[3]));
    }
    // Two empty lists would compare equal below, so a run that printed no notes has to fail here.
    ASSERT_FALSE(printed.empty()) << run.output;
    // Times are summed up separately for each track and the notes then sorted by tick, which gives
    // the order of playing that the printed list is compared in. A note_on with velocity 0 is a
    // release in MIDI and is left out.
    const CommandResult read = test::mxl::runCommand(
        "/usr/bin/python3 -c \"import mido, sys\n"
        "notes = []\n"
        "for t in mido.MidiFile(sys.argv[1]).tracks:\n"
        "    now = 0\n"
        "    for m in t:\n"
        "        now += m.time\n"
        "        if m.type == 'note_on' and m.velocity > 0: notes.append((now, m.note, m.velocity))\n"
        "for n in sorted(notes): print('%d,%d' % (n[1], n[2]))\" '" +
        midi.string() + "'");
    ASSERT_EQ(read.status, 0) << read.output;
    std::vector<std::pair<int, int>> exported;
    std::istringstream out(read.output);
    for (std::string line; std::getline(out, line);) {
        const auto comma = line.find(',');
        if (comma != std::string::npos) exported.emplace_back(std::stoi(line.substr(0, comma)), std::stoi(line.substr(comma + 1)));
    }
    EXPECT_EQ(exported, printed) << run.output;
    // A tone at seven tenths of full scale is a loud note, not one at the floor.
    for (const auto& [pitch, velocity] : printed) EXPECT_GT(velocity, 64) << pitch;
}

}  // namespace
}  // namespace cx
