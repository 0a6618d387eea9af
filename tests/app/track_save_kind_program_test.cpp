// Save As of the tracks in the running program (offscreen): the file type
// chosen is the kind the document is saved as from then on. Saved as a MIDI
// file and then as a score file, the wave view is titled by the score file
// and Save (Ctrl+S) writes that file again, not the MIDI file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <optional>
#include <string>

#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "tests/app/wave_view_program_fixture.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

class TrackSaveKindProgram : public test::WaveViewProgramTest {
protected:
    void SetUp() override { prepare({{60, 0, 1}, {62, 1, 1}, {64, 2, 1}, {65, 3, 1}}); }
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

}  // namespace
}  // namespace cx
