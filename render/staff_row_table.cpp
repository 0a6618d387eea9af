#include "render/staff_row_table.h"

#include "render/render_state.h"

namespace cx {

void clearStaffRowTable(StaffRowTable& t) {
    t.count = 0;
    t.lastCount = 0;
    t.startedCount = 0;
    t.changed = true;
}


}  // namespace cx
