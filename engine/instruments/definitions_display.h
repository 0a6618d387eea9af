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

// The texts of a row of the grid stand at fixed places: the semitone's
// number at x 2, its note name at x 18, and in each harmonic's 68-pixel
// column (the first at x 88) the frequency at the column's start - 40 and the
// pitch name at the column's start. Each text's room ends a gap of
// kDefinitionsTextGap pixels before the next text's place, so that no two
// texts touch.
constexpr int kDefinitionsFirstRowY = 38;
constexpr int kDefinitionsRowHeight = 32;
constexpr int kDefinitionsFirstColumnX = 88;
constexpr int kDefinitionsColumnWidth = 68;
constexpr int kDefinitionsTextGap = 2;
enum class DefinitionsRowText { Number, NoteName, Frequency, PitchName };
struct DefinitionsTextPlace {
    int x = 0;
    int room = 0;
};
// The place of a text of a row; harmonic counts the columns from 0 (not used
// for the number and the note name).
DefinitionsTextPlace definitionsTextPlace(DefinitionsRowText text, int harmonic = 0);

// How a text is drawn into its room: at its font's pixel size when it fits;
// else at the largest smaller size (not below smallestPixelSize) at which it
// fits; and where even the smallest size is too wide, at that size narrowed
// (a horizontal scale below 1) to the room. width is the text's width at
// pixelSize; a text's width is taken as proportional to its size.
struct TextFit {
    int pixelSize = 0;
    double horizontalScale = 1.0;
};
TextFit fitTextToRoom(int pixelSize, int width, int room, int smallestPixelSize);

// A scroll of one bar: the new position, kept within 0 .. range.
// code: 0 line up, 1 line down, 2 page up, 3 page down, 4/5 the thumb at
// thumb, 6 top, 7 bottom.
int scrolledDefinitionsPosition(int position, int range, int page, int code, int thumb);

}  // namespace cx
