/*
 * Fills the score view's service slots with functions that answer from the row tables, the drawn
 * symbols and the score's staves. They read the tables when called, so they follow later changes
 * without being installed again.
 */
#include "render/render_state.h"

#include <algorithm>

#include "render/score_page_drawing.h"
#include "score/score_model.h"

namespace cx {

namespace {

// A row outside the table gives default info. A row whose staff number is out of range still gets
// its staffKey, but no name or staff attributes.
StaffRowInfo staffRowInfoOf(const StaffRowTable& rows, const ScoreModel& model, int row) {
    StaffRowInfo info;
    if (row < 0 || row >= kPageRowCapacity) return info;
    const StaffRowEntry& e = rows.rows[std::size_t(row)];
    info.staffKey = e.lineSystem;
    const int staff = e.lineStaff;
    if (staff < 0 || staff >= kStaffSlots) return info;
    const auto at = std::size_t(staff);
    info.name = QString::fromStdU16String(model.staves.staffNames[at]);
    info.tablature = model.staves.staffTabFlags[at] != 0;
    info.smallStaff = model.staves.staffAttrB[at] != 0;
    info.lineCount = model.staves.staffTabTypes[at];
    return info;
}

}  // namespace

// The functions hold references to the state and the model, so both must outlive them, and a
// copied state would still answer from the original until this is called on the copy.
void installPageDrawingServices(RenderState& state, const ScoreModel& model) {
    ScoreViewServices& services = state.services;
    services.drawnRowCount = [&state] { return state.staffRows.count; };
    // Rows of one system that show staves of the same name are one
    // instrument's staves (a grand staff): they are braced and named once.
    services.staffRowCount = [&state] { return std::min(state.staffRows.startedCount, kPageRowCapacity); };
    services.staffRowInfo = [&state, &model](int row) { return staffRowInfoOf(state.staffRows, model, row); };
    services.drawnRowTop = [&state](int row) {
        return row >= 0 && row < kPageRowCapacity ? state.drawnSymbols.rowTop[std::size_t(row)] : 0;
    };
    services.drawnRowBottom = [&state](int row) {
        return row >= 0 && row < kPageRowCapacity ? state.drawnSymbols.rowBottom[std::size_t(row)] : 0;
    };
    services.clearStaffRowTable = [&state] { clearStaffRowTable(state.staffRows); };
    services.clearStaffLabelAreas = [&state] { state.staffLabels.areas.clear(); };
    // The second argument has no name here and is ignored.
    services.drawStaffLabel = [&state, &model](int colour, int, int styleB, int row, int y) {
        drawStaffLabel(state, model, colour, styleB, row, y);
    };
}

}  // namespace cx
