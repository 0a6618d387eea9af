// The staff choice pop-up of a staff-name label: one item per staff of the
// score, the row's own staff checked, staves the row's system cannot give it
// greyed, then "Instruments..."; and the command of a chosen staff, which
// moves the clicked row of the page to it as one undo step.
#pragma once

#include <string>
#include <vector>

namespace cx {

struct RenderState;

struct StaffChoiceItem {
    int id = 0;  // staff k has id k - 1; "Instruments..." the staff count
    std::u16string text;
    bool enabled = true;
    bool checked = false;
    bool separatorBefore = false;
};

// The items for staff row `row` of the page on screen (none when the row is
// not in the row table).
std::vector<StaffChoiceItem> staffChoiceMenuItems(RenderState& rs, int row);

// Moves staff row `row` of the page on screen to the staff of the chosen
// item (id k - 1 for staff k): one undo step, then the page is laid out
// again, stored and repainted.
void moveLineToStaffByMenu(RenderState& rs, int row, int choice);

}  // namespace cx
