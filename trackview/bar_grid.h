// The beat grid of a bar: the light vertical lines the pitch pane draws
// inside every bar at the beats and, when zoomed in, at subdivisions of the
// beats, as fractions of the bar, for the view's time signature and zoom.
// The track editor snaps dragged and pasted note edges to the same places.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

// Kinds of grid line, with the colour the pitch pane draws them in.
constexpr std::int8_t kGridCompoundBeat = 0;  // main beat of a compound metre, RGB(160, 160, 160)
constexpr std::int8_t kGridBeat = 1;          // RGB(192, 192, 192)
constexpr std::int8_t kGridSubdivision = 2;   // RGB(224, 224, 224)
constexpr std::int8_t kGridTriplet = -1;      // triplet or compound sub-beat, RGB(192, 224, 192)

struct BarGridLine {
    double position;  // fraction of the bar from its start, 0 < position < 1
    std::int8_t kind;
};

// The grid of a bar of top/bottom at horizontal zoom `zoom` (4.0 = 100 %).
// Returns the entries in order (at most top x 16 - 1); none for top 0.
std::vector<BarGridLine> buildBarGrid(int top, int bottom, float zoom);
// The same for the document's time signature and the view's zoom.

// The RGB colour (0xRRGGBB) of a grid line kind.
std::uint32_t barGridColour(std::int8_t kind);

}  // namespace cx
