/*
 * Edits single records in a staff's byte stream and carries the change through each table that
 * refers to it. A drawn entry names its record by staff and byte offset and its box by
 * recordIndex, so an edit shifts offsets within one staff but record indices across the whole
 * page. The order matters: whatever is looked up through old offsets, such as the row, the box
 * index or the notes to respell, is taken before the stream changes. Insertions and replacements
 * also reserve stream space first, so a failure leaves everything as it was.
 */
#include "scoreedit/score_record_edits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/message_boxes.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_notes_commands.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_invalidation.h"
#include "render/staff_row_table.h"
#include "score/note_respelling.h"
#include "score/page_store.h"
#include "score/score_model.h"
#include "score/staff_edits.h"
#include "score/staff_record.h"

namespace cx {

namespace {

DrawnSymbolTable& table(RenderState& rs) { return rs.drawnSymbols; }
int drawnCount(RenderState& rs) { return std::clamp<int>(table(rs).count, 0, kDrawnSymbolCapacity); }
DrawnSymbol& entry(RenderState& rs, int i) { return table(rs).entries[static_cast<std::size_t>(i)]; }

// Gives 0 for a staff outside the slots, and callers take a length of 0 as no record there. A
// negative offset is read as 0.
int recordLength(int staff, int offset) {
    const ScoreModel& m = scoreModel();
    if (staff < 0 || staff >= kStaffSlots) return 0;
    return recordLengthAt(m.stream(staff), static_cast<std::size_t>(std::max(offset, 0)), m.scoreFileVersion);
}

// Records that take a page-record box: all but the structure marks.
bool takesRecordIndex(const std::uint8_t* r) { return !(recordKind(r) == SymbolKind::Barline && r[0] >= 0x80); }

// Counts the box-taking records of the staff's stream in [from, to); -1 when
// a system or page break lies between (the records then belong to other rows).
int boxRecordsBetween(int staff, int from, int to) {
    const ScoreModel& m = scoreModel();
    const auto stream = m.stream(staff);
    int count = 0;
    int at = from;
    while (at < to) {
        const int length = recordLengthAt(stream, static_cast<std::size_t>(at), m.scoreFileVersion);
        if (length == 0) return -1;
        const std::uint8_t* r = stream.data() + at;
        if (!takesRecordIndex(r)) return -1;
        ++count;
        at += length;
    }
    // The walk must land exactly on the end. Records of 4 and 6 bytes from offset 10 reach 20 and
    // count 2; asked for 18, the walk oversteps and gives -1. Equal offsets give 0.
    return at == to ? count : -1;
}

// The fraction is cut towards zero and the result held to the 16-bit range, so 40000 becomes 32767
// instead of wrapping to a negative number.
std::int16_t toPageValue(RenderState& rs, double layoutUnits) {
    const double v = std::trunc(layoutToPageUnits(rs, layoutUnits));
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// The arguments come as left, right, top, bottom, while the box is filled as left, top, right,
// bottom.
DrawnSymbolBox layoutBox(double left, double right, double top, double bottom) {
    auto whole = [](double v) { return static_cast<std::int32_t>(std::trunc(v)); };
    return DrawnSymbolBox{whole(left), whole(top), whole(right), whole(bottom)};
}

PageLayout& layout() { return pageStore().currentLayout; }

// The values run parallel to the boxes only while both lists have the same size; otherwise the
// edits below leave the values alone.
bool valuesInStep() { return layout().symbolValues.size() == layout().boxes.size(); }

void insertPageBox(int recordIndex, const DrawnSymbolBox& box) {
    PageLayout& l = layout();
    if (recordIndex < 0 || recordIndex > static_cast<int>(l.boxes.size())) return;
    // Asked before the box goes in, since the insertion itself makes the two sizes differ.
    const bool values = valuesInStep();
    l.boxes.insert(l.boxes.begin() + recordIndex, box);
    if (values) l.symbolValues.insert(l.symbolValues.begin() + recordIndex, 0.0f);
    // Past the limit the last box is dropped, together with its value, so the lists stay parallel.
    if (l.boxes.size() > static_cast<std::size_t>(kMaxDrawnSymbols)) {
        l.boxes.resize(kMaxDrawnSymbols);
        if (values) l.symbolValues.resize(kMaxDrawnSymbols);
    }
}

void removePageBox(int recordIndex) {
    PageLayout& l = layout();
    if (recordIndex < 0 || recordIndex >= static_cast<int>(l.boxes.size())) return;
    const bool values = valuesInStep();
    l.boxes.erase(l.boxes.begin() + recordIndex);
    if (values) l.symbolValues.erase(l.symbolValues.begin() + recordIndex);
}

// Moves box `from` to position `to` of the page record, the ones between
// closing up.
void movePageBox(int from, int to) {
    PageLayout& l = layout();
    const int n = static_cast<int>(l.boxes.size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
    // Moving 5 to 2 puts box 5 at 2 and shifts 2 to 4 up to 3 to 5. Moving 2 to 5 shifts 3 to 5
    // down to 2 to 4.
    auto rotate = [&](auto& v) {
        if (from > to)
            std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
        else
            std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
    };
    rotate(l.boxes);
    if (valuesInStep()) rotate(l.symbolValues);
}

// Record indices of the drawn entries and of the staff rows after a box was
// opened (delta 1) or closed (delta -1) at index at.
void shiftRecordIndices(RenderState& rs, int at, int delta) {
    for (int i = 0; i <= std::min<int>(drawnCount(rs), kDrawnSymbolCapacity); ++i) {
        DrawnSymbol& e = entry(rs, i);
        if (e.recordIndex >= at) e.recordIndex += delta;
    }
    StaffRowTable& rows = rs.staffRows;
    for (int r = 0; r < std::min(rows.count, kPageRowCapacity); ++r) {
        StaffRowEntry& e = rows.rows[static_cast<std::size_t>(r)];
        // On an insertion, a row that starts exactly at the index keeps its start while its end
        // grows, so the new box falls inside that row.
        if (e.recordIndexStart > at) e.recordIndexStart += delta;
        if (e.recordIndexEnd > at || (delta > 0 && e.recordIndexEnd == at && e.recordIndexStart <= at))
            e.recordIndexEnd += delta;
    }
}

void invalidateRow(RenderState& rs, int row) {
    if (row >= 0) invalidateStaffRowRight(rs, row);
}

}  // namespace

bool pageHasRecordBoxes() { return pageStore().pageHasLayout && !layout().boxes.empty(); }

// Entries can carry no row (a negative one), so the answer is the last row seen up to the index,
// or failing that the first one after it. An index past the end gives the last row of the table.
int staffRowOfDrawnIndex(RenderState& rs, int index) {
    const int count = drawnCount(rs);
    if (index < 0) return -1;
    int row = -1;
    for (int i = 0; i < count && i <= index; ++i)
        if (entry(rs, i).row >= 0) row = entry(rs, i).row;
    if (row < 0)
        for (int i = index + 1; i < count; ++i)
            if (entry(rs, i).row >= 0) return entry(rs, i).row;
    return row;
}

int pageRecordIndexAt(RenderState& rs, int staff, int offset) {
    if (!pageHasRecordBoxes()) return -1;
    const int count = drawnCount(rs);
    // The nearest drawn record of the staff before the offset, then the
    // records between.
    int before = -1, after = -1;
    // Finds the closest drawn neighbours by offset, not by table position. Entries without a
    // record index cannot serve as a reference.
    for (int i = 0; i < count; ++i) {
        const DrawnSymbol& e = entry(rs, i);
        if (e.staff != staff || e.recordIndex < 0) continue;
        if (e.offset < offset && (before < 0 || e.offset > entry(rs, before).offset)) before = i;
        if (e.offset >= offset && (after < 0 || e.offset < entry(rs, after).offset)) after = i;
    }
    // A drawn record at the offset answers directly with its own index, which is also the index a
    // record inserted in front of it takes.
    if (after >= 0 && entry(rs, after).offset == offset) return entry(rs, after).recordIndex;
    if (before >= 0) {
        const DrawnSymbol& e = entry(rs, before);
        const int between = boxRecordsBetween(staff, e.offset, offset);
        // The count includes the neighbour itself, so it is at least 1. With a neighbour at index
        // 7 and one undrawn record between it and the offset, the count is 2 and the answer 9.
        if (between >= 1) return e.recordIndex + between;
    }
    if (after >= 0) {
        const DrawnSymbol& e = entry(rs, after);
        const int between = boxRecordsBetween(staff, offset, e.offset);
        // Reached when there is no earlier neighbour or a break lies behind it. Here the count
        // starts at the offset itself: a later neighbour at index 12 with one record in between
        // gives 11.
        if (between >= 0) return e.recordIndex - between;
    }
    return -1;
}

// A negative index means no symbol and is not passed to the map, so maps need to handle real
// indices only. A map may return -1 to clear an index.
void remapEditorIndices(RenderState& rs, const DrawnIndexMap& map, std::span<int* const> extra) {
    ScoreEditorView& e = rs.editor;
    if (e.caretSymbol >= 0) e.caretSymbol = map(e.caretSymbol);
    if (e.currentSymbolIndex >= 0) e.currentSymbolIndex = map(e.currentSymbolIndex);
    for (std::int16_t& s : e.selectionList)
        if (s >= 0) s = static_cast<std::int16_t>(map(s));
    for (int* p : extra)
        if (p && *p >= 0) *p = map(*p);
}

void deleteRecordAt(RenderState& rs, int staff, int offset) {
    const int i = findDrawnSymbol(rs, staff, offset);
    if (i < 0) return;
    // Row, length and box index are read up front, because closing up the drawn table overwrites
    // this entry.
    const int row = staffRowOfDrawnIndex(rs, i);
    const int length = recordLength(staff, offset);
    if (length <= 0) return;
    ScoreModel& m = scoreModel();
    const std::uint8_t* r = m.stream(staff).data() + offset;

    // Removing a key signature: the notes after it keep their pitches under
    // the key that applies again.
    if (rewriteNotesOption() && recordKind(r) == SymbolKind::KeySignature && !keyHidden(r[0])) {
        // The key in force at the signature's offset is what the later notes fall back to.
        // Respelling comes before the splice, while offset + length still marks the first record
        // after the signature.
        const int restored = keyAtPosition(m, staff, offset).key;
        respellStaffFrom(m, staff, offset + length, true, kKeepCurrent, kKeepCurrent, kKeepCurrent, restored);
    }

    const int recordIndex = entry(rs, i).recordIndex;
    const int count = drawnCount(rs);
    for (int k = i; k < count - 1; ++k) entry(rs, k) = entry(rs, k + 1);
    table(rs).count = static_cast<std::int16_t>(count - 1);
    // The removed entry is already out of the table, so the test catches the records behind it.
    // Removing 6 bytes at offset 40 brings the record at 46 to 40.
    for (int k = 0; k < count - 1; ++k)
        if (entry(rs, k).staff == staff && entry(rs, k).offset >= offset) entry(rs, k).offset -= length;
    if (recordIndex >= 0 && pageHasRecordBoxes()) {
        removePageBox(recordIndex);
        shiftRecordIndices(rs, recordIndex + 1, -1);
    }

    spliceStaffStream(m, staff, offset, length, {}, m.currentPage);

    // Indices above the removed entry move down; the removed one names no
    // symbol any more (a removed selection entry is tidied by compactSelection).
    remapEditorIndices(rs, [i](int k) { return k == i ? -1 : k > i ? k - 1 : k; });
    if (rs.editor.selectionList.empty()) invalidateRow(rs, row);
}

bool insertRecordAt(RenderState& rs, int staff, int offset, int drawnIndex, double boxLeft, double boxRight,
                    double boxTop, double boxBottom, bool atBarEnd) {
    const std::uint8_t* t = activeTemplate();
    if (!t) return false;
    const int length = symbolRecordLength(t);
    const auto& whole = scoreCaretState().templates[static_cast<std::size_t>(recordKind(t))];
    // The length is worked out from the template's own bytes and must fit the buffer for its kind,
    // as the span below is taken straight from it.
    if (length <= 0 || length > static_cast<int>(whole.size())) return false;
    return insertRecordAt(rs, std::span<const std::uint8_t>(t, static_cast<std::size_t>(length)), staff, offset,
                          drawnIndex, boxLeft, boxRight, boxTop, boxBottom, atBarEnd);
}

bool insertRecordAt(RenderState& rs, std::span<const std::uint8_t> record, int staff, int offset, int drawnIndex,
                    double boxLeft, double boxRight, double boxTop, double boxBottom, bool atBarEnd,
                    bool rewriteNotes) {
    ScoreModel& m = scoreModel();
    if (record.empty() || staff < 0 || staff >= kStaffSlots) return false;
    // An offset equal to the stream length is allowed and appends the record.
    if (offset < 0 || offset > m.staffStreams.length(staff)) return false;
    const int length = static_cast<int>(record.size());
    const int count = drawnCount(rs);
    const int d = std::clamp(drawnIndex, 0, count);
    // A record that ends its row takes the row of the entry before it; looking at d itself could
    // pick the following row.
    const int row = staffRowOfDrawnIndex(rs, atBarEnd || d >= count ? d - 1 : d);

    if (!m.staffStreams.reserveExtra(staff, static_cast<std::size_t>(std::max(length, 4)))) {
        showInfoMessage(kNoMemoryToAddObject);
        return false;
    }
    // A new key signature: the notes after it keep their pitches.
    if (rewriteNotes && rewriteNotesOption() && recordKind(record.data()) == SymbolKind::KeySignature &&
        !keyHidden(record[0]))
        respellStaffFrom(m, staff, offset, true, kKeepCurrent, kKeepCurrent, kKeepCurrent, keySignedCount(record[0]));

    // Has to be found before the drawn offsets move, because it matches them against the stream as
    // it still stands. With -1 no box is added and the new entry carries no box index.
    const int recordIndex = pageRecordIndexAt(rs, staff, offset);
    const DrawnSymbolBox box = layoutBox(boxLeft, boxRight, boxTop, boxBottom);
    if (recordIndex >= 0) {
        shiftRecordIndices(rs, recordIndex, 1);
        insertPageBox(recordIndex, box);
    }

    // The drawn entry: the later ones move up (the one pushed past a full
    // table is dropped) and the later records of the staff move by the length.
    for (int k = 0; k < count; ++k)
        if (entry(rs, k).staff == staff && entry(rs, k).offset >= offset) entry(rs, k).offset += length;
    const int last = std::min(count, kDrawnSymbolCapacity - 1);
    for (int k = last; k > d; --k) entry(rs, k) = entry(rs, k - 1);
    // With a full table and d at its end there is no slot left: the record still enters the stream
    // but gets no drawn entry.
    if (d <= kDrawnSymbolCapacity - 1) {
        DrawnSymbol& e = entry(rs, d);
        // The slot still holds the values of the entry just moved up, so it is cleared before
        // being filled.
        e = DrawnSymbol{};
        e.left = toPageValue(rs, boxLeft);
        e.right = toPageValue(rs, boxRight);
        e.top = toPageValue(rs, boxTop);
        e.bottom = toPageValue(rs, boxBottom);
        e.staff = staff;
        e.offset = offset;
        e.row = row;
        e.recordIndex = recordIndex;
    }
    table(rs).count = static_cast<std::int16_t>(std::min(count + 1, kDrawnSymbolCapacity));
    // The caret moves on only when the new entry lies below it: a caret at
    // the insertion index names the new record (placement relies on it); the
    // other indices keep naming their symbols.
    ScoreEditorView& editor = rs.editor;
    const int caret = editor.caretSymbol;
    remapEditorIndices(rs, [d](int k) { return k >= d ? k + 1 : k; });
    // Worked out from the saved caret, since the remap has already shifted it. With d = 5 a caret
    // at 5 stays at 5, while a selected 5 becomes 6.
    if (caret >= 0) editor.caretSymbol = caret > d ? caret + 1 : caret;

    spliceStaffStream(m, staff, offset, 0, record, m.currentPage);
    syncScoreViewOrigin(rs);
    invalidateRow(rs, row);
    return true;
}

bool replaceRecordAt(RenderState& rs, int staff, int offset, double boxLeft, double boxRight, double boxTop,
                     double boxBottom) {
    const std::uint8_t* t = activeTemplate();
    if (!t) return false;
    const int length = symbolRecordLength(t);
    const auto& whole = scoreCaretState().templates[static_cast<std::size_t>(recordKind(t))];
    if (length <= 0 || length > static_cast<int>(whole.size())) return false;
    return replaceRecordAt(rs, std::span<const std::uint8_t>(t, static_cast<std::size_t>(length)), staff, offset,
                           boxLeft, boxRight, boxTop, boxBottom);
}

bool replaceRecordAt(RenderState& rs, std::span<const std::uint8_t> record, int staff, int offset, double boxLeft,
                     double boxRight, double boxTop, double boxBottom, bool rewriteNotes) {
    const int c = findDrawnSymbol(rs, staff, offset);
    if (c < 0 || record.empty()) return false;
    ScoreModel& m = scoreModel();
    const int oldLength = recordLength(staff, offset);
    if (oldLength <= 0) return false;
    const int newLength = static_cast<int>(record.size());
    // Only a longer record needs more room; a shorter or equal one skips the reservation and
    // cannot fail here.
    if (newLength > oldLength &&
        !m.staffStreams.reserveExtra(staff, static_cast<std::size_t>(std::max(newLength - oldLength, 4)))) {
        showInfoMessage(kNoMemoryToAddObject);
        return false;
    }
    if (rewriteNotes && rewriteNotesOption() && recordKind(record.data()) == SymbolKind::KeySignature) {
        // A hidden signature leaves the notes under the key in force before it, a shown one puts
        // them under its own. They are respelled from the end of the old record, before the splice
        // changes where that is.
        const int key = keyHidden(record[0]) ? keyAtPosition(m, staff, offset).key : keySignedCount(record[0]);
        respellStaffFrom(m, staff, offset + oldLength, true, kKeepCurrent, kKeepCurrent, kKeepCurrent, key);
    }
    const int delta = newLength - oldLength;
    // The replaced record keeps its offset, hence the strict comparison. Going from 6 bytes to 4
    // moves a record at 46 to 44.
    for (int k = 0; k < drawnCount(rs); ++k)
        if (entry(rs, k).staff == staff && entry(rs, k).offset > offset) entry(rs, k).offset += delta;
    spliceStaffStream(m, staff, offset, oldLength, record, m.currentPage);

    DrawnSymbol& e = entry(rs, c);
    e.left = toPageValue(rs, boxLeft);
    e.right = toPageValue(rs, boxRight);
    e.top = toPageValue(rs, boxTop);
    e.bottom = toPageValue(rs, boxBottom);
    // An entry may have no box, either because its index is -1 or because it lies past the stored
    // list.
    if (e.recordIndex >= 0 && e.recordIndex < static_cast<int>(layout().boxes.size()))
        layout().boxes[static_cast<std::size_t>(e.recordIndex)] = layoutBox(boxLeft, boxRight, boxTop, boxBottom);
    if (rs.editor.selectionList.empty()) {
        syncScoreViewOrigin(rs);
        invalidateRow(rs, staffRowOfDrawnIndex(rs, c));
    }
    return true;
}

int moveDrawnRecord(RenderState& rs, int from, int target, bool after, std::span<int* const> extra) {
    const int count = drawnCount(rs);
    if (from < 0 || from >= count || target < 0 || target >= count || from == target) return -1;
    const int staff = entry(rs, from).staff;
    if (entry(rs, target).staff != staff) return -1;
    ScoreModel& m = scoreModel();
    const int fromOffset = entry(rs, from).offset;
    const int length = recordLength(staff, fromOffset);
    const int targetLength = recordLength(staff, entry(rs, target).offset);
    if (length <= 0 || targetLength <= 0) return -1;
    // The destination is a byte position in the stream as it is before the move, with the record
    // still in its old place.
    const int destination = entry(rs, target).offset + (after ? targetLength : 0);
    // The record's own start and its own end both describe the place where it already stands.
    if (destination == fromOffset || destination == fromOffset + length) return -1;
    const bool backward = destination < fromOffset;

    // The new drawn index: where the entries of the staff cross the destination.
    int to = from;
    // Neither scan stops at the first hit, because entries of other staves may lie in between.
    // Going backward, to ends as the lowest index at or past the destination; going forward, as
    // the highest index before it.
    if (backward) {
        for (int k = from - 1; k >= 0; --k)
            if (entry(rs, k).staff == staff && entry(rs, k).offset >= destination) to = k;
    } else {
        for (int k = from + 1; k < count; ++k)
            if (entry(rs, k).staff == staff && entry(rs, k).offset < destination) to = k;
    }
    if (to == from) return -1;

    // Page-record boxes: the record's box goes to the destination's index.
    const int fromRecord = entry(rs, from).recordIndex;
    int toRecord = -1;
    if (fromRecord >= 0 && pageHasRecordBoxes()) {
        const int at = pageRecordIndexAt(rs, staff, destination);
        // Going forward, the record's own box still counts in the index found, and taking it out
        // closes one place. From box 3 to a destination at index 7, the box ends at 6.
        if (at >= 0) toRecord = backward ? at : at - 1;
    }

    // The stream.
    std::uint8_t* s = m.staffStreams.stream(staff);
    // Rotating in place keeps the stream length, so no space is needed and the bytes outside the
    // two positions stay put.
    if (backward)
        std::rotate(s + destination, s + fromOffset, s + fromOffset + length);
    else
        std::rotate(s + fromOffset, s + fromOffset + length, s + destination);
    // A 6-byte record moved from 20 to destination 40 ends at 34, because the bytes it passed over
    // have moved down by 6.
    const int newOffset = backward ? destination : destination - length;

    // The drawn entries of the staff between move by the record's length.
    for (int k = 0; k < count; ++k) {
        DrawnSymbol& e = entry(rs, k);
        if (k == from || e.staff != staff) continue;
        if (backward && e.offset >= destination && e.offset < fromOffset) e.offset += length;
        if (!backward && e.offset >= fromOffset + length && e.offset < destination) e.offset -= length;
    }
    entry(rs, from).offset = newOffset;
    if (toRecord >= 0 && toRecord != fromRecord) {
        // There is no staff test here, unlike for the offsets: the boxes form one list for the
        // page, so entries of other staves can shift too.
        for (int k = 0; k < count; ++k) {
            DrawnSymbol& e = entry(rs, k);
            if (k == from || e.recordIndex < 0) continue;
            if (backward && e.recordIndex >= toRecord && e.recordIndex < fromRecord) ++e.recordIndex;
            if (!backward && e.recordIndex > fromRecord && e.recordIndex <= toRecord) --e.recordIndex;
        }
        entry(rs, from).recordIndex = toRecord;
        movePageBox(fromRecord, toRecord);
    }
    // The table is reordered last, since the steps above still find the moved record under its old
    // index.
    auto& entries = table(rs).entries;
    if (backward)
        std::rotate(entries.begin() + to, entries.begin() + from, entries.begin() + from + 1);
    else
        std::rotate(entries.begin() + from, entries.begin() + from + 1, entries.begin() + to + 1);
    // Moving 8 to 5 maps 8 to 5 and 5, 6, 7 to 6, 7, 8; indices outside that range keep their
    // value.
    remapEditorIndices(rs,
        [from, to, backward](int k) {
            if (k == from) return to;
            if (backward && k >= to && k < from) return k + 1;
            if (!backward && k > from && k <= to) return k - 1;
            return k;
        },
        extra);
    return to;
}

}  // namespace cx
