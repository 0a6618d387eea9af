// The program's menu resources: the three menu bars, the pop-up menus built
// from them and the accelerator table. Texts use "&" before the access key and
// "\t" before the accelerator shown at the right.
#pragma once

#include <QKeyCombination>
#include <string>
#include <vector>

namespace cx {

// Resource ids of the menu bars.
constexpr int kStartMenuBar = 107;  // no document window is active
constexpr int kScoreMenuBar = 110;  // the score window (and the scanned page) is active
constexpr int kWaveMenuBar = 105;   // the wave view is active

// File > Open CD Track...: the CD track chooser.
constexpr int kOpenCdTrackCommand = 42310;

struct MenuItemResource {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Separator;
    int id = 0;  // command id of a Command item
    std::string text;
    std::vector<MenuItemResource> items;  // of a Popup
};

// The top-level pop-ups of a menu bar, in order; empty for an unknown id.
const std::vector<MenuItemResource>& menuBarResource(int resourceId);

// The owner-drawn items of the symbol pop-ups: barlines 52000-52006, clefs
// 53000-53016 and symbols 54000-54008. The items that start a new column are
// listed too.
struct SymbolPopupResource {
    int firstId = 0;
    int count = 0;
    std::vector<int> columnStarts;  // item indexes
};
const SymbolPopupResource& barlinePopupResource();
const SymbolPopupResource& clefPopupResource();
const SymbolPopupResource& symbolPopupResource();
// The glyph of the music font that a symbol item shows ("segno" for 54000 ...).
const char* symbolPopupGlyphName(int id);

struct AcceleratorResource {
    QKeyCombination keys;
    int command = 0;
    // The command the key runs instead while the score window's menu bar is
    // shown (0: the same).
    int scoreCommand = 0;
};
// Accelerator table 130, in resource order; a key listed twice keeps its
// first entry.
const std::vector<AcceleratorResource>& acceleratorTable();

}  // namespace cx
