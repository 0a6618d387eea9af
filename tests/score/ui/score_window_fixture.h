// The program run in this process on the offscreen platform, with a score
// made by the program's own score generation saved as a score file that the
// test opens; helpers that find symbols on the page on screen and click
// them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/app_settings.h"
#include "common/app_state.h"
#include "app/document_dispatch.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/score_window_setup.h"
#include "exchange/score_file.h"
#include "platform/disk_space.h"
#include "render/render_state.h"
#include "render/staff_labels.h"
#include "render/score_selection.h"
#include "render/score_view_geometry.h"
#include "render/score_window_state.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"
#include "score/staff_record.h"
#include "score/ui/score_window.h"
#include "tests/support/generated_score.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"

namespace cx::test {

// q r q q | h h | q. e q q | e e e e h | w: one rest on the second beat.
inline const std::vector<PlayedNote> kMelodyWithRest = {
    {0, 1, 72},   {2, 1, 76},     {3, 1, 79},     {4, 2, 81},     {6, 2, 79},     {8, 1.5, 76}, {9.5, .5, 74},
    {10, 1, 72},  {11, 1, 74},    {12, .5, 76},   {12.5, .5, 77}, {13, .5, 79},   {13.5, .5, 81}, {14, 2, 83},
    {16, 4, 84}};

// A melody long enough for several pages: the generated melody (five bars)
// played again and again.
inline std::vector<PlayedNote> longMelody(int repeats) {
    std::vector<PlayedNote> notes;
    for (int k = 0; k < repeats; ++k)
        for (PlayedNote n : kGeneratedMelody) {
            n.start += 20.0 * k;
            notes.push_back(n);
        }
    return notes;
}

// Opens a score file as the open dialog does; the score window shows it.
inline ScoreWindow* openScore(const std::filesystem::path& path) {
    queueDocument(path);
    drainOpenQueue();
    ScoreWindow* window = openScoreWindowWidget();
    if (window) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) sub->showMaximized();
        QApplication::processEvents();
    }
    return window;
}

// The drawn symbols whose record satisfies the test, in table order.
inline std::vector<int> drawnWhere(const std::function<bool(const std::uint8_t*)>& test) {
    std::vector<int> out;
    for (int i = 0; i < drawnSymbolTable().count; ++i) {
        const std::uint8_t* r = drawnSymbolRecord(i);
        if (r && test(r)) out.push_back(i);
    }
    return out;
}

inline const DrawnSymbol& drawn(int i) { return drawnSymbolTable().entries[std::size_t(i)]; }

// A window point of the view from page units.
inline QPoint windowPoint(double pageX, double pageY) {
    syncScoreViewOrigin();
    return QPoint(int(std::lround(pageToWindowX(pageX))), int(std::lround(pageToWindowY(pageY))));
}

// Every staff stream's bytes.
inline std::vector<std::vector<std::uint8_t>> streams() {
    std::vector<std::vector<std::uint8_t>> out;
    for (int s = 0; s < kStaffSlots; ++s) {
        const auto b = scoreModel().stream(s);
        out.emplace_back(b.begin(), b.end());
    }
    return out;
}

// Runs the program in this process with the bridge; body runs once its loop
// runs, then the program ends.
inline void runProgramWith(UiBridge& bridge, const std::function<void(MainFrame&)>& body) {
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    hooks.loopStarted = [&] {
        MainFrame* frame = running->mainFrame();
        frame->showNormal();
        frame->resize(1600, 1400);
        body(*frame);
        // Nothing is left to save at the end.
        setScoreSaved(true);
        setQuitFlag(0);
    };
    {
        Program program(hooks);
        running = &program;
        program.run("");
    }
    // What the run left queued (its end posts a last quit request) goes now,
    // not into the next run's loops.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class ScoreWindowProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetScoreDocumentState();
        resetRenderState();
        resetScoreWindowState();
        setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        setFreeSpaceQuery(nullptr);
        resetGeneratedScoreState();
        resetScoreDocumentState();
        resetAppState();
    }

    // Makes the score from the melody and saves it as a score file; the
    // document is emptied again.
    std::filesystem::path writeGeneratedScore(const std::vector<PlayedNote>& notes, const std::string& name) {
        const std::filesystem::path path = docs.path() / name;
        makeGeneratedScore(notes, home.dataHome() / "scratch");
        EXPECT_TRUE(writeScoreFile(path, true, kSendNone, false, false, 0));
        resetGeneratedScoreState();
        resetScoreDocumentState();
        clearScoreDocument();
        resetAppState();
        return path;
    }

    // Runs the program; body runs once its loop runs, then the program ends.
    void runProgram(const std::function<void(MainFrame&)>& body) { runProgramWith(bridge, body); }

    TempHome home;
    TempDir docs;
    RecordingUiBridge bridge;
};

}  // namespace cx::test
