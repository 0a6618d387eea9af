// The three drags of the score view: the marquee, the symbol drag and the
// hand drag (declared in scoreedit/score_clicks.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "common/app_settings.h"
#include "interface/event_claims.h"
#include "interface/press_hold.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/score_clicks.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_metrics.h"
#include "scoreedit/score_window_state.h"
#include "render/staff_row_table.h"
#include "scoreedit/symbol_deletion.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "score/page_store.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"
#include "score/staff_record.h"
#include "scoregen/chord_assembly.h"

namespace cx {

// Runs the three drags as press-and-hold callbacks: each start function registers a step and a
// finish and notes the press point in the shared ScoreClickState. The steps read the pointer
// through pointerNow; the marquee and symbol steps sync the view origin before they turn window
// pixels into page units. The symbol drag takes its undo point at the start, then each step that
// finds movement edits a copy of the active template and stores it over the caret record. The
// marquee changes the selection only on release, and the hand drag changes only the scroll. The
// callbacks hold the RenderState by reference, so it must outlive the drag.
void startMarquee(RenderState& rs, int windowX, int windowY);
void startSymbolDrag(RenderState& rs, int windowX, int windowY);
void startHandDrag(int windowX, int windowY);

namespace {

using Bytes = std::vector<std::uint8_t>;

// The pointer must move this far (pixels) before a line or text moves.
constexpr int kDragThreshold = 16;
// The marquee keeps the pointer this far inside the view and scrolls by a
// step when it goes past.
constexpr int kEdgeInset = 2;
// Pixels the page scrolls for one marquee step that finds the pointer past an edge.
constexpr int kEdgeScroll = 32;
// Upper bound in layout units for the top of a box dragged vertically; the lower bound is 0.
constexpr int kTopLimit = 16384;
// The view's cursors while a hand drag or a marquee runs.
constexpr int kHandCursor = 4;
constexpr int kMarqueeCursor = 5;

// The table's count is clamped to its capacity, so a loop up to this value stays inside the
// entries.
int drawnCount(const RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
// Does no range check: the index must come from a loop over drawnCount or have passed validIndex
// or a null test of its record.
const DrawnSymbol& drawn(const RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }
bool validIndex(const RenderState& rs, int i) { return i >= 0 && i < drawnCount(rs); }

bool isTablature(int staff) {
    return staff >= 0 && staff < kStaffSlots && scoreModel().staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
}
// A staff outside the slots, or one without a stored line count, counts as six strings.
int stringCount(int staff) {
    if (staff < 0 || staff >= kStaffSlots) return 6;
    const int lines = scoreModel().staves.staffTabTypes[static_cast<std::size_t>(staff)];
    return lines > 0 ? lines : 6;
}
// Tablature positions are string numbers from 0, so a four-string staff runs from 0 to 3. Other
// staves use 1 to 31, which fits the five low bits of a head byte.
int topPosition(int staff) { return isTablature(staff) ? stringCount(staff) - 1 : 31; }
int bottomPosition(int staff) { return isTablature(staff) ? 0 : 1; }
// The value moveHeads and dragSymbolStep compare with a pointer position: the string on a
// tablature staff, the staff position elsewhere. Both must use the same scale as topPosition and
// bottomPosition.
int headKey(const std::uint8_t* r, int h, int staff) {
    return isTablature(staff) ? chordHeadString(r, h) : chordHeadPosition(r, h);
}

WindowRef viewRef() { return pointerWindow(PointerWindowRole::ScoreView); }

// The pointer in the view's window pixels (y down).
void pointerNow(int& x, int& y) {
    // Stored mouse positions have y negated, so it is turned back here. When the pointer is over
    // another window or none, the last point stands in, and the drag sees no movement.
    const MousePosition m = getMousePosition();
    const ScoreClickState& s = scoreClickState();
    if (m.window != kNoWindow && m.window == viewRef()) {
        x = m.x;
        y = -m.y;
    } else {
        x = s.lastX;
        y = s.lastY;
    }
}

double layoutX(RenderState& rs, double wx) { return pageToLayoutUnits(rs, windowToPageX(rs, wx)); }
double layoutY(RenderState& rs, double wy) { return pageToLayoutUnits(rs, windowToPageY(rs, wy)); }
// A pointer movement in pixels as layout units.
double layoutDistance(RenderState& rs, double pixels) {
    // Only the zoom is taken out, not the scroll origin, because this is a distance and not a
    // point. At zoom 2, a movement of 10 pixels is 5 page units before the conversion. A zoom of 0
    // or less counts as 1.
    const double zoom = rs.view.zoom > 0 ? rs.view.zoom : 1.0;
    return pageToLayoutUnits(rs, pixels / zoom);
}

// Layout units to the units of text offsets (mm) and of absolute text
// positions (0.2 mm).
double offsetFactor() { return 50.8 / std::max(1, pageStore().pageResolution) * 0.5; }
double absoluteFactor() { return 254.0 / std::max(1, pageStore().pageResolution) * 0.5; }

// The view's timer ticks step the drag too; the claim carries the drawing state.
void claimTick(const ClaimTick& tick, int) {
    // The context is the RenderState that startSymbolDrag passed with the claim; a tick without
    // one is ignored.
    if (tick.context) dragSymbolStep(*static_cast<RenderState*>(tick.context));
}

// Low byte first: 300 is stored as 0x2C, 0x01. Nothing is written unless both bytes lie inside the
// record, so a short record stays as it is.
void setWord(Bytes& r, std::size_t at, int value) {
    if (r.size() < at + 2) return;
    r[at] = static_cast<std::uint8_t>(value & 0xFF);
    r[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// These subtypes keep their place as two sign-magnitude bytes, x at the text header offset and y
// right after it, so a drag changes the offsets and not a page position.
bool textMovesByOffsets(int subtype) {
    return subtype == 0 || subtype == 1 || subtype == 4 || subtype == 9 || subtype == 10 || subtype == 14 ||
           (subtype >= 21 && subtype <= 24);
}
// These subtypes keep an absolute place as two 16-bit words, x at the text header offset and y two
// bytes later.
bool pageText(int subtype) { return isPageTextSubtype(subtype) || subtype == 20; }

// Moves the selected heads of the note by the change of position.
bool moveHeads(RenderState& rs, Bytes& t, int staff, int newPosition) {
    ScoreClickState& s = scoreClickState();
    ScoreEditorView& e = rs.editor;
    // Head bytes start at index 5, so the count is also limited by the bytes the record really
    // has.
    const int heads = std::min(chordHeadCount(t.data()), static_cast<int>(t.size()) - 5);
    int delta = newPosition - s.lastHeadPosition;
    if (delta == 0 || heads <= 0) return false;
    const int top = topPosition(staff);
    const int bottom = bottomPosition(staff);
    std::vector<bool> selected(static_cast<std::size_t>(heads));
    for (int h = 0; h < heads; ++h) selected[static_cast<std::size_t>(h)] = e.headSelectionFlags[static_cast<std::size_t>(h)] != 0;
    // No selected head leaves the staff.
    for (int h = 0; h < heads; ++h) {
        if (!selected[static_cast<std::size_t>(h)]) continue;
        const int at = headKey(t.data(), h, staff);
        // The shift is shortened for the whole selection, so the selected heads keep their
        // distances. Heads at 28 and 30 moved by 3 under a top of 31: the second would reach 33,
        // so the shift becomes 1 and they land on 29 and 31.
        if (at + delta > top) delta -= at + delta - top;
        if (at + delta < bottom) delta += bottom - (at + delta);
    }
    // Holds the new positions with their repeats, because the sort below reorders the head bytes
    // and an index no longer tells which head was moved.
    std::multiset<int> moved;
    for (int h = 0; h < heads; ++h) {
        if (!selected[static_cast<std::size_t>(h)]) continue;
        std::uint8_t& b = t[static_cast<std::size_t>(5 + h)];
        const int at = std::clamp(headKey(t.data(), h, staff) + delta, bottom, top);
        // On tablature the string sits in the top three bits and the low five stay; elsewhere the
        // position sits in the low five bits and the top three stay.
        b = static_cast<std::uint8_t>(isTablature(staff) ? (b & 0x1F) | (at << 5) : (b & 0xE0) | at);
        moved.insert(at);
    }
    // The next step measures its change from here, so each pointer movement is applied once and
    // not again from the press.
    s.lastHeadPosition = newPosition;
    sortChordNoteBytes(t.data(), 5, 5 + heads - 1, isTablature(staff) ? 1 : 0);
    // The moved heads stay selected where the sort put them.
    for (int h = 0; h < heads; ++h) {
        const auto it = moved.find(headKey(t.data(), h, staff));
        e.headSelectionFlags[static_cast<std::size_t>(h)] = it != moved.end() ? 1 : 0;
        // Each moved position is used up by one head, so two heads on the same position do not
        // both become selected when only one was moved there.
        if (it != moved.end()) moved.erase(it);
    }
    return true;
}

// Subtypes 14 and 24 move by offsets too but are not listed, so they stay attached to their row
// however far they are dragged.
bool carriedToOtherRows(int subtype) {
    switch (subtype) {
        case 0: case 1: case 2: case 3: case 4: case 9: case 10: case 12: case 18: case 19: case 21: case 22: case 23:
            return true;
        default: return false;
    }
}

// Moves the caret text (the template t) to the staff row nearest to the
// pointer when the pointer has passed the middle of the row above or below
// the caret's; true when it moved.
bool carryText(RenderState& rs, Bytes& t, int subtype, int x, int y) {
    ScoreClickState& s = scoreClickState();
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    const StaffRowTable& rows = rs.staffRows;
    const int count = std::min(rows.count, kPageRowCapacity);
    const int row = e.currentStaffRow;
    if (row < 0 || row >= count) return false;
    auto middle = [&](int r) { return rows.rows[static_cast<std::size_t>(r)].middleY; };
    const double v = windowToPageY(rs, y);
    // Leaving the caret's own row is not enough; the pointer must pass the neighbour's middle.
    // With middles at 400 and 640, a text of the upper row is carried only once the pointer is
    // below 640. The first and last rows have a neighbour on one side only.
    if (!((row > 0 && v < middle(row - 1)) || (row + 1 < count && v > middle(row + 1)))) return false;
    int target = row;
    for (int r = 0; r < count; ++r)
        if (std::abs(middle(r) - v) < std::abs(middle(target) - v)) target = r;
    if (target == row) return false;
    // The first note (hairpins) or note or rest of that row.
    const bool hairpin = subtype == 18 || subtype == 19;
    // Looked up before anything is deleted: a target row without a suitable symbol ends the carry
    // here, and the text stays whole where it was.
    int found = -1;
    for (int i = 0; i < drawnCount(rs) && found < 0; ++i) {
        if (drawn(rs, i).row != target) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (r && (recordKind(r) == SymbolKind::Chord || (!hairpin && recordKind(r) == SymbolKind::Rest))) found = i;
    }
    if (found < 0) return false;
    const int caret = e.caretSymbol;
    // The box is kept across the deletion and the loading of the new row's symbol and put back
    // afterwards, so the text keeps the place it was dragged to.
    const double left = c.caretLeft, right = c.caretRight, top = c.caretTop, bottom = c.caretBottom;
    deleteCaretSymbol(rs, false, true, false);
    const double zoom = rs.view.zoom > 0 ? rs.view.zoom : 1.0;
    // The press point moves along with the row, so later steps measure from the new row. From
    // middle 400 to 640 at zoom 0.5 it moves down 120 pixels, and a pointer 250 pixels below the
    // press is then 130 below it.
    s.pressY += static_cast<int>(std::lround((middle(target) - middle(row)) * zoom));
    e.currentStaffRow = target;
    scoreWindowState().pointerStaffRow = target;
    // The offset keeps the pointer's distance from the shifted press point.
    const std::size_t at = static_cast<std::size_t>(textHeaderOffset(scoreModel().scoreFileVersion));
    const double pressDy = layoutDistance(rs, -(y - s.pressY));
    if (hairpin) {
        // The wedge's height byte counts the other way from a text's y offset: an upward drag
        // subtracts here and adds in the branch below.
        if (t.size() > at + 2)
            t[at + 2] = toSignMagnitude8(s.startOffsetY - static_cast<int>(std::trunc(pressDy * offsetFactor())));
    } else {
        t[at + 1] = toSignMagnitude8(static_cast<int>(std::trunc(pressDy * offsetFactor())) + s.startOffsetY);
    }
    // The deletion took one entry out of the table, so a symbol behind it has moved down by one:
    // with the caret at 12, symbol 30 is now 29.
    e.currentSymbolIndex = found > caret ? found - 1 : found;
    // Loading must come before setActiveTemplate, since the template to place is the dragged text
    // and not the symbol of the new row.
    loadSymbolForEdit(rs);
    c.caretLeft = left;
    c.caretRight = right;
    c.caretTop = top;
    c.caretBottom = bottom;
    c.caretBeforeSymbol = hairpin;
    setActiveTemplate(t);
    placeActiveTemplate(rs, false, false, false, true, false);
    c.activeTemplateLength = symbolRecordLength(t.data());
    e.currentSymbolIndex = e.caretSymbol;
    pointerTracking().caretRedrawBox = pointerTracking().hoverBox;
    s.lastX = x;
    s.lastY = y;
    invalidateScoreView();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- symbol drag

void startSymbolDrag(RenderState& rs, int windowX, int windowY) {
    ScoreClickState& s = scoreClickState();
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    const std::uint8_t* caret = drawnSymbolRecord(rs, e.caretSymbol);
    if (!caret) return;
    syncScoreViewOrigin(rs);
    const DrawnSymbol& d = drawn(rs, e.caretSymbol);
    if (recordKind(caret) == SymbolKind::Chord) {
        // A chord drawn on another staff is measured against that staff: k shifts both staff and
        // row for the position lookup, while the limits come from the chord's own staff.
        const int k = crossStaffTarget(caret, d.staff);
        const int position = staffPositionAtY(rs, windowX, windowY, d.staff + k, d.row + k, 0);
        // A press outside the staff's range leaves the position noted earlier, so the first step
        // does not start from an impossible one.
        if (position >= bottomPosition(d.staff) && position <= topPosition(d.staff)) s.lastHeadPosition = position;
    }
    // The drag steps on its timer and on each mouse move.
    setPressHoldCallbacks([&rs] { dragSymbolStep(rs); }, &endSymbolDrag);
    // The whole drag is one undo step.
    const int caretIndex = e.caretSymbol;
    // Must come before any change of the record, so that undo brings back the state before the
    // drag. The two flags below keep the steps from adding undo points, and the caret index is put
    // back after the push.
    pushScoreUndo(currentScoreViewSlot(rs));
    scoreUndoRing().undoPointTaken = true;
    c.storeTakesUndo = false;
    e.caretSymbol = caretIndex;

    s.pressX = s.lastX = windowX;
    s.pressY = s.lastY = windowY;
    s.lengthX = c.caretRight - c.caretLeft;
    s.lengthY = c.caretBottom - c.caretTop;
    s.dragHorizontalStarted = false;
    s.dragVerticalStarted = false;
    c.dragGrabStart = true;
    c.dragGrabEnd = true;
    // The distance from the box's corner to the pointer is kept, so the box does not jump to the
    // pointer when movement starts.
    s.grabOffsetX = layoutX(rs, windowX) - c.caretLeft;
    s.grabOffsetY = layoutY(rs, windowY) - c.caretTop;
    s.dragBox = pointerTracking().hoverBox;
    findCaretDragLimits(rs);

    const Bytes t = activeTemplateRecord();
    const std::size_t at = static_cast<std::size_t>(textHeaderOffset(scoreModel().scoreFileVersion));
    if (!t.empty() && recordKind(t.data()) == SymbolKind::Text && t.size() > at + 2) {
        const int subtype = textSubtype(t.data());
        if (textMovesByOffsets(subtype) || subtype == 12) {
            s.startOffsetX = signMagnitude8(t[at]);
            s.startOffsetY = signMagnitude8(t[at + 1]);
            if (subtype == 12) {
                // Only the left half grabs the start.
                c.dragGrabStart = false;
                hitSymbolHalves(rs, windowX, false);
                // With both flags clear, the step leaves the box's left and right edges alone and
                // turns the horizontal distance into the byte at offset 3 instead of the start
                // offset.
                if (!c.dragGrabStart) c.dragGrabEnd = false;
            }
        } else if (subtype == 18 || subtype == 19) {
            // A wedge's fields follow its length field: the 15-bit x offset,
            // the start's height, the 16-bit length and the end's height.
            s.startOffsetX = signMagnitude16(static_cast<std::uint16_t>(t[at] + 256 * t[at + 1]));
            s.startOffsetY = t.size() > at + 2 ? signMagnitude8(t[at + 2]) : 0;
            hitSymbolQuarters(rs, windowX, false);
        }
    } else if (!t.empty() && recordKind(t.data()) == SymbolKind::Group && groupSubtype(t.data()) == 1) {
        hitSymbolQuarters(rs, windowX, false);
    }
    // The release must name the same window, key and function, as endSymbolDrag and
    // cancelSymbolDrag do.
    claimEvent(nullptr, viewRef(), kAnyClaimKey, &claimTick, &rs);
    s.dragHeadPosition = s.lastHeadPosition;
    c.activeTemplateLength = t.empty() ? 0 : symbolRecordLength(t.data());
    // Set last: dragSymbolStep returns while this is false, so no step runs on a half-prepared
    // drag.
    symbolCommandState().symbolDragActive = true;
}

void dragSymbolStep(RenderState& rs) {
    ScoreClickState& s = scoreClickState();
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    // A timer tick can arrive after the drag ended or the caret was lost; it must not touch the
    // record then.
    if (!symbolCommandState().symbolDragActive || e.caretSymbol < 0 || !validIndex(rs, e.caretSymbol)) return;
    int x = 0, y = 0;
    pointerNow(x, y);
    Bytes t = activeTemplateRecord();
    if (t.empty()) return;
    syncScoreViewOrigin(rs);
    const DrawnSymbol d = drawn(rs, e.caretSymbol);
    const SymbolKind kind = recordKind(t.data());
    const bool note = kind == SymbolKind::Chord && t.size() >= 6;

    // The head position under the pointer; refused where two heads are.
    if (note) {
        const int k = crossStaffTarget(t.data(), d.staff);
        const int position =
            std::clamp(staffPositionAtY(rs, x, y, d.staff + k, d.row + k, 0), bottomPosition(d.staff), topPosition(d.staff));
        int there = 0;
        for (int h = 0; h < chordHeadCount(t.data()); ++h)
            if (headKey(t.data(), h, d.staff) == position) ++there;
        // A refused position leaves the previous target in place. Tablature allows one head on a
        // string, other staves two on a position; the chord's own unmoved heads count as well.
        if (isTablature(d.staff) ? there == 0 : there < 2) s.dragHeadPosition = position;
    }
    // The threshold applies only until a direction has started: 16 pixels do nothing, 17 start it,
    // and after that even a single pixel counts. The two directions start independently.
    if (!s.dragHorizontalStarted && allowsHorizontalDrag(t.data()) && std::abs(x - s.pressX) > kDragThreshold)
        s.dragHorizontalStarted = true;
    if (!s.dragVerticalStarted && allowsVerticalDrag(t.data()) && std::abs(y - s.pressY) > kDragThreshold)
        s.dragVerticalStarted = true;
    // A note reacts to a new head position at once, without the vertical threshold; a sideways
    // move counts only after the horizontal drag has started.
    const bool moved = note ? !(s.dragHeadPosition == s.lastHeadPosition && (!s.dragHorizontalStarted || x == s.lastX))
                            : ((s.dragHorizontalStarted && x != s.lastX) || (s.dragVerticalStarted && y != s.lastY));
    if (!moved) {
        s.lastX = x;
        s.lastY = y;
        return;
    }
    if (note) moveHeads(rs, t, d.staff, s.dragHeadPosition);

    const std::size_t at = static_cast<std::size_t>(textHeaderOffset(scoreModel().scoreFileVersion));
    const bool text = kind == SymbolKind::Text && t.size() > at + 1;
    const int subtype = text ? textSubtype(t.data()) : -1;
    const bool line = kind == SymbolKind::Group && (groupSubtype(t.data()) == 1 || groupSubtype(t.data()) == 2);
    // The press distance in layout units, y upwards.
    const double pressDx = layoutDistance(rs, x - s.pressX);
    // Most offsets below are worked out from the press point and the starting value, so the
    // fractions cut off in one step do not add up over many steps.
    const double pressDy = layoutDistance(rs, -(y - s.pressY));
    const double stepDx = layoutDistance(rs, x - s.lastX);
    const double stepDy = layoutDistance(rs, -(y - s.lastY));
    bool absolute = false;

    if (s.dragHorizontalStarted) {
        // The box's left edge follows the pointer less the grab offset and is held between the
        // limits findCaretDragLimits was called for at the start; those are page units and are
        // converted first.
        const double X = std::clamp(layoutX(rs, x) - s.grabOffsetX, pageToLayoutUnits(rs, c.dragLimitLeft),
                                    pageToLayoutUnits(rs, c.dragLimitRight));
        if (line) {
            // A line held at both ends changes its byte 3 by a quarter of the step, kept from 8 to
            // 120: a step of 20 layout units adds 5. Held at one end, only that edge of the box
            // moves.
            if (c.dragGrabStart && c.dragGrabEnd) {
                if (t.size() > 3)
                    t[3] = static_cast<std::uint8_t>(std::clamp(t[3] + static_cast<int>(std::trunc(stepDx)) / 4, 8, 120));
            } else if (c.dragGrabStart) {
                c.caretLeft = X;
            } else if (c.dragGrabEnd) {
                c.caretRight = X + s.lengthX;
            }
        } else {
            if (c.dragGrabStart) c.caretLeft = X;
            if (c.dragGrabEnd) c.caretRight = X + s.lengthX;
        }
        // Dragging one end past the other would turn the box inside out, so the edges are swapped
        // to keep left at or before right.
        if (c.caretRight < c.caretLeft) std::swap(c.caretLeft, c.caretRight);
        if (text) {
            if (pageText(subtype)) {
                setWord(t, at, static_cast<int>(c.caretLeft * absoluteFactor()));
                absolute = true;
            } else if (subtype == 9 || subtype == 10 || subtype == 14 || (subtype == 12 && c.dragGrabStart)) {
                // At resolution 254, a movement of 85 layout units gives 8.5, cut to 8; with a
                // starting offset of -3 the new offset is 5.
                t[at] = toSignMagnitude8(static_cast<int>(std::trunc(pressDx * offsetFactor())) + s.startOffsetX);
            } else if (subtype == 12 && t.size() > at + 3) {
                // One unit for each 64 layout units from the press, at least 1: 200 gives 3, and a
                // drag to the left gives 1.
                t[at + 3] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::trunc(pressDx)) / 64, 1, 255));
                invalidateScoreView();
            } else if ((subtype == 18 || subtype == 19) && t.size() > at + 4 && c.dragGrabStart != c.dragGrabEnd) {
                const double width = s.lengthX;
                // Moving the start to the right shortens the wedge and moving the end to the right
                // lengthens it. A width of 300 with the start moved by 40 leaves 260, stored as 26
                // at resolution 254. With both ends held the length stays.
                const double length = c.dragGrabStart ? (-pressDx + width) : (pressDx + width);
                setWord(t, at + 3, std::clamp(static_cast<int>(std::trunc(length * offsetFactor())), 1, 65535));
            }
        }
    }
    if (s.dragVerticalStarted) {
        const double Y = std::clamp(layoutY(rs, y) - s.grabOffsetY, 0.0, static_cast<double>(kTopLimit));
        if (line) {
            if (c.dragGrabStart && c.dragGrabEnd) {
                // Upward movement is positive in stepDy and lowers this byte: a step of 8 layout
                // units down adds 4.
                if (t.size() > 4)
                    t[4] = toSignMagnitude8(signMagnitude8(t[4]) - static_cast<int>(std::trunc(stepDy)) / 2);
            } else if (c.dragGrabStart) {
                c.caretTop = Y;
            } else if (c.dragGrabEnd) {
                c.caretBottom = Y + s.lengthY;
            }
        } else {
            c.caretTop = Y;
            c.caretBottom = Y + s.lengthY;
        }
        if (text) {
            if (textMovesByOffsets(subtype) || subtype == 12) {
                t[at + 1] = toSignMagnitude8(static_cast<int>(std::trunc(pressDy * offsetFactor())) + s.startOffsetY);
            } else if (pageText(subtype)) {
                setWord(t, at + 2, static_cast<int>(c.caretTop * absoluteFactor()));
                absolute = true;
            } else if ((subtype == 18 || subtype == 19) && t.size() > at + 5) {
                const int shift = static_cast<int>(std::trunc(pressDy * offsetFactor()));
                const int start = std::clamp(s.startOffsetY - shift, -127, 127);
                if (c.dragGrabStart) t[at + 2] = toSignMagnitude8(start);
                if (c.dragGrabEnd) t[at + 5] = toSignMagnitude8(signMagnitude8(t[at + 5]) - shift);
            }
        }
        if (text || line) invalidateScoreView();
    }

    // A text dragged past the next staff row's middle goes to that row.
    if (text && carriedToOtherRows(subtype) && carryText(rs, t, subtype, x, y)) return;

    // Stored over the caret record; the drag took its undo step at the start.
    const int length = c.activeTemplateLength;
    // The length put back is that of the record stored by the last step, because the placement
    // replaces that record; only afterwards is it set to the new record's length.
    setActiveTemplate(t);
    c.activeTemplateLength = length;
    placeActiveTemplate(rs, true, false, false, true, false);
    c.activeTemplateLength = symbolRecordLength(t.data());
    if (absolute) invalidateScoreView();
    else pointerTracking().caretRedrawBox = pointerTracking().hoverBox;
    s.lastX = x;
    s.lastY = y;
    invalidateScoreView();
}

void endSymbolDrag() {
    releaseEventClaim(nullptr, viewRef(), kAnyClaimKey, &claimTick);
    symbolCommandState().symbolDragActive = false;
    // Cleared so that the next edit after the drag can take an undo point of its own.
    scoreUndoRing().undoPointTaken = false;
    invalidateScoreView();
}

void cancelSymbolDrag() {
    releaseEventClaim(nullptr, viewRef(), kAnyClaimKey, &claimTick);
    // Cleared before the press-and-hold is cancelled, so a step that still arrives returns at its
    // first test.
    symbolCommandState().symbolDragActive = false;
    cancelPressHold();
}

// ---------------------------------------------------------------- hand drag

void startHandDrag(int windowX, int windowY) {
    ScoreClickState& s = scoreClickState();
    const ScoreWindowState& w = scoreWindowState();
    setPressHoldCallbacks(&dragScrollScoreView, &endDragScroll);
    // The grab point includes the scroll, so it names a spot of the content: a press at 100 with
    // the scroll at 250 grabs 350.
    s.grabX = windowX + w.scrollX;
    s.grabY = windowY + w.scrollY;
    s.lastX = windowX;
    s.lastY = windowY;
    if (!s.handDragActive) updateScoreViewNow();
    s.handDragActive = true;
}

void dragScrollScoreView() {
    ScoreClickState& s = scoreClickState();
    const ScoreWindowState& w = scoreWindowState();
    ScoreWindowHost* host = scoreWindowHost();
    if (host) host->setViewCursor(kHandCursor);
    int x = 0, y = 0;
    pointerNow(x, y);
    // The grabbed point of the page follows the pointer.
    const int presentX = x + w.scrollX;
    const int presentY = y + w.scrollY;
    // The pointer stays 2 pixels inside the view.
    if (host) {
        // The inner maximum keeps the upper bound from falling below the lower one in a very small
        // view, which std::clamp does not allow.
        const int cx = std::clamp(x, kEdgeInset, std::max(kEdgeInset, host->viewWidth() - kEdgeInset));
        const int cy = std::clamp(y, kEdgeInset, std::max(kEdgeInset, host->viewHeight() - kEdgeInset));
        if (cx != x || cy != y) {
            host->movePointerTo(cx, cy);
            recordMousePosition(viewRef(), cx, cy);
        }
        x = cx;
        y = cy;
    }
    int scrollX = w.scrollX;
    int scrollY = w.scrollY;
    // With 350 grabbed, scroll 250 and the pointer now at 130, the point under it is 380, so the
    // scroll becomes 250 - 380 + 350 = 220 and 350 lies under the pointer again. The scroll never
    // goes below 0.
    if (presentX != s.grabX) scrollX = std::max(0, w.scrollX - presentX + s.grabX);
    if (presentY != s.grabY) scrollY = std::max(0, w.scrollY - presentY + s.grabY);
    if (scrollX != w.scrollX || scrollY != w.scrollY) setScoreScroll(scrollX, scrollY);
    // Taken again from the pulled-back pointer and the scroll now in force, so neither the
    // pull-back nor a scroll stopped at its limit counts as movement in the next step.
    s.grabX = x + scoreWindowState().scrollX;
    s.grabY = y + scoreWindowState().scrollY;
    s.lastX = x;
    s.lastY = y;
}

void endDragScroll() {
    if (ScoreWindowHost* host = scoreWindowHost()) host->restoreCursor();
    scoreClickState().handDragActive = false;
    invalidateScoreView();
}

// ---------------------------------------------------------------- marquee

void startMarquee(RenderState& rs, int windowX, int windowY) {
    ScoreClickState& s = scoreClickState();
    setPressHoldCallbacks([&rs] { marqueeDragStep(rs); }, [&rs] { marqueeRelease(rs); });
    syncScoreViewOrigin(rs);
    s.marqueeAnchorX = s.marqueeEndX = static_cast<int>(std::trunc(windowToPageX(rs, windowX)));
    s.marqueeAnchorY = s.marqueeEndY = static_cast<int>(std::trunc(windowToPageY(rs, windowY)));
    s.lastX = windowX;
    s.lastY = windowY;
    s.marqueeActive = true;
    scoreWindowState().placingArmed = false;
}

void marqueeDragStep(RenderState& rs) {
    ScoreClickState& s = scoreClickState();
    if (!s.marqueeActive) return;
    int x = 0, y = 0;
    pointerNow(x, y);
    // Past an edge of the view the page scrolls by a step.
    int scrollDx = 0, scrollDy = 0;
    if (ScoreWindowHost* host = scoreWindowHost()) {
        host->setViewCursor(kMarqueeCursor);
        // Each push past the edge scrolls once: in a view 600 high, a pointer at 605 scrolls and
        // is set back to 598, which is on the line and not past it, so a resting mouse does not go
        // on scrolling.
        if (y < kEdgeInset) scrollDy = -kEdgeScroll;
        else if (y > host->viewHeight() - kEdgeInset) scrollDy = kEdgeScroll;
        if (x < kEdgeInset) scrollDx = -kEdgeScroll;
        else if (x > host->viewWidth() - kEdgeInset) scrollDx = kEdgeScroll;
        const int cx = std::clamp(x, kEdgeInset, std::max(kEdgeInset, host->viewWidth() - kEdgeInset));
        const int cy = std::clamp(y, kEdgeInset, std::max(kEdgeInset, host->viewHeight() - kEdgeInset));
        if (cx != x || cy != y) {
            // The mouse cursor goes back onto the line 2 pixels inside.
            host->movePointerTo(cx, cy);
            recordMousePosition(viewRef(), cx, cy);
        }
        x = cx;
        y = cy;
    }
    syncScoreViewOrigin(rs);
    const int px = static_cast<int>(std::trunc(windowToPageX(rs, x)));
    const int py = static_cast<int>(std::trunc(windowToPageY(rs, y)));
    if (px == s.marqueeEndX && py == s.marqueeEndY && scrollDx == 0 && scrollDy == 0) return;
    if (scrollDx != 0 || scrollDy != 0) {
        const ScoreWindowState& w = scoreWindowState();
        setScoreScroll(std::max(0, w.scrollX + scrollDx), std::max(0, w.scrollY + scrollDy));
        // The origin must be synced after the scroll, because the same window point now lies over
        // another page point; the end corner is worked out again below. The anchor is in page
        // units and stays on its spot of the page.
        syncScoreViewOrigin(rs);
    }
    s.marqueeEndX = static_cast<int>(std::trunc(windowToPageX(rs, x)));
    s.marqueeEndY = static_cast<int>(std::trunc(windowToPageY(rs, y)));
    s.lastX = x;
    s.lastY = y;
    invalidateScoreView();
}

void marqueeRelease(RenderState& rs) {
    ScoreClickState& s = scoreClickState();
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    int x = 0, y = 0;
    pointerNow(x, y);
    syncScoreViewOrigin(rs);
    const int px = static_cast<int>(std::trunc(windowToPageX(rs, x)));
    const int py = static_cast<int>(std::trunc(windowToPageY(rs, y)));
    // The corners are sorted, so a marquee drawn up or to the left selects the same as one drawn
    // down to the right. The release point counts, not the last frame drawn.
    const int left = std::min(s.marqueeAnchorX, px), right = std::max(s.marqueeAnchorX, px);
    const int top = std::min(s.marqueeAnchorY, py), bottom = std::max(s.marqueeAnchorY, py);

    auto& list = e.selectionList;
    list.clear();
    for (int i = 0; i < drawnCount(rs) && static_cast<int>(list.size()) < kSelectionCapacity; ++i) {
        const DrawnSymbol& d = drawn(rs, i);
        // A symbol must lie wholly inside: with the marquee from 100 to 300, one reaching from 290
        // to 310 is left out. A negative left edge is skipped too.
        if (d.left < left || d.right > right || d.top < top || d.bottom > bottom || d.left < 0) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r || recordKind(r) == SymbolKind::Barline || recordKind(r) == SymbolKind::TimeSignature || r[0] == 0x87)
            continue;
        list.push_back(static_cast<std::int16_t>(i));
    }
    // A single hit becomes the caret symbol and is loaded for editing instead of staying a list of
    // one. Its index is read before the list is cleared. No hit leaves both list and caret empty,
    // so a marquee over empty space deselects.
    if (list.size() == 1) {
        invalidateSelectionBox(rs);
        selectAllHeads(rs);
        e.currentSymbolIndex = list.front();
        list.clear();
        const DrawnSymbol& d = drawn(rs, e.currentSymbolIndex);
        pointerTracking().caretRedrawBox = PageBox{d.left, d.right, d.top, d.bottom};
        loadSymbolForEdit(rs);
    } else {
        e.caretSymbol = -1;
        c.clickedStaffLabel = -1;
        selectAllHeads(rs);
        invalidateSelectionBox(rs);
    }
    s.marqueeActive = false;
    if (ScoreWindowHost* host = scoreWindowHost()) host->restoreCursor();
    // With the end back on the anchor there is no frame to draw at the next repaint.
    s.marqueeEndX = s.marqueeAnchorX;
    s.marqueeEndY = s.marqueeAnchorY;
    if (const auto& update = scoreEditorServices().updateKeypadState) update();
    invalidateScoreView();
}

}  // namespace cx
