// The staff rows of the current page as last drawn, in drawing order: the
// staff and system of each, where its staff lines run and its middle, and the
// page-record indices at its start and end. The score editor's hit tests and
// the staff labels read it.
#pragma once

#include <array>

#include "render/drawn_symbol_table.h"

namespace cx {

struct StaffRowEntry {
    int staff = 0;
    int system = 0;
    double leftX = 0;
    double middleY = 0;
    // How the row's vertical alignments lean: their x shift per 4096 units
    // down the page, 0 for a level row (a scanned staff that drifts down to
    // the right leans left). A box carried from this row to another row
    // moves across by it.
    double slant = 0;
    // Published when the row starts.
    double lineLeft = 0;
    double lineRight = 0;
    int lineStaff = 0;
    int lineSystem = 0;
    int recordIndexStart = 0;
    // Published when the row ends.
    int recordIndexEnd = 0;
};

struct StaffRowTable {
    int count = 0;
    std::array<StaffRowEntry, kPageRowCapacity> rows{};
    // A published row differed from the one of the last call.
    bool changed = false;
    // The row count of the last call.
    int lastCount = 0;
    // Rows begun by the walk in progress (their staff and system are
    // known); after the walk, the row count.
    int startedCount = 0;
};

// Empties the table (the next drawing rebuilds it and its label areas).
void clearStaffRowTable(StaffRowTable& table);

}  // namespace cx
