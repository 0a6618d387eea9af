// Undo and Redo of time edits in the running program take the tracks' audio
// back and forth with the notes: after a removal (one, or two in one step),
// a paste (at a point or over a range) or inserted bars of blank time, on
// one recording or on several, Undo gives back each wave sample for sample
// with a block count that matches it, Redo the edited wave, and every note
// keeps sounding where its tone starts. An edit whose audio cannot be kept
// for Undo is not made; a wave that has been changed in another way since an
// edit is not spliced by its undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/trackdoc/wave_test_files.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_feed.h"
#include "trackview/bar_insertion.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/paint_frame.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo_ring.h"
#include "trackview/wave_view_layout.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

constexpr unsigned kRate = 22050;
// The tones of the recording: their starts (seconds) and pitches. Each
// sounds for 0.5 s from a sharp attack and dies away; silence lies between.
constexpr std::array<double, 5> kToneStarts = {0.25, 1.25, 2.25, 3.25, 4.25};
constexpr std::array<double, 5> kTonePitches = {60, 64, 67, 72, 65};
constexpr double kSeconds = 5.5;

fs::path writeTones(const fs::path& path) {
    std::vector<unsigned char> data;
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        for (std::size_t k = 0; k < kToneStarts.size(); ++k) {
            const double u = t - kToneStarts[k];
            if (u < 0.0 || u >= 0.5) continue;
            const double f = 440.0 * std::pow(2.0, (kTonePitches[k] - 69.0) / 12.0);
            const double shape = std::min(1.0, u / 0.003) * std::exp(-3.0 * u) * std::min(1.0, (0.5 - u) / 0.02);
            v += 14000.0 * shape * (std::sin(2 * M_PI * f * u) + 0.3 * std::sin(4 * M_PI * f * u));
        }
        test::appendU16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
    }
    const auto bytes = test::riffWave({test::chunkBytes("fmt ", test::pcmFormat(1, kRate, 16, 2)),
                                       test::chunkBytes("data", data)});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The samples of a track's wave temporary file as the track holds them.
std::vector<std::int16_t> trackSamples(std::uint32_t track) {
    const fs::path path = trackTempFilePath(trackRecord(track).tempFileNumber, "fw");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    if (b.size() < 12) return {};
    if (std::string(b.begin(), b.begin() + 4) != "RIFF")
        toggleWaveHeaderBytes(b.data(), std::min(b.size(), kScrambledHeaderBytes), 0);
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | std::uint32_t{b[at + 7]} << 24;
        if (std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4) == "data") {
            const std::size_t n = std::min<std::size_t>(size, b.size() - at - 8) / 2;
            std::vector<std::int16_t> samples(n);
            for (std::size_t i = 0; i < n; ++i)
                samples[i] = static_cast<std::int16_t>(b[at + 8 + 2 * i] | b[at + 9 + 2 * i] << 8);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Where tones start in the samples (seconds): a loud 5 ms frame within
// three frames of at least 40 ms of near silence.
std::vector<double> attacks(const std::vector<std::int16_t>& samples) {
    constexpr std::size_t kFrame = kRate / 200;
    std::vector<double> found;
    int quiet = 8;  // the wave starts after silence
    int armed = 3;  // frames left in which a rise counts as the start of a tone
    for (std::size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + kFrame; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        const double rms = std::sqrt(sum / kFrame);
        if (rms > 2000.0 && armed > 0) {
            found.push_back(static_cast<double>(at) / kRate);
            armed = 0;
        }
        quiet = rms < 300.0 ? quiet + 1 : 0;
        armed = quiet >= 8 ? 3 : std::max(0, armed - 1);
    }
    return found;
}

// A track as the test compares it: its wave, blocks and notes.
struct TrackState {
    std::vector<std::int16_t> samples;
    std::uint32_t blocks = 0;
    std::uint32_t blockSize = 0;
    double blockDuration = 0.0;
    std::vector<float> onsets;      // every note's sound start
    std::vector<float> toneOnsets;  // those of notes that sound as long as a tone
};

TrackState trackState(std::uint32_t track) {
    const TrackRecord& t = trackRecord(track);
    TrackState s;
    s.samples = trackSamples(track);
    s.blocks = t.blockCount;
    s.blockSize = t.blockSize;
    s.blockDuration = t.blockDuration;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        s.onsets.push_back(n.soundStart);
        if (n.soundEnd - n.soundStart >= 0.3f) s.toneOnsets.push_back(n.soundStart);
    }
    return s;
}

// The wave holds the track's blocks; every tone of the wave has a note
// that starts on it, and every note as long as a tone starts on one.
::testing::AssertionResult inStep(const TrackState& s) {
    if (s.blockSize == 0 || s.samples.size() / s.blockSize != s.blocks)
        return ::testing::AssertionFailure() << s.samples.size() << " samples in the wave for " << s.blocks
                                             << " blocks of " << s.blockSize;
    const std::vector<double> tones = attacks(s.samples);
    if (tones.empty()) return ::testing::AssertionFailure() << "no tones";
    const double near = std::max(0.06, 2.0 * s.blockDuration);
    const auto within = [near](double a, double b) { return std::fabs(a - b) <= near; };
    for (const double tone : tones)
        if (std::none_of(s.onsets.begin(), s.onsets.end(), [&](float onset) { return within(tone, onset); }))
            return ::testing::AssertionFailure() << "the tone at " << tone << " s has no note";
    for (const float onset : s.toneOnsets)
        if (std::none_of(tones.begin(), tones.end(), [&](double tone) { return within(tone, onset); }))
            return ::testing::AssertionFailure() << "the note at " << onset << " s starts on no tone";
    return ::testing::AssertionSuccess();
}

class TimeEditUndo : public ::testing::Test {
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
        setFreeSpaceQuery(nullptr);
        resetScoreDocumentState();
        resetAppState();
        resetViewState();
    }
    static void resetViewState() {
        resetEditorState();
        resetWaveViewLayout();
        resetWavePaintState();
        resetProjectDocument();
        resetDocumentTiming();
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

    // Opens a wave through the open queue and waits until its input ended.
    static bool open(const fs::path& path) {
        queueDocument(path);
        drainOpenQueue(renderUnderTest());
        const bool opened =
            serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 60s);
        QApplication::processEvents();
        return opened;
    }

    static WaveViewCanvas* canvas() { return waveViewWindow()->canvas(); }
    static void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(canvas(), static_cast<Qt::Key>(k), modifiers);
        QApplication::processEvents();
    }
    // With CX_SCREENSHOT_DIR set, the wave window as it shows now.
    static void shoot(const std::string& name) {
        const char* dir = std::getenv("CX_SCREENSHOT_DIR");
        if (!dir) return;
        QApplication::processEvents();
        canvas()->repaint();
        waveViewWindow()->grab().toImage().save(QString::fromStdString((fs::path(dir) / (name + ".png")).string()));
    }
    // A time selection from `start` to `end` seconds (a point when equal)
    // with the notes it meets, as a drag over the time axis makes it.
    static void selectTime(float start, float end) {
        TimeSelection& ts = editorState().timeSelection;
        ts.start = start;
        ts.end = end;
        ts.startBar = ts.endBar = -1.0f;
        ts.active = true;
        ts.rangeMode = false;
        if (end > start) selectNotesInTimeSelection(currentTrackRecord(), true);
    }

    test::TempHome home;
    test::TempDir docs;
    test::RecordingUiBridge bridge;
};

// Every track of the document as the test compares it.
std::vector<TrackState> documentState() {
    std::vector<TrackState> tracks;
    for (std::uint32_t i = 0; i < trackDocument().trackCount; ++i) tracks.push_back(trackState(i));
    return tracks;
}

TEST_F(TimeEditUndo, UndoAndRedoOfATimeEditTakeTheWaveWithTheNotes) {
    const fs::path wave = writeTones(docs / "tones.wav");
    const struct {
        const char* name;
        int recordings;   // the tracks opened from the wave
        bool notesTrack;  // a track of notes without audio after them
        std::function<void()> edit;
    } cases[] = {
        {"time removed", 1, false,
         [] {
             selectTime(1.0f, 2.0f);
             key(Qt::Key_Delete);
         }},
        {"time pasted at a point", 1, false,
         [] {
             selectTime(1.0f, 2.0f);
             key(Qt::Key_C, Qt::ControlModifier);
             selectTime(3.0f, 3.0f);
             key(Qt::Key_V, Qt::ControlModifier);
         }},
        {"time pasted over a range", 1, false,
         [] {
             selectTime(0.0f, 1.0f);
             key(Qt::Key_C, Qt::ControlModifier);
             selectTime(2.0f, 3.0f);
             key(Qt::Key_V, Qt::ControlModifier);
         }},
        {"the silence before the first note and after the last stripped", 1, false, [] { stripTrackEnds(); }},
        {"a bar of blank time inserted", 1, false,
         [] {
             ASSERT_GE(currentTrackRecord().barCount, 2u);
             selectTime(2.0f, 2.0f);
             ASSERT_TRUE(insertBar(1, kInsertInCurrentTrack, false));
         }},
        {"a bar inserted in two recordings and a track of notes", 2, true,
         [] {
             ASSERT_TRUE(selectTrack(0, false));
             ASSERT_GE(currentTrackRecord().barCount, 2u);
             selectTime(2.0f, 2.0f);
             ASSERT_TRUE(insertBar(1, kInsertInAllTracks, false));
         }},
    };
    int shots = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = true;
        std::vector<TrackState> original, edited, undone, redone;
        const std::string shot = "time-edit-" + std::to_string(++shots);
        run([&](MainFrame& frame) {
            frame.resize(1200, 800);
            for (int i = 0; i < c.recordings && opened; ++i) opened = open(wave);
            if (!opened) return;
            if (c.notesTrack) {
                ASSERT_TRUE(createNewTrack(trackDocument().trackCount, true, false, true, -1));
            }
            original = documentState();
            shoot(shot + "-a-before");
            c.edit();
            edited = documentState();
            shoot(shot + "-b-edited");
            key(Qt::Key_Z, Qt::ControlModifier);
            undone = documentState();
            shoot(shot + "-c-undone");
            key(Qt::Key_Y, Qt::ControlModifier);
            redone = documentState();
            shoot(shot + "-d-redone");
        });
        ASSERT_TRUE(opened);
        const std::size_t tracks = static_cast<std::size_t>(c.recordings) + (c.notesTrack ? 1 : 0);
        ASSERT_EQ(original.size(), tracks);
        ASSERT_EQ(edited.size(), tracks);
        ASSERT_EQ(undone.size(), tracks);
        ASSERT_EQ(redone.size(), tracks);
        for (std::size_t t = 0; t < tracks; ++t) {
            SCOPED_TRACE("track " + std::to_string(t));
            const bool audio = t < static_cast<std::size_t>(c.recordings);
            if (audio) {
                ASSERT_TRUE(inStep(original[t]));
                ASSERT_NE(edited[t].samples, original[t].samples) << "the edit changes the wave";
                EXPECT_TRUE(inStep(edited[t]));
                EXPECT_TRUE(inStep(undone[t]));
                EXPECT_TRUE(inStep(redone[t]));
            } else {
                EXPECT_NE(edited[t].blocks, original[t].blocks) << "the edit lengthens the track of notes";
            }
            EXPECT_TRUE(undone[t].samples == original[t].samples) << "Undo gives back the wave";
            EXPECT_EQ(undone[t].blocks, original[t].blocks);
            EXPECT_EQ(undone[t].onsets, original[t].onsets);
            EXPECT_TRUE(redone[t].samples == edited[t].samples) << "Redo gives back the edited wave";
            EXPECT_EQ(redone[t].blocks, edited[t].blocks);
            EXPECT_EQ(redone[t].onsets, edited[t].onsets);
        }
        EXPECT_TRUE(bridge.texts().empty()) << bridge.texts().front();
    }
}

// A wave rewrite keeps what it changes before it changes anything: a full
// disc under the undo buffer refuses the edit and loses nothing. A wave
// changed by other means after an edit is not what that edit's step left,
// so its Undo is refused and neither the notes nor the wave change.
TEST_F(TimeEditUndo, NoEditOrUndoSplicesAWaveItCannotPutBackExactly) {
    const fs::path wave = writeTones(docs / "tones.wav");
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> refused;
        const char* told;
    } cases[] = {
        {"the undo buffer's disc is full",
         [] {
             // The first step's wave journal is a file that takes no byte.
             fs::create_directories(trackUndoFolder());
             fs::create_symlink("/dev/full", trackUndoWavePath(0));
             selectTime(1.0f, 2.0f);
         },
         [] { key(Qt::Key_Delete); }, "could not be kept for Undo"},
        {"the wave changed since the edit",
         [] {
             selectTime(1.0f, 2.0f);
             key(Qt::Key_Delete);
             const fs::path path = trackTempFilePath(currentTrackRecord().tempFileNumber, "fw");
             std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
             f.write("\x55\x55", 2);
         },
         [] { key(Qt::Key_Z, Qt::ControlModifier); }, "cannot be put back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear();
        bool opened = false;
        TrackState before, after;
        run([&](MainFrame&) {
            opened = open(wave);
            if (!opened) return;
            c.prepare();
            before = trackState(0);
            c.refused();
            after = trackState(0);
        });
        ASSERT_TRUE(opened);
        EXPECT_TRUE(after.samples == before.samples) << "the wave stays as it was";
        EXPECT_EQ(after.blocks, before.blocks);
        EXPECT_EQ(after.onsets, before.onsets);
        const std::vector<std::string> texts = bridge.texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::string& t) { return t.find(c.told) != std::string::npos; }))
            << "the user is told";
    }
}

}  // namespace
}  // namespace cx
