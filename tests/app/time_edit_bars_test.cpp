// Time edits of the wave view, run by the transcribe tool on MIDI files the
// tests write (and on a recording of one), read back as the notes' written
// values, the barlines and the MusicXML of the score:
//   - a cut of part of a bar leaves the notes in that bar their values: the
//     bar holds what is left of it, shorter than the metre (or longer, where
//     the cut joined what was left of two bars), and the score writes it so;
//     a cut of a whole bar takes the bar; the later bars are as they were;
//   - a cut of the silence before the music writes what is left of it: whole
//     bars of rest counted back from the music's first bar and before them a
//     bar as long as what is left, in the music's finest value, or no bar
//     where that is shorter;
//   - a bar copied and pasted at a barline is written as it was copied and
//     the note before the paste point keeps its value, at tempi whose bars
//     do and do not fall on the block grid;
// at several tempi and resolutions, on one track and two; Undo brings the
// values and barlines back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/midi_file_bytes.h"
#include "tests/support/midi_wave_render.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

#ifdef CX_TRANSCRIBE_PROGRAM

// A note of a part: start and length in quarters, and its pitch.
struct Played {
    double start, length;
    int pitch;
};
struct Part {
    int program;
    std::vector<Played> notes;
};

// A format-1 file in 4/4: the tempo track, then each part on a channel of
// its own, every note held its full length.
void writeParts(const fs::path& path, int bpm, int ticksPerQuarter, const std::vector<Part>& parts) {
    std::string file = test::format1Header(static_cast<int>(parts.size()) + 1, ticksPerQuarter);
    test::putTrack(file, test::tempoTrackEvents(bpm, 4, 4));
    int channel = 0;
    for (const Part& part : parts) {
        std::vector<std::tuple<std::int64_t, int, int>> events;  // tick, on, key
        for (const Played& n : part.notes) {
            events.emplace_back(std::llround(n.start * ticksPerQuarter), 1, n.pitch);
            events.emplace_back(std::llround((n.start + n.length) * ticksPerQuarter), 0, n.pitch);
        }
        std::sort(events.begin(), events.end());
        std::string track = {'\x00', static_cast<char>(0xC0 | channel), static_cast<char>(part.program)};
        std::int64_t now = 0;
        for (const auto& [tick, on, key] : events) {
            test::putVarLen(track, static_cast<std::uint32_t>(tick - now));
            now = tick;
            track.push_back(static_cast<char>((on ? 0x90 : 0x80) | channel));
            track.push_back(static_cast<char>(key));
            track.push_back(static_cast<char>(on ? 90 : 0));
        }
        test::putTrack(file, track);
        ++channel;
    }
    std::ofstream(path, std::ios::binary) << file;
}

// The transcribe tool over the input with the options; its exit status.
// The log holds what it showed of the bars.
int transcribe(const fs::path& input, const std::string& options, const fs::path& log) {
    const std::string command = std::string(CX_TRANSCRIBE_PROGRAM) + ' ' + options + " '" + input.string() +
                                "' >/dev/null 2>'" + log.string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bars the tool's log shows before the first edit and after each: per
// track the first bar's start and the barlines (the first twelve).
struct TrackBars {
    double first = 0.0;
    std::vector<double> lines;
};
std::vector<std::vector<TrackBars>> barsShown(const fs::path& log) {
    std::vector<std::vector<TrackBars>> shown;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  track ", 0) == 0 && !shown.empty()) {
            const std::size_t first = line.find("first bar ");
            const std::size_t barlines = line.find("barlines");
            const std::size_t end = line.rfind(", tempo ");
            if (first == std::string::npos || barlines == std::string::npos || end == std::string::npos) continue;
            TrackBars t;
            t.first = std::stod(line.substr(first + 10));
            std::istringstream times(line.substr(barlines + 8, end - barlines - 8));
            for (double v; times >> v;) t.lines.push_back(v);
            shown.back().push_back(t);
        } else if (line.find(": tempo ") != std::string::npos && line.rfind("transcribe", 0) != 0) {
            shown.emplace_back();
        }
    }
    return shown;
}

std::string describe(const TrackBars& b) {
    std::ostringstream out;
    out.precision(3);
    out << std::fixed << "first bar " << b.first << ", barlines";
    for (const double l : b.lines) out << ' ' << l;
    return out.str();
}

// The written values of every note of a track (the --values file, in onset
// order): "pitch:rests:values", each entry code.dots@bar.
struct Written {
    double onset;
    std::string text;
    int staff, voice;
};
std::vector<Written> valuesWritten(const fs::path& csv) {
    std::vector<Written> values;
    std::ifstream in(csv);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream split(line);
        for (std::string s; std::getline(split, s, ',');) f.push_back(s);
        if (f.size() < 6) continue;
        values.push_back({std::stod(f[0]), f[1] + ':' + f[2] + ':' + f[3], std::stoi(f[4]), std::stoi(f[5])});
    }
    return values;
}
std::vector<std::string> texts(const std::vector<Written>& values) {
    std::vector<std::string> out;
    for (const Written& w : values) out.push_back(w.text);
    return out;
}
std::string joined(const std::vector<std::string>& list) {
    std::string s;
    for (const std::string& t : list) s += "  " + t + '\n';
    return s;
}

// The measures of the first part of a MusicXML file: each one's length in
// quarters (its longest voice), whether it carries a time signature, whether
// it is implicit, and its pitched notes.
struct Measure {
    double quarters = 0.0;
    bool time = false;
    bool implicit = false;
    int notes = 0;
};
std::vector<Measure> measuresOf(const fs::path& xml, int partIndex = 0) {
    QFile file(QString::fromStdString(xml.string()));
    std::vector<Measure> measures;
    if (!file.open(QIODevice::ReadOnly)) return measures;
    QXmlStreamReader r(&file);
    int part = -1, divisions = 1;
    std::map<int, long> voices;
    bool inNote = false, chord = false, rest = false;
    long duration = 0;
    int voice = 1;
    while (!r.atEnd()) {
        r.readNext();
        const QString name = r.name().toString();
        if (r.isStartElement()) {
            if (name == "part") ++part;
            if (part != partIndex) continue;
            if (name == "measure") {
                measures.emplace_back();
                measures.back().implicit = r.attributes().value("implicit") == QLatin1String("yes");
                voices.clear();
            } else if (name == "divisions") {
                divisions = r.readElementText().toInt();
            } else if (name == "time") {
                measures.back().time = true;
            } else if (name == "note") {
                inNote = true;
                chord = rest = false;
                duration = 0;
                voice = 1;
            } else if (inNote && name == "chord") {
                chord = true;
            } else if (inNote && name == "rest") {
                rest = true;
            } else if (inNote && name == "duration") {
                duration = r.readElementText().toLong();
            } else if (inNote && name == "voice") {
                voice = r.readElementText().toInt();
            }
        } else if (r.isEndElement() && part == partIndex) {
            if (name == "note") {
                inNote = false;
                if (!chord) voices[voice] += duration;
                if (!rest && !chord) ++measures.back().notes;
            } else if (name == "measure") {
                long longest = 0;
                for (const auto& [v, d] : voices) longest = std::max(longest, d);
                measures.back().quarters = static_cast<double>(longest) / std::max(divisions, 1);
            }
        }
    }
    return measures;
}
std::string describe(const std::vector<Measure>& measures) {
    std::ostringstream out;
    for (const Measure& m : measures)
        out << ' ' << m.quarters << (m.time ? "T" : "") << (m.implicit ? "i" : "") << '(' << m.notes << ')';
    return out.str();
}

// 4/4: quarters, halves, a bar of an eighth, a quarter, an eighth and two
// quarters, halves and a whole.
std::vector<Played> melody() {
    return {{0, 1, 72},    {1, 1, 74}, {2, 1, 76},    {3, 1, 77},  {4, 2, 79},  {6, 2, 76},  {8, .5, 67},
            {8.5, 1, 69},  {9.5, .5, 72}, {10, 1, 71}, {11, 1, 69}, {12, 2, 67}, {14, 2, 65}, {16, 4, 64}};
}

class TimeEditBars : public ::testing::Test {
protected:
    test::TempDir dir;
};

// A cut of part of a bar, within it and across a barline, of the last bar's
// beat and of a whole bar, at tempi whose bars do and do not fall on the
// block grid and at several resolutions: the notes left in the bar keep
// their values, the bar is as long as what is left of it in the values and
// in the score, the later bars keep their values and come the cut's length
// earlier; Undo brings every value and barline back.
TEST_F(TimeEditBars, ACutOfPartOfABarLeavesTheNotesInItTheirValues) {
    const std::vector<std::string> laid = {
        "72::5.0@0", "74::5.0@0", "76::5.0@0", "77::5.0@0", "79::6.0@1", "76::6.0@1", "67::4.0@2",
        "69::5.0@2", "72::4.0@2", "71::5.0@2", "69::5.0@2", "67::6.0@3", "65::6.0@3", "64::7.0@4"};
    const struct {
        const char* name;
        double from, to;  // quarters
        std::vector<std::string> values;
        std::vector<double> measures;  // quarters
    } cuts[] = {
        {"the end of bar 2", 9.5, 12,
         {"72::5.0@0", "74::5.0@0", "76::5.0@0", "77::5.0@0", "79::6.0@1", "76::6.0@1", "67::4.0@2", "69::5.0@2",
          "67::6.0@3", "65::6.0@3", "64::7.0@4"},
         {4, 4, 1.5, 4, 4}},
        {"the middle of bar 2", 9.5, 11,
         {"72::5.0@0", "74::5.0@0", "76::5.0@0", "77::5.0@0", "79::6.0@1", "76::6.0@1", "67::4.0@2", "69::5.0@2",
          "69::5.0@2", "67::6.0@3", "65::6.0@3", "64::7.0@4"},
         {4, 4, 2.5, 4, 4}},
        {"across barline 3", 9.5, 13,
         {"72::5.0@0", "74::5.0@0", "76::5.0@0", "77::5.0@0", "79::6.0@1", "76::6.0@1", "67::4.0@2", "69::5.0@2",
          "67::5.0@2", "65::6.0@2", "64::7.0@3"},
         {4, 4, 4.5, 4}},
        {"a beat of the last bar", 17, 18,
         {"72::5.0@0", "74::5.0@0", "76::5.0@0", "77::5.0@0", "79::6.0@1", "76::6.0@1", "67::4.0@2", "69::5.0@2",
          "72::4.0@2", "71::5.0@2", "69::5.0@2", "67::6.0@3", "65::6.0@3", "64::6.1@4"},
         {4, 4, 4, 4, 3}},
        {"bar 1", 4, 8,
         {"72::5.0@0", "74::5.0@0", "76::5.0@0", "77::5.0@0", "67::4.0@1", "69::5.0@1", "72::4.0@1", "71::5.0@1",
          "69::5.0@1", "67::6.0@2", "65::6.0@2", "64::7.0@3"},
         {4, 4, 4, 4}},
    };
    // 90 a minute: bars of 2.667 s, 125 blocks of the MIDI time base.
    const struct {
        int bpm, ticks;
    } timings[] = {{90, 480}, {92, 96}, {108, 960}, {132, 480}};
    for (const auto& timing : timings) {
        const std::string tempo = std::to_string(timing.bpm) + " a minute, " + std::to_string(timing.ticks) + " ticks";
        SCOPED_TRACE(tempo);
        const fs::path midi = dir / ("melody-" + std::to_string(timing.bpm) + ".mid");
        writeParts(midi, timing.bpm, timing.ticks, {{40, melody()}});
        const double beat = 60.0 / timing.bpm;
        for (const auto& cut : cuts) {
            SCOPED_TRACE(cut.name);
            std::ostringstream edit;
            edit.precision(4);
            edit << std::fixed << "--edit remove-time:" << cut.from * beat << ',' << cut.to * beat;
            const fs::path values = dir / "cut.csv", undone = dir / "undone.csv", xml = dir / "cut.xml";
            const fs::path log = dir / "cut.log", undoLog = dir / "undo.log";
            ASSERT_EQ(transcribe(midi, edit.str() + " --values '" + values.string() + "' --musicxml '" + xml.string() + "'",
                                 log),
                      0);
            ASSERT_EQ(transcribe(midi, edit.str() + " --edit undo --values '" + undone.string() + "'", undoLog), 0);
            const auto shown = barsShown(undoLog);
            ASSERT_EQ(shown.size(), 3u);
            const TrackBars& before = shown[0].at(0);
            const TrackBars& after = shown[1].at(0);
            SCOPED_TRACE("as laid: " + describe(before) + "\nafter the cut: " + describe(after));

            EXPECT_EQ(texts(valuesWritten(values)), cut.values) << joined(texts(valuesWritten(values)));
            // Barlines before the cut stay, those inside it go, later ones
            // come its length earlier (within a block or so: times move by
            // whole blocks).
            const double from = cut.from * beat, length = (cut.to - cut.from) * beat;
            std::vector<double> expected;
            for (const double l : before.lines) {
                if (l > from + 0.02 && l < from + length - 0.02) continue;
                const double now = l >= from + length - 0.02 ? l - length : l;
                // A barline that comes to lie on the one before closed the
                // bar the cut took: the two are one.
                if (!expected.empty() && now < expected.back() + 0.02) continue;
                expected.push_back(now);
            }
            ASSERT_EQ(after.lines.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(after.lines[i], expected[i], 0.03) << i;
            // The score: each bar as long as what it holds, no change of metre
            // written, every note there.
            const std::vector<Measure> measures = measuresOf(xml);
            SCOPED_TRACE("measures:" + describe(measures));
            ASSERT_EQ(measures.size(), cut.measures.size());
            int notes = 0;
            for (std::size_t m = 0; m < measures.size(); ++m) {
                EXPECT_DOUBLE_EQ(measures[m].quarters, cut.measures[m]) << "measure " << m + 1;
                EXPECT_EQ(measures[m].time, m == 0) << "measure " << m + 1;
                EXPECT_FALSE(measures[m].implicit);
                notes += measures[m].notes;
            }
            EXPECT_EQ(notes, static_cast<int>(cut.values.size()));
            // Undo.
            EXPECT_EQ(texts(valuesWritten(undone)), laid);
            EXPECT_NEAR(shown[2].at(0).first, before.first, 1e-3);
            EXPECT_EQ(shown[2].at(0).lines, before.lines);
        }
    }
}

// The same cut of the middle of a bar in a recording of the melody, and in
// the melody of a file of two parts (the cut is the first part's; the second
// follows its bars): the recording's notes left in the bar and after it keep
// the values they were written with; the two-part score holds every note of
// the melody, its bar as long as what is left of it.
TEST_F(TimeEditBars, TheCutOfARecordingAndOfOnePartOfTwoKeepTheValuesOfTheNotesLeft) {
    const int bpm = 92;
    const double beat = 60.0 / bpm;
    const fs::path midi = dir / "violin.mid", wave = dir / "violin.wav";
    writeParts(midi, bpm, 480, {{40, melody()}});
    ASSERT_TRUE(::test::renderMidiToMonoWave(midi, wave));
    const fs::path laidValues = dir / "laid.csv";
    ASSERT_EQ(transcribe(wave, "--instrument Violin --values '" + laidValues.string() + "'", dir / "laid.log"), 0);
    const std::vector<Written> before = valuesWritten(laidValues);
    SCOPED_TRACE("as laid:\n" + joined(texts(before)));
    // The C and the B of bar 2, from their onsets: the cut runs from the C's
    // onset to the second A's.
    const auto onsetOf = [&](int pitch, double near) {
        for (const Written& w : before)
            if (std::stoi(w.text) == pitch && std::fabs(w.onset - near) < 0.25) return w.onset;
        return -1.0;
    };
    const double c = onsetOf(72, 9.5 * beat), a = onsetOf(69, 11 * beat);
    ASSERT_GT(c, 0.0);
    ASSERT_GT(a, c);
    std::ostringstream edit;
    edit.precision(4);
    edit << std::fixed << "--edit remove-time:" << c - 0.01 << ',' << a - 0.01;
    const fs::path values = dir / "cut.csv";
    ASSERT_EQ(transcribe(wave, "--instrument Violin " + edit.str() + " --values '" + values.string() + "'", dir / "cut.log"),
              0);
    std::vector<std::string> expected;
    for (const Written& w : before)
        if (w.onset < c - 0.05 || w.onset > a - 0.05) expected.push_back(w.text);
    EXPECT_EQ(texts(valuesWritten(values)), expected) << joined(texts(valuesWritten(values)));
    // Bar 2 holds an eighth and two quarters.
    const auto bar2 = std::count_if(expected.begin(), expected.end(),
                                    [](const std::string& t) { return t.find("@2") != std::string::npos; });
    EXPECT_EQ(bar2, 3);

    // Two parts: the melody and a bass of whole and half notes.
    const std::vector<Played> bass = {{0, 4, 48}, {4, 4, 43}, {8, 2, 45}, {10, 2, 41}, {12, 4, 43}, {16, 4, 36}};
    const fs::path two = dir / "two.mid";
    writeParts(two, 108, 480, {{73, melody()}, {42, bass}});
    const double beat2 = 60.0 / 108;
    std::ostringstream cut2;
    cut2.precision(4);
    cut2 << std::fixed << "--edit remove-time:" << 9.5 * beat2 << ',' << 11 * beat2;
    const fs::path twoValues = dir / "two.csv", xml = dir / "two.xml";
    ASSERT_EQ(transcribe(two, cut2.str() + " --values '" + twoValues.string() + "' --musicxml '" + xml.string() + "'",
                         dir / "two.log"),
              0);
    std::vector<std::string> melodyValues;
    for (const Written& w : valuesWritten(twoValues))
        if (std::stoi(w.text) >= 60) melodyValues.push_back(w.text);
    const std::vector<std::string> middleCut = {"72::5.0@0", "74::5.0@0", "76::5.0@0", "77::5.0@0",
                                                "79::6.0@1", "76::6.0@1", "67::4.0@2", "69::5.0@2",
                                                "69::5.0@2", "67::6.0@3", "65::6.0@3", "64::7.0@4"};
    EXPECT_EQ(melodyValues, middleCut) << joined(melodyValues);
    // The score keeps every note of the melody; its bar 3 holds what is left
    // (the bass of the other part, whose bars follow the melody's, fills
    // the score's bar).
    const std::vector<Measure> measures = measuresOf(xml, 0);
    SCOPED_TRACE("melody measures:" + describe(measures));
    int notes = 0;
    for (const Measure& m : measures) notes += m.notes;
    EXPECT_EQ(notes, static_cast<int>(middleCut.size()));
    ASSERT_GE(measures.size(), 4u);
    EXPECT_EQ(measures[2].notes, 3);
}

// A MIDI file that opens with two bars of rest, cut before the first note:
// what is left of the silence is written as whole bars of rest counted back
// from the music's first bar and, before them, a bar as long as what is
// left in the melody's finest value (quarters here), or no bar when that is
// less than a quarter; every note keeps its value; Undo brings it all back.
TEST_F(TimeEditBars, ACutOfTheSilenceBeforeTheMusicWritesWhatIsLeftAtItsLength) {
    std::vector<Played> notes;
    const int keys[] = {60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72};
    for (int i = 0; i < 12; ++i) notes.push_back({8.0 + i, 1, keys[i]});
    notes.push_back({20, 4, 67});
    const struct {
        const char* name;
        double from, to;  // bars
        std::string rests;     // before the first note
        double firstBar;       // bars from the song's start
        std::vector<double> silentBars;  // the barlines before the music's, in bars
        std::vector<double> measures;    // the score's first three, in quarters
        bool implicitFirst;
    } cuts[] = {
        {"all but a tenth of a beat", 0, 1.975, "", 0.025, {}, {4, 4, 4}, false},
        {"from 0.4 to 1.2 bars", 0.4, 1.2, "5.0@0 7.0@1", 0, {0.2, 1.2}, {1, 4, 4}, true},
        {"from 0.25 to 0.5 bars", 0.25, 0.5, "6.0@0 5.0@0 7.0@1", 0, {0.75, 1.75}, {3, 4, 4}, true},
        {"a whole bar", 0, 1, "7.0@0", 0, {1}, {4, 4, 4}, false},
    };
    const struct {
        int bpm, ticks;
    } timings[] = {{96, 480}, {90, 96}, {108, 960}};
    for (const auto& timing : timings) {
        SCOPED_TRACE(std::to_string(timing.bpm) + " a minute, " + std::to_string(timing.ticks) + " ticks");
        const fs::path midi = dir / ("rest-" + std::to_string(timing.bpm) + ".mid");
        writeParts(midi, timing.bpm, timing.ticks, {{56, notes}});
        const double bar = 4 * 60.0 / timing.bpm;
        for (const auto& cut : cuts) {
            SCOPED_TRACE(cut.name);
            std::ostringstream edit;
            edit.precision(4);
            edit << std::fixed << "--edit remove-time:" << cut.from * bar << ',' << cut.to * bar;
            const fs::path values = dir / "cut.csv", undone = dir / "undone.csv", xml = dir / "cut.xml";
            const fs::path log = dir / "undo.log";
            ASSERT_EQ(transcribe(midi, edit.str() + " --values '" + values.string() + "' --musicxml '" + xml.string() + "'",
                                 dir / "cut.log"),
                      0);
            ASSERT_EQ(transcribe(midi, edit.str() + " --edit undo --values '" + undone.string() + "'", log), 0);
            const auto shown = barsShown(log);
            ASSERT_EQ(shown.size(), 3u);
            const TrackBars& laid = shown[0].at(0);
            const TrackBars& after = shown[1].at(0);
            SCOPED_TRACE("as laid: " + describe(laid) + "\nafter the cut: " + describe(after));
            const std::vector<Written> written = valuesWritten(values);
            ASSERT_EQ(written.size(), notes.size());
            EXPECT_EQ(written[0].text, "60:" + cut.rests + ":5.0@" + std::to_string(cut.silentBars.size()));
            for (std::size_t i = 1; i < written.size(); ++i) {
                const std::string plain = written[i].text.substr(0, written[i].text.find('@'));
                EXPECT_EQ(plain, std::to_string(notes[i].pitch) + (i + 1 == notes.size() ? "::7.0" : "::5.0"));
            }
            // The bars: the silent ones, then the music's, moved with it.
            const double taken = (cut.to - cut.from) * bar;
            EXPECT_NEAR(after.first, cut.firstBar * bar, 0.03);
            ASSERT_EQ(after.lines.size(), cut.silentBars.size() + laid.lines.size() - 2);
            for (std::size_t i = 0; i < cut.silentBars.size(); ++i)
                EXPECT_NEAR(after.lines[i], cut.silentBars[i] * bar, 0.03) << "silent barline " << i;
            for (std::size_t i = cut.silentBars.size(); i < after.lines.size(); ++i)
                EXPECT_NEAR(after.lines[i], laid.lines[i - cut.silentBars.size() + 2] - taken, 0.03) << "barline " << i;
            // The score: the bar of silence at its length, as a pick-up is.
            const std::vector<Measure> measures = measuresOf(xml);
            SCOPED_TRACE("measures:" + describe(measures));
            ASSERT_GE(measures.size(), 3u);
            for (std::size_t m = 0; m < 3; ++m) EXPECT_DOUBLE_EQ(measures[m].quarters, cut.measures[m]) << m;
            EXPECT_EQ(measures[0].implicit, cut.implicitFirst);
            EXPECT_EQ(measures[0].notes, cut.silentBars.empty() ? 4 : 0);
            // Undo.
            std::vector<std::string> laidValues;
            for (std::size_t i = 0; i < notes.size(); ++i)
                laidValues.push_back(std::to_string(notes[i].pitch) + (i == 0 ? ":7.0@0x2:5.0@2" : ""));
            const std::vector<Written> back = valuesWritten(undone);
            ASSERT_EQ(back.size(), notes.size());
            EXPECT_EQ(back[0].text, laidValues[0]);
            EXPECT_EQ(shown[2].at(0).lines, laid.lines);
            EXPECT_NEAR(shown[2].at(0).first, laid.first, 1e-3);
        }
    }
}

// A bar time was cut from, notated again by a later edit (a note drawn in
// the bar after it): it keeps the values the cut left it, as does the bar of
// silence a lead-in cut leaves, at tempi on and off the block grid and at
// two resolutions. Every note of the bars before the drawn one is written
// as it was after the cut alone.
TEST_F(TimeEditBars, ABarTimeWasCutFromKeepsItsValuesWhenALaterEditNotatesItAgain) {
    std::vector<Played> restThenTune;
    const int keys[] = {60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72};
    for (int i = 0; i < 12; ++i) restThenTune.push_back({8.0 + i, 1, keys[i]});
    restThenTune.push_back({20, 4, 67});
    const struct {
        const char* name;
        int bpm, ticks;
        const std::vector<Played>* notes;
        double from, to;  // the cut, in quarters
        double drawnAt;   // the note drawn, in quarters after the cut
        double compared;  // the notes compared begin before this, in quarters after the cut
    } cases[] = {
        // The drawn note sounds over the first note of bar 3, which takes
        // another voice: the notes before that bar are compared.
        {"the middle of bar 2, 92 a minute", 92, 96, nullptr, 9.5, 11, 11.25, 10.5},
        {"the middle of bar 2, 108 a minute", 108, 960, nullptr, 9.5, 11, 11.25, 10.5},
        // The first note holds the rests of the silence.
        {"silence before the music, 96 a minute", 96, 480, &restThenTune, 1.6, 4.8, 5.25, 5.0},
    };
    const std::vector<Played> tune = melody();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path midi = dir / ("kept-" + std::to_string(&k - cases) + ".mid");
        writeParts(midi, k.bpm, k.ticks, {{40, k.notes ? *k.notes : tune}});
        const double beat = 60.0 / k.bpm;
        std::ostringstream cut, drawn;
        cut.precision(4);
        drawn.precision(4);
        cut << std::fixed << "--edit remove-time:" << k.from * beat << ',' << k.to * beat;
        drawn << std::fixed << " --edit add-note:" << k.drawnAt * beat << ',' << 0.4 * beat << ",88";
        const fs::path cutValues = dir / "kept-cut.csv", drawnValues = dir / "kept-drawn.csv";
        ASSERT_EQ(transcribe(midi, cut.str() + " --values '" + cutValues.string() + "'", dir / "kept-cut.log"), 0);
        ASSERT_EQ(transcribe(midi, cut.str() + drawn.str() + " --values '" + drawnValues.string() + "'",
                             dir / "kept-drawn.log"),
                  0);
        std::vector<std::string> before, after;
        for (const Written& w : valuesWritten(cutValues))
            if (w.onset < k.compared * beat - 0.05) before.push_back(w.text);
        for (const Written& w : valuesWritten(drawnValues))
            if (w.onset < k.compared * beat - 0.05) after.push_back(w.text);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(after, before) << "after the cut:\n" << joined(before) << "after the note was drawn:\n" << joined(after);
    }
}

// Bar 1 of an eight-bar melody copied as a double-click in the notation row
// selects it, and pasted at each barline of the melody by a click there, at
// tempi whose bars do and do not fall on the block grid and at several
// resolutions: the pasted bar is written as it was copied, every note before
// the paste point keeps its value and bar, every later one its value one bar
// on; and the same in a recording of the melody.
TEST_F(TimeEditBars, ABarPastedAtAnyBarlineIsWrittenAsItWasCopied) {
    const std::vector<Played> eight = {
        {0, 1, 72},  {1, 1, 74},  {2, 1, 76},  {3, 1, 77},  {4, 2, 79},  {6, 1, 76},  {7, 1, 72},  {8, 1, 79},
        {9, 1, 77},  {10, 2, 81}, {12, 2, 76}, {14, 2, 74}, {16, 4, 79}, {20, 2, 77}, {22, 2, 76}, {24, 1, 74},
        {25, 1, 72}, {26, 2, 71}, {28, 2, 72}, {30, 2, 74}};
    const struct {
        int bpm, ticks;
    } timings[] = {{90, 480}, {92, 96}, {108, 480}, {120, 960}, {132, 480}};
    const auto barOf = [](const std::string& text) { return std::stoi(text.substr(text.rfind('@') + 1)); };
    const auto movedOn = [](std::string text, int by) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            out += text[i];
            if (text[i] != '@') continue;
            std::size_t end = i + 1;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
            out += std::to_string(std::stoi(text.substr(i + 1, end - i - 1)) + by);
            i = end - 1;
        }
        return out;
    };
    for (const auto& timing : timings) {
        SCOPED_TRACE(std::to_string(timing.bpm) + " a minute, " + std::to_string(timing.ticks) + " ticks");
        const fs::path midi = dir / ("eight-" + std::to_string(timing.bpm) + ".mid");
        writeParts(midi, timing.bpm, timing.ticks, {{40, eight}});
        const fs::path laidValues = dir / "laid.csv", laidLog = dir / "laid.log";
        ASSERT_EQ(transcribe(midi, "--edit copy-bar:1 --values '" + laidValues.string() + "'", laidLog), 0);
        const std::vector<Written> laid = valuesWritten(laidValues);
        const TrackBars bars = barsShown(laidLog).at(0).at(0);
        ASSERT_EQ(bars.lines.size(), 8u) << describe(bars);
        for (std::size_t k = 0; k <= bars.lines.size(); ++k) {
            const double at = k == 0 ? bars.first : bars.lines[k - 1];
            SCOPED_TRACE("pasted at barline " + std::to_string(k) + ", " + std::to_string(at) + " s");
            std::ostringstream edit;
            edit.precision(4);
            edit << std::fixed << "--edit copy-bar:1 --edit paste:" << at;
            const fs::path values = dir / "pasted.csv";
            ASSERT_EQ(transcribe(midi, edit.str() + " --values '" + values.string() + "'", dir / "pasted.log"), 0);
            std::vector<std::string> expected;
            for (const Written& w : laid)
                if (barOf(w.text) < static_cast<int>(k)) expected.push_back(w.text);
            for (const Written& w : laid)
                if (barOf(w.text) == 1) expected.push_back(movedOn(w.text, static_cast<int>(k) - 1));
            for (const Written& w : laid)
                if (barOf(w.text) >= static_cast<int>(k)) expected.push_back(movedOn(w.text, 1));
            EXPECT_EQ(texts(valuesWritten(values)), expected) << joined(texts(valuesWritten(values)));
        }
    }

    // A file of two parts, the melody over a bass, the bar pasted into the
    // melody (time is pasted into the current track only): the melody is
    // written as above, the bass keeps every value in its bar, and every
    // measure of the score holds a whole bar in both parts.
    const std::vector<Played> bass = {{0, 4, 48},  {4, 4, 43},  {8, 2, 45},  {10, 2, 41}, {12, 4, 43},
                                      {16, 4, 36}, {20, 4, 41}, {24, 4, 43}, {28, 4, 36}};
    const struct {
        int bpm, ticks, barline;
    } twoParts[] = {{120, 960, 2}, {92, 96, 3}, {108, 480, 3}};
    for (const auto& k : twoParts) {
        SCOPED_TRACE("two parts, " + std::to_string(k.bpm) + " a minute, " + std::to_string(k.ticks) +
                     " ticks, pasted at barline " + std::to_string(k.barline));
        const fs::path two = dir / ("two-" + std::to_string(k.bpm) + ".mid");
        writeParts(two, k.bpm, k.ticks, {{73, eight}, {42, bass}});
        const fs::path laidValues = dir / "two-laid.csv", laidLog = dir / "two-laid.log";
        ASSERT_EQ(transcribe(two, "--edit copy-bar:1 --values '" + laidValues.string() + "'", laidLog), 0);
        const TrackBars bars = barsShown(laidLog).at(0).at(0);
        ASSERT_EQ(bars.lines.size(), 8u) << describe(bars);
        std::ostringstream edit;
        edit.precision(4);
        edit << std::fixed << "--edit copy-bar:1 --edit paste:" << bars.lines[k.barline - 1];
        const fs::path values = dir / "two-pasted.csv", xml = dir / "two-pasted.xml";
        ASSERT_EQ(transcribe(two, edit.str() + " --values '" + values.string() + "' --musicxml '" + xml.string() + "'",
                             dir / "two-pasted.log"),
                  0);
        const auto part = [](const std::vector<Written>& all, bool high) {
            std::vector<std::string> out;
            for (const Written& w : all)
                if ((std::stoi(w.text) >= 60) == high) out.push_back(w.text);
            return out;
        };
        const std::vector<std::string> melodyLaid = part(valuesWritten(laidValues), true);
        std::vector<std::string> expected;
        for (const std::string& w : melodyLaid)
            if (barOf(w) < k.barline) expected.push_back(w);
        for (const std::string& w : melodyLaid)
            if (barOf(w) == 1) expected.push_back(movedOn(w, k.barline - 1));
        for (const std::string& w : melodyLaid)
            if (barOf(w) >= k.barline) expected.push_back(movedOn(w, 1));
        const std::vector<Written> pasted = valuesWritten(values);
        EXPECT_EQ(part(pasted, true), expected) << joined(part(pasted, true));
        EXPECT_EQ(part(pasted, false), part(valuesWritten(laidValues), false)) << joined(part(pasted, false));
        for (const int p : {0, 1}) {
            const std::vector<Measure> measures = measuresOf(xml, p);
            SCOPED_TRACE("part " + std::to_string(p + 1) + " measures:" + describe(measures));
            ASSERT_EQ(measures.size(), 9u);
            for (std::size_t m = 0; m < measures.size(); ++m)
                EXPECT_DOUBLE_EQ(measures[m].quarters, 4.0) << "measure " << m + 1;
        }
    }

    // A recording of the melody at 108, bar 1 pasted at barline 3.
    const fs::path midi = dir / "eight.mid", wave = dir / "eight.wav";
    writeParts(midi, 108, 480, {{40, eight}});
    ASSERT_TRUE(::test::renderMidiToMonoWave(midi, wave));
    const fs::path laidValues = dir / "laid.csv", laidLog = dir / "laid.log";
    ASSERT_EQ(transcribe(wave, "--instrument Violin --edit copy-bar:1 --values '" + laidValues.string() + "'", laidLog), 0);
    const std::vector<Written> laid = valuesWritten(laidValues);
    const TrackBars bars = barsShown(laidLog).at(0).at(0);
    ASSERT_GE(bars.lines.size(), 6u) << describe(bars);
    std::ostringstream edit;
    edit.precision(4);
    edit << std::fixed << "--instrument Violin --edit copy-bar:1 --edit paste:" << bars.lines[2];
    const fs::path values = dir / "pasted.csv";
    ASSERT_EQ(transcribe(wave, edit.str() + " --values '" + values.string() + "'", dir / "pasted.log"), 0);
    std::vector<std::string> expected;
    for (const Written& w : laid)
        if (barOf(w.text) < 3) expected.push_back(w.text);
    for (const Written& w : laid)
        if (barOf(w.text) == 1) expected.push_back(movedOn(w.text, 2));
    for (const Written& w : laid)
        if (barOf(w.text) >= 3) expected.push_back(movedOn(w.text, 1));
    EXPECT_EQ(texts(valuesWritten(values)), expected) << joined(texts(valuesWritten(values)));
}

#endif

}  // namespace
}  // namespace cx
