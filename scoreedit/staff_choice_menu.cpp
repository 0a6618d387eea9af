/*
 * Builds the staff pop-up for one row of the page and carries out the choice made in it. Both
 * entry points check the row against the row table, which gives each row's system and staff. A
 * choice runs as one command: undo point, move on a copy of the rows, layout with margins, storing
 * of the page, repaint. The move calls back through hooks whenever it needs the rows refreshed, so
 * row numbers hold only until the table is next refilled.
 */
#include "scoreedit/staff_choice_menu.h"

#include <algorithm>

#include "common/string_table.h"
#include "scoreedit/page_margins.h"
#include "render/render_state.h"
#include "render/score_page_drawing.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/staff_list.h"
#include "render/staff_row_table.h"
#include "score/instrument_catalogue.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/staff_row_moves.h"
#include "Unicode/Utils/text_codec.h"

namespace cx {

namespace {

constexpr int kInstrumentsItemText = 10290;

// Clamps the stored count so that loops and row checks stay inside the array.
int tableRows(const RenderState& rs) { return std::clamp(rs.staffRows.count, 0, kPageRowCapacity); }

std::vector<PageStaffRow> rowsOfTable(const RenderState& rs) {
    std::vector<PageStaffRow> rows;
    const StaffRowTable& t = rs.staffRows;
    for (int i = 0; i < tableRows(rs); ++i)
        rows.push_back({t.rows[std::size_t(i)].system, t.rows[std::size_t(i)].staff});
    return rows;
}

// Lays the page on screen out again from the streams, which refills the row
// table.
void relayRows(RenderState& rs, std::vector<PageStaffRow>& rows) {
    clearStaffRowTable(rs.staffRows);
    ScoreModel& model = scoreModel();
    relayoutScorePage(rs, model, model.currentPage);
    // The move works on its own copy of the rows, so that copy has to be replaced after each new
    // layout.
    rows = rowsOfTable(rs);
}

}  // namespace

std::vector<StaffChoiceItem> staffChoiceMenuItems(RenderState& rs, int row) {
    std::vector<StaffChoiceItem> items;
    if (row < 0 || row >= tableRows(rs)) return items;
    const ScoreModel& m = scoreModel();
    const StaffRowTable& t = rs.staffRows;
    const int group = t.rows[std::size_t(row)].system;
    const int shown = t.rows[std::size_t(row)].staff;
    int above = 0, below = 0;
    for (int i = row - 1; i >= 0 && t.rows[std::size_t(i)].system == group; --i) ++above;
    for (int i = row + 1; i < tableRows(rs) && t.rows[std::size_t(i)].system == group; ++i) ++below;
    const int count = std::min(m.staffCount, kStaffSlots);
    for (int k = 1; k < count; ++k) {
        StaffChoiceItem item;
        item.id = k - 1;
        item.text = listedStaffName(m, k);
        item.checked = k == shown;
        // Staff k needs at least as many staves before it as the system has rows above this one,
        // and as many after it as rows below. With count 5 and one row on either side, staves 2
        // and 3 are open, while 1 and 4 are grey. The row's own staff stays enabled whatever the
        // counts.
        item.enabled = item.checked || !(k - 1 < above || count - k - 1 < below);
        items.push_back(std::move(item));
    }
    StaffChoiceItem instruments;
    instruments.id = count;
    instruments.text = utf8ToUtf16(loadResString(kInstrumentsItemText));
    instruments.separatorBefore = true;
    items.push_back(std::move(instruments));
    return items;
}

void moveLineToStaffByMenu(RenderState& rs, int row, int choice) {
    if (row < 0 || row >= tableRows(rs)) return;
    ScoreModel& m = scoreModel();
    const int from = rs.staffRows.rows[std::size_t(row)].staff;
    const int to = choice + 1;
    // Closing a command still open makes the undo point a fresh one, and it has to be taken before
    // the move changes the score.
    endScoreCommand();
    takeScoreUndoPoint(rs);

    StaffRowMove move{m, rowsOfTable(rs), row, {}};
    move.hooks.refreshRows = [&rs](std::vector<PageStaffRow>& rows) { relayRows(rs, rows); };
    move.hooks.redrawStaffNames = [&rs] { redrawStaffNames(rs); };
    move.hooks.markUnsaved = [] { setScoreSaved(false); };
    moveStaffRow(move, from, to);

    // Names may have changed places with their staves.
    clearStaffNameCacheRange(1, std::min(m.staffCount, kStaffSlots) - 1);
    clearStaffRowTable(rs.staffRows);
    scoreWindowState().pointerStaffRow = -1;
    relayoutScorePageWithMargins(rs);
    storeCurrentPageData(false, true);
    redrawStaffNames(rs);
    invalidateScoreView();
    endScoreCommand();
}

}  // namespace cx
