// The save dialogs as the user meets them (the real file dialog, driven with
// QTest): Save As of the tracks shows the options panel, the name box takes
// the chosen type's extension, and the panel's choices reach the track MIDI
// writer, so that a MIDI file of the selected time holds only the notes of
// that time (and of the chosen tracks). The score's Save As offers its two
// MIDI options for a MIDI file only.
//
// The wave view's selection is not built yet: its edit time range is stood
// in for by the test (TimeEditServices.getEditTimeRange), the one entry the
// test fills itself.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "app/save_options_panel.h"
#include "app/service_composition.h"
#include "score/score_document.h"
#include "tests/app/frame_fixture.h"
#include "tests/playback/mido_reader.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackview/track_midi_export.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

constexpr double kBlock = 1.0 / 64.0;

// Runs script on the file dialog once it is shown; a script that fails
// cancels the dialog, so that the test goes on.
void whenDialogShows(std::function<void(QFileDialog&)> script) {
    QTimer::singleShot(0, [script] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            whenDialogShows(script);
            return;
        }
        script(*dialog);
        if (dialog->isVisible() && !::testing::Test::HasFailure()) return;
        if (dialog->isVisible()) dialog->reject();
    });
}

// Picks a file type in the dialog's type list as the user does.
void chooseType(QFileDialog& dialog, int filterIndex) {
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_TRUE(types);
    types->setCurrentIndex(filterIndex - 1);
    Q_EMIT types->activated(filterIndex - 1);
    Q_EMIT types->textActivated(types->itemText(filterIndex - 1));
}

QLineEdit* nameBox(QFileDialog& dialog) { return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

class SaveDialogTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        resetTrackDocument();
        resetTrackAudioSettings();
        resetTrackMidiExportState();
        appState().dataFolder = dataDir();
        ASSERT_TRUE(loadInstrumentNameTexts());
        appSettings().saveDirectory = dir.path().string();
        MainFrame& f = makeFrame();
        composeProgramServices(f, renderUnderTest());
    }
    void TearDown() override {
        resetProjectDocument();
        resetTimeEditServices();
        resetTrackDocument();
        resetTrackAudioSettings();
        FrameTest::TearDown();
    }

    static std::uint32_t addTrack(double seconds) {
        TrackDocumentState& d = trackDocument();
        const std::uint32_t i = d.trackCount++;
        TrackRecord& t = trackRecord(i);
        std::memset(static_cast<void*>(&t), 0, sizeof t);
        const std::u16string name = u"Piano";
        std::copy(name.begin(), name.end(), t.instrumentName);
        t.blockDuration = kBlock;
        t.blockCount = static_cast<std::uint32_t>(seconds / kBlock);
        t.tempFileNumber = kNoTempFiles;
        t.staffCount = 1;
        return i;
    }
    static void addNote(std::uint32_t track, double start, double end, int pitch) {
        TrackRecord& t = trackRecord(track);
        const std::uint32_t i = t.noteCount;
        ASSERT_TRUE(CXSetNumNotes(track, i + 1));
        NoteRecord& n = t.notes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof n);
        n.start = n.soundStart = static_cast<float>(start);
        n.end = n.soundEnd = static_cast<float>(end);
        ChordEntry& e = n.chordEntries[n.chordEntryCount++];
        e.pitch = static_cast<std::uint8_t>(pitch);
        e.amplitude = static_cast<std::int32_t>(262144.0 * (end - start) / kBlock);
        n.chordId = -1.0f;
    }
    // Two tracks; the wave view's time selection runs from 1.4 to 3.1 s.
    void twoTracksWithATimeSelection() {
        const std::uint32_t melody = addTrack(5.0);
        addNote(melody, 0.5, 1.0, 60);
        addNote(melody, 1.5, 2.0, 62);
        addNote(melody, 2.5, 3.0, 64);
        addNote(melody, 3.5, 4.0, 65);
        const std::uint32_t upper = addTrack(5.0);
        addNote(upper, 1.6, 1.9, 72);
        addNote(upper, 3.6, 3.9, 74);
        trackDocument().currentTrack = melody;
        timeEditServices().getEditTimeRange = [](double& start, double& end) {
            start = 1.4;
            end = 3.1;
            return kEditRangeTime;
        };
    }
    std::set<int> keysIn(const fs::path& file) {
        std::set<int> keys;
        const auto read = readWithMido(file);
        EXPECT_TRUE(read.has_value()) << file;
        if (read)
            for (const PlayedNote& n : read->notes) keys.insert(n.note);
        return keys;
    }
    // Save As of the tracks, as the MIDI file name in the tracks' panel.
    bool saveTracksAs(std::function<void(QFileDialog&, TrackSaveOptionsPanel&)> choose) {
        whenDialogShows([this, choose](QFileDialog& dialog) {
            auto* panel = dialog.findChild<TrackSaveOptionsPanel*>(QStringLiteral("saveOptionsPanel"));
            ASSERT_TRUE(panel);
            ASSERT_TRUE(panel->isVisible());
            choose(dialog, *panel);
        });
        return commandMap().run({40011, 0, DocumentKind::Wave}).value_or(false);
    }

    TempDir dir;
};

TEST_F(SaveDialogTest, TheMidiFileOfTheSelectedTimeHoldsOnlyItsNotes) {
    std::string midi;
    if (!midoAvailable(&midi)) GTEST_SKIP() << midi;
    twoTracksWithATimeSelection();

    // The current track, performance timing, selected time only.
    EXPECT_TRUE(saveTracksAs([&](QFileDialog& dialog, TrackSaveOptionsPanel& panel) {
        // A project file locks the options.
        EXPECT_FALSE(panel.control(kSaveSelectedTimeOnly)->isEnabled());
        EXPECT_TRUE(panel.control(kSaveAllTracks)->isChecked());
        EXPECT_FALSE(panel.control(kSaveAllTracks)->isEnabled());
        // Of the greyed timings exactly one shows checked.
        int timingsChecked = 0;
        for (int id : {kSaveTimingPerformance, kSaveTimingScore, kSaveTimingVivisonic}) {
            EXPECT_FALSE(panel.control(id)->isEnabled());
            timingsChecked += panel.control(id)->isChecked() ? 1 : 0;
        }
        EXPECT_EQ(timingsChecked, 1);
        EXPECT_TRUE(panel.control(kSaveTimingScore)->isChecked());
        if (const char* shots = std::getenv("CX_SCREENSHOT_DIR"))
            panel.grab().save(QString::fromUtf8(shots) + QStringLiteral("/tracks-save-project-panel.png"));
        nameBox(dialog)->setText(QStringLiteral("song.qcx"));
        chooseType(dialog, kSaveTypeMidi);
        EXPECT_EQ(nameBox(dialog)->text(), QStringLiteral("song.mid"));
        // A MIDI file: the time selection is offered and chosen; no track is
        // selected, so "Selected tracks" is not offered.
        EXPECT_TRUE(panel.control(kSaveSelectedTimeOnly)->isEnabled());
        EXPECT_TRUE(panel.control(kSaveSelectedTimeOnly)->isChecked());
        EXPECT_FALSE(panel.control(kSaveSelectedTracks)->isEnabled());
        EXPECT_TRUE(panel.control(kSaveTimingScore)->isChecked());
        panel.control(kSaveTimingPerformance)->click();
        panel.control(kSaveCurrentTrack)->click();
        EXPECT_FALSE(panel.control(kSaveTimingScore)->isChecked());
        EXPECT_FALSE(panel.control(kSaveAllTracks)->isChecked());
        static_cast<QDialog&>(dialog).accept();  // the Save button
    }));
    EXPECT_EQ(keysIn(dir.path() / "song.mid"), (std::set<int>{62, 64}));
    EXPECT_EQ(saveOptions().saveFileType, kSaveTypeMidi);
    EXPECT_EQ(trackMidiExportState().performanceMidiPath, dir.path() / "song.mid");

    // All tracks, the same time.
    EXPECT_TRUE(saveTracksAs([&](QFileDialog& dialog, TrackSaveOptionsPanel& panel) {
        // The dialog opens with the type chosen last.
        EXPECT_TRUE(panel.control(kSaveSelectedTimeOnly)->isEnabled());
        EXPECT_TRUE(panel.control(kSaveCurrentTrack)->isChecked());
        EXPECT_TRUE(panel.control(kSaveTimingPerformance)->isChecked());
        panel.control(kSaveAllTracks)->click();
        nameBox(dialog)->setText(QStringLiteral("both"));
        static_cast<QDialog&>(dialog).accept();  // the Save button
    }));
    EXPECT_EQ(keysIn(dir.path() / "both.mid"), (std::set<int>{62, 64, 72}));

    // Without "Selected time only" the whole song.
    EXPECT_TRUE(saveTracksAs([&](QFileDialog& dialog, TrackSaveOptionsPanel& panel) {
        panel.control(kSaveSelectedTimeOnly)->click();
        nameBox(dialog)->setText(QStringLiteral("whole"));
        static_cast<QDialog&>(dialog).accept();  // the Save button
    }));
    EXPECT_EQ(keysIn(dir.path() / "whole.mid"), (std::set<int>{60, 62, 64, 65, 72, 74}));
    EXPECT_TRUE(bridge.texts().empty());
}

TEST_F(SaveDialogTest, ChoosingNiffRenamesTheFileAndLocksTheOptions) {
    twoTracksWithATimeSelection();
    trackDocument().trackSelected[1] = 1;
    saveOptions().saveTiming = 1;
    // The document's own name is proposed, in the folder of the saves.
    trackDocumentFile().documentPath = "/music/older/song.qcx";
    EXPECT_FALSE(saveTracksAs([&](QFileDialog& dialog, TrackSaveOptionsPanel& panel) {
        EXPECT_EQ(nameBox(dialog)->text(), QStringLiteral("song.qcx"));
        EXPECT_EQ(dialog.directory().absolutePath().toStdString(), dir.path().string());
        chooseType(dialog, kSaveTypeMidi);
        EXPECT_EQ(nameBox(dialog)->text(), QStringLiteral("song.mid"));
        // Selected tracks are offered and chosen.
        EXPECT_TRUE(panel.control(kSaveSelectedTracks)->isEnabled());
        EXPECT_TRUE(panel.control(kSaveSelectedTracks)->isChecked());
        EXPECT_TRUE(panel.control(kSaveTimingPerformance)->isChecked());
        chooseType(dialog, kSaveTypeNiff);
        EXPECT_EQ(nameBox(dialog)->text(), QStringLiteral("song.nif"));
        for (int id : {kSaveTimingPerformance, kSaveTimingScore, kSaveTimingVivisonic, kSaveCurrentTrack,
                       kSaveSelectedTracks, kSaveAllTracks, kSaveSelectedTimeOnly})
            EXPECT_FALSE(panel.control(id)->isEnabled()) << id;
        EXPECT_TRUE(panel.control(kSaveAllTracks)->isChecked());
        EXPECT_TRUE(panel.control(kSaveTimingScore)->isChecked());
        EXPECT_FALSE(panel.control(kSaveTimingPerformance)->isChecked());
        EXPECT_FALSE(panel.control(kSaveSelectedTimeOnly)->isChecked());
        dialog.reject();
    }));
    // Cancelled: nothing written; the remembered timing is kept.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(saveOptions().saveTiming, 1);
}

TEST_F(SaveDialogTest, TheScoresMidiOptionsAreOfferedForAMidiFileOnly) {
    appSettings().optimiseMidiForPlayback = true;
    appSettings().oneVoicePerMidiTrack = false;
    whenDialogShows([](QFileDialog& dialog) {
        auto* panel = dialog.findChild<ScoreSaveOptionsPanel*>(QStringLiteral("saveOptionsPanel"));
        ASSERT_TRUE(panel);
        EXPECT_FALSE(panel->optimizeForPlayback()->isEnabled());
        nameBox(dialog)->setText(QStringLiteral("piece.opt"));
        chooseType(dialog, 4);
        EXPECT_EQ(nameBox(dialog)->text(), QStringLiteral("piece.mid"));
        EXPECT_TRUE(panel->optimizeForPlayback()->isEnabled());
        EXPECT_TRUE(panel->optimizeForPlayback()->isChecked());
        EXPECT_FALSE(panel->trackPerVoice()->isChecked());
        panel->trackPerVoice()->click();
        chooseType(dialog, 5);
        EXPECT_EQ(nameBox(dialog)->text(), QStringLiteral("piece.xml"));
        EXPECT_FALSE(panel->optimizeForPlayback()->isEnabled());
        EXPECT_FALSE(panel->trackPerVoice()->isEnabled());
        dialog.reject();
    });
    EXPECT_FALSE(commandMap().run({40011, 0, DocumentKind::Score}).value_or(false));
    EXPECT_TRUE(appSettings().oneVoicePerMidiTrack);
}

}  // namespace
}  // namespace cx::test
