// The symbols of the current page as last drawn: per symbol its box in page
// units (y downwards), its staff, its place in the staff stream and its staff
// row. The score editor's selection, caret and hit tests refer to symbols by
// their index here; the page drawing rebuilds the table at every pass.
#pragma once

#include <array>
#include <cstdint>

namespace cx {

inline constexpr int kDrawnSymbolCapacity = 4096;
// Staff rows of a page the tables hold.
inline constexpr int kPageRowCapacity = 128;
// Boxes narrower or lower than twice the view's minimum hit size (1) widen to it.
inline constexpr int kMinimumSymbolExtent = 2;

struct DrawnSymbol {
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::int16_t top = 0;
    std::int16_t bottom = 0;
    std::int32_t staff = 0;
    std::int32_t offset = 0;
    // Staff row counter of the page; -1 for symbols without a place on a row.
    std::int32_t row = -1;
    // The index of the record's box in the page record (the page store's
    // layout), -1 when the page has no boxes.
    std::int32_t recordIndex = -1;
    // How far the symbol's ink reaches left of `left` (a chord's accidentals,
    // which its box leaves out); page units.
    std::int16_t leftReach = 0;
};

struct DrawnSymbolTable {
    std::int16_t count = 0;
    // The entry past the last takes adds beyond the capacity; it is never counted.
    std::array<DrawnSymbol, kDrawnSymbolCapacity + 1> entries{};
    // Per staff row: the smallest top - 1 and the largest bottom + 1 of its
    // entries, preset when the row starts.
    std::array<std::int32_t, kPageRowCapacity> rowTop{};
    std::array<std::int32_t, kPageRowCapacity> rowBottom{};
    // The page-record index of the record being drawn (-1 none), which the
    // entries added for it take.
    std::int32_t pendingRecordIndex = -1;
};

// Adds an entry and returns its index (kDrawnSymbolCapacity for the spare entry
// once the table is full). Values are page units, truncated to 16 bits.
int addDrawnSymbol(DrawnSymbolTable& table, double left, double right, double top, double bottom, int row, int staff,
                   int offset);
// Changes the box and row of an entry in place; its staff and offset stay.
void updateDrawnSymbol(DrawnSymbolTable& table, double left, double right, double top, double bottom, int row,
                       int index);
// Takes the next index for the record at the offset of the staff without
// drawing it: the entry's box and row keep what an earlier pass wrote there.
// Returns the index taken (the spare entry's when full).
int takeDrawnSymbolIndex(DrawnSymbolTable& table, int staff, int offset);
// Adds an entry whose box is all zeros (not widened), for a symbol whose box
// is set later relative to it (setDrawnSymbolBoxRelative). Returns its index.
int addEmptyDrawnSymbol(DrawnSymbolTable& table, int row, int staff, int offset);
// Presets a row's band.
void presetDrawnRowBand(DrawnSymbolTable& table, int row, int top, int bottom);

}  // namespace cx
