// An MP3 file opened in the running program (offscreen) through the open
// queue: it is a file being opened, so the new-track pages ask as they do for
// a wave file ("&Open", the tempo taken from the performance, the "Open
// from" row), and the decoded audio becomes the new track's notes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "common/app_state.h"
#include "platform/disk_space.h"
#include "tests/support/new_track_pages.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/render_under_test.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/score/modal_dialog.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "ui/score/instrument_dialogs.h"
#include "ui/trackdoc/dialog_controls.h"
#include "ui/trackdoc/tempo_dialog.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Synthesises a short tone, encodes it to MP3 and queues that file from the loopStarted hook, so
// the opening happens while the program's event loop runs. Dialog handlers registered beforehand
// check the tempo page and go on to the instrument page, and the track store is read once the feed
// has finished. The local flags carry the handlers' results out to the checks after the run.
// Process-wide switches are set before the program starts and put back at the end.
TEST(Mp3OpenProgram, AnMp3GetsTheNewTrackPagesOfAFileBeingOpened) {
    test::TempHome home;
    const fs::path source = home.path() / "tune.src.wav";
    const fs::path mp3 = home.path() / "tune.mp3";
    // Two seconds of A4 with a few partials, encoded by lame.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + source.string() +
                           "' synth 2 sine 440 sine 880 sine 1320 vol 0.3 >/dev/null 2>&1")
                              .c_str()),
              0)
        << "sox is needed";
    ASSERT_EQ(std::system(("lame --quiet -b 128 '" + source.string() + "' '" + mp3.string() + "'").c_str()), 0)
        << "lame is needed";

    resetAppState();
    // A fixed answer of 8 GiB (2 to the 33rd bytes) keeps the outcome independent of the disk the
    // test runs on.
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 33); });
    // With the automatic answers off, both pages are left to the handlers below.
    test::setNewTrackPagesAnsweredByClosing(false);
    test::setInstrumentPagesAnsweredByDefault(false);
    test::RecordingUiBridge bridge;
    bool tempoAsked = false, instrumentAsked = false;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    hooks.render = &renderUnderTest();
    hooks.loopStarted = [&] {
        // Registered before the file is queued, because the page comes up while the file is being
        // opened.
        test::onNextDialog<TempoDialog>([&](TempoDialog& page) {
            tempoAsked = true;
            EXPECT_EQ(controlOf<QPushButton>(&page, kTempoFinish)->text().toStdString(), "&Open");
            EXPECT_TRUE(controlOf<QAbstractButton>(&page, kTempoCalculated)->isChecked());
            for (const int fixed : {kTempoAdagio, kTempoModerato, kTempoAllegro, kTempoCustom})
                EXPECT_FALSE(controlOf<QWidget>(&page, fixed)->isEnabled()) << fixed;
            EXPECT_FALSE(controlOf<QWidget>(&page, kTempoPreview)->isEnabled());
            EXPECT_TRUE(controlOf<QWidget>(&page, kOpenFromLabel)->isVisible());
            test::savePicture(page, "mp3_tempo_page");
            // On to the instrument page, which opens the file too.
            test::onNextDialog<InstrumentChooser>([&](InstrumentChooser& chooser) {
                instrumentAsked = true;
                EXPECT_EQ(test::control<QPushButton>(chooser, "continue")->text().toStdString(), "&Open");
                test::click(chooser, "continue");
            });
            // Clicked only after the chooser's handler is in place, since this click brings up the
            // instrument page.
            QTest::mouseClick(controlOf<QPushButton>(&page, kTempoInstrumentPage), Qt::LeftButton);
        });
        ASSERT_TRUE(queueDocument(mp3));
        drainOpenQueue(renderUnderTest());
        // Decoding can outlast the drain, so events are served for up to 60 seconds until neither
        // the feed nor the input is busy; the track is read only then.
        ASSERT_TRUE(QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 60000));
        ASSERT_EQ(trackDocument().trackCount, 1u);
        EXPECT_EQ(trackDocument().metronomeState, 1);
        const TrackRecord& t = currentTrackRecord();
        // Blocks times seconds per block gives the track's length; the tolerance leaves room for
        // the padding MP3 encoding adds.
        EXPECT_NEAR(t.blockCount * t.blockDuration, 2.0, 0.2);
        ASSERT_GT(t.noteCount, 0u);
        // The partials at 880 and 1320 Hz would be pitches 81 and 88, so 69 shows the fundamental
        // was taken.
        EXPECT_EQ(t.notes[0].chordEntries[0].pitch, 69) << "440 Hz is A4";
        setQuitFlag(0);
    };
    {
        // The inner scope destroys the program before the global state below is reset.
        Program program(hooks);
        program.run("");
    }
    // Checks inside a handler never run if its page fails to appear; the flags catch that case.
    EXPECT_TRUE(tempoAsked) << "no tempo page was shown";
    EXPECT_TRUE(instrumentAsked) << "no instrument page was shown";
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
    test::setNewTrackPagesAnsweredByClosing(true);
    test::setInstrumentPagesAnsweredByDefault(true);
    setFreeSpaceQuery(nullptr);
    resetAppState();
}

}  // namespace
}  // namespace cx
