// Pointer tracking of the score view: whenever the pointer moves over the
// view, the drawn symbol and the staff row under it are worked out and kept
// for the click handler, the cursor the pointed symbol's grab handles call
// for is chosen, and the hover feedback is set: a tinted frame round the
// pointed symbol or the staff-name label, or a short marker at the staff
// row under the pointer. The feedback is a recolouring of one colour-table
// entry into another inside a rectangle, which the view applies when it
// paints; the tracking invalidates the areas it leaves and enters.
//
// Each entry is handed the drawing state whose drawn-symbol and staff-row
// tables it tests against. The pointed symbol is the state's
// editor.currentSymbolIndex and the row scoreWindowState().pointerStaffRow
// (-1 none, -2 a symbol in no row).
#pragma once

#include <functional>
#include <string>
#include "render/pointer_hover.h"

namespace cx {

struct RenderState;

// Where the keyboard focus is, as the view's pointer entry asks: in the
// score window (the window, one of its children or the view), in one of the
// view's two tool windows ("Detail" and "RhythmError"), or elsewhere.
enum class ScoreViewFocus { Elsewhere, ScoreWindow, ToolWindow };

// What the tracking asks of its neighbours; empty slots answer no, nothing.
struct PointerTrackingServices {
    // A symbol drag, a marquee or a hand drag runs, or a press-and-hold
    // start is pending: the tracking is frozen.
    std::function<bool()> dragInProgress;
    // The staff-name label rectangle (window pixels plus the scroll
    // positions) of a staff row; false when the row has none.
    std::function<bool(int row, int& left, int& top, int& right, int& bottom)> staffLabelRect;
    // Shows or hides the score view's tool windows (the keypad, the
    // "Detail" and "RhythmError" windows) for a page with or without symbols.
    std::function<void(bool pageHasSymbols)> updateToolWindows;
    // The page image's name ("waitimage!£" while it is being fetched).
    std::function<std::string()> pageImageName;
    // Where the keyboard focus is (empty: in the score window), and giving
    // it back to the score window.
    std::function<ScoreViewFocus()> keyboardFocus;
    std::function<void()> focusScoreWindow;
    // A pop-up menu of the program is open.
    std::function<bool()> popupMenuOpen;
    // The pointer is over a button of the score window's toolbar.
    std::function<bool()> pointerOnToolbarButton;
};
PointerTrackingServices& pointerTrackingServices();

// The tracking; with refresh it first reloads and re-lays out the page.
void trackScoreViewPointer(RenderState& rs, bool refresh);
// Every mouse move over the view; false while a drag runs or the page has no
// drawn symbols, else after the tracking.
bool scoreViewSetCursor(RenderState& rs);
// The pointer enters the view. With the focus in one of the view's tool
// windows, the focus first goes back to the score window; then, unless a drag
// runs or the focus is outside the score window, the pointer is noted inside,
// the cursor set and the pointer tracked once.
void scoreViewPointerEntered(RenderState& rs);
// The pointer leaves the view (nothing while a drag runs): the cursor is
// restored, the pointer noted outside (not when it went onto a button of the
// window's toolbar) and the hover feedback removed.
void scoreViewPointerLeft(RenderState& rs);

// The cursor over the pointed symbol from its record and where the pointer
// lies across the symbol's box (window x).
HoverCursor cursorForSymbol(RenderState& rs, int index, double windowX);

// The placing cursor of voice v is shape kPlacingCursor + v (v 0..3) of
// ScoreWindowHost::setViewCursor; the split view's cursor is
// kSplitViewCursor.
constexpr int kPlacingCursor = 6;
constexpr int kSplitViewCursor = 10;

// What the view's cursor depends on.
struct ScoreViewCursorFacts {
    bool placingArmed = false;
    int voice = 0;
    int drawnCount = 0;
    bool symbolPointed = false;
    HoverCursor hoverCursor = HoverCursor::Arrow;
    bool overStaffLabel = false;
    bool popupMenuOpen = false;
    // The page's staff rows are laid out.
    bool pageLaidOut = true;
    bool split = false;
};
// The cursor for those facts: with placing armed on a page with drawn
// symbols the placing cursor of the voice; over a pointed symbol its grab
// cursor, unless the pointer is on a staff label, a pop-up menu is open or
// the page is not laid out; over the empty page of a split view the
// split-view cursor; else -1, the view's normal cursor.
int chooseScoreViewCursor(const ScoreViewCursorFacts& facts);
// The cursor the view calls for now.
int scoreViewCursorShape(const RenderState& rs);
// Sets that cursor while the pointer is over the view.
void updateScoreViewCursor(const RenderState& rs);

}  // namespace cx
