// The score view's presses: every press, double click and drag start of the
// score view reaches the score editor through handleScoreClick, which reads
// what the pointer tracking found under the pointer and decides what the
// press means: a selection change, a head picked or added inside a chord, a
// copy of the caret symbol, a symbol dialog or pop-up, the placing of the
// armed template (a Create command's, a paste's or the keypad's), or the
// start of one of three drags: the marquee that selects what it encloses,
// the symbol drag that moves the caret symbol (one undo step) and the hand
// drag that scrolls the page.
//
// The drags run on press-and-hold (interface/press_hold.h): their step
// runs on its timer and on each mouse move, their finish on the release.
// Coordinates of a PointerEvent are the view's client pixels, y negated.
// Each entry is handed the drawing state whose editor view and drawn-symbol
// table the press reads and changes.
#pragma once

#include <cstdint>
#include <functional>

#include "interface/pointer_dispatch.h"
#include "scoreedit/pointer_tracking.h"

namespace cx {

struct RenderState;

// The pop-ups a press in the score view shows.
enum class ScoreContextMenu { Create, Barline };

// The marquee's frame is drawn in XOR mode with these two colour entries.
inline constexpr int kMarqueeColour = 56;
inline constexpr int kMarqueeXorPartner = 1;

struct ScoreClickState {
    // The three drags.
    bool marqueeActive = false;
    bool handDragActive = false;
    // The staff position of the head last pressed; the symbol drag measures
    // from it.
    int lastHeadPosition = -1;
    // The marquee's corners in page units (end = anchor: no frame shown).
    int marqueeAnchorX = 0;
    int marqueeAnchorY = 0;
    int marqueeEndX = 0;
    int marqueeEndY = 0;
    // The symbol drag: the pointer has moved more than 16 pixels each way.
    bool dragHorizontalStarted = false;
    bool dragVerticalStarted = false;
    // Press point and last point (window pixels, y down).
    int pressX = 0;
    int pressY = 0;
    int lastX = 0;
    int lastY = 0;
    // The pointer less the caret's box at the start (layout units).
    double grabOffsetX = 0;
    double grabOffsetY = 0;
    // The pointed symbol's box at the start (page units).
    PageBox dragBox;
    // The staff position the grabbed head is to take.
    int dragHeadPosition = -1;
    // Width and height of the caret's box at the start (layout units).
    double lengthX = 0;
    double lengthY = 0;
    // A text's offsets at the start.
    int startOffsetX = 0;
    int startOffsetY = 0;
    // The hand drag's grab point (view content pixels).
    int grabX = 0;
    int grabY = 0;
};
ScoreClickState& scoreClickState();
void resetScoreClickState();

// What the click handler asks of the window side; empty slots answer no.
struct ScoreClickServices {
    // The point (window pixels of the view) lies on a button of the view's
    // strip of Play and Stop.
    std::function<bool(int x, int y)> pointOnViewStrip;
    // Shows a pop-up at a point of the view (window pixels); its command
    // comes back through the main frame.
    std::function<void(ScoreContextMenu menu, int x, int y)> showContextMenu;
    // Runs the "Instruments" dialog over the view (a double click on a
    // staff-name label).
    std::function<void()> openInstrumentsDialog;
    // Shows the staff choice pop-up of a staff row's label at a point of the
    // view (window pixels); a chosen staff moves the row to it (a right
    // click on a staff-name label).
    std::function<void(int row, int x, int y)> showStaffChoiceMenu;
};
ScoreClickServices& scoreClickServices();

// The one entry of the score view's presses; true in performance mode and
// after a page text was placed on empty space.
bool handleScoreClick(RenderState& rs, const PointerEvent& event);
// The left button's release in the view (before press-and-hold ends): a
// release that is on no symbol, without Alt, without a hand drag and off
// the strip empties the selection and the caret.
void scoreViewButtonReleased(RenderState& rs, int windowX, int windowY, bool alt);

// The drags' steps and finishes (press-and-hold callbacks).
void marqueeDragStep(RenderState& rs);
void marqueeRelease(RenderState& rs);
void dragSymbolStep(RenderState& rs);
void endSymbolDrag();
void dragScrollScoreView();
void endDragScroll();
// Stops a running or pending symbol drag at once (a key command).
void cancelSymbolDrag();

}  // namespace cx
