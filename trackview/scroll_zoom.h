// Scrolling and zoom of the wave view: the time axis scrolls horizontally
// (the inner view's own scroll bar), the pitch pane and the track pane each
// vertically (two scroll-bar controls). The horizontal zoom, the ranges and
// places of the bars, zoom to fit, bringing a time, a pitch or a note into
// view, and the step rules of the bars and the wheel. The functions change
// scroll state and ask for repaints; the paint draws.
#pragma once

#include <cstdint>

#include "trackview/wave_view_port.h"

namespace cx {

struct TrackRecord;

// Sets the horizontal content width (the time axis with its headers and
// margins) and the horizontal bar's range.
void updateHorzScrollRange();
// Recomputes both vertical bars; with onlyIfRowsChanged nothing happens
// (false) while the number of track rows is unchanged.
bool updateVertScrollBars(bool onlyIfRowsChanged);
// The page heights of the two panes for a client height.
int pitchPanePage(int clientHeight);
int trackPanePage();
// Lays the two panes out for the view's client height after the view was
// sized: the track pane keeps the share of the height it had (the share
// the divider gave it, or its first height), within its limits; then the
// vertical bars follow, and the pitch pane keeps in view what it showed -
// the middle of its band, or, where the whole axis showed before and no
// longer fits, the notes of the current track (its instrument's staff
// without notes).
void layOutPanesForClientHeight(int clientHeight);

// Sets the zoom (held to nothing here: callers keep it within the limits),
// keeping the time under the last recorded pointer position in place.
void setHorizontalZoom(double zoom);
// The zoom that makes the track fill the view, within the limits.
double fittingZoom();
void zoomToFitIfEnabled();
void refitZoomOnResize(bool refit);

// The frame's zoom commands on the wave view: 50, 100 and 200 % (turning
// zoom to fit off), zoom to fit (turning it on), and zoom by a factor,
// applied only when the result lies within the limits.
void zoomToPreset(float zoom);
void zoomToFitCommand();
bool zoomByFactor(double factor);

// Scrolls the time axis so that a block of the current track lies `margin`
// pixels from the axis' left edge (the start of the song at the most), and
// updates the horizontal range.
void scrollBlockToLeftEdge(std::uint32_t block, int margin);
// Brings times into view; end -1 is the track end. With follow the view
// pages as playback does.
void scrollTimeIntoView(bool follow, double start, double end);

// The y of the rows just above and below a pitch's row, on the staff of
// the track's instrument and key.
void pitchRowExtent(const TrackRecord& track, int pitch, int& above, int& below);
void centrePitchPaneOn(int yAbove, int yBelow, bool redraw);
void scrollPitchPaneToShow(int yAbove, int yBelow, bool redraw);
// Scrolls the pitch axis to the current track's note nearest the content x,
// or without notes to the middle of its instrument's staff.
void scrollToTrackPitch(int x, bool redraw);
// Whether a note of the current track has a filter level: the note-filter
// slider shows then.
void updateHasLoudnessFlags();

// The scroll bars' actions.
enum class ScrollAction {
    LineBack,     // left or up
    LineForward,  // right or down
    PageBack,
    PageForward,
    Thumb,  // thumb position or thumb track
    ToStart,
    ToEnd,
    ToBarPosition,  // the bar's own position (after the view moved it)
    Other,
};
// Applies an action of the horizontal bar; true when the position changed.
bool scrollHorizontally(ScrollAction action, int trackPosition, int barPosition);
// Applies an action of a pane's bar, whose height is barHeight.
bool scrollPane(ViewPane pane, ScrollAction action, int trackPosition, int barHeight, int barPosition);

// The wheel: notches (120 per notch of the device, a real number), with
// Ctrl held a zoom step, else the pane under the client point scrolls, or
// the time axis when no pane there has more than a page.
enum class WheelTarget { TimeAxis, PitchPane, TrackPane };
WheelTarget wheelTargetAt(int clientX, int clientY);
void wheel(double notches, bool ctrlHeld, int clientX, int clientY);

}  // namespace cx
