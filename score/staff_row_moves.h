// Moving one staff row of the page on screen to another staff: the row's
// records of its system go from one staff stream to another, so that the
// line is printed, played and exported as that instrument. The other rows of
// the same system keep showing distinct staves in ascending order: rows in
// the way are pushed to staves the system leaves free, or, where the staves
// begin on this page, whole staves are exchanged.
//
// The row table is the page renderer's: one entry per staff row of the page
// (its system and the staff it shows), in drawing order. It is a cache of
// the last layout; after every change the caller's refresh lays the page
// out again and refills it, so each step of a chain reads the rows as they
// now are.
#pragma once

#include <functional>
#include <vector>

#include "score/score_model.h"

namespace cx {

// Message when the scratch copy of an exchange cannot be had.
constexpr int kNoMemoryToSwapStaves = 10005;
// Message when exchanges could not bring a system's rows into order.
constexpr int kStavesCannotBeShifted = 10006;
// Messages when the rows after or before the moved one have no free staves.
constexpr int kNoFreeStavesAfter = 10007;
constexpr int kNoFreeStavesBefore = 10008;
// Exchange passes of one move before giving up.
constexpr int kMaxExchangePasses = 200;

struct PageStaffRow {
    int group = 0;  // the system of the page, counted from 0
    int staff = 0;
};

struct StaffRowMoveHooks {
    // Lays the page out again from the streams and refills the rows.
    std::function<void(std::vector<PageStaffRow>& rows)> refreshRows;
    // Repaints the staff names after two staves were exchanged.
    std::function<void()> redrawStaffNames;
    // The score has changed.
    std::function<void()> markUnsaved;
};

struct StaffRowMove {
    ScoreModel& model;
    std::vector<PageStaffRow> rows;
    int row = -1;  // the clicked row
    StaffRowMoveHooks hooks;
};

// Moves the clicked row, which shows staff `from`, to staff `to`, as a
// chain of single transfers; nothing when the staves cannot make room.
void moveStaffRow(StaffRowMove& move, int from, int to);
// Moves the clicked row's system records of staff s to staff t, with the
// pushing or exchanging this needs. Failures are told to the user and end
// the step with nothing changed.
void transferStaffRow(StaffRowMove& move, int s, int t);

// Whether a row of the clicked row's system after (before) it shows the staff.
bool staffListedInGroup(const StaffRowMove& move, int staff);
bool staffListedBeforeInGroup(const StaffRowMove& move, int staff);
// Whether the staff of a row begins on the current page: nothing of it
// before the page, and no earlier row of the page shows it.
bool rowStaffStartsOnPage(const StaffRowMove& move, int row);

}  // namespace cx
