// The Instruments dialog's work on the score's staves, apart from its
// widgets: the rows it lists, renaming and adding a staff, deleting an
// empty one and moving the names; and the instrument chooser's lists of
// sections and instruments in the chosen language.
#pragma once

#include <string>
#include <vector>

namespace cx {

struct RenderState;
struct ScoreModel;

// The name a staff is listed by: its own, or "Staff" and its number.
std::u16string listedStaffName(const ScoreModel& model, int staff);
// One row per staff 1 .. staffCount - 1.
std::vector<std::u16string> staffListRows(const ScoreModel& model);

// The row the chooser renames, or staffCount - 1 for a staff being added.
struct StaffListState {
    int staffListRow = 0;
};
StaffListState& staffListState();

// Reduces the empty staff to its bars, page breaks and end and moves every
// later staff down one place; the reduced stream goes after the new last
// staff. One undo step. False when the staff is not an empty music staff.
bool deleteStaff(RenderState& rs, int staff);
// Renames the staff of staffListRow, or adds a staff with the name when the
// row is the one after the last (a slot without a stream gets the score's
// empty page structure). With rewriteNotes the staff's notes are spelled
// again for the transposition of the new name; the staff's clefs stay as
// they are. One undo step.
void renameOrAddStaff(RenderState& rs, const std::u16string& name, bool rewriteNotes);
// Moves the name of row a before row b (clamped to 0 .. staffCount - 1);
// nothing when b is a or a + 1. Only the names move. The row where the
// moved name now stands.
int moveStaffName(int a, int b);

// The move buttons of the Instruments dialog, in their order, and the row a
// selected row i moves before.
enum class StaffNameMove { Top, UpFour, UpOne, DownOne, DownFour, Bottom };
int staffNameMoveTarget(StaffNameMove move, int i, int staffCount);
bool staffNameMoveEnabled(StaffNameMove move, int selectedRow, int staffCount);

// The chooser's lists in a language (0 English, 1 German, 4 Italian).
std::vector<std::u16string> instrumentSectionNames(int language);
std::vector<std::u16string> instrumentNamesOfSection(int language, int section);

}  // namespace cx
