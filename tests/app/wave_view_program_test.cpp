// The wave view in the running program (offscreen): a wave file opened
// through the open queue shows one wave window, whose time axis, scroll
// range and beat grid follow the file's length and the document's time
// signature; scrolling and zoom by keys, wheel and scroll bar keep the time
// under the pointer; the wave window's commands are reachable; the
// launcher's path opens the bundled example into it.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "tests/support/render_under_test.h"
#include "tests/app/wave_program.h"
#include "app/command_map.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "engine/analysis/block_time_base.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/trackdoc/wave_test_files.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/bar_grid.h"
#include "trackview/editor_state.h"
#include "trackview/note_order.h"
#include "trackview/track_undo_ring.h"
#include "trackview/paint_frame.h"
#include "trackview/pitch_pane_lines.h"
#include "trackview/scroll_zoom.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"
#include "trackview/wave_view_layout.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/wave_view_geometry.h"
#include "trackview/view_mouse_internal.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

// A melody of sine tones, 16-bit mono: one note per beat at the tempo.
fs::path writeMelody(const fs::path& path, double seconds, int tempo, unsigned rate = 22050) {
    static const double kPitches[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65};
    const double beat = 60.0 / tempo;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<unsigned char> data;
    data.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto note = static_cast<std::size_t>(t / beat);
        const double within = t - note * beat;
        const double f = 440.0 * std::pow(2.0, (kPitches[note % 12] - 69.0) / 12.0);
        // Each note sounds for 90 % of its beat with a short fade at both ends.
        const double shape = std::min({1.0, within / 0.01, std::max(0.0, (beat * 0.9 - within) / 0.01)});
        const auto v = static_cast<std::int16_t>(12000.0 * shape * std::sin(2.0 * M_PI * f * t));
        test::appendU16(data, static_cast<std::uint16_t>(v));
    }
    const auto bytes = test::riffWave({test::chunkBytes("fmt ", test::pcmFormat(1, rate, 16, 2)),
                                       test::chunkBytes("data", data)});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

fs::path binDir() {
    const char* dir = std::getenv("CX_BIN_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// Every wave view window of the frame.
int waveWindowCount(MainFrame& frame) {
    int n = 0;
    for (QMdiSubWindow* w : frame.mdiArea()->subWindowList())
        if (auto* view = qobject_cast<WaveViewWindow*>(w->widget()); view && !view->isClosing()) ++n;
    return n;
}

class WaveViewProgram : public test::WaveProgram {};

// What a geometry case found, taken while the program runs.
struct Geometry {
    bool opened = false;
    int windows = 0;
    bool waveActive = false;
    double seconds = 0;
    int axisWidth = 0, expectedAxisWidth = 0;
    int contentWidth = 0, expectedContentWidth = 0;
    int maxScroll = 0, expectedMaxScroll = 0, barMaximum = -1, barPage = -1, clientWidth = 0;
    std::vector<int> beatXs, expectedBeatXs;
    std::vector<std::uint32_t> beatColours, expectedBeatColours;
    std::vector<QRgb> beatPixels;
    std::uint32_t bars = 0;
};

// The formulas of the time axis, checked against what the running view
// shows, with the track's own barlines.
Geometry measure(MainFrame& frame) {
    Geometry g;
    g.windows = waveWindowCount(frame);
    g.waveActive = frame.activeDocumentKind() == DocumentKind::Wave;
    WaveViewWindow* w = waveViewWindow();
    if (!w) return g;
    WaveViewCanvas* canvas = w->canvas();
    canvas->repaint();
    const TrackRecord& t = currentTrackRecord();
    const WaveViewLayout& l = waveViewLayout();
    g.seconds = t.blockCount * t.blockDuration;
    const double zoom = horizontalZoom();
    g.expectedAxisWidth = static_cast<int>(std::trunc(zoom * g.seconds * l.timeScale));
    g.axisWidth = canvas->lastFrame().axisWidth;
    const int header = l.widestInstrumentNameWidth + 70 + 8 + 2 * l.pitchRowHeight;
    const double end = std::max(g.seconds, static_cast<double>(t.barCount ? t.barEndTimes[t.barCount - 1] : 0.0f));
    g.expectedContentWidth =
        static_cast<int>(std::trunc(canvas->verticalScrollBarWidth() + header + 4 + end * zoom * l.timeScale + 24 + 4));
    g.contentWidth = l.contentWidth;
    g.clientWidth = canvas->clientRect().width();
    g.expectedMaxScroll = std::max(0, g.expectedContentWidth - g.clientWidth);
    g.maxScroll = l.maxHorzScroll;
    g.barMaximum = canvas->horizontalBar()->maximum();
    g.barPage = canvas->horizontalBar()->pageStep();
    // The beat lines of the first two bars, by the grid of the Part's
    // rules for this signature and zoom.
    g.bars = t.barCount;
    const TimeSignatureRecord& ts = documentTiming().timeSignature;
    const int x0 = header + 4;
    const auto xOf = [&](double s) {
        return static_cast<int>(std::trunc(x0 + s * g.expectedAxisWidth / g.seconds));
    };
    const PaintFrame frameValues = beginWaveViewPaint(canvas->clientRect());
    const PitchPaneLines lines = computePitchPaneLines(frameValues);
    for (std::uint32_t i = 0; i < std::min(t.barCount, 2u); ++i) {
        const double s = i == 0 ? t.firstBarTime : t.barEndTimes[i - 1];
        const double e = t.barEndTimes[i];
        for (const BarGridLine& line : buildBarGrid(ts.numerator, ts.denominator, static_cast<float>(zoom))) {
            const double at = snapSecondsToBlock(s + (e - s) * line.position);
            if (at > g.seconds) break;
            // Only what the window shows is drawn.
            if (xOf(at) > horzScrollPos() + g.clientWidth + 1) continue;
            g.expectedBeatXs.push_back(xOf(at));
            g.expectedBeatColours.push_back(barGridColour(line.kind));
        }
    }
    const QImage& shown = canvas->composedImage();
    for (const PaneLine& line : lines.beatLines) {
        if (g.beatXs.size() == g.expectedBeatXs.size()) break;
        g.beatXs.push_back(line.x1);
        g.beatColours.push_back(line.colour);
        // The pixel the window shows between two semitone lines high above
        // the melody's notes.
        const int x = line.x1 - horzScrollPos();
        const PitchAxis& a = frameValues.axis;
        const int y = (pitchToYChromatic(100, a.height, a.scale, a.logBase) +
                       pitchToYChromatic(101, a.height, a.scale, a.logBase)) / 2 - l.pitchScrollPos;
        g.beatPixels.push_back(x >= 0 && x < shown.width() && y >= 0 && y < shown.height() ? shown.pixel(x, y) : 0);
    }
    return g;
}

TEST_F(WaveViewProgram, AnOpenedWaveShowsOneWindowWhoseAxisFollowsTheFileAndItsTimeSignature) {
    const struct {
        const char* name;
        double seconds;
        int numerator, denominator, tempo;
    } cases[] = {
        {"short file", 3.0, 4, 4, 120},
        {"long file", 40.0, 4, 4, 120},
        {"3/4", 9.0, 3, 4, 120},
        {"6/8", 9.0, 6, 8, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path wave = writeMelody(docs / (std::string("melody-") + std::to_string(c.numerator) + "-" +
                                                  std::to_string(static_cast<int>(c.seconds)) + ".wav"),
                                          c.seconds, c.tempo);
        Geometry g;
        run([&](MainFrame& frame) {
            documentTiming().timeSignature = {c.tempo, c.numerator, c.denominator};
            g.opened = open(wave);
            g = [&] {
                Geometry m = measure(frame);
                m.opened = g.opened;
                return m;
            }();
        });
        ASSERT_TRUE(g.opened);
        EXPECT_EQ(g.windows, 1);
        EXPECT_TRUE(g.waveActive);
        EXPECT_NEAR(g.seconds, c.seconds, 0.1);
        EXPECT_EQ(g.axisWidth, g.expectedAxisWidth);
        EXPECT_EQ(g.contentWidth, g.expectedContentWidth);
        EXPECT_EQ(g.maxScroll, g.expectedMaxScroll);
        EXPECT_EQ(g.barMaximum, g.expectedMaxScroll);
        EXPECT_EQ(g.barPage, g.clientWidth);
        // The rhythm analysis found the melody's bars, and the window shows
        // beat lines in them.
        EXPECT_GT(g.bars, 0u);
        EXPECT_FALSE(g.expectedBeatXs.empty());
        {
            EXPECT_EQ(g.beatXs, g.expectedBeatXs);
            EXPECT_EQ(g.beatColours, g.expectedBeatColours);
            for (std::size_t i = 0; i < g.beatPixels.size(); ++i) {
                const std::uint32_t rgb = g.beatPixels[i] & 0xFFFFFF;
                // A beat line, or a barline drawn over it.
                EXPECT_TRUE(rgb == g.beatColours[i] || rgb == 0u) << "line " << i << " at " << g.beatXs[i];
            }
        }
    }
}

TEST_F(WaveViewProgram, ZoomGoesToItsLimitsAndTheAxisFollows) {
    const fs::path shortWave = writeMelody(docs / "short.wav", 0.4, 120);
    const fs::path longWave = writeMelody(docs / "long.wav", 60.0, 120);
    struct Seen {
        float fitted = 0, stepped = 0, lowest = 0;
        int axisWidth = 0, expected = 0;
    };
    Seen s1, s2;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(shortWave));
        frame.sendCommand(42082);  // zoom to fit a moment of audio: the greatest zoom
        s1.fitted = horizontalZoom();
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        canvas->repaint();
        s1.axisWidth = canvas->lastFrame().axisWidth;
        s1.expected = static_cast<int>(std::trunc(horizontalZoom() * trackLengthSeconds() * 32.0));
        // Zoom in by keys is refused at the limit.
        frame.sendCommand(42075);
        s1.stepped = horizontalZoom();

        ASSERT_TRUE(open(longWave));
        frame.sendCommand(42082);
        s2.fitted = horizontalZoom();
        // Zoom out by keys stops before the least zoom.
        for (int i = 0; i < 5; ++i) frame.sendCommand(42074);
        s2.lowest = horizontalZoom();
        canvas = waveViewWindow()->canvas();
        canvas->repaint();
        s2.axisWidth = canvas->lastFrame().axisWidth;
        s2.expected = static_cast<int>(std::trunc(horizontalZoom() * trackLengthSeconds() * 32.0));
        EXPECT_EQ(waveWindowCount(frame), 1);
    });
    EXPECT_FLOAT_EQ(s1.fitted, kMaxHorizontalZoom);
    EXPECT_FLOAT_EQ(s1.stepped, kMaxHorizontalZoom);
    EXPECT_EQ(s1.axisWidth, s1.expected);
    EXPECT_FLOAT_EQ(s2.fitted, kMinHorizontalZoom);
    EXPECT_FLOAT_EQ(s2.lowest, kMinHorizontalZoom);
    EXPECT_EQ(s2.axisWidth, s2.expected);
}

TEST_F(WaveViewProgram, KeysWheelAndScrollBarKeepTheTimeUnderThePointer) {
    const fs::path wave = writeMelody(docs / "scroll.wav", 30.0, 120);
    struct Step {
        const char* how;
        double before = 0, after = 0, pixel = 0;
        float zoomBefore = 0, zoomAfter = 0;
    };
    std::vector<Step> steps;
    int barStep = 0, pageStep = 0, expectedPage = 0, wheelStep = 0;
    bool barFollows = false;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(wave));
        frame.activateWindow();
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        QScrollBar* bar = canvas->horizontalBar();
        // The bar's steps and the plain wheel move the time axis.
        int before = horzScrollPos();
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        barStep = horzScrollPos() - before;
        before = horzScrollPos();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        pageStep = horzScrollPos() - before;
        expectedPage = canvas->clientRect().width() - leftHeaderWidth() - waveViewLayout().timeAxisLeftMargin;
        before = horzScrollPos();
        // Over the track pane, which has no more rows than fit.
        const QPoint lower(canvas->clientRect().width() / 2, canvas->clientRect().height() - 28 - 40);
        QWheelEvent plain(QPointF(lower), canvas->mapToGlobal(QPointF(lower)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &plain);
        wheelStep = horzScrollPos() - before;
        barFollows = bar->value() == horzScrollPos();

        // Zoom keeps the time under the pointer.
        const QPoint pointer(canvas->clientRect().width() / 2, 60);
        QTest::mouseMove(canvas, pointer);
        const auto timeAtPointer = [&] { return contentXToTime(pointer.x() + horzScrollPos()); };
        const auto record = [&](const char* how, const std::function<void()>& act) {
            Step s{how};
            s.before = timeAtPointer();
            s.zoomBefore = horizontalZoom();
            act();
            QApplication::processEvents();
            s.after = timeAtPointer();
            s.zoomAfter = horizontalZoom();
            s.pixel = trackLengthSeconds() / std::max(1, axisWidth());
            steps.push_back(s);
        };
        const auto wheelAt = [&](int delta) {
            QWheelEvent e(QPointF(pointer), canvas->mapToGlobal(QPointF(pointer)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas, &e);
        };
        record("Ctrl+wheel towards the user", [&] { wheelAt(-120); });
        record("Ctrl+wheel away from the user", [&] { wheelAt(120); });
        record("Ctrl+NUM+", [&] { QTest::keyClick(canvas, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier); });
        record("Ctrl+NUM-", [&] { QTest::keyClick(canvas, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier); });
    });
    EXPECT_EQ(barStep, 16);
    EXPECT_EQ(pageStep, expectedPage);
    EXPECT_EQ(wheelStep, 48);
    EXPECT_TRUE(barFollows);
    ASSERT_EQ(steps.size(), 4u);
    const float factors[] = {1.5f, 2.0f / 3.0f, 4.0f / 3.0f, 0.75f};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        EXPECT_NEAR(s.zoomAfter, s.zoomBefore * factors[i], 1e-4) << s.how;
        EXPECT_NEAR(s.after, s.before, 2 * s.pixel) << s.how;
    }
}

TEST_F(WaveViewProgram, TheWaveWindowsCommandsAreReachableAndClosingEndsTheDocument) {
    const fs::path wave = writeMelody(docs / "commands.wav", 3.0, 120);
    bool handlers = false, enabledSave = false, closed = false, emptied = false;
    int windowsAfter = -1;
    std::string caption;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(wave));
        frame.updateMenuStates();
        handlers = true;
        for (int id : {42002, 40011, 42231, 42233, 42028, 42244, 42083, 42084, 42085, 42287, 42288, 42110, 42111})
            handlers = handlers && commandMap().hasHandler(id, DocumentKind::Wave);
        enabledSave = frame.isCommandEnabled(42002, DocumentKind::Wave);
        caption = waveViewWindow()->windowTitle().toStdString();
        // The frame's layout command shows the staff and ticks its item.
        frame.sendCommand(42110);
        serveUntil([] { return pitchLayoutValue() == kLayoutDiatonic; }, 5s);
        frame.updateMenuStates();
        QAction* item = frame.findCommandAction(frame.currentMenuBar(), 42110);
        EXPECT_TRUE(item && item->isChecked());
        // Closing the window (No to the question) empties the document.
        closed = frame.documentWindow(DocumentKind::Wave)->close();
        serveUntil([&] { return waveWindowCount(frame) == 0; }, 5s);
        windowsAfter = waveWindowCount(frame);
        emptied = trackDocument().trackCount == 0;
    });
    EXPECT_TRUE(handlers);
    EXPECT_TRUE(enabledSave);
    EXPECT_EQ(caption, "commands.wav - at 100% *");
    EXPECT_TRUE(closed);
    EXPECT_EQ(windowsAfter, 0);
    EXPECT_TRUE(emptied);
}

// The track pane keeps its height while the window passes through sizes the
// user does not see: Close All restores each window before it closes it,
// and a score window maximised over the view restores the view behind it.
TEST_F(WaveViewProgram, TheTrackPaneKeepsItsHeightWhenTheDocumentIsOpenedAgainAndBehindAScore) {
    const fs::path wave = writeMelody(docs / "again.wav", 3.0, 120);
    int first = -1, reopened = -1, behindScore = -1, rowHeight = 0;
    QImage picture;
    run([&](MainFrame& frame) {
        frame.resize(1200, 900);
        ASSERT_TRUE(open(wave));
        first = waveViewLayout().trackPaneHeight;
        frame.sendCommand(40006);
        ASSERT_TRUE(serveUntil([&] { return waveWindowCount(frame) == 0; }, 5s));
        ASSERT_TRUE(open(wave));
        reopened = waveViewLayout().trackPaneHeight;
        rowHeight = waveViewLayout().trackRowHeight;
        picture = waveViewWindow()->grab().toImage();
        ASSERT_TRUE(frame.sendCommand(42118));
        ASSERT_EQ(frame.activeDocumentKind(), DocumentKind::Score);
        ASSERT_TRUE(frame.activateDocumentWindow(DocumentKind::Wave));
        QApplication::processEvents();
        behindScore = waveViewLayout().trackPaneHeight;
    });
    EXPECT_EQ(first, 384);
    EXPECT_EQ(reopened, first);
    EXPECT_EQ(behindScore, first);
    // A whole notation row fits the pane.
    EXPECT_GT(reopened, rowHeight);
    if (const char* shots = std::getenv("CX_SCREENSHOT_DIR"); shots && !picture.isNull())
        picture.save(QString::fromStdString((fs::path(shots) / "wave_view_reopened.png").string()));
}

// Edit > Undo and Redo while the wave view is active: an edit that saved its
// undo step is taken back and made again; with nothing left to undo the
// item is greyed.
TEST_F(WaveViewProgram, EditUndoAndRedoTakeBackAnEditOfTheTracks) {
    const fs::path wave = writeMelody(docs / "undo.wav", 4.0, 120);
    bool opened = false, undoEnabled = false, undoGreyedAfter = false, redoEnabled = false;
    float original = 0, moved = 0, afterUndo = 0, afterRedo = 0;
    std::uint32_t notes = 0, notesAfterUndo = 0;
    run([&](MainFrame& frame) {
        opened = open(wave);
        if (!opened) return;
        TrackRecord& t = currentTrackRecord();
        notes = t.noteCount;
        if (notes < 2) return;
        original = t.notes[0].soundEnd;
        // An edit as every editing command makes one: its step first.
        ChangedNoteList list;
        initChangeListWithNote(list, 0, 0);
        ASSERT_TRUE(saveUndoStep(list, false));
        t.notes[0].soundEnd = original - 0.1f;
        sortTrackNotes(false, -1, true, 0, false);
        markUndoStepDone();
        moved = currentTrackRecord().notes[0].soundEnd;
        frame.updateMenuStates();
        undoEnabled = frame.isCommandEnabled(57643, DocumentKind::Wave);
        frame.sendCommand(57643);
        afterUndo = currentTrackRecord().notes[0].soundEnd;
        notesAfterUndo = currentTrackRecord().noteCount;
        frame.updateMenuStates();
        undoGreyedAfter = !frame.isCommandEnabled(57643, DocumentKind::Wave);
        redoEnabled = frame.isCommandEnabled(57644, DocumentKind::Wave);
        frame.sendCommand(57644);
        afterRedo = currentTrackRecord().notes[0].soundEnd;
    });
    ASSERT_TRUE(opened);
    ASSERT_GE(notes, 2u);
    EXPECT_TRUE(undoEnabled);
    EXPECT_FLOAT_EQ(afterUndo, original);
    EXPECT_EQ(notesAfterUndo, notes);
    EXPECT_TRUE(undoGreyedAfter);
    EXPECT_TRUE(redoEnabled);
    EXPECT_FLOAT_EQ(afterRedo, moved);
}

// A snapshot of the window after a melody was opened shows the staff of the
// track's instrument (Diatonic layout) and the beat grid of its bars. With
// CX_SNAPSHOT_DIR set the snapshot is kept there as wave_view.png;
// CX_SNAPSHOT_WAVE opens that wave instead of the test's own melody.
TEST_F(WaveViewProgram, ASnapshotShowsTheStaffLinesAndTheBeatGrid) {
    const char* given = std::getenv("CX_SNAPSHOT_WAVE");
    const fs::path wave = given ? fs::path(given) : writeMelody(docs / "snapshot.wav", 8.0, 120);
    struct Row {
        int pitch, y;
    };
    std::vector<Row> staffRows;
    std::vector<std::pair<int, QRgb>> staffPixels;
    std::vector<std::tuple<int, std::uint32_t, QRgb>> beatPixels;
    QImage shot;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(wave));
        frame.sendCommand(42110);
        ASSERT_TRUE(serveUntil([] { return pitchLayoutValue() == kLayoutDiatonic; }, 5s));
        WaveViewWindow* window = waveViewWindow();
        WaveViewCanvas* canvas = window->canvas();
        // Bring the staff into the middle of the pitch pane with its bar (the
        // pane shows the axis below the level strip).
        canvas->repaint();
        const PaintFrame f = beginWaveViewPaint(canvas->clientRect());
        const std::vector<StaffPitchRow> rows = diatonicStaffRows(f);
        ASSERT_FALSE(rows.empty());
        const int middle = (rows.front().y + rows.back().y) / 2;
        canvas->paneBar(ViewPane::Pitch)->setValue(middle - f.axisTop -
                                                   pitchPanePage(canvas->clientRect().height()) / 2);
        canvas->repaint();
        shot = window->grab().toImage();
        if (const char* dir = std::getenv("CX_SNAPSHOT_DIR"))
            shot.save(QString::fromStdString((fs::path(dir) / "wave_view.png").string()));
        // Where the canvas lies in the window.
        const QPoint origin = canvas->mapTo(window, QPoint(0, 0));
        const int pitchScroll = waveViewLayout().pitchScrollPos;
        const PaintFrame now = beginWaveViewPaint(canvas->clientRect());
        const PitchPaneLines lines = computePitchPaneLines(now);
        // Staff lines: black across the axis, away from the beat lines.
        const int x = origin.x() + now.timeX0 + 40 - horzScrollPos();
        for (const StaffLineShape& s : lines.staffLines) {
            staffRows.push_back({s.pitch, s.y});
            const int y = origin.y() + s.y - pitchScroll;
            if (y >= 0 && y < shot.height()) staffPixels.emplace_back(s.pitch, shot.pixel(x, y));
        }
        // Beat lines: their colour between two staff lines of the lower
        // staff, where the melody draws no notes over them.
        ASSERT_GE(lines.staffLines.size(), 3u);
        const int between = (lines.staffLines[1].y + lines.staffLines[2].y) / 2;
        for (const PaneLine& l : lines.beatLines) {
            const int bx = origin.x() + l.x1 - horzScrollPos();
            const int by = origin.y() + between - pitchScroll;
            if (bx >= 0 && bx < shot.width() && by >= 0 && by < shot.height())
                beatPixels.emplace_back(l.x1, l.colour, shot.pixel(bx, by));
        }
    });
    // The track's instrument is the piano: the grand staff's ten lines.
    ASSERT_EQ(staffRows.size(), 10u);
    EXPECT_EQ(staffRows.front().pitch, 43);
    EXPECT_EQ(staffRows.back().pitch, 77);
    ASSERT_EQ(staffPixels.size(), 10u);
    for (const auto& [pitch, pixel] : staffPixels) EXPECT_EQ(pixel & 0xFFFFFF, 0u) << "staff line " << pitch;
    ASSERT_FALSE(beatPixels.empty());
    for (const auto& [x, colour, pixel] : beatPixels) EXPECT_EQ(pixel & 0xFFFFFF, colour) << "beat line at " << x;
}

// A melody of sine tones at 100 quarters a minute that starts with a
// one-beat pick-up 0.1 s into the file, then four bars (a half and two
// quarters; the third bar ends with a quarter rest) and a whole note.
fs::path writePickUpMelody(const fs::path& path) {
    constexpr unsigned kRate = 22050;
    constexpr double kBeat = 0.6;
    struct Played {
        int beat, beats, pitch;
    };
    std::vector<Played> melody = {{0, 1, 67}};
    static const int kPitches[] = {72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 72};
    int at = 1, k = 0;
    for (int bar = 0; bar < 4; ++bar) {
        for (const int beats : bar == 2 ? std::vector<int>{2, 1} : std::vector<int>{2, 1, 1}) {
            melody.push_back({at, beats, kPitches[k++ % 11]});
            at += beats;
        }
        if (bar == 2) ++at;
    }
    melody.push_back({at, 4, 72});
    const auto frames = static_cast<std::size_t>(((at + 4) * kBeat + 0.6) * kRate);
    std::vector<double> wave(frames, 0.0);
    for (const Played& n : melody) {
        const auto first = static_cast<std::size_t>((0.1 + n.beat * kBeat) * kRate);
        const double length = n.beats * kBeat * 0.9;
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69.0) / 12.0);
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * kRate) && first + i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double shape = std::min({1.0, t / 0.01, (length - t) / 0.01});
            wave[first + i] += 0.35 * shape * std::sin(2.0 * M_PI * f * t);
        }
    }
    std::vector<unsigned char> data;
    data.reserve(frames * 2);
    for (const double v : wave) test::appendU16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767.0)));
    const auto bytes = test::riffWave({test::chunkBytes("fmt ", test::pcmFormat(1, kRate, 16, 2)),
                                       test::chunkBytes("data", data)});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A melody with a one-beat pick-up opened from a wave file: the analysis
// lays bar 0 as the full bar before the first downbeat, which begins before
// the song. A note drawn with Ctrl in the rest of bar 3 leaves every barline
// where the analysis put it. With CX_SNAPSHOT_DIR set the wave window is
// kept there before and after the note (pickup_before.png,
// pickup_after.png) and the barlines are written to pickup_bars.txt;
// CX_PICKUP_WAVE opens that wave instead of the test's own melody.
TEST_F(WaveViewProgram, ANoteDrawnWithCtrlKeepsTheBarsOfAMelodyThatStartsWithAPickUp) {
    const char* given = std::getenv("CX_PICKUP_WAVE");
    const fs::path wave = given ? fs::path(given) : writePickUpMelody(docs / "pickup.wav");
    const char* shots = std::getenv("CX_SNAPSHOT_DIR");
    std::vector<float> before, after;
    std::uint32_t notesBefore = 0, notesAfter = 0;
    int tempoBefore = 0, tempoAfter = 0;
    double block = 0.0;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(wave));
        frame.sendCommand(42110);
        ASSERT_TRUE(serveUntil([] { return pitchLayoutValue() == kLayoutDiatonic; }, 5s));
        WaveViewWindow* window = waveViewWindow();
        WaveViewCanvas* canvas = window->canvas();
        const TrackRecord& t = currentTrackRecord();
        block = t.blockDuration;
        const auto barlines = [&] {
            std::vector<float> out{t.firstBarTime};
            for (std::uint32_t b = 0; b < t.barCount; ++b) out.push_back(t.barEndTimes[b]);
            return out;
        };
        before = barlines();
        notesBefore = t.noteCount;
        tempoBefore = songTempoBpm();
        ASSERT_GE(t.barCount, 4u);
        // The rest on the last beat of bar 3, at the melody's middle pitch,
        // brought into the view.
        const double bar = t.barEndTimes[3] - t.barEndTimes[2];
        const double time = t.barEndTimes[2] + 0.8 * bar;
        const int pitch = 72;
        canvas->repaint();
        canvas->horizontalBar()->setValue(static_cast<int>(timeToContentX(time)) - canvas->clientRect().width() / 2);
        {
            const ViewGeometryNow g = viewGeometryNow();
            const PaintFrame f = beginWaveViewPaint(canvas->clientRect());
            canvas->paneBar(ViewPane::Pitch)->setValue(pitchToY(pitch, g.key, g.k, g.axis) - f.axisTop -
                                                       pitchPanePage(canvas->clientRect().height()) / 2);
        }
        canvas->repaint();
        QApplication::processEvents();
        const auto save = [&](const char* name) {
            if (shots) window->grab().toImage().save(QString::fromStdString((fs::path(shots) / name).string()));
        };
        save("pickup_before.png");
        const ViewGeometryNow g = viewGeometryNow();
        const QPoint press(static_cast<int>(std::lround(timeToContentX(time))) - horzScrollPos(),
                           pitchToY(pitch, g.key, g.k, g.axis) - waveViewLayout().pitchScrollPos);
        ASSERT_TRUE(canvas->rect().contains(press));
        QTest::mouseMove(canvas, press);
        QTest::mousePress(canvas, Qt::LeftButton, Qt::ControlModifier, press);
        QTest::mouseMove(canvas, press + QPoint(12, 0));
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ControlModifier, press + QPoint(12, 0));
        QApplication::processEvents();
        canvas->repaint();
        after = barlines();
        notesAfter = t.noteCount;
        tempoAfter = songTempoBpm();
        save("pickup_after.png");
        if (shots) {
            std::ofstream out(fs::path(shots) / "pickup_bars.txt");
            out << "tempo " << tempoBefore << " -> " << tempoAfter << "\nnotes " << notesBefore << " -> " << notesAfter
                << "\n";
            for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i)
                out << (i == 0 ? "first bar" : "barline " + std::to_string(i - 1)) << ": "
                    << (i < before.size() ? before[i] : -1.0f) << " -> " << (i < after.size() ? after[i] : -1.0f)
                    << "\n";
        }
    });
    ASSERT_FALSE(before.empty());
    ASSERT_LT(before[0], 0.0f) << "the analysis found the pick-up: bar 0 begins before the song";
    EXPECT_EQ(notesAfter, notesBefore + 1) << "the note was drawn";
    EXPECT_EQ(tempoAfter, tempoBefore);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_FLOAT_EQ(after[0], before[0]);
    for (std::size_t i = 1; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], block) << "barline " << i - 1;
}

// A project of one track, written by the project writer.
fs::path writeProjectOfOneTrack(const fs::path& path) {
    resetTrackDocument();
    CXAddTrack(0, false, false);
    TrackRecord& t = trackRecord(0);
    t.blockCount = 160;
    t.blockDuration = 0.03125;
    t.barCount = 2;
    t.barEndTimes[0] = 2.0f;
    t.barEndTimes[1] = 4.0f;
    for (int j = 0; j < 4; ++j) {
        CXAddNote(0);
        NoteRecord& n = t.notes[j];
        n = NoteRecord{};
        n.start = n.soundStart = 0.5f * j;
        n.end = n.soundEnd = n.start + 0.4f;
        n.chordEntryCount = 1;
        n.chordEntries[0].frequency = 440.0f;
        n.chordEntries[0].pitch = 69;
        n.noteValueCount = -1;
        n.extraNoteValueCount = -1;
    }
    writeProjectFile(path, true, false, false);
    newTrackDocument(false, false);
    resetProjectDocument();
    return path;
}

// A type 1 Standard MIDI File: a conductor track (120 per minute, 4/4) and
// a track of eight quarter notes at 480 ticks to the quarter.
fs::path writeMidiMelody(const fs::path& path) {
    std::vector<std::uint8_t> notes;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t key = static_cast<std::uint8_t>(60 + (i * 2) % 12);
        for (std::uint8_t b : {std::uint8_t{0x00}, std::uint8_t{0x90}, key, std::uint8_t{100}, std::uint8_t{0x83},
                               std::uint8_t{0x60}, std::uint8_t{0x80}, key, std::uint8_t{0}})
            notes.push_back(b);
    }
    notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
    const std::vector<std::uint8_t> conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58,
                                                 0x04, 4,    2,    24,   8,    0x00, 0xFF, 0x2F, 0x00};
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0};
    const std::vector<std::uint8_t>* tracks[] = {&conductor, &notes};
    for (const std::vector<std::uint8_t>* track : tracks) {
        const auto n = static_cast<std::uint32_t>(track->size());
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(n >> shift));
        file.insert(file.end(), track->begin(), track->end());
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    return path;
}

TEST_F(WaveViewProgram, EveryKindOfTrackDocumentOpensIntoTheWindow) {
    const fs::path project = writeProjectOfOneTrack(docs / "song.qcx");
    const fs::path midi = writeMidiMelody(docs / "tune.mid");
    const fs::path wave = writeMelody(docs / "kinds.wav", 2.0, 120);
    const struct {
        const char* kind;
        fs::path path;
        std::string caption;
    } cases[] = {
        {"project", project, "song.qcx - at 100%"},
        {"MIDI file", midi, "tune.mid - at 100% *"},
        {"wave", wave, "kinds.wav - at 100% *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        int windows = -1;
        std::uint32_t tracks = 0;
        std::string caption;
        run([&](MainFrame& frame) {
            ASSERT_TRUE(open(c.path));
            windows = waveWindowCount(frame);
            tracks = trackDocument().trackCount;
            caption = waveViewWindow()->windowTitle().toStdString();
            // Opening the next document closes the window and makes it again.
            ASSERT_TRUE(open(c.path));
            windows = std::max(windows, waveWindowCount(frame));
        });
        EXPECT_EQ(windows, 1);
        EXPECT_GE(tracks, 1u);
        EXPECT_EQ(caption, c.caption);
        EXPECT_TRUE(bridge.texts().empty());
    }
}

TEST_F(WaveViewProgram, TheLaunchersPathOpensTheBundledExampleIntoTheWindow) {
    const fs::path demo = test::dataDir() / "demo" / "demo_melody.wav";
    ASSERT_TRUE(fs::exists(demo));
    bool launched = false, shown = false;
    int notes = 0;
    run([&](MainFrame& frame) {
        QProcess spawner;
        spawner.start(QString::fromStdString((binDir() / "cantorixon-spawner").string()),
                      {QString::fromStdString(demo.string())});
        launched = spawner.waitForStarted(60000) &&
                   serveUntil([&] { return spawner.state() == QProcess::NotRunning; }, 60s);
        shown = serveUntil([] { return waveViewWindow() && !isAudioInputBusy(); }, 60s) && waveWindowCount(frame) == 1;
        notes = static_cast<int>(currentTrackRecord().noteCount);
    });
    EXPECT_TRUE(launched);
    EXPECT_TRUE(shown);
    EXPECT_GT(notes, 0);
}

}  // namespace
}  // namespace cx
