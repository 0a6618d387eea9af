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
    if (std::isnan(v)) return 0;
    constexpr double hi = std::numeric_limits<int>::max();
    return int(std::clamp(v, -hi, hi));
}

constexpr double kTwoThirds = 2.0 / 3.0;

}  // namespace

bool serviceShadeUnhighlighted() { return shadeUnhighlightedMusic(); }

bool servicePerformanceMode() { return performanceModeState().performanceMode; }

double printScale(const RenderState& rs) {
    if (!rs.drawing.printing) return 2.0;
    if (!rs.drawing.narrowMode) return 16.0;
    const auto& size = rs.services.pageSizeInPageUnits;
    const QSize page = size ? size() : QSize();
    const int larger = std::max(page.width(), page.height());
    if (larger <= 0) return 16.0;
    return std::min(16.0, 16383.0 / larger);
}

double printScale() { return printScale(renderState()); }

void setScoreViewOrigin(ScoreViewMetrics& m, int x, int y) {
    m.originX = (x - 1) / m.zoom;
    m.originY = (y - 1) / m.zoom;
}

void setScoreViewOrigin(int x, int y) { setScoreViewOrigin(scoreViewMetrics(), x, y); }

void setClipBox(ScoreViewMetrics& m, int x, int y, int right, int bottom) {
    m.paintX = x;
    m.paintY = y;
    m.clipLeft = x / m.zoom - m.originX - 25;
    m.clipRight = right / m.zoom - m.originX + 20;
    m.clipTop = 17 - (y / m.zoom + m.originY);
    m.clipBottom = -(m.originY + bottom / m.zoom) - 42;
}

void setClipBox(int x, int y, int right, int bottom) { setClipBox(scoreViewMetrics(), x, y, right, bottom); }

bool isInClipBox(int x, int y) {
    const ScoreViewMetrics& m = scoreViewMetrics();
    return m.clipLeft < x && x < m.clipRight && m.clipBottom < y && y < m.clipTop;
}

double onePixel() {
    const ScoreViewMetrics& m = scoreViewMetrics();
    return 1.000000000000001 / (m.zoom * (drawingState().printing ? printScale() : 1.0));
}

void widenToPixel(double& width) {
    if (drawingState().printing) return;
    const double zoom = scoreViewMetrics().zoom;
    if (std::abs(width * zoom) < 1.0) width = (width >= 0 ? 1.01 : -1.01) / zoom;
}

int pageToLogicalX(double x) {
    const ScoreViewMetrics& m = scoreViewMetrics();
    return saturate(std::floor(printScale() * ((m.originX + x) * m.zoom - m.paintX)));
}

int pageToLogicalY(double y) {
    const ScoreViewMetrics& m = scoreViewMetrics();
    return saturate(std::floor(printScale() * ((m.originY + y) * m.zoom + m.paintY)));
}

int pageToLogicalSize(double v) { return saturate(std::floor(printScale() * scoreViewMetrics().zoom * v)); }

double thinLineWidth() { return drawingState().printing ? 0.71 : 1.0; }
double thickLineWidth() { return drawingState().printing ? 3.5 : 4.0; }

double beamThickness() {
    const double t = drawingState().printing ? 2.38 : 2.0;
    return scoreViewMetrics().currentStaffSmall ? t * kTwoThirds : t;
}

double beamSpacing() {
    const double t = drawingState().printing ? 3.53 : 4.0;
    return scoreViewMetrics().currentStaffSmall ? t * kTwoThirds : t;
}

bool isSmallStaff(int staff) {
    if (staff < 0 || staff >= kStaffSlots) return false;
    return scoreModel().staves.staffAttrB[std::size_t(staff)] != 0;
}

void setCurrentStaff(int staff) {
    ScoreViewMetrics& m = scoreViewMetrics();
    m.currentStaff = staff;
    m.currentStaffSmall = isSmallStaff(staff);
}

void setCueMode(bool cue) { scoreViewMetrics().cueMode = cue; }

int getStaffSpaceUnit(int staff) { return isSmallStaff(staff) ? 4 : 6; }

double scaleForStaff(double x) { return scoreViewMetrics().currentStaffSmall ? x * kTwoThirds : x; }

int scaleIntForStaff(int n) { return scoreViewMetrics().currentStaffSmall ? 2 * n / 3 : n; }

int scaleIntForCue(int n) { return scoreViewMetrics().cueMode ? 2 * n / 3 : n; }

double scaleForStaffAndCue(double x) {
    const ScoreViewMetrics& m = scoreViewMetrics();
    if (m.currentStaffSmall) x *= kTwoThirds;
    if (m.cueMode) x *= kTwoThirds;
    return x;
}

int scaleIntForStaffAndCue(int n) {
    const ScoreViewMetrics& m = scoreViewMetrics();
    if (m.currentStaffSmall) n = 2 * n / 3;
    if (m.cueMode) n = 2 * n / 3;
    return n;
}

int glyphSizeIndex() {
    const ScoreViewMetrics& m = scoreViewMetrics();
    return (m.cueMode ? 1 : 0) + (m.currentStaffSmall ? 1 : 0);
}

int printColourIndex(int index) {
    if (drawingState().printing && (index == 56 || index == 57)) return kColourBlack;
    return index;
}

void selectNotationColour(int index) { selectDrawColour(printColourIndex(index)); }

}  // namespace cx
