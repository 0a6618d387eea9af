// The track editor in the running program and along the road: Save As with
// the MIDI file type from the wave window writes the track's notes as
// Debian's mido reads them; a MIDI file read and written back keeps its
// velocities; the editor's menu items are greyed and enabled as the
// selection asks, and their items and keys reach the commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "app/command_map.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/string_table.h"
#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "ui/score/score_dialogs.h"
#include "ui/score/transpose_dialog.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/playback/mido_reader.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/trackdoc/wave_test_files.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/track_commands.h"
#include "trackview/track_midi_export.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"
#include "trackview/wave_view_layout.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

// Writes a format-1 file with mido: a tempo track and one track of notes,
// each (key, start beat, beats, velocity); notes at one beat form chords.
bool writeMidi(const fs::path& path, int numerator, int tempo,
               const std::vector<std::array<int, 4>>& notes) {
    std::string list;
    for (const auto& n : notes)
        list += "(" + std::to_string(n[0]) + "," + std::to_string(n[1]) + "," + std::to_string(n[2]) + "," +
                std::to_string(n[3]) + "),";
    const fs::path script = path.parent_path() / (path.stem().string() + ".py");
    std::ofstream(script) << "import mido, sys\n"
                             "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
                             "meta = mido.MidiTrack(); f.tracks.append(meta)\n"
                             "meta.append(mido.MetaMessage('time_signature', numerator="
                          << numerator
                          << ", denominator=4))\n"
                             "meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo("
                          << tempo
                          << ")))\n"
                             "t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "events = []\n"
                             "for key, start, beats, velocity in ["
                          << list
                          << "]:\n"
                             "    events.append((start * 480, 1, key, velocity))\n"
                             "    events.append(((start + beats) * 480, 0, key, 0))\n"
                             "events.sort()\n"
                             "now = 0\n"
                             "for tick, on, key, velocity in events:\n"
                             "    kind = 'note_on' if on else 'note_off'\n"
                             "    t.append(mido.Message(kind, note=key, velocity=velocity, time=tick - now))\n"
                             "    now = tick\n"
                             "f.save(sys.argv[1])\n";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "'";
    return std::system(command.c_str()) == 0 && fs::exists(path);
}

// A melody of sine tones, 16-bit mono: one note per beat at the tempo.
fs::path writeMelody(const fs::path& path, double seconds, int tempo, unsigned rate = 22050) {
    static const double kPitches[] = {60, 62, 64, 65, 67, 69, 71, 72};
    const double beat = 60.0 / tempo;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<unsigned char> data;
    data.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto note = static_cast<std::size_t>(t / beat);
        const double within = t - note * beat;
        const double f = 440.0 * std::pow(2.0, (kPitches[note % 8] - 69.0) / 12.0);
        const double shape = std::min({1.0, within / 0.01, std::max(0.0, (beat * 0.9 - within) / 0.01)});
        const auto v = static_cast<std::int16_t>(12000.0 * shape * std::sin(2.0 * M_PI * f * t));
        test::appendU16(data, static_cast<std::uint16_t>(v));
    }
    const auto bytes = test::riffWave({test::chunkBytes("fmt ", test::pcmFormat(1, rate, 16, 2)),
                                       test::chunkBytes("data", data)});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A track note as the MIDI file of the tracks gives it.
struct Written {
    int key = 0;
    double start = 0.0;
    double end = 0.0;
    int velocity = 0;
};

// Every shown chord entry of every track, by start and key.
std::vector<Written> trackNotes() {
    std::vector<Written> notes;
    const TrackDocumentState& d = trackDocument();
    for (std::uint32_t t = 0; t < d.trackCount; ++t) {
        const TrackRecord& track = trackRecord(t);
        for (std::uint32_t i = 0; i < track.noteCount; ++i) {
            const NoteRecord& n = track.notes[i];
            if (!isNoteValid(n)) continue;
            for (int e = 0; e < n.chordEntryCount; ++e) notes.push_back({n.chordEntries[e].pitch, n.soundStart, n.soundEnd, 0});
        }
    }
    std::sort(notes.begin(), notes.end(), [](const Written& a, const Written& b) {
        return a.start < b.start - 1e-6 || (std::fabs(a.start - b.start) <= 1e-6 && a.key < b.key);
    });
    return notes;
}

std::vector<Written> fileNotes(const test::MidoFile& file) {
    std::vector<Written> notes;
    for (const test::PlayedNote& n : file.notes) notes.push_back({n.note, n.start, n.end, n.velocity});
    std::sort(notes.begin(), notes.end(), [](const Written& a, const Written& b) {
        return a.start < b.start - 1e-6 || (std::fabs(a.start - b.start) <= 1e-6 && a.key < b.key);
    });
    return notes;
}

// The notes a file holds are the expected ones: pitch, start within a tick
// of the file's tempo map (a beat lasts secondsPerBeat) or within the given
// margin, length within twice that.
void expectSameNotes(const std::vector<Written>& expected, const test::MidoFile& file, double secondsPerBeat,
                     double margin = 0.0) {
    const std::vector<Written> written = fileNotes(file);
    const double tick = std::max(secondsPerBeat / file.ticksPerBeat, margin);
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_EQ(written[i].key, expected[i].key);
        EXPECT_NEAR(written[i].start, expected[i].start, tick);
        EXPECT_NEAR(written[i].end - written[i].start, expected[i].end - expected[i].start, margin > 0.0 ? 2.0 * tick : tick);
    }
}

// The notes of a list of (key, start beat, beats, velocity) at a tempo.
std::vector<Written> notesAtTempo(const std::vector<std::array<int, 4>>& notes, int tempo) {
    std::vector<Written> out;
    const double beat = 60.0 / tempo;
    for (const auto& n : notes) out.push_back({n[0], n[1] * beat, (n[1] + n[2]) * beat, n[3]});
    std::sort(out.begin(), out.end(), [](const Written& a, const Written& b) {
        return a.start < b.start - 1e-6 || (std::fabs(a.start - b.start) <= 1e-6 && a.key < b.key);
    });
    return out;
}

class TrackEditorProgram : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetScoreDocumentState();
        resetViewState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        setFileDialogRunner(nullptr);
        setFreeSpaceQuery(nullptr);
        resetScoreDocumentState();
        resetAppState();
        resetViewState();
        saveOptions() = SaveOptions{};
    }
    static void resetViewState() {
        resetEditorState();
        resetWaveViewLayout();
        resetProjectDocument();
        resetDocumentTiming();
        resetTrackMidiExportState();
    }

    // Runs the program; `during` runs once its main loop serves.
    void run(const std::function<void(MainFrame&)>& during) {
        resetAppState();
        resetViewState();
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        hooks.loopStarted = [&] {
            MainFrame& frame = *running->mainFrame();
            frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
            during(frame);
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
    }

    static bool open(const fs::path& path) {
        queueDocument(path);
        drainOpenQueue(renderUnderTest());
        const bool opened =
            serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 60s);
        if (!opened) return false;
        QApplication::processEvents();
        return true;
    }

    // File > Save As in the wave window, answered with the MIDI file type.
    static bool saveAsMidi(MainFrame& frame, const fs::path& path) {
        setFileDialogRunner([path](const FileDialogRequest& request) -> std::optional<FileDialogAnswer> {
            int index = 0;
            for (std::size_t i = 0; i < request.filters.size(); ++i)
                if (request.filters[i].patterns == "*.mid") index = static_cast<int>(i) + 1;
            if (index == 0) return std::nullopt;
            return FileDialogAnswer{{path.string()}, index};
        });
        return frame.sendCommand(40011);
    }

    test::TempHome home;
    test::TempDir docs;
    test::RecordingUiBridge bridge;
};

// File > Save As with the MIDI type, for a melody heard from audio and for
// a file of chords, in the performance timing (the notes where they sound,
// at 120 quarters a minute) and the score timing (the notes on the bars at
// the song's tempo: the chords' beats as the source file has them).
TEST_F(TrackEditorProgram, SaveAsMidiFromTheWaveWindowWritesTheTracksNotes) {
    std::string why;
    if (!test::midoAvailable(&why)) GTEST_SKIP() << why;
    const fs::path melody = writeMelody(docs / "melody.wav", 4.0, 120);
    const fs::path chords = docs / "chords.mid";
    const std::vector<std::array<int, 4>> chordNotes = {
        {60, 0, 1, 90}, {64, 0, 1, 90}, {67, 0, 1, 90}, {62, 1, 2, 70}, {65, 1, 2, 70},
        {69, 1, 2, 70}, {59, 3, 1, 100}, {62, 3, 1, 100}, {67, 3, 1, 100}, {72, 4, 4, 110}};
    ASSERT_TRUE(writeMidi(chords, 4, 100, chordNotes));
    struct Case {
        std::string name;
        fs::path source;
        int timing;                     // the options panel's choice: 1 performance, 0 score
        std::vector<Written> expected;  // empty: the track's own notes where they sound
        double secondsPerBeat;
        std::size_t atLeast;
    };
    const std::vector<Case> cases = {
        {"melody, performance", melody, 1, {}, 0.5, 6},
        {"chords, performance", chords, 1, {}, 0.5, 10},
        {"chords, score", chords, 0, notesAtTempo(chordNotes, 100), 0.6, 10},
    };
    struct Saved {
        bool opened = false, saved = false;
        std::vector<Written> track;
        fs::path file;
        TrackDocumentOrigin origin = TrackDocumentOrigin::None;
        bool documentSaved = true;
        fs::path remembered;
        bool resaved = false;
        double block = 0.0;
    };
    std::vector<Saved> results;
    run([&](MainFrame& frame) {
        for (const Case& c : cases) {
            Saved s;
            s.opened = open(c.source);
            if (!s.opened) {
                results.push_back(s);
                continue;
            }
            setDocumentSavedState(false);
            saveOptions().saveTiming = static_cast<std::uint8_t>(c.timing);
            s.file = docs / (c.source.stem().string() + "_" + std::to_string(c.timing) + ".mid");
            s.saved = saveAsMidi(frame, s.file);
            s.track = trackNotes();
            s.block = trackRecord(0).blockDuration;
            s.origin = trackDocumentFile().origin;
            s.documentSaved = isTrackDocumentSaved();
            s.remembered = rememberedMidiPath(c.timing);
            // File > Save writes the same file again, without a dialog.
            setFileDialogRunner([](const FileDialogRequest&) { return std::optional<FileDialogAnswer>(); });
            fs::remove(s.file);
            s.resaved = frame.sendCommand(42002) && fs::exists(s.file);
            results.push_back(s);
        }
    });
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Saved& s = results[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s.opened);
        ASSERT_TRUE(s.saved);
        ASSERT_GE(s.track.size(), c.atLeast);
        const auto file = test::readWithMido(s.file);
        ASSERT_TRUE(file.has_value());
        // The performance timing writes the notes where they sound, on the
        // blocks of the track's audio: a MIDI file's notes, which keep the
        // file's times, move by up to half a block.
        expectSameNotes(c.expected.empty() ? s.track : c.expected, *file, c.secondsPerBeat,
                        c.timing == 1 ? s.block / 2.0 : 0.0);
        EXPECT_EQ(s.origin, TrackDocumentOrigin::Midi) << "File > Save writes the MIDI file again";
        EXPECT_EQ(s.remembered, s.file) << "remembered for its timing";
        EXPECT_TRUE(s.resaved) << "File > Save wrote the remembered file";
        EXPECT_FALSE(s.documentSaved) << "only a project file marks the document saved";
    }
}

TEST_F(TrackEditorProgram, AMidiFileReadAndWrittenBackKeepsItsVelocities) {
    std::string why;
    if (!test::midoAvailable(&why)) GTEST_SKIP() << why;
    const std::vector<std::array<int, 4>> notes = {{60, 0, 1, 40}, {62, 1, 1, 64}, {64, 2, 2, 100},
                                                   {67, 4, 1, 127}, {72, 5, 3, 90}};
    const fs::path source = docs / "velocities.mid";
    ASSERT_TRUE(writeMidi(source, 4, 120, notes));
    const fs::path back = docs / "velocities_back.mid";
    bool opened = false, written = false;
    run([&](MainFrame&) {
        opened = open(source);
        if (opened) written = exportMidiPerformance(back);
    });
    ASSERT_TRUE(opened);
    ASSERT_TRUE(written);
    const auto file = test::readWithMido(back);
    ASSERT_TRUE(file.has_value());
    const std::vector<Written> read = fileNotes(*file);
    ASSERT_EQ(read.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_EQ(read[i].key, notes[i][0]);
        EXPECT_EQ(read[i].velocity, notes[i][3]);
        // At 120 a beat is half a second; the times keep within a block.
        EXPECT_NEAR(read[i].start, notes[i][1] * 0.5, 0.03);
        EXPECT_NEAR(read[i].end - read[i].start, notes[i][2] * 0.5, 0.03);
    }
}

// Tracks saved last as a MIDI file, then edited: Yes to the question
// whether to save them writes the MIDI file again, once, and what was asked
// goes on, though a MIDI file leaves the composition's saved mark alone:
// Ctrl+W closes the wave window; File > Open of another MIDI file opens it.
TEST_F(TrackEditorProgram, YesAfterAMidiSaveWritesTheMidiFileAndGoesOn) {
    std::string why;
    if (!test::midoAvailable(&why)) GTEST_SKIP() << why;
    const fs::path first = docs / "first.mid", other = docs / "other.mid";
    ASSERT_TRUE(writeMidi(first, 4, 120, {{60, 0, 1, 90}, {64, 1, 1, 90}, {67, 2, 2, 90}}));
    ASSERT_TRUE(writeMidi(other, 4, 120, {{72, 0, 2, 90}, {71, 2, 2, 90}}));
    enum class Then { CloseWithCtrlW, OpenAnother };
    const struct {
        const char* name;
        Then then;
        int question;  // the string of the question asked
    } cases[] = {
        {"Ctrl+W", Then::CloseWithCtrlW, 10477},
        {"File > Open of another MIDI file", Then::OpenAnother, 10485},
    };
    struct Seen {
        bool edited = false, rewritten = false, windowOpen = true, unsavedMark = true;
        std::vector<std::string> asked;
        std::vector<Written> notes;
    };
    std::vector<Seen> seen;
    run([&](MainFrame& frame) {
        for (const auto& c : cases) {
            Seen s;
            if (!open(first)) break;
            const fs::path saved = docs / (std::string("saved ") + c.name + ".mid");
            if (!saveAsMidi(frame, saved)) break;
            // An edit: the first note goes.
            frame.sendCommand(42013);
            frame.sendCommand(42012);
            s.edited = !isTrackDocumentSaved();
            fs::remove(saved);
            frame.setSaveQuestion([&s](const std::string&, const std::string& text) {
                s.asked.push_back(text);
                return SaveAnswer::Yes;
            });
            if (c.then == Then::CloseWithCtrlW) {
                frame.activateWindow();
                QTest::keyClick(&frame, Qt::Key_W, Qt::ControlModifier);
            } else {
                queueDocument(other);
                drainOpenQueue(renderUnderTest());
                serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 60s);
            }
            QApplication::processEvents();
            frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
            s.rewritten = fs::exists(saved);
            s.windowOpen = waveViewWindow() && !waveViewWindow()->isClosing();
            s.unsavedMark = !isTrackDocumentSaved();
            s.notes = trackNotes();
            seen.push_back(s);
            // The next case starts from an empty composition.
            if (waveViewWindow()) waveViewWindow()->closeWithQuestion(0);
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const auto& c = cases[i];
        const Seen& s = seen[i];
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(s.edited);
        EXPECT_EQ(s.asked, std::vector<std::string>{loadResString(c.question)});
        EXPECT_TRUE(s.rewritten);
        if (c.then == Then::CloseWithCtrlW) {
            EXPECT_FALSE(s.unsavedMark);
            EXPECT_FALSE(s.windowOpen);
            EXPECT_TRUE(s.notes.empty());
        } else {
            // The other file's two notes, in a wave window of their own (a
            // MIDI file read in is a composition not yet saved).
            EXPECT_TRUE(s.windowOpen);
            ASSERT_EQ(s.notes.size(), 2u);
            EXPECT_EQ(s.notes[0].key, 72);
            EXPECT_EQ(s.notes[1].key, 71);
        }
    }
}

// The wave window's editing items: greyed without a selection, enabled with
// one; the items and the keys reach their commands.
TEST_F(TrackEditorProgram, TheEditingItemsFollowTheSelectionAndReachTheirCommands) {
    std::string why;
    if (!test::midoAvailable(&why)) GTEST_SKIP() << why;
    const fs::path source = docs / "items.mid";
    ASSERT_TRUE(writeMidi(source, 4, 120,
                          {{60, 0, 1, 90}, {62, 1, 1, 90}, {64, 2, 1, 90}, {65, 3, 1, 90}, {67, 4, 2, 90}}));
    struct State {
        int id;
        bool without, with;
    };
    std::vector<State> states;
    bool opened = false;
    std::uint32_t notesBefore = 0, notesAfterSplit = 0, notesAfterJoin = 0, notesAfterCut = 0, notesAfterPaste = 0;
    std::uint32_t blocksBefore = 0, tracksAfterCreate = 0, notesBeforeCut = 0;
    double insertedSeconds = 0.0, barSeconds = 0.0, gapSeconds = 0.0;
    float volumeBefore = 0, volumeAfter = 0;
    run([&](MainFrame& frame) {
        opened = open(source);
        if (!opened) return;
        frame.activateDocumentWindow(DocumentKind::Wave);
        const std::vector<int> ids = {42164, 42135, 42139, 42289, 42290, 42116, 42248, 42264, 42134, 57635, 57634, 42012};
        clearNoteSelection();
        frame.updateMenuStates();
        for (int id : ids) states.push_back({id, frame.isCommandEnabled(id, DocumentKind::Wave), false});
        selectNoteChord(currentTrackRecord(), 0);
        selectNoteChord(currentTrackRecord(), 1);
        frame.updateMenuStates();
        for (State& s : states) s.with = frame.isCommandEnabled(s.id, DocumentKind::Wave);

        TrackRecord& t = currentTrackRecord();
        notesBefore = t.noteCount;
        // Join by its key, split again from the menu item.
        frame.activateWindow();
        QTest::keyClick(waveViewWindow()->canvas(), Qt::Key_1, Qt::ControlModifier);
        QApplication::processEvents();
        notesAfterJoin = currentTrackRecord().noteCount;
        frame.updateMenuStates();
        if (QAction* item = frame.findCommandAction(frame.currentMenuBar(), 42116)) item->trigger();
        notesAfterSplit = currentTrackRecord().noteCount;
        // Volume of the selection.
        clearNoteSelection();
        selectNoteChord(currentTrackRecord(), 2);
        volumeBefore = static_cast<float>(currentTrackRecord().notes[2].chordEntries[0].amplitude);
        frame.sendCommand(42136);
        volumeAfter = static_cast<float>(currentTrackRecord().notes[2].chordEntries[0].amplitude);
        // Insert a bar by its key (after the last: nothing is selected).
        clearNoteSelection();
        collapseTimeSelection();
        editorState().timeSelection.active = false;
        editorState().timeSelection.start = editorState().timeSelection.end = -1.0f;
        const std::uint32_t blocks = currentTrackRecord().blockCount;
        barSeconds = barDurationSeconds(trackDocument(), true);
        // The bar goes after the last barline, which may lie beyond the
        // song's end: the gap is filled first.
        {
            const TrackRecord& now = currentTrackRecord();
            gapSeconds = std::max(0.0, now.barEndTimes[now.barCount - 1] - now.blockCount * now.blockDuration);
        }
        QTest::keyClick(waveViewWindow()->canvas(), Qt::Key_B, Qt::ControlModifier);
        QApplication::processEvents();
        insertedSeconds = (currentTrackRecord().blockCount - blocks) * currentTrackRecord().blockDuration;
        // Cut the first note with its time, paste it back at the start.
        selectNoteChord(currentTrackRecord(), 0);
        setTimeSelectionFromNotes(currentTrackRecord(), true);
        blocksBefore = currentTrackRecord().blockCount;
        notesBeforeCut = currentTrackRecord().noteCount;
        frame.sendCommand(57635);
        notesAfterCut = currentTrackRecord().noteCount;
        setTimeSelection(0.0, 0.0);
        editorState().timeSelection.active = true;
        frame.sendCommand(57637);
        notesAfterPaste = currentTrackRecord().noteCount;
        frame.sendCommand(42246);
        tracksAfterCreate = trackDocument().trackCount;
    });
    ASSERT_TRUE(opened);
    for (const State& s : states) {
        EXPECT_FALSE(s.without) << s.id << " is greyed without a selection";
        if (s.id == 42116 || s.id == 42248 || s.id == 42264)
            EXPECT_FALSE(s.with) << s.id << " splits exactly one note";
        else
            EXPECT_TRUE(s.with) << s.id << " is enabled with two notes selected";
    }
    ASSERT_EQ(notesBefore, 5u);
    EXPECT_EQ(notesAfterJoin, 4u) << "Ctrl+1 joined the two notes";
    EXPECT_EQ(notesAfterSplit, 5u) << "Split Note into Two cut it again";
    EXPECT_LT(volumeAfter, volumeBefore) << "Set to 50%";
    EXPECT_EQ(notesAfterCut, notesBeforeCut - 1) << "Cut took the first note with its time";
    EXPECT_EQ(notesAfterPaste, notesBeforeCut) << "Paste brought it back";
    EXPECT_GT(blocksBefore, 0u);
    EXPECT_NEAR(barSeconds, 2.0, 0.05) << "4/4 at 120";
    EXPECT_NEAR(insertedSeconds, gapSeconds + barSeconds, 0.03) << "Ctrl+B inserted a bar after the last";
    EXPECT_EQ(tracksAfterCreate, 2u);
}

// Each editing command given from its menu item in the running program is
// one undo step: it changes the document, and Edit > Undo once gives the
// document back byte for byte (a command of two steps would give back the
// state between them).
TEST_F(TrackEditorProgram, EveryMenuCommandIsOneUndoStepThatUndoGivesBack) {
    std::string why;
    if (!test::midoAvailable(&why)) GTEST_SKIP() << why;
    const fs::path source = docs / "undo.mid";
    ASSERT_TRUE(writeMidi(source, 4, 120,
                          {{60, 0, 1, 90}, {62, 1, 1, 90}, {64, 2, 1, 90}, {65, 3, 1, 90}, {67, 4, 2, 90},
                           {69, 6, 1, 90}, {71, 7, 1, 90}}));
    struct Case {
        const char* name;
        int id;
        std::vector<std::int32_t> selected;  // notes selected whole before the command
        bool twoTracks = false;              // a second track made (and undone) first
    };
    const std::vector<Case> cases = {
        {"Quantize", 42164, {1}},
        {"Increase (3dB Boost)", 42139, {0, 2}},
        {"Set to 50%", 42136, {3}},
        {"Join Notes into One", 42134, {1, 2}},
        {"Split Note into Two", 42116, {4}},
        {"Split Note into Four", 42264, {4}},
        {"Ritenuto", 42190, {3, 4}},
        {"Insert Bar in Current Track", 40046, {2}},
        {"Insert Bar in All Tracks", 42249, {}, true},
        {"Move Notes To Track", 42289, {1}},
        {"Copy Notes To Track", 42290, {1, 2}},
        {"Cut", 57635, {2}},
        {"Delete", 42012, {5}},
        {"Strip Ends of Track", 42122, {}},
        {"Key Signature D major", 40060, {}},
        {"Delete Current Track", 42242, {}, true},
        {"Delete Selected Tracks", 42240, {}, true},
    };
    struct Result {
        bool changed = false, undone = false;
        std::string name;
    };
    std::vector<Result> results;
    bool opened = false;
    run([&](MainFrame& frame) {
        opened = open(source);
        if (!opened) return;
        frame.activateDocumentWindow(DocumentKind::Wave);
        const fs::path state = docs / "state.qcx";
        const auto bytes = [&] {
            if (!writeProjectFile(state, true, false, false)) return std::string();
            std::ifstream in(state, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        for (const Case& c : cases) {
            Result r;
            r.name = c.name;
            if (c.twoTracks) {
                frame.sendCommand(42246);
                trackDocument().trackSelected[0] = 1;
            }
            clearNoteSelection();
            for (std::int32_t n : c.selected) selectNoteChord(currentTrackRecord(), n);
            if (!c.selected.empty()) setTimeSelectionFromNotes(currentTrackRecord(), true);
            frame.updateMenuStates();
            const std::string before = bytes();
            frame.sendCommand(c.id);
            QApplication::processEvents();
            r.changed = bytes() != before;
            frame.sendCommand(57643);
            QApplication::processEvents();
            r.undone = bytes() == before;
            results.push_back(r);
            // Back to the one track of the file for the next case.
            while (trackDocument().trackCount > 1) removeTrackWithUndo(trackDocument().trackCount - 1, false);
            selectTrack(0, false);
        }
    });
    ASSERT_TRUE(opened);
    ASSERT_EQ(results.size(), cases.size());
    for (const Result& r : results) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(r.changed) << "the command changed the document";
        EXPECT_TRUE(r.undone) << "Undo gave the document back";
    }
}


// The time and key signature dialogs opened from the wave window change the
// song's time signature and the tracks' key, and Multirest there is the
// Create bars dialog; each change is one Undo step, and a count the tracks
// cannot take changes nothing.
TEST_F(TrackEditorProgram, TheSignatureDialogsAndCreateBarsFromTheWaveWindow) {
    std::string why;
    if (!test::midoAvailable(&why)) GTEST_SKIP() << why;
    const fs::path source = docs / "dialogs.mid";
    ASSERT_TRUE(writeMidi(source, 4, 120,
                          {{60, 0, 1, 90}, {62, 1, 1, 90}, {64, 2, 1, 90}, {65, 3, 1, 90}, {67, 4, 2, 90},
                           {69, 6, 1, 90}, {71, 7, 1, 90}}));
    bool opened = false;
    run([&](MainFrame& frame) {
        opened = open(source);
        if (!opened) return;
        frame.activateDocumentWindow(DocumentKind::Wave);
        const fs::path state = docs / "state.qcx";
        const auto bytes = [&] {
            if (!writeProjectFile(state, true, false, false)) return std::string();
            std::ifstream in(state, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        auto command = [&](int id) {
            frame.sendCommand(id);
            QApplication::processEvents();
        };
        const std::string start = bytes();

        // Three four: the hide box does not apply to the song.
        test::onNextDialog<TimeSignatureDialog>([](QDialog& d) {
            EXPECT_FALSE(test::control<QCheckBox>(d, "hide")->isEnabled());
            EXPECT_EQ(test::control<QComboBox>(d, "numerator")->currentText(), QStringLiteral("4"));
            test::click(d, "radio1025");
            test::click(d, "ok");
        });
        command(40081);
        EXPECT_EQ(documentTiming().timeSignature.numerator, 3);
        EXPECT_EQ(documentTiming().timeSignature.denominator, 4);
        command(57643);
        EXPECT_EQ(documentTiming().timeSignature.numerator, 4);
        EXPECT_EQ(bytes(), start);

        // Two sharps for the tracks.
        test::onNextDialog<KeySignatureDialog>([](QDialog& d) {
            test::click(d, "sharps");
            test::typeInto(d, "number", QStringLiteral("2"));
            test::click(d, "ok");
        });
        command(40050);
        EXPECT_EQ(trackRecord(0).keySignature, 2);
        command(57643);
        EXPECT_EQ(bytes(), start);

        // Two bars in all tracks; "Selected tracks" greyed without a
        // selected track.
        ASSERT_TRUE(viewModeValue() & kViewModeTranscription);
        const std::uint32_t bars = trackRecord(0).barCount;
        test::onNextDialog<CreateBarsDialog>([](QDialog& d) {
            EXPECT_FALSE(test::control<QRadioButton>(d, "target1251")->isEnabled());
            EXPECT_TRUE(test::control<QRadioButton>(d, "target1250")->isChecked());
            test::typeInto(d, "count", QStringLiteral("2"));
            test::click(d, "target1252");
            test::click(d, "fill");
            test::savePicture(d, "dialog-create-bars");
            test::click(d, "ok");
        });
        command(40047);
        EXPECT_EQ(trackRecord(0).barCount, bars + 2);
        command(57643);
        EXPECT_EQ(bytes(), start);
        // The tracks take at most 255 bars at a time.
        for (const char* count : {"256", "0", "1024"}) {
            test::onNextDialog<CreateBarsDialog>([count](QDialog& d) {
                test::typeInto(d, "count", QString::fromLatin1(count));
                test::click(d, "ok");
            });
            command(40047);
            EXPECT_EQ(bytes(), start) << count;
        }
    });
    ASSERT_TRUE(opened);
}

// Notes > Transpose with the wave window active: the tracks move by the
// interval's semitones in one undo step; the key signature box is greyed
// and the list names the selected tracks when a track is selected.
TEST_F(TrackEditorProgram, TransposeFromTheWaveWindowMovesTheTracksNotes) {
    std::string why;
    if (!test::midoAvailable(&why)) GTEST_SKIP() << why;
    const fs::path source = docs / "transpose.mid";
    ASSERT_TRUE(writeMidi(source, 4, 120, {{60, 0, 1, 90}, {64, 1, 1, 90}, {67, 2, 2, 90}}));
    bool opened = false;
    run([&](MainFrame& frame) {
        opened = open(source);
        if (!opened) return;
        frame.activateDocumentWindow(DocumentKind::Wave);
        const fs::path state = docs / "state.qcx";
        const auto bytes = [&] {
            if (!writeProjectFile(state, true, false, false)) return std::string();
            std::ifstream in(state, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const auto pitches = [] {
            std::vector<int> out;
            const TrackRecord& t = trackRecord(0);
            for (std::uint32_t n = 0; n < t.noteCount; ++n)
                for (int e = 0; e < t.notes[n].chordEntryCount; ++e) out.push_back(t.notes[n].chordEntries[e].pitch);
            return out;
        };
        const auto command = [&](int id) {
            frame.sendCommand(id);
            QApplication::processEvents();
        };
        const std::string start = bytes();
        const std::vector<int> before = pitches();
        ASSERT_FALSE(before.empty());
        struct Case {
            const char* name;
            bool selectTrack;
            int size, quality;
            bool down;
            int semitones;
        };
        const std::vector<Case> cases = {{"all tracks up a major third", false, 2, 1, false, 4},
                                         {"the selected track down a perfect fourth", true, 3, 1, true, -5},
                                         {"all tracks up an augmented second", false, 1, 0, false, 3}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            trackDocument().trackSelected[0] = c.selectTrack ? 1 : 0;
            test::onNextDialog<TransposeDialog>([&](QDialog& d) {
                auto* target = test::control<QComboBox>(d, "target");
                EXPECT_EQ(target->itemText(0), c.selectTrack ? QStringLiteral("Selected Tracks") : QStringLiteral("All Tracks"));
                EXPECT_EQ(target->count(), int(trackDocument().trackCount) + 1);
                EXPECT_FALSE(test::control<QCheckBox>(d, "transposeKeys")->isEnabled());
                target->setCurrentIndex(0);
                test::control<QComboBox>(d, "size")->setCurrentIndex(c.size);
                test::control<QComboBox>(d, "quality")->setCurrentIndex(c.quality);
                test::click(d, c.down ? "down" : "up");
                test::click(d, "ok");
            });
            command(42072);
            std::vector<int> expected = before;
            for (int& p : expected) p += c.semitones;
            EXPECT_EQ(pitches(), expected);
            command(57643);
            EXPECT_EQ(pitches(), before);
            trackDocument().trackSelected[0] = 0;
            EXPECT_EQ(bytes(), start);
        }
    });
    ASSERT_TRUE(opened);
}

}  // namespace
}  // namespace cx
