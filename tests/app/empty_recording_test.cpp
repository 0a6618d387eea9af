// An empty recording opened in the program: it is refused before a track or
// a window is made for it, and the message says the file is empty.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/render_under_test.h"
#include "app/document_dispatch.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/message_boxes.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the whole program on two wave files without audio and checks that each is turned away. The
// files are queued and drained from inside the loopStarted hook, while the program runs, and what
// each leaves behind is stored in seen. The checks come after run has returned, so a failed one
// cannot leave the hook halfway.
TEST(EmptyRecording, IsRefusedWithoutAWindowAndTheMessageSaysItIsEmpty) {
    test::TempHome home;
    test::TempDir docs;
    resetAppState();
    resetAppSettings();
    resetInputAssistantState();
    resetScoreDocumentState();
    resetProjectDocument();
    // A fixed answer of 1 << 36 (68,719,476,736) keeps the result independent of the disk the test
    // runs on; the query is taken out again after the run.
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    const fs::path nothing = docs / "nothing.wav", headerOnly = docs / "header-only.wav";
    // Two kinds of empty: this file has zero bytes, the next is written as a wave with an empty
    // sample list.
    std::ofstream(nothing).close();
    test::writeWaveFile(headerOnly, test::WaveSpec{}, {});

    test::RecordingUiBridge bridge;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    struct Seen {
        // The defaults are the opposite of what the test expects, so an entry left unfilled fails.
        std::string text;
        bool windowOpen = true;
        std::uint32_t tracks = 1;
    };
    std::vector<Seen> seen;
    // The hook captures running by reference: it is still null here and is set between the
    // program's construction and run.
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(900, 600);
        for (const fs::path& wave : {nothing, headerOnly}) {
            // Without this, the second file could pass on the first one's message.
            bridge.clear();
            queueDocument(wave);
            drainOpenQueue(renderUnderTest());
            QApplication::processEvents();
            Seen s;
            // With no message the text stays empty and the comparison fails, instead of back()
            // being called on an empty list.
            s.text = bridge.texts().empty() ? std::string() : bridge.texts().back();
            s.windowOpen = waveViewWindow() != nullptr;
            s.tracks = trackDocument().trackCount;
            seen.push_back(s);
        }
        test::savePicture(frame, "empty-recording-refused");
        // The box as the program shows it on a display.
        QMessageBox box(QMessageBox::Information, QString::fromStdString(loadResString(kInfoCaptionId)),
                        QString::fromStdString(seen.front().text), QMessageBox::Ok, &frame);
        // show returns at once, where exec would wait for a click; the events handled next let the
        // box paint before its picture is taken.
        box.show();
        QApplication::processEvents();
        test::savePicture(box, "empty-recording-message");
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
    setFreeSpaceQuery(nullptr);

    // Stops here if the hook did not run for both files, since the loop below pairs entry 0 with
    // nothing and entry 1 with headerOnly.
    ASSERT_EQ(seen.size(), 2u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const fs::path wave = i == 0 ? nothing : headerOnly;
        SCOPED_TRACE(wave.string());
        EXPECT_EQ(seen[i].text, "The file " + wave.string() + " is empty: it holds no audio to transcribe.");
        EXPECT_FALSE(seen[i].windowOpen);
        EXPECT_EQ(seen[i].tracks, 0u);
    }
    resetAppState();
    resetScoreDocumentState();
}

}  // namespace
}  // namespace cx
