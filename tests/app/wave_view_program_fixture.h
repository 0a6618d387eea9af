// The running program (offscreen) with its wave view on a MIDI file written
// with mido: the fixture of the tests that drive the wave view with QTest's
// mouse and keys.
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "tests/support/render_under_test.h"
#include "app/main_frame.h"
#include "tests/app/midi_notes_file.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/playback/mido_reader.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/wave_feed.h"
#include "trackview/editor_state.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"
#include "trackview/view_mouse.h"
#include "trackview/wave_view_layout.h"

namespace cx::test {

class WaveViewProgramTest : public ::testing::Test {
protected:
    // Resets the program's state and writes the MIDI file of these notes;
    // called from the test's SetUp (skips without mido).
    void prepare(const std::vector<std::array<int, 3>>& notes) {
        if (!midoAvailable()) GTEST_SKIP() << "python3-mido is not installed";
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetScoreDocumentState();
        resetViewState();
        setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 36); });
        ASSERT_TRUE(writeMidiNotes(midi, notes));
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
        resetProjectDocument();
        resetDocumentTiming();
        resetWaveViewMouse();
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

    // Opens the MIDI file and waits until its wave view stands.
    bool open() {
        using namespace std::chrono_literals;
        queueDocument(midi);
        drainOpenQueue(renderUnderTest());
        if (!serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 60s))
            return false;
        QApplication::processEvents();
        return true;
    }

    static WaveViewCanvas* canvas() { return waveViewWindow()->canvas(); }

    TempHome home;
    TempDir docs;
    RecordingUiBridge bridge;
    std::filesystem::path midi = docs / "four.mid";
};

}  // namespace cx::test
