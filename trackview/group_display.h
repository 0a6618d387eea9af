// The wave view's display of the harmonic groups of the first track: the
// groups' fundamentals over the note area on a scale of fine bins that spans
// the displayed frequency range, the selected ones in red.
#pragma once

#include "trackview/pane_shapes.h"

namespace cx {

struct ViewGeometryNow;

// Hands the note area's rows to the group geometry: the lowest displayed
// frequency at the bottom of the note area, the highest at its top.
void placeGroupDisplay(const ViewGeometryNow& g);
// The groups' contours as lines in client pixels (nothing while the display
// is off).
PaneShapes groupDisplayShapes();

}  // namespace cx
