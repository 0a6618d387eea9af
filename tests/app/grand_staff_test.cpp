// Piano music on the page as a pianist reads it, along the program's roads:
// a MIDI file and the same file rendered to a wave file are opened through
// the open queue (the wave as a Piano track with the default engine), the
// score is created as the menu creates it and exported as MusicXML.
//   - Close triads of one hand climbing from C3 to E5 and back are written
//     on a grand staff: treble clef above, bass clef below, no note more
//     than three ledger lines off its staff.
//   - Chords of a one-flat piece are spelled as thirds over their root:
//     E major is E G-sharp B, F-sharp major F-sharp A-sharp C-sharp.
//   - A one-line melody from G3 to E4 rendered to a wave file keeps one
//     staff, without the short low notes a piano's hammers knock out at
//     its attacks; left-hand notes struck with it are written.
//   - A tune from G3 to A4 with many notes struck again is written note for
//     note on its staff.
// And a picture of the score window with the grand staff of the wave file,
// taken from the running program (in the build's "screenshots" folder, and
// in CX_SCREENSHOT_DIR when it is set).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMdiSubWindow>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/midi_wave_render.h"
#include "tests/support/render_under_test.h"
#include "app/command_map.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/service_composition.h"
#include "app/track_document_setup.h"
#include "common/app_state.h"
#include "exchange/musicxml_export.h"
#include "render/render_state.h"
#include "score/score_model.h"
#include "tests/app/frame_fixture.h"
#include "tests/app/road_fixture.h"
#include "tests/support/generated_score.h"
#include "tests/support/midi_file_bytes.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A chord of the file: start and length in units (quarter notes unless the
// file says otherwise), its keys.
struct FileChord {
    int start;
    int length;
    std::vector<int> keys;
};

// A format-1 Standard MIDI File, 4/4 at the tempo, 480 ticks a quarter: a
// tempo track and one piano track that holds both hands, each chord's keys
// released a little before the next chord, as played.
void writeMidiFile(const fs::path& path, int bpm, const std::vector<FileChord>& chords, int unitTicks = 480) {
    std::string file = format1Header(2);
    putTrack(file, tempoTrackEvents(bpm, 4, 4));
    std::vector<std::tuple<std::int64_t, int, int>> events;  // tick, on, key
    for (const FileChord& c : chords)
        for (int key : c.keys) {
            events.emplace_back(c.start * unitTicks, 1, key);
            events.emplace_back((c.start + c.length) * unitTicks - 20, 0, key);
        }
    std::sort(events.begin(), events.end());
    std::string track = std::string("\x00\xC0\x00", 3);  // Acoustic Grand Piano
    std::int64_t now = 0;
    for (const auto& [tick, on, key] : events) {
        putVarLen(track, static_cast<std::uint32_t>(tick - now));
        now = tick;
        track.push_back(static_cast<char>(on ? 0x90 : 0x80));
        track.push_back(static_cast<char>(key));
        track.push_back(static_cast<char>(on ? 80 : 0));
    }
    putTrack(file, track);
    std::ofstream(path, std::ios::binary) << file;
}

// Close triads of one hand climbing by thirds from C3 to A4-C5-E5 and back
// down to C3, a half note each, and a low C2 to end.
std::vector<FileChord> climbingTriads() {
    const int roots[] = {48, 52, 55, 59, 62, 65, 69, 65, 62, 59, 55, 52, 48};
    const int scale[] = {0, 2, 4, 5, 7, 9, 11};
    const auto up = [&](int pitch, int steps) {
        int degree = 0;
        while (scale[degree] != pitch % 12) ++degree;
        const int d = degree + steps;
        return pitch - scale[degree] + 12 * (d / 7) + scale[d % 7];
    };
    std::vector<FileChord> chords;
    int start = 0;
    for (int root : roots) {
        chords.push_back({start, 2, {root, up(root, 2), up(root, 4)}});
        start += 2;
    }
    chords.push_back({start, 4, {36}});
    return chords;
}

// A one-line melody from G3 to E4 in eighth notes, stepwise and in leaps,
// thirteen bars of 4/4: each note's key and length in eighths.
std::vector<FileChord> melodyAroundMiddleC() {
    const int notes[][2] = {
        {59, 2}, {64, 1}, {59, 2}, {55, 2}, {60, 1}, {62, 2}, {57, 1}, {64, 1}, {62, 2}, {57, 2}, {55, 1}, {57, 2},
        {60, 2}, {57, 2}, {62, 1}, {55, 1}, {60, 1}, {59, 1}, {60, 1}, {59, 2}, {60, 1}, {64, 1}, {57, 1}, {62, 1},
        {57, 1}, {62, 1}, {59, 2}, {55, 2}, {59, 2}, {60, 2}, {57, 1}, {59, 2}, {55, 1}, {59, 2}, {64, 2}, {62, 2},
        {55, 1}, {57, 1}, {62, 2}, {55, 2}, {60, 1}, {55, 1}, {57, 2}, {55, 1}, {57, 2}, {59, 2}, {55, 1}, {57, 1},
        {60, 1}, {64, 1}, {57, 2}, {64, 1}, {59, 1}, {64, 2}, {57, 1}, {60, 2}, {57, 1}, {62, 1}, {60, 1}, {55, 1},
        {57, 1}, {62, 1}, {60, 2}, {55, 1}, {59, 1}, {55, 1}, {60, 2}, {59, 1}, {55, 8}};
    std::vector<FileChord> melody;
    int start = 0;
    for (const auto& [key, length] : notes) {
        melody.push_back({start, length, {key}});
        start += length;
    }
    return melody;
}

// The same file rendered by the program's synthesizer, as a mono wave file
// (with the program's SoundFont unless one is named).
bool renderToWave(const fs::path& midi, const fs::path& wave, const fs::path& soundFont = {}) {
    return ::test::renderMidiToMonoWave(midi, wave, soundFont);
}

// A written note read back (tied notes once): its staff, the clef in force on the staff, its
// written name (step and alteration), its sounding pitch and how many
// ledger lines it hangs on.
struct WrittenNote {
    int staff = 1;
    std::string clef;  // sign, with "8" after it for an octave clef
    std::string name;
    int pitch = 0;
    int ledgerLines = 0;
};

struct WrittenScore {
    int staves = 1;
    int fifths = 0;
    std::map<int, std::string> firstClefs;
    std::vector<WrittenNote> notes;
};

WrittenScore readScore(const fs::path& path) {
    WrittenScore score;
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return score;
    QXmlStreamReader xml(&file);
    static const std::map<QString, int> kSteps = {{"C", 0}, {"D", 1}, {"E", 2}, {"F", 3},
                                                   {"G", 4}, {"A", 5}, {"B", 6}};
    static const int kSemitones[] = {0, 2, 4, 5, 7, 9, 11};
    struct Clef {
        QString sign = "G";
        int line = 2;
        int octave = 0;
    };
    std::map<int, Clef> clefs;
    Clef reading;
    int clefNumber = 1;
    bool inClef = false, inNote = false, rest = false, tiedOn = false;
    QString step;
    int octave = 0, alter = 0, staff = 1;
    while (!xml.atEnd()) {
        xml.readNext();
        const QString name = xml.name().toString();
        if (xml.isStartElement()) {
            if (name == "staves") {
                score.staves = xml.readElementText().toInt();
            } else if (name == "fifths") {
                score.fifths = xml.readElementText().toInt();
            } else if (name == "clef") {
                inClef = true;
                reading = Clef{};
                clefNumber = xml.attributes().hasAttribute("number") ? xml.attributes().value("number").toInt() : 1;
            } else if (inClef && name == "sign") {
                reading.sign = xml.readElementText();
            } else if (inClef && name == "line") {
                reading.line = xml.readElementText().toInt();
            } else if (inClef && name == "clef-octave-change") {
                reading.octave = xml.readElementText().toInt();
            } else if (name == "note") {
                inNote = true;
                rest = tiedOn = false;
                step.clear();
                octave = alter = 0;
                staff = 1;
            } else if (inNote && name == "rest") {
                rest = true;
            } else if (inNote && name == "step") {
                step = xml.readElementText();
            } else if (inNote && name == "octave") {
                octave = xml.readElementText().toInt();
            } else if (inNote && name == "alter") {
                alter = xml.readElementText().toInt();
            } else if (inNote && name == "staff") {
                staff = xml.readElementText().toInt();
            } else if (inNote && name == "tie" && xml.attributes().value("type") == QStringLiteral("stop")) {
                tiedOn = true;
            }
        } else if (xml.isEndElement()) {
            if (name == "clef" && inClef) {
                inClef = false;
                clefs[clefNumber] = reading;
                const std::string text = reading.sign.toStdString() + (reading.octave != 0 ? "8" : "");
                score.firstClefs.emplace(clefNumber, text);
            } else if (name == "note" && inNote) {
                inNote = false;
                // A note tied on from the one before is the same note.
                if (rest || tiedOn || kSteps.count(step) == 0) continue;
                const Clef& c = clefs.count(staff) ? clefs[staff] : Clef{};
                // Diatonic numbers (7 an octave from C0) of the note as shown
                // and of the staff's bottom line.
                const int shown = 7 * octave + kSteps.at(step) - 7 * c.octave;
                const int onLine = c.sign == "F" ? 3 * 7 + 3 : c.sign == "C" ? 4 * 7 : 4 * 7 + 4;
                const int s = shown - (onLine - 2 * (c.line - 1));
                WrittenNote n;
                n.staff = staff;
                n.clef = c.sign.toStdString() + (c.octave != 0 ? "8" : "");
                n.name = step.toStdString() + (alter == 1 ? "#" : alter == -1 ? "b" : alter == 2 ? "##" : alter == -2 ? "bb" : "");
                n.pitch = 12 * (octave + 1) + kSemitones[kSteps.at(step)] + alter;
                n.ledgerLines = s > 8 ? (s - 8) / 2 : s < 0 ? -s / 2 : 0;
                score.notes.push_back(n);
            }
        }
    }
    return score;
}

class GrandStaffRoad : public RoadTest {
protected:
    // Opens a file as the program opens a file given to it, creates the
    // score as the menu does and reads its MusicXML export back.
    WrittenScore openAndCreateScore(const fs::path& path) {
        if (!queueDocument(path)) return {};
        drainOpenQueue(renderUnderTest());
        if (!waitForWaveFeedEnd(60s)) return {};
        MainFrame& f = makeFrame();
        installTrackDocumentServices(f);
        if (commandMap().run({42118, 0, DocumentKind::Wave}) != std::optional<bool>(true)) return {};
        const fs::path xml = home.path() / (path.stem().string() + ".xml");
        if (!exportMusicXml(scoreModel(), xml)) return {};
        return readScore(xml);
    }

    // Two staves, treble above bass, and at most the share of the notes more
    // than three ledger lines off their staff.
    static void expectGrandStaff(const WrittenScore& score, double farShare) {
        EXPECT_EQ(score.staves, 2);
        EXPECT_EQ(score.firstClefs.count(1) ? score.firstClefs.at(1) : "", "G");
        EXPECT_EQ(score.firstClefs.count(2) ? score.firstClefs.at(2) : "", "F");
        ASSERT_FALSE(score.notes.empty());
        std::size_t far = 0;
        for (const WrittenNote& n : score.notes) far += n.ledgerLines > 3 ? 1 : 0;
        EXPECT_LE(static_cast<double>(far), farShare * static_cast<double>(score.notes.size()))
            << far << " of " << score.notes.size() << " notes more than three ledger lines off their staff";
    }
};

TEST_F(GrandStaffRoad, PianoTriadsFromAMidiFileAreWrittenOnAGrandStaff) {
    const fs::path midi = home.path() / "triads.mid";
    const std::vector<FileChord> chords = climbingTriads();
    writeMidiFile(midi, 120, chords);
    const WrittenScore score = openAndCreateScore(midi);
    expectGrandStaff(score, 0.0);
    // Every key of the file is written, the low chords on the lower staff.
    std::size_t keys = 0;
    for (const FileChord& c : chords) keys += c.keys.size();
    EXPECT_EQ(score.notes.size(), keys);
    for (const WrittenNote& n : score.notes)
        if (n.pitch < 57) EXPECT_EQ(n.staff, 2) << n.name << " (" << n.pitch << ")";
}

TEST_F(GrandStaffRoad, PianoTriadsFromAWaveFileAreWrittenOnAGrandStaff) {
    const fs::path midi = home.path() / "played.mid";
    writeMidiFile(midi, 120, climbingTriads());
    const fs::path wave = home.path() / "played.wav";
    ASSERT_TRUE(renderToWave(midi, wave));
    ASSERT_EQ(std::u16string(trackDocument().defaultInstrumentName), u"Piano");
    const WrittenScore score = openAndCreateScore(wave);
    expectGrandStaff(score, 0.02);
}

// Another widely installed SoundFont, whose piano knocks short low notes out
// at its attacks.
const fs::path kSecondSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// The melody alone, rendered to a wave file: one staff, every note written
// one the melody plays, none of the short low notes of its attacks.
void expectTheMelodyAlone(const WrittenScore& score) {
    EXPECT_EQ(score.staves, 1);
    ASSERT_FALSE(score.notes.empty());
    const std::set<int> played = {55, 57, 59, 60, 62, 64};
    for (const WrittenNote& n : score.notes)
        EXPECT_EQ(played.count(n.pitch), 1u) << n.name << " (" << n.pitch << ") on staff " << n.staff;
}

TEST_F(GrandStaffRoad, APianoMelodyAroundMiddleCFromAWaveFileKeepsOneStaff) {
    const fs::path midi = home.path() / "melody.mid";
    writeMidiFile(midi, 100, melodyAroundMiddleC(), 240);
    const fs::path wave = home.path() / "melody.wav";
    ASSERT_TRUE(renderToWave(midi, wave));
    expectTheMelodyAlone(openAndCreateScore(wave));
}

TEST_F(GrandStaffRoad, APianoMelodyAroundMiddleCIsWrittenWithoutTheLowNotesOfItsAttacks) {
    if (!fs::exists(kSecondSoundFont))
        GTEST_SKIP() << kSecondSoundFont.string() << " is not installed (package fluid-soundfont-gm)";
    const fs::path midi = home.path() / "melody.mid";
    writeMidiFile(midi, 100, melodyAroundMiddleC(), 240);
    const fs::path wave = home.path() / "melody.wav";
    ASSERT_TRUE(renderToWave(midi, wave, kSecondSoundFont));
    expectTheMelodyAlone(openAndCreateScore(wave));
}

// A songbook tune from G3 to A4 in quarters and eighths, played evenly and
// legato, with many notes struck again: seventeen bars of 4/4, each note's key
// and length in eighths.
std::vector<FileChord> tuneWithRepeatedNotes() {
    const int notes[][2] = {
        {60, 2}, {60, 2}, {62, 2}, {64, 2}, {65, 2}, {65, 2}, {64, 4}, {62, 2}, {62, 2}, {60, 2}, {59, 2},
        {57, 2}, {57, 2}, {55, 4}, {65, 2}, {65, 2}, {65, 1}, {65, 1}, {64, 2}, {62, 2}, {62, 2}, {64, 4},
        {69, 2}, {69, 2}, {67, 2}, {65, 2}, {64, 2}, {64, 2}, {62, 4}, {59, 2}, {59, 2}, {60, 2}, {62, 2},
        {65, 2}, {65, 2}, {64, 2}, {62, 2}, {60, 2}, {60, 2}, {57, 2}, {57, 2}, {55, 2}, {59, 2}, {60, 4},
        {64, 2}, {64, 2}, {65, 2}, {67, 2}, {69, 2}, {69, 2}, {65, 4}, {62, 2}, {62, 2}, {59, 2}, {57, 2},
        {55, 2}, {57, 2}, {59, 2}, {60, 2}, {60, 8}};
    std::vector<FileChord> tune;
    int start = 0;
    for (const auto& [key, length] : notes) {
        tune.push_back({start, length, {key}});
        start += length;
    }
    return tune;
}

// Each note of the tune is written on one staff, or on the upper staff with
// at most the short low notes of its attacks below it; the notes struck
// again are written again: nine in ten of the tune's notes or more, and no
// more than one note too many.
void expectTheTuneOnItsStaff(const WrittenScore& score, const std::vector<FileChord>& tune) {
    std::size_t written = 0;
    for (const WrittenNote& n : score.notes) {
        if (n.pitch < 48) continue;
        ++written;
        EXPECT_EQ(n.staff, 1) << n.name << " (" << n.pitch << ") on the lower staff";
    }
    EXPECT_GE(10 * written, 9 * tune.size()) << written << " of " << tune.size() << " notes written";
    EXPECT_LE(written, tune.size() + 1) << written << " of " << tune.size() << " notes written";
}

TEST_F(GrandStaffRoad, APianoTuneWithRepeatedNotesIsWrittenNoteForNote) {
    const fs::path midi = home.path() / "tune.mid";
    const std::vector<FileChord> tune = tuneWithRepeatedNotes();
    writeMidiFile(midi, 126, tune, 240);
    const fs::path wave = home.path() / "tune.wav";
    ASSERT_TRUE(renderToWave(midi, wave));
    expectTheTuneOnItsStaff(openAndCreateScore(wave), tune);
}

TEST_F(GrandStaffRoad, APianoTuneWithRepeatedNotesKeepsItsStaffBesideTheLowNotesOfItsAttacks) {
    if (!fs::exists(kSecondSoundFont))
        GTEST_SKIP() << kSecondSoundFont.string() << " is not installed (package fluid-soundfont-gm)";
    const fs::path midi = home.path() / "tune.mid";
    const std::vector<FileChord> tune = tuneWithRepeatedNotes();
    writeMidiFile(midi, 126, tune, 240);
    const fs::path wave = home.path() / "tune.wav";
    ASSERT_TRUE(renderToWave(midi, wave, kSecondSoundFont));
    expectTheTuneOnItsStaff(openAndCreateScore(wave), tune);
}

// Left-hand quarters from B1 to G2 struck with the melody's notes at the
// start of every other bar.
std::vector<FileChord> melodyWithLeftHandNotes() {
    std::vector<FileChord> piece = melodyAroundMiddleC();
    const std::map<int, int> leftHand = {{1, 35}, {3, 38}, {5, 40}, {7, 43}, {9, 36}};  // bar, key
    for (const auto& [bar, key] : leftHand) piece.push_back({8 * bar, 2, {key}});
    return piece;
}

// Each left-hand note is written, on the lower staff.
void expectTheLeftHandWritten(const WrittenScore& score) {
    EXPECT_EQ(score.staves, 2);
    std::multiset<int> low;
    for (const WrittenNote& n : score.notes) {
        if (n.pitch >= 48) continue;
        low.insert(n.pitch);
        EXPECT_EQ(n.staff, 2) << n.name << " (" << n.pitch << ")";
    }
    EXPECT_EQ(low, (std::multiset<int>{35, 36, 38, 40, 43}));
}

TEST_F(GrandStaffRoad, LeftHandNotesStruckWithAPianoMelodyAreWritten) {
    const fs::path midi = home.path() / "two_hands.mid";
    writeMidiFile(midi, 100, melodyWithLeftHandNotes(), 240);
    const fs::path wave = home.path() / "two_hands.wav";
    ASSERT_TRUE(renderToWave(midi, wave));
    expectTheLeftHandWritten(openAndCreateScore(wave));
}

TEST_F(GrandStaffRoad, LeftHandNotesStruckWithAPianoMelodyAreWrittenBesideTheLowNotesOfItsAttacks) {
    if (!fs::exists(kSecondSoundFont))
        GTEST_SKIP() << kSecondSoundFont.string() << " is not installed (package fluid-soundfont-gm)";
    const fs::path midi = home.path() / "two_hands.mid";
    writeMidiFile(midi, 100, melodyWithLeftHandNotes(), 240);
    const fs::path wave = home.path() / "two_hands.wav";
    ASSERT_TRUE(renderToWave(midi, wave, kSecondSoundFont));
    expectTheLeftHandWritten(openAndCreateScore(wave));
}

TEST_F(GrandStaffRoad, ChordsOfAOneFlatPieceAreSpelledAsThirdsOverTheirRoot) {
    // F major: F, B flat and C7 chords with a melody, then E major, F sharp
    // major and F major again (F, E, F sharp and F major, a half note each).
    std::vector<FileChord> chords;
    const std::vector<std::vector<int>> progression = {
        {53, 57, 60, 65}, {58, 62, 65, 70}, {60, 64, 67, 70}, {53, 57, 60, 65}, {58, 62, 65, 70},
        {60, 64, 67, 70}, {53, 57, 60, 65}, {52, 56, 59, 64}, {54, 58, 61, 66}, {53, 57, 60, 65}};
    for (std::size_t i = 0; i < progression.size(); ++i)
        chords.push_back({2 * static_cast<int>(i), 2, progression[i]});
    const fs::path midi = home.path() / "one_flat.mid";
    writeMidiFile(midi, 100, chords);
    const WrittenScore score = openAndCreateScore(midi);
    ASSERT_FALSE(score.notes.empty());
    EXPECT_EQ(score.fifths, -1);
    // The names written for each pitch.
    std::map<int, std::multiset<std::string>> names;
    for (const WrittenNote& n : score.notes) names[n.pitch].insert(n.name);
    using Names = std::multiset<std::string>;
    EXPECT_EQ(names[56], Names{"G#"});  // E major's third
    EXPECT_EQ(names[59], Names{"B"});
    EXPECT_EQ(names[58], (Names{"Bb", "Bb", "A#"}));  // B flat major's roots, F sharp major's third
    EXPECT_EQ(names[54], Names{"F#"});
    EXPECT_EQ(names[61], Names{"C#"});
}

TEST(GrandStaffScreenshot, TheScoreWindowOfPianoTriadsFromAWaveFile) {
    resetAppState();
    TempHome home;
    QueuedUiBridge bridge;
    const fs::path midi = home.path() / "triads.mid";
    writeMidiFile(midi, 120, climbingTriads());
    const fs::path wave = home.path() / "piano triads.wav";
    ASSERT_TRUE(renderToWave(midi, wave));
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(1024, 900);
        queueDocument(wave.string());
        drainOpenQueue(renderUnderTest());
        EXPECT_TRUE(QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 60000));
        EXPECT_TRUE(frame.sendCommand(42118));
        QApplication::processEvents();
        QMdiSubWindow* score = frame.documentWindow(DocumentKind::Score);
        EXPECT_NE(score, nullptr);
        if (score != nullptr) {
            score->showMaximized();
            QApplication::processEvents();
            const QImage shot = score->grab().toImage();
            EXPECT_FALSE(shot.isNull());
            const fs::path folder = fs::current_path() / "screenshots";
            fs::create_directories(folder);
            EXPECT_TRUE(shot.save(QString::fromStdString((folder / "score_grand_staff_piano_triads.png").string())));
            if (const char* shots = std::getenv("CX_SCREENSHOT_DIR"))
                shot.save(QString::fromStdString((fs::path(shots) / "score_grand_staff_piano_triads.png").string()));
        }
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
    resetAppState();
}

}  // namespace
}  // namespace cx::test
