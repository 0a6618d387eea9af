// Staff outlines on a page image: for each staff found on a scanned page its
// ends, its top line as a curve through three points, its number of lines and
// the system it belongs to, in image pixels with y growing downwards. The
// scanned-page view draws them over the image, each line followed across the
// page as the staff-line geometry tracks it in the image, the systems joined
// on the left, with a label under each staff.
//
// This file holds the outlines' geometry without drawing: what the drawing
// strokes (planStaffOutlines) and the top line's height at any x.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scoregen/staff_geometry.h"

namespace cx {

struct StaffOutline {
    std::int16_t xLeft = 0;
    std::int16_t yTopLeft = 0;
    std::int16_t xRight = 0;
    std::int16_t yBottomLeft = 0;
    std::int16_t slope = 0;  // drift of a straight staff in 1/4096 pixel per pixel
    std::int16_t systemIndex = 0;
    std::int16_t lineCount = 5;
    std::int16_t lineThickness = 1;
    std::int16_t xMiddle = 0;
    std::int16_t yMiddle = 0;
    std::int16_t yTopRight = 0;
    double measuredSpacing = 0.0;
    std::int16_t splitLeft = -1;  // x range drawn dotted, with bars at both ends
    std::int16_t splitRight = -1;
};

inline constexpr int kMaxStaffOutlines = 67;

// The outlines of a page with their count.
struct StaffOutlineSet {
    std::array<StaffOutline, kMaxStaffOutlines> outlines{};
    int count = 0;
};

// The geometry record the staff-line positions are computed from.
StaffGeometry outlineGeometry(const StaffOutline& outline);

// y of the top line at x: yTopLeft plus the cached position of the sample
// under x (computed first when the staff's positions are not).
int outlineTopLineY(const StaffOutline& outline, int index, int x, PageRecord& page);

// The colours of the outlines (indices of the program's colours).
inline constexpr int kOutlineColour = 50;
inline constexpr int kSystemJoinColour = 49;
inline constexpr int kFlaggedOutlineColour = 52;
inline constexpr int kBetweenOutlinesColour = 15;
// Label texts: the count in bold, then string 10433 + line count.
inline constexpr int kAdjustmentWarningText = 10433;

// A stroke of the outline drawing in target coordinates (page y drawn as
// minus y already applied: y grows downwards).
struct OutlineStroke {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int colour = 0;
    int width = 1;
    bool dotted = false;
};

// A label under a staff: its line count (bold) followed by the line-count
// text, at a baseline point; or the adjustment warning, right-aligned.
struct OutlineLabel {
    int x = 0;
    int y = 0;
    int outline = 0;
    int lineCount = 0;
    bool warning = false;
};

struct OutlinePlan {
    std::vector<OutlineStroke> strokes;
    std::vector<OutlineLabel> labels;
};

// The scale of a drawing into a page-image region: (x multiplier, y
// multiplier, x divisor, y divisor).
using OutlineScale = std::array<int, 4>;

// What drawing all outlines at origin x with the image top at page y
// `imageTop` strokes. Without a scale both axes take zoomPercent / 100, the
// lines are 3 wide (1 for a staff that may need adjustment), the joins 4,
// and the labels are planned; with a scale every line is 1 wide and there
// are no labels. flagged switches outline and join colours to 52.
OutlinePlan planStaffOutlines(const StaffOutlineSet& set, PageRecord& page, int originX, int imageTop,
                              const std::optional<OutlineScale>& scale, int zoomPercent, bool flagged);

// The strokes of one staff's lines and end bars (in image pixels mapped to
// the target by the scales), appended to `out`.
void planStaffLines(const StaffOutline& outline, int index, PageRecord& page, int originX, int imageTop, float sx,
                    float sy, int penWidth, int colour, std::vector<OutlineStroke>& out);

}  // namespace cx
