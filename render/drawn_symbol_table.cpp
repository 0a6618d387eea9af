/*
 * Keeps the page's table of drawn symbols and, beside it, a vertical band per staff row that
 * widens as boxes arrive. Adding a symbol first claims an index and then writes its box, which
 * also feeds the row's band. Since boxes only ever widen a band, a row has to be preset before its
 * entries are added.
 */
#include "render/drawn_symbol_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/render_state.h"

namespace cx {

namespace {

// Cuts towards zero and saturates: -3.7 becomes -3 and 40000 becomes 32767. NaN is caught first
// because converting it to an integer is undefined.
std::int16_t toPageValue(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<std::int16_t>::min();
    constexpr double hi = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(std::clamp(std::trunc(v), lo, hi));
}

// A reversed box is widened too: from 10 to 4 gives 12.
std::int16_t widened(std::int16_t from, std::int16_t to) {
    if (to - from >= kMinimumSymbolExtent) return to;
    return static_cast<std::int16_t>(std::min<int>(from + kMinimumSymbolExtent, std::numeric_limits<std::int16_t>::max()));
}

void setBox(DrawnSymbolTable& t, DrawnSymbol& e, double left, double right, double top, double bottom, int row) {
    e.left = toPageValue(left);
    e.right = widened(e.left, toPageValue(right));
    e.top = toPageValue(top);
    e.bottom = widened(e.top, toPageValue(bottom));
    e.row = row;
    if (row < 0 || row >= kPageRowCapacity) return;
    const auto r = std::size_t(row);
    // A box whose top is 0 or less leaves the band's top alone, though its bottom still counts.
    if (e.top > 0) t.rowTop[r] = std::min<std::int32_t>(t.rowTop[r], e.top - 1);
    t.rowBottom[r] = std::max<std::int32_t>(t.rowBottom[r], e.bottom + 1);
}

}  // namespace

int takeDrawnSymbolIndex(DrawnSymbolTable& t, int staff, int offset) {
    // Once 4096 entries are counted, further takes share and overwrite entry 4096.
    const int index = t.count >= kDrawnSymbolCapacity ? kDrawnSymbolCapacity : t.count++;
    DrawnSymbol& e = t.entries[std::size_t(index)];
    e.staff = staff;
    e.offset = offset;
    e.recordIndex = t.pendingRecordIndex;
    return index;
}

int addDrawnSymbol(DrawnSymbolTable& t, double left, double right, double top, double bottom, int row, int staff,
                   int offset) {
    const int index = takeDrawnSymbolIndex(t, staff, offset);
    setBox(t, t.entries[std::size_t(index)], left, right, top, bottom, row);
    // Taking an index keeps the reach an earlier pass stored, so it is cleared here.
    t.entries[std::size_t(index)].leftReach = 0;
    return index;
}

int addEmptyDrawnSymbol(DrawnSymbolTable& t, int row, int staff, int offset) {
    const int index = takeDrawnSymbolIndex(t, staff, offset);
    DrawnSymbol& e = t.entries[std::size_t(index)];
    e.left = e.right = e.top = e.bottom = 0;
    e.row = row;
    return index;
}

void updateDrawnSymbol(DrawnSymbolTable& t, double left, double right, double top, double bottom, int row, int index) {
    // The spare entry's index is valid here, hence the inclusive upper bound.
    if (index < 0 || index > kDrawnSymbolCapacity) return;
    setBox(t, t.entries[std::size_t(index)], left, right, top, bottom, row);
}

void presetDrawnRowBand(DrawnSymbolTable& t, int row, int top, int bottom) {
    if (row < 0 || row >= kPageRowCapacity) return;
    t.rowTop[std::size_t(row)] = top;
    t.rowBottom[std::size_t(row)] = bottom;
}

}  // namespace cx
