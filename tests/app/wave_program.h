// The running program on its start-up composition with a way to open
// recordings into it, and what the tests of Undo and Redo with the tracks'
// audio share: recordings of tones with silence between them, and a track's
// wave and notes as the tests compare them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "platform/disk_space.h"
#include "platform/regular_file.h"
#include "score/score_document.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/render_under_test.h"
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
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/wave_view_layout.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"

namespace cx::test {

constexpr unsigned kToneRate = 22050;

// A recording of tones: their starts (seconds) and pitches. Each sounds for
// 0.5 s from a sharp attack and dies away; silence lies between.
struct Tones {
    std::vector<double> starts;
    std::vector<double> pitches;
    double seconds = 5.5;
};

inline const Tones& defaultTones() {
    static const Tones tones{{0.25, 1.25, 2.25, 3.25, 4.25}, {60, 64, 67, 72, 65}, 5.5};
    return tones;
}

// Three recordings told apart by where their tones start, their pitches and
// their lengths.
inline const Tones kRecordings[] = {
    {{0.25, 1.25, 2.25, 3.25, 4.25}, {60, 64, 67, 72, 65}, 5.5},
    {{0.45, 1.55, 2.6, 3.45, 4.5}, {55, 59, 62, 67, 71}, 5.25},
    {{0.3, 1.05, 2.0, 3.05, 4.15}, {72, 69, 65, 62, 60}, 4.9},
};

inline std::filesystem::path writeTones(const std::filesystem::path& path, const Tones& tones = defaultTones()) {
    std::vector<unsigned char> data;
    const auto frames = static_cast<std::size_t>(tones.seconds * kToneRate);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kToneRate;
        double v = 0.0;
        for (std::size_t k = 0; k < tones.starts.size(); ++k) {
            const double u = t - tones.starts[k];
            if (u < 0.0 || u >= 0.5) continue;
            const double f = 440.0 * std::pow(2.0, (tones.pitches[k] - 69.0) / 12.0);
            const double shape = std::min(1.0, u / 0.003) * std::exp(-3.0 * u) * std::min(1.0, (0.5 - u) / 0.02);
            v += 14000.0 * shape * (std::sin(2 * M_PI * f * u) + 0.3 * std::sin(4 * M_PI * f * u));
        }
        appendU16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
    }
    const auto bytes = riffWave({chunkBytes("fmt ", pcmFormat(1, kToneRate, 16, 2)), chunkBytes("data", data)});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The samples of a track's wave temporary file as the track holds them.
inline std::vector<std::int16_t> trackSamples(std::uint32_t track) {
    const std::filesystem::path path = trackTempFilePath(trackRecord(track).tempFileNumber, "fw");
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
inline std::vector<double> attacks(const std::vector<std::int16_t>& samples) {
    constexpr std::size_t kFrame = kToneRate / 200;
    std::vector<double> found;
    int quiet = 8;  // the wave starts after silence
    int armed = 3;  // frames left in which a rise counts as the start of a tone
    for (std::size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + kFrame; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        const double rms = std::sqrt(sum / kFrame);
        if (rms > 2000.0 && armed > 0) {
            found.push_back(static_cast<double>(at) / kToneRate);
            armed = 0;
        }
        quiet = rms < 300.0 ? quiet + 1 : 0;
        armed = quiet >= 8 ? 3 : std::max(0, armed - 1);
    }
    return found;
}

// A track as the tests compare it: its wave, blocks and notes.
struct TrackState {
    std::vector<std::int16_t> samples;
    std::uint32_t blocks = 0;
    std::uint32_t blockSize = 0;
    double blockDuration = 0.0;
    std::vector<float> onsets;      // every note's sound start
    std::vector<float> toneOnsets;  // those of notes that sound as long as a tone
};

inline TrackState trackState(std::uint32_t track) {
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

// Every track of the document as the tests compare it.
inline std::vector<TrackState> documentState() {
    std::vector<TrackState> tracks;
    for (std::uint32_t i = 0; i < trackDocument().trackCount; ++i) tracks.push_back(trackState(i));
    return tracks;
}

// The wave holds the track's blocks; every tone of the wave has a note
// that starts on it, and every note as long as a tone starts on one.
inline ::testing::AssertionResult inStep(const TrackState& s) {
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

// A time selection from `start` to `end` seconds (a point when equal) with
// the notes it meets, as a drag over the time axis makes it.
inline void selectTime(float start, float end) {
    TimeSelection& ts = editorState().timeSelection;
    ts.start = start;
    ts.end = end;
    ts.startBar = ts.endBar = -1.0f;
    ts.active = true;
    ts.rangeMode = false;
    if (end > start) selectNotesInTimeSelection(currentTrackRecord(), true);
}

// The program on its start-up composition, with plenty of disc space.
class WaveProgram : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetScoreDocumentState();
        resetViewState();
        setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        setFreeSpaceQuery(nullptr);
        ownFileServices().appendRefusal = nullptr;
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

    // Opens a document through the open queue and waits until its input has
    // ended and the window has painted.
    static bool open(const std::filesystem::path& path) {
        using namespace std::chrono_literals;
        queueDocument(path);
        drainOpenQueue(renderUnderTest());
        const bool opened =
            serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 60s);
        if (!opened) return false;
        QApplication::processEvents();
        if (WaveViewWindow* w = waveViewWindow()) w->canvas()->repaint();
        return true;
    }

    static WaveViewCanvas* canvas() { return waveViewWindow()->canvas(); }
    // Drags a track's row by its header to the slot boundary `boundary` (0
    // above the first row, the track count below the last). The track is
    // moved as the release is delivered; nothing else is served.
    static void dragTrackRow(std::uint32_t track, std::uint32_t boundary) {
        const ViewGeometryNow g = viewGeometryNow();
        const int rowsTop = g.boundaryY + waveViewLayout().trackPaneHeaderHeight - trackRowsScrollPos();
        const QPoint header(g.axisLeft / 2, rowsTop + trackRowTop(track) + trackRowHeight(track) / 2);
        const std::uint32_t count = trackDocument().trackCount;
        const int boundaryY = boundary < count ? rowsTop + trackRowTop(boundary)
                                               : rowsTop + trackRowTop(count - 1) + trackRowHeight(count - 1);
        QTest::mouseMove(canvas(), header);
        QTest::mousePress(canvas(), Qt::LeftButton, Qt::NoModifier, header);
        // The pointer goes there in small steps and ends just inside the
        // pane.
        const int end = boundaryY + (boundaryY > header.y() ? -2 : 2);
        const int step = end > header.y() ? 6 : -6;
        for (int y = header.y() + step; step > 0 ? y < end : y > end; y += step)
            QTest::mouseMove(canvas(), QPoint(header.x(), y));
        QTest::mouseMove(canvas(), QPoint(header.x(), end));
        QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(header.x(), end));
    }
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
        waveViewWindow()->grab().toImage().save(
            QString::fromStdString((std::filesystem::path(dir) / (name + ".png")).string()));
    }

    TempHome home;
    TempDir docs;
    RecordingUiBridge bridge;
};

}  // namespace cx::test
