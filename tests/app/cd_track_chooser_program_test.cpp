// The CD track chooser in the running program (offscreen): File > Open CD
// Track... opens it; with no drive it says so; a CD image (a CUE sheet and
// its BIN file, made here) added with it lists its tracks with their
// lengths, and Open on a track rips it and opens it as the document's
// track, asking the new-track pages as for any file being opened. Pictures
// of the chooser go to the folder "screenshots" of the build.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "tests/support/new_track_pages.h"
#include "app/main_frame.h"
#include "app/menu_resources.h"
#include "app/program.h"
#include "common/app_state.h"
#include "platform/cdrom.h"
#include "platform/disk_space.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/score/modal_dialog.h"
#include "trackdoc/import_wave_path.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "ui/trackdoc/cd_track_chooser.h"
#include "ui/trackdoc/dialog_controls.h"
#include "ui/trackdoc/tempo_dialog.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

using test::QueuedUiBridge;

// A stereo 16-bit tone of a frequency, as a CD holds it.
std::vector<std::uint8_t> cdTone(double hz, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(frames * 4);
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 0.0;
        for (int h = 1; h <= 3; ++h) v += std::sin(2.0 * std::numbers::pi * h * hz * i / 44100.0) / h;
        const auto s = static_cast<std::int16_t>(8000.0 * v);
        for (int channel = 0; channel < 2; ++channel) {
            bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
        }
    }
    return bytes;
}

// A CUE sheet with its BIN file: one audio track after the other, each
// padded to whole raw sectors.
fs::path writeCdImage(const fs::path& folder, const std::vector<std::vector<std::uint8_t>>& tracks) {
    std::vector<std::uint8_t> bin;
    std::string cue = "FILE \"disc.bin\" BINARY\n";
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const std::size_t sector = bin.size() / kCdRawSectorBytes;
        char lines[96];
        std::snprintf(lines, sizeof lines, "  TRACK %02zu AUDIO\n    INDEX 01 %02zu:%02zu:%02zu\n", t + 1,
                      sector / 4500, sector / 75 % 60, sector % 75);
        cue += lines;
        bin.insert(bin.end(), tracks[t].begin(), tracks[t].end());
        bin.resize((bin.size() + kCdRawSectorBytes - 1) / kCdRawSectorBytes * kCdRawSectorBytes, 0);
    }
    std::ofstream(folder / "disc.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
    std::ofstream(folder / "disc.cue") << cue;
    return folder / "disc.cue";
}

QAction* fileMenuItem(MainFrame& frame, int id) {
    for (QMenu* menu : frame.menuBarMenus(kStartMenuBar))
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && !a->menu() && a->data().toInt() == id) return a;
    return nullptr;
}

class CdTrackChooserProgram : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 33); });
        fs::create_directories(shots);
    }
    void TearDown() override {
        test::setNewTrackPagesAnsweredByClosing(true);
        setFreeSpaceQuery(nullptr);
        resetAppState();
    }
    void shoot(QWidget* w, const char* name) {
        QApplication::processEvents();
        const QImage shot = w->grab().toImage();
        EXPECT_FALSE(shot.isNull()) << name;
        EXPECT_TRUE(shot.save(QString::fromStdString((shots / name).string()))) << name;
    }

    const fs::path shots = fs::current_path() / "screenshots";
    test::TempHome home;
    QueuedUiBridge bridge;
};

TEST_F(CdTrackChooserProgram, FromTheFileMenuATrackOfACdImageIsChosenAndOpened) {
    const fs::path cue = writeCdImage(home.path(), {cdTone(440.0, 3.0), cdTone(659.25, 2.0)});
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    auto scenario = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(1024, 640);
        QApplication::processEvents();
        QAction* item = fileMenuItem(frame, kOpenCdTrackCommand);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QStringLiteral("Open CD &Track..."));
        bool driven = false;
        test::onNextDialog<CdTrackChooser>([&](CdTrackChooser& chooser) {
            driven = true;
            auto* message = test::control<QLabel>(chooser, "message");
            auto* tracks = test::control<QListWidget>(chooser, "tracks");
            ASSERT_TRUE(message && tracks);
            // This machine has no drive: the chooser says so.
            if (chooser.form().sources().empty()) {
                EXPECT_TRUE(message->isVisible());
                EXPECT_EQ(message->text().toStdString(),
                          "No CD drive was found. Choose a CD image file (.cue) to open one of its tracks.");
                EXPECT_EQ(tracks->count(), 0);
                EXPECT_FALSE(test::control<QPushButton>(chooser, "open")->isEnabled());
                shoot(&chooser, "cd_track_chooser_no_drive.png");
            }
            chooser.addImage(cue);
            ASSERT_EQ(tracks->count(), 2);
            EXPECT_EQ(tracks->item(0)->text(), QStringLiteral("Track 1   0:03"));
            EXPECT_EQ(tracks->item(1)->text(), QStringLiteral("Track 2   0:02"));
            EXPECT_FALSE(message->isVisible());
            tracks->setCurrentRow(1);
            shoot(&chooser, "cd_track_chooser_image.png");
            test::click(chooser, "open");
        });
        item->trigger();
        EXPECT_TRUE(driven);
        ASSERT_TRUE(QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 60000));
        // The second track, ripped into the shared folder, is the new track.
        ASSERT_EQ(trackDocument().trackCount, 1u);
        const TrackRecord& t = currentTrackRecord();
        EXPECT_NEAR(t.blockCount * t.blockDuration, 2.0, 0.1);
        EXPECT_TRUE(fs::exists(importWavePath(cue.string() + "#2.cda")));
        ASSERT_GT(t.noteCount, 0u);
        EXPECT_EQ(t.notes[0].chordEntries[0].pitch, 76) << "659 Hz is E5";
        EXPECT_TRUE(bridge.boxes().empty());
        QApplication::processEvents();
        shoot(&frame, "cd_track_opened.png");
    };
    hooks.loopStarted = [&] {
        scenario();
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
}

// The ripped track is a file opened from the open queue: its tempo page is
// the one for a file being opened ("&Open", the tempo taken from the
// performance, the "Open from" row), as a wave file gets, not a recording's.
TEST_F(CdTrackChooserProgram, ATrackOfACdImageGetsTheTempoPageOfAFileBeingOpened) {
    const fs::path cue = writeCdImage(home.path(), {cdTone(440.0, 2.0)});
    test::setNewTrackPagesAnsweredByClosing(false);
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    bool asked = false;
    auto scenario = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(1024, 640);
        QApplication::processEvents();
        QAction* item = fileMenuItem(frame, kOpenCdTrackCommand);
        ASSERT_NE(item, nullptr);
        test::onNextDialog<CdTrackChooser>([&](CdTrackChooser& chooser) {
            chooser.addImage(cue);
            auto* tracks = test::control<QListWidget>(chooser, "tracks");
            ASSERT_TRUE(tracks && tracks->count() == 1);
            tracks->setCurrentRow(0);
            test::onNextDialog<TempoDialog>([&](TempoDialog& page) {
                asked = true;
                EXPECT_EQ(page.windowTitle().toStdString(), "Please choose the Tempo and Time Signature");
                EXPECT_EQ(controlOf<QPushButton>(&page, kTempoFinish)->text().toStdString(), "&Open");
                EXPECT_TRUE(controlOf<QAbstractButton>(&page, kTempoCalculated)->isChecked());
                for (const int fixed : {kTempoAdagio, kTempoModerato, kTempoAllegro, kTempoCustom})
                    EXPECT_FALSE(controlOf<QWidget>(&page, fixed)->isEnabled()) << fixed;
                EXPECT_TRUE(controlOf<QWidget>(&page, kOpenFromLabel)->isVisible());
                shoot(&page, "cd_track_tempo_page.png");
                QTest::mouseClick(controlOf<QPushButton>(&page, kTempoFinish), Qt::LeftButton);
            });
            test::click(chooser, "open");
        });
        item->trigger();
        ASSERT_TRUE(QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 60000));
        EXPECT_EQ(trackDocument().trackCount, 1u);
        EXPECT_EQ(trackDocument().metronomeState, 1);
    };
    hooks.loopStarted = [&] {
        scenario();
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
    EXPECT_TRUE(asked) << "no tempo page was shown";
}

}  // namespace
}  // namespace cx
