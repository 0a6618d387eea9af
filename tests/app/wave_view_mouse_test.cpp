// The wave view's pointer logic without a window, on the program's road
// composition: the edge zones of short and long notes, edges shared by
// touching notes a semitone apart (and not a whole tone apart), the
// 16-pixel rule that commits a note drag to time or pitch, the divider that
// collapses the track pane, and Esc during a drag.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <functional>
#include <string>

#include "common/ui_state.h"
#include "interface/press_hold.h"
#include "tests/app/track_editor_fixture.h"
#include "tests/trackview/view_fixture.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_store.h"
#include "engine/groups/group_view_geometry.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/instruments/training_window.h"
#include "engine/percussion/percussion_events.h"
#include "trackdoc/percussion_event.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_reanalysis.h"
#include "trackview/edit_commands.h"
#include "trackview/editor_state.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/chord_entries.h"
#include "trackview/group_display.h"
#include "trackview/track_commands.h"
#include "trackview/note_order.h"
#include "trackview/scroll_zoom.h"
#include "trackview/view_mouse.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/wave_view_layout.h"

namespace cx::test {
namespace {

struct ClientPoint {
    int x = 0;
    int y = 0;
};

class HeldKeys : public UiStateProvider {
public:
    bool alt = false, shift = false, ctrl = false;
    bool isKeyDown(int key) override {
        return (key == kKeyAlt && alt) || (key == kKeyShift && shift) || (key == kKeyControl && ctrl);
    }
    bool isEscapePressed() override { return false; }
    void setCursor(CursorShape) override {}
    void beep() override {}
    void setStatusBarText(const std::string&) override {}
};

class WaveViewMouse : public TrackEditorFixture {
protected:
    void SetUp() override {
        TrackEditorFixture::SetUp();
        buildDocument();
        resetWaveViewMouse();
        resetPressHold();
        setUiStateProvider(&keys);
        // 64 pixels a second: a block is 2 pixels.
        waveViewLayout().timeScale = 32.0f;
        storeHorizontalZoom(2.0f);
        setWaveViewPort(&port);
        updateHorzScrollRange();
        updateVertScrollBars(false);
        const ViewGeometryNow g = viewGeometryNow();
        waveViewLayout().pitchScrollPos = pitchToY(57, g.key, g.k, g.axis) - 200;
    }
    void TearDown() override {
        setUiStateProvider(nullptr);
        setWaveViewPort(nullptr);
        resetWaveViewMouse();
        resetPressHold();
        TrackEditorFixture::TearDown();
    }

    // The client point of a time and a pitch.
    static ClientPoint at(double seconds, int pitch) {
        const ViewGeometryNow g = viewGeometryNow();
        return {static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos(),
                pitchToY(pitch, g.key, g.k, g.axis) - waveViewLayout().pitchScrollPos};
    }
    static void hoverAt(ClientPoint p) { waveViewMouseMove(p.x + horzScrollPos(), p.y); }
    // A press, the drag start and the steps at each point, and the release.
    static void press(ClientPoint p) {
        waveViewMouseDown(p.x, p.y, kLeftPressCode);
        waveViewMouseDown(p.x, p.y, kDragStartCode);
    }
    static void stepTo(ClientPoint p) {
        waveViewLayout().mouseX = p.x;
        waveViewLayout().mouseY = p.y;
        dragWaveViewItem();
    }
    static void release() {
        finishWaveViewDrag();
        clearWaveViewDragFlags();
    }

    HeldKeys keys;
    FakeViewPort port;
};

TEST_F(WaveViewMouse, EdgeZonesAreAThirdOfTheNoteBetweenOneAndSevenPixels) {
    // A note of one block: 2 pixels.
    const std::uint32_t tiny = addNote(0, 3.75f, 3.75f + static_cast<float>(kBlock), 1);
    (void)tiny;
    sortTrackNotes(false, 0, false, 0, false);
    struct Row {
        const char* what;
        double seconds;
        int pixels;  // from that time
        int pitch;
        bool start, end;
    };
    const double px = 1.0 / 64.0;
    const Row rows[] = {
        // The pointer's time is that of the right side of its pixel.
        {"long note, 6 px after its start", 4.0, 5, 57, true, false},
        {"long note, 8 px after its start", 4.0, 7, 57, false, false},
        {"long note, 6 px before its end", 6.0, -7, 57, false, true},
        {"long note, 8 px before its end", 6.0, -9, 57, false, false},
        {"two-pixel note, its first pixel", 3.75, -1, 57, true, false},
        {"two-pixel note, its second pixel", 3.75, 0, 57, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        hoverAt(at(r.seconds + r.pixels * px + px / 4, r.pitch));
        ASSERT_GE(waveViewHover().hoverNote, 0);
        EXPECT_EQ(waveViewHover().nearStartEdge, r.start);
        EXPECT_EQ(waveViewHover().nearEndEdge, r.end);
    }
}

TEST_F(WaveViewMouse, TouchingNotesASemitoneApartShareTheirEdgeAndKeepTheirLengths) {
    // Notes 0 (0.5-1.0) and 1 (1.0-2.0) touch; their first entries: 57 and 57.
    for (const bool wholeTone : {false, true}) {
        SCOPED_TRACE(wholeTone ? "a whole tone apart" : "a semitone apart");
        TrackRecord& t = currentTrackRecord();
        t.notes[0].chordEntries[0].pitch = 56;
        t.notes[0].chordEntries[0].frequency = 207.65f;
        t.notes[1].chordEntries[0].pitch = wholeTone ? 59 : 57;
        hoverAt(at(1.0 + 0.25 / 64.0, wholeTone ? 59 : 57));
        EXPECT_EQ(waveViewHover().edgeJoined, !wholeTone);
        EXPECT_EQ(waveViewHoverCursor(), wholeTone ? ViewCursor::Move : ViewCursor::JoinedEdge);
    }
    // Dragged far left, the shared edge stops 1.5 blocks after the
    // neighbour's start; both notes keep the edge between them.
    currentTrackRecord().notes[1].chordEntries[0].pitch = 57;
    const ClientPoint p = at(1.0 + 0.25 / 64.0, 57);
    hoverAt(p);
    press(p);
    ASSERT_EQ(waveViewDrag().dragMode, kDragStart);
    stepTo({p.x - 200, p.y});
    const TrackRecord& t = currentTrackRecord();
    EXPECT_NEAR(t.notes[1].soundStart, 0.5 + 1.5 * kBlock, kBlock / 2 + 1e-4);
    EXPECT_FLOAT_EQ(t.notes[0].soundEnd, t.notes[1].soundStart);
    release();
}

TEST_F(WaveViewMouse, ANoteDragCommitsToTimeAfterSeventeenPixelsOrToPitchWithAlt) {
    // Note 2: 2.5-3.5 s at 57.
    const ClientPoint p = at(3.0, 57);
    hoverAt(p);
    press(p);
    ASSERT_EQ(waveViewDrag().dragMode, kDragNoteMove);
    stepTo({p.x + 16, p.y});
    EXPECT_FALSE(waveViewDrag().timeAxisLocked);
    EXPECT_FALSE(waveViewDrag().pitchAxisLocked);
    EXPECT_FLOAT_EQ(currentTrackRecord().notes[2].soundStart, 2.5f);
    stepTo({p.x + 17, p.y});
    EXPECT_TRUE(waveViewDrag().timeAxisLocked);
    const float moved = currentTrackRecord().notes[2].soundStart;
    EXPECT_GT(moved, 2.5f);
    // Up by an octave changes nothing now.
    stepTo(at(3.0 + 17 / 64.0, 69));
    EXPECT_EQ(currentTrackRecord().notes[2].chordEntries[0].pitch, 57);
    release();

    // With Alt the drag takes the pitch at once, and the exact frequency.
    keys.alt = true;
    const ClientPoint q = at(3.0, 57);
    hoverAt(q);
    press(q);
    stepTo({q.x + 2, q.y - 3});
    EXPECT_TRUE(waveViewDrag().pitchAxisLocked);
    const ChordEntry& e = currentTrackRecord().notes[2].chordEntries[0];
    EXPECT_NE(e.frequency, pitchToFrequency(e.pitch, 440.0f));
    release();
}

TEST_F(WaveViewMouse, TheDividerDraggedLowCollapsesTheTrackPane) {
    const ViewGeometryNow g = viewGeometryNow();
    const ClientPoint divider{g.axisLeft + 100, g.boundaryY + 2};
    hoverAt(divider);
    ASSERT_TRUE(waveViewHover().overDivider);
    press(divider);
    ASSERT_EQ(waveViewDrag().dragMode, kDragDivider);
    stepTo({divider.x, g.trackBottom - 100});
    EXPECT_EQ(waveViewLayout().trackPaneHeight, 100);
    stepTo({divider.x, g.trackBottom - 63});
    EXPECT_EQ(waveViewLayout().trackPaneHeight, waveViewLayout().trackPaneHeaderHeight);
    release();
}

TEST_F(WaveViewMouse, EscDuringANoteDragPutsItBackAndRedoBringsTheDragBack) {
    const ClientPoint p = at(3.0, 57);
    hoverAt(p);
    press(p);
    stepTo({p.x + 64, p.y});
    const float dragged = currentTrackRecord().notes[2].soundStart;
    ASSERT_GT(dragged, 2.5f);
    waveViewKeyCommand(27);
    EXPECT_EQ(waveViewDrag().dragMode, 0);
    EXPECT_FLOAT_EQ(currentTrackRecord().notes[2].soundStart, 2.5f);
    ASSERT_TRUE(canRedo());
    redoEdit();
    EXPECT_GE(noteStartingAt(0, dragged), 0);
    EXPECT_LT(noteStartingAt(0, 2.5f), 0);
}

// A track row dragged by its header to another slot takes its notes there;
// dropped on its own slot or just below it, nothing changes.
TEST_F(WaveViewMouse, ATrackRowDraggedByItsHeaderMovesTheTrack) {
    struct Row {
        const char* where;
        int boundary;  // the slot boundary the pointer ends nearest
        std::vector<std::uint32_t> notesAfter;
        std::uint32_t currentAfter;
    };
    const Row rows[] = {
        {"below the last row", 2, {2, 4}, 1},
        {"just below its own row", 1, {4, 2}, 0},
        {"on its own row", 0, {4, 2}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.where);
        const ViewGeometryNow g = viewGeometryNow();
        const int rowsTop = g.boundaryY + waveViewLayout().trackPaneHeaderHeight - trackRowsScrollPos();
        const ClientPoint header{g.axisLeft / 2, rowsTop + trackRowHeight(0) / 2};
        const int boundaryY = r.boundary < 2 ? rowsTop + trackRowTop(static_cast<std::uint32_t>(r.boundary))
                                             : rowsTop + trackRowTop(1) + trackRowHeight(1);
        hoverAt(header);
        ASSERT_TRUE(waveViewHover().overHeaderColumn);
        press(header);
        ASSERT_EQ(waveViewDrag().dragMode, kDragTrackRow);
        stepTo({header.x, boundaryY - 2});
        EXPECT_EQ(waveViewDrag().dragTargetTrack, r.boundary);
        // The rows drawn around the dragged one make way for it; the pointer
        // moved on by a pixel still names the same boundary.
        stepTo({header.x, boundaryY - 3});
        EXPECT_EQ(waveViewDrag().dragTargetTrack, r.boundary);
        release();
        EXPECT_EQ(trackRecord(0).noteCount, r.notesAfter[0]);
        EXPECT_EQ(trackRecord(1).noteCount, r.notesAfter[1]);
        EXPECT_EQ(trackDocument().currentTrack, r.currentAfter);
        // Back to the start for the next row.
        if (r.notesAfter[0] != 4) std::swap(trackDocument().trackTable[0], trackDocument().trackTable[1]);
        trackDocument().currentTrack = 0;
    }
}

// The read-out names what lies under the pointer, and the cursor follows.
TEST_F(WaveViewMouse, TheReadOutAndTheCursorNameWhatLiesUnderThePointer) {
    const ViewGeometryNow g = viewGeometryNow();
    const int rowsTop = g.boundaryY + waveViewLayout().trackPaneHeaderHeight - trackRowsScrollPos();
    struct Row {
        const char* what;
        ClientPoint at;
        std::string label, first;
        ViewCursor cursor;
    };
    const Row rows[] = {
        {"a note's body", at(3.0, 57), "NOTE", "0:02.50", ViewCursor::Standard},
        {"a barline", at(2.0, 40), "BARLINE", "0:02.00", ViewCursor::Move},
        {"the first bar's start", at(0.0, 40), "SCORE START", "0:00.00", ViewCursor::Move},
        // The pointer's time is that of the right side of its pixel.
        {"the empty note area", at(3.75 - 1.0 / 64.0, 40), "PERFORMANCE", "0:03.75", ViewCursor::Text},
        {"the divider", {g.axisLeft + 40, g.boundaryY + 1}, "WINDOW DIVIDER", "", ViewCursor::Standard},
        {"a row's header", {g.axisLeft / 2, rowsTop + 10}, "TRACK SELECTOR", "Track 1", ViewCursor::TrackHeader},
        {"the current track's row", {g.axisLeft + 40, rowsTop + 10}, "SCORE PREVIEW", "Track 1", ViewCursor::Text},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        hoverAt(r.at);
        const PointerInfoTexts& info = waveViewPointerState().info;
        EXPECT_EQ(info.label, r.label);
        EXPECT_EQ(info.values[0], r.first);
        EXPECT_EQ(waveViewHoverCursor(), r.cursor);
    }
}

// In the spectrum view a drag over a note's body draws its pitch curve:
// the block under the pointer takes the pointer's frequency and the blocks
// passed over take the heights in between; one Undo gives the curve back.
TEST_F(WaveViewMouse, InTheSpectrumViewADragDrawsTheNotesPitchCurve) {
    projectViewState().viewMode = static_cast<std::int32_t>(kViewModeVivisonic);
    const std::string before = documentBytes();
    // Note 2: 2.5-3.5 s, one entry at 220 Hz.
    const ClientPoint from = at(2.75, 57);
    hoverAt(from);
    ASSERT_EQ(waveViewHover().hoverNote, 2);
    press(from);
    ASSERT_EQ(waveViewDrag().dragMode, kDragPitchCurve);
    stepTo({from.x + 1, from.y});
    const ClientPoint to = at(3.0, 60);
    stepTo(to);
    const NoteRecord& n = currentTrackRecord().notes[2];
    const auto fundamentalAt = [&](double seconds) {
        const auto block = static_cast<std::int32_t>(std::lround(seconds / kBlock));
        HarmonicGroup* g = nullptr;
        const std::int32_t frame = envelopeOffsetOfEntry(n, 0, block, &g);
        return g->fundamental[static_cast<std::size_t>(frame - g->startFrame)];
    };
    const float target = viewGeometryNow().frequencyAt(to.y);
    const double pointerTime = snapSecondsToBlock(viewGeometryNow().timeAt(to.x + horzScrollPos()));
    EXPECT_NEAR(fundamentalAt(pointerTime), target, target * 0.001);
    const float middle = fundamentalAt(2.875);
    EXPECT_GT(middle, 225.0f);
    EXPECT_LT(middle, target - 5.0f);
    EXPECT_FLOAT_EQ(fundamentalAt(3.25), 220.0f);
    release();
    undoEdit();
    EXPECT_TRUE(sameBytes(documentBytes(), before));
}

// A percussion event of the track is hovered inside its frames and band,
// and a click selects it.
TEST_F(WaveViewMouse, APercussionEventIsHoveredInItsBandAndSelectedByAClick) {
    ASSERT_TRUE(allocatePercussionEvents(true, 0));
    TrackRecord& t = currentTrackRecord();
    PercussionEvent& e = t.percussionEvents[0];
    e = PercussionEvent{};
    e.startFrame = 120;  // 3.75 s
    e.frameCount = 6;
    e.lowBand = 150;     // about 220 Hz to 330 Hz
    e.highBand = 164;
    e.id = 7;
    t.percussionEventCount = 1;
    const ViewGeometryNow g = viewGeometryNow();
    int top = 0, bottom = 0;
    percussionBandExtent(g, e, top, bottom);
    const int x = at(3.8, 57).x;
    struct Row {
        const char* where;
        ClientPoint at;
        int expected;
    };
    const Row rows[] = {
        {"inside", {x, (top + bottom) / 2}, 7},
        {"above its band", {x, top - 3}, -1},
        {"after its frames", {at(4.0 - 1.0 / 64, 57).x + 20, (top + bottom) / 2}, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.where);
        hoverAt(r.at);
        EXPECT_EQ(waveViewHover().hoverPercussion, r.expected);
    }
    const ClientPoint inside{x, (top + bottom) / 2};
    waveViewMouseDown(inside.x, inside.y, kLeftPressCode);
    EXPECT_TRUE(isPercussionEventSelected(7));
}

// A right press on a selected percussion event keeps the percussion
// selection (and shows the Notes menu); on an unselected one it selects it
// alone.
TEST_F(WaveViewMouse, ARightPressOnASelectedPercussionEventKeepsTheSelection) {
    ASSERT_TRUE(allocatePercussionEvents(true, 0));
    TrackRecord& t = currentTrackRecord();
    for (int i = 0; i < 2; ++i) {
        PercussionEvent& e = t.percussionEvents[i];
        e = PercussionEvent{};
        e.startFrame = 120 + 32 * i;  // 3.75 s and 4.75 s
        e.frameCount = 6;
        e.lowBand = 150;
        e.highBand = 164;
        e.id = 7 + i;
    }
    t.percussionEventCount = 2;
    const ViewGeometryNow g = viewGeometryNow();
    int top = 0, bottom = 0;
    percussionBandExtent(g, t.percussionEvents[0], top, bottom);
    const ClientPoint onFirst{at(3.8, 57).x, (top + bottom) / 2};
    for (const bool firstSelected : {true, false}) {
        SCOPED_TRACE(firstSelected ? "on a selected event" : "on an unselected event");
        t.percussionEvents[0].selected = firstSelected ? 1 : 0;
        t.percussionEvents[1].selected = 1;
        hoverAt(onFirst);
        ASSERT_EQ(waveViewHover().hoverPercussion, 7);
        waveViewMouseDown(onFirst.x, onFirst.y, kRightPressCode);
        EXPECT_TRUE(isPercussionEventSelected(7));
        EXPECT_EQ(isPercussionEventSelected(8), firstSelected);
    }
}

// A click in the current track's row keeps the pointer's time in view; a
// move after the track pane's rows changed brings the current track back
// into view.
TEST_F(WaveViewMouse, TheViewFollowsAClickInTheCurrentRowAndTheCurrentTrackAfterTheRowsChange) {
    // A track of 32 s at 64 pixels a second: wider than the view.
    currentTrackRecord().blockCount = 1024;
    updateHorzScrollRange();
    const ViewGeometryNow g = viewGeometryNow();
    const int rowsTop = g.boundaryY + waveViewLayout().trackPaneHeaderHeight - trackRowsScrollPos();
    ASSERT_EQ(horzScrollPos(), 0);
    // The time axis' last pixel, within the margin the view keeps.
    const ClientPoint nearRightEdge{g.axisRight, rowsTop + trackRowHeight(0) / 2};
    hoverAt(nearRightEdge);
    ASSERT_EQ(waveViewHover().hoverRow, 0);
    waveViewMouseDown(nearRightEdge.x, nearRightEdge.y, kLeftPressCode);
    EXPECT_GT(horzScrollPos(), 0) << "the view moved on to keep the pointer's time in it";

    // Ten tracks, the rows scrolled to the last; one track more.
    for (std::uint32_t i = 2; i < 10; ++i) addTrack(i);
    trackDocument().currentTrack = 0;
    updateVertScrollBars(false);
    const int rowsPage = trackPanePage();
    ASSERT_GT(waveViewLayout().trackRowsContentHeight, rowsPage);
    storeTrackRowsScrollPos(waveViewLayout().trackRowsContentHeight - rowsPage);
    hoverAt(at(3.0, 57));
    EXPECT_EQ(wavePaintState().referenceChangeCounter, 0u) << "no change of rows, no scroll";
    addTrack(10);
    trackDocument().currentTrack = 0;
    hoverAt(at(3.0, 57));
    // The rows glide there as the view paints.
    EXPECT_GT(wavePaintState().referenceChangeCounter, 0u);
    EXPECT_EQ(wavePaintState().trackChangeScroll.targetY, 0) << "back to the current track's row";
}

// Clicks select: a chord entry alone, Ctrl toggles one, Shift takes every
// note between, a barline takes the barline and a point of time, a
// double-click takes a whole chord or, on an empty place, its bar.
TEST_F(WaveViewMouse, ClicksSelectEntriesChordsBarlinesAndBars) {
    using Selection = std::vector<NoteSelectionEntry>;
    struct Row {
        const char* what;
        ClientPoint at;
        int code;
        bool shift, ctrl;
        Selection selection;
    };
    const Row rows[] = {
        {"a click on an entry", at(3.0, 57), kLeftPressCode, false, false, {{2, 0}}},
        {"Ctrl adds another", at(5.0, 69), kLeftPressCode, false, true, {{2, 0}, {3, 1}}},
        {"Ctrl again takes it away", at(5.0, 69), kLeftPressCode, false, true, {{2, 0}}},
        {"Shift takes every note back to the clicked one", at(0.75, 57), kLeftPressCode, true, false,
         {{0, 0}, {1, 0}, {1, 1}, {2, 0}}},
        {"a double-click takes the whole chord", at(1.5, 69), kDoubleClickCode, false, false, {{1, 0}, {1, 1}}},
        {"a click on an empty place takes nothing", at(3.75, 40), kLeftPressCode, false, false, {}},
        {"a double-click on an empty place takes its bar", at(3.75, 40), kDoubleClickCode, false, false, {{2, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        keys.shift = r.shift;
        keys.ctrl = r.ctrl;
        hoverAt(r.at);
        waveViewMouseDown(r.at.x, r.at.y, r.code);
        EXPECT_EQ(editorState().noteSelection, r.selection);
    }
    const TimeSelection& ts = editorState().timeSelection;
    EXPECT_TRUE(ts.active);
    EXPECT_FLOAT_EQ(ts.start, 2.0f);
    EXPECT_FLOAT_EQ(ts.end, 4.0f);

    keys.shift = keys.ctrl = false;
    const ClientPoint barline = at(4.0, 40);
    hoverAt(barline);
    ASSERT_EQ(waveViewHover().hoverBarline, 1);
    waveViewMouseDown(barline.x, barline.y, kLeftPressCode);
    EXPECT_EQ(editorState().barlineSelection, std::vector<std::int32_t>{1});
    EXPECT_TRUE(ts.active);
    EXPECT_FLOAT_EQ(ts.start, 4.0f);
    EXPECT_FLOAT_EQ(ts.end, 4.0f);
}

// A Ctrl-drag makes a note of two blocks at the press, but not within three
// blocks of the song's end.
TEST_F(WaveViewMouse, ACtrlDragMakesANoteOfTwoBlocksButNotAtTheSongsEnd) {
    keys.ctrl = true;
    // The first bar away from the axis' start, so that the press there is
    // on nothing.
    currentTrackRecord().firstBarTime = 0.5f;
    struct Row {
        const char* what;
        double seconds;
        bool made;
    };
    const double song = currentTrackRecord().blockCount * kBlock;
    const Row rows[] = {
        {"at the axis' first pixel", 1.0 / 64.0, true},
        {"between two notes", 2.25, true},
        {"one block before the end", song - kBlock, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The pointer's time is that of the right side of its pixel.
        const ClientPoint p = at(r.seconds - 1.0 / 64.0, 45);
        const std::uint32_t before = currentTrackRecord().noteCount;
        hoverAt(p);
        press(p);
        EXPECT_EQ(currentTrackRecord().noteCount, before + (r.made ? 1 : 0));
        if (r.made) {
            ASSERT_EQ(waveViewDrag().dragMode, kDragEnd);
            const NoteRecord& n = currentTrackRecord().notes[waveViewDrag().dragNote];
            const double start = snapSecondsToBlock(snapSecondsToBlock(viewGeometryNow().timeAt(p.x + horzScrollPos())));
            EXPECT_NEAR(n.soundStart, start, 1e-4);
            EXPECT_NEAR(n.soundEnd, start + 2 * kBlock, 1e-4);
            EXPECT_EQ(n.chordEntries[0].pitch, 45);
        } else {
            EXPECT_NE(waveViewDrag().dragMode, kDragEnd);
        }
        release();
    }
}

// Dragging an edge two touching notes share changes both (and the dragged
// end's group); one Undo gives both notes and their groups back.
TEST_F(WaveViewMouse, UndoAfterASharedEdgeDragRestoresBothNotesAndTheirGroups) {
    TrackRecord& t = currentTrackRecord();
    t.notes[0].chordEntries[0].pitch = 56;
    t.notes[0].chordEntries[0].frequency = 207.65f;
    // The first note's curve has a gap at its end, which the end drag fills.
    std::vector<float>& curve = group(0, 0, 0).fundamental;
    for (std::size_t k = curve.size() - 4; k < curve.size(); ++k) curve[k] = 0.0f;
    for (const bool endEdge : {true, false}) {
        SCOPED_TRACE(endEdge ? "the first note's end" : "the second note's start");
        const std::string before = documentBytes();
        // The pointer's time is that of the right side of its pixel.
        const ClientPoint p = endEdge ? at(1.0 - 2.5 / 64.0, 56) : at(1.0 + 0.25 / 64.0, 57);
        hoverAt(p);
        ASSERT_TRUE(waveViewHover().edgeJoined);
        press(p);
        ASSERT_EQ(waveViewDrag().dragMode, endEdge ? kDragEnd : kDragStart);
        stepTo({p.x + (endEdge ? 16 : -12), p.y});
        release();
        ASSERT_NE(t.notes[0].soundEnd, 1.0f);
        ASSERT_FLOAT_EQ(t.notes[0].soundEnd, t.notes[1].soundStart);
        ASSERT_TRUE(undoEdit());
        EXPECT_FLOAT_EQ(t.notes[0].soundEnd, 1.0f);
        EXPECT_FLOAT_EQ(t.notes[1].soundStart, 1.0f);
        EXPECT_TRUE(sameBytes(documentBytes(), before));
    }
}

// Up in the spectrum view moves the entry and its pitch curve a semitone;
// in the Transcription mode the curve stays as it was heard.
TEST_F(WaveViewMouse, InTheSpectrumViewAPitchKeyMovesThePitchCurve) {
    const float semitone = std::pow(2.0f, 1.0f / 12.0f);
    for (const std::uint32_t mode : {kViewModeVivisonic, kViewModeTranscription}) {
        SCOPED_TRACE(mode == kViewModeVivisonic ? "spectrum view" : "Transcription");
        projectViewState().viewMode = static_cast<std::int32_t>(mode);
        clearNoteSelection();
        selectNoteChord(currentTrackRecord(), 2);  // 2.5-3.5 s at 57 (220 Hz)
        const std::vector<float> curve = group(0, 2, 0).fundamental;
        const float frequency = currentTrackRecord().notes[2].chordEntries[0].frequency;
        waveViewKeyCommand(399);
        const ChordEntry& e = currentTrackRecord().notes[2].chordEntries[0];
        EXPECT_EQ(e.pitch, 58);
        EXPECT_NEAR(e.frequency, frequency * semitone, 0.01f);
        const std::vector<float>& now = group(0, 2, 0).fundamental;
        ASSERT_EQ(now.size(), curve.size());
        for (std::size_t i = 0; i < curve.size(); ++i)
            EXPECT_NEAR(now[i], mode == kViewModeVivisonic ? curve[i] * semitone : curve[i], 0.01f) << i;
        ASSERT_TRUE(undoEdit());
        EXPECT_EQ(currentTrackRecord().notes[2].chordEntries[0].pitch, 57);
        EXPECT_EQ(group(0, 2, 0).fundamental, curve);
    }
}

// A letter key on a saxophone, whose written notes the view shows, gives
// the letter's natural on the staff as written.
TEST_F(WaveViewMouse, ALetterKeyOnASaxophoneGivesTheWrittenNoteOnTheStaff) {
    std::fill(std::begin(currentTrackRecord().instrumentName), std::end(currentTrackRecord().instrumentName), u'\0');
    std::copy_n(u"Alto Saxophone", 15, currentTrackRecord().instrumentName);
    constexpr int kWrittenAbove = 9;  // an alto saxophone sounds a major sixth below its notes
    const struct {
        int written;
        int letter;
        int writtenAfter;
    } cases[] = {{71, 'C', 72}, {66, 'A', 69}, {64, 'G', 67}, {76, 'F', 65}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.letter)) + " on " + std::to_string(c.written));
        ChordEntry& e = currentTrackRecord().notes[2].chordEntries[0];
        e.pitch = static_cast<std::uint8_t>(c.written - kWrittenAbove);
        e.frequency = pitchToFrequency(e.pitch, 440.0f);
        clearNoteSelection();
        selectNoteChord(currentTrackRecord(), 2);
        waveViewKeyCommand(c.letter);
        EXPECT_EQ(currentTrackRecord().notes[2].chordEntries[0].pitch + kWrittenAbove, c.writtenAfter);
    }
}

// A pitch curve drawn over the whole note an octave higher takes the note's
// pitch with it: the estimate starts from the curve, not the old pitch.
TEST_F(WaveViewMouse, APitchCurveDrawnAnOctaveHigherTakesTheNotesPitch) {
    projectViewState().viewMode = static_cast<std::int32_t>(kViewModeVivisonic);
    const ClientPoint p = at(3.0, 57);  // note 2: 2.5-3.5 s at 57
    hoverAt(p);
    ASSERT_EQ(waveViewHover().hoverNote, 2);
    press(p);
    ASSERT_EQ(waveViewDrag().dragMode, kDragPitchCurve);
    stepTo(at(2.5, 69));
    stepTo(at(3.5, 69));
    release();
    const std::int32_t note = noteStartingAt(0, 2.5f);
    ASSERT_GE(note, 0);
    EXPECT_EQ(currentTrackRecord().notes[note].chordEntries[0].pitch, 69);
    EXPECT_NEAR(currentTrackRecord().notes[note].chordEntries[0].frequency, 440.0f, 13.0f);
}

// Track headers: Shift joins the rows up to the clicked one to the block of
// selected tracks, or cuts the block back from its nearer end.
TEST_F(WaveViewMouse, ShiftOnATrackHeaderSelectsARangeOfTracks) {
    addTrack(2);
    addTrack(3);
    // A track pane tall enough for the four rows.
    waveViewLayout().trackPaneHeight = 600;
    updateVertScrollBars(false);
    TrackDocumentState& doc = trackDocument();
    const auto clickHeader = [&](std::uint32_t row, bool shift) {
        const ViewGeometryNow g = viewGeometryNow();
        const int rowsTop = g.boundaryY + waveViewLayout().trackPaneHeaderHeight - trackRowsScrollPos();
        const ClientPoint header{g.axisLeft / 2, rowsTop + trackRowTop(row) + trackRowHeight(row) / 2};
        keys.shift = shift;
        hoverAt(header);
        ASSERT_TRUE(waveViewHover().overHeaderColumn);
        ASSERT_EQ(waveViewHover().hoverRow, static_cast<int>(row));
        waveViewMouseDown(header.x, header.y, kLeftPressCode);
        keys.shift = false;
    };
    const auto selected = [&] {
        std::vector<int> rows;
        for (std::uint32_t i = 0; i < doc.trackCount; ++i)
            if (doc.trackSelected[i]) rows.push_back(static_cast<int>(i));
        return rows;
    };
    clickHeader(1, false);
    EXPECT_EQ(selected(), (std::vector<int>{1}));
    clickHeader(3, true);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
    clickHeader(0, true);
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2, 3}));
    clickHeader(1, true);  // inside, before the middle: the rows before it go
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
    clickHeader(2, true);  // inside, past the middle: the rows after it go
    EXPECT_EQ(selected(), (std::vector<int>{1, 2}));
}

// A double-click on the current track's row selects the time of the bar
// under the pointer on the tracks.
TEST_F(WaveViewMouse, ADoubleClickOnATrackRowSelectsItsBar) {
    const ViewGeometryNow g = viewGeometryNow();
    const int rowsTop = g.boundaryY + waveViewLayout().trackPaneHeaderHeight - trackRowsScrollPos();
    const ClientPoint p{at(3.0, 57).x, rowsTop + trackRowHeight(0) / 2};
    hoverAt(p);
    ASSERT_EQ(waveViewHover().hoverRow, 0);
    ASSERT_FALSE(waveViewHover().overHeaderColumn);
    waveViewMouseDown(p.x, p.y, kDoubleClickCode);
    const TimeSelection& ts = editorState().timeSelection;
    EXPECT_TRUE(ts.active);
    EXPECT_TRUE(ts.rangeMode);
    EXPECT_FLOAT_EQ(ts.start, 2.0f);
    EXPECT_FLOAT_EQ(ts.end, 4.0f);
}

// A pitch curve drawn, or a rubber band dragged in the note area, past the
// top of the pitch pane scrolls the pane up to the pointer's height, step
// after step; a rubber band over the tracks' rows (range mode) does not.
TEST_F(WaveViewMouse, DragsPastThePitchPanesTopScrollItToThePointersHeight) {
    enum class Drag { PitchCurve, RubberBand, RangeBand };
    struct Case {
        const char* name;
        Drag drag;
        bool scrolls;
    };
    const Case cases[] = {
        {"a pitch curve", Drag::PitchCurve, true},
        {"a rubber band over notes", Drag::RubberBand, true},
        {"a rubber band over the rows", Drag::RangeBand, false},
    };
    const ViewGeometryNow g = viewGeometryNow();
    const int start = waveViewLayout().pitchScrollPos;
    ASSERT_GT(start, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        waveViewLayout().pitchScrollPos = start;
        projectViewState().viewMode =
            static_cast<std::int32_t>(c.drag == Drag::PitchCurve ? kViewModeVivisonic : kViewModeTranscription);
        const int rowsTop = g.boundaryY + waveViewLayout().trackPaneHeaderHeight - trackRowsScrollPos();
        const ClientPoint from = c.drag == Drag::PitchCurve   ? at(2.75, 57)
                                 : c.drag == Drag::RubberBand ? at(3.75, 45)
                                                              : ClientPoint{at(3.75, 45).x, rowsTop + 10};
        hoverAt(from);
        press(from);
        const ClientPoint above{from.x + 8, g.noteTop - 4};
        if (c.drag == Drag::PitchCurve) {
            ASSERT_EQ(waveViewDrag().dragMode, kDragPitchCurve);
            stepTo(above);
        } else {
            ASSERT_TRUE(waveViewDrag().rubberBanding);
            waveViewLayout().mouseX = above.x;
            waveViewLayout().mouseY = above.y;
            dragTimeSelection();
        }
        const int afterOne = waveViewLayout().pitchScrollPos;
        if (c.scrolls) {
            EXPECT_LT(afterOne, start);
            // Held there, the next step scrolls on.
            if (c.drag == Drag::PitchCurve) stepTo(above);
            else dragTimeSelection();
            EXPECT_LT(waveViewLayout().pitchScrollPos, afterOne);
        } else {
            EXPECT_EQ(afterOne, start);
        }
        if (c.drag == Drag::PitchCurve) release();
        else endMarkerDrag();
        clearWaveViewDragFlags();
    }
}

// A pitch curve drawn on a note of a track sung sharp all along: the
// note's estimated pitch, flat of its nearest semitone, is corrected to the
// semitone below, as the track's tuning gives it.
TEST_F(WaveViewMouse, ADrawnPitchCurveTakesThePitchTheTracksTuningGivesIt) {
    projectViewState().viewMode = static_cast<std::int32_t>(kViewModeVivisonic);
    TrackRecord& t = currentTrackRecord();
    const auto nominal = [](int pitch) { return 13.75 * std::pow(2.0, (pitch - 9) / 12.0); };
    // Every entry 0.4 of a semitone sharp.
    for (std::uint32_t i = 0; i < t.noteCount; ++i)
        for (int e = 0; e < t.notes[i].chordEntryCount; ++e) {
            ChordEntry& entry = t.notes[i].chordEntries[e];
            entry.frequency = static_cast<float>(nominal(entry.pitch) * std::pow(2.0, 0.4 / 12.0));
        }
    // Note 2's curve drawn 0.35 of a semitone below pitch 61.
    const double target = nominal(61) * std::pow(2.0, -0.35 / 12.0);
    std::vector<float>& curve = group(0, 2, 0).fundamental;
    std::fill(curve.begin(), curve.end(), static_cast<float>(target));
    const ViewGeometryNow g = viewGeometryNow();
    int y = 0;
    for (int k = g.noteTop; k < g.boundaryY; ++k)
        if (std::fabs(g.frequencyAt(k) - target) < std::fabs(g.frequencyAt(y) - target)) y = k;
    ASSERT_NEAR(g.frequencyAt(y), target, target * 0.005);
    // The note is drawn along its curve.
    const ClientPoint from{at(2.75, 57).x, y};
    hoverAt(from);
    ASSERT_EQ(waveViewHover().hoverNote, 2);
    press(from);
    ASSERT_EQ(waveViewDrag().dragMode, kDragPitchCurve);
    stepTo({from.x + 4, y});
    release();
    const std::int32_t note = noteStartingAt(0, 2.5f);
    ASSERT_GE(note, 0);
    EXPECT_EQ(t.notes[note].chordEntries[0].pitch, 60);
}

// A barline dragged on a track that follows the reference bars: on every
// step the other following tracks take its bar ends from the dragged one on
// and its barline count, and are marked as having their bars moved.
TEST_F(WaveViewMouse, ABarlineDragsStepsGiveTheFollowingTracksItsBars) {
    for (std::uint32_t k = 0; k < 2; ++k) trackRecord(k).flags |= kTrackFollowsReferenceBars;
    // Track 1 has a bar more, well after track 0's last.
    TrackRecord& other = trackRecord(1);
    other.barEndTimes[4] = 9.0f;
    other.barCount = 5;
    const ClientPoint barline = at(4.0, 40);
    hoverAt(barline);
    ASSERT_EQ(waveViewHover().hoverBarline, 1);
    press(barline);
    ASSERT_EQ(waveViewDrag().dragMode, kDragBarline);
    stepTo({barline.x + 16, barline.y});  // a quarter of a second later
    const TrackRecord& dragged = trackRecord(0);
    // The drag analyses the rhythm of both tracks again, which may move
    // their bars after the dragged barline; the other track's own bar far
    // after the last one is gone, as its count became the dragged track's.
    ASSERT_GT(dragged.barCount, 1u);
    EXPECT_LE(other.barCount, 4u);
    EXPECT_FLOAT_EQ(other.barEndTimes[0], 2.0f) << "the bars before the dragged one stay";
    EXPECT_NE(other.flags & kTrackBarsMovedByHand, 0u);
    EXPECT_EQ(trackDocument().currentTrack, 0u);
    release();
}

// A note made with Ctrl before the first bar moves the song's start; the
// tracks that follow the reference bars move with it.
TEST_F(WaveViewMouse, ANoteMadeBeforeTheFirstBarMovesTheFollowingTracksStart) {
    for (std::uint32_t k = 0; k < 2; ++k) {
        trackRecord(k).firstBarTime = 0.5f;
        trackRecord(k).flags |= kTrackFollowsReferenceBars;
    }
    trackRecord(1).notes[0].soundStart = trackRecord(1).notes[0].start = 0.5f;
    keys.ctrl = true;
    const ClientPoint p = at(0.25 - 1.0 / 64.0, 45);
    hoverAt(p);
    press(p);
    release();
    keys.ctrl = false;
    ASSERT_LT(trackRecord(0).firstBarTime, 0.5f);
    EXPECT_FLOAT_EQ(trackRecord(1).firstBarTime, trackRecord(0).firstBarTime);
}

// A melody that starts with a one-beat pick-up: the analysis lays bar 0 so
// that it ends at the first downbeat and begins before the track does. Its
// start may lie a quarter, a half, three quarters or a whole bar before the
// song (where the analysis of a played melody, or a stored project, put it:
// bar 0 need not be as long as the bars after it). A note drawn with Ctrl
// and a note pasted in bar 3 leave every barline and the tempo as they were;
// removing the time of bar 3 leaves the bars before it, drops the barline
// inside it and moves every later barline back by the time removed.
TEST_F(WaveViewMouse, EditsKeepTheBarsOfAMelodyThatStartsWithAPickUp) {
    TrackRecord& t = currentTrackRecord();
    t.blockCount = 512;  // 16 s
    // 4/4 at 120: a quarter pick-up at 0.5 s, then bars from 1 s of a half,
    // two eighths and a quarter (eighths and quarters, so that half the
    // tempo, which would write sixteenths, is not the one written); bar 3
    // (5-7 s) holds a half and a quarter and ends with a quarter rest; a
    // whole note closes.
    const auto melody = [&] {
        while (t.noteCount > 0) deleteNote(t, t.noteCount - 1, false);
        addNote(0, 0.5f, 1.0f, 1);
        for (int bar = 0; bar < 5; ++bar) {
            const float b = 1.0f + 2.0f * static_cast<float>(bar);
            addNote(0, b, b + 1.0f, 1);
            if (bar == 2) {
                addNote(0, b + 1.0f, b + 1.5f, 1);
                continue;
            }
            addNote(0, b + 1.0f, b + 1.25f, 1);
            addNote(0, b + 1.25f, b + 1.5f, 1);
            addNote(0, b + 1.5f, b + 2.0f, 1);
        }
        addNote(0, 11.0f, 13.0f, 1);
        sortTrackNotes(false, 0, false, 0, false);
        recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {t, trackDocument().timing.timeSignature});
    };
    const auto barlines = [&] {
        std::vector<float> out{t.firstBarTime};
        for (std::uint32_t b = 0; b < t.barCount; ++b) out.push_back(t.barEndTimes[b]);
        return out;
    };
    // The sounding span of the note that starts nearest a time.
    const auto noteNear = [&](float time) {
        std::pair<float, float> best{-1.0f, -1.0f};
        for (std::uint32_t i = 0; i < t.noteCount; ++i)
            if (best.first < 0.0f || std::fabs(t.notes[i].soundStart - time) < std::fabs(best.first - time))
                best = {t.notes[i].soundStart, t.notes[i].soundEnd};
        return best;
    };
    struct Road {
        const char* name;
        std::function<void()> edit;
        float removed;  // time taken out at 5 s
        std::function<void()> tookPlace;
    };
    const std::vector<Road> roads = {
        {"a note drawn with Ctrl in the rest of bar 3",
         [&] {
             keys.ctrl = true;
             const ClientPoint p = at(6.5 + 1.0 / 128.0, 45);
             hoverAt(p);
             press(p);
             release();
             keys.ctrl = false;
         },
         0.0f, [&] { EXPECT_NEAR(noteNear(6.5f).first, 6.5, kBlock); }},
        {"the first bar's half note pasted over the quarter of bar 3",
         [&] {
             clearNoteSelection();
             selectNoteEntry(t, noteStartingAt(0, 1.0f), 0);
             copyEditRange(false);
             clearNoteSelection();
             selectNoteEntry(t, noteStartingAt(0, 6.0f), 0);
             pasteEditRange();
             clearNoteSelection();
         },
         0.0f, [&] { EXPECT_NEAR(noteNear(6.0f).second, 7.0, kBlock); }},
        {"the time of bar 3 removed",
         [&] {
             clearNoteSelection();
             TimeSelection& ts = editorState().timeSelection;
             ts.start = 5.0f;
             ts.end = 7.0f;
             ts.active = true;
             deleteEditSelection(false);
             ts = TimeSelection{};
         },
         2.0f, [&] { EXPECT_NEAR(noteNear(9.0f).second, 11.0, kBlock); }},
    };
    constexpr float kRemovedFrom = 5.0f;
    for (const float share : {0.25f, 0.5f, 0.75f, 1.0f}) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(road.name) + "; the first bar begins " + std::to_string(share) +
                         " bar before the song");
            melody();
            // Bar 0 ends at the first downbeat; the bars after it are 2 s.
            ASSERT_GE(t.barCount, 6u);
            ASSERT_NEAR(t.barEndTimes[0], 1.0, 2 * kBlock);
            ASSERT_NEAR(t.barEndTimes[1] - t.barEndTimes[0], 2.0, 2 * kBlock);
            // As a stored project holds it.
            t.firstBarTime = t.laidFirstBarTime = -share * (t.barEndTimes[1] - t.barEndTimes[0]);
            const std::vector<float> laid = barlines();
            const int tempo = songTempoBpm();
            road.edit();
            road.tookPlace();
            std::vector<float> expected;
            for (const float b : laid) {
                if (road.removed > 0.0f && b > kRemovedFrom + kBlock && b < kRemovedFrom + road.removed + kBlock)
                    continue;
                expected.push_back(b > kRemovedFrom + kBlock ? b - road.removed : b);
            }
            const std::vector<float> now = barlines();
            EXPECT_FLOAT_EQ(now[0], laid[0]) << "the first bar's start";
            ASSERT_EQ(now.size(), expected.size());
            for (std::size_t j = 1; j < expected.size(); ++j)
                EXPECT_NEAR(now[j], expected[j], kBlock / 2) << "barline " << j - 1 << ", expected at " << expected[j];
            // The tempo read-out is the middle bar length, bar 0 included: a
            // removed bar may change it even when every barline is right.
            if (road.removed == 0.0f) {
                EXPECT_EQ(songTempoBpm(), tempo);
            }
        }
    }
}

}  // namespace
}  // namespace cx::test

namespace cx::test {
namespace {

// A song group of two harmonics holding one frequency over its frames.
HarmonicGroup songGroup(std::int32_t start, std::int32_t end, float hz) {
    HarmonicGroup g;
    g.startFrame = start;
    g.endFrame = end;
    EXPECT_TRUE(allocateSongHarmonics(g, 2, static_cast<std::uint32_t>(std::max(1, end - start))));
    g.harmonicCount = 2;
    g.harmonics[0]->number = 1;
    g.harmonics[1]->number = 2;
    g.fundamental.assign(static_cast<std::size_t>(std::max(0, end - start)), hz);
    return g;
}

class GroupDisplay : public WaveViewMouse {
protected:
    void SetUp() override {
        WaveViewMouse::SetUp();
        TrackRecord& t = currentTrackRecord();
        t.binBaseFrequency = 0.0f;
        t.binStep = 2.692f;
        // The view's columns, as the window's composition gives them.
        groupViewServices().blockAtViewX = blockAtViewX;
        groupViewServices().blockToViewX = blockToViewX;
        ASSERT_TRUE(selectTrack(1, false));
        ASSERT_TRUE(selectTrack(0, false));
        std::vector<HarmonicGroup>& song = harmonicGroupLists().songGroups;
        song.push_back(songGroup(16, 48, 220.0f));   // 0.5 .. 1.5 s
        song.push_back(songGroup(64, 96, 440.0f));   // 2.0 .. 3.0 s
        song.push_back(songGroup(100, 100, 330.0f));  // no frames left
    }
    void TearDown() override {
        resetHarmonicGroupLists();
        resetGroupViewServices();
        groupDisplayMode() = 0;
        WaveViewMouse::TearDown();
    }
    // The client point on a group's contour at a time.
    static ClientPoint onGroup(double seconds, float hz) {
        placeGroupDisplay(viewGeometryNow());
        const TrackRecord& t = currentTrackRecord();
        const int x = static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos();
        return {x, binToViewY((hz - t.binBaseFrequency) / t.binStep - 0.5f)};
    }
    static std::vector<bool> selected() {
        std::vector<bool> out;
        for (const HarmonicGroup& g : harmonicGroupLists().songGroups) out.push_back(groupHasSelection(&g));
        return out;
    }
    static void click(ClientPoint p) { waveViewMouseDown(p.x, p.y, kLeftPressCode); }
};

// Choosing the first track while the group engine is in use shows its
// groups in place of the left panels; with monophonic recognition, or
// without traced groups (a MIDI file's tracks), the panels stay.
TEST_F(GroupDisplay, TheFirstTracksGroupsTakeThePlaceOfTheLeftPanels) {
    EXPECT_TRUE(editorState().harmonicGroupDisplay);
    EXPECT_EQ(leftHeaderWidth(), 0);
    EXPECT_EQ(timeAxisStart(), waveViewLayout().timeAxisLeftMargin);
    // A contour for each group with frames.
    EXPECT_FALSE(groupDisplayShapes().empty());
    std::vector<HarmonicGroup> kept = std::move(harmonicGroupLists().songGroups);
    harmonicGroupLists().songGroups.clear();
    EXPECT_GT(leftHeaderWidth(), 0);
    harmonicGroupLists().songGroups = std::move(kept);
    audioInputOptions().monophonicRecognition = 1;
    ASSERT_TRUE(selectTrack(1, false));
    ASSERT_TRUE(selectTrack(0, false));
    EXPECT_FALSE(editorState().harmonicGroupDisplay);
    EXPECT_GT(leftHeaderWidth(), 0);
    EXPECT_TRUE(groupDisplayShapes().empty());
    audioInputOptions().monophonicRecognition = 0;
}

// A click on a group's contour selects that group alone, Ctrl adds another,
// a click beside every group clears them (not with Ctrl); in the display of
// every band a click picks the harmonic alone.
TEST_F(GroupDisplay, AClickSelectsTheGroupUnderThePointer) {
    const ClientPoint a = onGroup(1.0, 220.0f), b = onGroup(2.5, 440.0f);
    const ClientPoint beside = {a.x, a.y - 40};
    click(a);
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false}));
    click(b);
    EXPECT_EQ(selected(), (std::vector<bool>{false, true, false}));
    keys.ctrl = true;
    click(a);
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, false}));
    click(beside);
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, false}));
    keys.ctrl = false;
    click(beside);
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false}));

    groupDisplayMode() = 2;
    HarmonicGroup& first = harmonicGroupLists().songGroups[0];
    // The fundamental's band in the display of every band.
    for (std::int32_t f = first.startFrame; f < first.endFrame; ++f) {
        setHarmonicLowBinAtFrame(&first, 0, f, 78);
        setHarmonicHighBinAtFrame(&first, 0, f, 86);
    }
    click(onGroup(1.0, 220.0f));
    EXPECT_TRUE(first.harmonics[0]->selected);
    EXPECT_FALSE(first.harmonics[1]->selected);
}

// A press with a harmonic selected holds it (drag mode 8); the release takes
// away the held group when it has no frames left, and keeps one that has.
TEST_F(GroupDisplay, ReleasingAHeldHarmonicDeletesItsGroupOnlyWhenEmpty) {
    const ClientPoint a = onGroup(1.0, 220.0f);
    press(a);
    ASSERT_EQ(waveViewDrag().dragMode, kDragHarmonic);
    stepTo({a.x + 30, a.y});
    release();
    EXPECT_EQ(harmonicGroupLists().songGroups.size(), 3u);
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false}));

    // The empty group selected, Ctrl keeps it through a press beside the
    // contours.
    deselectAllHarmonics();
    selectGroupHarmonics(&harmonicGroupLists().songGroups[2]);
    keys.ctrl = true;
    press({a.x, a.y - 40});
    keys.ctrl = false;
    ASSERT_EQ(waveViewDrag().dragMode, kDragHarmonic);
    release();
    ASSERT_EQ(harmonicGroupLists().songGroups.size(), 2u);
    EXPECT_EQ(harmonicGroupLists().songGroups[1].startFrame, 64);
}

// The rubber band selects the groups whose frames and drawn contour it
// meets; with Shift the height does not count.
TEST_F(GroupDisplay, TheRubberBandSelectsTheGroupsItMeets) {
    const ClientPoint a = onGroup(0.75, 220.0f), b = onGroup(2.75, 440.0f);
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "Shift" : "plain");
        const ClientPoint from = {a.x - 20, a.y + 10};
        press(from);
        ASSERT_TRUE(waveViewDrag().rubberBanding);
        keys.shift = shift;
        // Over both groups' times, over the lower group's height only.
        waveViewLayout().mouseX = b.x;
        waveViewLayout().mouseY = a.y - 10;
        dragTimeSelection();
        keys.shift = false;
        endMarkerDrag();
        clearWaveViewDragFlags();
        EXPECT_EQ(selected(), (std::vector<bool>{true, shift, false}));
    }
}

// Delete takes the selected groups away; Up steps the training window's
// list while the window is open, and moves the selected note otherwise.
TEST_F(GroupDisplay, DeleteTakesTheSelectedGroupsAndUpStepsTheTrainingList) {
    selectGroupHarmonics(&harmonicGroupLists().songGroups[1]);
    waveViewKeyCommand(127);
    ASSERT_EQ(harmonicGroupLists().songGroups.size(), 2u);
    EXPECT_EQ(harmonicGroupLists().songGroups[1].startFrame, 100);
    EXPECT_EQ(currentTrackRecord().noteCount, 4u) << "no note goes with them";

    selectNoteEntry(currentTrackRecord(), 2, 0);
    const int pitch = currentTrackRecord().notes[2].chordEntries[0].pitch;
    trainingWindowState().visible = true;
    waveViewKeyCommand(399);
    EXPECT_EQ(currentTrackRecord().notes[2].chordEntries[0].pitch, pitch);
    trainingWindowState().visible = false;
    waveViewKeyCommand(399);
    EXPECT_EQ(currentTrackRecord().notes[2].chordEntries[0].pitch, pitch + 1);
    resetTrainingWindowState();
}

}  // namespace
}  // namespace cx::test
