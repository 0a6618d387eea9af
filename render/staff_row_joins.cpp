/*
 * Decides which neighbouring staff rows continue the same staff and draws one brace and one label
 * for each such group. While rows are drawn, queueJoinedRow remembers the top of a group's first
 * row and queues a record for each row that continues it. drawJoinedRowBrace later turns only the
 * record of the group's last row into ink. Rows must be queued from top to bottom, since the saved
 * top lives in the view metrics and the next group overwrites it.
 */
#include "render/staff_row_joins.h"

#include <cmath>

#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/glyph_drawing.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "render/score_view_services.h"
#include "render/view_fonts.h"

namespace cx {

namespace {

int rowCount(const ScoreViewServices& services) {
    const auto& f = services.staffRowCount;
    return f ? f() : 0;
}

StaffRowInfo rowInfo(const ScoreViewServices& services, int row) {
    const auto& f = services.staffRowInfo;
    return f ? f(row) : StaffRowInfo{};
}

bool stavesMatch(const StaffRowInfo& a, const StaffRowInfo& b) {
    // If either staff has a name, the names alone decide. Otherwise the staff kinds are compared,
    // and line counts up to 3 are treated as equal: 1 matches 3, but 3 does not match 5.
    if (!a.name.isEmpty() || !b.name.isEmpty()) return a.name == b.name;
    const bool sameLines = a.lineCount == b.lineCount || (a.lineCount <= 3 && b.lineCount <= 3);
    return a.tablature == b.tablature && a.smallStaff == b.smallStaff && sameLines;
}

// Whether row `second` continues the staff of row `second - 1`.
bool rowsJoined(const ScoreViewServices& services, int second) {
    // Row 0 has no predecessor and rows past the end answer no, so callers may ask about row + 1
    // without a check.
    if (second <= 0 || second >= rowCount(services)) return false;
    const StaffRowInfo a = rowInfo(services, second - 1);
    const StaffRowInfo b = rowInfo(services, second);
    return a.staffKey == b.staffKey && stavesMatch(a, b);
}

}  // namespace

bool rowsShareStaffKey(const ScoreViewServices& services, int row) {
    return row > 0 && row < rowCount(services) &&
           rowInfo(services, row - 1).staffKey == rowInfo(services, row).staffKey;
}

bool staffRowsMatch(const ScoreViewServices& services, int row) { return rowsJoined(services, row); }

bool staffRowsMatchNext(const ScoreViewServices& services, int row) {
    return row >= 0 && row < rowCount(services) - 1 && rowsJoined(services, row + 1);
}

bool isJoinedStaffRow(const ScoreViewServices& services, int row) {
    return staffRowsMatch(services, row) || staffRowsMatch(services, row + 1);
}

void clearJoinedBarlines(ScoreViewMetrics& view) { view.joinedBarlineCount = 0; }

void addJoinedBarline(ScoreViewMetrics& m, double x, double y) {
    m.joinedBarlinePoints[std::size_t(m.joinedBarlineCount)] = {x, y};
    // The count stops at 199, so further points overwrite that last slot instead of running on.
    if (m.joinedBarlineCount < 199) ++m.joinedBarlineCount;
}

void getJoinedBarline(const ScoreViewMetrics& m, double& x, double& y) {
    const ScoreViewMetrics::Point& p = m.joinedBarlinePoints[std::size_t(m.joinedBarlineCount)];
    x = p.x;
    y = p.y;
}

void queueJoinedRow(RenderState& rs, int row, double x, double top, double bottom, int a, int b,
                    std::deque<JoinedRowRecord>& queue) {
    ScoreViewMetrics& m = rs.view;
    // A row that does not continue the one above may start a group, so only its top is kept. It
    // gets no record of its own.
    if (!staffRowsMatch(rs.services, row)) {
        m.joinedRowSavedTop = int(std::trunc(top));
        m.joinedRowPending = true;
        return;
    }
    queue.push_back(JoinedRowRecord{row, m.joinedRowSavedTop, x, bottom, m.joinedRowPending, false, a, b});
}

void drawJoinedRowBrace(RenderState& rs, const JoinedRowRecord& r) {
    const DrawingState& ds = rs.drawing;
    if (ds.measureOnly) return;
    // For joined rows 2, 3 and 4, records exist for 3 and 4. Row 3 is passed over because 4
    // continues it, and 4 draws the brace from the top saved at row 2.
    if (!staffRowsMatch(rs.services, r.row) || staffRowsMatch(rs.services, r.row + 1)) return;
    // The group's one label is black, as the current row's own is, while
    // the current row is one of its rows on screen.
    int first = r.row;
    while (first > 0 && staffRowsMatch(rs.services, first)) --first;
    const int current = rs.editor.currentStaffRow;
    const bool holdsCurrent = !ds.printing && current >= first && current <= r.row;
    const bool shaded = serviceShadeUnhighlighted(rs) && !servicePerformanceMode() && !holdsCurrent;
    const int colour = printColourIndex(rs, shaded ? 3 : 7);
    selectDrawColour(rs, colour);
    // Positions grow downwards, so h is negative: top 100 and bottom 300 give -200. The middle is
    // 300 - 100 = 200, placed at y = -199.5, and the glyph size becomes -442.
    const double h = r.savedTop - r.bottom;
    drawBracketGlyph(rs, int(std::trunc(r.x - 10)), 0.5 - (r.bottom + h / 2), 2.21 * h);
    if (r.pending) {
        const auto& label = rs.services.drawStaffLabel;
        // The baseline matches that of a single row at the same height: a middle of 200 gives
        // -204. Being nonzero, it also makes drawStaffLabel treat this as a group label.
        if (label) label(colour, r.a, r.b, r.row, int(std::trunc(-r.bottom - h / 2 - 4)));
    }
}

void drawBracketGlyph(RenderState& rs, int x, double y, double size) {
    if (rs.drawing.measureOnly) return;
    const MusicGlyph* entry = findMusicGlyph(rs.glyphTable, "bracket1");
    if (!entry) return;
    FontHandle font = createGlyphFont(rs, int(std::trunc(size)), 128);
    selectFontForGlyph(rs, font);
    drawGlyphAt(rs, entry, x, y, false);
}

}  // namespace cx
