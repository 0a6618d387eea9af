#include "render/staff_row_joins.h"

#include <cmath>

#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/glyph_drawing.h"
#include "render/score_editor_view.h"
#include "render/score_view_services.h"
#include "render/view_fonts.h"

namespace cx {

namespace {

int rowCount() {
    const auto& f = scoreViewServices().staffRowCount;
    return f ? f() : 0;
}

StaffRowInfo rowInfo(int row) {
    const auto& f = scoreViewServices().staffRowInfo;
    return f ? f(row) : StaffRowInfo{};
}

bool stavesMatch(const StaffRowInfo& a, const StaffRowInfo& b) {
    if (!a.name.isEmpty() || !b.name.isEmpty()) return a.name == b.name;
    const bool sameLines = a.lineCount == b.lineCount || (a.lineCount <= 3 && b.lineCount <= 3);
    return a.tablature == b.tablature && a.smallStaff == b.smallStaff && sameLines;
}

// Whether row `second` continues the staff of row `second - 1`.
bool rowsJoined(int second) {
    if (second <= 0 || second >= rowCount()) return false;
    const StaffRowInfo a = rowInfo(second - 1);
    const StaffRowInfo b = rowInfo(second);
    return a.staffKey == b.staffKey && stavesMatch(a, b);
}

}  // namespace

bool rowsShareStaffKey(int row) {
    return row > 0 && row < rowCount() && rowInfo(row - 1).staffKey == rowInfo(row).staffKey;
}

bool staffRowsMatch(int row) { return rowsJoined(row); }

bool staffRowsMatchNext(int row) { return row >= 0 && row < rowCount() - 1 && rowsJoined(row + 1); }

bool isJoinedStaffRow(int row) { return staffRowsMatch(row) || staffRowsMatch(row + 1); }

void clearJoinedBarlines() { scoreViewMetrics().joinedBarlineCount = 0; }

void addJoinedBarline(double x, double y) {
    ScoreViewMetrics& m = scoreViewMetrics();
    m.joinedBarlinePoints[std::size_t(m.joinedBarlineCount)] = {x, y};
    if (m.joinedBarlineCount < 199) ++m.joinedBarlineCount;
}

void getJoinedBarline(double& x, double& y) {
    const ScoreViewMetrics& m = scoreViewMetrics();
    const ScoreViewMetrics::Point& p = m.joinedBarlinePoints[std::size_t(m.joinedBarlineCount)];
    x = p.x;
    y = p.y;
}

void queueJoinedRow(int row, double x, double top, double bottom, int a, int b, std::deque<JoinedRowRecord>& queue) {
    ScoreViewMetrics& m = scoreViewMetrics();
    if (!staffRowsMatch(row)) {
        m.joinedRowSavedTop = int(std::trunc(top));
        m.joinedRowPending = true;
        return;
    }
    queue.push_back(JoinedRowRecord{row, m.joinedRowSavedTop, x, bottom, m.joinedRowPending, false, a, b});
}

void drawJoinedRowBrace(const JoinedRowRecord& r) {
    if (drawingState().measureOnly) return;
    if (!staffRowsMatch(r.row) || staffRowsMatch(r.row + 1)) return;
    // The group's one label is black, as the current row's own is, while
    // the current row is one of its rows on screen.
    int first = r.row;
    while (first > 0 && staffRowsMatch(first)) --first;
    const int current = scoreEditorView().currentStaffRow;
    const bool holdsCurrent = !drawingState().printing && current >= first && current <= r.row;
    const bool shaded = serviceShadeUnhighlighted() && !servicePerformanceMode() && !holdsCurrent;
    const int colour = printColourIndex(shaded ? 3 : 7);
    selectDrawColour(colour);
    const double h = r.savedTop - r.bottom;
    drawBracketGlyph(int(std::trunc(r.x - 10)), 0.5 - (r.bottom + h / 2), 2.21 * h);
    if (r.pending) {
        const auto& label = scoreViewServices().drawStaffLabel;
        if (label) label(colour, r.a, r.b, r.row, int(std::trunc(-r.bottom - h / 2 - 4)));
    }
}

void drawBracketGlyph(int x, double y, double size) {
    if (drawingState().measureOnly) return;
    const MusicGlyph* entry = findMusicGlyph("bracket1");
    if (!entry) return;
    FontHandle font = createGlyphFont(drawingState().drawDc, int(std::trunc(size)), 128);
    selectFontForGlyph(font);
    drawGlyphAt(entry, x, y, false);
}

}  // namespace cx
