// Melodies that begin with a pick-up, rendered by the program's synthesizer
// from MIDI files the tests write and opened from their wave files in the
// running program (offscreen), with the instrument told as the new-track page
// tells it. The analysis lays bar 0 as the full bar that ends at the first
// downbeat; it begins before the song. On the analysis's own bars:
//   - the pick-up's notes are written at their played values, with rests
//     before them in bar 0;
//   - a note drawn with Ctrl, a note pasted, a bar's time selected by a
//     double-click and deleted, and Strip Ends (Ctrl+E) move no barline
//     before the bar they edit, a removed bar takes its length off every
//     barline after it, and the pick-up stays a pick-up; Undo brings every
//     barline back;
//   - Composition > Time Signature lays bars of the new metre at the played
//     tempo from the first downbeat, with a pick-up or without; Undo brings
//     the old bars back.
// The transcribe tool's --edit runs the same edits on a rendered melody; its
// Strip Ends keeps every barline of the music, on a MIDI file's exact bars
// and on a melody without a pick-up. A cut of the silence before the first
// note, longer than one bar or two, moves every bar of the music with it; a
// cut of part of a bar changes only that bar; a new metre and the note-grid
// slider lay each track's bars at the tempo that track was played at.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/app/wave_program.h"
#include "tests/support/midi_file_bytes.h"
#include "tests/support/midi_wave_render.h"
#include "tests/ui/score/modal_dialog.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/track_store.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/scroll_zoom.h"
#include "trackview/wave_view_geometry.h"
#include "trackview/view_mouse.h"
#include "trackview/view_mouse_internal.h"
#include "ui/score/score_dialogs.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The SoundFont the tests render with (the build's, always there), and
// another widely installed one.
const fs::path kTestSoundFont;
const fs::path kSecondSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Whether the tune's SoundFont is there to render it.
bool soundFontInstalled(const fs::path& soundFont) { return soundFont.empty() || fs::exists(soundFont); }

// A note of a tune: start and length in quarters from its first note, and
// its pitch.
struct Played {
    double start;
    double length;
    int pitch;
};

// A tune as a player plays it: `lead` seconds of silence, then its notes at
// `bpm` quarters a minute; the first downbeat comes `pickUp` quarters after
// the first note.
struct Tune {
    const char* name;
    std::vector<Played> notes;
    int bpm;
    int numerator;
    int denominator;
    int program;  // General MIDI
    std::u16string instrument;
    fs::path soundFont;
    double lead;
    double pickUp;
    double seconds(double quarters) const { return lead + quarters * 60.0 / bpm; }
};

// 4/4: D4 G4 before the downbeat, then bars of long notes on the downbeats.
std::vector<Played> twoBeatPickUp() {
    return {{0, 1, 62},  {1, 1, 67},  {2, 3, 71},  {5, 1, 69},  {6, 2, 67},  {8, 1, 69},  {9, 1, 71},
            {10, 3, 72}, {13, 1, 71}, {14, 2, 69}, {16, 2, 67}, {18, 3, 71}, {21, 1, 69}, {22, 2, 67},
            {24, 1, 66}, {25, 1, 64}, {26, 4, 62}};
}
// 4/4: G4 before the downbeat, halves, quarters and a pair of eighths.
std::vector<Played> oneBeatPickUp() {
    return {{0, 1, 67},  {1, 2, 72},  {3, 1, 74},    {4, 1, 76},  {5, 1, 77},  {6, 1, 76},
            {7, 2, 74},  {9, 1, 72},  {10, .5, 71},  {10.5, .5, 72}, {11, 2, 74}, {13, 1, 76},
            {14, 1, 74}, {15, 1, 72}, {16, 1, 71},   {17, 4, 72}};
}
// 4/4: a songbook tune with an upbeat and notes tied over the beats.
std::vector<Played> syncopatedTune() {
    return {{0, 1, 64},    {1, 1, 67},   {2, .5, 69},    {2.5, 1, 67}, {3.5, .5, 64}, {4, 1, 62},
            {5, 1.5, 64},  {6.5, 1, 67}, {7.5, 1.5, 69}, {9, .5, 72},  {9.5, 1, 69},  {10.5, .5, 67},
            {11, 1, 64},   {12, 1, 62},  {13, 1, 60},    {14, .5, 62}, {14.5, 1.5, 64}, {16, 1, 62},
            {17, 1, 67},   {18, .5, 69}, {18.5, 1, 67},  {19.5, .5, 64}, {20, 1, 62}, {21, 4, 60}};
}
// 3/4: G4 before the downbeat, then a half and a quarter to the bar.
std::vector<Played> waltzPickUp() {
    return {{0, 1, 67},  {1, 2, 72},  {3, 1, 74},  {4, 2, 76},  {6, 1, 72},  {7, 2, 74}, {9, 1, 71},
            {10, 3, 67}, {13, 2, 72}, {15, 1, 76}, {16, 2, 74}, {18, 1, 71}, {19, 3, 72}};
}
// 4/4 without a pick-up: a quarter, two eighths and a quarter begin it.
std::vector<Played> noPickUp() {
    return {{0, 1, 72},  {1, .5, 76}, {1.5, .5, 74}, {2, 1, 72}, {3, 1, 79},  {4, 2, 77}, {6, 1, 76}, {7, 1, 74},
            {8, 1, 72},  {9, .5, 74}, {9.5, .5, 76}, {10, 2, 77}, {12, 1, 76}, {13, 1, 74}, {14, 2, 72}, {16, 4, 72}};
}

// A format-1 file of the tune: the tempo track, then the tune on channel 1
// with its program, each note let go a little before its value ends.
void writeTuneFile(const fs::path& path, const Tune& tune) {
    std::string file = test::format1Header(2);
    test::putTrack(file, test::tempoTrackEvents(tune.bpm, tune.numerator, tune.denominator));
    const auto ticks = [&](double quarters) {
        return static_cast<std::int64_t>(std::lround((tune.lead * tune.bpm / 60.0 + quarters) * 480.0));
    };
    std::vector<std::tuple<std::int64_t, int, int>> events;  // tick, on, key
    for (const Played& n : tune.notes) {
        events.emplace_back(ticks(n.start), 1, n.pitch);
        events.emplace_back(ticks(n.start + n.length) - 30, 0, n.pitch);
    }
    std::sort(events.begin(), events.end());
    std::string track = {'\x00', '\xC0', static_cast<char>(tune.program)};
    std::int64_t now = 0;
    for (const auto& [tick, on, key] : events) {
        test::putVarLen(track, static_cast<std::uint32_t>(tick - now));
        now = tick;
        track.push_back(static_cast<char>(on ? 0x90 : 0x80));
        track.push_back(static_cast<char>(key));
        track.push_back(static_cast<char>(on ? 90 : 0));
    }
    test::putTrack(file, track);
    std::ofstream(path, std::ios::binary) << file;
}

// The tune rendered by the program's synthesizer with the tune's SoundFont
// (the tests' own when none is named), as a mono wave file.
bool renderTune(const Tune& tune, const fs::path& wave) {
    const fs::path midi = fs::path(wave).replace_extension(".mid");
    writeTuneFile(midi, tune);
    return ::test::renderMidiToMonoWave(midi, wave, tune.soundFont);
}

// The bars of the current track: the first bar's start, then every barline.
struct Bars {
    float first = 0.0f;
    std::vector<float> lines;
    int tempo = 0;
};

Bars currentBars() {
    const TrackRecord& t = currentTrackRecord();
    Bars b{t.firstBarTime, {}, songTempoBpm()};
    for (std::uint32_t i = 0; i < std::min(t.barCount, kMaxBarlines); ++i) b.lines.push_back(t.barEndTimes[i]);
    return b;
}

std::string describe(const Bars& b) {
    std::ostringstream out;
    out.precision(4);
    out << std::fixed << "first bar " << b.first << ", tempo " << b.tempo << ", barlines";
    for (const float l : b.lines) out << ' ' << l;
    return out.str();
}

::testing::AssertionResult sameBars(const Bars& now, const Bars& before) {
    bool same = now.lines.size() == before.lines.size() && std::fabs(now.first - before.first) < 1e-4f &&
                now.tempo == before.tempo;
    for (std::size_t i = 0; same && i < now.lines.size(); ++i) same = std::fabs(now.lines[i] - before.lines[i]) < 1e-4f;
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "now " << describe(now) << "\nwas " << describe(before);
}

double medianBar(const Bars& b) {
    std::vector<double> lengths;
    for (std::size_t i = 1; i < b.lines.size(); ++i) lengths.push_back(b.lines[i] - b.lines[i - 1]);
    if (lengths.empty()) return 0.0;
    std::nth_element(lengths.begin(), lengths.begin() + static_cast<long>(lengths.size() / 2), lengths.end());
    return lengths[lengths.size() / 2];
}

class PickUpBars : public test::WaveProgram {
protected:
    // Renders the tune and opens its wave in the running program as a new
    // track of the tune's instrument, in the tune's time signature; false
    // when the tune's SoundFont is not installed.
    bool renderAndOpen(const Tune& tune) {
        if (!soundFontInstalled(tune.soundFont)) return false;
        const fs::path wave = docs / (std::string(tune.name) + ".wav");
        EXPECT_TRUE(renderTune(tune, wave));
        char16_t* name = trackDocument().defaultInstrumentName;
        std::fill(name, name + kInstrumentNameLength, u'\0');
        std::copy(tune.instrument.begin(), tune.instrument.end(), name);
        documentTiming().timeSignature.numerator = tune.numerator;
        documentTiming().timeSignature.denominator = tune.denominator;
        setTimeSignature(tune.numerator, tune.denominator);
        EXPECT_TRUE(open(wave));
        return true;
    }

    static void command(MainFrame& frame, int id) {
        frame.sendCommand(id);
        QApplication::processEvents();
    }
    static void undo() { key(Qt::Key_Z, Qt::ControlModifier); }

    // The client point of a time and a pitch in the Diatonic layout, with
    // the view scrolled so that both are in the middle of it.
    static QPoint pointAt(double seconds, int pitch) {
        WaveViewCanvas* c = canvas();
        c->horizontalBar()->setValue(static_cast<int>(timeToContentX(seconds)) - c->clientRect().width() / 2);
        {
            const ViewGeometryNow g = viewGeometryNow();
            const PaintFrame f = beginWaveViewPaint(c->clientRect());
            c->paneBar(ViewPane::Pitch)->setValue(pitchToY(pitch, g.key, g.k, g.axis) - f.axisTop -
                                                  pitchPanePage(c->clientRect().height()) / 2);
        }
        c->repaint();
        QApplication::processEvents();
        const ViewGeometryNow g = viewGeometryNow();
        return {static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos(),
                pitchToY(pitch, g.key, g.k, g.axis) - waveViewLayout().pitchScrollPos};
    }
    // A note drawn with Ctrl held: a press, a short drag and the release.
    static void drawNote(double seconds, int pitch) {
        const QPoint p = pointAt(seconds, pitch);
        QTest::mouseMove(canvas(), p);
        QTest::mousePress(canvas(), Qt::LeftButton, Qt::ControlModifier, p);
        QTest::mouseMove(canvas(), p + QPoint(12, 0));
        QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::ControlModifier, p + QPoint(12, 0));
        QApplication::processEvents();
    }
    // A double-click on the empty note area at a time selects its bar.
    static void selectBarAt(double seconds, int emptyPitch) {
        const QPoint p = pointAt(seconds, emptyPitch);
        QTest::mouseMove(canvas(), p);
        QTest::mouseDClick(canvas(), Qt::LeftButton, Qt::NoModifier, p);
        QApplication::processEvents();
    }
};

// The index of the note that starts nearest a time.
std::int32_t noteNear(const TrackRecord& t, double seconds) {
    std::int32_t best = -1;
    for (std::uint32_t i = 0; i < t.noteCount; ++i)
        if (best < 0 || std::fabs(t.notes[i].soundStart - seconds) < std::fabs(t.notes[best].soundStart - seconds))
            best = static_cast<std::int32_t>(i);
    return best;
}

// The pick-up's notes, before the first downbeat, are written at their
// played values (a quarter each) in bar 0, after rests that fill the bar up
// to them.
void expectThePickUpWrittenAsPlayed(const TrackRecord& t, const Tune& tune) {
    const auto quarters = static_cast<int>(std::lround(tune.pickUp));
    int before = 0;
    for (std::uint32_t i = 0; i < t.noteCount && t.notes[i].soundStart < t.barEndTimes[0] - 0.1f; ++i) {
        const NoteRecord& n = t.notes[i];
        SCOPED_TRACE("pick-up note " + std::to_string(i));
        ASSERT_EQ(n.noteValueCount, 1);
        EXPECT_EQ(n.noteValues[0].valueCode, 5) << "a quarter";
        EXPECT_EQ(n.noteValues[0].dots, 0);
        EXPECT_EQ(n.noteValues[0].bar, 0);
        ++before;
    }
    EXPECT_EQ(before, quarters);
    // The rests before the first: the rest of bar 0 (in quarters).
    const NoteRecord& first = t.notes[0];
    double rests = 0.0;
    for (std::int32_t k = 0; k < first.extraNoteValueCount && k < kMaxExtraNoteValues; ++k) {
        const NoteValueEntry& e = first.extraNoteValues[k];
        EXPECT_EQ(e.bar, 0);
        rests += std::ldexp(1.0, e.valueCode - 5) * (e.dots ? 1.5 : 1.0);
    }
    EXPECT_NEAR(rests, tune.numerator * 4.0 / tune.denominator - quarters, 1e-9);
}

TEST_F(PickUpBars, EditsKeepTheBarsTheAnalysisLaidAndUndoBringsThemBack) {
    const Tune tunes[] = {
        {"violin-two-beats", twoBeatPickUp(), 100, 4, 4, 40, u"Violin", kSecondSoundFont, 0.4, 2},
        {"violin-syncopated", syncopatedTune(), 108, 4, 4, 40, u"Violin", kSecondSoundFont, 0.0, 1},
        {"flute-one-beat", oneBeatPickUp(), 100, 4, 4, 73, u"Flute", kTestSoundFont, 0.3, 1},
        {"trumpet-two-beats", twoBeatPickUp(), 100, 4, 4, 56, u"Trumpet", kTestSoundFont, 0.0, 2},
        {"clarinet-two-beats", twoBeatPickUp(), 100, 4, 4, 71, u"Clarinet", kTestSoundFont, 0.5, 2},
    };
    int played = 0;
    for (const Tune& tune : tunes) {
        SCOPED_TRACE(tune.name);
        run([&](MainFrame& frame) {
            if (!renderAndOpen(tune)) return;
            ++played;
            command(frame, 42110);  // the Diatonic layout
            TrackRecord& t = currentTrackRecord();
            const Bars laid = currentBars();
            SCOPED_TRACE("as laid: " + describe(laid));
            // The analysis found the pick-up: bar 0 ends at the first
            // downbeat (the attacks are heard a little late) and begins
            // before the song.
            ASSERT_GE(laid.lines.size(), 5u);
            ASSERT_LT(laid.first, 0.0f);
            ASSERT_NEAR(laid.lines[0], tune.seconds(tune.pickUp), 0.1);
            expectThePickUpWrittenAsPlayed(t, tune);
            const float bar = laid.lines[2] - laid.lines[1];
            // Bar 2 (from barline 1), its middle, in a row no note takes.
            const double inBar2 = laid.lines[1] + 0.45 * bar;
            constexpr int kHighRow = 88;

            // A note drawn with Ctrl; a note of bar 1 pasted over one of bar 2.
            drawNote(inBar2, kHighRow);
            EXPECT_GE(noteNear(t, inBar2), 0);
            EXPECT_NEAR(t.notes[noteNear(t, inBar2)].soundStart, inBar2, 0.05) << "the note was drawn";
            EXPECT_TRUE(sameBars(currentBars(), laid)) << "after a note drawn with Ctrl";
            undo();
            EXPECT_TRUE(sameBars(currentBars(), laid)) << "after Undo of the note";

            clearNoteSelection();
            selectNoteEntry(t, noteNear(t, laid.lines[0] + 0.3 * bar), 0);
            key(Qt::Key_C, Qt::ControlModifier);
            clearNoteSelection();
            selectNoteEntry(t, noteNear(t, laid.lines[1] + 0.3 * bar), 0);
            key(Qt::Key_V, Qt::ControlModifier);
            clearNoteSelection();
            EXPECT_TRUE(sameBars(currentBars(), laid)) << "after a paste";
            undo();
            EXPECT_TRUE(sameBars(currentBars(), laid)) << "after Undo of the paste";

            // Bar 2's time selected and deleted: the barline before it stays,
            // every later one comes its length earlier.
            selectBarAt(inBar2, kHighRow);
            const TimeSelection& ts = editorState().timeSelection;
            ASSERT_TRUE(ts.active);
            EXPECT_NEAR(ts.start, laid.lines[1], 1e-4);
            EXPECT_NEAR(ts.end, laid.lines[2], 1e-4);
            key(Qt::Key_Delete);
            {
                const Bars now = currentBars();
                SCOPED_TRACE("after removing bar 2: " + describe(now));
                EXPECT_NEAR(now.first, laid.first, 1e-4);
                ASSERT_EQ(now.lines.size() + 1, laid.lines.size());
                EXPECT_NEAR(now.lines[0], laid.lines[0], 1e-4);
                EXPECT_NEAR(now.lines[1], laid.lines[1], 1e-4);
                for (std::size_t i = 2; i < now.lines.size(); ++i)
                    EXPECT_NEAR(now.lines[i], laid.lines[i + 1] - bar, t.blockDuration / 2 + 1e-3) << "barline " << i;
            }
            undo();
            EXPECT_TRUE(sameBars(currentBars(), laid)) << "after Undo of the removal";

            // Strip Ends: the silence before the pick-up and after the last
            // note. Every barline before the last bar comes the silence's
            // length earlier; bar 0 keeps its length.
            const float silence = std::min(t.notes[0].start, t.notes[0].soundStart);
            key(Qt::Key_E, Qt::ControlModifier);
            {
                const Bars now = currentBars();
                SCOPED_TRACE("after Strip Ends: " + describe(now));
                EXPECT_NEAR(now.first, laid.first - silence, 1e-4);
                ASSERT_GE(now.lines.size() + 1, laid.lines.size());
                for (std::size_t i = 0; i + 2 < laid.lines.size(); ++i)
                    EXPECT_NEAR(now.lines[i], laid.lines[i] - silence, 1e-3) << "barline " << i;
                EXPECT_GT(now.lines[0], t.notes[0].soundStart) << "the pick-up stays before the first downbeat";
            }
            undo();
            EXPECT_TRUE(sameBars(currentBars(), laid)) << "after Undo of Strip Ends";
        });
    }
    EXPECT_GE(played, 3) << "the tunes of the tests' SoundFont are always played";
}

TEST_F(PickUpBars, ANewTimeSignatureLaysBarsOfItsMetreAtThePlayedTempo) {
    const struct {
        Tune tune;
        int numerator;  // the new time signature, in quarters
        const char* radio;
    } cases[] = {
        {{"violin-one-beat", oneBeatPickUp(), 100, 4, 4, 40, u"Violin", kSecondSoundFont, 0.0, 1}, 3, "radio1025"},
        {{"trumpet-two-beats", twoBeatPickUp(), 100, 4, 4, 56, u"Trumpet", kTestSoundFont, 0.0, 2}, 3, "radio1025"},
        {{"flute-waltz", waltzPickUp(), 120, 3, 4, 73, u"Flute", kTestSoundFont, 0.0, 1}, 4, "radio1026"},
        {{"clarinet-without-pick-up", noPickUp(), 100, 4, 4, 71, u"Clarinet", kTestSoundFont, 0.0, 0}, 3,
         "radio1025"},
    };
    for (const auto& c : cases) {
        const Tune& tune = c.tune;
        SCOPED_TRACE(tune.name);
        run([&](MainFrame& frame) {
            if (!renderAndOpen(tune)) return;
            const TrackRecord& t = currentTrackRecord();
            const Bars laid = currentBars();
            SCOPED_TRACE("as laid: " + describe(laid));
            ASSERT_GE(laid.lines.size(), 4u);
            ASSERT_EQ(laid.first < 0.0f, tune.pickUp > 0) << "the analysis found the pick-up, or none";
            const double downbeat = tune.pickUp > 0 ? laid.lines[0] : laid.first;
            EXPECT_NEAR(laid.tempo, tune.bpm, 2);
            const char* radio = c.radio;
            test::onNextDialog<TimeSignatureDialog>([radio](QDialog& d) {
                test::click(d, radio);
                test::click(d, "ok");
            });
            command(frame, 40081);
            ASSERT_EQ(documentTiming().timeSignature.numerator, c.numerator);
            const Bars now = currentBars();
            SCOPED_TRACE("in the new metre: " + describe(now));
            const double expected = c.numerator * 60.0 / tune.bpm;
            EXPECT_NEAR(medianBar(now), expected, 0.03 * expected) << "bars of the new metre at the played tempo";
            EXPECT_NEAR(now.tempo, tune.bpm, 2);
            if (tune.pickUp > 0) {
                EXPECT_NEAR(now.lines[0], downbeat, 1e-4) << "the first downbeat stays";
                EXPECT_NEAR(now.lines[0] - now.first, expected, 0.03 * expected) << "bar 0 is a full bar";
            } else {
                EXPECT_NEAR(now.first, downbeat, 1e-4);
                // The first bar of three quarters: a quarter, two eighths
                // and a quarter.
                const int codes[] = {5, 4, 4, 5};
                for (std::uint32_t i = 0; i < 4 && i < t.noteCount; ++i) {
                    ASSERT_EQ(t.notes[i].noteValueCount, 1) << "note " << i;
                    EXPECT_EQ(t.notes[i].noteValues[0].valueCode, codes[i]) << "note " << i;
                    EXPECT_EQ(t.notes[i].noteValues[0].bar, 0) << "note " << i;
                }
            }
            undo();
            EXPECT_EQ(documentTiming().timeSignature.numerator, tune.numerator);
            EXPECT_TRUE(sameBars(currentBars(), laid)) << "after Undo";
        });
    }
}

#ifdef CX_TRANSCRIBE_PROGRAM
// The transcribe tool over a file with the edits given, writing the
// barlines; its exit status.
int transcribeBars(const fs::path& input, const std::string& edits, const fs::path& bars, const fs::path& log) {
    const std::string command = std::string(CX_TRANSCRIBE_PROGRAM) + " --instrument Trumpet " + edits + " --bars '" +
                                bars.string() + "' '" + input.string() + "' >/dev/null 2>'" + log.string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The barline times of the transcribe tool's --bars file.
std::vector<double> barlinesWritten(const fs::path& csv) {
    std::vector<double> times;
    std::ifstream in(csv);
    for (std::string line; std::getline(in, line);) times.push_back(std::stod(line));
    return times;
}
#endif

// The transcribe tool: the edits after the analysis, each through the
// command the wave view runs; every output written after the last; an edit
// the program refuses ends the tool with exit 1 and the program's message.
TEST_F(PickUpBars, TheTranscribeToolEditsTheTrackAsTheWaveViewDoes) {
#ifndef CX_TRANSCRIBE_PROGRAM
    GTEST_SKIP() << "the transcribe program is not built (CX_BUILD_BENCH is off)";
#else
    const Tune tune{"trumpet-one-beat", oneBeatPickUp(), 100, 4, 4, 56, u"Trumpet", kTestSoundFont, 0.0, 1};
    const fs::path wave = docs / "trumpet.wav";
    ASSERT_TRUE(renderTune(tune, wave));
    const auto transcribe = [&](const std::string& edits, const fs::path& bars, const fs::path& log) {
        return transcribeBars(wave, edits, bars, log);
    };
    const auto barlines = barlinesWritten;
    ASSERT_EQ(transcribe("", docs / "laid.csv", docs / "laid.log"), 0);
    const std::vector<double> laid = barlines(docs / "laid.csv");
    ASSERT_GE(laid.size(), 5u);
    const double bar = laid[2] - laid[1];

    // A note drawn in bar 2, then bar 2's time removed: the barlines before
    // it stay, the later ones come a bar earlier.
    std::ostringstream edits;
    edits.precision(4);
    edits << std::fixed << "--edit add-note:" << laid[1] + 0.45 * bar << ",0.3,88 --edit remove-time:" << laid[1]
          << ',' << laid[2];
    ASSERT_EQ(transcribe(edits.str(), docs / "edited.csv", docs / "edited.log"), 0);
    const std::vector<double> edited = barlines(docs / "edited.csv");
    ASSERT_EQ(edited.size() + 1, laid.size());
    EXPECT_NEAR(edited[0], laid[0], 1e-4);
    EXPECT_NEAR(edited[1], laid[1], 1e-4);
    for (std::size_t i = 2; i < edited.size(); ++i) EXPECT_NEAR(edited[i], laid[i + 1] - bar, 2e-3) << "barline " << i;

    // Three quarters to the bar at the played tempo, from the same downbeat.
    ASSERT_EQ(transcribe("--edit time-signature:3/4", docs / "waltz.csv", docs / "waltz.log"), 0);
    const std::vector<double> waltz = barlines(docs / "waltz.csv");
    ASSERT_GE(waltz.size(), 3u);
    EXPECT_NEAR(waltz[0], laid[0], 1e-4);
    EXPECT_NEAR(waltz[2] - waltz[1], 1.8, 0.06);

    // Strip Ends of a track without notes: the program's message, exit 1.
    const fs::path silence = docs / "silence.wav";
    ::test::writeMonoWave(silence, std::vector<std::int16_t>(44100 * 2, 0), 44100);
    const std::string refused = std::string(CX_TRANSCRIBE_PROGRAM) + " --edit strip-ends '" + silence.string() +
                                "' >/dev/null 2>'" + (docs / "refused.log").string() + "'";
    const int status = std::system(refused.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream log(docs / "refused.log");
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    EXPECT_NE(text.find("note"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(docs / "refused.csv"));
#endif
}

// Strip Ends takes only time before the first note and after the last one:
// every barline up to the one that closes the last note's bar stays where the
// analysis laid it (moved only by the time taken before the first note), on
// a MIDI file's exact bars and on the bars of a rendered melody without a
// pick-up alike; no bar follows the last note's bar.
TEST_F(PickUpBars, StripEndsMovesNoBarlineOfTheMusic) {
#ifndef CX_TRANSCRIBE_PROGRAM
    GTEST_SKIP() << "the transcribe program is not built (CX_BUILD_BENCH is off)";
#else
    // 4/4 at 96: bars of 2.5 s. Quarters and a half; the last note ends on
    // beat 3 of bar 4 (8.75 s), the file runs on to 11.25 s.
    const fs::path midi = docs / "exact.mid";
    {
        std::string file = test::format1Header(2);
        test::putTrack(file, test::tempoTrackEvents(96, 4, 4));
        std::string track = {'\x00', '\xC0', 56};
        const int keys[] = {60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72, 67};
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            const bool last = i + 1 == std::size(keys);
            track += std::string("\x00\x90", 2) + static_cast<char>(keys[i]) + '\x5A';
            test::putVarLen(track, last ? 960 : 480);
            track += std::string("\x80", 1) + static_cast<char>(keys[i]) + '\x00';
        }
        // A controller four quarters after the last note ends the file later.
        test::putVarLen(track, 4 * 480);
        track += std::string("\xB0\x40\x00", 3);
        test::putTrack(file, track);
        std::ofstream(midi, std::ios::binary) << file;
    }
    const fs::path wave = docs / "plain.wav";
    // The melody without a pick-up played three times: more bars than the
    // analysis steps back over when it lays bars again.
    std::vector<Played> thrice;
    for (int round = 0; round < 3; ++round)
        for (const Played& n : noPickUp())
            if (n.start < 16) thrice.push_back({n.start + 16 * round, n.length, n.pitch});
    thrice.push_back({48, 2, 72});
    const Tune plain{"trumpet-no-pick-up", thrice, 100, 4, 4, 56, u"Trumpet", kTestSoundFont, 0.4, 0};
    ASSERT_TRUE(renderTune(plain, wave));
    struct Case {
        const char* name;
        fs::path input;
        std::vector<double> exact;  // the file's own barlines, when it has them
        double lastNoteEnd;
        double tolerance;
    };
    const Case cases[] = {
        {"midi", midi, {2.5, 5.0, 7.5, 10.0}, 8.75, 1e-4},
        {"audio", wave, {}, plain.seconds(50), 2e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = c.name;
        ASSERT_EQ(transcribeBars(c.input, "", docs / (stem + "-laid.csv"), docs / (stem + "-laid.log")), 0);
        ASSERT_EQ(transcribeBars(c.input, "--edit strip-ends", docs / (stem + "-stripped.csv"),
                                 docs / (stem + "-stripped.log")),
                  0);
        const std::vector<double> laid = barlinesWritten(docs / (stem + "-laid.csv"));
        const std::vector<double> now = barlinesWritten(docs / (stem + "-stripped.csv"));
        std::ostringstream seen;
        for (std::size_t i = 0; i < laid.size(); ++i) seen << laid[i] << ' ';
        seen << "-> ";
        for (double t : now) seen << t << ' ';
        SCOPED_TRACE(seen.str());
        if (!c.exact.empty()) {
            ASSERT_GE(laid.size(), c.exact.size());
            for (std::size_t i = 0; i < c.exact.size(); ++i) EXPECT_NEAR(laid[i], c.exact[i], c.tolerance);
        }
        // The barlines of the music (those before the last note's end and the
        // one that closes its bar) stay, moved by the time taken before the
        // first note; none is laid again.
        std::size_t music = 0;
        while (music < laid.size() && laid[music] < c.lastNoteEnd - 0.1) ++music;
        ASSERT_LT(music, laid.size());
        ++music;
        ASSERT_GE(music, 4u);
        if (!c.exact.empty()) {
            ASSERT_EQ(now.size(), c.exact.size()) << "no bar follows the last note's bar";
        }
        ASSERT_GE(now.size(), music);
        ASSERT_LE(now.size(), laid.size());
        const double taken = laid[0] - now[0];
        EXPECT_GE(taken, -c.tolerance);
        EXPECT_LE(taken, c.exact.empty() ? 0.6 : c.tolerance) << "only the time before the first note is taken";
        for (std::size_t i = 0; i < now.size(); ++i)
            EXPECT_NEAR(now[i], laid[i] - taken, c.tolerance) << "barline " << i;
    }
#endif
}


// The note-grid slider of the running program, moved a step and let go,
// lays every track's bars again: a flute played at 120 and a violin played
// at 100 with a pick-up opened into its composition keep bars of their own
// tempi; the slider set back does the same.
TEST_F(PickUpBars, TheNoteGridSliderLaysEachTrackAtItsOwnTempo) {
    const Tune flute{"flute-120", noPickUp(), 120, 4, 4, 73, u"Flute", kTestSoundFont, 0.2, 0};
    const Tune violin{"violin-100", oneBeatPickUp(), 100, 4, 4, 40, u"Violin", kTestSoundFont, 0.0, 1};
    run([&](MainFrame&) {
        ASSERT_TRUE(renderAndOpen(flute));
        const fs::path second = docs / "violin-100.wav";
        ASSERT_TRUE(renderTune(violin, second));
        ASSERT_TRUE(open(second));
        ASSERT_EQ(trackDocument().trackCount, 2u);
        const int played[] = {flute.bpm, violin.bpm};
        const auto barsOf = [](std::uint32_t k) {
            const TrackRecord& t = trackRecord(k);
            Bars b{t.firstBarTime, {}, tempoBpmOfTrack(trackDocument(), k)};
            for (std::uint32_t i = 0; i < std::min(t.barCount, kMaxBarlines); ++i) b.lines.push_back(t.barEndTimes[i]);
            return b;
        };
        for (std::uint32_t k = 0; k < 2; ++k) {
            SCOPED_TRACE("as laid, track " + std::to_string(k) + ": " + describe(barsOf(k)));
            ASSERT_GE(barsOf(k).lines.size(), 4u);
            ASSERT_NEAR(barsOf(k).tempo, played[k], 3);
        }
        const int grid = finestNoteValueIndex();
        // A finer grid, then the grid as it was.
        for (const int to : {grid + 1, grid}) {
            SCOPED_TRACE("note grid " + std::to_string(to));
            setWaveViewTool(1);
            dragWaveViewSlider(to);
            finishWaveViewDrag();
            QApplication::processEvents();
            for (std::uint32_t k = 0; k < 2; ++k) {
                const Bars now = barsOf(k);
                SCOPED_TRACE("track " + std::to_string(k) + ": " + describe(now));
                const double expected = 4 * 60.0 / played[k];
                EXPECT_NEAR(medianBar(now), expected, 0.03 * expected) << "bars at the track's own tempo";
                EXPECT_NEAR(now.tempo, played[k], 3);
            }
        }
    });
}

#ifdef CX_TRANSCRIBE_PROGRAM
// What the transcribe tool's log shows of the bars, before the first edit
// and after each: the tempo read-out and every track's first bar start,
// barlines (the first twelve) and tempo.
struct TrackBarsShown {
    double first = 0.0;
    std::vector<double> lines;
    int tempo = 0;
};
struct BarsShown {
    std::string heading;
    int readOut = 0;
    std::vector<TrackBarsShown> tracks;
};

std::vector<BarsShown> barsShown(const fs::path& log) {
    std::vector<BarsShown> shown;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t tempo = line.rfind(": tempo ");
        if (line.rfind("  track ", 0) == 0 && !shown.empty()) {
            TrackBarsShown t;
            const std::size_t first = line.find("first bar ");
            const std::size_t barlines = line.find("barlines");
            const std::size_t end = line.rfind(", tempo ");
            if (first == std::string::npos || barlines == std::string::npos || end == std::string::npos) continue;
            t.first = std::stod(line.substr(first + 10));
            std::istringstream times(line.substr(barlines + 8, end - barlines - 8));
            for (double v; times >> v;) t.lines.push_back(v);
            t.tempo = std::stoi(line.substr(end + 8));
            shown.back().tracks.push_back(t);
        } else if (tempo != std::string::npos && line.rfind("transcribe", 0) != 0) {
            shown.push_back({line.substr(0, tempo), std::stoi(line.substr(tempo + 8)), {}});
        }
    }
    return shown;
}

std::string describe(const TrackBarsShown& b) {
    std::ostringstream out;
    out.precision(3);
    out << std::fixed << "first bar " << b.first << ", tempo " << b.tempo << ", barlines";
    for (const double l : b.lines) out << ' ' << l;
    return out.str();
}

double medianBar(const TrackBarsShown& b) {
    Bars bars;
    for (const double l : b.lines) bars.lines.push_back(static_cast<float>(l));
    return medianBar(bars);
}

// The written values of every note (the --values file) in onset order:
// its onset, and its pitch and values without their bar numbers (what the
// note is written as, wherever its bar is).
std::vector<std::pair<double, std::string>> valuesWritten(const fs::path& csv) {
    std::vector<std::pair<double, std::string>> values;
    std::ifstream in(csv);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
        if (fields.size() < 4) continue;
        std::string written = fields[1] + ':';
        for (std::size_t i = 0; i < fields[3].size(); ++i) {
            if (fields[3][i] != '@') {
                written += fields[3][i];
                continue;
            }
            while (i + 1 < fields[3].size() && std::isdigit(static_cast<unsigned char>(fields[3][i + 1]))) ++i;
        }
        values.emplace_back(std::stod(fields[0]), written);
    }
    return values;
}

// The written values alone.
std::vector<std::string> writtenOnly(const std::vector<std::pair<double, std::string>>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(v.second);
    return out;
}

// The transcribe tool over the inputs with the options and edits given; its
// exit status. The log holds the bars it showed.
int transcribeWith(const std::vector<fs::path>& inputs, const std::string& options, const fs::path& log) {
    std::string command = std::string(CX_TRANSCRIBE_PROGRAM) + ' ' + options;
    for (const fs::path& input : inputs) command += " '" + input.string() + "'";
    command += " >/dev/null 2>'" + log.string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A format-1 file at `bpm` in 4/4 whose notes begin after `restBars` bars of
// rest: quarters and halves, four bars.
void writeRestThenTune(const fs::path& path, int bpm, int restBars) {
    std::string file = test::format1Header(2);
    test::putTrack(file, test::tempoTrackEvents(bpm, 4, 4));
    std::string track = {'\x00', '\xC0', 56};
    const int keys[] = {60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72, 67};
    test::putVarLen(track, static_cast<std::uint32_t>(restBars * 4 * 480));
    track += std::string("\x90", 1) + static_cast<char>(keys[0]) + '\x5A';
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        const bool last = i + 1 == std::size(keys);
        if (i > 0) track += std::string("\x00\x90", 2) + static_cast<char>(keys[i]) + '\x5A';
        test::putVarLen(track, last ? 4 * 480 : 480);
        track += std::string("\x80", 1) + static_cast<char>(keys[i]) + '\x00';
    }
    test::putTrack(file, track);
    std::ofstream(path, std::ios::binary) << file;
}
#endif

// A cut of the silence before the first note (Strip Ends, or the lead-in
// selected and deleted), longer than a bar or two, on a wave and on a MIDI
// file: every barline of the music and the first bar's start come the cut's
// length earlier, bars of silence the cut takes whole go, every note keeps
// its written value and the tempo read-out stays; Undo brings the bars back.
TEST_F(PickUpBars, ACutOfTheSilenceBeforeTheFirstNoteMovesTheBarsOfTheMusicWithIt) {
#ifndef CX_TRANSCRIBE_PROGRAM
    GTEST_SKIP() << "the transcribe program is not built (CX_BUILD_BENCH is off)";
#else
    // A violin at 100 in 4/4 (bars of 2.4 s) three seconds into the file; a
    // clarinet waltz at 120 in 3/4 (bars of 1.5 s) with a pick-up, 3.4 s in.
    const Tune violin{"violin-lead-in", noPickUp(), 100, 4, 4, 40, u"Violin", kTestSoundFont, 3.0, 0};
    const Tune clarinet{"clarinet-lead-in", waltzPickUp(), 120, 3, 4, 71, u"Clarinet", kTestSoundFont, 3.4, 1};
    ASSERT_TRUE(renderTune(violin, docs / "violin.wav"));
    ASSERT_TRUE(renderTune(clarinet, docs / "clarinet.wav"));
    // MIDI files at 96 (bars of 2.5 s) that open with one and two bars of rest.
    writeRestThenTune(docs / "one-bar-rest.mid", 96, 1);
    writeRestThenTune(docs / "two-bars-rest.mid", 96, 2);
    const struct {
        const char* name;
        fs::path input;
        std::string options;
        std::string cut;
        double silence;  // the time before the first note, when it is exact
        int restBars;    // the file's bars of rest before the notes
    } cases[] = {
        {"violin, Strip Ends", docs / "violin.wav", "--instrument Violin", "strip-ends", 0.0, 0},
        {"violin, the lead-in deleted", docs / "violin.wav", "--instrument Violin", "remove-time:0,2.9", 0.0, 0},
        {"clarinet in 3/4, Strip Ends", docs / "clarinet.wav", "--instrument Clarinet --time-signature 3/4",
         "strip-ends", 0.0, 0},
        {"MIDI, a bar of rest, Strip Ends", docs / "one-bar-rest.mid", "", "strip-ends", 2.5, 1},
        {"MIDI, two bars of rest, Strip Ends", docs / "two-bars-rest.mid", "", "strip-ends", 5.0, 2},
        {"MIDI, a bar of rest deleted", docs / "one-bar-rest.mid", "", "remove-time:0,2.5", 2.5, 1},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = "lead-in-" + std::to_string(index++);
        const fs::path log = docs / (stem + ".log");
        ASSERT_EQ(transcribeWith({c.input}, c.options + " --edit " + c.cut + " --edit undo --values '" +
                                               (docs / (stem + "-laid.csv")).string() + "'",
                                 log),
                  0);
        ASSERT_EQ(transcribeWith({c.input}, c.options + " --edit " + c.cut + " --values '" +
                                               (docs / (stem + "-cut.csv")).string() + "'",
                                 docs / (stem + "-cut.log")),
                  0);
        const std::vector<BarsShown> shown = barsShown(log);
        ASSERT_EQ(shown.size(), 3u);
        const TrackBarsShown& laid = shown[0].tracks.at(0);
        const TrackBarsShown& cut = shown[1].tracks.at(0);
        const TrackBarsShown& undone = shown[2].tracks.at(0);
        SCOPED_TRACE("as laid: " + describe(laid) + "\nafter the cut: " + describe(cut) + "\nafter Undo: " +
                     describe(undone));
        ASSERT_GE(laid.lines.size(), 5u);
        // The barlines of the music: every one after the file's bars of rest
        // (on a wave, every one; the analysis begins the bars at the music).
        // Every time moves by whole blocks of the track's time base: a MIDI
        // file's barlines come to lie within a block of where they were.
        const double tolerance = c.silence > 0.0 ? 0.03 : 0.012;
        const auto rest = static_cast<std::size_t>(c.restBars);
        // The bar after the last note's bar, on a MIDI file, goes with the
        // time after the music.
        ASSERT_LE(cut.lines.size() + rest, laid.lines.size());
        ASSERT_GE(cut.lines.size() + rest + (c.silence > 0.0 ? 1 : 0), laid.lines.size())
            << "only the bars of silence go";
        const double taken = laid.lines[rest] - cut.lines[0];
        if (c.silence > 0.0) {
            EXPECT_NEAR(taken, c.silence, tolerance);
        } else {
            EXPECT_GT(taken, 2.5);
            EXPECT_LT(taken, std::min(violin.lead, clarinet.lead) + 0.6);
        }
        for (std::size_t i = 0; i < cut.lines.size(); ++i)
            EXPECT_NEAR(cut.lines[i], laid.lines[i + rest] - taken, tolerance) << "barline " << i;
        // The first bar: the music's, its start moved with it; after bars of
        // rest, the song's start.
        const double firstOfMusic = rest == 0 ? laid.first : laid.lines[rest - 1];
        EXPECT_NEAR(cut.first, firstOfMusic - taken, tolerance) << "the first bar's start moves with the music";
        if (rest > 0) {
            EXPECT_NEAR(cut.first, 0.0, 1e-3) << "no bar begins before the song";
        }
        EXPECT_EQ(shown[1].readOut, shown[0].readOut) << "the tempo read-out stays";
        // Every note is written as it was.
        EXPECT_EQ(writtenOnly(valuesWritten(docs / (stem + "-cut.csv"))),
                  writtenOnly(valuesWritten(docs / (stem + "-laid.csv"))));
        // Undo brings every barline back.
        EXPECT_NEAR(undone.first, laid.first, 1e-3);
        EXPECT_EQ(undone.lines, laid.lines);
        EXPECT_EQ(shown[2].readOut, shown[0].readOut);
    }
#endif
}

// A cut of part of a bar, near the start and in the middle, within a bar and
// across a barline, of a syncopated melody with a pick-up and without: the
// barlines before the cut stay, those in it go, every later one comes the
// cut's length earlier (the bars of the music after the cut are where they
// were in it, at the tempo played), and the notes after the cut's bar are
// written as they were; Undo brings the bars back.
TEST_F(PickUpBars, ACutOfPartOfABarChangesOnlyThatBar) {
#ifndef CX_TRANSCRIBE_PROGRAM
    GTEST_SKIP() << "the transcribe program is not built (CX_BUILD_BENCH is off)";
#else
    // The tune without its upbeat, played twice: it begins on the downbeat.
    std::vector<Played> onTheDownbeat;
    for (const double from : {0.0, 20.0})
        for (const Played& n : syncopatedTune())
            if (n.start >= 1 && (from == 0.0 ? n.start < 21 : true))
                onTheDownbeat.push_back({from + n.start - 1, n.length, n.pitch});
    const Tune tunes[] = {
        {"violin-syncopated", syncopatedTune(), 108, 4, 4, 40, u"Violin", kTestSoundFont, 0.0, 1},
        {"violin-syncopated-on-the-downbeat", onTheDownbeat, 108, 4, 4, 40, u"Violin", kTestSoundFont, 0.3, 0},
    };
    for (const Tune& tune : tunes) {
        SCOPED_TRACE(tune.name);
        const fs::path wave = docs / (std::string(tune.name) + ".wav");
        ASSERT_TRUE(renderTune(tune, wave));
        // The bars and values as laid: the metre it was laid in, chosen again,
        // changes nothing.
        const fs::path laidLog = docs / (std::string(tune.name) + ".log");
        const fs::path laidValues = docs / (std::string(tune.name) + "-laid.csv");
        ASSERT_EQ(transcribeWith({wave}, "--instrument Violin --edit time-signature:4/4 --values '" +
                                             laidValues.string() + "'",
                                 laidLog),
                  0);
        const std::vector<BarsShown> first = barsShown(laidLog);
        ASSERT_FALSE(first.empty());
        const TrackBarsShown laid = first[0].tracks.at(0);
        SCOPED_TRACE("as laid: " + describe(laid));
        ASSERT_GE(laid.lines.size(), 6u);
        const double bar = laid.lines[2] - laid.lines[1];
        ASSERT_NEAR(bar, 240.0 / tune.bpm, 0.05 * bar);
        const struct {
            const char* name;
            double from, to;
        } cuts[] = {
            {"within bar 1", laid.lines[0] + 0.3 * bar, laid.lines[0] + 0.65 * bar},
            {"across barline 3", laid.lines[3] - 0.4 * bar, laid.lines[3] + 0.5 * bar},
        };
        for (const auto& cut : cuts) {
            SCOPED_TRACE(cut.name);
            std::ostringstream edit;
            edit.precision(3);
            edit << std::fixed << "remove-time:" << cut.from << ',' << cut.to;
            const std::string stem = std::string(tune.name) + '-' + std::to_string(&cut - cuts);
            const fs::path log = docs / (stem + ".log");
            ASSERT_EQ(transcribeWith({wave}, "--instrument Violin --edit " + edit.str() + " --edit undo", log), 0);
            ASSERT_EQ(transcribeWith({wave},
                                     "--instrument Violin --edit " + edit.str() + " --values '" +
                                         (docs / (stem + "-cut.csv")).string() + "'",
                                     docs / (stem + "-cut.log")),
                      0);
            const std::vector<BarsShown> shown = barsShown(log);
            ASSERT_EQ(shown.size(), 3u);
            const TrackBarsShown& now = shown[1].tracks.at(0);
            const TrackBarsShown& undone = shown[2].tracks.at(0);
            SCOPED_TRACE("after the cut: " + describe(now) + "\nafter Undo: " + describe(undone));
            const double from = std::round(cut.from * 1000.0) / 1000.0;
            const double length = std::round(cut.to * 1000.0) / 1000.0 - from;
            std::vector<double> expected;
            for (const double l : laid.lines) {
                if (l > from && l < from + length) continue;
                expected.push_back(l >= from + length ? l - length : l);
            }
            // The log shows the first twelve.
            expected.resize(std::min(expected.size(), now.lines.size()));
            ASSERT_EQ(now.lines.size(), std::min<std::size_t>(expected.size(), 12));
            EXPECT_NEAR(now.first, laid.first, 1e-3);
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR(now.lines[i], expected[i], 0.02) << "barline " << i;
            // The notes of the bars after the cut's bar are written as they
            // were.
            const auto next = std::find_if(laid.lines.begin(), laid.lines.end(), [&](double l) { return l >= cut.to; });
            ASSERT_NE(next, laid.lines.end());
            std::vector<std::string> before, after;
            for (const auto& [onset, written] : valuesWritten(laidValues))
                if (onset >= *next - 0.05) before.push_back(written);
            for (const auto& [onset, written] : valuesWritten(docs / (stem + "-cut.csv")))
                if (onset >= *next - length - 0.05) after.push_back(written);
            ASSERT_GE(before.size(), 4u);
            EXPECT_EQ(after, before) << "the notes after the cut's bar keep their written values";
            EXPECT_NEAR(undone.first, laid.first, 1e-3);
            EXPECT_EQ(undone.lines, laid.lines);
        }
    }
#endif
}

// A composition of a flute played at 120 and a violin played at 100 with a
// pick-up opened into it: a new metre lays each track's bars at the tempo
// that track was played at; Undo brings the bars back.
TEST_F(PickUpBars, ANewMetreLaysEachTrackAtItsOwnTempo) {
#ifndef CX_TRANSCRIBE_PROGRAM
    GTEST_SKIP() << "the transcribe program is not built (CX_BUILD_BENCH is off)";
#else
    const Tune flute{"flute-120", noPickUp(), 120, 4, 4, 73, u"Flute", kTestSoundFont, 0.2, 0};
    const Tune violin{"violin-100", oneBeatPickUp(), 100, 4, 4, 40, u"Violin", kTestSoundFont, 0.0, 1};
    ASSERT_TRUE(renderTune(flute, docs / "flute.wav"));
    ASSERT_TRUE(renderTune(violin, docs / "violin.wav"));
    const fs::path log = docs / "metre.log";
    ASSERT_EQ(transcribeWith({docs / "flute.wav", docs / "violin.wav"},
                             "--instrument Violin --edit time-signature:3/4 --edit undo", log),
              0);
    const std::vector<BarsShown> shown = barsShown(log);
    ASSERT_EQ(shown.size(), 3u);
    ASSERT_EQ(shown[0].tracks.size(), 2u);
    const int played[] = {flute.bpm, violin.bpm};
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("track " + std::to_string(k));
        const TrackBarsShown& laid = shown[0].tracks[k];
        const TrackBarsShown& now = shown[1].tracks[k];
        SCOPED_TRACE("as laid: " + describe(laid) + "\nin 3/4: " + describe(now));
        ASSERT_NEAR(laid.tempo, played[k], 3) << "alone in the metre it was played in";
        const double expected = 3 * 60.0 / played[k];
        EXPECT_NEAR(medianBar(now), expected, 0.03 * expected) << "bars of three quarters at the track's tempo";
        EXPECT_NEAR(now.tempo, played[k], 3);
        EXPECT_NEAR(shown[2].tracks[k].first, laid.first, 1e-3);
        EXPECT_EQ(shown[2].tracks[k].lines, laid.lines) << "after Undo";
    }
#endif
}

}  // namespace
}  // namespace cx
