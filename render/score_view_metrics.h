// The numbers that turn score page units (x to the right, y upwards) into
// target coordinates and back: zoom, page origin, paint origin and print
// scale; the visible box; the sizes that depend on printing, cue notes and
// small staves; zoom setting and the split view of the score window.
#pragma once

#include <array>

namespace cx {

struct RenderState;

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

ScoreViewMetrics& scoreViewMetrics();

// Zoom and split view.
void setScoreZoom(double zoom, bool redraw);
void setScoreZoomTimes133(double zoom, bool redraw);
double computeFitZoom();
int refreshScoreSplitAndZoom();
int getSplitPaneHeight();
double printScale(const RenderState& rs);
double printScale();

// Transform and visible box.
// The page origin from the score view's scroll position in window pixels:
// (position - 1) / zoom.
void setScoreViewOrigin(ScoreViewMetrics& view, int x, int y);
void setScoreViewOrigin(int x, int y);
void setClipBox(ScoreViewMetrics& view, int x, int y, int right, int bottom);
void setClipBox(int x, int y, int right, int bottom);
bool isInClipBox(int x, int y);
double onePixel();
void widenToPixel(double& width);
// Page units to logical target units (y still upwards; the primitives negate).
int pageToLogicalX(double x);
int pageToLogicalY(double y);
int pageToLogicalSize(double v);

// Sizes.
double thinLineWidth();
double thickLineWidth();
double beamThickness();
double beamSpacing();
// The staff's small-staff flag (StaffProperties) goes with it: its symbols
// are drawn at 2/3.
void setCurrentStaff(int staff);
void setCueMode(bool cue);
int getStaffSpaceUnit(int staff);
bool isSmallStaff(int staff);
double scaleForStaff(double x);
int scaleIntForStaff(int n);
int scaleIntForCue(int n);
double scaleForStaffAndCue(double x);
int scaleIntForStaffAndCue(int n);
int glyphSizeIndex();

// Colours.
int printColourIndex(int index);
void selectNotationColour(int index);

}  // namespace cx
