/*
 * Converts score page units into integer target coordinates and derives the sizes and colours that
 * depend on printing, small staves and cue notes. The functions share the view metrics in the
 * render state, so order matters: the zoom is set first, then the origin, which is divided by it,
 * then the clip box, which uses both. The scaling helpers read the flags left by setCurrentStaff
 * and setCueMode.
 */
#include "render/score_view_metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/colour_tables.h"
#include "render/display_switches.h"
#include "render/drawing_state.h"
#include "render/performance_mode_state.h"
#include "render/render_state.h"
#include "render/score_view_services.h"
#include "score/score_model.h"

namespace cx {

namespace {

// Target coordinates are integers; values far outside any page saturate.
int saturate(double v) {
    // NaN has no integer value and would pass through the clamp. The lower bound is -INT_MAX, so a
    // result can still be negated without overflow.
    if (std::isnan(v)) return 0;
    constexpr double hi = std::numeric_limits<int>::max();
    return int(std::clamp(v, -hi, hi));
}

constexpr double kTwoThirds = 2.0 / 3.0;

}  // namespace

bool serviceShadeUnhighlighted(const RenderState& rs) { return shadeUnhighlightedMusic(rs); }

bool servicePerformanceMode() { return performanceModeState().performanceMode; }

// In narrow mode the scale is lowered until the longer page side stays within 16383: a side of
// 2000 gives about 8.19, one of 1000 keeps 16. An unknown page size also gives 16.
double printScale(const RenderState& rs) {
    if (!rs.drawing.printing) return 2.0;
    if (!rs.drawing.narrowMode) return 16.0;
    const auto& size = rs.services.pageSizeInPageUnits;
    const QSize page = size ? size() : QSize();
    const int larger = std::max(page.width(), page.height());
    if (larger <= 0) return 16.0;
    return std::min(16.0, 16383.0 / larger);
}

// The zoom must not be zero. A later zoom change does not adjust the origin, so call this again
// after one.
void setScoreViewOrigin(ScoreViewMetrics& m, int x, int y) {
    m.originX = (x - 1) / m.zoom;
    m.originY = (y - 1) / m.zoom;
}

void setClipBox(ScoreViewMetrics& m, int x, int y, int right, int bottom) {
    m.paintX = x;
    m.paintY = y;
    // The box is wider than the painted area, so symbols reaching in from outside are kept. As y
    // points upwards, top is the larger value: at zoom 1 and origin 0, an area of 800 x 600 gives
    // -25 to 820 across and 17 down to -642.
    m.clipLeft = x / m.zoom - m.originX - 25;
    m.clipRight = right / m.zoom - m.originX + 20;
    m.clipTop = 17 - (y / m.zoom + m.originY);
    m.clipBottom = -(m.originY + bottom / m.zoom) - 42;
}

bool isInClipBox(const RenderState& rs, int x, int y) {
    const ScoreViewMetrics& m = rs.view;
    // Points exactly on the edge are outside.
    return m.clipLeft < x && x < m.clipRight && m.clipBottom < y && y < m.clipTop;
}

double onePixel(const RenderState& rs) {
    const ScoreViewMetrics& m = rs.view;
    // The tiny excess over 1 keeps rounding from leaving the product just under a pixel, which a
    // floor would turn into 0.
    return 1.000000000000001 / (m.zoom * (rs.drawing.printing ? printScale(rs) : 1.0));
}

void widenToPixel(const RenderState& rs, double& width) {
    if (rs.drawing.printing) return;
    const double zoom = rs.view.zoom;
    // Keeps the sign, and zero counts as positive. At zoom 0.5 a width of 1 is half a pixel and
    // becomes 2.02.
    if (std::abs(width * zoom) < 1.0) width = (width >= 0 ? 1.01 : -1.01) / zoom;
}

int pageToLogicalX(const RenderState& rs, double x) {
    const ScoreViewMetrics& m = rs.view;
    // Floor rather than truncation, so positions left of zero round the same way as those right of
    // it.
    return saturate(std::floor(printScale(rs) * ((m.originX + x) * m.zoom - m.paintX)));
}

int pageToLogicalY(const RenderState& rs, double y) {
    const ScoreViewMetrics& m = rs.view;
    // The paint offset is added here but subtracted for x, because y still points upwards.
    return saturate(std::floor(printScale(rs) * ((m.originY + y) * m.zoom + m.paintY)));
}

int pageToLogicalSize(const RenderState& rs, double v) { return saturate(std::floor(printScale(rs) * rs.view.zoom * v)); }

double thinLineWidth(const RenderState& rs) { return rs.drawing.printing ? 0.71 : 1.0; }
double thickLineWidth(const RenderState& rs) { return rs.drawing.printing ? 3.5 : 4.0; }

double beamThickness(const RenderState& rs) {
    const double t = rs.drawing.printing ? 2.38 : 2.0;
    return rs.view.currentStaffSmall ? t * kTwoThirds : t;
}

double beamSpacing(const RenderState& rs) {
    const double t = rs.drawing.printing ? 3.53 : 4.0;
    return rs.view.currentStaffSmall ? t * kTwoThirds : t;
}

bool isSmallStaff(const ScoreModel& model, int staff) {
    // Guards the array index; a staff out of range counts as normal size.
    if (staff < 0 || staff >= kStaffSlots) return false;
    return model.staves.staffAttrB[std::size_t(staff)] != 0;
}

void setCurrentStaff(RenderState& rs, const ScoreModel& model, int staff) {
    ScoreViewMetrics& m = rs.view;
    m.currentStaff = staff;
    // The flag is a copy: if the staff's attribute changes, call this again.
    m.currentStaffSmall = isSmallStaff(model, staff);
}

void setCueMode(RenderState& rs, bool cue) { rs.view.cueMode = cue; }

int getStaffSpaceUnit(const ScoreModel& model, int staff) { return isSmallStaff(model, staff) ? 4 : 6; }

double scaleForStaff(const RenderState& rs, double x) { return rs.view.currentStaffSmall ? x * kTwoThirds : x; }

// Integer division drops the fraction: 7 becomes 4.
int scaleIntForStaff(const RenderState& rs, int n) { return rs.view.currentStaffSmall ? 2 * n / 3 : n; }

int scaleIntForCue(const RenderState& rs, int n) { return rs.view.cueMode ? 2 * n / 3 : n; }

double scaleForStaffAndCue(const RenderState& rs, double x) {
    const ScoreViewMetrics& m = rs.view;
    if (m.currentStaffSmall) x *= kTwoThirds;
    if (m.cueMode) x *= kTwoThirds;
    return x;
}

// Truncates after each step, so 7 becomes 4 and then 2, where 4/9 in one step would give 3.
int scaleIntForStaffAndCue(const RenderState& rs, int n) {
    const ScoreViewMetrics& m = rs.view;
    if (m.currentStaffSmall) n = 2 * n / 3;
    if (m.cueMode) n = 2 * n / 3;
    return n;
}

int glyphSizeIndex(const RenderState& rs) {
    const ScoreViewMetrics& m = rs.view;
    // Cue and small staff each count one step, so either alone gives 1 and both give 2.
    return (m.cueMode ? 1 : 0) + (m.currentStaffSmall ? 1 : 0);
}

int printColourIndex(const RenderState& rs, int index) {
    // Only these two indexes turn black, and only while printing.
    if (rs.drawing.printing && (index == 56 || index == 57)) return kColourBlack;
    return index;
}

void selectNotationColour(RenderState& rs, int index) { selectDrawColour(rs, printColourIndex(rs, index)); }

}  // namespace cx
