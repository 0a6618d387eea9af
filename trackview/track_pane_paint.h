// The track pane's paint as a display list: the pane's background and the
// current row's glow, a time selection made in this pane, the rows (notation
// in the Transcription mode, pitch traces in the spectrum view) and their
// headers, a row being dragged, the time cursor or the selection's edges,
// the click-track cursor, the arrows to selected tracks out of view, and the
// pane's frame. The same list is made in score generation's measuring paint
// with the whole song visible, where only its side effects count (the clef
// slots and the stem directions written into the notes).
#pragma once

#include <cstdint>
#include <vector>

#include "trackview/notation_glyphs.h"
#include "trackview/paint_frame.h"
#include "trackview/track_pane_rows.h"

namespace cx {

// What the pane asks others to draw into it: the view strip's button group
// 1 and the vertical zoom slider (window x, pane y).
struct TrackPaneRequests {
    bool stripGroup1 = false;
    int stripGroup1X = 0, stripGroup1Y = 0;
    bool slider = false;
    int sliderRightX = 0, sliderY = 0, sliderHeight = 160, sliderPosition = 0;
};

struct TrackPanePicture {
    // In drawing order; a PixelTraces shape runs traces[shape.w].
    PaneShapes shapes;
    std::vector<TraceJob> traces;
    // What the notation rows drew.
    std::vector<NotationItem> items;
    TrackPaneRequests requests;
    // The time axis the rows were drawn on.
    double songSeconds = 0.0;
    int axisWidth = 0;
    double visStart = 0.0, visEnd = 0.0;
};

// The whole pane for the frame (its track buffer: y 0 at the pane's top).
TrackPanePicture computeTrackPane(const PaintFrame& frame);

}  // namespace cx
