/*
 * Follows the mouse over the score view and turns its position into a pointed symbol, a staff row,
 * recoloured feedback areas and a cursor. Entering the view and cursor requests both lead to
 * trackScoreViewPointer, which tests the drawn symbols twice, checks the staff-name label in
 * between, and repaints what changed. The results live in the tracking state, the window state and
 * the editor view; the row stored at the end of one call is the present row of the next. Leaving
 * the view clears the feedback, and a running drag suspends tracking.
 */
#include "scoreedit/pointer_tracking.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_page_drawing.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_record_edits.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_invalidation.h"
#include "render/score_view_metrics.h"
#include "render/score_view_modes.h"
#include "scoreedit/score_window_state.h"
#include "render/staff_row_table.h"
#include "score/page_store.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

// The page image's name while it is still being fetched.
constexpr const char* kWaitImage = "waitimage!\xC2\xA3";
// Starting value for the nearest-candidate searches, to be beaten by the first real distance.
constexpr int kNoDistance = 0x10000;
constexpr int kSplitRowReach = 8;
constexpr int kRowReach = 12;
// Colour-table entries of the feedback: the paper, the paper of a split
// view's other rows, the tint and the row marker.
constexpr int kPaper = 0;
constexpr int kOtherPaper = 1;
constexpr int kTint = 15;
constexpr int kMarker = 8;

// The clamp keeps loops and index checks inside the table whatever count holds.
int drawnCount(const RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
const DrawnSymbol& entry(const RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }
int rowCount(const RenderState& rs) { return std::clamp(rs.staffRows.count, 0, kPageRowCapacity); }
double rowY(const RenderState& rs, int row) { return rs.staffRows.rows[static_cast<std::size_t>(row)].middleY; }
bool isRow(const RenderState& rs, int row) { return row >= 0 && row < rowCount(rs); }

bool placeholderImage() {
    const auto& name = pointerTrackingServices().pageImageName;
    return name && name() == kWaitImage;
}

bool contains(const DrawnSymbol& d, int x, int y) { return d.left <= x && x <= d.right && d.top <= y && y <= d.bottom; }

// |dx| + |dy| from the box's centre, its halves taken towards zero.
int centreDistance(const DrawnSymbol& d, int x, int y) {
    return std::abs(x - (d.left + d.right) / 2) + std::abs(y - (d.top + d.bottom) / 2);
}

// PageBox takes left, right, top, bottom, so both horizontal edges come first.
PageBox boxOf(const DrawnSymbol& d) { return PageBox{d.left, d.right, d.top, d.bottom}; }

// The staff row under the page y with hysteresis round the present row.
int staffRowAt(const RenderState& rs, int y) {
    const int present = scoreWindowState().pointerStaffRow;
    const int h = rs.view.splitRowHeight;
    const bool split = h != kNotSplit;
    int candidate = -1;
    double best = kNoDistance;
    // The present row is kept up to half a split row away. With h 60, rows at 100 and 150 and the
    // first present, y 128 stays on the first: it is 28 away, and the second at 22 is beyond the
    // reach of 8. At y 131 the first is no longer kept and the second wins with 19.
    const bool kept = isRow(rs, present) && std::abs(y - rowY(rs, present)) <= h / 2;
    if (kept) {
        candidate = present;
        best = std::abs(y - rowY(rs, present));
    }
    for (int r = 0; r < rowCount(rs); ++r) {
        const double d = std::abs(y - rowY(rs, r));
        const bool competes = split ? (!kept || d <= kSplitRowReach) : d <= kRowReach;
        if (competes && d < best) {
            best = d;
            candidate = r;
        }
    }
    // Too far from the row's middle, the present row still holds while y lies in its drawn band,
    // which high or low symbols can widen.
    if (best > h / 2) {
        const DrawnSymbolTable& t = rs.drawnSymbols;
        const bool inBand = isRow(rs, present) && y >= t.rowTop[static_cast<std::size_t>(present)] &&
                            y <= t.rowBottom[static_cast<std::size_t>(present)];
        candidate = inBand ? present : -1;
    }
    return candidate;
}

// The feedback for what the tracking found.
HoverFeedback feedbackFor(const RenderState& rs, int current, int row, bool label, int pointerPageX) {
    // Reads the hover box from the tracking state, so the caller has to set that box first. The
    // caret symbol and the clicked label get no feedback, and empty ground gets a marker bar only
    // in a split view with placing off.
    HoverFeedback f;
    const PointerTrackingState& p = pointerTracking();
    const ScoreEditorView& e = rs.editor;
    const bool split = rs.view.splitRowHeight != kNotSplit;
    if (current < 0 && !label) {
        if (isRow(rs, row) && !scoreWindowState().placingArmed && split) {
            const DrawnSymbolTable& t = rs.drawnSymbols;
            f.count = 1;
            f.parts[0] = HoverRecolour{double(pointerPageX - 1), double(t.rowTop[static_cast<std::size_t>(row)]),
                                       double(pointerPageX + 1), double(t.rowBottom[static_cast<std::size_t>(row)]),
                                       kPaper, kMarker};
        }
        return f;
    }
    if ((current >= 0 && current == e.caretSymbol) || (label && scoreCaretState().clickedStaffLabel == row)) return f;
    // Lets 1 / z stand for one window pixel in page units, half a unit at zoom 2; the fallback to
    // 1 avoids dividing by zero.
    const double z = rs.view.zoom > 0 ? rs.view.zoom : 1.0;
    const PageBox& b = p.hoverBox;
    f.count = 2;
    f.parts[0] = HoverRecolour{double(b.left), b.top - 1 / z, double(b.right), b.bottom + 1 / z,
                               row == -2 ? kOtherPaper : kPaper, kTint};
    f.parts[1] = HoverRecolour{b.left + 1 / z, double(b.top), b.right - 1 / z, double(b.bottom), kPaper, kTint};
    return f;
}

void invalidateFeedback(const RenderState& rs, const HoverFeedback& f) {
    for (int i = 0; i < f.count; ++i) {
        const HoverRecolour& r = f.parts[i];
        invalidateScoreRect(rs, nullptr, r.left - 2, r.top - 2, r.right + 2, r.bottom + 2);
    }
}

int cursorShape(HoverCursor c) {
    switch (c) {
        case HoverCursor::Move: return 1;
        case HoverCursor::UpDown: return 2;
        case HoverCursor::LeftRight: return 3;
        default: return 0;
    }
}

void applyScoreViewCursor(const RenderState& rs) {
    ScoreWindowHost* host = scoreWindowHost();
    if (!host) return;
    const int shape = scoreViewCursorShape(rs);
    if (shape < 0) host->restoreCursor();
    else host->setViewCursor(shape);
}

bool dragRunning() {
    const auto& drag = pointerTrackingServices().dragInProgress;
    return drag && drag();
}

// The entering itself: true when the pointer is noted inside the view and
// its cursor set (the caller tracks it then).
bool notePointerEntered(RenderState& rs) {
    const PointerTrackingServices& services = pointerTrackingServices();
    ScoreViewFocus focus = services.keyboardFocus ? services.keyboardFocus() : ScoreViewFocus::ScoreWindow;
    // Focus in a tool window is treated as leaving first, which clears the old feedback, and then
    // as a fresh entry with the focus moved to the score window. The flags are set after that,
    // since leaving can reset them.
    if (focus == ScoreViewFocus::ToolWindow) {
        scoreViewPointerLeft(rs);
        if (services.focusScoreWindow) services.focusScoreWindow();
        focus = ScoreViewFocus::ScoreWindow;
    }
    if (dragRunning() || focus != ScoreViewFocus::ScoreWindow) return false;
    ScoreWindowState& w = scoreWindowState();
    w.pointerInside = true;
    w.pointerInView = true;
    applyScoreViewCursor(rs);
    return true;
}

}  // namespace

// One set shared by all callers. Its callbacks may be empty, so each is tested before it is called
// here.
PointerTrackingServices& pointerTrackingServices() {
    static PointerTrackingServices services;
    return services;
}

HoverCursor cursorForSymbol(RenderState& rs, int index, double windowX) {
    const std::uint8_t* r = drawnSymbolRecord(rs, index);
    if (!r) return HoverCursor::Arrow;
    ScoreEditorView& e = rs.editor;
    const int remembered = e.currentSymbolIndex;
    // The hit functions below are handed no index and work on the current symbol, so it is swapped
    // in for the call and put back before returning.
    e.currentSymbolIndex = index;
    HoverCursor cursor = HoverCursor::Arrow;
    if (recordKind(r) == SymbolKind::Group) {
        const int subtype = groupSubtype(r);
        if (subtype == kGroupSlur) {
            cursor = hitSymbolQuarters(rs, windowX, true) == 1 ? HoverCursor::UpDown : HoverCursor::Move;
        } else if (subtype == kGroupTie) {
            cursor = HoverCursor::UpDown;
        }
    } else if (recordKind(r) == SymbolKind::Text) {
        const int subtype = textSubtype(r);
        if (subtype == 12) {
            cursor = hitSymbolHalves(rs, windowX, true) == 1 ? HoverCursor::LeftRight : HoverCursor::Arrow;
        } else if (subtype == 18 || subtype == 19) {
            const int part = hitSymbolQuarters(rs, windowX, true);
            cursor = part == 0 ? HoverCursor::Move : part == 2 ? HoverCursor::LeftRight : HoverCursor::Arrow;
        }
    }
    e.currentSymbolIndex = remembered;
    return cursor;
}

// With refresh the page is laid out and measured again and the call ends before the hit tests,
// with no symbol pointed. Without it the call finds what lies under the pointer, and does nothing
// during a drag or in performance mode.
void trackScoreViewPointer(RenderState& rs, bool refresh) {
    PointerTrackingState& p = pointerTracking();
    ScoreWindowState& w = scoreWindowState();
    ScoreEditorView& e = rs.editor;
    const PointerTrackingServices& services = pointerTrackingServices();
    if (!refresh && ((services.dragInProgress && services.dragInProgress()) || servicePerformanceMode())) return;

    // The old box and row are kept because the code below overwrites the box, and the comparison
    // at the end decides what to repaint.
    const PageBox oldBox = p.hoverBox;
    const int oldRow = w.pointerStaffRow;
    const ScoreModel& model = scoreModel();
    p.emptyScorePage = model.pageCount <= 0 || drawnCount(rs) == 0;
    const bool inView = w.pointerInView && w.pointerX >= 0 && w.pointerY >= 0;
    const double wx = inView ? w.pointerX : -1;
    const double wy = inView ? w.pointerY : -1;
    e.currentSymbolIndex = -1;
    if (refresh) {
        loadPageStaffLayout();
        w.firstContentHeight = -1;
        // Measured again without the margin pass: showing, paging or zooming
        // a score never moves its content (edits and Create Score do).
        rs.drawnSymbols.count = 0;
        relayoutScorePage(rs, scoreModel(), scoreModel().currentPage);
        storeCurrentPageData(false, true);
        updateScoreViewExtent(rs, true);
    }
    if (drawnCount(rs) == 0 && (model.gPageWidth == 0 || model.gPageHeight == 0)) return;
    if (refresh) return;

    // First hit test: the staves kept out of the editor's tests (the page
    // texts of the base staff among them).
    syncScoreViewOrigin(rs);
    const int x = static_cast<int>(std::trunc(windowToPageX(rs, wx)));
    const int y = static_cast<int>(std::trunc(windowToPageY(rs, wy)));
    p.pointerPageX = inView ? x : -1;
    p.pointerPageY = inView ? y : -1;
    int row = -1;
    int first = -1;
    if (drawnCount(rs) > 0 && inView) {
        int best = kNoDistance * 4;
        for (int i = 0; i < drawnCount(rs); ++i) {
            const DrawnSymbol& d = entry(rs, i);
            if (d.staff < 0 || d.staff >= kStaffSlots || model.staves.staffAttrA[static_cast<std::size_t>(d.staff)] == 0)
                continue;
            if (!contains(d, x, y)) continue;
            const int distance = centreDistance(d, x, y);
            // Among overlapping boxes the one with the nearest centre wins; on a tie the earlier
            // entry stays.
            if (distance < best) {
                best = distance;
                first = i;
            }
        }
        if (first >= drawnCount(rs) || placeholderImage()) first = -1;
        if (first >= 0) {
            e.currentSymbolIndex = first;
            p.hoverBox = boxOf(entry(rs, first));
            if (first == e.caretSymbol) p.caretRedrawBox = p.hoverBox;
            p.hoverCursor = HoverCursor::Arrow;
        }
        row = staffRowAt(rs, y);
        // A row of -2 stands for a symbol hit without a staff row. isRow rejects it, so the next
        // call starts with no present row to hold on to.
        if (row < 0 && first >= 0) {
            row = -2;
            e.currentStaffRow = -2;
        }
    }

    if (const auto& tools = services.updateToolWindows) tools(!p.emptyScorePage);

    if (inView && !w.pointerInside) notePointerEntered(rs);
    if (drawnCount(rs) == 0) {
        w.pointerStaffRow = row;
        return;
    }

    // The staff-name label of the present row.
    const bool wasOnLabel = p.overStaffLabel;
    p.overStaffLabel = false;
    bool label = false;
    // Tests the label of the row stored by the previous call, not the row just found. The
    // rectangle is in scrolled window pixels, hence the added scroll; dividing by the zoom turns
    // it into page units, so 30 at zoom 1.5 becomes 20. A hit skips the second symbol test.
    if (isRow(rs, oldRow) && services.staffLabelRect && inView) {
        int l = 0, t = 0, r = 0, b = 0;
        const int cx = static_cast<int>(wx) + w.scrollX;
        const int cy = static_cast<int>(wy) + w.scrollY;
        if (services.staffLabelRect(oldRow, l, t, r, b) && l <= cx && cx <= r && t <= cy && cy <= b) {
            const double z = rs.view.zoom > 0 ? rs.view.zoom : 1.0;
            label = p.overStaffLabel = true;
            p.hoverBox = PageBox{int(l / z), int(r / z), int(t / z), int(b / z)};
            e.currentSymbolIndex = -1;
            p.hoverCursor = HoverCursor::Arrow;
        }
    }

    // Second hit test: the editor's, over the music staves.
    if (!label && inView) {
        int found = -1;
        int best = kNoDistance * 4;
        const int caret = e.caretSymbol;
        const std::uint8_t* t = activeTemplate();
        // With a chord template active, the caret symbol is a candidate anywhere in its column of
        // the current row, even with the pointer above or below its box. Its distance counts as
        // usual, so a nearer box can still take over.
        if (caret >= 0 && caret < drawnCount(rs) && isRow(rs, row) && row == e.currentStaffRow && t &&
            recordKind(t) == SymbolKind::Chord && entry(rs, caret).left <= x && x <= entry(rs, caret).right) {
            found = caret;
            best = centreDistance(entry(rs, caret), x, y);
        }
        for (int i = 0; i < drawnCount(rs); ++i) {
            const DrawnSymbol& d = entry(rs, i);
            if (d.staff == 0 || !contains(d, x, y)) continue;
            const std::uint8_t* r = drawnSymbolRecord(rs, i);
            // A chord with a note head near the pointer ends the search at once, ahead of symbols
            // whose centres are nearer.
            if (r && recordKind(r) == SymbolKind::Chord &&
                headNearPoint(rs, wx, wy, d.staff, d.row, crossStaffTarget(r, d.staff), r) >= 0) {
                found = i;
                break;
            }
            const int distance = centreDistance(d, x, y);
            if (distance < best) {
                best = distance;
                found = i;
            }
        }
        if (found >= 0) {
            // The symbol's own row replaces the one found from y, so symbol and row agree even for
            // a symbol reaching towards a neighbouring row.
            row = staffRowOfDrawnIndex(rs, found);
            if (found < drawnCount(rs) && !placeholderImage()) {
                p.hoverBox = boxOf(entry(rs, found));
                if (found == caret) p.caretRedrawBox = p.hoverBox;
                e.currentSymbolIndex = found;
                p.hoverCursor = cursorForSymbol(rs, found, wx);
            }
        } else if (first >= 0) {
            // Falls back on the first test's symbol, whose box is still in hoverBox. The row
            // becomes -2 even if one was found, which makes the feedback recolour the other paper.
            e.currentSymbolIndex = first;
            row = -2;
            e.currentStaffRow = -2;
        } else {
            // A right and bottom of -1 mark an empty box. It carries the pointer position, so each
            // move over empty ground differs from the old box and repaints.
            p.hoverBox = PageBox{x, -1, y, -1};
            e.currentSymbolIndex = -1;
        }
    } else if (!label) {
        p.hoverBox = PageBox{x, -1, y, -1};
    }

    // The feedback: what the view recolours, with the areas left and entered
    // repainted; a changed row repaints both rows' label bands.
    p.placingArmedCopy = w.placingArmed;
    const HoverFeedback feedback = feedbackFor(rs, e.currentSymbolIndex, row, label, x);
    // The old areas are invalidated before p.feedback is replaced, or their tint would stay on
    // screen.
    if (!(p.hoverBox == oldBox && row == oldRow && feedback == p.feedback)) {
        invalidateFeedback(rs, p.feedback);
        if (row != oldRow) {
            if (isRow(rs, oldRow)) invalidateStaffRowLeft(rs, oldRow);
            if (isRow(rs, row)) invalidateStaffRowLeft(rs, row);
        }
        // The label shows whether the pointer is on it.
        if (row == oldRow && label != wasOnLabel && isRow(rs, row)) invalidateStaffRowLeft(rs, row);
        p.feedback = feedback;
        invalidateFeedback(rs, p.feedback);
    }
    // Stored only now, because staffRowAt and the label test need the previous row. The cursor
    // comes last, as it is chosen from the symbol, label and hover cursor set above.
    w.pointerStaffRow = row;
    e.mouseStaffRow = row;
    applyScoreViewCursor(rs);
}

// Decides from the given facts alone. Placing comes first and adds the low two bits of the voice,
// so voice 5 gives kPlacingCursor + 1. A result of -1 means no cursor of the view's own, and the
// host then restores its cursor.
int chooseScoreViewCursor(const ScoreViewCursorFacts& f) {
    if (f.placingArmed && f.drawnCount > 0) return kPlacingCursor + (f.voice & 3);
    const bool held = f.overStaffLabel || f.popupMenuOpen || !f.pageLaidOut;
    // With no symbol pointed, a page drawn and nothing held, this branch is skipped, so a hover
    // cursor left from an earlier symbol has no effect.
    if (f.symbolPointed || f.drawnCount <= 0 || held) {
        const bool hover = f.hoverCursor != HoverCursor::Arrow && f.drawnCount > 0 && !held;
        return hover ? cursorShape(f.hoverCursor) : -1;
    }
    return f.split ? kSplitViewCursor : -1;
}

int scoreViewCursorShape(const RenderState& rs) {
    const PointerTrackingState& p = pointerTracking();
    const auto& popup = pointerTrackingServices().popupMenuOpen;
    ScoreViewCursorFacts f;
    f.placingArmed = scoreWindowState().placingArmed;
    f.voice = scoreCaretState().currentVoice;
    f.drawnCount = drawnCount(rs);
    f.symbolPointed = rs.editor.currentSymbolIndex >= 0;
    f.hoverCursor = p.hoverCursor;
    f.overStaffLabel = p.overStaffLabel;
    f.popupMenuOpen = popup && popup();
    f.pageLaidOut = rs.staffRows.count > 0;
    f.split = rs.view.splitRowHeight != kNotSplit;
    return chooseScoreViewCursor(f);
}

void updateScoreViewCursor(const RenderState& rs) {
    if (scoreWindowState().pointerInView) applyScoreViewCursor(rs);
}

// Returns false in either case, also after the tracking has set a cursor.
bool scoreViewSetCursor(RenderState& rs) {
    const auto& drag = pointerTrackingServices().dragInProgress;
    if ((drag && drag()) || drawnCount(rs) == 0) return false;
    trackScoreViewPointer(rs, false);
    return false;
}

void scoreViewPointerEntered(RenderState& rs) {
    // pointerInside is already set here, so the tracking does not note the entry a second time.
    if (notePointerEntered(rs)) trackScoreViewPointer(rs, false);
}

void scoreViewPointerLeft(RenderState& rs) {
    // During a drag the feedback and the inside flags stay as they are.
    if (dragRunning()) return;
    ScoreWindowState& w = scoreWindowState();
    PointerTrackingState& p = pointerTracking();
    if (ScoreWindowHost* host = scoreWindowHost()) host->restoreCursor();
    // Onto a button of the window's toolbar the pointer counts as inside still.
    const auto& onButton = pointerTrackingServices().pointerOnToolbarButton;
    if (!(onButton && onButton())) {
        w.pointerInside = false;
        w.pointerInView = false;
    }
    // Invalidated before it is cleared, since the areas to repaint are known only from the old
    // feedback.
    invalidateFeedback(rs, p.feedback);
    p.feedback = HoverFeedback{};
    p.overStaffLabel = false;
    rs.editor.currentSymbolIndex = -1;
}

}  // namespace cx
