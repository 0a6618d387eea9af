// The wave view's mouse and keys in the running program (offscreen), on a
// MIDI file of four notes (4/4 at 120 quarters a minute, bars of 2 s):
// drags with QTest's mouse (a note moved in time and in pitch, its ends
// stretched, a barline moved, a note made by a Ctrl-drag, a time range and
// a rectangle of notes selected, a drag past the window's edge that
// scrolls) each leave the document as the drag says, and one Undo gives it
// back; every key of the view's key table reaches its command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/app_settings.h"
#include "common/app_state.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "engine/groups/group_view_geometry.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "platform/disk_space.h"
#include "playback/playback_state.h"
#include "score/score_document.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/app/wave_view_program_fixture.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/edit_commands.h"
#include "trackview/editor_state.h"
#include "trackview/group_display.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo_ring.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"
#include "trackview/view_mouse.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/wave_view_geometry.h"
#include "trackview/wave_view_layout.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

// The notes of a track and its barlines, as text: what a drag changes and
// an Undo must give back.
std::string documentState() {
    // Two states count as equal when their texts match, so a test can compare the whole document
    // with one string and see a readable difference on failure. Selections, scroll position and
    // zoom are not in the text.
    std::ostringstream out;
    const TrackDocumentState& d = trackDocument();
    out << "tracks " << d.trackCount << "\n";
    for (std::uint32_t k = 0; k < d.trackCount; ++k) {
        const TrackRecord& t = trackRecord(k);
        char line[160];
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            const NoteRecord& n = t.notes[i];
            // Times are rounded to four decimals, so two documents whose times differ by less than
            // the last printed digit can still give the same text.
            std::snprintf(line, sizeof line, "note %.4f %.4f %.4f %.4f", n.start, n.end, n.soundStart, n.soundEnd);
            out << line;
            // The cast makes the stream print the pitch as a number whatever the width of its
            // type; a byte-sized integer would come out as a character.
            for (int e = 0; e < n.chordEntryCount; ++e) out << " " << int(n.chordEntries[e].pitch);
            out << "\n";
        }
        out << "first bar " << t.firstBarTime << " bars";
        // The barlines go through the stream's default format of six significant digits, unlike
        // the note times above.
        for (std::uint32_t b = 0; b < t.barCount; ++b) out << " " << t.barEndTimes[b];
        out << "\n";
    }
    return out.str();
}

// Compares only the first chord entry of each note and returns the first match in store order, or
// null when there is none. The pointer leads into the track's own notes, so the tests ask for it
// again after an edit and do not keep the old one.
const NoteRecord* noteWithPitch(int pitch) {
    const TrackRecord& t = currentTrackRecord();
    for (std::uint32_t i = 0; i < t.noteCount; ++i)
        if (t.notes[i].chordEntryCount > 0 && t.notes[i].chordEntries[0].pitch == pitch) return &t.notes[i];
    return nullptr;
}

// The tests share one song and a few helpers that turn musical places into mouse points. At half a
// second a beat the notes last 0 to 0.5 s, 1.0 to 1.5 s, 2.0 to 3.0 s and 4.0 to 4.5 s, so bar one
// holds C4 and E4, bar two G4 and bar three C5. Each pitch occurs once, which lets a note be found
// by its pitch.
class WaveViewDrags : public test::WaveViewProgramTest {
protected:
    // C4 for a beat, E4 on beat 3, G4 over beats 5 and 6, C5 on beat 9.
    void SetUp() override { prepare({{60, 0, 1}, {64, 2, 1}, {67, 4, 2}, {72, 8, 1}}); }

    // The client point of a time and a pitch.
    static QPoint at(double seconds, int pitch) {
        // Geometry, zoom and both scroll positions are read at each call, so a point is good only
        // until the view scrolls or zooms. Nothing is clamped: a time or pitch out of view gives a
        // point outside the visible area.
        const ViewGeometryNow g = viewGeometryNow();
        const int x = static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos();
        const int y = pitchToY(pitch, g.key, g.k, g.axis) - waveViewLayout().pitchScrollPos;
        return {x, y};
    }
    // The width of a duration, with no scroll offset, for use as a distance from a point. At 128
    // pixels a second, 0.5 s gives 64 and 0.25 s gives 32.
    static int pixelsOf(double seconds) {
        return static_cast<int>(std::lround(seconds * waveViewLayout().timeScale * horizontalZoom()));
    }

    // Press, a move past the drag distance, the moves of the path, release.
    static void dragAlong(QPoint from, const std::vector<QPoint>& path, Qt::KeyboardModifiers modifiers = {}) {
        // The path must hold at least one point, since its last one is also where the button is
        // released.
        QWidget* c = canvas();
        QTest::mouseMove(c, from);
        QTest::mousePress(c, Qt::LeftButton, modifiers, from);
        // Each point is sent as a move of its own, so the view sees the drag begin with a short
        // step before it gets to the far target.
        for (const QPoint& p : path) QTest::mouseMove(c, p);
        QTest::mouseRelease(c, Qt::LeftButton, modifiers, path.back());
        // Work that the release queued is done here, so the caller can read the finished document
        // at once.
        QApplication::processEvents();
    }

};

// Each drag changes what it should and nothing else it should not; one
// Undo gives the document back as it was before the drag.
TEST_F(WaveViewDrags, EachDragChangesTheDocumentAsItSaysAndOneUndoGivesItBack) {
    // What the notes were before a drag: start and end of the note of each
    // pitch, and the first barline.
    struct Before {
        // Keyed by the pitch of the first chord entry, with the sounding start and end as value;
        // two notes of one pitch would overwrite each other.
        std::map<int, std::pair<double, double>> notes;
        double barline = 0.0;
        std::uint32_t noteCount = 0;
    };
    // The drag and its check get the same Before, so targets and expectations are both reckoned
    // from the measured times and not from the nominal ones in the MIDI file.
    struct Case {
        const char* what;
        std::function<void(const Before&)> drag;
        std::function<void(const Before&)> check;
        // When false, the drag may only change a selection: the loop then demands an unchanged
        // document and sends no Undo.
        bool changesDocument = true;
    };
    // A time that was dragged may miss its target by up to one block of the track. Ends that a
    // drag has to leave alone are mostly checked against 1e-4 instead, which is much stricter.
    const auto near = [](double value, double expected) {
        return std::fabs(value - expected) <= currentTrackRecord().blockDuration + 1e-4;
    };
    // The map's at() throws when the pitch is missing, so a wrong pitch in a case stops it instead
    // of quietly adding a note at time zero.
    const auto start = [](const Before& b, int pitch) { return b.notes.at(pitch).first; };
    const auto end = [](const Before& b, int pitch) { return b.notes.at(pitch).second; };
    const std::vector<Case> cases = {
        {"a note moved right by a beat",
         [&](const Before& b) {
             // The press is in the middle of the note, away from its ends, where a drag would
             // stretch it. With G4 from 2.0 to 3.0 s that is 2.5 s, and 64 pixels to the right
             // should give 2.5 to 3.5 s.
             const QPoint p = at((start(b, 67) + end(b, 67)) / 2, 67);
             dragAlong(p, {p + QPoint(10, 0), p + QPoint(pixelsOf(0.5), 0)});
         },
         [&](const Before& b) {
             const NoteRecord* n = noteWithPitch(67);
             ASSERT_NE(n, nullptr);
             EXPECT_TRUE(near(n->soundStart, start(b, 67) + 0.5)) << n->soundStart;
             EXPECT_TRUE(near(n->soundEnd, end(b, 67) + 0.5)) << n->soundEnd;
         }},
        {"a note moved up a semitone (the pitch locks after 16 pixels up, then follows)",
         [&](const Before& b) {
             const double t = (start(b, 64) + end(b, 64)) / 2;
             const QPoint p = at(t, 64);
             // The first step of 8 pixels stays below the 16 of the lock and the second of 40 goes
             // beyond it; only then does the last point, on the row of pitch 65, decide the pitch.
             // The x never changes, so the times must stay as they were.
             dragAlong(p, {p + QPoint(0, -8), p + QPoint(0, -40), at(t, 65)});
         },
         [&](const Before& b) {
             // The old pitch must be gone as well, or a copied note would pass for a moved one.
             EXPECT_EQ(noteWithPitch(64), nullptr);
             const NoteRecord* n = noteWithPitch(65);
             ASSERT_NE(n, nullptr);
             EXPECT_NEAR(n->soundStart, start(b, 64), 1e-4);
             EXPECT_NEAR(n->soundEnd, end(b, 64), 1e-4);
         }},
        {"a note's end stretched by half a beat",
         [&](const Before& b) {
             // Two pixels inside the end, so that the press still falls on the note and is close
             // enough to take hold of its end.
             const QPoint p = at(end(b, 60), 60) - QPoint(2, 0);
             dragAlong(p, {p + QPoint(6, 0), p + QPoint(pixelsOf(0.25), 0)});
         },
         [&](const Before& b) {
             const NoteRecord* n = noteWithPitch(60);
             ASSERT_NE(n, nullptr);
             EXPECT_NEAR(n->soundStart, start(b, 60), 1e-4);
             EXPECT_TRUE(near(n->soundEnd, end(b, 60) + 0.25)) << n->soundEnd;
         }},
        {"a note's start moved half a beat earlier",
         [&](const Before& b) {
             // The mirror of the case before: two pixels inside the start, dragged to the left.
             // The end has to stay where it was.
             const QPoint p = at(start(b, 67), 67) + QPoint(2, 0);
             dragAlong(p, {p - QPoint(6, 0), p - QPoint(pixelsOf(0.25), 0)});
         },
         [&](const Before& b) {
             const NoteRecord* n = noteWithPitch(67);
             ASSERT_NE(n, nullptr);
             EXPECT_TRUE(near(n->soundStart, start(b, 67) - 0.25)) << n->soundStart;
             EXPECT_NEAR(n->soundEnd, end(b, 67), 1e-4);
         }},
        {"the first barline moved a quarter of a second later",
         [&](const Before& b) {
             // Pitch 50 is below every note of the song. G4 starts on this same barline, so a
             // press at its height could take the note's start instead of the bar.
             const QPoint p = at(b.barline, 50);
             dragAlong(p, {p + QPoint(6, 0), p + QPoint(pixelsOf(0.25), 0)});
         },
         [&](const Before& b) {
             EXPECT_TRUE(near(currentTrackRecord().barEndTimes[0], b.barline + 0.25))
                 << currentTrackRecord().barEndTimes[0];
         }},
        {"a Ctrl-drag on an empty place makes a note and drags its end",
         [&](const Before& b) {
             // Half a second after G4 is 3.5 s, in the gap before C5 at 4.0 s, and no other note
             // has pitch 62. The place is therefore empty, and the check can only find the new
             // note.
             const double t = end(b, 67) + 0.5;
             const QPoint p = at(t, 62);
             dragAlong(p, {p + QPoint(6, 0), at(t + 0.25, 62)}, Qt::ControlModifier);
         },
         [&](const Before& b) {
             const NoteRecord* n = noteWithPitch(62);
             ASSERT_NE(n, nullptr);
             EXPECT_TRUE(near(n->soundStart, end(b, 67) + 0.5)) << n->soundStart;
             // Made two blocks long at the press, its end then follows the pointer.
             EXPECT_TRUE(near(n->soundEnd, n->soundStart + 2 * currentTrackRecord().blockDuration + 0.25))
                 << n->soundEnd;
             // Exactly one more note: the drag after the press must lengthen the new note and not
             // add others.
             EXPECT_EQ(currentTrackRecord().noteCount, b.noteCount + 1);
         }},
        {"a band between the notes' rows selects time, not notes",
         [&](const Before& b) {
             // Pitch 48 is an octave below the lowest note, so the press hits none. The band runs
             // from 0.6 to 1.8 s, which takes in the whole of E4 and touches neither C4 nor G4.
             const QPoint p = at(end(b, 60) + 0.1, 48);
             dragAlong(p, {p + QPoint(10, 0), at(start(b, 67) - 0.2, 48)});
         },
         [&](const Before& b) {
             const TimeSelection& ts = editorState().timeSelection;
             EXPECT_TRUE(ts.active);
             // Only the cover is required: the selection may reach beyond E4 on either side but
             // may not cut into it.
             EXPECT_LE(ts.start, start(b, 64) + 1e-4);
             EXPECT_GE(ts.end, end(b, 64) - 1e-4);
         },
         false},
        {"a band along the current track's row selects time there",
         [&](const Before& b) {
             const ViewGeometryNow g = viewGeometryNow();
             // The y is measured down from the boundary of the track pane, past its header and 30
             // pixels into the rows. Of the points from at() only the x is used here, so their
             // pitch does not matter.
             const int y = g.boundaryY + waveViewLayout().trackPaneHeaderHeight + 30;
             const QPoint p(at(end(b, 60) + 0.1, 48).x(), y);
             dragAlong(p, {p + QPoint(10, 0), QPoint(at(start(b, 67) - 0.2, 48).x(), y)});
         },
         [&](const Before& b) {
             const TimeSelection& ts = editorState().timeSelection;
             EXPECT_TRUE(ts.active);
             EXPECT_TRUE(ts.rangeMode);
             EXPECT_NEAR(ts.start, end(b, 60) + 0.1, 0.05);
             // E4 is the one note within 0.6 to 1.8 s, so if notes are selected along with the
             // time, the first has to be that one.
             EXPECT_TRUE(editorState().noteSelection.empty() ||
                         currentTrackRecord().notes[editorState().noteSelection.front().note].chordEntries[0].pitch == 64);
         },
         false},
        {"a rectangle over two notes selects them and leaves no time selection",
         [&](const Before& b) {
             // The rectangle goes from 0.9 s at pitch 69 down to 3.2 s at pitch 62. It encloses E4
             // and G4, while C4 has ended by 0.5 s and C5 starts only at 4.0 s.
             dragAlong(at(start(b, 64) - 0.1, 69), {at(start(b, 64), 69), at(end(b, 67) + 0.2, 62)});
         },
         [&](const Before&) {
             EXPECT_FALSE(editorState().timeSelection.active);
             const TrackRecord& t = currentTrackRecord();
             std::vector<int> pitches;
             // An entry names a note by its index and one pitch within its chord, so both are
             // needed to look the pitch up.
             for (const NoteSelectionEntry& e : editorState().noteSelection)
                 pitches.push_back(t.notes[e.note].chordEntries[e.entry].pitch);
             EXPECT_EQ(pitches, (std::vector<int>{64, 67}));
         },
         false},
    };
    // A failed ASSERT inside this lambda leaves only the lambda, not the test; code after run() is
    // still reached.
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        frame.activateWindow();
        // 100 %: 128 pixels a second, the song in view.
        frame.sendCommand(42084);
        // The view is scrolled to the start and its range brought up to date for the new zoom
        // before any point is worked out from it.
        storeHorzScrollPos(0);
        updateHorzScrollRange();
        canvas()->repaint();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // All cases run on one opened song, so notes selected by the case before must not be
            // dragged along in this one.
            clearNoteSelection();
            // Taken anew for each case. The Undo at the end of a case restores the song for the
            // next one.
            const std::string before = documentState();
            Before b;
            const TrackRecord& t = currentTrackRecord();
            for (std::uint32_t i = 0; i < t.noteCount; ++i)
                b.notes[t.notes[i].chordEntries[0].pitch] = {t.notes[i].soundStart, t.notes[i].soundEnd};
            b.barline = t.barEndTimes[0];
            b.noteCount = t.noteCount;
            c.drag(b);
            // With the button up no drag may still be in progress, or the next press would start
            // from a stale mode.
            EXPECT_EQ(waveViewDrag().dragMode, 0);
            // A failed ASSERT in the check returns from the check alone, so the Undo below still
            // runs and the next case starts from a restored song.
            c.check(b);
            const std::string after = documentState();
            if (!c.changesDocument) {
                EXPECT_EQ(after, before);
                continue;
            }
            // Guards the Undo comparison below, which would prove nothing if the drag had changed
            // nothing.
            EXPECT_NE(after, before);
            // One key press only: a drag that had recorded two steps would leave the text
            // different from the one taken before it.
            QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
            QApplication::processEvents();
            EXPECT_EQ(documentState(), before);
        }
    });
}

// A note drag whose pointer goes past the right edge of the time axis
// scrolls the view in steps of 32 pixels and carries the note on.
TEST_F(WaveViewDrags, ANoteDragPastTheRightEdgeScrollsTheView) {
    // Both start values fail the checks at the end, so leaving the lambda early cannot pass for a
    // scroll.
    int scrolled = -1;
    double moved = 0.0;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        frame.activateWindow();
        // 1000 %: the song is wider than the window.
        frame.sendCommand(42075);
        // With the one above, the command is sent nine times in all.
        for (int i = 0; i < 8; ++i) frame.sendCommand(42075);
        storeHorzScrollPos(0);
        updateHorzScrollRange();
        canvas()->repaint();
        const ViewGeometryNow g = viewGeometryNow();
        const QPoint p = at(0.25, 60);
        // At this zoom the press point has to be inside the time axis, or the drag would not start
        // on the note.
        ASSERT_GT(p.x(), g.axisLeft);
        ASSERT_LT(p.x(), g.axisRight);
        const double before = noteWithPitch(60)->soundStart;
        const int scrollBefore = horzScrollPos();
        // The pointer first takes hold of the note inside the view, then goes 20 and 21 pixels
        // past the right edge. The two outside points differ, so the second is a real move too.
        dragAlong(p, {p + QPoint(20, 0), QPoint(g.axisRight + 20, p.y()), QPoint(g.axisRight + 21, p.y())});
        scrolled = horzScrollPos() - scrollBefore;
        moved = noteWithPitch(60)->soundStart - before;
    });
    EXPECT_GT(scrolled, 0);
    // The scroll has to be a whole number of steps: with steps of 32 pixels, 64 passes and 70 does
    // not.
    EXPECT_EQ(scrolled % kDragEdgeScrollPixels, 0);
    EXPECT_GT(moved, 0.0);
}

// The pitches of the selected chord entries, in selection order.
std::vector<int> selectedPitches() {
    // Reads the selection against the current track, since its entries are indexes into that
    // track's notes.
    std::vector<int> pitches;
    const TrackRecord& t = currentTrackRecord();
    for (const NoteSelectionEntry& e : editorState().noteSelection)
        pitches.push_back(t.notes[e.note].chordEntries[e.entry].pitch);
    return pitches;
}

std::vector<int> trackPitches() {
    // Lists the first chord entry of each note in store order. A pitch change keeps a note's place
    // in the list: raising E4 by an octave gives 60, 76, 67, 72, not a sorted row.
    std::vector<int> pitches;
    const TrackRecord& t = currentTrackRecord();
    for (std::uint32_t i = 0; i < t.noteCount; ++i) pitches.push_back(t.notes[i].chordEntries[0].pitch);
    return pitches;
}

// Replaces the selection; an empty list just clears it. Notes are selected in the order of the
// list, and a pitch that the track lacks is passed over without an error.
void selectPitches(const std::vector<int>& pitches) {
    clearNoteSelection();
    const TrackRecord& t = currentTrackRecord();
    for (int p : pitches)
        for (std::uint32_t i = 0; i < t.noteCount; ++i)
            if (t.notes[i].chordEntries[0].pitch == p)
                selectNoteEntry(currentTrackRecord(), static_cast<std::int32_t>(i), 0);
}

// Every key of the view's table, typed into the view, reaches its command:
// the selection moves and grows, pitches change by key, notes go and come
// back, playback stops, the current track changes.
TEST_F(WaveViewDrags, EveryKeyOfTheViewReachesItsCommand) {
    // A row starts from the freshly opened song with the given notes selected, types its keys in
    // order and is checked once after the last of them.
    struct Row {
        const char* what;
        std::vector<int> selected;  // before the keys
        std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
        std::function<void()> check;
    };
    using V = std::vector<int>;
    // A dialog that a key opens runs its own loop: it is noted and closed
    // from there.
    QString dialogSeen;
    QTimer closer;
    // With an interval of zero the timer fires on each turn of whichever event loop is running, a
    // dialog's own loop included. Without it the key press that opened a modal dialog would not
    // return.
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // The class name is kept merely as a sign that a dialog came up; the checks ask only
            // whether the text is empty.
            dialogSeen = QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        }
    });
    closer.start();
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    // The expected pitches follow from the bars: 60 and 64 share the first, 67 is alone in the
    // second and 72 in the third. So Ctrl+Right from 60 skips 64 and lands on 67, and
    // Ctrl+Shift+Right from 60 adds only 64.
    const std::vector<Row> rows = {
        {"Home selects the first note", {}, {{Qt::Key_Home, none}}, [] { EXPECT_EQ(selectedPitches(), V{60}); }},
        {"End selects the last note", {64}, {{Qt::Key_End, none}}, [] { EXPECT_EQ(selectedPitches(), V{72}); }},
        {"Right steps to the next note", {60}, {{Qt::Key_Right, none}}, [] { EXPECT_EQ(selectedPitches(), V{64}); }},
        {"Tab steps to the next note", {64}, {{Qt::Key_Tab, none}}, [] { EXPECT_EQ(selectedPitches(), V{67}); }},
        {"Right without a selection takes the first note", {}, {{Qt::Key_Right, none}},
         [] { EXPECT_EQ(selectedPitches(), V{60}); }},
        {"Left steps to the previous note", {67}, {{Qt::Key_Left, none}}, [] { EXPECT_EQ(selectedPitches(), V{64}); }},
        {"Shift+Tab steps to the previous note", {64}, {{Qt::Key_Backtab, shift}},
         [] { EXPECT_EQ(selectedPitches(), V{60}); }},
        {"Ctrl+Right steps to the first note of the next bar", {60}, {{Qt::Key_Right, ctrl}},
         [] { EXPECT_EQ(selectedPitches(), V{67}); }},
        {"Ctrl+Left steps back a bar", {72}, {{Qt::Key_Left, ctrl}},
         [] {
             // Only the direction is fixed here. The pitches rise with time in this song, so a
             // pitch below 72 means an earlier note.
             ASSERT_EQ(selectedPitches().size(), 1u);
             EXPECT_LT(selectedPitches()[0], 72);
         }},
        {"Shift+Right adds the next note", {60}, {{Qt::Key_Right, shift}},
         [] { EXPECT_EQ(selectedPitches(), (V{60, 64})); }},
        {"Shift+Left adds the previous note", {67}, {{Qt::Key_Left, shift}},
         [] { EXPECT_EQ(selectedPitches(), (V{64, 67})); }},
        {"Ctrl+Shift+Right adds the rest of the bar", {60}, {{Qt::Key_Right, ctrl | shift}},
         [] { EXPECT_EQ(selectedPitches(), (V{60, 64})); }},
        {"Ctrl+Shift+Left without a selection selects the last note's bar", {}, {{Qt::Key_Left, ctrl | shift}},
         [] { EXPECT_EQ(selectedPitches(), V{72}); }},
        {"Up raises a semitone", {64}, {{Qt::Key_Up, none}}, [] { EXPECT_EQ(trackPitches(), (V{60, 65, 67, 72})); }},
        {"Down lowers a semitone", {64}, {{Qt::Key_Down, none}},
         [] { EXPECT_EQ(trackPitches(), (V{60, 63, 67, 72})); }},
        {"Ctrl+Up raises an octave", {64}, {{Qt::Key_Up, ctrl}},
         [] { EXPECT_EQ(trackPitches(), (V{60, 76, 67, 72})); }},
        {"Ctrl+Down lowers an octave", {64}, {{Qt::Key_Down, ctrl}},
         [] { EXPECT_EQ(trackPitches(), (V{60, 52, 67, 72})); }},
        {"a letter sets the pitch by name", {64}, {{Qt::Key_D, none}},
         [] { EXPECT_EQ(trackPitches()[1] % 12, 2); }},
        {"Delete deletes the selected note", {64}, {{Qt::Key_Delete, none}},
         [] { EXPECT_EQ(trackPitches(), (V{60, 67, 72})); }},
        {"Backspace deletes and selects the note before", {67}, {{Qt::Key_Backspace, none}},
         [] {
             EXPECT_EQ(trackPitches(), (V{60, 64, 72}));
             EXPECT_EQ(selectedPitches(), V{64});
         }},
        {"Ctrl+A selects every note", {}, {{Qt::Key_A, ctrl}},
         [] { EXPECT_EQ(selectedPitches(), (V{60, 64, 67, 72})); }},
        {"Esc deselects", {60, 64}, {{Qt::Key_Escape, none}}, [] { EXPECT_TRUE(selectedPitches().empty()); }},
        {"Ctrl+X cuts the note", {64}, {{Qt::Key_X, ctrl}}, [] { EXPECT_EQ(trackPitches(), (V{60, 67, 72})); }},
        {"Ctrl+C copies, Ctrl+V with no target waits for a click", {64},
         {{Qt::Key_C, ctrl}, {Qt::Key_Escape, none}, {Qt::Key_V, ctrl}},
         [] { EXPECT_NE(waveEditState().pastePending, 0); }},
        {"Ctrl+Z undoes a delete and Ctrl+Y redoes it", {64},
         {{Qt::Key_Delete, none}, {Qt::Key_Z, ctrl}},
         [] {
             // The keys of the row end with the Undo, whose result has to be seen before Ctrl+Y
             // changes it; the redo is therefore typed from within the check.
             EXPECT_EQ(trackPitches(), (V{60, 64, 67, 72}));
             QTest::keyClick(waveViewWindow()->canvas(), Qt::Key_Y, Qt::ControlModifier);
             EXPECT_EQ(trackPitches(), (V{60, 67, 72}));
         }},
        {"Enter moves the selected notes to a new track, Alt+Up and Alt+Down step between tracks", {64},
         {{Qt::Key_Return, none}, {Qt::Key_Up, alt}},
         [] {
             // The track pitches are those of the current track, so the same call shows the first
             // track without E4 here and, after Alt+Down, the new track with E4 alone.
             EXPECT_EQ(trackDocument().trackCount, 2u);
             EXPECT_EQ(trackDocument().currentTrack, 0u);
             EXPECT_EQ(trackPitches(), (V{60, 67, 72}));
             QTest::keyClick(waveViewWindow()->canvas(), Qt::Key_Down, Qt::AltModifier);
             EXPECT_EQ(trackDocument().currentTrack, 1u);
             EXPECT_EQ(trackPitches(), V{64});
         }},
        {"S stops what P started", {}, {{Qt::Key_P, none}, {Qt::Key_S, none}},
         [] { EXPECT_FALSE(isPlaybackActive(false)); }},
        {"T opens the time-signature dialog", {}, {{Qt::Key_T, none}},
         [&] { EXPECT_FALSE(dialogSeen.isEmpty()); }},
        {"Alt+B opens the dialog of the bars to create", {}, {{Qt::Key_B, alt}},
         [&] { EXPECT_FALSE(dialogSeen.isEmpty()); }},
        {"K shows the Composition menu", {}, {{Qt::Key_K, none}},
         [] {
             // The menu is closed at the end, as an open popup would take the keys of a later row.
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             ASSERT_NE(menu, nullptr);
             EXPECT_EQ(menu->title(), QStringLiteral("&Composition"));
             menu->close();
         }},
    };
    run([&](MainFrame& frame) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            // The song is opened again for each row, so edits, added tracks and selections do not
            // carry over. A failure here ends the remaining rows too.
            ASSERT_TRUE(open());
            frame.activateWindow();
            // The paste row leaves a paste waiting for a click; that state must not reach the next
            // row.
            resetWaveEditState();
            // Emptied for each row, so a dialog seen earlier cannot satisfy a later check.
            dialogSeen.clear();
            ASSERT_EQ(trackPitches(), (V{60, 64, 67, 72}));
            selectPitches(row.selected);
            // The keys are meant for the view itself, so it gets the focus back before each row,
            // whatever the last dialog or menu left behind.
            canvas()->setFocus();
            for (const auto& [key, modifiers] : row.keys) {
                QTest::keyClick(canvas(), static_cast<Qt::Key>(key), modifiers);
                QApplication::processEvents();
            }
            row.check();
        }
    });
}

// Pictures of the window: a note dragged up a semitone and a beat later is
// drawn at its new place and no longer at its old one; a rubber band held
// over notes is drawn while the button is down. Saved under screenshots/.
TEST_F(WaveViewDrags, ADraggedNoteAndARubberBandShowInTheWindow) {
    // The folder is made under the directory the test is started from; one that exists already is
    // no error.
    const fs::path folder = fs::current_path() / "screenshots";
    fs::create_directories(folder);
    // Filled inside the run and compared after it, when the window is no longer needed.
    QImage moved, band;
    QPoint oldPlace, newPlace, emptyPlace, bandInside;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        frame.activateWindow();
        frame.sendCommand(42084);
        storeHorzScrollPos(0);
        updateHorzScrollRange();
        canvas()->repaint();
        const NoteRecord* n = noteWithPitch(64);
        ASSERT_NE(n, nullptr);
        const double s0 = n->soundStart, e0 = n->soundEnd;
        const double middle = (s0 + e0) / 2;
        // Up a semitone, then a beat later.
        QPoint p = at(middle, 64);
        // The pitch and the time are changed by two separate drags, one straight up and one
        // straight to the right. The start point is worked out again in between because the note
        // then lies on the row of pitch 65.
        dragAlong(p, {p + QPoint(0, -8), p + QPoint(0, -40), at(middle, 65)});
        p = at(middle, 65);
        dragAlong(p, {p + QPoint(8, 0), p + QPoint(20, 0), p + QPoint(pixelsOf(0.5), 0)});
        ASSERT_NE(noteWithPitch(65), nullptr);
        EXPECT_NEAR(noteWithPitch(65)->soundStart, s0 + 0.5, currentTrackRecord().blockDuration + 1e-4);
        // Selection and pointer could colour the note or its surroundings, so the one is cleared
        // and the other moved to the corner before the picture is taken.
        clearNoteSelection();
        QTest::mouseMove(canvas(), QPoint(5, 5));
        canvas()->repaint();
        moved = canvas()->grab().toImage();
        moved.save(QString::fromStdString((folder / "wave-view-note-dragged.png").string()));
        // With E4 at 1.0 to 1.5 s the middle is 1.25 s. The old place is then 1.25 s at pitch 64,
        // the new one 1.75 s at 65, and the empty one 1.25 s at 65, which the note covered only
        // between the two drags.
        oldPlace = at(middle, 64);
        newPlace = at(middle + 0.5, 65);
        emptyPlace = at(middle, 65);
        // A band held from before the first note to past the third.
        const QPoint from = at(0.2, 70);
        // The band goes from 0.2 s at pitch 70 to 2.75 s at pitch 58, given the same middle of
        // 1.25 s.
        const QPoint to = at(middle + 1.5, 58);
        QTest::mouseMove(canvas(), from);
        QTest::mousePress(canvas(), Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas(), from + QPoint(10, 10));
        QTest::mouseMove(canvas(), to);
        // Painted and grabbed before the release, since the band exists only while the button is
        // down.
        canvas()->repaint();
        band = canvas()->grab().toImage();
        band.save(QString::fromStdString((folder / "wave-view-rubber-band.png").string()));
        bandInside = (from + to) / 2;
        // The release ends the drag, so the run does not finish with a button held.
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
    });
    // A failed ASSERT in the lambda does not stop the test, so a picture that was never taken is
    // caught here.
    ASSERT_FALSE(moved.isNull());
    // The grab is of the canvas in device pixels of ratio 1 offscreen.
    const auto colour = [](const QImage& image, QPoint p) { return image.pixelColor(p).rgb() & 0xFFFFFF; };
    EXPECT_NE(colour(moved, newPlace), colour(moved, emptyPlace)) << "the note at its new place";
    EXPECT_EQ(colour(moved, oldPlace), colour(moved, emptyPlace)) << "nothing at its old place";
    ASSERT_FALSE(band.isNull());
    // Scroll and zoom are the same in both pictures, so the same point can be compared with and
    // without the band.
    EXPECT_NE(colour(band, bandInside), colour(moved, bandInside)) << "the band tints what it covers";
}

// A right press shows the wave view's Notes menu over the notes and its
// Composition menu over the track pane, whose row it selects first.
TEST_F(WaveViewDrags, ARightPressShowsTheNotesOrTheCompositionMenu) {
    QString overNotes, overRows;
    bool rowSelected = false;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        frame.activateWindow();
        // Returns the title of the open popup and closes it, so that the next click goes to the
        // canvas and not to the menu. With no popup the title is empty and the comparison at the
        // end fails.
        const auto popupTitle = [] {
            QApplication::processEvents();
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            const QString title = menu ? menu->title() : QString();
            if (menu) menu->close();
            return title;
        };
        // At 0.7 s and pitch 48 there is no note: C4 has ended, E4 has not begun and the row is
        // below them all.
        QTest::mouseClick(canvas(), Qt::RightButton, {}, at(0.7, 48));
        overNotes = popupTitle();
        const ViewGeometryNow g = viewGeometryNow();
        // Cleared first, so that a selected row afterwards can only come from the press.
        trackDocument().trackSelected[0] = 0;
        QTest::mouseClick(canvas(), Qt::RightButton, {},
                          QPoint(g.axisLeft + 50, g.boundaryY + waveViewLayout().trackPaneHeaderHeight + 20));
        overRows = popupTitle();
        rowSelected = trackDocument().trackSelected[0] != 0;
    });
    EXPECT_EQ(overNotes, QStringLiteral("&Notes"));
    EXPECT_EQ(overRows, QStringLiteral("&Composition"));
    EXPECT_TRUE(rowSelected);
}

// The first track chosen again with the group engine on shows its traced
// groups in place of the left panels; a click on a contour selects that
// group, which is drawn in red.
TEST_F(WaveViewDrags, TheFirstTracksGroupsAreShownAndPickedByAClick) {
    QImage shot;
    QPoint picked, other;
    std::vector<bool> selected;
    // Starts at -1 because the expected width is 0; a start at zero would pass even if the value
    // were never read.
    int headerWidth = -1;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        frame.activateWindow();
        storeHorzScrollPos(0);
        // The groups the engine traced under the four notes.
        TrackRecord& t = currentTrackRecord();
        // Written as a negation so that zero, a negative step and NaN are all replaced. The step
        // is a divisor further down, where a frequency becomes a bin.
        if (!(t.binStep > 0.0f)) {
            t.binBaseFrequency = 0.0f;
            t.binStep = 2.692f;
        }
        const double block = t.blockDuration;
        for (const auto& [start, end, hz] : std::vector<std::tuple<double, double, float>>{
                 {0.0, 0.5, 261.6f}, {1.0, 1.5, 329.6f}, {2.0, 3.0, 392.0f}, {4.0, 4.5, 523.3f}}) {
            HarmonicGroup g;
            // Frames are counted in blocks of the track and the end frame is exclusive, so end
            // minus start is the number of frames used for both the harmonics and the fundamental.
            g.startFrame = static_cast<std::int32_t>(std::lround(start / block));
            g.endFrame = static_cast<std::int32_t>(std::lround(end / block));
            ASSERT_TRUE(allocateSongHarmonics(g, 1, static_cast<std::uint32_t>(g.endFrame - g.startFrame)));
            g.harmonicCount = 1;
            g.harmonics[0]->number = 1;
            // The same frequency in every frame makes the contour a level line, so a point on it
            // needs only a time within the group and its frequency.
            g.fundamental.assign(static_cast<std::size_t>(g.endFrame - g.startFrame), hz);
            harmonicGroupLists().songGroups.push_back(std::move(g));
        }
        // The lists are filled before the track is chosen, so the groups are already there when
        // the view turns to them.
        ASSERT_TRUE(selectTrack(0, false));
        updateHorzScrollRange();
        canvas()->repaint();
        headerWidth = leftHeaderWidth();
        const auto onContour = [&](double seconds, float hz) {
            // The group display is placed for the present geometry before a bin is turned into a
            // y. With a base of 0 and a step of 2.692, 392 Hz is bin 145.6, and less the half bin
            // 145.1.
            placeGroupDisplay(viewGeometryNow());
            const int x = static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos();
            return QPoint(x, binToViewY((hz - t.binBaseFrequency) / t.binStep - 0.5f));
        };
        // 2.5 s is the middle of the third group and 1.25 s the middle of the second.
        picked = onContour(2.5, 392.0f);
        other = onContour(1.25, 329.6f);
        QTest::mouseMove(canvas(), picked);
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, picked);
        QApplication::processEvents();
        // One flag for each group in list order, read before the list is emptied below.
        for (const HarmonicGroup& g : harmonicGroupLists().songGroups) selected.push_back(groupHasSelection(&g));
        QTest::mouseMove(canvas(), QPoint(5, 5));
        canvas()->repaint();
        shot = canvas()->grab().toImage();
        // The picture is written only when the variable is set; the checks use the image in memory
        // either way.
        if (const char* folder = std::getenv("CX_SCREENSHOT_DIR"))
            shot.save(QString::fromStdString((fs::path(folder) / "wave-view-group-display.png").string()));
        // The lists are shared program state, so the groups made here are taken out before the run
        // ends.
        harmonicGroupLists().songGroups.clear();
    });
    // A width of zero means that the left panels have given up their place.
    EXPECT_EQ(headerWidth, 0);
    // Only the third group, the one at 392 Hz, may be selected: the click must not take its
    // neighbours along.
    EXPECT_EQ(selected, (std::vector<bool>{false, false, true, false}));
    ASSERT_FALSE(shot.isNull());
    const auto colour = [&](QPoint p) { return shot.pixelColor(p).rgb() & 0xFFFFFF; };
    // The clicked point lies on the contour itself, so its pixel shows the line's colour and not
    // the background.
    EXPECT_EQ(colour(picked), 0xFF0000u) << "the picked group in red";
    EXPECT_EQ(colour(other), 0x0000C0u) << "another group in its own colour";
}

}  // namespace
}  // namespace cx
