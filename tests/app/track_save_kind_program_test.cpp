// Save As of the tracks in the running program (offscreen): the file type
// chosen is the kind the document is saved as from then on. Saved as a MIDI
// file and then as a score file, the wave view is titled by the score file
// and Save (Ctrl+S) writes that file again, not the MIDI file. A
// composition saved last as a kind that is made by creating a score is
// saved in that kind as the program or the wave view closes, the created
// score standing open being closed first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "common/string_table.h"
#include "tests/app/wave_view_program_fixture.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::vector<std::array<int, 3>> kNotes = {{60, 0, 1}, {62, 1, 1}, {64, 2, 1}, {65, 3, 1}};

class TrackSaveKindProgram : public test::WaveViewProgramTest {
protected:
    void SetUp() override { prepare(kNotes); }
    void TearDown() override {
        setFileDialogRunner(nullptr);
        WaveViewProgramTest::TearDown();
    }
    // File > Save As, the dialog answered with a file and its type.
    static bool saveAs(MainFrame& frame, const fs::path& path, int type) {
        setFileDialogRunner([=](const FileDialogRequest&) {
            return std::optional<FileDialogAnswer>(FileDialogAnswer{{path.string()}, type});
        });
        frame.updateMenuStates();
        QAction* item = frame.findCommandAction(frame.currentMenuBar(), 40011);
        if (!item || !item->isEnabled()) return false;
        item->trigger();
        QApplication::processEvents();
        return true;
    }
};

TEST_F(TrackSaveKindProgram, TheTypeChosenInSaveAsIsWhatSaveWritesAfterwards) {
    const fs::path midiFile = docs / "song.mid", scoreFile = docs / "song.opt";
    std::string titleAfterMidi, titleAfterScore;
    bool midiWritten = false, scoreWritten = false, scoreRewritten = false, midiRewritten = true;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        ASSERT_TRUE(saveAs(frame, midiFile, 2));
        midiWritten = fs::exists(midiFile);
        titleAfterMidi = waveViewWindow()->windowTitle().toStdString();
        ASSERT_TRUE(saveAs(frame, scoreFile, 5));
        scoreWritten = fs::exists(scoreFile);
        titleAfterScore = waveViewWindow()->windowTitle().toStdString();
        // Ctrl+S with both files gone: the score file comes back, not the
        // MIDI file.
        fs::remove(midiFile);
        fs::remove(scoreFile);
        QTest::keyClick(&frame, Qt::Key_S, Qt::ControlModifier);
        QApplication::processEvents();
        scoreRewritten = fs::exists(scoreFile);
        midiRewritten = fs::exists(midiFile);
    });
    EXPECT_TRUE(midiWritten);
    EXPECT_EQ(titleAfterMidi.rfind("song.mid - at ", 0), 0u) << titleAfterMidi;
    EXPECT_TRUE(scoreWritten);
    EXPECT_EQ(titleAfterScore.rfind("song.opt - at ", 0), 0u) << titleAfterScore;
    EXPECT_TRUE(scoreRewritten);
    EXPECT_FALSE(midiRewritten);
}

// Exit (Alt+F4 or File > Exit) with a composition saved last as MusicXML,
// NIFF or a score file and the score created from it open: No to "save
// your created score?" and Yes to "save your composition?" close the
// declined score, write the composition in its kind and end the program.
// Ctrl+W (or File > Close) on the wave view, and Window > Close All, do
// the same for the wave view: the created score, asked about as its window
// closes, goes first.
// With a second, note-filled track the written file holds both staves.
TEST_F(TrackSaveKindProgram, ClosingSavesTheCompositionInItsKindWithACreatedScoreOpen) {
    enum class Route { AltF4, FileExit, CtrlW, FileClose, CloseAll };
    struct Case {
        const char* name;
        int type;
        const char* file;
        Route route;
        bool secondTrack;
        const char* mark;  // what the written file starts with or holds
    };
    const Case cases[] = {
        {"MusicXML, Alt+F4", 3, "song.xml", Route::AltF4, false, "<score-partwise"},
        {"NIFF, File > Exit", 4, "song.nif", Route::FileExit, false, "RIFX"},
        {"score file, Ctrl+W", 5, "song.opt", Route::CtrlW, false, ""},
        {"MusicXML of two tracks, File > Close", 3, "duo.xml", Route::FileClose, true, "<score-partwise"},
        {"NIFF, Window > Close All", 4, "all.nif", Route::CloseAll, false, "RIFX"},
    };
    const std::string scoreQuestion = loadResString(10475), compositionQuestion = loadResString(10477);
    const std::string closeScoreFirst = loadResString(11507);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a run of its own, from a fresh start.
        prepare(kNotes);
        const bool exiting = c.route == Route::AltF4 || c.route == Route::FileExit;
        const fs::path target = docs / c.file;
        std::vector<std::string> asked;
        bool programEnded = false, scoreOpenBefore = false, scoreGone = false, waveGone = false;
        bridge.clear();
        run([&](MainFrame& frame) {
            QObject::connect(&frame, &MainFrame::closed, [&] { programEnded = true; });
            ASSERT_TRUE(open());
            if (c.secondTrack) {
                ASSERT_TRUE(frame.sendCommand(42247));
                QApplication::processEvents();
            }
            ASSERT_TRUE(saveAs(frame, target, c.type));
            ASSERT_TRUE(fs::exists(target));
            fs::remove(target);
            // An edit after the save: the composition is unsaved.
            setDocumentSavedState(false);
            ASSERT_TRUE(frame.sendCommand(42118));
            QApplication::processEvents();
            scoreOpenBefore = frame.documentWindow(DocumentKind::Score) != nullptr;
            frame.setSaveQuestion([&](const std::string&, const std::string& text) {
                asked.push_back(text);
                return text == scoreQuestion ? SaveAnswer::No : SaveAnswer::Yes;
            });
            auto trigger = [&](int id) {
                frame.updateMenuStates();
                QAction* item = frame.findCommandAction(frame.currentMenuBar(), id);
                ASSERT_TRUE(item && item->isEnabled()) << id;
                item->trigger();
            };
            switch (c.route) {
                case Route::AltF4: QTest::keyClick(&frame, Qt::Key_F4, Qt::AltModifier); break;
                case Route::FileExit: trigger(40012); break;
                case Route::CtrlW:
                case Route::FileClose:
                    ASSERT_TRUE(frame.activateDocumentWindow(DocumentKind::Wave));
                    QApplication::processEvents();
                    if (c.route == Route::CtrlW) QTest::keyClick(&frame, Qt::Key_W, Qt::ControlModifier);
                    else trigger(40039);
                    break;
                case Route::CloseAll: trigger(40006); break;
            }
            if (!exiting)
                test::serveUntil([&] { return frame.documentWindow(DocumentKind::Wave) == nullptr; }, 5s);
            QApplication::processEvents();
            scoreGone = frame.documentWindow(DocumentKind::Score) == nullptr;
            waveGone = frame.documentWindow(DocumentKind::Wave) == nullptr;
        });
        EXPECT_TRUE(scoreOpenBefore);
        // Exit asks about the score first; the wave view's close asks about
        // the composition, then the score closes with its own question.
        const std::vector<std::string> expected =
            exiting ? std::vector<std::string>{scoreQuestion, compositionQuestion}
                    : std::vector<std::string>{compositionQuestion, scoreQuestion};
        EXPECT_EQ(asked, expected);
        for (const std::string& said : bridge.texts()) EXPECT_NE(said, closeScoreFirst);
        ASSERT_TRUE(fs::exists(target));
        std::ifstream in(target, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_GT(written.size(), 16u);
        if (*c.mark) EXPECT_NE(written.find(c.mark), std::string::npos);
        if (c.secondTrack) EXPECT_NE(written.find("<score-part id=\"P2\""), std::string::npos);
        EXPECT_TRUE(scoreGone);
        // Exit ends the program with the wave view in it; Ctrl+W closes it.
        EXPECT_EQ(waveGone, !exiting);
        EXPECT_EQ(programEnded, exiting);
    }
}

}  // namespace
}  // namespace cx
