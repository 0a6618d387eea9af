// Beams, ties, slurs, pedal marks and ornaments: the beam line fitted through
// the stem ends of a beam group, the stems, full beams and hooks of the group
// drawn as filled shapes, slur and tie curves, pedal and ornament glyphs, and
// the drawn-symbol boxes of what was drawn.
//
// Coordinates are page units with y growing upwards (a point u units down the
// page has y = -u), as the page-unit drawing operations take them.
#pragma once

#include <cstdint>
#include <span>

namespace cx {

struct DrawingState;
struct DrawnSymbolTable;
struct RenderState;

struct BeamGroup;

// Fits the line y = slope x + intercept through the points (least squares
// over halved offsets from the smallest x and y), then keeps its slope within
// 1/6 (1/3 for a group of mixed stem directions) and flattens slopes below
// 1/12 (1/6) to 0. True when the slope had to be changed. Points whose x are
// all equal give slope and intercept 0 and false. Fits any number of points.
bool fitBeamLine(std::span<const double> x, std::span<const double> y, double& slope, double& intercept, bool mixed);

// A filled beam from (x1, y1) to (x2, y2), `thickness` thick (negative: it
// lies below the given edge).
void drawBeamSegment(RenderState& rs, double x1, double y1, double x2, double y2, double thickness);

// A slur or tie curve from (x1, y1) to (x2, y2) with its apex at
// x1 + (x2 - x1) x apex / 127; bit 7 of the shape curves it upwards, its low
// seven bits give the height. Reports the lowest and highest y of the curve's
// ends and apex.
void drawSlurCurve(RenderState& rs, int apex, int shape, double x1, double x2, double y1, double y2,
                   double& lowest, double& highest);

// How far what was drawn reaches: x from left to right, y (upwards) from low
// to high; empty until a point is taken.
struct InkReach {
    double left = 1e300;
    double right = -1e300;
    double low = 1e300;
    double high = -1e300;
    bool empty() const { return left > right; }
    void take(double x, double y);
};

// Draws the group's stems to the fitted beam line, its full beams and hooks
// and its deferred articulation marks, each note in its colour, then selects
// the restore colour and empties the group. A single note gets hooks of 8
// units, to the right when rightHook is set. A group whose stems point both
// ways keeps its beams off every head: between the heads of the two
// directions (kneed) where the fitted line would cross one, or, with no room
// there, beyond all heads on the side most stems point to. Returns how far
// the stems, beams and marks reach. While the drawing only measures nothing
// is drawn, but the reach is found and the group is emptied all the same.
InkReach drawBeamGroup(RenderState& rs, BeamGroup& group, bool rightHook, int restoreColour);

// The staff a spanner is drawn on.
struct SpannerStaff {
    double halfSpace = 3;
    double lineSpacing = 6;
    int lineCount = 5;
    // y of the staff's top line.
    double referenceY = 0;
    bool tablature = false;
    int row = 0;
};

// The chord a tie starts at and the record after it (null when none).
struct TieChords {
    const std::uint8_t* start = nullptr;
    const std::uint8_t* next = nullptr;
};

// Draws one spanner (1 slur, 2 tie, 10 pedal mark, 12 ornament) from (x1, y1)
// to (x2, y2) in the colour selected, and sets the box of its drawn-symbol
// entry (added empty) relative to it.
void drawSpanner(RenderState& rs, int type, int kind, int shape, double x1, double y1, double x2, double y2, int entry,
                 const SpannerStaff& staff, const TieChords& chords);

// Sets the box of an entry that was added empty (addEmptyDrawnSymbol) from
// y-up values: left and right as given, top and bottom turned down the page.
void setDrawnSymbolBoxRelative(DrawnSymbolTable& table, double left, double right, double top, double bottom, int row,
                               int entry);

}  // namespace cx
