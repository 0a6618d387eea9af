#include "render/staff_labels.h"

#include "render/display_switches.h"
#include "render/render_state.h"
#include "render/staff_row_joins.h"

namespace cx {

bool buildStaffLabelAreas() {
    staffLabelAreas().areas.clear();
    return true;
}

bool drawStaffLabelsAndJoinedRows(int textStyle, int secondStyle, std::deque<JoinedRowRecord>& queue) {
    (void)textStyle;
    (void)secondStyle;
    while (!queue.empty()) {
        drawJoinedRowBrace(queue.front());
        queue.pop_front();
    }
    return true;
}

bool markBadTimingBars(bool enabled) {
    (void)enabled;
    return true;
}

}  // namespace cx
