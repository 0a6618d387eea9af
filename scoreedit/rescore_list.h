// What the Rescore dialog decides apart from its widgets: the rows of its
// staff list with the voices each offers, the clicks that choose voices,
// the move buttons, the paper sizes and the choices it remembers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scoregen/create_score.h"

namespace cx {

struct ScoreModel;

// One staff of the list: its number, the voices chosen and available
// (bits 0..3 voices 1..4), the name shown and whether the row is selected.
struct RescoreRow {
    int staff = 0;
    std::uint8_t chosen = 0;
    std::uint8_t available = 0;
    std::u16string name;
    bool selected = true;
    bool operator==(const RescoreRow&) const = default;
};

// The voices a staff offers: voice 4 brings voices 1-3, voice 3 voices 1-2,
// and voice 1 is always there.
std::uint8_t widenVoiceMask(int mask);

// One row per staff 1 .. staffCount - 1, every row selected. Names: the
// staff's name ("Staff" and its number when empty), with " (a)", " (b)" ...
// on staves whose name another staff shares (ignoring case); at most 48
// characters.
std::vector<RescoreRow> buildRescoreRows(const ScoreModel& model);

// The voice columns of a row start 128 pixels in, 16 pixels each.
inline constexpr int kRescoreVoiceColumnsX = 128;
inline constexpr int kRescoreVoiceColumnWidth = 16;

// A click on the current row at x (a click that made another row current
// counts as a click on the name, x = 0), after the list has toggled the
// row's selection to selectedAfter: the row's chosen voices and selection
// as they become.
void clickRescoreRow(RescoreRow& row, bool selectedAfter, int x);

// The move buttons in their order: to the top, up four, up one, down one,
// down four, to the bottom. The row the current row a exchanges with.
enum class RescoreMove { Top, UpFour, UpOne, DownOne, DownFour, Bottom };
int rescoreMoveTarget(RescoreMove move, int current, int rowCount);
// Exchanges rows a and b (their selection states go with them).
void swapRescoreRows(std::vector<RescoreRow>& rows, int a, int b);
// The upward buttons work above the first row, the downward ones above the
// last; none without a current row (-1).
bool rescoreMoveEnabled(RescoreMove move, int current, int rowCount);

// The paper sizes of the "Page size" list: name and width and height in
// inches.
struct PaperSize {
    const char16_t* name;
    float width;
    float height;
};
extern const std::array<PaperSize, 18> kPaperSizes;

// Remembered while the program runs.
struct RescoreMemory {
    int paperSize = 0;
    bool portrait = true;
};
RescoreMemory& rescoreMemory();
void resetRescoreMemory();

// While the Rescore dialog is open: the staff its current row stands for,
// 0 when it is closed or has no current row. The page drawing frames the
// bars of that staff that do not add up with solid lines, the others dotted.
int& rescoreCurrentStaff();
bool isCurrentRescoreStaff(int staff);

// The entries score generation builds the new score from, in list order.
std::vector<RescoreEntry> rescoreEntries(const std::vector<RescoreRow>& rows);

}  // namespace cx
