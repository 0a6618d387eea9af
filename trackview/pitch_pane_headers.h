// The last drawing steps of the pitch pane as a display list: the header
// columns (pitch names and a piano keyboard in the Chromatic layout, staff
// lines, clefs and brace in the Diatonic layout), the current track's
// instrument name, the area beyond the end of the time axis, the play
// cursor, the level strip above the axis, the recording banner, the frame
// and the track-number tab. The header columns stay at their window x but
// follow the pitch pane's vertical scroll.
#pragma once

#include <cstdint>

#include "trackview/pane_shapes.h"
#include "trackview/paint_frame.h"

namespace cx {

// Colours of the play cursor.
constexpr std::uint32_t kPlayCursorColour = 0x8588A3;
constexpr std::uint32_t kPlayCursorTrail = 0xC8CDF5;
constexpr std::uint32_t kBannerText = 0xFF8080;

// How far a slider's end arrow reaches below its track (the gap, the arrow
// and its hit area's last row).
constexpr int kSliderArrowExtent = 11;

// Where the pane asks for what the button strip code draws into it:
// the view strip's button groups and the note-filter slider.
struct PitchPaneRequests {
    bool stripGroup0 = false;
    int stripGroup0X = 0, stripGroup0Y = 0;
    bool stripGroup2 = false;
    int stripGroup2X = 0, stripGroup2Y = 0;
    bool noteFilterSlider = false;
    int sliderRightX = 0, sliderY = 0, sliderHeight = 160, sliderPosition = 0;
};

// The play cursor of a paint: its x and opacity (content x), when shown.
struct PlayCursorPlace {
    bool shown = false;
    int x = 0;
    int alpha = 0;
};

// The header columns, the keyboard or the staff header, and the track
// name. spanTop and spanBottom are the barlines' span of the lines step.
PaneShapes computePitchPaneHeaders(const PaintFrame& frame, int spanTop, int spanBottom);
// The area beyond the axis, the play cursor, the level strip, the banner,
// the frame and the track-number tab; requests what others draw.
PaneShapes computePitchPaneFrame(const PaintFrame& frame, PitchPaneRequests& requests);
// The play cursor's place (also for tests).
PlayCursorPlace playCursorPlace(const PaintFrame& frame);

// A white key of the octave whose C is at key index 0 (0..11: C .. B).
bool isWhiteKey(int index);

}  // namespace cx
