// The owner-drawn items of the score bar's barline, clef and symbol pop-ups:
// their sizes and where their pictures go. Barline items (52000 to 52099)
// show an image of the barline image list, clef items (53000 to 53099) a
// clef on a short staff, symbol items (54000 to 54099) a glyph of the music
// font.
#pragma once

#include <optional>

#include "interface/window_host.h"

namespace cx {

constexpr int kFirstBarlineItem = 52000;
constexpr int kLastBarlineItem = 52099;
constexpr int kFirstClefItem = 53000;
constexpr int kLastClefItem = 53099;
constexpr int kFirstSymbolItem = 54000;
constexpr int kLastSymbolItem = 54099;
constexpr int kSymbolPictureSize = 25;      // width of both pictures, height of a glyph's box
constexpr int kBarlineImageHeight = 27;
constexpr int kClefPictureWidth = 40;
constexpr int kClefPictureHeight = 58;

enum class SymbolItemKind { None, Barline, Clef, Symbol };

// Only the low 16 bits of an item id count.
SymbolItemKind symbolItemKind(int itemId);

// The size of an item: 25 x 35 for a symbol, 25 x 27 for a barline, 40 x 58
// for a clef; nothing for any other id (the menu measures it as usual).
std::optional<ScreenSize> measureMenuItem(int itemId);

// Where an item's picture goes in its rectangle: a symbol's glyph by its
// left edge and baseline, a barline image or a clef picture by its top-left
// corner.
ScreenPoint symbolItemPicturePoint(SymbolItemKind kind, const ScreenRect& item);

}  // namespace cx
