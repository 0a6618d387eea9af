// The instrument definitions window's logic without a display: which
// definition it shows, its scroll positions, the header strip's buttons (step
// through the definitions, delete one or all) and the texts it writes. The
// window (ui/engine) draws the definition's grid and passes its clicks here.
#pragma once

#include <string>

namespace cx {

constexpr int kDefinitionsWindowWidth = 1018;
constexpr int kDefinitionsWindowHeight = 742;
constexpr int kDefinitionsHorizontalRange = 1280;
constexpr int kDefinitionsVerticalRange = 8191;
constexpr int kDefinitionsHeaderHeight = 16;
constexpr int kDefinitionsScrollLine = 16;

struct DefinitionsDisplayState {
    // The window exists.
    bool open = false;
    int horizontalScroll = 0;
    int verticalScroll = 0;
};
DefinitionsDisplayState& definitionsDisplayState();
void resetDefinitionsDisplayState();

enum class DefinitionsHeaderButton { None, Previous, Next, DeleteOne, DeleteAll };
// The header button at a client point (y < 16): "<<<" x < 32, ">>>" 32 ..
// 63, "del" 96 .. 127, "DEL" 128 .. 155.
DefinitionsHeaderButton definitionsHeaderButton(int x, int y);
// A left click at a client point: steps through the definitions, or asks
// and deletes one or all (saving the definitions file). True when the window
// is to be repainted and brought to the top.
bool definitionsWindowClick(int x, int y);
// Whether a header button is drawn dimmed.
bool definitionsButtonDimmed(DefinitionsHeaderButton button);

// "Showing Instrument 1 of 4" and the summary line of the shown definition
// ("" when the index is not valid).
std::string definitionsHeaderLine();
std::string definitionsSummaryLine();

// A scroll of one bar: the new position, kept within 0 .. range.
// code: 0 line up, 1 line down, 2 page up, 3 page down, 4/5 the thumb at
// thumb, 6 top, 7 bottom.
int scrolledDefinitionsPosition(int position, int range, int page, int code, int thumb);

}  // namespace cx
