// The track-name column of the wave view in the running program is as wide
// as the longest instrument name of the tracks it shows, however the tracks
// came to the view: renamed, brought back by Undo after a deletion, read
// back from a project or from the crash backup.
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <string>

#include "app/command_map.h"
#include "tests/app/wave_program.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"
#include "trackview/barline_propagation.h"
#include "trackview/track_commands.h"
#include "trackview/wave_view_layout.h"

namespace cx {
namespace {

constexpr int kDeleteCurrentTrack = 42242;

class TrackNameColumnProgram : public test::WaveProgram {
protected:
    // The column's width as the view draws it now.
    static int columnWidth() {
        canvas()->repaint();
        QApplication::processEvents();
        return instrumentColumnWidth();
    }
    // Deletes the first track, the one with the longest name.
    static void deleteFirstTrack() {
        ASSERT_TRUE(selectTrack(0, false));
        ASSERT_EQ(commandMap().run({kDeleteCurrentTrack, 0, DocumentKind::Wave}), std::optional<bool>(true));
        QApplication::processEvents();
    }
};

TEST_F(TrackNameColumnProgram, TheColumnKeepsTheWidthOfTheLongestNameWhereverTheTracksComeFrom) {
    const auto first = test::writeTones(docs / "first.wav");
    const auto second = test::writeTones(docs / "second.wav");
    const auto project = docs / "two.qcx";
    struct Road {
        const char* name;
        // Before the long name goes.
        std::function<void()> keep;
        // Takes the long name out of the view.
        std::function<void()> narrow;
        // After it: the tracks as they were.
        std::function<void()> bringBack;
    };
    // A deleted track's files make the crash backup follow at once, so the
    // backup's road takes the long name away by a rename, which it does not
    // follow.
    const auto renameFirstTrack = [] {
        ASSERT_TRUE(selectTrack(0, false));
        setTrackInstrument(u"Flute", false);
    };
    const Road roads[] = {
        {"Undo of the deletion", [] {}, deleteFirstTrack, [] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"the project read back", [&] { ASSERT_TRUE(writeProjectFile(project, true, false, false)); },
         deleteFirstTrack, [&] { ASSERT_TRUE(open(project)); }},
        {"the crash backup restored", [] { saveCrashBackup(true); }, renameFirstTrack,
         [] { ASSERT_TRUE(restoreCrashBackup()); }},
    };
    bool opened = false;
    run([&](MainFrame&) {
        opened = open(first) && open(second);
        if (!opened) return;
        ASSERT_EQ(trackDocument().trackCount, 2u);
        ASSERT_TRUE(selectTrack(0, false));
        setTrackInstrument(u"Acoustic Bass Guitar", false);
        const int wide = columnWidth();
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            road.keep();
            road.narrow();
            // Only shorter names left: a narrower column.
            ASSERT_LT(columnWidth(), wide);
            road.bringBack();
            ASSERT_EQ(trackDocument().trackCount, 2u);
            EXPECT_EQ(columnWidth(), wide);
        }
    });
    ASSERT_TRUE(opened);
}

}  // namespace
}  // namespace cx
