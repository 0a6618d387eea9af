// The score window's own state and the operations on it that need no widget:
// the scroll positions and the page's extent in pixels, the page shown and
// the page buttons, the time signature in force where the page begins, the
// title, the zoom commands, closing the score and stepping the undo ring with
// the view state that goes with each step. The window itself (a Qt widget)
// registers as the host; without one these operations change only the state.
// The operations that read the zoom, the drawn tables or the editor's view of
// the page take the drawing state as their first argument.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <array>
#include <span>

#include "playback/play_buttons.h"
#include "exchange/score_undo_steps.h"

namespace cx {

struct RenderState;

// What the operations ask of the window. Rectangles are window pixels of the
// view (left, top, right, bottom).
class ScoreWindowHost {
public:
    virtual ~ScoreWindowHost() = default;
    virtual void invalidateView() = 0;
    virtual void invalidateViewRect(int left, int top, int right, int bottom) = 0;
    // Paints the view at once (a measuring pass while the drawing state
    // measures).
    virtual void updateViewNow() = 0;
    virtual int viewWidth() const = 0;
    virtual int viewHeight() const = 0;
    // Sets the scroll bars' ranges and positions from the state and shows the
    // view at those positions.
    virtual void applyScroll() = 0;
    virtual void setTitle(const std::u16string& title) = 0;
    // The page-number field and the page count of the toolbar.
    virtual void setPageFields(const std::u16string& page, const std::u16string& count) = 0;
    // Enables or greys the window's own buttons from the state.
    virtual void refreshButtons() = 0;
    // Shows the window when it is hidden or minimised.
    virtual void showIfHidden() = 0;
    // Destroys the window (its tool windows with it).
    virtual void closeWindow() = 0;
    // Runs settleScorePageStep every 10 ms until it answers false.
    virtual void startPageSettleTimer() = 0;
    // The view's normal cursor, and the staff-label areas forgotten.
    virtual void restoreCursor() = 0;
    virtual void forgetStaffLabels() = 0;
    // The cursor over a pointed symbol: 0 arrow, 1 move (four ways), 2 up
    // and down, 3 left and right; while a drag runs: 4 the hand of a hand
    // drag, 5 the cross of a marquee; 6 to 9 the placing cursors of the four
    // voices; 10 the split view's cursor.
    virtual void setViewCursor(int shape) { (void)shape; }
    // Puts the mouse cursor on a point of the view (window pixels).
    virtual void movePointerTo(int x, int y) {
        (void)x;
        (void)y;
    }
};

struct ScoreWindowState {
    // Scroll positions and their maxima, pixels.
    int scrollX = 0;
    int scrollY = 0;
    int maxScrollX = 0;
    int maxScrollY = 0;
    // The page's extent at the current zoom and the first height worked out
    // after the last page change (-1: not yet).
    int contentWidth = 0;
    int contentHeight = 0;
    int firstContentHeight = -1;
    // View > Zoom > Zoom to fit is in force.
    bool zoomToFit = false;
    // The time signature in force where the current page begins (numerator
    // and note-value code; -1 and -1 when none was found).
    int timeSignatureNumerator = -1;
    int timeSignatureCode = -1;
    // The page buttons: the clock of the last step and whether the settle
    // tick is pending.
    std::int64_t lastPageStep = 0;
    bool settlePending = false;
    // The pointer over the view, window pixels (-1, -1 unknown), and the
    // staff row under it (-1 none; -2 every row).
    int pointerX = -1;
    int pointerY = -1;
    int pointerStaffRow = -1;
    // The pointer is over the view (between its enter and leave), and the
    // view has taken note of its entering.
    bool pointerInView = false;
    bool pointerInside = false;
    // The next click places the active template.
    bool placingArmed = false;
    // The buttons of the view's strip: Play/Pause and Stop.
    std::array<ViewBarButton, 2> strip{{{42028, 1, kPlayIdleIcon}, {42244, -1, 0}}};
};
ScoreWindowState& scoreWindowState();
void resetScoreWindowState();

// The window registers itself while it exists.
void setScoreWindowHost(ScoreWindowHost* host);
ScoreWindowHost* scoreWindowHost();
bool scoreWindowExists();

// Repaints.
void invalidateScoreView();
void updateScoreViewNow();

// The title: "Output - <file name> - at <zoom>%", " *" while unsaved.
void refreshScoreWindowTitle(RenderState& rs);

// The page's extent in pixels at the current zoom, and one pixel per page
// unit at zoom 1 (divided by the score scale's denominator).
int scorePageExtentWidth(RenderState& rs);
int scorePageExtentHeight(RenderState& rs);
double scorePageUnitScale();
// Extent and scroll ranges of the view at the current zoom (updateScoreViewLayout).
void updateScoreViewExtent(RenderState& rs, bool show);
// Scroll positions, clamped to their ranges; the view follows.
void setScoreScroll(int x, int y);
void scrollScoreViewHome();
// The page-number fields of the toolbar and the window's buttons.
void refreshScorePageFields();

// Pages.
// Shows page n (clamped); false when there is no score or n is shown.
bool goToPage(RenderState& rs, int page, bool skipPageStore, bool scrollHome);
// The previous (-1) and next (+1) page buttons: the number moves at once, the
// page is drawn when the steps have settled (settleScorePageStep).
void stepScorePage(RenderState& rs, int direction);
// The settle tick; true while it must keep running.
bool settleScorePageStep(RenderState& rs);
// A page step of the view's vertical scroll bar (+1 down, -1 up) at the
// bar's limit turns to the next (previous) page, shown from its top
// (bottom); true when it turned. The scanned page's view closes first.
bool turnScorePageAtScrollLimit(RenderState& rs, int direction);
// Closes the scanned page's view (the score view turns its page).
void closeScannedPageView();
// Edit > Delete Page.
void deleteCurrentPage(RenderState& rs);
// Recomputes the time signature in force where the current page begins.
void refreshTimeSignatureAtPageStart();
// Whether the staff of a row of the page shows its full name here: it holds
// nothing before this page and no earlier row shows it; for the group, the
// same for every row joined to it.
bool isStaffEmptyBeforePage(RenderState& rs, int row);
bool staffGroupStartsOnPage(RenderState& rs, int row);
// The view state after a page change, a reset or a load: page fields,
// placing disarmed, selection, caret and hover cleared.
void resetScoreWindowViewState(RenderState& rs);
// Draws the current page afresh: loads its layout when it has none, measures
// it, recomputes split and zoom and repaints.
void refreshScorePage(RenderState& rs);

// Zoom. The zoom commands: factor on the current zoom within 0.1 to 8 (the
// centre of the view kept), the fit zoom, and the fixed zooms of 50, 100 and
// 200 % (shown as percentages of 1.33).
void zoomScoreView(RenderState& rs, double factor);
void zoomScoreToFit(RenderState& rs);
void zoomScoreToPercent(RenderState& rs, int percent);

// Closing: false when the user cancelled or the save failed. questionId 0
// asks the default question (Yes / No, as the other "save first?" questions
// of the score), -1 never asks.
bool closeScore(RenderState& rs, int questionId, bool clearUndo);

// The view state of now, as an undo step keeps it.
ScoreUndoSlot currentScoreViewSlot(RenderState& rs);
// Pushes an undo step of the score with the present view state, once per
// command (the flag undoPointTaken).
void takeScoreUndoPoint(RenderState& rs);
// The end of a command: the next command takes its own step.
void endScoreCommand();
// Edit > Undo and Edit > Redo of the score window; they beep when there is no
// step.
void undoScoreCommand(RenderState& rs);
void redoScoreCommand(RenderState& rs);
// The dialog of a symbol just placed was cancelled: the score, its caret and
// selection go back to the step the placing took, and that step is no
// longer there to undo or redo.
void withdrawPlacedSymbol(RenderState& rs);

}  // namespace cx
