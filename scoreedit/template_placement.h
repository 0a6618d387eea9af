// Placing the active template: every command that puts a symbol into the
// score ends here. The template is inserted after the caret symbol (before
// it when the insertion caret stands before the row's first symbol), or
// replaces the caret symbol; barlines, time signatures and bar rests of two
// bars or more (and key signatures with Ctrl) go to the matching place of
// every staff of the page instead. The placement takes the undo step, stamps
// the current voice, rewrites the notes after a clef or key signature with
// "Rewrite notes" on, keeps the drawn symbols in step, runs the column
// passes and the page margins, repaints and stores the page.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace cx {

struct RenderState;

// What placement asks of the window side; empty slots answer no, nothing.
struct TemplatePlacementServices {
    // The Ctrl key is held.
    std::function<bool()> controlKeyDown;
    // Repaints the scanned page image pane beside the score.
    std::function<void()> invalidatePageImagePane;
};
TemplatePlacementServices& templatePlacementServices();

// The public entry: with "Rewrite notes" on and a clef or key signature
// template, the later clefs or key signatures of the staff that equal the
// one replaced follow it.
void placeActiveTemplate(RenderState& rs, bool replace, bool stampVoice, bool takeUndoStep, bool reanchor,
                         bool keyOnThisStaffOnly);
// The placement itself.
void placeTemplateAtCaret(RenderState& rs, bool replace, bool stampVoice, bool takeUndoStep, bool reanchor,
                          bool keyOnThisStaffOnly);
// The propagation to every staff of the page (the caret's own included);
// insertionOffset is where the template goes on the caret's staff.
void placeOnAllStaves(RenderState& rs, bool replace, int insertionOffset);
// Room for clefs, key and time signatures just put in (their staff and
// offset) where they would be drawn over what follows them: the symbols of
// their system from there on move right until the nearest clears them by
// about a staff space, the rest of each row drawn closer together up to its
// end, which stays. The drawn symbols are measured again.
void makeRoomForPlacedSymbols(RenderState& rs, const std::vector<std::pair<int, int>>& placed);
// Deletes the records matching the caret symbol (a barline, key or time
// signature or multi-bar rest) on every staff of the page.
void deleteMatchingOnAllStaves(RenderState& rs);

}  // namespace cx
