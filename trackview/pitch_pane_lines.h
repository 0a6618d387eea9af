// The first drawing steps of the pitch pane as data: the background of the
// axis, the shaded tail of a recording, the time selection, the staff
// positions of the Diatonic layout, the barlines and the beat lines of every
// bar, the semitone lines of the Chromatic layout, the staff lines of the
// Diatonic layout, the time cursor or the selection's edges, and (drawn
// after the notes) the rubber band. Everything is in content coordinates of
// one paint (PaintFrame); the window draws it into the pitch pane's back
// buffer. Only what the update touches is listed.
//
// Colours are 0xRRGGBB; a shape with a palette index (>= 0) takes the
// program's display colour of that index instead.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trackview/paint_frame.h"

namespace cx {

struct PaneLine {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::uint32_t colour = 0;  // 0xRRGGBB
    int alpha = 255;
    bool dotted = false;
    int palette = -1;  // display colour index, -1: colour
};

struct PaneRect {
    int left = 0, top = 0, width = 0, height = 0;
    std::uint32_t colour = 0;
    int alpha = 255;
    int palette = -1;
};

struct PanePoint {
    int x = 0, y = 0;
};

// The time selection of the pitch pane: a range with its shaded fill and
// its two edges, or a point (the time cursor) with its two triangles.
struct TimeSelectionShape {
    // The range (both -1 when none is drawn here).
    int xs = -1, xe = -1;
    // The vertical band of the cursor and the edges, content y, and its
    // thirds, between which the gradients are full.
    int bandTop = 0, bandBottom = 0;
    int thirdTop = 0, thirdBottom = 0;
    bool filled = false;
    PaneRect fill;           // xs .. xe over the axis
    std::uint32_t tint = 0;  // the selection colour lightened halfway to white
    // The fill shades from the pane background at both ends to the tint in
    // the middle third, between these content y.
    bool gradientFill = false;
    int gradientTop = 0, gradientBottom = 0;
    // Edges at xs and xe - 1; through a gradient pen (transparent at both
    // ends) when gradients and transparencies are both on.
    bool edges = false;
    bool gradientEdges = false;
    // The cursor: a line over the band and two filled triangles.
    bool cursor = false;
    int cursorX = 0;
    std::array<PanePoint, 3> lowerTriangle{};
    std::array<PanePoint, 3> upperTriangle{};
    bool smoothTriangles = false;
};

// The rectangle selection, drawn after the notes.
struct RubberBandShape {
    bool shown = false;
    PaneRect outline;  // drawn as a 1-pixel outline
    bool filled = false;
    PaneRect fill;
};

struct StaffLineShape {
    int pitch = 0;
    int y = 0;
    PaneRect outline;  // drawn as a 1-pixel outline
    PaneRect fill;
};

struct PitchPaneLines {
    PaneRect background;
    bool hasRecordingTail = false;
    PaneRect recordingTail;
    TimeSelectionShape selection;
    int spanTop = 0;  // the span of the barlines and beat lines
    int spanBottom = 0;
    std::vector<PaneLine> beatLines;
    bool hasFirstBarLine = false;
    PaneLine firstBarLine;
    // Beside the first-bar line while the pointer is over it.
    std::vector<PaneLine> firstBarHoverLines;
    std::vector<PaneLine> barlines;
    std::vector<PaneLine> chromaticLines;
    std::vector<StaffLineShape> staffLines;
    RubberBandShape rubberBand;
};

// Also records where the staff lines of the current track lie
// (WavePaintState::staffLines).
PitchPaneLines computePitchPaneLines(const PaintFrame& frame);

// Palette indices of the display colours the pitch pane uses: the
// recording tail and the hovered barline, and the lines beside it.
constexpr int kPaletteHover = 1;
constexpr int kPaletteHoverSide = 3;
// The brush of the time cursor's triangles: the selection colour with every
// channel halved.
std::uint32_t halvedSelectionColour();

// The pitches of the Diatonic layout that are lines of the clef's staff
// and lie inside the axis, with their content y.
struct StaffPitchRow {
    int pitch;
    int y;
};
std::vector<StaffPitchRow> diatonicStaffRows(const PaintFrame& frame);

}  // namespace cx
