/*
 * Moves lines of music between staff streams as byte ranges and keeps the row table in step while
 * doing so. moveStaffRow splits a move into a chain of single transfers; each one runs through
 * transfer, which clears the target staff and then moves or exchanges the clicked system's
 * records. Room comes from exchange passes on page 1, from shifting neighbouring rows into unused
 * staves, or from exchanging whole staves and recursing. StaffRowMove carries the model, rows and
 * clicked index through these steps, and a chain needs the rows refilled after one transfer before
 * the next reads them.
 */
#include "score/staff_row_moves.h"

#include <algorithm>
#include <new>

#include "common/message_boxes.h"
#include "score/score_pages.h"
#include "score/staff_edits.h"
#include "score/staff_record.h"

namespace cx {

namespace {

int rowCount(const StaffRowMove& m) { return static_cast<int>(m.rows.size()); }

bool validRow(const StaffRowMove& m, int row) { return row >= 0 && row < rowCount(m); }

int staffOf(const StaffRowMove& m, int row) { return m.rows[static_cast<std::size_t>(row)].staff; }

// Without a valid clicked row the result is -1, which matches no system because groups count from
// 0.
int clickedGroup(const StaffRowMove& m) { return validRow(m, m.row) ? m.rows[std::size_t(m.row)].group : -1; }

// An index outside the table gives false, so loops stepping away from the clicked row stop at the
// table's ends as well as at the system's.
bool inGroup(const StaffRowMove& m, int row) { return validRow(m, row) && m.rows[std::size_t(row)].group == clickedGroup(m); }

// Staff 0 is the base staff and cannot take part in a move. It is included in staffCount, so a
// count of 5 admits staves 1 to 4.
bool musicStaff(const ScoreModel& model, int staff) {
    return staff >= 1 && staff < std::min(model.staffCount, kStaffSlots);
}

void refresh(StaffRowMove& m) {
    if (m.hooks.refreshRows) m.hooks.refreshRows(m.rows);
}

void markUnsaved(StaffRowMove& m) {
    if (m.hooks.markUnsaved) m.hooks.markUnsaved();
}

// Whether the staff's records of system n of the current page hold more
// than their system break: a line of music that a row shows.
bool systemHoldsRecords(const ScoreModel& model, int staff, int n) {
    int start = 0, end = 0;
    barRangeOnPage(model, model.currentPage, n, staff, start, end);
    const std::span<const std::uint8_t> stream = model.stream(staff);
    for (int at = start; at < end;) {
        const std::uint8_t b = stream[std::size_t(at)];
        if (!isSystemBreakByte(b) && !isPageBreakByte(b) && !isEndOfScoreByte(b)) return true;
        const int step = recordLengthAt(stream, std::size_t(at), model.scoreFileVersion);
        // A length of zero or less would keep the walk on the same byte for good, so it ends here
        // and the system counts as holding no records.
        if (step <= 0) break;
        at += step;
    }
    return false;
}

// Exchanges the records of system n of the current page between two staves.
// False after message 10003 when a stream cannot take the other's bytes;
// nothing has changed then.
bool exchangeSystemRecords(ScoreModel& model, int a, int b, int n) {
    const int page = model.currentPage;
    int as = 0, ae = 0, bs = 0, be = 0;
    barRangeOnPage(model, page, n, a, as, ae);
    barRangeOnPage(model, page, n, b, bs, be);
    const std::span<const std::uint8_t> sa = model.stream(a);
    const std::span<const std::uint8_t> sb = model.stream(b);
    // Both ranges are copied before either stream is touched, because splicing changes the bytes
    // the spans look at. An allocation that fails here leaves the model as it was.
    std::vector<std::uint8_t> bytesA, bytesB;
    try {
        bytesA.assign(sa.begin() + as, sa.begin() + ae);
        bytesB.assign(sb.begin() + bs, sb.begin() + be);
    } catch (const std::bad_alloc&) {
        showInfoMessage(kNoMemoryToTransferStaves);
        return false;
    }
    if (!spliceStaffStream(model, b, bs, be - bs, bytesA, page)) {
        showInfoMessage(kNoMemoryToTransferStaves);
        return false;
    }
    if (!spliceStaffStream(model, a, as, ae - as, bytesB, page)) {
        // Staff b already holds bytesA at bs, so the range to take out is bytesA.size() long
        // rather than be - bs; bytesB goes back in its place.
        spliceStaffStream(model, b, bs, int(bytesA.size()), bytesB, page);
        showInfoMessage(kNoMemoryToTransferStaves);
        return false;
    }
    return true;
}

// One exchange pass on page 1: the parts of the two streams before system g
// change places (each stream keeps its part from system g on), and so do the
// two names. False after the message when memory is short; nothing has
// changed then.
bool exchangeStreamHeads(ScoreModel& model, int s, int t, int g) {
    int sStart = 0, sEnd = 0, tStart = 0, tEnd = 0;
    barRangeOnPage(model, model.currentPage, g, s, sStart, sEnd);
    barRangeOnPage(model, model.currentPage, g, t, tStart, tEnd);
    const std::span<const std::uint8_t> a = model.stream(s);
    const std::span<const std::uint8_t> b = model.stream(t);
    std::vector<std::uint8_t> newS, newT, oldS;
    // All scratch copies are built before a stream changes. With s 100 bytes long and system g at
    // 40, and t 80 bytes long with g at 30, the new s has 30 + 60 = 90 bytes and the new t has 40
    // + 50 = 90.
    try {
        oldS.assign(a.begin(), a.end());
        newS.reserve(std::size_t(tStart) + a.size() - std::size_t(sStart) + 16);
        newS.assign(b.begin(), b.begin() + tStart);
        newS.insert(newS.end(), a.begin() + sStart, a.end());
        newT.reserve(std::size_t(sStart) + b.size() - std::size_t(tStart) + 16);
        newT.assign(a.begin(), a.begin() + sStart);
        newT.insert(newT.end(), b.begin() + tStart, b.end());
    } catch (const std::bad_alloc&) {
        showInfoMessage(kNoMemoryToSwapStaves);
        return false;
    }
    if (!model.staffStreams.assign(s, newS)) {
        showInfoMessage(kNoMemoryToTransferStaves);
        return false;
    }
    if (!model.staffStreams.assign(t, newT)) {
        // The saved copy is needed here: assigning s replaced its block, so span a no longer
        // points at valid bytes. The names are still in their old places, as they change only
        // after both assignments.
        model.staffStreams.assign(s, oldS);
        showInfoMessage(kNoMemoryToTransferStaves);
        return false;
    }
    std::swap(model.staves.staffNames[std::size_t(s)], model.staves.staffNames[std::size_t(t)]);
    return true;
}

void copyStaffProperties(StaffProperties& p, int from, int to) {
    const auto f = std::size_t(from), t = std::size_t(to);
    p.staffTabTypes[t] = p.staffTabTypes[f];
    p.staffAttrE[t] = p.staffAttrE[f];
    p.staffAttrD[t] = p.staffAttrD[f];
    p.staffAttrC[t] = p.staffAttrC[f];
    p.staffAttrA[t] = p.staffAttrA[f];
    p.staffAttrB[t] = p.staffAttrB[f];
    p.staffTabFlags[t] = p.staffTabFlags[f];
}

// The next exchange pair when a system's rows are out of order: at the first
// row whose staff lies below the staff of the row before it in its system.
bool firstOrderBreak(const StaffRowMove& m, int& s, int& t) {
    for (int i = 1; i < rowCount(m); ++i) {
        const PageStaffRow& prev = m.rows[std::size_t(i - 1)];
        const PageStaffRow& row = m.rows[std::size_t(i)];
        if (row.group != prev.group || row.staff >= prev.staff) continue;
        s = row.staff;
        // The lower row is sent just past the row before it. Rows on staves 1, 4, 2 give s = 2 and
        // t = 5, and the exchange makes them 1, 4, 5. If staff 5 does not exist, t is 4 and the
        // rows become 1, 2, 4. Equal staves do not count as a break.
        t = prev.staff + 1 < m.model.staffCount ? prev.staff + 1 : prev.staff;
        return true;
    }
    return false;
}

// Exchange passes on the first page. False when a pass stopped for memory.
bool runExchangePasses(StaffRowMove& m, int s, int t, int g) {
    int ps = s, pt = t;
    for (int pass = 1;; ++pass) {
        // Also reached with a later pair from firstOrderBreak. A pair that cannot be exchanged
        // ends the passes with true, so the caller goes on with the move.
        if (ps == pt || !musicStaff(m.model, ps) || !musicStaff(m.model, pt)) return true;
        if (!exchangeStreamHeads(m.model, ps, pt, g)) return false;
        for (PageStaffRow& row : m.rows) {
            // Only the parts before system g changed streams, so only rows of earlier systems get
            // new staff numbers. Stopping here relies on rows being in drawing order.
            if (row.group >= g) break;
            if (row.staff == ps) row.staff = pt;
            else if (row.staff == pt) row.staff = ps;
        }
        // The exchanged parts may differ in length, which shifts whatever follows them in both
        // streams, so the page starts of both staves are worked out again.
        rebuildStaffPageStarts(m.model, pt);
        rebuildStaffPageStarts(m.model, ps);
        if (!firstOrderBreak(m, ps, pt)) return true;
        // One exchange can put another system out of order, so the passes could go round in
        // circles without this limit. Giving up still returns true; false is kept for lack of
        // memory.
        if (pass >= kMaxExchangePasses) {
            showInfoMessage(kStavesCannotBeShifted);
            return true;
        }
    }
}

// Exchanges two staves whole: streams, names and properties.
void exchangeStavesWhole(ScoreModel& model, int a, int b) {
    model.staffStreams.swapStaves(a, b);
    model.staves.swapStaves(a, b);
    rebuildStaffPageStarts(model, a);
    rebuildStaffPageStarts(model, b);
}

// Made lets transfer go on to move the records. Refused means the user has been told and the move
// stops. Exchanged means a nested transfer has already run, so the outer one must not move the
// records again.
enum class Room { Made, Refused, Exchanged };

// Makes staff t free for the clicked row's system by pushing the rows after
// the clicked one to higher staves (s < t).
Room pushFollowingRows(StaffRowMove& m, int s, int t, int g, int depth);
// The mirror: pulls the rows before it to lower staves (s > t).
Room pullPreviousRows(StaffRowMove& m, int s, int t, int g, int depth);

void transfer(StaffRowMove& m, int s, int t, int depth);

Room pushFollowingRows(StaffRowMove& m, int s, int t, int g, int depth) {
    const int r = m.row;
    // Nothing is in the way when the clicked row is the last of its system or the next row already
    // lies beyond t.
    if (!inGroup(m, r + 1) || staffOf(m, r + 1) > t) return Room::Made;
    const int count = m.model.staffCount;
    const int needed = t - s;
    // Counts unused staves between neighbouring rows until t - s are found. With s = 2, t = 4 and
    // rows on 2, 3, 4, 8, the gap before 8 gives 3 free staves where 2 are needed. The row on 4 is
    // then last, and lastStaff is 8 - 1 - (3 - 2) = 6, so the rows move to 5 and 6.
    int free = 0;
    int last = -1, lastStaff = 0;
    int j = r + 1;
    for (; inGroup(m, j); ++j) {
        const int gap = staffOf(m, j) - staffOf(m, j - 1);
        if (gap <= 1) continue;
        free += gap - 1;
        if (free >= needed) {
            last = j - 1;
            lastStaff = staffOf(m, j) - 1 - (free - needed);
            break;
        }
    }
    if (last < 0) {
        const int end = staffOf(m, j - 1);
        // The gaps were not enough, so the staves above the system's last row count too. With 8
        // staves and that row on 5, staves 6 and 7 add 2.
        if (end < count) free += count - end - 1;
        if (free >= needed) {
            last = j - 1;
            lastStaff = count - 1 - (free - needed);
        }
    }
    if (last >= 0) {
        // Works from the highest row down so that a row lands on a staff its neighbour has already
        // left. Rows at or below s stay: in a chain, s may be the staff of a row after the clicked
        // one, and that row is moved by transfer itself.
        for (int i = last, u = lastStaff; i > r && staffOf(m, i) > s; --i, --u) {
            if (u != staffOf(m, i)) moveBarToStaff(m.model, staffOf(m, i), u, g);
            m.rows[std::size_t(i)].staff = u;
        }
        return Room::Made;
    }
    if (!rowStaffStartsOnPage(m, r + 1)) {
        showInfoMessage(kNoFreeStavesAfter);
        return Room::Refused;
    }
    // The staves begin on this page: staff t changes places with the one
    // after the clicked row's, which then takes the row.
    const int u = staffOf(m, r) + 1;
    // Each whole-staff exchange recurses one level deeper, and the depth test bounds that by the
    // number of staves.
    if (u == t || !musicStaff(m.model, u) || depth >= count) {
        showInfoMessage(kNoFreeStavesAfter);
        return Room::Refused;
    }
    exchangeStavesWhole(m.model, t, u);
    m.rows[std::size_t(r + 1)].staff += 1;
    if (m.hooks.redrawStaffNames) m.hooks.redrawStaffNames();
    transfer(m, s, u, depth + 1);
    return Room::Exchanged;
}

Room pullPreviousRows(StaffRowMove& m, int s, int t, int g, int depth) {
    const int r = m.row;
    if (!inGroup(m, r - 1) || staffOf(m, r - 1) < t) return Room::Made;
    const int needed = s - t;
    int free = 0;
    int first = -1, firstStaff = 0;
    int j = r - 1;
    for (; inGroup(m, j); --j) {
        const int gap = staffOf(m, j + 1) - staffOf(m, j);
        if (gap <= 1) continue;
        free += gap - 1;
        // The same count running downwards. With s = 7, t = 5 and rows on 2, 5, 6, 7, the gap
        // above 2 gives the 2 staves needed. The row on 5 is then first and firstStaff is 2 + 1 +
        // 0 = 3, so the rows move to 3 and 4.
        if (free >= needed) {
            first = j + 1;
            firstStaff = staffOf(m, j) + 1 + (free - needed);
            break;
        }
    }
    if (first < 0) {
        const int start = staffOf(m, j + 1);
        // Staves 1 up to start - 1 are unused by this system; staff 0 is not counted. A first row
        // on 3 adds 2.
        if (start >= 2) free += start - 1;
        if (free >= needed) {
            first = j + 1;
            firstStaff = free - needed + 1;
        }
    }
    if (first >= 0) {
        // Works upwards from the lowest row, so that each target has been vacated before it is
        // filled, and leaves rows at or above s alone.
        for (int i = first, u = firstStaff; i < r && staffOf(m, i) < s; ++i, ++u) {
            if (u != staffOf(m, i)) moveBarToStaff(m.model, staffOf(m, i), u, g);
            m.rows[std::size_t(i)].staff = u;
        }
        return Room::Made;
    }
    if (!rowStaffStartsOnPage(m, r - 1)) {
        showInfoMessage(kNoFreeStavesBefore);
        return Room::Refused;
    }
    const int u = staffOf(m, r) - 1;
    if (u == t || !musicStaff(m.model, u) || depth >= m.model.staffCount) {
        showInfoMessage(kNoFreeStavesBefore);
        return Room::Refused;
    }
    exchangeStavesWhole(m.model, t, u);
    m.rows[std::size_t(r - 1)].staff -= 1;
    if (m.hooks.redrawStaffNames) m.hooks.redrawStaffNames();
    transfer(m, s, u, depth + 1);
    return Room::Exchanged;
}

void transfer(StaffRowMove& m, int s, int t, int depth) {
    if (s == t || !validRow(m, m.row) || !musicStaff(m.model, s) || !musicStaff(m.model, t)) return;
    const int r = m.row;
    const int g = clickedGroup(m);

    bool exchanged = false;
    // Taken when the clicked system already shows t and the staff of one of the two rows begins on
    // this page. The passes exchange what precedes system g; the system's own records are left to
    // the final step below.
    if (m.model.currentPage == 1) {
        for (int i = 0; i < rowCount(m); ++i) {
            if (staffOf(m, i) != t || !inGroup(m, i)) continue;
            if (!rowStaffStartsOnPage(m, r) && !rowStaffStartsOnPage(m, i)) continue;
            if (!runExchangePasses(m, s, t, g)) return;
            markUnsaved(m);
            exchanged = true;
            break;
        }
    }
    if (!exchanged) {
        // An empty target takes over the staff attributes of s, so the line keeps them there. The
        // name is not among them.
        if (isStaffEmpty(m.model, t)) copyStaffProperties(m.model.staves, s, t);
        if (s < t) {
            const Room room = pushFollowingRows(m, s, t, g, depth);
            if (room != Room::Made) return;
        } else {
            const Room room = pullPreviousRows(m, s, t, g, depth);
            if (room != Room::Made) return;
        }
    }

    // The move itself. A line never joins another one in the same row: when
    // the target still shows a line of this system, the two change places.
    if (systemHoldsRecords(m.model, t, g)) exchangeSystemRecords(m.model, s, t, g);
    else moveBarToStaff(m.model, s, t, g);
    // The clicked row's entry becomes t even when s was the staff of another row, so a chain
    // depends on refreshRows to put the table right before its next transfer.
    m.rows[std::size_t(r)].staff = t;
    markUnsaved(m);
    refresh(m);
}

}  // namespace

bool staffListedInGroup(const StaffRowMove& m, int staff) {
    for (int i = m.row + 1; inGroup(m, i); ++i)
        if (staffOf(m, i) == staff) return true;
    return false;
}

bool staffListedBeforeInGroup(const StaffRowMove& m, int staff) {
    for (int i = m.row - 1; inGroup(m, i); --i)
        if (staffOf(m, i) == staff) return true;
    return false;
}

bool rowStaffStartsOnPage(const StaffRowMove& m, int row) {
    if (!validRow(m, row)) return false;
    const int staff = staffOf(m, row);
    if (staff < 0 || staff >= m.model.staffCount) return false;
    if (staffHasContentBeforePage(m.model, staff)) return false;
    for (int i = 0; i < row; ++i)
        if (staffOf(m, i) == staff) return false;
    return true;
}

void transferStaffRow(StaffRowMove& m, int s, int t) { transfer(m, s, t, 0); }

void moveStaffRow(StaffRowMove& m, int from, int to) {
    if (!validRow(m, m.row) || from == to || !musicStaff(m.model, from) || !musicStaff(m.model, to)) return;
    const int count = std::min(m.model.staffCount, kStaffSlots);
    if (to > from) {
        int target = -1;
        // The distance counts only staves that later rows of the system do not show. From 2 to 4
        // with later rows on 3 and 5, the free staves are 4 and 6, so target is 6.
        for (int k = from + 1, free = 0; k < count; ++k) {
            if (staffListedInGroup(m, k)) continue;
            if (++free == to - from) {
                target = k;
                break;
            }
        }
        if (target < 0) return;
        // Fills the free staves from the top, each from the nearest listed staff below, or from
        // the clicked one. In that example the transfers are 5 to 6, 3 to 5 and 2 to 4, leaving 4,
        // 5, 6. The list is read anew for each t because the refresh has changed it.
        for (int t = target; t > from; --t) {
            if (staffListedInGroup(m, t)) continue;
            int s = t - 1;
            while (s > from && !staffListedInGroup(m, s)) --s;
            transferStaffRow(m, s, t);
            if (s == from) break;
        }
    } else {
        int target = -1;
        for (int k = from - 1, free = 0; k >= 0; --k) {
            if (staffListedBeforeInGroup(m, k)) continue;
            if (++free == from - to) {
                target = k;
                break;
            }
        }
        // The search runs down to staff 0, which is no valid target. From 2 to 1 with an earlier
        // row on 1, the first free staff is 0 and nothing moves.
        if (target <= 0) return;
        // The mirror of the upward chain. From 5 to 3 with earlier rows on 2 and 4, target is 1
        // and the transfers are 2 to 1, 4 to 2 and 5 to 3.
        for (int t = target; t < from; ++t) {
            if (staffListedBeforeInGroup(m, t)) continue;
            int s = t + 1;
            while (s < from && !staffListedBeforeInGroup(m, s)) ++s;
            transferStaffRow(m, s, t);
            if (s == from) break;
        }
    }
}

}  // namespace cx
