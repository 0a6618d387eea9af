// The numbers that turn score page units (x to the right, y upwards) into
// target coordinates and back: zoom, page origin, paint origin and print
// scale; the visible box; the sizes that depend on printing, cue notes and
// small staves; zoom setting and the split view of the score window.
#pragma once

#include <array>

namespace cx {

struct RenderState;
struct ScoreModel;

inline constexpr int kNotSplit = 0x10000;

struct JoinedRowRecord {
    int row = 0;
    int savedTop = 0;
    double x = 0;
    double bottom = 0;
    bool pending = false;
    bool secondFlag = false;
    int a = 0;
    int b = 0;
};

struct ScoreViewMetrics {
    double zoom = 1.33;
    int splitRowHeight = 110;
    double originX = 0;
    double originY = 0;
    int paintX = 0;
    int paintY = 0;
    double clipLeft = 0;
    double clipRight = 0;
    double clipTop = 0;
    double clipBottom = 0;
    int currentStaff = 0;
    bool currentStaffSmall = false;
    bool cueMode = false;
    struct Point {
        double x = 0;
        double y = 0;
    };
    std::array<Point, 200> joinedBarlinePoints{};
    int joinedBarlineCount = 0;
    bool joinedRowPending = false;
    int joinedRowSavedTop = 0;
    // Drawing units per page unit (24 / the page scale divisor), as the
    // printer fit and the score view's layout set it.
    double pageUnitFactor = 24;
};

// Zoom and split view.
void setScoreZoom(RenderState& rs, double zoom, bool redraw);
void setScoreZoomTimes133(RenderState& rs, double zoom, bool redraw);
double computeFitZoom(const RenderState& rs);
int refreshScoreSplitAndZoom(RenderState& rs);
int getSplitPaneHeight(const RenderState& rs);
double printScale(const RenderState& rs);

// Transform and visible box.
// The page origin from the score view's scroll position in window pixels:
// (position - 1) / zoom.
void setScoreViewOrigin(ScoreViewMetrics& view, int x, int y);
void setClipBox(ScoreViewMetrics& view, int x, int y, int right, int bottom);
bool isInClipBox(const RenderState& rs, int x, int y);
double onePixel(const RenderState& rs);
void widenToPixel(const RenderState& rs, double& width);
// Page units to logical target units (y still upwards; the primitives negate).
int pageToLogicalX(const RenderState& rs, double x);
int pageToLogicalY(const RenderState& rs, double y);
int pageToLogicalSize(const RenderState& rs, double v);

// Sizes.
double thinLineWidth(const RenderState& rs);
double thickLineWidth(const RenderState& rs);
double beamThickness(const RenderState& rs);
double beamSpacing(const RenderState& rs);
// The staff's small-staff flag (StaffProperties) goes with it: its symbols
// are drawn at 2/3.
void setCurrentStaff(RenderState& rs, const ScoreModel& model, int staff);
void setCueMode(RenderState& rs, bool cue);
int getStaffSpaceUnit(const ScoreModel& model, int staff);
bool isSmallStaff(const ScoreModel& model, int staff);
double scaleForStaff(const RenderState& rs, double x);
int scaleIntForStaff(const RenderState& rs, int n);
int scaleIntForCue(const RenderState& rs, int n);
double scaleForStaffAndCue(const RenderState& rs, double x);
int scaleIntForStaffAndCue(const RenderState& rs, int n);
int glyphSizeIndex(const RenderState& rs);

// Colours.
int printColourIndex(const RenderState& rs, int index);
void selectNotationColour(RenderState& rs, int index);

}  // namespace cx
