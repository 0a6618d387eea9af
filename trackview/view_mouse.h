// The wave view's mouse: what lies under the pointer on every move (a note
// and one of its chord entries, a note's edge, a barline, the first bar's
// start, the divider, a track row), the button presses (selection, the time
// selection by click, and the start of a drag), the drag steps that the
// press-and-hold registry runs on every move and tick while the button is
// held, and the finish on release. Also the view's key commands, which cancel
// drags, move the selection and change pitches by key.
//
// Plain state machines on the user-interface thread; the widget feeds them
// with client coordinates and the press-and-hold registry calls the steps.
#pragma once

#include <cstdint>

#include "trackdoc/note_record.h"
#include "trackview/wave_view_port.h"

namespace cx {

struct TrackRecord;

// Drag modes of the view (0: none).
constexpr int kDragNoteMove = 1;
constexpr int kDragStart = 2;
constexpr int kDragEnd = 3;
constexpr int kDragBarline = 4;
constexpr int kDragFirstBarStart = 5;
constexpr int kDragPitchCurve = 6;
constexpr int kDragDivider = 7;
constexpr int kDragHarmonic = 8;
constexpr int kDragTrackRow = 9;
constexpr int kDragNoteFilterSlider = 10;
constexpr int kDragZoomSlider = 11;

// A note drag commits to time or pitch once the pointer moved more than this.
constexpr int kDragAxisLockPixels = 16;
// Auto-scroll step at the edges of the time axis during a drag.
constexpr int kDragEdgeScrollPixels = 32;

struct WaveViewHover {
    std::int32_t hoverNote = -1;
    std::int32_t hoverEntry = -1;
    bool nearStartEdge = false;
    bool nearEndEdge = false;
    bool edgeJoined = false;
    std::int32_t joinedNote = -1;
    std::int32_t hoverPercussion = -1;
    std::int32_t hoverBarline = -1;
    bool hoverFirstBar = false;
    bool overNoteArea = false;
    bool overEnvelopeStrip = false;
    bool overDivider = false;
    bool overInstrumentLabel = false;
    bool overTimeSignatureLabel = false;
    bool overKeySignatureLabel = false;
    std::int32_t hoverRow = -1;
    bool overHeaderColumn = false;
    std::int32_t hoverBar = -1;
    float hoverBarFraction = 0.0f;
    std::int32_t scrollArrow = 0;
};

struct WaveViewDrag {
    int dragMode = 0;
    bool handScrolling = false;
    bool rubberBanding = false;
    bool dragCancelled = false;
    bool timeAxisLocked = false;
    bool pitchAxisLocked = false;
    // Pointer at the drag start: content x and client y.
    std::int32_t dragStartX = 0;
    std::int32_t dragStartY = 0;
    std::int32_t dragNote = -1;
    std::int32_t dragEntry = -1;
    NoteRecord noteSnapshot{};
    NoteRecord lastValidNote{};
    float snapshotStart = 0.0f;
    float snapshotEnd = 0.0f;
    std::int32_t dragBarline = -1;
    float barlineAtPress = 0.0f;
    float firstBarAtPress = 0.0f;
    // Time and client y of a press on a selected harmonic (group display).
    double harmonicPressTime = 0.0;
    std::int32_t harmonicPressY = 0;
    std::int32_t lastPitchBlock = -1;
    std::int32_t lastPitchY = 0;  // client y of the previous pitch-curve step
    std::int32_t dragSourceTrack = -1;
    std::int32_t dragTargetTrack = -1;
    bool ctrlAtDragStart = false;
    bool pitchChangedByDrag = false;
    bool noteJustCreated = false;
    // Rubber band: anchor and last pointer (content x, client y).
    std::int32_t rubberStartX = 0, rubberStartY = 0, rubberLastX = 0, rubberLastY = 0;
    std::int32_t lastReanalysisResult = -1;
    std::int32_t sliderValueAtPress = 0;
    std::int32_t mouseDownX = 0, mouseDownY = 0;
    // The last pointer place the steps saw (client), and the hand scroll's.
    std::int32_t lastPointerX = 0, lastPointerY = 0;
};

WaveViewHover& waveViewHover();
WaveViewDrag& waveViewDrag();
// Back to the start-up values (tests; a new document).
void resetWaveViewMouse();

// What a mouse move in the view gives: contentX includes the horizontal
// scroll position, y is a client y.
void waveViewMouseMove(int contentX, int y);
// A press, double-click or drag start at a client point; buttonCode as the
// pointer dispatch gives it (1024 left, 256 Alt-left or middle, 4 and 1
// double-clicks, 1026 right, 64 and 16 drag starts). True only when a
// scroll arrow took the click.
bool waveViewMouseDown(int clientX, int clientY, int buttonCode);
// The click on the hovered arrow to a track or a note of the track shown
// out of view; false when its target is missing.
bool clickScrollArrow(const TrackRecord& track);
// A drag of the view is under way (a mode, the rubber band or the hand).
bool waveViewDragRunning();
// The cursor over what the pointer points at.
ViewCursor waveViewHoverCursor();

// The drag steps and the finish (the press-and-hold registry calls them;
// they read the pointer from the view's last recorded mouse position).
void dragWaveViewItem();
void dragTimeSelection();
void finishWaveViewDrag();
void endMarkerDrag();
void panWithPointer();
void endHandScroll();
// The sliders of the view's button strip: 0 note filter, 1 vertical zoom.
void setWaveViewTool(int slider);
// One step of a slider drag: the slider's value at the pointer (the note
// filter's control value, or the index of the finest note value).
void dragWaveViewSlider(int value);
// What a press that ended as a plain click leaves: no drag flags.
void clearWaveViewDragFlags();

// The view's key and Edit-menu commands; true only for Home and End.
bool waveViewKeyCommand(int code);

}  // namespace cx
