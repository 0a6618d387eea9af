// The program run in this process on the offscreen platform, with a score
// made by the program's own score generation saved as a score file that the
// test opens; helpers that find symbols on the page on screen and click
// them.
#pragma once

#include <cctype>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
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
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/score_window_state.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"
#include "score/staff_record.h"
#include "ui/score/score_window.h"
#include "tests/support/generated_score.h"
#include "tests/support/mono_wave.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"

namespace cx::test {

// q r q q | h h | q. e q q | e e e e h | w: one rest on the second beat.
inline const std::vector<PlayedNote> kMelodyWithRest = {
    {0, 1, 72},   {2, 1, 76},     {3, 1, 79},     {4, 2, 81},     {6, 2, 79},     {8, 1.5, 76}, {9.5, .5, 74},
    {10, 1, 72},  {11, 1, 74},    {12, .5, 76},   {12.5, .5, 77}, {13, .5, 79},   {13.5, .5, 81}, {14, 2, 83},
    {16, 4, 84}};

// 16-bit mono at 44.1 kHz; each tone of six harmonics with a 10 ms attack
// and a 30 ms release, 0.6 s to a beat (100 beats a minute) from 0.5 s.
inline void writeMelodyWave(const std::filesystem::path& path, const std::vector<PlayedNote>& notes) {
    constexpr int kRate = 44100;
    constexpr double kPi = 3.14159265358979323846;
    const double partials[] = {1.0, 0.6, 0.45, 0.3, 0.2, 0.1};
    double seconds = 1.0;
    for (const PlayedNote& n : notes) seconds = std::max(seconds, 0.5 + (n.start + n.length) * 0.6 + 1.0);
    std::vector<double> signal(std::size_t(seconds * kRate), 0.0);
    for (const PlayedNote& n : notes) {
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
        const double length = n.length * 0.6 - 0.03;
        const std::size_t start = std::size_t((0.5 + n.start * 0.6) * kRate);
        for (std::size_t i = 0; i < std::size_t(length * kRate) && start + i < signal.size(); ++i) {
            const double s = double(i) / kRate;
            const double envelope = std::min({1.0, s / 0.01, (length - s) / 0.03});
            double v = 0;
            for (int h = 0; h < 6; ++h) v += partials[h] * std::sin(2 * kPi * (h + 1) * f * s);
            signal[start + i] += envelope * v;
        }
    }
    double peak = 1e-9;
    for (double v : signal) peak = std::max(peak, std::abs(v));
    std::vector<std::int16_t> samples;
    samples.reserve(signal.size());
    for (double v : signal) samples.push_back(static_cast<std::int16_t>(std::lround(v / peak * 0.7 * 32767)));
    ::test::writeMonoWave(path, samples, kRate);
}

// Serves the event loop until done() or the time is up; false when it ran out.
inline bool serveUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The text between `open` and the next `close` at or after `from`; `from`
// moves past it, or becomes npos when there is none. (Plain searching: a
// regular expression over a whole part overflows the stack of an
// address-sanitizer build.)
inline std::string textBetween(const std::string& text, const std::string& open, const std::string& close,
                               std::size_t& from) {
    const std::size_t start = text.find(open, from);
    if (start == std::string::npos) return from = std::string::npos, std::string();
    const std::size_t end = text.find(close, start + open.size());
    if (end == std::string::npos) return from = std::string::npos, std::string();
    from = end + close.size();
    return text.substr(start + open.size(), end - start - open.size());
}

// The parts of a MusicXML export staff by staff: a part of two staves (a
// grand staff) gives two texts, each with the notes and clefs of its staff;
// any other part its whole text.
inline std::vector<std::string> staffTexts(const std::string& xml) {
    std::vector<std::string> out;
    for (std::size_t at = 0;;) {
        const std::string body = textBetween(xml, "<part id=", "</part>", at);
        if (at == std::string::npos) break;
        if (body.find("<staves>2</staves>") == std::string::npos) {
            out.push_back(body);
            continue;
        }
        // Notes and clefs in the order they stand, each given to its staff.
        std::string upper, lower;
        for (std::size_t p = 0; p < body.size();) {
            const std::size_t note = body.find("<note", p);
            const std::size_t clef = body.find("<clef", p);
            const std::size_t begin = std::min(note, clef);
            if (begin == std::string::npos) break;
            const std::string close = begin == note ? "</note>" : "</clef>";
            const std::size_t end = body.find(close, begin);
            if (end == std::string::npos) break;
            const std::string s = body.substr(begin, end + close.size() - begin);
            p = end + close.size();
            if (begin == note && s.size() > 5 && s[5] != '>' && !std::isspace(static_cast<unsigned char>(s[5])))
                continue;  // <notations> and the like
            const bool second =
                s.find("<staff>2</staff>") != std::string::npos || s.find("number=\"2\"") != std::string::npos;
            (second ? lower : upper) += s + "\n";
        }
        out.push_back(upper);
        out.push_back(lower);
    }
    return out;
}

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
    drainOpenQueue(renderUnderTest());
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
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
        const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
        if (r && test(r)) out.push_back(i);
    }
    return out;
}

inline const DrawnSymbol& drawn(int i) { return renderUnderTest().drawnSymbols.entries[std::size_t(i)]; }

// A window point of the view from page units.
inline QPoint windowPoint(double pageX, double pageY) {
    syncScoreViewOrigin(renderUnderTest());
    return QPoint(int(std::lround(pageToWindowX(renderUnderTest(), pageX))), int(std::lround(pageToWindowY(renderUnderTest(), pageY))));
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
        hooks.render = &renderUnderTest();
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
        resetRenderUnderTest();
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
