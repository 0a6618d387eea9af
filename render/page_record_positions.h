// Symbol positions taken from the page record of a read page (its boxes per
// symbol, scaled by the page's box scale), and the barline columns kept per
// staff row on pages spaced by the drawing itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "score/page_store.h"

namespace cx {

// A symbol box of the page record, in the units of the page image.
using PageRecordBox = DrawnSymbolBox;

// The page record's symbol boxes (the current page layout's boxes): count =
// boxes.size() (at most 4096 are used), the box scale in percent, and whether
// the page has staves.
struct PageRecordBoxes {
    std::span<PageRecordBox> boxes;
    double boxScalePercent = 100.0;
    bool hasStaves = true;
};

// A drawn symbol as takeRecordX compares with it: its staff row and the
// first bytes of its stream record.
struct DrawnSymbolView {
    int row = -1;
    const std::uint8_t* record = nullptr;
};
using DrawnSymbolLookup = std::function<std::optional<DrawnSymbolView>(int index)>;

inline constexpr int kMaxRecordIndex = 4095;

bool getPageRecordBox(const PageRecordBoxes& page, int recordIndex, bool smallStaff, int y0, int& left, int& top,
                      int& right, int& bottom);
void takeRecordX(PageRecordBoxes& page, int& recordIndex, double& x, const std::uint8_t* symbolRecord, int staffRow,
                 const DrawnSymbolLookup& drawnSymbol);

inline constexpr int kAlignmentRows = 128;
inline constexpr int kAlignmentColumns = 40;

struct BarlineColumnTable {
    std::array<std::array<double, kAlignmentColumns>, kAlignmentRows> x{};
    bool changed = false;
};
void clearBarlineColumns(BarlineColumnTable& table);
void alignColumnX(BarlineColumnTable& table, double& x, int row, int& column);

}  // namespace cx
