// The score editor's low-level edits of a staff stream while its page is on
// screen: inserting, deleting and replacing one record, and moving a record
// to another place of its staff row. Each keeps in step everything that
// points into the stream: the drawn-symbol table of the drawing state
// handed in (entries, offsets, rows) and its staff rows, the page record's
// boxes of the page store (one per record, in drawing order), the page-start
// table of the later pages, and the state's caret, current symbol and
// selection. With "Rewrite notes" on, inserting,
// replacing or removing a key signature respells the notes after it so that
// they keep their pitch. None of them takes an undo step.
//
// Boxes given to these operations are in the page store's layout units (the
// caret box's units); the drawn-symbol table gets them in page units.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace cx {

struct RenderState;

// The page on screen keeps a box per record in its page record.
bool pageHasRecordBoxes();
// The page-record index a record at the offset of the staff has (an existing
// record) or takes (a record inserted there); -1 when the page has no boxes
// or the place cannot be told from the drawn symbols.
int pageRecordIndexAt(RenderState& rs, int staff, int offset);
// The staff row of the page that holds drawn index i (the rows' index
// ranges); -1 without rows.
int staffRowOfDrawnIndex(RenderState& rs, int index);

// Removes the record at the offset of the staff (nothing when it has no
// drawn entry).
void deleteRecordAt(RenderState& rs, int staff, int offset);
// Inserts the active template at the offset of the staff as drawn entry
// drawnIndex with the box given; atBarEnd: the entry ends its row. False
// after message 10000 when the stream cannot grow (nothing changed).
bool insertRecordAt(RenderState& rs, int staff, int offset, int drawnIndex, double boxLeft, double boxRight,
                    double boxTop, double boxBottom, bool atBarEnd);
// The same with the record given; rewriteNotes false leaves the notes after
// a key signature as they are (the caller rewrites them itself).
bool insertRecordAt(RenderState& rs, std::span<const std::uint8_t> record, int staff, int offset, int drawnIndex,
                    double boxLeft, double boxRight, double boxTop, double boxBottom, bool atBarEnd,
                    bool rewriteNotes = true);
// Replaces the record at the offset of the staff by the active template (or
// the record given) and gives its entry the box. Nothing when the record has
// no drawn entry; false after message 10000 when the stream cannot grow.
bool replaceRecordAt(RenderState& rs, int staff, int offset, double boxLeft, double boxRight, double boxTop,
                     double boxBottom);
bool replaceRecordAt(RenderState& rs, std::span<const std::uint8_t> record, int staff, int offset, double boxLeft,
                     double boxRight, double boxTop, double boxBottom, bool rewriteNotes = true);

// Drawn-index remapping that moves and insertions call for every index that
// must keep naming the same symbol: the caret, the current symbol, the
// selection list and any index the caller adds.
using DrawnIndexMap = std::function<int(int)>;
void remapEditorIndices(RenderState& rs, const DrawnIndexMap& map, std::span<int* const> extra = {});

// Moves the record of drawn entry `from` in its staff's stream so that it
// stands directly before the record of drawn entry `before` (after it when
// `after` is set); both on the same staff and staff row. The drawn entries,
// the page record's boxes, the caret, current symbol, selection and the
// extra indices follow. Returns the record's new drawn index, or -1 when
// nothing moved.
int moveDrawnRecord(RenderState& rs, int from, int before, bool after, std::span<int* const> extra = {});

}  // namespace cx
