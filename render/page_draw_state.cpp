#include "render/page_draw_state.h"

#include <algorithm>

#include "render/drawn_symbol_table.h"
#include "render/render_state.h"

namespace cx {

bool PageDrawState::countsOnly() const { return countingPass || !rowDrawn; }

void PageDrawState::skipRecord() {
    if (!page.hasBoxes()) return;
    const int count = int(std::min<std::size_t>(page.boxes.boxes.size(), kMaxRecordIndex + 1));
    const int i = std::min(recordIndex, kMaxRecordIndex);
    if (i >= 0 && i < count) recordIndex = i + 1;
}

double PageDrawState::placeRecordX(const std::uint8_t* record, double x) {
    const int row = rowCounter;
    const PreviousRecord before = previous;
    const DrawnSymbolTable& symbols = rs.drawnSymbols;
    takeRecordX(page.boxes, recordIndex, x, record, row, [before, &symbols](int) -> std::optional<DrawnSymbolView> {
        // The symbol that took the page-record index before this one, which
        // is not always the drawn symbol before it: an invisible barline takes
        // a page-record index and no drawn-symbol index.
        if (!before.record) return std::nullopt;
        const int rowOf = before.drawnIndex >= 0 ? symbols.entries[std::size_t(before.drawnIndex)].row : before.row;
        return DrawnSymbolView{rowOf, before.record};
    });
    return x;
}

int PageDrawState::takeIndex(int offset) const { return takeDrawnSymbolIndex(rs.drawnSymbols, staff, offset); }

void PageDrawState::countRecord(int offset) {
    skipRecord();
    takeIndex(offset);
}

int PageDrawState::addEntry(double left, double right, double topY, double bottomY, int row, int offset) const {
    return addDrawnSymbol(rs.drawnSymbols, left, right, topY, bottomY, row, staff, offset);
}

}  // namespace cx
