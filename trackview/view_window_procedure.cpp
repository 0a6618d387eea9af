/*
 * Decides whether the view may close, empties the document on a close, and turns F5 and F6 into
 * hold-to-show keys. Press and release both toggle; a flag in the layout record carries the
 * press's modifier state to the release.
 */
#include "trackview/view_window_procedure.h"

#include "playback/playback_state.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

// The refusals come before the save question, so no one is asked to save for a close that cannot
// happen.
CloseCheck checkWaveViewClose() {
    if (isRecordingAudio()) return CloseCheck::RefusedRecording;
    if (isOpeningAudio()) return CloseCheck::RefusedOpening;
    if (inputAssistantState().mainWindowOpen && !isTrackDocumentSaved()) return CloseCheck::AskToSave;
    return CloseCheck::MayClose;
}

void closeTrackDocumentWithView() {
    stopWavePlayback();
    stopMidiPlayback();
    newTrackDocument(false, false);
}

void viewKeyDown(ViewKey key, bool autoRepeat, bool modifierHeld) {
    WaveViewLayout& l = waveViewLayout();
    if (autoRepeat) return;
    if (modifierHeld) {
        // Silences the release too, even if the modifier is let go first.
        l.modifierHeldAtKeyDown = true;
        return;
    }
    l.modifierHeldAtKeyDown = false;
    if (key == ViewKey::F5) toggleViewMode();
    else if (key == ViewKey::F6) togglePitchLayout();
}

void viewKeyUp(ViewKey key, bool modifierHeld) {
    if (waveViewLayout().modifierHeldAtKeyDown || modifierHeld) return;
    if (key == ViewKey::F5) toggleViewMode();
    else if (key == ViewKey::F6) togglePitchLayout();
}

}  // namespace cx
