/*
 * Answers, at the moment of the call, which commands of the score window and the wave view make
 * sense, by asking the frame's services and the undo, selection and track code; nothing is cached,
 * and the wider tests are built from the narrower ones.
 */
#include "app/command_availability.h"

#include <functional>

#include "app/frame_services.h"
#include "render/render_state.h"
#include "score/score_undo_ring.h"
#include "scoreedit/score_selection.h"
#include "trackdoc/track_record.h"
#include "trackview/editor_state.h"

namespace cx {

namespace {
// A service that is not installed counts as no.
bool ask(const std::function<bool()>& f) { return f && f(); }
int count(const std::function<int()>& f) { return f ? f() : 0; }
}  // namespace

bool scoreHasPageShown() { return ask(frameServices().scoreHasPage); }
// Because of that rule, the view counts as unlocked while no lock service is installed.
bool scoreViewUnlocked() { return !ask(frameServices().scoreViewLocked); }
bool scoreEditable() { return scoreHasPageShown() && scoreViewUnlocked(); }
bool scoreSelectionEditable(const RenderState& rs) { return scoreEditable() && scoreHasCaretOrSelection(rs); }
bool scorePasteAvailable() { return scoreEditable() && !scoreCaretState().symbolClipboardEmpty; }
bool scoreUndoAvailable() { return canUndoScore(); }
bool scoreRedoAvailable() { return canRedoScore(); }

bool waveIdle() { return !frameIsAudioInputBusy(); }
int waveTrackCount() { return count(frameServices().trackCount); }
bool waveTrackHasNotes() { return ask(frameServices().currentTrackHasNotes); }
// An atLeast of 0 holds even with nothing selected.
bool waveNotesSelected(int atLeast) { return count(frameServices().selectedNoteCount) >= atLeast; }
bool waveOneNoteSelected() { return count(frameServices().selectedNoteCount) == 1; }
bool waveSelectionEditable() { return waveTrackHasNotes() && trackSelectionExists() && waveIdle(); }
bool waveTrackCanBeAdded() { return waveTrackCount() < static_cast<int>(kMaxTracks) && waveIdle(); }

}  // namespace cx
