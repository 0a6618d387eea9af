// One score for one file: the transcribe tool, which has no window, and the
// running program's Create Score followed by Save As write the same score of
// a MIDI file: the same staves, names, keys, clefs, stems and notes in the
// score file, and the same MusicXML. Of a wave file both hear the same notes:
// the tool runs the program's default engine unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "app/command_map.h"
#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "exchange/score_file.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/mono_wave.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/wave_feed.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

std::string wholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A flute melody in E-flat major over a bass line, each on its own track
// with its own program, 4/4 at 100.
bool writeDuet(const fs::path& path) {
    const fs::path script = path.parent_path() / "write_duet.py";
    std::ofstream(script) << "import mido, sys\n"
                             "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
                             "meta = mido.MidiTrack(); f.tracks.append(meta)\n"
                             "meta.append(mido.MetaMessage('time_signature', numerator=4, denominator=4))\n"
                             "meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(100)))\n"
                             "def track(channel, program, notes):\n"
                             "    t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "    t.append(mido.Message('program_change', channel=channel, program=program, time=0))\n"
                             "    for key, beats in notes:\n"
                             "        t.append(mido.Message('note_on', channel=channel, note=key, velocity=90, time=0))\n"
                             "        t.append(mido.Message('note_off', channel=channel, note=key, velocity=0,\n"
                             "                              time=int(480 * beats)))\n"
                             // Flute: Eb F G Ab | Bb C D Eb | Bb G Ab F | Eb (whole).
                             "track(0, 73, [(75,1),(77,1),(79,1),(80,1),(82,1),(84,1),(86,1),(87,1),\n"
                             "              (82,1),(79,1),(80,1),(77,1),(75,4)])\n"
                             // Acoustic bass: Eb Bb | Ab Bb | Eb C | Eb.
                             "track(1, 32, [(39,2),(46,2),(44,2),(46,2),(39,2),(36,2),(39,4)])\n"
                             "f.save(sys.argv[1])\n";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 && fs::exists(path);
}

// What a score file holds of the music: its staves' names, kinds and
// symbol streams. Where the page texts stand (staff 0 and the staff labels)
// is set by the page margins of the window the score is shown in, so staff
// 0 and those positions are left out.
struct ScoreContent {
    int staves = 0;
    std::vector<std::u16string> names;
    std::vector<int> lineCounts;
    std::vector<std::vector<std::uint8_t>> streams;
    bool operator==(const ScoreContent&) const = default;
};

ScoreContent readContent(const fs::path& path) {
    ScoreContent c;
    resetScoreDocumentState();
    if (!readScoreFile(path, false, false)) return c;
    const ScoreModel& m = scoreModel();
    c.staves = m.staffCount;
    for (int s = 1; s < m.staffCount && s < kStaffSlots; ++s) {
        c.names.push_back(m.staves.staffNames[static_cast<std::size_t>(s)]);
        c.lineCounts.push_back(m.staves.staffTabTypes[static_cast<std::size_t>(s)]);
        const auto bytes = m.stream(s);
        std::vector<std::uint8_t> stream(bytes.begin(), bytes.end());
        for (std::size_t at = 0; at < stream.size();) {
            std::uint8_t* r = stream.data() + at;
            const int subtype = r[0] >> 3;
            const bool placedText = recordKind(r) == SymbolKind::Text &&
                                    ((subtype >= 5 && subtype <= 8) || subtype == 16 || subtype == 17 ||
                                     subtype == 20 || subtype == 25);
            if (placedText && at + 7 <= stream.size()) std::fill(r + 3, r + 7, std::uint8_t{0});
            const int length = symbolRecordLength(r, m.scoreFileVersion);
            if (length <= 0) break;
            at += static_cast<std::size_t>(length);
        }
        c.streams.push_back(std::move(stream));
    }
    resetScoreDocumentState();
    return c;
}

// Where two score contents first differ, for the failure message.
std::string differenceOf(const ScoreContent& a, const ScoreContent& b) {
    if (a.staves != b.staves) return "staff counts " + std::to_string(a.staves) + " and " + std::to_string(b.staves);
    for (std::size_t s = 0; s < a.streams.size(); ++s) {
        const std::string staff = "staff " + std::to_string(s + 1);
        if (a.names[s] != b.names[s]) return staff + ": names";
        if (a.lineCounts[s] != b.lineCounts[s]) return staff + ": line counts";
        const auto& x = a.streams[s];
        const auto& y = b.streams[s];
        std::size_t at = 0;
        while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
        if (at < x.size() || at < y.size())
        {
            std::string bytes;
            for (std::size_t i = at > 3 ? at - 3 : 0; i < at + 6 && i < x.size() && i < y.size(); ++i)
                bytes += " " + std::to_string(x[i]) + "/" + std::to_string(y[i]);
            return staff + ": streams of " + std::to_string(x.size()) + " and " + std::to_string(y.size()) +
                   " bytes differ from byte " + std::to_string(at) + ":" + bytes;
        }
    }
    return "nothing";
}

// The MusicXML without the line that says when it was written.
std::string withoutDate(std::string xml) {
    return std::regex_replace(xml, std::regex("<encoding-date>[^<]*</encoding-date>"), "");
}

// The running program (offscreen) in a temporary home.
class OneScoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("/usr/bin/python3 -c 'import mido' > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3-mido is not installed";
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetScoreDocumentState();
        resetProjectDocument();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        setFreeSpaceQuery(nullptr);
        setFileDialogRunner(nullptr);
        resetScoreDocumentState();
        resetProjectDocument();
        resetAppState();
    }

    // Runs the program; during gets the main frame once the loop runs.
    void run(const std::function<void(MainFrame&)>& during) {
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        hooks.loopStarted = [&] {
            MainFrame& frame = *running->mainFrame();
            frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
            frame.resize(1200, 900);
            during(frame);
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
    }

    // Opens the MIDI file and waits until its wave view stands, drawn.
    bool open() {
        using namespace std::chrono_literals;
        queueDocument(midi);
        drainOpenQueue(renderUnderTest());
        if (!serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 60s))
            return false;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w); sub && sub->objectName() == "WaveviewFrame") sub->grab();
        QApplication::processEvents();
        return true;
    }

    TempHome home;
    TempDir docs;
    RecordingUiBridge bridge;
    fs::path midi = docs / "duet.mid";
};

TEST_F(OneScoreTest, TheProgramAndTheTranscribeToolWriteTheSameScoreOfAMidiFile) {
#ifndef CX_TRANSCRIBE_PROGRAM
    GTEST_SKIP() << "the transcribe program is not built (CX_BUILD_BENCH is off)";
#else
    ASSERT_TRUE(writeDuet(midi));
    const fs::path programScore = docs / "program.opt", programXml = docs / "program.xml";
    const fs::path toolScore = docs / "tool.opt", toolXml = docs / "tool.xml";

    // The program: the file opened in its wave view, which draws it, then
    // Create Score and the score window's Save As, as a score file and as
    // MusicXML.
    bool created = false;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        created = frame.sendCommand(42118);
        QApplication::processEvents();
        for (const auto& [path, type] : {std::make_pair(programScore, 1), std::make_pair(programXml, 5)}) {
            setFileDialogRunner([path = path, type = type](const FileDialogRequest&) {
                return std::optional<FileDialogAnswer>(FileDialogAnswer{{path.string()}, type});
            });
            commandMap().run({40011, 0, DocumentKind::Score});
        }
        setFileDialogRunner(nullptr);
    });
    ASSERT_TRUE(created);
    ASSERT_TRUE(fs::exists(programScore));
    ASSERT_TRUE(fs::exists(programXml));

    // The transcribe tool on the same file.
    const std::string command = std::string(CX_TRANSCRIBE_PROGRAM) + " --score '" + toolScore.string() +
                                "' --musicxml '" + toolXml.string() + "' '" + midi.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const ScoreContent program = readContent(programScore);
    const ScoreContent tool = readContent(toolScore);
    ASSERT_GT(program.staves, 1);
    EXPECT_TRUE(program == tool) << "the score files differ: " << differenceOf(program, tool);
    const std::string xml = wholeFile(programXml);
    EXPECT_EQ(withoutDate(xml), withoutDate(wholeFile(toolXml)));

    // Both name the staves after the file's instruments and write the key of
    // E-flat major.
    ASSERT_EQ(program.names.size(), 2u);
    EXPECT_EQ(program.names[0], u"Flute");
    EXPECT_EQ(program.names[1], u"Acoustic Bass");
    EXPECT_NE(xml.find("<fifths>-3</fifths>"), std::string::npos);
#endif
}

// Two chords of harmonic tones (C-E-G, then G-B-D), as one voice cannot
// play them: an engine that hears one note at a time gives other notes.
void writeChords(const fs::path& path) {
    constexpr int kRate = 22050;
    std::vector<double> s(static_cast<std::size_t>(3.2 * kRate));
    const struct {
        double start;
        int pitches[3];
    } chords[] = {{0.2, {60, 64, 67}}, {1.6, {55, 59, 62}}};
    for (const auto& chord : chords)
        for (const int pitch : chord.pitches) {
            const double frequency = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
            const auto first = static_cast<std::size_t>(chord.start * kRate);
            const auto count = static_cast<std::size_t>(1.2 * kRate);
            for (std::size_t i = 0; i < count && first + i < s.size(); ++i) {
                const double at = static_cast<double>(i) / kRate;
                const double envelope = std::min(1.0, at / 0.01) * std::min(1.0, (1.2 - at) / 0.02);
                double v = 0;
                for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * h * frequency * at) / h;
                s[first + i] += 0.15 * envelope * v;
            }
        }
    std::vector<std::int16_t> samples;
    for (double v : s) samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 20000)));
    ::test::writeMonoWave(path, samples, kRate);
}

TEST_F(OneScoreTest, TheTranscribeToolHearsAWaveAsTheProgramDoesByDefault) {
#ifndef CX_TRANSCRIBE_PROGRAM
    GTEST_SKIP() << "the transcribe program is not built (CX_BUILD_BENCH is off)";
#else
    const fs::path wave = docs / "chords.wav";
    writeChords(wave);
    // The notes the program shows: onset (in tenths of a millisecond) and
    // pitch of every chord entry of the notes it does not hide.
    std::vector<std::pair<long, int>> program;
    run([&](MainFrame&) {
        using namespace std::chrono_literals;
        queueDocument(wave);
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 60s));
        const TrackRecord& t = trackRecord(0);
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            const NoteRecord& n = t.notes[i];
            if (!isNoteValid(n)) continue;
            for (int c = 0; c < std::max<int>(1, std::min<int>(n.chordEntryCount, kMaxChordEntries)); ++c)
                program.emplace_back(std::lround(n.soundStart * 10000.0), n.chordEntries[c].pitch);
        }
    });
    std::sort(program.begin(), program.end());

    // The tool, given no engine.
    const fs::path notes = docs / "tool.csv";
    const std::string command = std::string(CX_TRANSCRIBE_PROGRAM) + " --notes '" + notes.string() + "' '" +
                                wave.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::pair<long, int>> tool;
    std::ifstream in(notes);
    for (std::string line; std::getline(in, line);) {
        double onset = 0, offset = 0;
        int pitch = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%d", &onset, &offset, &pitch) == 3)
            tool.emplace_back(std::lround(onset * 10000.0), pitch);
    }
    std::sort(tool.begin(), tool.end());

    // Both chords are heard whole.
    EXPECT_GE(program.size(), 6u);
    EXPECT_EQ(tool, program);
#endif
}

}  // namespace
}  // namespace cx::test
