// The brace that joins the two staves of a grand staff, as an outline of
// Bezier segments: the curve of a brace two units high, scaled to the
// height asked for and placed beside the staves.
#pragma once

#include <vector>

namespace cx {

struct BracePoint {
    double x = 0.0, y = 0.0;
};

// The 16 points of a brace at x, centred on y, about `height` pixels high
// (wide: the broader brace of the track pane's rows). The outline runs:
// Bezier 0-3, line 3-4, Bezier 4-7, Bezier 7-10, line 10-11, Bezier 11-14,
// line 14-15 (back at 0).
std::vector<BracePoint> staffBraceOutline(int x, int y, int height, bool wide);

}  // namespace cx
