// The pointer's hover state over the score view: the pointed symbol's box,
// the cursor its grab handles call for, whether the pointer is on a staff
// row's name label and the hover feedback the view shows. The score editor's
// pointer tracking (scoreedit/pointer_tracking.h) writes it; the drawing and
// the view read it.
#pragma once

namespace cx {

// Cursor shapes over a pointed symbol.
enum class HoverCursor { Arrow, Move, UpDown, LeftRight };

// A rectangle in page units (y down the page); -1 edges for none.
struct PageBox {
    int left = -1;
    int right = -1;
    int top = -1;
    int bottom = -1;
    bool operator==(const PageBox&) const = default;
};

// One recolouring of the feedback: inside the box (page units, edges
// included) every pixel of colour-table entry `from` becomes entry `to`.
struct HoverRecolour {
    double left = 0, top = 0, right = 0, bottom = 0;
    int from = 0;
    int to = 0;
};

struct HoverFeedback {
    // At most two recolourings (a tinted frame is drawn in two passes).
    int count = 0;
    HoverRecolour parts[2];
    bool operator==(const HoverFeedback& o) const {
        if (count != o.count) return false;
        for (int i = 0; i < count; ++i) {
            const HoverRecolour& a = parts[i];
            const HoverRecolour& b = o.parts[i];
            if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom || a.from != b.from ||
                a.to != b.to)
                return false;
        }
        return true;
    }
};

struct PointerTrackingState {
    // The pointed symbol's drawn box, the label under the pointer, or the
    // pointer itself (left and top) with the other edges -1.
    PageBox hoverBox;
    // The caret's box as last pointed (repainted when the caret changes).
    PageBox caretRedrawBox;
    HoverCursor hoverCursor = HoverCursor::Arrow;
    // The pointer is on the name label of its staff row.
    bool overStaffLabel = false;
    // There is no page, or the page has no drawn symbols.
    bool emptyScorePage = true;
    // The feedback the view shows now.
    HoverFeedback feedback;
    // placingArmed as the last tracking saw it (the drawing reads it).
    bool placingArmedCopy = false;
    // The pointer's page point as last tracked (page units, y down the
    // page); -1 and -1 while the pointer is not over the score view.
    int pointerPageX = -1;
    int pointerPageY = -1;
};
PointerTrackingState& pointerTracking();
void resetPointerTracking();

}  // namespace cx
