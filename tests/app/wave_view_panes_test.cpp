// The wave view's two panes in the running program (offscreen) as its
// window changes size: cascaded or tiled by the Window menu, the pitch pane
// still shows the notes of the current track (a melody, a bass line, a
// piano under a flute), and the track pane keeps its share of the window;
// after a switch from the score window the panes fill the window; the
// note-grid slider at the rows' top right stays inside the first row.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollBar>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "interface/button_bar.h"
#include "tests/app/midi_notes_file.h"
#include "tests/app/wave_view_program_fixture.h"
#include "trackdoc/track_store.h"
#include "trackview/paint_frame.h"
#include "trackview/pitch_pane_headers.h"
#include "trackview/scroll_zoom.h"
#include "ui/interface/toolbar_layouts.h"
#include "ui/trackview/wave_view_painter.h"

namespace cx {
namespace {

// The chord entries each paint of the pitch pane drew.
class EntryCollector : public PitchPaneObserver {
public:
    void paintStarted(const PaintFrame& f) override {
        frame = f;
        entries.clear();
    }
    void noteEntryDrawn(const PaintFrame&, const NoteEntryShape& e) override { entries.push_back(e); }
    PaintFrame frame;
    std::vector<NoteEntryShape> entries;
};

// What the last paint of the track pane drew.
class RowsCollector : public TrackPaneObserver {
public:
    void trackPaneDrawn(const PaintFrame& f, const TrackPanePicture& p) override {
        frame = f;
        picture = p;
    }
    PaintFrame frame;
    TrackPanePicture picture;
};

// How the view stood after one change of its window.
struct Look {
    std::string after;
    int drawn = 0;     // chord entries of the current track drawn in the time shown
    int inBand = 0;    // of them, those wholly inside the pitch pane's band
    int pitchPage = 0;
    int trackPane = 0;
    int clientHeight = 0;
    int canvasWidth = 0, windowWidth = 0;
    int frameRight = 0;      // the client right the paint drew to
    int pitchBarRight = 0, trackBarRight = 0;
};

class WaveViewPanes : public test::WaveViewProgramTest {
protected:
    void SetUp() override { prepare({{72, 0, 1}}); }

    static void paintNow() {
        QApplication::processEvents();
        canvas()->repaint();
        QApplication::processEvents();
    }

    static Look look(const std::string& after) {
        EntryCollector entries;
        RowsCollector rows;
        canvas()->setPaintObserver(&entries);
        canvas()->setTrackPaneObserver(&rows);
        paintNow();
        canvas()->setPaintObserver(nullptr);
        canvas()->setTrackPaneObserver(nullptr);
        const PaintFrame& f = entries.frame;
        Look l;
        l.after = after;
        const int bandTop = f.axisTop, bandBottom = f.boundaryY;
        for (const NoteEntryShape& e : entries.entries) {
            ++l.drawn;
            const int top = e.top - f.pitchScroll, bottom = e.bottom - f.pitchScroll;
            if (top >= bandTop && bottom <= bandBottom) ++l.inBand;
        }
        const WaveViewLayout& layout = waveViewLayout();
        l.clientHeight = canvas()->clientRect().height();
        l.pitchPage = pitchPanePage(l.clientHeight);
        l.trackPane = layout.trackPaneHeight;
        l.canvasWidth = canvas()->width();
        l.windowWidth = waveViewWindow()->width();
        l.frameRight = f.client.right;
        for (QScrollBar* bar : canvas()->findChildren<QScrollBar*>()) {
            if (bar->objectName() == QStringLiteral("pitchScrollBar")) l.pitchBarRight = bar->geometry().right() + 1;
            if (bar->objectName() == QStringLiteral("trackRowsScrollBar")) l.trackBarRight = bar->geometry().right() + 1;
        }
        return l;
    }

    // Runs a command of the menu bar shown, as a click on its item.
    static void chooseItem(MainFrame& frame, int id) {
        frame.updateMenuStates();
        QAction* item = frame.findCommandAction(frame.currentMenuBar(), id);
        ASSERT_TRUE(item && item->isEnabled()) << id;
        item->trigger();
        QApplication::processEvents();
    }
    // Chooses a window from the list of the Window menu.
    static void chooseWindow(MainFrame& frame, QMdiSubWindow* window) {
        QMenu* windowMenu = nullptr;
        for (QMenu* m : frame.menuBarMenus(frame.currentMenuBar()))
            if (m->title() == QStringLiteral("&Window")) windowMenu = m;
        ASSERT_NE(windowMenu, nullptr);
        Q_EMIT windowMenu->aboutToShow();
        for (QAction* a : windowMenu->actions()) {
            if (a->text().endsWith(window->windowTitle().replace(QLatin1Char('&'), QStringLiteral("&&")))) {
                a->trigger();
                QApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no entry for " << window->windowTitle().toStdString();
    }
};

TEST_F(WaveViewPanes, ACascadedOrTiledViewShowsTheNotesOfItsCurrentTrack) {
    struct Piece {
        std::string name;
        std::vector<test::MidiTrackNotes> tracks;
        std::vector<Look> looks;
        bool opened = false;
    };
    // Each track's notes: (key, start beat, beats).
    const test::MidiTrackNotes melody{73, {{72, 0, 1}, {74, 1, 1}, {76, 2, 1}, {79, 3, 1}, {77, 4, 2}, {76, 6, 2}}};
    const test::MidiTrackNotes bass{32, {{36, 0, 2}, {43, 2, 2}, {41, 4, 2}, {36, 6, 2}}};
    const test::MidiTrackNotes piano{0, {{60, 0, 1}, {62, 1, 1}, {64, 2, 1}, {65, 3, 1}, {67, 4, 4}}};
    const test::MidiTrackNotes flute{73, {{76, 0, 1}, {74, 1, 1}, {72, 2, 1}, {71, 3, 1}, {69, 4, 4}}};
    std::vector<Piece> pieces = {{"a melody", {melody}, {}},
                                 {"a bass line under a melody", {bass, melody}, {}},
                                 {"a piano and a flute", {piano, flute}, {}}};
    for (Piece& piece : pieces) {
        SCOPED_TRACE(piece.name);
        ASSERT_TRUE(test::writeMidiTracks(midi, piece.tracks));
        resetAppState();
        resetInputAssistantState();
        resetScoreDocumentState();
        resetViewState();
        run([&](MainFrame& frame) {
            piece.opened = open();
            if (!piece.opened) return;
            QMdiSubWindow* wave = frame.documentWindow(DocumentKind::Wave);
            ASSERT_TRUE(wave->isMaximized());
            piece.looks.push_back(look("opening, maximised"));
            chooseItem(frame, 40028);
            piece.looks.push_back(look("Window > Cascade"));
            // With the score window beside it.
            ASSERT_TRUE(frame.sendCommand(42118));
            chooseWindow(frame, wave);
            chooseItem(frame, 40004);
            piece.looks.push_back(look("Window > Tile Horizontally"));
            chooseItem(frame, 40005);
            piece.looks.push_back(look("Window > Tile Vertically"));
            chooseItem(frame, 40028);
            piece.looks.push_back(look("Window > Cascade of both"));
            wave->showMaximized();
            piece.looks.push_back(look("maximised again"));
        });
    }
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.name);
        ASSERT_TRUE(piece.opened);
        ASSERT_EQ(piece.looks.size(), 6u);
        for (const Look& l : piece.looks) {
            SCOPED_TRACE(l.after);
            EXPECT_GT(l.drawn, 0);
            EXPECT_EQ(l.inBand, l.drawn) << "pitch pane " << l.pitchPage << " px, track pane " << l.trackPane
                                         << " px of " << l.clientHeight;
        }
        // The track pane keeps its share of the view: maximised again, it
        // is as high as at first.
        EXPECT_EQ(piece.looks.back().trackPane, piece.looks.front().trackPane);
        EXPECT_EQ(piece.looks.back().clientHeight, piece.looks.front().clientHeight);
    }
}

TEST_F(WaveViewPanes, AfterASwitchFromTheScoreWindowThePanesFillTheWindow) {
    ASSERT_TRUE(test::writeMidiTracks(
        midi, {{0, {{60, 0, 1}, {62, 1, 1}, {64, 2, 1}, {65, 3, 1}, {67, 4, 4}}},
               {73, {{76, 0, 1}, {74, 1, 1}, {72, 2, 1}, {71, 3, 1}, {69, 4, 4}}}}));
    std::vector<Look> looks;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        QMdiSubWindow* wave = frame.documentWindow(DocumentKind::Wave);
        looks.push_back(look("opening"));
        // The score window in front, maximised; then the wave view from the
        // Window menu.
        ASSERT_TRUE(frame.sendCommand(42118));
        chooseWindow(frame, wave);
        looks.push_back(look("the wave view from the maximised score window"));
        // Both cascaded; the score window in front; the wave view again.
        chooseItem(frame, 40028);
        chooseWindow(frame, frame.documentWindow(DocumentKind::Score));
        chooseWindow(frame, wave);
        looks.push_back(look("the wave view from the cascaded score window"));
        // The score window maximised in front of the cascaded wave view.
        chooseWindow(frame, frame.documentWindow(DocumentKind::Score));
        frame.documentWindow(DocumentKind::Score)->showMaximized();
        QApplication::processEvents();
        chooseWindow(frame, wave);
        looks.push_back(look("the cascaded wave view from the maximised score window"));
    });
    ASSERT_EQ(looks.size(), 4u);
    const int margin = waveViewLayout().rightMargin;
    for (const Look& l : looks) {
        SCOPED_TRACE(l.after);
        EXPECT_EQ(l.canvasWidth, l.windowWidth + 1);
        EXPECT_EQ(l.frameRight, l.canvasWidth);
        EXPECT_EQ(l.pitchBarRight, l.canvasWidth - margin);
        EXPECT_EQ(l.trackBarRight, l.canvasWidth - margin);
    }
}

TEST_F(WaveViewPanes, TheNoteGridSliderStaysInsideTheFirstRow) {
    ASSERT_TRUE(test::writeMidiTracks(
        midi, {{0, {{60, 0, 1}, {62, 1, 1}, {64, 2, 1}, {65, 3, 1}, {67, 4, 4}}},
               {73, {{76, 0, 1}, {74, 1, 1}, {72, 2, 1}, {71, 3, 1}, {69, 4, 4}}}}));
    struct Place {
        std::string window;
        int rowTop = 0, rowBottom = 0;
        std::array<int, 4> track{}, arrow{};
    };
    std::vector<Place> places;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        QMdiSubWindow* wave = frame.documentWindow(DocumentKind::Wave);
        const auto place = [&](const std::string& window) {
            RowsCollector rows;
            canvas()->setTrackPaneObserver(&rows);
            paintNow();
            canvas()->setTrackPaneObserver(nullptr);
            const StripSlider& s = waveViewStrip().sliders[1];
            const WaveViewLayout& l = waveViewLayout();
            // The first row, unscrolled, in the view's pixels.
            const int top = rows.frame.boundaryY + l.trackPaneHeaderHeight;
            places.push_back({window, top, top + l.trackRowHeight, s.track, s.arrow});
        };
        place("maximised");
        wave->showNormal();
        wave->resize(900, 330);
        QApplication::processEvents();
        place("a low window");
    });
    ASSERT_EQ(places.size(), 2u);
    for (const Place& p : places) {
        SCOPED_TRACE(p.window);
        ASSERT_GT(p.track[3], p.track[1]) << "the slider is drawn";
        EXPECT_GE(p.track[1], p.rowTop);
        EXPECT_LE(p.track[3], p.rowBottom);
        EXPECT_LE(p.arrow[3], p.rowBottom) << "its end arrow stays above the second row";
    }
}

}  // namespace
}  // namespace cx
