/*
 * Sorts menu item ids into symbol, barline and clef ranges, and from that kind gives an item's
 * size and the place of its picture. An id outside the ranges yields None, which measureMenuItem
 * turns into an empty result.
 */
#include "interface/symbol_menu_items.h"

namespace cx {

SymbolItemKind symbolItemKind(int itemId) {
    // A 16-bit id that was sign-extended still matches: -13536 masks to 52000, the first barline
    // item.
    const int id = itemId & 0xFFFF;
    if (id >= kFirstSymbolItem && id <= kLastSymbolItem) return SymbolItemKind::Symbol;
    if (id >= kFirstBarlineItem && id <= kLastBarlineItem) return SymbolItemKind::Barline;
    if (id >= kFirstClefItem && id <= kLastClefItem) return SymbolItemKind::Clef;
    return SymbolItemKind::None;
}

std::optional<ScreenSize> measureMenuItem(int itemId) {
    switch (symbolItemKind(itemId)) {
        case SymbolItemKind::Symbol: return ScreenSize{kSymbolPictureSize, 35};
        case SymbolItemKind::Barline: return ScreenSize{kSymbolPictureSize, kBarlineImageHeight};
        case SymbolItemKind::Clef: return ScreenSize{kClefPictureWidth, kClefPictureHeight};
        case SymbolItemKind::None: break;
    }
    return std::nullopt;
}

ScreenPoint symbolItemPicturePoint(SymbolItemKind kind, const ScreenRect& r) {
    if (kind == SymbolItemKind::Clef)
        return {r.left + (r.width() - kClefPictureWidth) / 2, r.top + (r.height() - kClefPictureHeight) / 2};
    const int left = r.left + (r.width() - kSymbolPictureSize) / 2;
    // The 25-pixel box is centred, then 23 is added to reach the baseline: in a 35-pixel-high item
    // at top 0, y is 5 + 23 = 28.
    if (kind == SymbolItemKind::Symbol) return {left, r.top + (r.height() - kSymbolPictureSize) / 2 + 23};
    return {left, r.top + (r.height() - kBarlineImageHeight) / 2};
}

}  // namespace cx
