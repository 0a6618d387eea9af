/*
 * Gives symbols their x from the boxes of a read page and lines up barlines by row and column
 * where the drawing does its own spacing. takeRecordX steps the caller's record index and may move
 * a box in the page record, so records must come in page order. alignColumnX keeps the rightmost x
 * met so far for each place in its table.
 */
#include "render/page_record_positions.h"

#include <algorithm>
#include <cmath>

#include "render/render_state.h"
#include "score/record_predicates.h"

namespace cx {

namespace {

int boxCount(const PageRecordBoxes& page) { return int(std::min<std::size_t>(page.boxes.size(), kMaxRecordIndex + 1)); }

int kindOf(const std::uint8_t* record) { return record[0] & 7; }

// Row ends and page breaks.
bool isBreakRecord(const std::uint8_t* record) { return kindOf(record) == 0 && record[0] >= 0x80; }

// Cuts towards zero: at 150 percent, 5 gives 7 and -5 gives -7.
int scaled(std::int32_t v, double f) { return int(std::trunc(v * f)); }

}  // namespace

// Without boxes the outputs stay untouched; with an index out of range they are set to 0. Both
// return false.
bool getPageRecordBox(const PageRecordBoxes& page, int recordIndex, bool smallStaff, int y0, int& left, int& top,
                      int& right, int& bottom) {
    const int count = boxCount(page);
    if (count == 0) return false;
    const int i = std::min(recordIndex, kMaxRecordIndex);
    if (i < 0 || i >= count) {
        left = top = right = bottom = 0;
        return false;
    }
    const double f = page.boxScalePercent / 100.0;
    const PageRecordBox& b = page.boxes[std::size_t(i)];
    left = scaled(b.left, f);
    right = scaled(b.right, f);
    top = scaled(b.top, f);
    bottom = scaled(b.bottom, f);
    if (smallStaff) {
        // Stretches the distance from y0 by a third: with y0 100, a top of 130 becomes 140.
        top = y0 + (top - y0) * 4 / 3;
        bottom = y0 + (bottom - y0) * 4 / 3;
    }
    return true;
}

void takeRecordX(PageRecordBoxes& page, int& recordIndex, double& x, const std::uint8_t* symbolRecord, int staffRow,
                 const DrawnSymbolLookup& drawnSymbol) {
    const int count = boxCount(page);
    if (count == 0 || !page.hasStaves) return;
    const int i = std::min(recordIndex, kMaxRecordIndex);
    if (i < 0 || i >= count) return;
    const double f = page.boxScalePercent / 100.0;
    PageRecordBox& box = page.boxes[std::size_t(i)];
    x = std::max(0, scaled(box.left, f));
    // Advanced before the checks below, so the record uses up its box even when they return early.
    recordIndex = i + 1;
    if (i == 0 || !symbolRecord || !drawnSymbol) return;

    const std::optional<DrawnSymbolView> previous = drawnSymbol(i - 1);
    if (!previous || !previous->record || previous->row != staffRow) return;
    const PageRecordBox& before = page.boxes[std::size_t(i - 1)];
    if (before.left < 0) return;
    if (isMarkerSymbol(symbolRecord) || isMarkerSymbol(previous->record)) return;
    if (kindOf(previous->record) > 5) return;
    if (isBreakRecord(symbolRecord) || isBreakRecord(previous->record)) return;
    const int a = scaled(before.left, f);
    if (a <= x) return;
    // The record may not start left of the one before it. At 100 percent, with that one at 200, a
    // box from 180 to 195 gives x 200 and, for the kinds below, becomes 200 to 215, which the next
    // record is then compared with.
    x = a;
    const int kind = kindOf(symbolRecord);
    if (kind == 1 || kind == 4 || kind == 5) {
        const int width = box.right - box.left;
        box.left = before.left;
        box.right = before.left + width;
    }
}

void clearBarlineColumns(BarlineColumnTable& t) {
    for (auto& row : t.x) row.fill(0.0);
    t.changed = false;
}

void alignColumnX(BarlineColumnTable& t, double& x, int row, int& column) {
    // Rows and columns beyond the table are left as they are.
    if (row >= 0 && row < kAlignmentRows && column >= 0 && column < kAlignmentColumns) {
        double& stored = t.x[std::size_t(row)][std::size_t(column)];
        if (x < stored) {
            x = stored;
        } else if (x > stored) {
            stored = x;
            // Tells that a stored place moved right, so a barline placed from the old value no
            // longer lines up.
            t.changed = true;
        }
    }
    // Counts on beyond the table too, so the column stays the barline's number in its row.
    ++column;
}

}  // namespace cx
