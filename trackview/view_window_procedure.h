// The decisions of the wave view's window that need no display: whether it
// may close and what closing does to the document, and the view-mode and
// layout keys (F5 and F6 show the other mode or layout while they are held).
#pragma once

namespace cx {

enum class CloseCheck {
    RefusedRecording,  // "Sorry - this cannot be done whilst recording audio."
    RefusedOpening,    // "Sorry - this cannot be done whilst opening audio."
    AskToSave,         // the document has unsaved changes
    MayClose,
};
// The checks before a close: the refusals, and whether to ask to save.
CloseCheck checkWaveViewClose();
// What a close that goes ahead does: playback stops and the track document
// is emptied.
void closeTrackDocumentWithView();

enum class ViewKey { F5, F6, Other };
// A key went down (repeats included) or up; modifierHeld: Ctrl, Shift, Alt
// or a system key is held. F5 toggles the view mode and F6 the pitch layout
// when they go down and again when they come up, without a modifier.
void viewKeyDown(ViewKey key, bool autoRepeat, bool modifierHeld);
void viewKeyUp(ViewKey key, bool modifierHeld);

}  // namespace cx
