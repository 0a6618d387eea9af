/*
 * Works out where the staff labels lie for hit-testing, and draws them in a colour that depends on
 * pointer, current row and shading. Both paths read the staff-row table and choose between a
 * staff's full and short name by asking the view services. Single rows are labelled directly,
 * while rows joined by a brace are skipped and get one shared label when the joined-row queue is
 * drained. The staff-row table must therefore be filled, and the queue loaded, before the labels
 * are drawn.
 */
#include "render/staff_labels.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "common/string_table.h"
#include "render/colour_tables.h"
#include "render/display_switches.h"
#include "render/drawing_state.h"
#include "render/pointer_hover.h"
#include "render/render_state.h"
#include "render/rich_text.h"
#include "render/staff_row_joins.h"
#include "score/instrument_catalogue.h"
#include "score/score_model.h"

namespace cx {

namespace {

constexpr int kStaffText = 302;
constexpr int kStaffShortText = 303;
constexpr int kMouseRowColour = 56;
// A label ends this far before the staff lines of its row, or before the
// brace of a braced group (whose ink begins a unit left of where it is
// drawn), so that the name never runs into either, whatever the fonts of
// the printer.
constexpr double kLabelClearance = 4;
constexpr double kBraceInkLeft = 1;

bool inTable(const StaffRowTable& rows, int row) { return row >= 0 && row < std::min(rows.count, kPageRowCapacity); }

// An unset hook counts as no, which makes the label fall back to the short name.
bool serviceAnswer(const std::function<bool(int)>& hook, int row) { return hook && hook(row); }

std::u16string fullName(const ScoreModel& model, int staff) {
    if (staff < 0 || staff >= kStaffSlots) return {};
    return model.staves.staffNames[std::size_t(staff)];
}

std::u16string shortName(int staff) {
    if (staff < 0 || staff >= kStaffSlots) return {};
    return cachedInstrumentNameForStaff(staff);
}

}  // namespace

bool buildStaffLabelAreas(RenderState& rs, const ScoreModel& model) {
    StaffLabelAreas& labels = rs.staffLabels;
    labels.areas.clear();
    const double zoom = rs.view.zoom;
    const ScoreViewServices& services = rs.services;
    const StaffRowTable& rows = rs.staffRows;
    for (int i = 0; i < std::min(rows.count, kPageRowCapacity); ++i) {
        const StaffRowEntry& e = rows.rows[std::size_t(i)];
        // Joined rows keep 12 units free for the brace, other rows only 1. The floor of 32 keeps a
        // usable area when the staff starts near the page edge.
        double right = e.leftX - (isJoinedStaffRow(services, i) ? 12 : 1);
        if (right < 32) right = 32;
        QRect rect;
        // Row positions are at zoom 1 and the stored area is in window pixels, so areas go stale
        // when the zoom changes. For leftX 80, middleY 200 and zoom 1.5, an unjoined row gets left
        // 7, top 283, right 118 and bottom 319.
        rect.setCoords(int(std::trunc(5 * zoom)), int(std::trunc((e.middleY - 11) * zoom)), int(std::trunc(right * zoom)),
                       int(std::trunc((e.middleY + 13) * zoom)));
        // A label area that comes out too narrow is replaced by columns 0 to 32. At zoom 1 with
        // right at 32, left is 5 and 32 < 37, so the replacement applies.
        if (rect.right() < rect.left() + 32) {
            rect.setLeft(0);
            rect.setRight(32);
        }
        const bool full = serviceAnswer(services.isStaffEmptyBeforePage, i);
        const std::u16string text = full ? fullName(model, e.staff) : shortName(e.staff);
        labels.areas.push_back(StaffLabelArea{rect, QString::fromStdU16String(text.substr(0, 64))});
    }
    return true;
}


void drawStaffLabel(RenderState& rs, const ScoreModel& model, int colour, int textStyle, int row, int y) {
    if (!inTable(rs.staffRows, row)) return;
    const DrawingState& ds = rs.drawing;
    const ScoreViewServices& services = rs.services;
    const ScoreEditorView& editor = rs.editor;
    const StaffRowEntry& e = rs.staffRows.rows[std::size_t(row)];
    // y selects the question as well as the place: a group label asks about the whole group, a
    // row's own label only about its staff.
    const bool full = y != 0 ? serviceAnswer(services.staffGroupStartsOnPage, row)
                             : serviceAnswer(services.isStaffEmptyBeforePage, row);
    std::u16string text = full ? fullName(model, e.staff) : shortName(e.staff);
    const bool screen = !ds.printing;
    const bool performance = servicePerformanceMode();
    // A nameless row under the pointer or holding the current position shows a placeholder with
    // its staff number, so there is something to see and click. It is left out of print and of
    // group labels.
    if (screen && (row == editor.currentStaffRow || row == editor.mouseStaffRow) && y == 0 && text.empty()) {
        const QString label = QString::fromStdString(loadResString(full ? kStaffText : kStaffShortText));
        text = QStringLiteral("%1 %2").arg(label).arg(e.staff).toStdU16String();
        if (colour == kColourBlack) colour = 3;
    }
    // Comes after the placeholder's colour change so that performance mode overrides it, along
    // with the hover colour.
    if (screen && performance) colour = kColourBlack;

    // A row's own label stands at its middle line; the one label of a
    // braced group at the middle of the brace.
    const double baseline = y == 0 ? -4 - e.middleY : y;
    // For leftX 100 a single row gets 100 - 9 - 4 = 87, and a joined row 11 less, 76, to clear the
    // brace. The floor of 24 stops the label from moving off the left edge.
    const double x = std::max(24.0, e.leftX - (isJoinedStaffRow(services, row) ? 10 + kBraceInkLeft : 0) - 9 -
                                        kLabelClearance);
    if (text.empty() || ds.measureOnly) return;
    drawMusicGlyph(rs, x + 7, baseline, text, colour, textStyle, true, true, true, -1);
}

int staffLabelColour(const StaffLabelLook& look) {
    // The hover colour is tested first, so it wins over the current row's black, but not in print.
    if (look.pointerRow && look.onLabel && !look.printing) return kMouseRowColour;
    if (look.currentRow || !look.shading || look.performance) return kColourBlack;
    return 3;
}

bool drawStaffLabelsAndJoinedRows(RenderState& rs, const ScoreModel& model, int textStyle, int secondStyle,
                                  std::deque<JoinedRowRecord>& queue) {
    (void)textStyle;
    const DrawingState& ds = rs.drawing;
    const ScoreEditorView& editor = rs.editor;
    const bool performance = servicePerformanceMode();
    const PerformanceScreen screen = currentPerformanceScreen(editor);
    for (int i = 0; i < std::min(rs.staffRows.count, kPageRowCapacity); ++i) {
        if (performance && (i < screen.firstRow || i > screen.lastRow)) continue;
        const bool current = i == editor.currentStaffRow;
        // The rows of a braced group share the one label at the brace, also
        // when one of them is the current row.
        if (isJoinedStaffRow(rs.services, i)) continue;
        StaffLabelLook look;
        look.pointerRow = i == editor.mouseStaffRow;
        // This flag is the same for all rows in the loop; staffLabelColour combines it with
        // pointerRow so that only the row under the pointer lights up.
        look.onLabel = pointerTracking().overStaffLabel;
        look.currentRow = current;
        look.printing = ds.printing;
        look.shading = shadeUnhighlightedMusic(rs);
        look.performance = performance;
        drawStaffLabel(rs, model, staffLabelColour(look), secondStyle, i, 0);
    }
    // The queue is emptied in a measuring pass too, where the brace function returns at once, so
    // no records are left for the next paint.
    while (!queue.empty()) {
        drawJoinedRowBrace(rs, queue.front());
        queue.pop_front();
    }
    return true;
}

}  // namespace cx
