// The performance mode of the score window: the page shown full screen for
// playing from, one group of systems at a time, each group zoomed to fill
// the screen and centred. Entering saves the view (window, scroll, page,
// zoom) and hands the score view over to the full-screen window; leaving
// gives it back and restores what was saved. The group list is built from
// the staff rows of the page as last drawn; the zoom fit and the centring
// are plain arithmetic on those rows, testable without a window.
#pragma once

#include <vector>

#include "render/performance_mode_state.h"
#include "scoreedit/score_window_state.h"

namespace cx {

struct RenderState;

// A staff row as the groups see it, in page units (y downwards): its top and
// bottom (widened to its symbols), its left and right x and its system.
struct PerformanceRow {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int system = 0;
};

inline constexpr int kMaxSystemGroups = 8;
inline constexpr double kMaxPerformanceZoom = 1.5;

// The height of the tallest system: per row its bottom less the top of the
// first row of its system, the largest of them.
int tallestSystemHeight(const std::vector<PerformanceRow>& rows);
// The zoom that fits the page's width and the tallest system (with a margin
// of 100 staff-space units) into the client, at most 1.5. unit is the
// editor's staff-space unit u (24 drawing units to a page unit at scale 1);
// pageWidth the page's width in page units.
double performanceFitZoom(int clientWidth, int clientHeight, int unit, int pageWidth, int tallestSystem);
// Vertical extents (top, bottom) of drawn symbols without a row.
struct LooseSymbol {
    int top = 0;
    int bottom = 0;
};
// The group list of a page: each group ends at a system boundary and holds
// about a screenful of rows; at most 8 groups (the last takes what is left).
// A page without rows gives one group with no rows.
std::vector<SystemGroup> buildSystemGroups(const std::vector<PerformanceRow>& rows,
                                           const std::vector<LooseSymbol>& loose, int clientHeight, double zoom);
// The scroll positions that centre a group's rows in the client.
struct ScrollPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScrollPoint&) const = default;
};
ScrollPoint centreSystemGroup(const std::vector<PerformanceRow>& rows, const SystemGroup& group, int clientWidth,
                              int clientHeight, double zoom);

// The full-screen window of the mode. It stands in as the score window's
// host while the mode is on; its other duties are the tool windows, the
// screen and the menu's check mark.
class PerformanceWindowHost : public ScoreWindowHost {
public:
    // Hides the keypad, "Detail" and "RhythmError"; shows again those that
    // were shown.
    virtual void hideToolWindows() = 0;
    virtual void showToolWindows() = 0;
    // Covers the screen, top-most, with the mouse cursor hidden; hides it
    // again, the cursor shown and the main frame active.
    virtual void showFullScreen() = 0;
    virtual void hideFullScreen() = 0;
    // Checks or unchecks View > Performance Mode by the mode's flag.
    virtual void updateModeCheck() = 0;
};

// The mode's state (render/performance_mode_state.h) back to off, the
// score view handed back to the window it was taken from and the drawing
// state's group list emptied.
void resetPerformanceModeState(RenderState& rs);

// The page's rows and loose symbols from the tables of the last drawing.
std::vector<PerformanceRow> currentPerformanceRows(RenderState& rs);
std::vector<LooseSymbol> currentLooseSymbols(RenderState& rs);

// View > Performance Mode with the mode off: false when it is already on.
// These operations read and set the zoom and the group list the page
// drawing reads in the drawing state they are handed.
bool enterPerformanceMode(RenderState& rs, PerformanceWindowHost& window);
// Fits the zoom to the page and shows the first (1) or last (-1) group.
void fitPerformancePage(RenderState& rs, int direction);
// 1 rebuilds the groups and shows the first, -1 rebuilds them and shows the
// last, 2 the next group and -2 the previous; false when there is none.
bool stepSystemGroup(RenderState& rs, int step);
// Leaves the mode (nothing when it is off): the score window shows the page,
// scroll and zoom of the time of entering.
void leavePerformanceMode(RenderState& rs);

}  // namespace cx
