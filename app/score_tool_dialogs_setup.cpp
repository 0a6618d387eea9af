/*
 * Puts up the modal dialogs that transpose, rescore and name instruments, and carries out what the
 * user chose. The functions follow one pattern: check that there is a frame and something to work
 * on, fill the dialog from the document, run it centred over the frame, and leave everything as it
 * was on Cancel. Those that change tracks save an undo step before the first change and repaint
 * the wave view last. installScoreToolDialogs() must run first, since it stores the frame that the
 * other functions need and ties them to the commands.
 */
#include "app/score_tool_dialogs_setup.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>

#include "app/command_availability.h"
#include "Unicode/Utils/text_codec.h"
#include "app/command_map.h"
#include "common/string_table.h"
#include "app/main_frame.h"
#include "app/progress_window.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/score_transposition.h"
#include "score/score_model.h"
#include "scoreedit/score_clicks.h"
#include "ui/score/instrument_dialogs.h"
#include "ui/score/rescore_dialog.h"
#include "ui/score/transpose_dialog.h"
#include "trackdoc/track_store.h"
#include "trackview/barline_propagation.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/track_undo_ring.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_commands.h"
#include "trackview/track_editor_hooks.h"
#include "trackdoc/track_audio_settings.h"
#include "trackview/wave_view_port.h"
#include "trackdoc/new_track_dialogs.h"
#include "trackdoc/project_document.h"

namespace cx {

namespace {

// Becomes null by itself when the frame is destroyed, and the open functions then do nothing.
QPointer<MainFrame> gToolFrame;

bool scorePageShown(const RenderState& rs) {
    return scoreModel().pageCount > 0 && std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity) > 0;
}

// The track count is tested first, so that the current track's record is looked up only when there
// is a track.
bool trackHasNotes() {
    const TrackDocumentState& d = trackDocument();
    return d.trackCount > 0 && currentTrackRecord().noteCount > 0;
}

std::u16string trackNameOf(const char16_t* name) {
    // The length limit ends the scan for a name that fills its whole field without a closing zero.
    std::size_t n = 0;
    while (n < std::size_t(kInstrumentNameLength) && name[n] != 0) ++n;
    return std::u16string(name, n);
}

std::u16string trackName(std::uint32_t t) {
    const TrackRecord& r = trackRecord(t);
    const char16_t* name = r.instrumentName;
    std::size_t n = 0;
    while (n < std::size_t(kInstrumentNameLength) && name[n] != 0) ++n;
    return std::u16string(name, n);
}

// What the instrument page of a new track takes over without asking: the
// last track's instrument name, and in a composition with tracks (where no
// tempo page comes first) the composition's time signature.
void setNewTrackPageNote(InstrumentChooser& chooser, int mode, const std::u16string& start) {
    QString carried, other;
    // The program's own first choice ("Piano") is no carried-over one.
    if (mode != kNewTrackPianoMode && !start.empty() && start != u"Piano")
        carried = QStringLiteral("Set to %1 as for the last track: please check that it fits this one.")
                      .arg(QString::fromStdU16String(start));
    // With tracks present and a signature of 3/4, this note ends in "3/4". For the first track it
    // stays empty.
    if (trackDocument().trackCount > 0) {
        const TimeSignatureRecord& ts = trackDocument().timing.timeSignature;
        other = QStringLiteral("The new track takes the time signature of this composition, %1/%2.")
                    .arg(ts.numerator)
                    .arg(ts.denominator);
    }
    chooser.setNote(carried, other);
}

}  // namespace

void openScoreTransposeDialog(RenderState& rs) {
    if (!gToolFrame || !scorePageShown(rs)) return;
    // The dialog returns an index into this same list, so the list must stay unchanged until
    // transposeScoreTargets() has used the index.
    const TransposeTargetList targets = scoreTransposeTargets(rs);
    TransposeDialog dialog(gToolFrame.data(), targets.items, targets.selected, false);
    dialog.adjustSize();
    centreDialogOnMainWindow(&dialog);
    // Both tests are needed: the result is dereferenced below, and being accepted doesn't by
    // itself show that it holds a value.
    if (dialog.exec() != QDialog::Accepted || !dialog.result()) return;
    transposeScoreTargets(rs, dialog.result()->item, dialog.result()->choice);
}

void openTrackTransposeDialog() {
    if (!gToolFrame || !trackHasNotes()) return;
    const TrackDocumentState& d = trackDocument();
    const bool anySelected = selectedTrackCount() > 0;
    // Item 0 stands for a group: the selected tracks if there are any, otherwise all tracks. Track
    // t is therefore item t + 1.
    std::vector<std::u16string> items{utf8ToUtf16(loadResString(anySelected ? 11555 : 11552))};
    for (std::uint32_t t = 0; t < d.trackCount; ++t) items.push_back(trackName(t));
    // With no selection the current track is preselected: track 2 gives item 3, which is turned
    // back into track 2 below.
    const int selected = anySelected ? 0 : int(d.currentTrack) + 1;
    TransposeDialog dialog(gToolFrame.data(), items, selected, true);
    dialog.adjustSize();
    centreDialogOnMainWindow(&dialog);
    if (dialog.exec() != QDialog::Accepted || !dialog.result()) return;
    const int item = dialog.result()->item;
    const TransposeChoice& c = dialog.result()->choice;
    std::vector<std::uint32_t> targets;
    if (item > 0) {
        // The range check keeps an item past the last track from reaching the track records; the
        // target list then stays empty and nothing is changed.
        if (std::uint32_t(item - 1) < d.trackCount) targets.push_back(std::uint32_t(item - 1));
    } else {
        // Without a selection each track qualifies; with one, only the tracks marked as selected.
        for (std::uint32_t t = 0; t < d.trackCount; ++t)
            if (!anySelected || d.trackSelected[t]) targets.push_back(t);
    }
    if (targets.empty()) return;
    // The notes of all targets go into one list and one undo step, so a single Undo takes back the
    // whole transposition. The list must be complete and saved before applyTrackKey() changes the
    // first track.
    ChangedNoteList list;
    initChangeList(list);
    for (std::uint32_t t : targets) addTrackNotesToChangeList(list, t);
    saveUndoStep(list, false);
    for (std::uint32_t t : targets) applyTrackKey(c.quality, t, c.size, c.down);
    finishNoteEdit();
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
}

void openRescoreDialog() {
    // Needs at least two staves, the same condition under which the command is offered.
    if (!gToolFrame || scoreModel().pageCount <= 0 || scoreModel().staffCount < 2) return;
    RescoreDialog dialog(gToolFrame.data());
    dialog.adjustSize();
    centreDialogOnMainWindow(&dialog);
    dialog.exec();
}

void openInstrumentsDialog(RenderState& rs) {
    if (!gToolFrame || scoreModel().pageCount <= 0) return;
    StaffListDialog dialog(rs, gToolFrame.data());
    centreDialogOnMainWindow(&dialog);
    dialog.exec();
}

void openSelectedTracksInstrumentDialog() {
    if (!gToolFrame) return;
    const int first = firstSelectedTrack();
    const TrackDocumentState& d = trackDocument();
    // Covers both an empty selection, reported as a negative number, and an index beyond the
    // present tracks.
    if (first < 0 || std::uint32_t(first) >= d.trackCount) return;
    InstrumentChooser chooser(gToolFrame.data(), InstrumentChooserMode::SelectedTracks, trackName(std::uint32_t(first)),
                              false, false);
    chooser.adjustSize();
    centreDialogOnMainWindow(&chooser);
    if (chooser.exec() != QDialog::Accepted || !chooser.name()) return;
    // A reference into the chooser, which stays alive until the function returns; don't keep it
    // for longer.
    const std::u16string& name = *chooser.name();
    // Saved before the default name and the tracks are touched, so that the step holds the state
    // from before the change.
    saveUndoStep({}, false);
    TrackDocumentState& doc = trackDocument();
    // Clearing the whole field first removes the tail of a longer old name. The copy then stops
    // one place short of the end, so a closing zero always remains, and a name of
    // kInstrumentNameLength characters loses its last one.
    std::fill(std::begin(doc.defaultInstrumentName), std::end(doc.defaultInstrumentName), u'\0');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kInstrumentNameLength - 1), doc.defaultInstrumentName);
    applyInstrumentChange(name);
    markUndoStepDone();
    setDocumentSavedState(false);
    zoomToFitIfEnabled();
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
}

void openCurrentTrackInstrumentDialog() {
    if (!gToolFrame) return;
    TrackDocumentState& doc = trackDocument();
    if (doc.trackCount == 0) return;
    // The track is fixed before the dialog opens, so the name shown and the notes saved for undo
    // belong to the same track.
    const std::uint32_t track = doc.currentTrack;
    InstrumentChooser chooser(gToolFrame.data(), InstrumentChooserMode::CurrentTrack, trackName(track), false, false);
    chooser.adjustSize();
    centreDialogOnMainWindow(&chooser);
    if (chooser.exec() != QDialog::Accepted || !chooser.name()) return;
    const std::u16string& name = *chooser.name();
    // The track's notes are re-notated for the new instrument: the undo step
    // keeps them as they were, with the name and the key.
    ChangedNoteList list;
    // Must be filled before setTrackInstrument(), as it takes the notes in their present notation.
    initChangeListWithTrack(list, track);
    saveUndoStep(list, false);
    std::fill(std::begin(doc.defaultInstrumentName), std::end(doc.defaultInstrumentName), u'\0');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kInstrumentNameLength - 1), doc.defaultInstrumentName);
    setTrackInstrument(name, true);
    markUndoStepDone();
    setDocumentSavedState(false);
    zoomToFitIfEnabled();
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
}

std::optional<std::u16string> askTrackInstrument(int mode) {
    if (!gToolFrame) return std::nullopt;
    const TrackDocumentState& d = trackDocument();
    const bool noTracks = d.trackCount == 0;
    // The piano mode proposes a fixed name; the other modes propose the default name, which the
    // two instrument commands above overwrite with each accepted choice.
    const std::u16string start = mode == kNewTrackPianoMode ? std::u16string(u"Piano") : trackNameOf(d.defaultInstrumentName);
    // A track made for a wave file being opened reads "&Open", as the tempo
    // page before it does.
    const bool opening = mode == kNewTrackPianoMode || (mode == kNewTrackInputMode && newTrackFlowState().openingFile);
    // The create mode is tested first. The input mode counts as opening only while a file is being
    // opened, and otherwise falls through to recording.
    const auto chooserMode = mode == kNewTrackCreateMode ? InstrumentChooserMode::CreateTrack
                             : opening                   ? InstrumentChooserMode::OpenFile
                                                         : InstrumentChooserMode::RecordTrack;
    InstrumentChooser chooser(gToolFrame.data(), chooserMode, start, false, noTracks);
    setNewTrackPageNote(chooser, mode, start);
    chooser.adjustSize();
    centreDialogOnMainWindow(&chooser);
    if (chooser.exec() != QDialog::Accepted || !chooser.name()) return std::nullopt;
    // Taken over only for the first track. With tracks present the existing setting is left alone,
    // so a later choice can't reset it.
    if (noTracks) trackAudioSettings().sameInstrumentAllTracks = chooser.useForAllTracks();
    return chooser.name();
}

void installScoreToolDialogs(MainFrame& frame, RenderState& rs) {
    // The handlers below hold rs by reference, so the render state has to live as long as the
    // commands are registered.
    gToolFrame = &frame;
    CommandMap& map = commandMap();
    // Notes > Transpose and the score toolbar's button: the staves while the
    // score window is active, the tracks while the track view is.
    map.add(42072, DocumentKind::Score, [&rs] { openScoreTransposeDialog(rs); }, [&rs] { return scorePageShown(rs); },
            CommandItem{&scoreViewUnlocked, CommandHint{50413}});
    // The same command number as above, registered for the other window kind: the active window
    // decides which of the two runs, so both entries are needed.
    map.add(42072, DocumentKind::Wave, [] { openTrackTransposeDialog(); }, &trackHasNotes,
            CommandItem{[] { return waveTrackHasNotes() && waveIdle(); }, CommandHint{50413}});
    // The score toolbar's "Extract parts from, or reformat score".
    map.add(42293, DocumentKind::Score, [] { openRescoreDialog(); },
            [] { return scoreModel().pageCount > 0 && scoreModel().staffCount > 1; },
            CommandItem{{}, CommandHint{50437}});
    // The staves' names: a double click on a staff label.
    scoreClickServices().openInstrumentsDialog = [&rs] { openInstrumentsDialog(rs); };
    // Edit > Set Instrument for Selected Tracks.
    map.add(42263, DocumentKind::Wave, [] { openSelectedTracksInstrumentDialog(); },
            [] { return trackDocument().trackCount > 0 && selectedTrackCount() > 0; });
    // Takes the handlers out when the frame goes, so none is left that refers to rs. A command
    // added above needs its removal here as well, with the same number and window kind.
    QObject::connect(&frame, &QObject::destroyed, [] {
        commandMap().remove(42263, DocumentKind::Wave);
        commandMap().remove(42293, DocumentKind::Score);
        commandMap().remove(42072, DocumentKind::Score);
        commandMap().remove(42072, DocumentKind::Wave);
    });
}

}  // namespace cx
