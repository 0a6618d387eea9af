// The controls drawn in the track pane of the running program (offscreen),
// on a MIDI file of four notes: the Play and Stop buttons of the view strip
// at the rows' top left start and stop the score preview (and leave the
// track selection alone); a click on the current track's name in its row's
// header tells what its double click does, which opens the instrument
// chooser, with the document's window maximised and restored alike; the
// note-value slider at the rows' top right takes its drags where it is
// drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/ui_state.h"
#include "interface/button_bar.h"
#include "playback/playback_state.h"
#include "tests/app/wave_view_program_fixture.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/scroll_zoom.h"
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

// Where the track pane drew its note-value slider, in the view: the track
// from the request (the pane's buffer stands at the pane's top), its middle
// 8 pixels left of the request's right x, and the end arrow just below it.
struct DrawnSlider {
    int x = -1;
    int top = 0, bottom = 0;
    int arrowY = 0;
    int yOf(int value) const { return top + value * (bottom - top) / 4; }
    // The value a pointer at y gives: round((y - top) * steps / (bottom -
    // top)), held to 0 .. 4.
    int valueAt(int y) const {
        return std::clamp(static_cast<int>(std::lround((y - top) * 4.0 / (bottom - top))), 0, 4);
    }
};

DrawnSlider drawnSlider(const PaneCollector& c) {
    const TrackPaneRequests& r = c.picture.requests;
    DrawnSlider s;
    if (!r.slider) return s;
    s.x = r.sliderRightX - 8;
    s.top = c.frame.boundaryY + r.sliderY;
    s.bottom = s.top + r.sliderHeight;
    s.arrowY = s.bottom + 5;
    return s;
}

// The middle of the slider's thumb in the view's picture: the rows whose
// pixel beside the track's line differs from that of a row between the
// ticks, in the longest run of them (the thumb is 5 rows high); -1 for none.
int thumbInPicture(const QImage& image, const DrawnSlider& s) {
    const int x = s.x - 5;
    const QRgb plain = image.pixel(x, s.top + 20);
    int best = -1, bestLength = 0, runStart = -1;
    for (int y = s.top - 3; y <= s.bottom + 2; ++y) {
        const bool inked = y < s.bottom + 2 && image.pixel(x, y) != plain;
        if (inked && runStart < 0) runStart = y;
        if (!inked && runStart >= 0) {
            if (y - runStart > bestLength) {
                bestLength = y - runStart;
                best = (runStart + y - 1) / 2;
            }
            runStart = -1;
        }
    }
    return bestLength >= 3 ? best : -1;
}

// The slider stands at the rows' top right, with the pane below the pitch
// pane, so the pane's own y and the view's y differ by the pane's top.
// Each drag starts where the slider is drawn and moves along it; the value
// follows the pointer by the slider's formula, and a drag where no slider
// shows leaves the value alone.
TEST_F(TrackPaneHeader, TheNoteValueSliderTakesItsDragsWhereItIsDrawn) {
    struct Case {
        const char* what;
        // Changes the view after the slider was found (may be empty).
        std::function<void(const DrawnSlider&)> prepare;
        bool fromArrow;    // the drag starts on the end arrow, else on the thumb
        bool sliderShown;  // the value follows the pointer
    };
    const auto partialPaint = [](const DrawnSlider& s) {
        // Only a band round the slider is drawn again: the panes' buffers
        // then start at the band's left.
        canvas()->repaint(QRect(s.x - 60, 0, 80, canvas()->height()));
        QApplication::processEvents();
    };
    const auto loudNotes = [](const DrawnSlider&) {
        // A note with a filter level turns the pitch pane's note-sensitivity
        // slider on, standing on the pitch pane's bottom edge; it must not
        // take the drags of the note-value slider drawn just below that edge.
        currentTrackRecord().notes[0].confidence[0] = 40;
        updateHasLoudnessFlags();
        paintNow();
    };
    const auto spectrum = [](const DrawnSlider&) {
        setViewMode(kViewModeVivisonic, false);
        // The view changes over in steps, as the paints go by.
        test::serveUntil([] {
            canvas()->repaint();
            return viewModeValue() == kViewModeVivisonic;
        }, 10s);
        paintNow();
    };
    const std::vector<Case> cases = {
        {"dragged along its track", nullptr, false, true},
        {"dragged along its track after a paint of the pane's right part only", partialPaint, false, true},
        {"dragged from its end arrow", nullptr, true, true},
        {"dragged while the pitch pane's note-sensitivity slider is on", loudNotes, false, true},
        {"in the spectrum view, where it is not drawn", spectrum, false, false},
    };
    bool opened = false;
    run([&](MainFrame& frame) {
        opened = open();
        if (!opened) return;
        frame.activateDocumentWindow(DocumentKind::Wave);
        PaneCollector c;
        canvas()->setTrackPaneObserver(&c);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            setViewMode(kViewModeTranscription, false);
            test::serveUntil([] {
                canvas()->repaint();
                return viewModeValue() == kViewModeTranscription;
            }, 10s);
            setFinestNoteValue(1);
            paintNow();
            const DrawnSlider s = drawnSlider(c);
            ASSERT_GE(s.x, 0) << "the slider is drawn in the Transcription mode";
            ASSERT_TRUE(canvas()->rect().contains(QPoint(s.x, s.arrowY)));
            EXPECT_NEAR(thumbInPicture(canvas()->grab().toImage(), s), s.yOf(1), 1) << "the thumb where drawn";
            if (k.prepare) k.prepare(s);
            const int filter = noteFilterControlValue(), value = finestNoteValueIndex();

            const QPoint from(s.x, k.fromArrow ? s.arrowY : s.yOf(1));
            const QPoint to(s.x, k.fromArrow ? s.arrowY + 8 : s.top + 101);
            QTest::mouseMove(canvas(), from);
            QApplication::processEvents();
            QTest::mousePress(canvas(), Qt::LeftButton, {}, from);
            for (const QPoint& p : {from + QPoint(0, k.fromArrow ? 5 : 6), to}) QTest::mouseMove(canvas(), p);
            QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
            QApplication::processEvents();

            const int expected = k.sliderShown ? s.valueAt(to.y()) : value;
            EXPECT_EQ(finestNoteValueIndex(), expected);
            EXPECT_EQ(noteFilterControlValue(), filter) << "the note filter stays";
            if (k.sliderShown) {
                paintNow();
                EXPECT_NEAR(thumbInPicture(canvas()->grab().toImage(), s), s.yOf(expected), 1)
                    << "the thumb drawn at the new value";
            }
            currentTrackRecord().notes[0].confidence[0] = 0;
            updateHasLoudnessFlags();
        }
        setViewMode(kViewModeTranscription, false);
        canvas()->setTrackPaneObserver(nullptr);
    });
    ASSERT_TRUE(opened);
}

// A note with a filter level shows the pitch pane's note-sensitivity slider.
// It stands on the pitch pane's bottom edge, inside the pane: it is drawn
// where it can be seen, and a drag along it sets the note filter by the
// slider's formula (round((y - top) * 100 / (bottom - top))), leaving the
// note-value slider of the rows below alone.
TEST_F(TrackPaneHeader, TheNoteSensitivitySliderShowsInThePitchPaneAndSetsTheFilter) {
    bool opened = false;
    run([&](MainFrame& frame) {
        opened = open();
        if (!opened) return;
        frame.activateDocumentWindow(DocumentKind::Wave);
        PaneCollector c;
        canvas()->setTrackPaneObserver(&c);
        paintNow();
        const QImage without = canvas()->grab().toImage();
        currentTrackRecord().notes[0].confidence[0] = 40;
        updateHasLoudnessFlags();
        paintNow();
        const QImage with = canvas()->grab().toImage();
        const std::array<int, 4> track = waveViewStrip().sliders[0].track;
        ASSERT_LT(track[0], track[2]) << "the slider is drawn";
        EXPECT_GE(track[1], 0);
        EXPECT_LE(track[3], c.frame.boundaryY) << "within the pitch pane";
        int inked = 0;
        for (int y = track[1]; y < track[3]; ++y)
            for (int x = track[0]; x < track[2]; ++x)
                if (canvas()->rect().contains(x, y) && with.pixel(x, y) != without.pixel(x, y)) ++inked;
        EXPECT_GT(inked, (track[3] - track[1]) * 2) << "its track shows in the picture";

        const int top = track[1], bottom = track[3], x = (track[0] + track[2]) / 2;
        const int value = finestNoteValueIndex();
        const int before = noteFilterControlValue();
        const int targetY = top + (bottom - top) / 4;
        const int expected = static_cast<int>(std::lround((targetY - top) * 100.0 / (bottom - top)));
        ASSERT_NE(expected, before);
        const QPoint from(x, top + before * (bottom - top) / 100), to(x, targetY);
        QTest::mouseMove(canvas(), from);
        QApplication::processEvents();
        QTest::mousePress(canvas(), Qt::LeftButton, {}, from);
        // Past the drag threshold, then to the place aimed at.
        for (const QPoint& p : {from + QPoint(0, 6), to}) QTest::mouseMove(canvas(), p);
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
        QApplication::processEvents();
        EXPECT_EQ(noteFilterControlValue(), expected);
        EXPECT_EQ(finestNoteValueIndex(), value) << "the note-value slider stays";
        currentTrackRecord().notes[0].confidence[0] = 0;
        updateHasLoudnessFlags();
        canvas()->setTrackPaneObserver(nullptr);
    });
    ASSERT_TRUE(opened);
}

}  // namespace
}  // namespace cx
