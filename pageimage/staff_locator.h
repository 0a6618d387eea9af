// Finds the staves of a one-bit page image: the page's skew is measured
// first (the slant at which the rows of ink are sharpest); rows along that
// slant crossed by long runs of ink are staff lines, lines at an even spacing
// form a staff, and staves whose left ends are joined by a vertical line
// belong to one system.
// Each staff found becomes a staff outline (its ends, its top line through
// three points, its line count, thickness and spacing).
#pragma once

#include "pageimage/staff_outlines.h"
#include "scoregen/staff_geometry.h"

namespace cx {

// The staves of the image, top to bottom, at most kMaxStaffOutlines; none
// for an image without rows or wider or higher than 32767 pixels.
StaffOutlineSet locateStaves(const PageImageBits& image);

}  // namespace cx
