/*
 * Finds a bar's number by walking the staff's records from the start of the score and adding up
 * bars until the given offset is passed. State that matters within one row, such as whether a
 * barline was seen, is cleared at each row end. A row that ends without a barline has its bars
 * counted from another staff's copy of the same system.
 */
#include "render/bar_numbers.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "score/record_predicates.h"
#include "score/score_model.h"

namespace cx {

namespace {

constexpr int kStartRepeatStyle = 2;

// The bar total runs through the whole walk; the flags below it describe the current row.
struct BarCount {
    int bars = 0;
    // Per staff row.
    bool barlineSeen = false;
    bool noteSeen = false;
    bool pickup = false;

    void endRow() { barlineSeen = noteSeen = pickup = false; }
};

bool isRowEnd(const std::uint8_t* r) { return isSystemBreakByte(r[0]); }

// Counts one record that is not a row end.
void countRecord(const std::uint8_t* r, BarCount& c) {
    switch (recordKind(r)) {
    case SymbolKind::Barline:
        if (!isBarlineByte(r[0])) break;
        // The barline that closes a pickup is not counted, so the bar after it is still number 1
        // and the next barline starts number 2.
        if (c.pickup) {
            c.pickup = false;
        } else if (!(barlineStyle(r[0]) == kStartRepeatStyle && !c.barlineSeen && !c.noteSeen)) {
            ++c.bars;
        }
        c.barlineSeen = true;
        break;
    case SymbolKind::TimeSignature:
        if (timeHidden(r) && !timeIsMarker(r) && c.bars == 0 && !c.barlineSeen) c.pickup = true;
        break;
    case SymbolKind::Rest:
        c.noteSeen = true;
        // The barline after the rest counts the last bar: a rest of 4 bars adds 3 here and 1
        // there. The max keeps a count of 0 from taking a bar away.
        if (restIsMultiBar(r)) c.bars += std::max(0, restBarCount(r) - 1);
        break;
    case SymbolKind::Chord: c.noteSeen = true; break;
    default: break;
    }
}

// Offset at which system `system` (counted from 0 over the whole stream)
// begins, when that system has content; -1 otherwise.
int systemWithContent(std::span<const std::uint8_t> stream, int version, int system) {
    int breaks = 0;
    int start = system == 0 ? 0 : -1;
    for (RecordWalker w(stream, version); !w.atEnd() && start < 0; w.next()) {
        if (isRowEnd(w.record()) && ++breaks == system) start = int(w.offset()) + w.length();
    }
    if (start < 0) return -1;
    RecordWalker w(stream.subspan(std::size_t(start)), version);
    if (w.atEnd() || isRowEnd(w.record()) || isEndOfScoreByte(*w.record())) return -1;
    // A page break may open the system; content is looked for behind it, but the returned offset
    // still lies on the break.
    if (isPageBreakByte(*w.record())) {
        w.next();
        if (w.atEnd() || isRowEnd(w.record())) return -1;
    }
    return start;
}

// The bars of the same system of the first other staff that has content there.
void countBorrowedRow(const ScoreModel& m, int staff, int system, BarCount& c) {
    for (int other = 1; other < m.staffCount; ++other) {
        if (other == staff) continue;
        const auto stream = m.stream(other);
        const int start = systemWithContent(stream, m.scoreFileVersion, system);
        if (start < 0) continue;
        c.endRow();
        for (RecordWalker w(stream.subspan(std::size_t(start)), m.scoreFileVersion); !w.atEnd(); w.next()) {
            if (isRowEnd(w.record())) break;
            countRecord(w.record(), c);
        }
        return;
    }
}

}  // namespace

int barNumberAt(const ScoreModel& m, int staff, int offset) {
    if (staff < 0 || staff >= kStaffSlots) return 1;
    BarCount c;
    int system = 0;
    // The record at the offset is included, so asking at a barline gives the number of the bar
    // that it opens.
    for (RecordWalker w(m.stream(staff), m.scoreFileVersion); !w.atEnd() && int(w.offset()) <= offset; w.next()) {
        const std::uint8_t* r = w.record();
        if (isRowEnd(r)) {
            // This must come before the system index moves on, since the row to borrow is the one
            // that ends here.
            if (!c.barlineSeen) countBorrowedRow(m, staff, system, c);
            c.endRow();
            ++system;
            continue;
        }
        countRecord(r, c);
    }
    return c.bars + 1;
}


}  // namespace cx
