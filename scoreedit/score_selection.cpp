/*
 * Tracks which drawn symbols the score editor works on and prepares the one being edited. Two
 * shared stores carry the data: the editor view inside RenderState holds the caret index, the
 * selection list and the head flags, while one static ScoreCaretState holds the boxes, drag
 * limits, templates and copy buffer. Callers set currentSymbolIndex before loadSymbolForEdit,
 * which fills the boxes and, for an existing symbol, copies its record into the template of its
 * kind. Arming a placement, finding drag limits and copying then build on that caret and template.
 * Indices are meaningful only while the drawn-symbol table matches the staff streams.
 */
#include "scoreedit/score_selection.h"

#include <algorithm>
#include <cmath>

#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/pointer_tracking.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/score_window_state.h"
#include "render/staff_row_table.h"
#include "scoreedit/symbol_templates.h"
#include "score/page_store.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr int kFrameMargin = 8;
constexpr int kOutlineMargin = 4;
// Start value for the nearest-symbol search in loadSymbolForEdit; a symbol this many page units or
// more from the pointer is not chosen.
constexpr int kNoBound = 65536;

// The stored count is clamped to the table's capacity, so loops bounded by this function cannot
// index past the entries.
int drawnCount(const RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }

// Does no bounds check: callers must pass an index from 0 up to, but not including, drawnCount.
const DrawnSymbol& drawn(const RenderState& rs, int index) {
    return rs.drawnSymbols.entries[static_cast<std::size_t>(index)];
}

// A staff number outside the table counts as not kept out, so the range test must come before the
// array access.
bool keptOutOfHitTests(int staff) {
    return staff >= 0 && staff < kStaffSlots && scoreModel().staves.staffAttrA[static_cast<std::size_t>(staff)] != 0;
}

// The heads a flag operation counts for a record: a chord's heads, else all.
int countedHeads(const std::uint8_t* record) {
    // The head count comes from record bytes, so it is clamped to the size of the flag array that
    // callers index with it.
    if (record && recordKind(record) == SymbolKind::Chord)
        return std::clamp(chordHeadCount(record), 0, kChordHeadSlots);
    return kChordHeadSlots;
}

// Whether a record the insertion caret passes stands in the same column as
// the symbol before it: texts (but fingerings and hairpins), notes and rests
// marked as sharing a column.
bool attachedToColumn(const std::uint8_t* r) {
    switch (recordKind(r)) {
        case SymbolKind::Text: {
            const int subtype = textSubtype(r);
            return subtype != 15 && subtype != 18 && subtype != 19;
        }
        case SymbolKind::Chord: return chordColumnFlag(r);
        case SymbolKind::Rest: return !restIsMultiBar(r) && restColumnFlag(r);
        default: return false;
    }
}

// The active kind changes even when the record does not fit in the bytes available. The template
// of that kind then keeps its former bytes and activeTemplateLength its former value. The length
// is computed only when at least one byte is available.
void loadTemplateFrom(const std::uint8_t* record, int available) {
    ScoreCaretState& c = scoreCaretState();
    c.activeKind = static_cast<int>(recordKind(record));
    const int length = available >= 1 ? symbolRecordLength(record) : 0;
    if (length > 0 && length <= available) {
        c.templates[static_cast<std::size_t>(c.activeKind)].assign(record, record + length);
        c.activeTemplateLength = length;
    }
}

}  // namespace

ScoreCaretState& scoreCaretState() {
    static ScoreCaretState state = [] {
        ScoreCaretState s;
        // A chord record here has five leading bytes and then one byte per head. The first byte is
        // heads * 8 + 4, the same coding copySymbolRecord writes: 0x0C is 12, so one head and six
        // bytes in total.
        s.templates[static_cast<std::size_t>(SymbolKind::Chord)] = {0x0C, 0x14, 0x00, 0x00, 0x00, 0x10};
        s.templates[static_cast<std::size_t>(SymbolKind::Rest)] = {0x55, 0x00};
        return s;
    }();
    return state;
}

// A list that holds nothing but -1 entries still counts as a selection until compactSelection has
// run.
bool scoreHasCaretOrSelection(const RenderState& rs) {
    const ScoreEditorView& e = rs.editor;
    return e.caretSymbol >= 0 || !e.selectionList.empty();
}

void resetScoreCaretState() {
    ScoreCaretState s;
    s.templates[static_cast<std::size_t>(SymbolKind::Chord)] = {0x0C, 0x14, 0x00, 0x00, 0x00, 0x10};
    s.templates[static_cast<std::size_t>(SymbolKind::Rest)] = {0x55, 0x00};
    // Assigning into the one static object keeps references to it valid, but pointers obtained
    // earlier from activeTemplate refer to the replaced template contents and must be fetched
    // again.
    scoreCaretState() = s;
}

// Null also when the active kind has no template bytes yet; after a reset only the chord and rest
// kinds have some. The pointer goes into the template vector, so it must not be kept across a new
// load of that kind.
std::uint8_t* activeTemplate() {
    ScoreCaretState& c = scoreCaretState();
    if (c.activeKind < 0 || c.activeKind > 7) return nullptr;
    std::vector<std::uint8_t>& t = c.templates[static_cast<std::size_t>(c.activeKind)];
    return t.empty() ? nullptr : t.data();
}

// Checks the index, the staff and the offset in turn, and writes the byte count only on success,
// so callers should initialise it. The pointer leads into the staff's stream itself, not to a
// copy: after an edit that inserts or removes bytes it must be fetched again.
std::uint8_t* drawnSymbolRecord(const RenderState& rs, int index, int* available) {
    if (index < 0 || index >= drawnCount(rs)) return nullptr;
    const DrawnSymbol& d = drawn(rs, index);
    if (d.staff < 0 || d.staff >= kStaffSlots) return nullptr;
    const std::span<std::uint8_t> stream = scoreModel().stream(d.staff);
    if (d.offset < 0 || static_cast<std::size_t>(d.offset) >= stream.size()) return nullptr;
    // With a stream of 200 bytes and an offset of 180 this gives 20, the most a record starting
    // there may occupy.
    if (available) *available = static_cast<int>(stream.size()) - d.offset;
    return stream.data() + d.offset;
}

// ---------------------------------------------------------------- head flags

void selectAllHeads(RenderState& rs) { rs.editor.headSelectionFlags.fill(1); }

void clearHeadSelection(RenderState& rs) { rs.editor.headSelectionFlags.fill(0); }

void selectOnlyHead(RenderState& rs, int n) {
    // The range is tested before the flags are cleared, so a number out of range leaves the
    // present head selection as it was.
    if (n < 0 || n >= kChordHeadSlots) return;
    clearHeadSelection(rs);
    rs.editor.headSelectionFlags[static_cast<std::size_t>(n)] = 1;
}

void addHeadToSelection(RenderState& rs, int n) {
    if (n < 0 || n >= kChordHeadSlots) return;
    rs.editor.headSelectionFlags[static_cast<std::size_t>(n)] = 1;
}

int firstSelectedHead(const RenderState& rs, const std::uint8_t* record) {
    const auto& flags = rs.editor.headSelectionFlags;
    // Only the record's own heads are examined: flags beyond a chord's head count may still be set
    // from selectAllHeads and must not be reported.
    for (int i = 0; i < countedHeads(record); ++i)
        if (flags[static_cast<std::size_t>(i)]) return i;
    return 0;
}

int toggleHeadSelection(RenderState& rs, int n, const std::uint8_t* record) {
    ScoreEditorView& e = rs.editor;
    // A head number out of range flips nothing, but the check below still runs and can drop the
    // symbol from the selection.
    if (n >= 0 && n < kChordHeadSlots) e.headSelectionFlags[static_cast<std::size_t>(n)] ^= 1;
    for (int i = 0; i < countedHeads(record); ++i)
        if (e.headSelectionFlags[static_cast<std::size_t>(i)]) return i;
    // No head of the record is selected any more: the symbol goes.
    auto& list = e.selectionList;
    // The symbol removed is the one currentSymbolIndex names, not one derived from the record
    // argument, so both must refer to the same symbol.
    const auto it = std::find(list.begin(), list.end(), static_cast<std::int16_t>(e.currentSymbolIndex));
    if (it != list.end()) {
        const int position = static_cast<int>(it - list.begin());
        list.erase(it);
        return position;
    }
    // The caret is given up only when there is no list. The result 0 can mean head 0, list
    // position 0 or a dropped caret, so a caller that must tell them apart has to look at the list
    // and the caret.
    if (list.empty() && e.caretSymbol == e.currentSymbolIndex) e.caretSymbol = -1;
    return 0;
}

// ---------------------------------------------------------------- the list

int firstSelectedSymbol(const RenderState& rs) {
    const ScoreEditorView& e = rs.editor;
    if (e.selectionList.empty()) return e.caretSymbol;
    // The list is in the order symbols were added, so the lowest index has to be searched for. A
    // -1 entry would win here, so compactSelection should run first if the list may hold any.
    return *std::min_element(e.selectionList.begin(), e.selectionList.end());
}

int lastSelectedSymbol(const RenderState& rs) {
    const ScoreEditorView& e = rs.editor;
    if (e.selectionList.empty()) return e.caretSymbol;
    return *std::max_element(e.selectionList.begin(), e.selectionList.end());
}

int compactSelection(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    // Taken before the -1 entries go, so the result for a remaining list includes them: {-1, 3, 9}
    // leaves {3, 9} and returns 3.
    const int examined = static_cast<int>(e.selectionList.size());
    std::erase(e.selectionList, static_cast<std::int16_t>(-1));
    // A single symbol is held as the caret with an empty list, not as a list of one: {-1, 7} ends
    // as caret 7 and returns 7.
    if (e.selectionList.size() == 1) {
        e.caretSymbol = e.selectionList.front();
        e.selectionList.clear();
        return e.caretSymbol;
    }
    if (e.selectionList.empty()) {
        e.caretSymbol = -1;
        return e.caretSymbol;
    }
    return examined;
}

bool addToSelection(RenderState& rs, int index) {
    auto& list = rs.editor.selectionList;
    // A negative index is refused because -1 marks an empty entry in the list.
    if (index < 0 || static_cast<int>(list.size()) >= kSelectionCapacity) return false;
    if (std::find(list.begin(), list.end(), static_cast<std::int16_t>(index)) != list.end()) return false;
    list.push_back(static_cast<std::int16_t>(index));
    return true;
}

void clearSelection(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    e.selectionList.clear();
    e.caretSymbol = -1;
}

// ---------------------------------------------------------------- loading

bool loadSymbolForEdit(RenderState& rs, double pointerX, double pointerY) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    const int n = e.currentSymbolIndex;
    if (n >= 0) {
        // An index past the table returns before anything is changed, so the previous caret and
        // its boxes stay in force.
        if (n >= drawnCount(rs)) return false;
        c.caretBeforeSymbol = false;
        const DrawnSymbol& d = drawn(rs, n);
        // The drawn box is in page units and the caret and frame are in layout units, hence the
        // conversion; the outline below stays in page units.
        const double left = pageToLayoutUnits(rs, d.left);
        const double right = pageToLayoutUnits(rs, d.right);
        const double top = pageToLayoutUnits(rs, d.top);
        const double bottom = pageToLayoutUnits(rs, d.bottom);
        c.centreX = (left + right) / 2;
        c.centreY = (top + bottom) / 2;
        c.frameLeft = left - kFrameMargin;
        c.frameRight = right + kFrameMargin;
        c.frameTop = top - kFrameMargin;
        c.frameBottom = bottom + kFrameMargin;
        c.outlineLeft = d.left - kOutlineMargin;
        c.outlineRight = d.right + kOutlineMargin;
        c.outlineTop = d.top - kOutlineMargin;
        c.outlineBottom = d.bottom + kOutlineMargin;
        int available = 0;
        // If the record cannot be reached, the templates stay as they were, yet the symbol still
        // becomes the caret and the call returns true.
        if (const std::uint8_t* record = drawnSymbolRecord(rs, n, &available)) loadTemplateFrom(record, available);
        c.caretLeft = left;
        c.caretRight = right;
        c.caretTop = top;
        c.caretBottom = bottom;
        e.caretSymbol = n;
        c.headUnderPointer = -1;
        return true;
    }

    // An insertion caret at the pointer.
    syncScoreViewOrigin(rs);
    const double pageX = windowToPageX(rs, pointerX);
    // Truncated to a whole layout unit; the frame and the caret's left edge are derived from this
    // value, so they agree with each other.
    c.pointerLayoutX = static_cast<int>(std::trunc(pageToLayoutUnits(rs, pageX)));
    c.centreX = std::trunc(pageToLayoutUnits(rs, pageX + 1));
    const int row = scoreWindowState().pointerStaffRow;
    const StaffRowTable& rows = rs.staffRows;
    // The row may be -1, -2 or beyond the table, for instance when the pointer is over no staff.
    // The caret's height then comes from the pointer itself instead of a row's middle line.
    const bool rowShown = row >= 0 && row < std::min(rows.count, kPageRowCapacity);
    const double rowMiddle = rowShown ? rows.rows[static_cast<std::size_t>(row)].middleY : windowToPageY(rs, pointerY);
    c.centreY = pageToLayoutUnits(rs, rowMiddle);
    c.frameLeft = c.pointerLayoutX - kFrameMargin;
    c.frameRight = c.pointerLayoutX + kFrameMargin;
    c.frameTop = c.centreY - kFrameMargin;
    c.frameBottom = c.centreY + kFrameMargin;
    // The outline is the pointed box's corner (the pointer itself when no
    // symbol is pointed) grown by 4 each way.
    const PageBox& pointed = pointerTracking().hoverBox;
    // A left and top of -1 together mean that no symbol is being pointed at.
    const bool tracked = !(pointed.left == -1 && pointed.top == -1);
    const double outlineX = tracked ? pointed.left : pageX;
    const double outlineY = tracked ? pointed.top : windowToPageY(rs, pointerY);
    c.outlineLeft = outlineX - kOutlineMargin;
    c.outlineRight = outlineX + kOutlineMargin;
    c.outlineTop = outlineY - kOutlineMargin;
    c.outlineBottom = outlineY + kOutlineMargin;
    // Cleared before the search, because a value still negative afterwards is how the steps below
    // see that nothing was found.
    e.caretSymbol = -1;
    c.clickedStaffLabel = -1;

    // The symbol of the row nearest to the left of the pointer.
    auto inRow = [&](int i) { return row == -2 || drawn(rs, i).row == row; };
    // Groups, texts, symbols with a negative left or right edge and symbols on staves kept out of
    // hit tests cannot anchor an insertion caret.
    auto qualifies = [&](int i) {
        const DrawnSymbol& d = drawn(rs, i);
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r || recordKind(r) == SymbolKind::Group || recordKind(r) == SymbolKind::Text) return false;
        return d.left >= 0 && d.right >= 0 && !keptOutOfHitTests(d.staff);
    };
    const int count = drawnCount(rs);
    int best = kNoBound;
    for (int i = 0; i < count; ++i) {
        if (!inRow(i) || !qualifies(i) || !(drawn(rs, i).left < pageX)) continue;
        const int distance = static_cast<int>(std::trunc(pageX - drawn(rs, i).left));
        // With the pointer at 300 and left edges at 250 and 280, the distances are 50 and 20 and
        // the second symbol wins. The strict comparison keeps the first of several symbols at
        // equal distance; the walk below then moves on past those attached to it.
        if (distance < best) {
            best = distance;
            e.caretSymbol = i;
        }
    }
    c.caretBeforeSymbol = false;
    // Nothing lies left of the pointer, so the caret goes before the first qualifying symbol of
    // the row in table order.
    if (e.caretSymbol < 0) {
        for (int i = 0; i < count; ++i) {
            if (inRow(i) && qualifies(i)) {
                e.caretSymbol = i;
                c.caretBeforeSymbol = true;
                break;
            }
        }
    }
    // Zero marks the template as not loaded from an existing record. It is set before the early
    // return, so it also holds when no symbol was found.
    c.activeTemplateLength = 0;
    if (e.caretSymbol < 0) return false;

    // The caret stays after the symbols attached to the same column.
    if (!c.caretBeforeSymbol) {
        // Symbols of other rows are passed over, while the first symbol of this row that is not
        // attached ends the walk. From caret 4, with 5 attached, 6 on another row and 7 a plain
        // chord, the caret ends at 5. Stopping at 4 would put a new symbol between a note and what
        // belongs to its column.
        for (int i = e.caretSymbol + 1; i < count; ++i) {
            if (!inRow(i)) continue;
            const std::uint8_t* r = drawnSymbolRecord(rs, i);
            if (!r || !attachedToColumn(r)) break;
            e.caretSymbol = i;
        }
    }

    // The note and rest templates take the caret's column and voice.
    auto& note = c.templates[static_cast<std::size_t>(SymbolKind::Chord)];
    auto& rest = c.templates[static_cast<std::size_t>(SymbolKind::Rest)];
    const int voice = c.currentVoice & 3;
    // The size tests guard templates too short to hold the bytes changed here. Voice 2 goes into
    // bits 3 and 4 of the note's byte 4 as 0x10, and into bits 6 and 7 of the rest's byte 1 as
    // 0x80; the other bits of those bytes are kept.
    if (note.size() >= 5) {
        note[1] &= static_cast<std::uint8_t>(~1);
        note[4] = static_cast<std::uint8_t>((note[4] & ~0x18) | (voice << 3));
    }
    if (rest.size() >= 2) {
        if (!restIsMultiBar(rest.data())) rest[0] &= 0x7F;
        rest[1] = static_cast<std::uint8_t>((rest[1] & 0x3F) | (voice << 6));
    }

    // A caret of no width at the row's middle.
    c.caretLeft = c.pointerLayoutX;
    // Only the height is zero: the right edge lies a tenth of the page resolution beyond the left
    // one.
    c.caretRight = c.caretLeft + pageStore().pageResolution / 10;
    c.caretTop = c.caretBottom = c.centreY;
    return true;
}

void armSymbolPlacement(RenderState& rs) {
    ScoreCaretState& c = scoreCaretState();
    ScoreEditorView& e = rs.editor;
    c.clickedStaffLabel = -1;
    // Notes and rests are inserted relative to the caret, so it is kept for them; for another kind
    // the caret is dropped and the view redrawn without it.
    const bool insertable = c.activeKind == static_cast<int>(SymbolKind::Chord) ||
                            c.activeKind == static_cast<int>(SymbolKind::Rest);
    if (e.caretSymbol >= 0 && !insertable) {
        e.caretSymbol = -1;
        invalidateScoreView();
    }
    ScoreWindowState& w = scoreWindowState();
    w.placingArmed = true;
    // The placement goes to the staff row under the pointer.
    e.currentStaffRow = w.pointerStaffRow;
    // Whatever arms placing now chooses the template: a symbol armed by an
    // earlier paste is not placed in its stead.
    symbolCommandState().skipSymbolDialog = false;
    updateScoreViewCursor(rs);
}

void findCaretDragLimits(RenderState& rs) {
    ScoreCaretState& c = scoreCaretState();
    // The neutral limits are set first, so each early return below leaves a drag unrestricted
    // rather than bound by the previous symbol's limits.
    c.dragLimitLeft = 0;
    c.dragLimitRight = 16384;
    const int caret = rs.editor.caretSymbol;
    const std::uint8_t* record = drawnSymbolRecord(rs, caret);
    if (!record) return;
    const SymbolKind kind = recordKind(record);
    if (kind == SymbolKind::Group || kind == SymbolKind::Text) return;
    // A symbol that is neither chord nor rest gets -1, which sharesVoice treats as sharing a voice
    // with any neighbour.
    const int voice = kind == SymbolKind::Chord ? chordVoice(record) : kind == SymbolKind::Rest ? restVoice(record) : -1;
    const DrawnSymbol& self = drawn(rs, caret);
    const StaffRowTable& rows = rs.staffRows;
    // The ends of the staff lines are the limits unless a neighbour found below narrows them.
    if (self.row >= 0 && self.row < std::min(rows.count, kPageRowCapacity)) {
        const StaffRowEntry& r = rows.rows[static_cast<std::size_t>(self.row)];
        c.dragLimitLeft = static_cast<int>(r.lineLeft);
        c.dragLimitRight = static_cast<int>(r.lineRight);
    }
    // Groups, texts and marker symbols do not restrict a drag, so the search for a neighbour
    // continues past them.
    auto stopsWalk = [](const std::uint8_t* r) {
        const SymbolKind k = recordKind(r);
        return k != SymbolKind::Group && k != SymbolKind::Text && !isMarkerSymbol(r);
    };
    auto sharesVoice = [&](const std::uint8_t* r) {
        const SymbolKind k = recordKind(r);
        const int other = k == SymbolKind::Chord ? chordVoice(r) : k == SymbolKind::Rest ? restVoice(r) : -1;
        return voice < 0 || other < 0 || other == voice;
    };
    for (int i = caret - 1; i >= 0; --i) {
        if (drawn(rs, i).row != self.row) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r || !stopsWalk(r)) continue;
        const bool after = sharesVoice(r) && isVisibleSymbol(r) && isVisibleSymbol(record);
        // A visible neighbour in the same voice must stay clear, so the limit is its right edge.
        // With different voices, or when either symbol is invisible, the two may overlap and the
        // limit is its left edge.
        c.dragLimitLeft = after ? drawn(rs, i).right : drawn(rs, i).left;
        break;
    }
    for (int i = caret + 1; i < drawnCount(rs); ++i) {
        if (drawn(rs, i).row != self.row) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r || !stopsWalk(r)) continue;
        const bool before = sharesVoice(r) && isVisibleSymbol(r) && isVisibleSymbol(record);
        // The mirror case: the same voice stops at the neighbour's left edge, otherwise at its
        // right edge.
        c.dragLimitRight = before ? drawn(rs, i).left : drawn(rs, i).right;
        break;
    }
    // The symbol's own width (the drawn box is the outline in page units).
    c.dragLimitRight -= std::max(0, self.right - self.left);
}

int copySymbolRecord(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    if (e.caretSymbol < 0 && e.selectionList.empty()) return 0;
    std::vector<std::uint8_t> copy;
    if (!e.selectionList.empty()) {
        // This is the entry added first, not the lowest index that firstSelectedSymbol would give.
        const int first = e.selectionList.front();
        if (first == -1) return -1;
        int available = 0;
        const std::uint8_t* r = drawnSymbolRecord(rs, first, &available);
        if (!r) return -1;
        const int length = symbolRecordLength(r);
        // The length comes from the record's own bytes, so it is checked against what the stream
        // still holds before copying.
        if (length <= 0 || length > available) return -1;
        copy.assign(r, r + length);
    } else {
        const std::uint8_t* t = activeTemplate();
        if (!t) return 0;
        const std::vector<std::uint8_t>& whole = c.templates[static_cast<std::size_t>(c.activeKind)];
        if (recordKind(t) == SymbolKind::Chord && whole.size() >= 5) {
            // The head count in the first byte may exceed the head bytes really present, so the
            // smaller of the two bounds the loop.
            const int heads = std::min<int>(chordHeadCount(t), static_cast<int>(whole.size()) - 5);
            copy.assign(whole.begin(), whole.begin() + 5);
            for (int i = 0; i < heads; ++i)
                if (e.headSelectionFlags[static_cast<std::size_t>(std::min(i, kChordHeadSlots - 1))])
                    copy.push_back(whole[static_cast<std::size_t>(5 + i)]);
            // The first byte must match the heads kept, since it holds their number: two heads out
            // of four give 2 * 8 + 4 = 20.
            copy[0] = static_cast<std::uint8_t>(static_cast<int>(copy.size() - 5) * 8 + 4);
        } else {
            copy = whole;
        }
    }
    if (copy.size() >= 5 && copy[0] == 134) {
        // The span is the low byte plus 256 times the low six bits of the next, and byte 4 is
        // replaced by the share of one part. With bytes 44 and 1 the span is 300; a 2 in byte 4
        // means dividing by 3, so 100 is stored. This changes the copy, not the score or the
        // template.
        const int span = copy[1] + 256 * (copy[2] & 0x3F);
        copy[4] = static_cast<std::uint8_t>(span / (copy[4] + 1));
    }
    c.symbolClipboard = std::move(copy);
    c.symbolClipboardEmpty = false;
    return 0;
}

}  // namespace cx
