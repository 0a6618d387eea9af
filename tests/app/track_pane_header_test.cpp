// The top left of the track pane in the running program (offscreen), on a
// MIDI file of four notes: the Play and Stop buttons of the view strip there
// start and stop the score preview (and leave the track selection alone),
// and a click on the current track's name in its row's header tells what
// its double click does, which opens the instrument chooser, with the
// document's window maximised and restored alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "common/ui_state.h"
#include "interface/button_bar.h"
#include "playback/playback_state.h"
#include "tests/app/wave_view_program_fixture.h"
#include "trackdoc/track_store.h"
#include "trackview/paint_frame.h"
#include "ui/interface/toolbar_layouts.h"
#include "ui/score/instrument_dialogs.h"
#include "ui/score/score_dialogs.h"
#include "ui/trackview/wave_view_painter.h"

namespace cx {
namespace {

using namespace std::chrono_literals;

// What the last paint of the track pane drew.
class PaneCollector : public TrackPaneObserver {
public:
    void trackPaneDrawn(const PaintFrame& f, const TrackPanePicture& p) override {
        frame = f;
        picture = p;
    }
    PaintFrame frame;
    TrackPanePicture picture;
};

// The kind of the next modal dialog that opens within the turns of the
// event loop (closed at once), or "none".
class DialogWatch {
public:
    void arm(int turns = 40) {
        opened = "none";
        QTimer::singleShot(0, [this, turns] { look(turns); });
    }
    std::string opened = "none";

private:
    void look(int turns) {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (dynamic_cast<InstrumentChooser*>(d)) opened = "instrument chooser";
            else if (dynamic_cast<TimeSignatureDialog*>(d)) opened = "time signature";
            else opened = d->metaObject()->className();
            d->reject();
            return;
        }
        if (turns > 0) QTimer::singleShot(0, [this, turns] { look(turns - 1); });
    }
};

class TrackPaneHeader : public test::WaveViewProgramTest {
protected:
    void SetUp() override { prepare({{60, 0, 1}, {64, 1, 1}, {67, 2, 1}, {72, 3, 2}}); }

    static void paintNow() {
        QApplication::processEvents();
        canvas()->repaint();
        QApplication::processEvents();
    }
    // The centre of the view strip's button `index` of the group drawn at
    // the rows' top left: the pane's buffer stands at the pane's top.
    static QPoint stripButton(const PaneCollector& c, int index) {
        const TrackPaneRequests& r = c.picture.requests;
        int n = 0;
        for (const ViewStripItem& item : waveViewStrip().items) {
            if (item.column != 1 || n++ != index) continue;
            return {r.stripGroup1X + item.x + item.width / 2, c.frame.boundaryY + r.stripGroup1Y + item.y + item.height / 2};
        }
        return {-1, -1};
    }
    // A point inside the track's name as its row header drew it: the label
    // fitted to the header, right-aligned at x and standing on y of the
    // pane's buffer.
    static QPoint nameInRow(const PaneCollector& c) {
        for (const PaneShape& s : c.picture.shapes)
            if (s.kind == ShapeKind::Text && s.space == PaneSpace::Window && s.rightAligned && s.fitAbbreviated)
                return {s.x - 6, c.frame.boundaryY + s.y - 5};
        return {-1, -1};
    }
    // The pointer comes to p (as the window system reports it, at once on
    // every platform) and clicks there.
    static void click(QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, canvas()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &move);
        QApplication::processEvents();
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, p);
        QApplication::processEvents();
    }
};

TEST_F(TrackPaneHeader, ThePlayAndStopButtonsOfTheRowsPlayAndStopTheScorePreview) {
    bool opened = false, drawn = false, playing = false, stopped = false;
    std::vector<std::uint8_t> selectedBefore, selectedAfter;
    run([&](MainFrame& frame) {
        opened = open();
        if (!opened) return;
        frame.activateDocumentWindow(DocumentKind::Wave);
        PaneCollector c;
        canvas()->setTrackPaneObserver(&c);
        paintNow();
        drawn = c.picture.requests.stripGroup1;
        const QPoint play = stripButton(c, 0), stop = stripButton(c, 1);
        ASSERT_TRUE(canvas()->rect().contains(play));
        ASSERT_TRUE(canvas()->rect().contains(stop));
        const TrackDocumentState& d = trackDocument();
        selectedBefore.assign(d.trackSelected, d.trackSelected + d.trackCount);
        ASSERT_FALSE(isPlaybackActive(true));

        click(play);
        playing = isPlaybackActive(true);
        selectedAfter.assign(d.trackSelected, d.trackSelected + d.trackCount);
        paintNow();
        click(stripButton(c, 1));
        stopped = !isPlaybackActive(true);
        canvas()->setTrackPaneObserver(nullptr);
        frame.sendCommand(42244);
    });
    ASSERT_TRUE(opened);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(playing) << "Play starts the score preview";
    EXPECT_TRUE(stopped) << "Stop ends it";
    EXPECT_EQ(selectedAfter, selectedBefore) << "the click is the button's, not the track row's";
}

TEST_F(TrackPaneHeader, TheTracksNameInItsRowOpensTheInstrumentChooserMaximisedAndRestored) {
    bool opened = false;
    std::vector<std::string> tips, dialogs;
    run([&](MainFrame& frame) {
        opened = open();
        if (!opened) return;
        frame.activateDocumentWindow(DocumentKind::Wave);
        auto* sub = qobject_cast<QMdiSubWindow*>(waveViewWindow()->parentWidget());
        ASSERT_NE(sub, nullptr);
        PaneCollector c;
        canvas()->setTrackPaneObserver(&c);
        for (const bool maximised : {true, false}) {
            if (maximised) sub->showMaximized();
            else {
                sub->showNormal();
                sub->resize(900, 700);
            }
            paintNow();
            const QPoint at = nameInRow(c);
            ASSERT_TRUE(canvas()->rect().contains(at)) << "the name is drawn in the row";
            click(at);
            tips.push_back(statusText());
            DialogWatch watch;
            watch.arm();
            QTest::mouseDClick(canvas(), Qt::LeftButton, {}, at);
            test::serveUntil([&] { return watch.opened != "none"; }, 2s);
            dialogs.push_back(watch.opened);
        }
        sub->showMaximized();
        canvas()->setTrackPaneObserver(nullptr);
    });
    ASSERT_TRUE(opened);
    const std::string tip =
        "Tip: Double-click instrument name to select a different one - affects MIDI playback and saved MIDI files";
    EXPECT_EQ(tips, (std::vector<std::string>{tip, tip}));
    EXPECT_EQ(dialogs, (std::vector<std::string>{"instrument chooser", "instrument chooser"}));
}

}  // namespace
}  // namespace cx
