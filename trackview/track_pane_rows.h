// The rows of the track pane: one per track (or per staff of a track in
// the notation rows), so that every track shows while the pitch pane above
// shows only the current one. Here are the pieces both row styles share
// (the selection marker, the indicators of notes out of view, the staff
// brace), the row geometry, and the pitch-trace style row of the spectrum
// view with its label. The notation rows are in trackview/notation_rows.h.
//
// Row functions take the row's top as a y of the pane's buffer (the track
// rows' scroll already taken off) and give shapes in content x for what
// scrolls with the time axis and in window x for what stays put. The rows'
// heights and places are those of trackview/bars_and_tempo.h.
#pragma once

#include <array>
#include <cstdint>

#include "trackview/notation_glyphs.h"
#include "trackview/pitch_traces.h"

namespace cx {

struct PaintFrame;

// What the track pane's paint leaves for the pointer handling and for the
// headers of its rows.
struct TrackPaneRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct TrackPaneState {
    // The current track's nearest notes just outside the visible time range
    // (-1 none): the row's arrows jump to them.
    std::int32_t offscreenNoteLeft = -1;
    std::int32_t offscreenNoteRight = -1;
    // Selected tracks whose rows lie above or below the pane's view (-1 none).
    int offscreenTrackAbove = -1;
    int offscreenTrackBelow = -1;
    // Window x where the last row header drawn ends and the time axis starts.
    int trackHeaderRight = 0;
    // The key and the time signature bands of the last staff header drawn
    // (client coordinates, the whole pane high).
    TrackPaneRect keySignatureHitRect;
    TrackPaneRect timeSignatureHitRect;
    // The current track's instrument name in its row header (client
    // coordinates; empty while that row's header is not drawn).
    TrackPaneRect instrumentNameHitRect;
    // Per track and staff: the clef and its octave code in force at the
    // start of the visible range, written by the rows for their headers.
    std::array<std::array<ClefAndShift, 2>, 32> clefSlots{};
    // The vertical zoom slider's hit rectangle (-1 when it is not drawn).
    TrackPaneRect sliderHitRect{-1, -1, -1, -1};
};
TrackPaneState& trackPaneState();
void resetTrackPaneState();

// The triangle at the left end of a selected track's row.
void drawTrackSelectionMarker(const NotationSink& out, std::uint32_t track, int rowTop, std::uint32_t colour);
// The arrows (with the distance in seconds or bars) to the nearest notes of
// the track left and right of the visible range.
void drawOffscreenNoteIndicators(const NotationSink& out, std::uint32_t track, int rowTop, std::uint32_t colour,
                                 int width, double duration, double visStart, double visEnd, bool inBars);
// The header of a pitch-trace row: marker, line and instrument name.
// paneTop is the pane's top in the view (client y).
void drawTrackRowLabel(const NotationSink& out, std::uint32_t track, int rowTop, std::uint32_t colour, int paneTop);
// Where the current track's row header shows its instrument name: the
// header from its left edge to the name's right end (window x), on the
// name's line (rowTop and baseline are y of the pane's buffer, whose top
// stands at paneTop in the view); kept in the pane's state in client
// coordinates, inside the rows' part of the pane.
void recordInstrumentNameArea(std::uint32_t track, int rightX, int baseline, int paneTop);
// The brace of a two-staff row at x, centred on y.
void drawStaffBrace(const NotationSink& out, int x, int y, int height, bool wide, std::uint32_t colour);

// The pitch traces of one row, blended into the pane's pixels.
struct TraceJob {
    std::uint32_t track = 0;
    int rowTop = 0;
    std::uint32_t colour = 0;
    int minimumSpan = 8;  // semitones
    int clipX = 0;        // content x left of which nothing is drawn
    int width = 0;        // W
    double duration = 0;  // T
    double visStart = 0, visEnd = 0;
};
// The row's second lines, its two edge lines and the indicators (shapes),
// and the job that blends its traces into the pixels.
TraceJob drawTrackRowTraces(const NotationSink& out, std::uint32_t track, int xStart, int rowTop,
                            std::uint32_t colour, int bufferWidth, int minimumSpan, int clipX, int width,
                            double duration, double visStart, double visEnd);
// Blends the job's traces into the buffer, which shows the frame's update
// area of the track pane (row 0 at the pane's top).
void blendTrackRowTraces(const TraceJob& job, PixelBuffer& buffer, const PaintFrame& frame);

}  // namespace cx
