// The state of the score window's performance mode: whether it is on, the
// view saved on entry and the groups of systems it steps through. The
// performance mode (scoreedit/performance_mode.h) keeps it; the page drawing
// and the view's metrics read whether the mode is on.
#pragma once

#include <vector>

namespace cx {

class ScoreWindowHost;
class PerformanceWindowHost;

// A group of systems shown at once: its first and last row and its top.
struct SystemGroup {
    int firstRow = 0;
    int lastRow = -1;
    int top = 0;
    bool operator==(const SystemGroup&) const = default;
};

struct PerformanceModeState {
    bool performanceMode = false;
    // Saved on entry, restored on leaving.
    ScoreWindowHost* savedHost = nullptr;
    int savedScrollX = 0;
    int savedScrollY = 0;
    int savedPage = 1;
    double savedZoom = 1.33;
    PerformanceWindowHost* window = nullptr;
    std::vector<SystemGroup> groups;
    int shownGroup = 0;
};
PerformanceModeState& performanceModeState();

}  // namespace cx
