// The instrument page in the running program (offscreen) over a composition
// of pianos ("Acoustic Grand Piano", the name a MIDI file's program gives):
// after the user last looked at another section, the page of a wave file
// opened into the composition, of a track being created and of the current
// track opens on the instrument its name stands for - the Keyboards
// section with Piano marked - and leaves the name as it reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/open_queue.h"
#include "tests/app/midi_notes_file.h"
#include "tests/app/wave_view_program_fixture.h"
#include "tests/support/new_track_pages.h"
#include "tests/trackdoc/wave_test_files.h"
#include "tests/ui/score/modal_dialog.h"
#include "trackdoc/track_store.h"
#include "ui/score/instrument_dialogs.h"

namespace cx {
namespace {

using namespace std::chrono_literals;

// What a page showed as it opened.
struct Shown {
    std::string page;
    std::string section, marked, name;
};

Shown shownBy(const std::string& page, InstrumentChooser& d) {
    Shown s{page};
    auto* sections = test::control<QListWidget>(d, "sections");
    auto* available = test::control<QListWidget>(d, "available");
    if (sections && sections->currentItem()) s.section = sections->currentItem()->text().toStdString();
    if (available && available->currentItem()) s.marked = available->currentItem()->text().toStdString();
    if (auto* edit = test::control<QLineEdit>(d, "name")) s.name = edit->text().toStdString();
    return s;
}

class InstrumentPageProgram : public test::WaveViewProgramTest {
protected:
    void SetUp() override {
        prepare({{60, 0, 1}});
        ASSERT_TRUE(test::writeMidiTracks(midi, {{0, {{60, 0, 1}, {64, 1, 1}, {67, 2, 2}}},
                                                 {0, {{48, 0, 2}, {43, 2, 2}}}}));
        test::setInstrumentPagesAnsweredByDefault(false);
    }
    void TearDown() override {
        test::setInstrumentPagesAnsweredByDefault(true);
        WaveViewProgramTest::TearDown();
    }
};

TEST_F(InstrumentPageProgram, ThePageOpensOnTheInstrumentItsNameStandsFor) {
    const std::filesystem::path wave = docs / "tune.wav";
    ASSERT_TRUE(test::soxTone(wave, 22050, 1, 16, 44100)) << "sox is needed";
    std::vector<Shown> shown;
    std::string trackName;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        ASSERT_EQ(trackDocument().trackCount, 2u);
        // A track deleted and the deletion taken back: the name a new track
        // takes follows the current track, a piano.
        ASSERT_TRUE(frame.sendCommand(42242));
        ASSERT_TRUE(frame.sendCommand(57643));
        ASSERT_EQ(trackDocument().trackCount, 2u);
        // The user looks at the Strings on the page of a track to create,
        // and cancels it.
        test::onNextDialog<InstrumentChooser>([&](InstrumentChooser& d) {
            shown.push_back(shownBy("File > Create Track, first", d));
            auto* sections = test::control<QListWidget>(d, "sections");
            QListWidgetItem* strings = sections->item(1);
            QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualItemRect(strings).center());
            test::click(d, "back");
        });
        frame.sendCommand(42246);
        QApplication::processEvents();
        // A wave file opened into the composition.
        test::onNextDialog<InstrumentChooser>([&](InstrumentChooser& d) {
            shown.push_back(shownBy("a wave file opened", d));
            test::click(d, "continue");
        });
        queueDocument(wave);
        drainOpenQueue(renderUnderTest());
        test::serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && trackDocument().trackCount == 3; },
                         60s);
        const TrackRecord& t = currentTrackRecord();
        trackName = std::string(t.instrumentName, std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
        // A track created, and the current track's own page.
        test::onNextDialog<InstrumentChooser>([&](InstrumentChooser& d) {
            shown.push_back(shownBy("File > Create Track", d));
            test::click(d, "back");
        });
        frame.sendCommand(42246);
        QApplication::processEvents();
        trackDocument().trackSelected[trackDocument().currentTrack] = 1;
        test::onNextDialog<InstrumentChooser>([&](InstrumentChooser& d) {
            shown.push_back(shownBy("Set Instrument for Selected Tracks", d));
            test::click(d, "back");
        });
        frame.sendCommand(42263);
        QApplication::processEvents();
    });
    ASSERT_EQ(shown.size(), 4u);
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.page);
        EXPECT_EQ(s.section, "Keyboards");
        EXPECT_EQ(s.marked, "Piano");
        EXPECT_EQ(s.name, "Acoustic Grand Piano");
    }
    EXPECT_EQ(trackName, "Acoustic Grand Piano") << "the page leaves the name as it reads";
}

}  // namespace
}  // namespace cx
