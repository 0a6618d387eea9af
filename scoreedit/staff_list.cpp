/*
 * Edits the score's list of staves and supplies the names shown for staves and instruments. List
 * rows count from 0 while staves count from 1, so row r stands for staff r + 1 and staff 0 is not
 * listed. Deleting, renaming and adding are bracketed by a shared begin and end that take the undo
 * point, then redraw and lay out the page. Moving a name leaves the music where it is and only
 * marks the score unsaved.
 */
#include "scoreedit/staff_list.h"

#include <algorithm>

#include "Unicode/Utils/text_codec.h"
#include "common/string_table.h"
#include "scoreedit/page_margins.h"
#include "render/score_page_drawing.h"
#include "scoreedit/score_window_state.h"
#include "score/instrument_catalogue.h"
#include "score/note_respelling.h"
#include "score/record_predicates.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"
#include "score/staff_edits.h"
#include "score/staff_record.h"

namespace cx {

namespace {


// The highest staff index in use, held inside the slots; 0 when the score has only staff 0, which
// makes the loops from staff 1 empty.
int lastStaff(const ScoreModel& m) { return std::min(m.staffCount, kStaffSlots) - 1; }

// The same undo step as every score command: taken once before the first
// change, whatever Undo left behind.
void beginStaffCommand(RenderState& rs) {
    endScoreCommand();
    takeScoreUndoPoint(rs);
}

// Runs after all changes to streams, names and counts, because the names and the page are drawn
// from them. The command is closed last, so the whole edit shares one undo step.
void endStaffCommand(RenderState& rs) {
    redrawStaffNames(rs);
    ScoreModel& model = scoreModel();
    relayoutScorePage(rs, model, model.currentPage);
    setScoreSaved(false);
    invalidateScoreView();
    endScoreCommand();
}

}  // namespace

std::u16string listedStaffName(const ScoreModel& model, int staff) {
    if (staff < 0 || staff >= kStaffSlots) return {};
    const std::u16string& name = model.staves.staffNames[std::size_t(staff)];
    return name.empty() ? utf8ToUtf16(loadResString(302) + " " + std::to_string(staff)) : name;
}

std::vector<std::u16string> staffListRows(const ScoreModel& model) {
    std::vector<std::u16string> rows;
    for (int s = 1; s <= lastStaff(model); ++s) rows.push_back(listedStaffName(model, s));
    return rows;
}

StaffListState& staffListState() {
    static StaffListState state;
    return state;
}

bool deleteStaff(RenderState& rs, int staff) {
    ScoreModel& m = scoreModel();
    // Tested before the command begins, so a refusal leaves neither an undo point nor an unsaved
    // mark.
    if (!isStaffEmpty(m, staff)) return false;
    beginStaffCommand(rs);
    // The stream keeps its bar ends, page breaks and end.
    std::vector<std::uint8_t> kept;
    for (RecordWalker w(m.stream(staff), m.scoreFileVersion); !w.atEnd(); w.next())
        kept.insert(kept.end(), w.record(), w.record() + w.length());
    m.staffStreams.assign(staff, kept);
    const int last = lastStaff(m);
    // Neighbour swaps carry the emptied staff to the end: deleting 2 of staves 1 to 4 swaps 2 with
    // 3, then 3 with 4. Stream and staff settings are swapped together so that they stay matched.
    for (int s = staff; s < last; ++s) {
        m.staffStreams.swapStaves(s, s + 1);
        m.staves.swapStaves(s, s + 1);
    }
    // Every slot from the deleted one up now holds another stream, so its page starts are stale.
    // The old last staff is included, which is why the count drops only afterwards.
    for (int s = staff; s <= last; ++s) rebuildStaffPageStarts(m, s);
    --m.staffCount;
    clearStaffNameCacheRange(staff, last);
    endStaffCommand(rs);
    return true;
}

void renameOrAddStaff(RenderState& rs, const std::u16string& name, bool rewriteNotes) {
    ScoreModel& m = scoreModel();
    const int staff = staffListState().staffListRow + 1;
    // A staff equal to the count is the next free slot and means adding; beyond that, or past the
    // last slot, nothing happens.
    if (staff < 1 || staff > m.staffCount || staff >= kStaffSlots) return;
    const bool adding = staff == m.staffCount;
    beginStaffCommand(rs);
    if (adding) {
        ++m.staffCount;
        m.staves.clearStaff(staff);
        m.staves.staffTabTypes[std::size_t(staff)] = 5;
        // Every staff carries the score's page structure.
        if (m.staffStreams.length(staff) <= 0) {
            std::vector<std::uint8_t> pages(std::size_t(std::max(m.pageCount, 1)), kPageBreak);
            pages.push_back(kEndOfScore);
            m.staffStreams.assign(staff, pages);
        }
        rebuildStaffPageStarts(m, staff);
    }
    if (!adding && rewriteNotes) {
        // The notes keep their sound under the new name's transposition.
        CatalogueInstrument found;
        // A name that is not in the catalogue gives no transposition, so the notes then stay as
        // they are.
        if (findInstrumentDefinition(name, -1, &found) >= 0)
            respellStaffFrom(m, staff, 0, true, readingTransposition(found), kKeepCurrent, kKeepCurrent,
                             kKeepCurrent);
    }
    m.staves.staffNames[std::size_t(staff)] = name.substr(0, kStaffNameUnits);
    clearStaffNameCacheEntry(staff);
    endStaffCommand(rs);
}

// Row b is the place to insert before, counted while the name still stands at a. The result is a
// itself when nothing moved.
int moveStaffName(int a, int b) {
    ScoreModel& m = scoreModel();
    const int rows = lastStaff(m);
    if (a < 0 || a >= rows) return a;
    b = std::clamp(b, 0, std::max(rows, 0));
    if (b == a || b == a + 1) return a;
    auto& names = m.staves.staffNames;
    const std::u16string moved = names[std::size_t(a + 1)];
    // Taking the name out shifts later rows up by one. Moving row 0 before row 3 gives 2: names 2
    // and 3 slide to 1 and 2, and the moved name goes into staff 3. Moving row 3 before row 1
    // gives 1.
    const int to = b > a ? b - 1 : b;
    if (to > a)
        for (int r = a; r < to; ++r) names[std::size_t(r + 1)] = names[std::size_t(r + 2)];
    else
        for (int r = a; r > to; --r) names[std::size_t(r + 1)] = names[std::size_t(r)];
    names[std::size_t(to + 1)] = moved;
    clearStaffNameCacheRange(1, rows);
    StaffListState& state = staffListState();
    if (state.staffListRow == a) state.staffListRow = to;
    setScoreSaved(false);
    return to;
}

// Targets are rows to insert before, as moveStaffName takes them. Going down one row therefore
// needs i + 2, since i + 1 would leave the name in place, and going down four needs i + 5. The end
// of the list is staffCount - 1.
int staffNameMoveTarget(StaffNameMove move, int i, int staffCount) {
    switch (move) {
        case StaffNameMove::Top: return 0;
        case StaffNameMove::UpFour: return std::max(i - 4, 0);
        case StaffNameMove::UpOne: return i - 1;
        case StaffNameMove::DownOne: return i + 2;
        case StaffNameMove::DownFour: return std::min(i + 5, staffCount - 1);
        case StaffNameMove::Bottom: return staffCount - 1;
    }
    return i;
}

bool staffNameMoveEnabled(StaffNameMove move, int row, int staffCount) {
    // The last list row is staffCount - 2, as staff 0 has no row.
    if (row < 0 || row > staffCount - 2) return false;
    const bool upward = move == StaffNameMove::Top || move == StaffNameMove::UpFour || move == StaffNameMove::UpOne;
    return upward ? row > 0 : row < staffCount - 2;
}

std::vector<std::u16string> instrumentSectionNames(int language) {
    std::vector<std::u16string> out;
    for (const std::string& name : instrumentList(language).sectionNames) out.push_back(windows1252ToUtf16(name));
    return out;
}

std::vector<std::u16string> instrumentNamesOfSection(int language, int section) {
    std::vector<std::u16string> out;
    if (section < 0) return out;
    for (const CatalogueEntry& e : instrumentList(language).entries)
        if (e.section == section) out.push_back(windows1252ToUtf16(e.displayName));
    return out;
}

}  // namespace cx
