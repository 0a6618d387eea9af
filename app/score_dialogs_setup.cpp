/*
 * Runs the modal dialogs of the score and track views over the main frame and registers the
 * commands that open them. Score dialogs are made, placed and run by one template that ignores
 * their result, so whatever they change they must do themselves. The track view's dialogs hand
 * back a choice instead, and the functions here apply it to the track document and then refresh
 * the view. The same ids can serve both views, because the command map keeps them apart by
 * document kind.
 */
#include "app/score_dialogs_setup.h"

#include <QPointer>
#include <memory>

#include "app/command_map.h"
#include "app/main_frame.h"
#include "app/progress_window.h"
#include "scoreedit/score_text_search.h"
#include "render/score_view_modes.h"
#include "render/render_state.h"
#include "render/score_view_services.h"
#include "scoreedit/score_window_state.h"
#include "score/score_model.h"
#include "ui/score/score_dialogs.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_insertion.h"
#include "trackview/barline_propagation.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_undo_ring.h"
#include "trackview/wave_view_layout.h"
#include "trackview/wave_view_port.h"

namespace cx {

namespace {

// Parent of each dialog opened here. It turns null with the frame, and from then on the open
// functions return without showing anything.
QPointer<MainFrame> gDialogFrame;

enum class Placement { NearPointer, CentredOverFrame };

// The size is settled first, since both placements depend on the dialog's final width and height.
void place(QDialog& dialog, Placement placement) {
    dialog.adjustSize();
    if (placement == Placement::NearPointer) placeDialogNearCursor(&dialog);
    else centreDialogOnMainWindow(&dialog);
}

// Makes the dialog over the frame (its arguments before the parent), places
// and runs it.
template <typename Dialog, typename... Args>
void run(Placement placement, Args&... args) {
    // Arguments are taken as lvalue references, so the drawing state is handed on and not copied.
    // The dialog lives on the stack and exec() blocks until it closes, so nothing is left to
    // delete.
    if (!gDialogFrame) return;
    Dialog dialog(args..., gDialogFrame.data());
    place(dialog, placement);
    dialog.exec();
}

bool trackViewHasTracks() { return trackDocument().trackCount > 0; }

// After a change from the track view: the view shows the document as it is.
void refreshTrackView() {
    // There may be no wave view port, in which case only the caption is updated.
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
    updateWaveViewCaption();
}

}  // namespace

void openScoreDialogOverFrame(RenderState& rs, ScoreDialog dialog) {
    switch (dialog) {
        case ScoreDialog::Clef: run<ClefDialog>(Placement::CentredOverFrame, rs); break;
        case ScoreDialog::TimeSignature: run<TimeSignatureDialog>(Placement::NearPointer, rs); break;
        case ScoreDialog::KeySignature: run<KeySignatureDialog>(Placement::NearPointer, rs); break;
        case ScoreDialog::Multirest: run<MultirestDialog>(Placement::NearPointer, rs); break;
        case ScoreDialog::Tuplet: run<TupletDialog>(Placement::NearPointer, rs); break;
        case ScoreDialog::Text: run<TextDialog>(Placement::NearPointer, rs); break;
        case ScoreDialog::ChordSymbol: run<ChordDialog>(Placement::NearPointer, rs); break;
        case ScoreDialog::Fingering: run<FingeringDialog>(Placement::NearPointer, rs); break;
    }
}

void openFindReplaceDialog(RenderState& rs) { run<FindReplaceDialog>(Placement::CentredOverFrame, rs); }

void openReverbDialog() { run<ReverbDialog>(Placement::NearPointer); }

void openTrackTimeSignatureDialog(RenderState& rs) {
    if (!gDialogFrame || !trackViewHasTracks()) return;
    // Passing true sets up the dialog for the track view, where the choice is read back from it
    // after exec().
    TimeSignatureDialog dialog(rs, gDialogFrame.data(), true);
    place(dialog, Placement::NearPointer);
    // Cancelling, or accepting without a choice, leaves the document and its saved state
    // untouched.
    if (dialog.exec() != QDialog::Accepted || !dialog.choice()) return;
    // The note value code counts down from 7 as the denominator doubles: code 7 gives 1 << 0 = 1,
    // code 5 gives 1 << 2 = 4 and code 4 gives 8. A code above 7 would make the shift count
    // negative, which is undefined.
    const TimeSignatureChoice& t = *dialog.choice();
    // The change takes the track document's undo step itself.
    changeTimeSignature(t.numerator, 1 << (7 - t.noteValueCode), t.symbol);
    setDocumentSavedState(false);
    zoomToFitIfEnabled();
    refreshTrackView();
}

void openTrackKeySignatureDialog(RenderState& rs) {
    if (!gDialogFrame || !trackViewHasTracks()) return;
    KeySignatureDialog dialog(rs, gDialogFrame.data(), true);
    place(dialog, Placement::NearPointer);
    if (dialog.exec() != QDialog::Accepted || !dialog.keyIndex()) return;
    // The undo step must be saved before the key changes, or it would hold the new key. It is
    // marked done once the change is made.
    saveUndoStep({}, false);
    // The dialog's index is shifted by 7 to a signed key: index 7 gives 0, index 9 gives 2 and
    // index 0 gives -7.
    setKeySignature(trackDocument().currentTrack, *dialog.keyIndex() - 7);
    markUndoStepDone();
    zoomToFitIfEnabled();
    setDocumentSavedState(false);
    refreshTrackView();
}

void openCreateBarsDialog() {
    if (!gDialogFrame || !trackViewHasTracks()) return;
    // The second argument tells the dialog whether at least one track is selected.
    CreateBarsDialog dialog(gDialogFrame.data(), selectedTrackCount() > 0);
    place(dialog, Placement::NearPointer);
    if (dialog.exec() != QDialog::Accepted || !dialog.result()) return;
    const CreateBarsDialog::Result& r = *dialog.result();
    insertBar(r.count, r.target, r.fill);
    refreshTrackView();
}

void installScoreDialogs(MainFrame& frame, RenderState& rs) {
    gDialogFrame = &frame;
    // Filling this slot is also what makes the dialog items of the Create menu available, since
    // their test looks for it.
    scoreEditorServices().openScoreDialog = [&rs](ScoreDialog dialog) { openScoreDialogOverFrame(rs, dialog); };
    // The page drawing highlights the characters of the last match.
    rs.services.editedText = [] {
        // The position is read at each call, so the highlight follows the search without being
        // told of a new match.
        const FindPosition& p = findReplaceState().position;
        return EditedTextSelection{p.symbol, p.first, p.end};
    };
    CommandMap& map = commandMap();
    map.add(42296, DocumentKind::Score, [&rs] { openFindReplaceDialog(rs); },
            [] { return scoreModel().pageCount > 0 && !servicePerformanceMode(); });
    // Registered without a document kind, so its removal below has to pass std::nullopt to name
    // the same entry.
    map.add(42060, [] { openReverbDialog(); });
    // The time and key signature dialogs from the track view change the
    // song's time signature and the current track's key; Multirest there is
    // the Create bars dialog of the Transcription mode.
    map.add(40081, DocumentKind::Wave, [&rs] { openTrackTimeSignatureDialog(rs); }, &trackViewHasTracks);
    // Ids 40081, 40050 and 40047 are also Create commands of the score window. The Wave kind gives
    // them a second meaning while the track view is concerned.
    map.add(40050, DocumentKind::Wave, [&rs] { openTrackKeySignatureDialog(rs); }, &trackViewHasTracks);
    map.add(40047, DocumentKind::Wave, [] { openCreateBarsDialog(); },
            [] { return trackViewHasTracks() && (viewModeValue() & kViewModeTranscription) != 0; });
    // Only the Wave entries of the shared ids are removed here; the Score entries belong to the
    // Create commands, which remove their own.
    QObject::connect(&frame, &QObject::destroyed, [] {
        commandMap().remove(42296, DocumentKind::Score);
        commandMap().remove(42060, std::nullopt);
        for (int id : {40081, 40050, 40047}) commandMap().remove(id, DocumentKind::Wave);
    });
}

}  // namespace cx
