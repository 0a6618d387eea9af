// The wave view's labels in the running program (offscreen), on a MIDI file
// of four notes: a click on the instrument name beside the note area tells
// what its double click does; the double click opens the instrument chooser
// for the current track, whose choice renames the track, is one undo step
// and goes into a saved MIDI file as the track's program; a double click on
// the time signature of the notation row opens the time-signature dialog
// for the song, and one on the key signature the key dialog for the track;
// a right press there shows the menu of keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/ui_state.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "ui/score/instrument_dialogs.h"
#include "ui/score/score_dialogs.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/playback/mido_reader.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/app/wave_view_program_fixture.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/editor_state.h"
#include "trackview/track_midi_export.h"
#include "trackview/track_pane_rows.h"
#include "trackview/track_undo_ring.h"
#include "trackview/undo_commands.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"
#include "trackview/view_mouse.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/wave_view_layout.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

std::u16string instrumentOf(std::uint32_t track) {
    const char16_t* name = trackRecord(track).instrumentName;
    return std::u16string(name, std::find(name, name + kInstrumentNameLength, u'\0'));
}

class WaveViewLabels : public test::WaveViewProgramTest {
protected:
    // Four notes of a beat each, no program change.
    void SetUp() override { prepare({{48, 0, 1}, {52, 1, 1}, {55, 2, 1}, {60, 3, 1}}); }

    // A point on the instrument name's column, halfway down the note area.
    static QPoint instrumentLabel() {
        const ViewGeometryNow g = viewGeometryNow();
        return {waveViewLayout().timeAxisLeftMargin + 12, (g.noteTop + g.boundaryY) / 2};
    }
    // The middle of a signature band of the notation row, as painted.
    static QPoint bandMiddle(const TrackPaneRect& r) {
        const int rowY = viewGeometryNow().boundaryY + waveViewLayout().trackPaneHeaderHeight + 30;
        return {(r.left + r.right) / 2, rowY};
    }
    static void hoverAndDoubleClick(QPoint p) {
        QTest::mouseMove(canvas(), p);
        QApplication::processEvents();
        QTest::mouseDClick(canvas(), Qt::LeftButton, {}, p);
        QApplication::processEvents();
    }

};

TEST_F(WaveViewLabels, TheInstrumentNameOpensTheChooserForTheTrackAndTheMidiFileTakesItsProgram) {
    bool opened = false;
    std::u16string before;
    run([&](MainFrame& frame) {
        opened = open();
        if (!opened) return;
        frame.activateDocumentWindow(DocumentKind::Wave);
        QApplication::processEvents();
        before = instrumentOf(0);
        ASSERT_NE(before, u"Cello");

        // A click on the name says what a double click does.
        const QPoint label = instrumentLabel();
        QTest::mouseMove(canvas(), label);
        ASSERT_TRUE(waveViewHover().overInstrumentLabel);
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, label);
        EXPECT_EQ(statusText(),
                  "Tip: Double-click instrument name to select a different one - affects MIDI playback and saved MIDI "
                  "files");
        EXPECT_TRUE(editorState().headerSelection[0]);

        // The double click: the chooser for the current track, starting
        // from its name; Strings > Cello renames it.
        bool shown = false;
        test::onNextDialog<InstrumentChooser>([&](QDialog& c) {
            shown = true;
            EXPECT_EQ(c.windowTitle().toStdString(), "Instrument");
            EXPECT_EQ(test::control<QPushButton>(c, "continue")->text().toStdString(), "&Rename");
            EXPECT_EQ(test::control<QPushButton>(c, "back")->text().toStdString(), "Ca&ncel");
            EXPECT_FALSE(test::control<QCheckBox>(c, "allTracks")->isVisible());
            EXPECT_EQ(test::control<QLineEdit>(c, "name")->text().toStdU16String(), before);
            auto* sections = test::control<QListWidget>(c, "sections");
            auto* available = test::control<QListWidget>(c, "available");
            ASSERT_GT(sections->count(), 1);
            ASSERT_EQ(sections->item(1)->text().toStdString(), "Strings");
            QTest::mouseClick(sections->viewport(), Qt::LeftButton, {},
                              sections->visualItemRect(sections->item(1)).center());
            const auto cello = available->findItems(QStringLiteral("Cello"), Qt::MatchExactly);
            ASSERT_EQ(cello.size(), 1);
            QTest::mouseClick(available->viewport(), Qt::LeftButton, {},
                              available->visualItemRect(cello.front()).center());
            EXPECT_EQ(test::control<QLineEdit>(c, "name")->text().toStdString(), "Cello");
            test::savePicture(c, "track_instrument_chooser");
            test::click(c, "continue");
        });
        hoverAndDoubleClick(label);
        ASSERT_TRUE(shown);
        EXPECT_EQ(instrumentOf(0), u"Cello");
        EXPECT_EQ(std::u16string(trackDocument().defaultInstrumentName), u"Cello");
        EXPECT_EQ(trackRecord(0).noteCount, 4u);

        // The saved MIDI file plays the track as a cello (program 43, 42
        // counted from 0), read back with mido.
        const fs::path saved = docs / "cello.mid";
        ASSERT_TRUE(exportMidiPerformance(saved));
        const auto file = test::readWithMido(saved);
        ASSERT_TRUE(file);
        ASSERT_FALSE(file->programs.empty());
        for (const test::ProgramChange& p : file->programs) EXPECT_EQ(p.program, 42) << "track " << p.track;
        EXPECT_EQ(file->notes.size(), 4u);

        // One Undo gives the name back; Cancel in the chooser changes nothing.
        undoEdit();
        EXPECT_EQ(instrumentOf(0), before);
        test::onNextDialog<InstrumentChooser>([](QDialog& c) {
            test::typeInto(c, "name", QStringLiteral("Kazoo"));
            test::click(c, "back");
        });
        hoverAndDoubleClick(instrumentLabel());
        EXPECT_EQ(instrumentOf(0), before);
    });
    ASSERT_TRUE(opened);
}

TEST_F(WaveViewLabels, TheSignaturesOfTheNotationRowOpenTheirDialogsForTheTrackView) {
    bool opened = false;
    run([&](MainFrame& frame) {
        opened = open();
        if (!opened) return;
        frame.activateDocumentWindow(DocumentKind::Wave);
        ASSERT_TRUE(viewModeValue() & kViewModeTranscription);
        canvas()->repaint();
        QApplication::processEvents();
        const TrackPaneState& pane = trackPaneState();
        ASSERT_GT(pane.timeSignatureHitRect.right, pane.timeSignatureHitRect.left) << "the row was painted";

        // Time signature: the dialog of the track view (its hide box is
        // greyed); three four becomes the song's.
        const QPoint time = bandMiddle(pane.timeSignatureHitRect);
        QTest::mouseMove(canvas(), time);
        ASSERT_TRUE(waveViewHover().overTimeSignatureLabel);
        EXPECT_FALSE(waveViewHover().overInstrumentLabel);
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, time);
        EXPECT_EQ(statusText(), "Tip: Double-click time signature to select a different one");
        EXPECT_TRUE(editorState().headerSelection[1]);
        bool shown = false;
        test::onNextDialog<TimeSignatureDialog>([&](QDialog& d) {
            shown = true;
            EXPECT_FALSE(test::control<QCheckBox>(d, "hide")->isEnabled());
            test::click(d, "radio1025");
            test::click(d, "ok");
        });
        hoverAndDoubleClick(time);
        ASSERT_TRUE(shown);
        EXPECT_EQ(documentTiming().timeSignature.numerator, 3);
        EXPECT_EQ(documentTiming().timeSignature.denominator, 4);

        // Key signature, after the repaint that places it again: two sharps
        // for the current track.
        canvas()->repaint();
        QApplication::processEvents();
        const QPoint key = bandMiddle(trackPaneState().keySignatureHitRect);
        QTest::mouseMove(canvas(), key);
        ASSERT_TRUE(waveViewHover().overKeySignatureLabel);
        shown = false;
        test::onNextDialog<KeySignatureDialog>([&](QDialog& d) {
            shown = true;
            test::click(d, "sharps");
            test::typeInto(d, "number", QStringLiteral("2"));
            test::click(d, "ok");
        });
        hoverAndDoubleClick(key);
        ASSERT_TRUE(shown);
        EXPECT_EQ(trackRecord(0).keySignature, 2);

        // A right press on the key signature: the menu of keys at the
        // pointer, not the Composition menu of the rows.
        canvas()->repaint();
        QApplication::processEvents();
        const QPoint keyAgain = bandMiddle(trackPaneState().keySignatureHitRect);
        QTest::mouseMove(canvas(), keyAgain);
        QTest::mouseClick(canvas(), Qt::RightButton, {}, keyAgain);
        QApplication::processEvents();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), QStringLiteral("&Key Signature"));
        menu->close();
    });
    ASSERT_TRUE(opened);
}

}  // namespace
}  // namespace cx
