#include "app/track_editor_commands.h"

#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <optional>
#include <utility>
#include <vector>

#include "app/command_availability.h"
#include "app/command_map.h"
#include "common/message_boxes.h"
#include "app/main_frame.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_insertion.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/edit_commands.h"
#include "render/render_state.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/note_volume.h"
#include "trackview/scroll_zoom.h"
#include "trackview/split_join.h"
#include "trackview/timing_commands.h"
#include "trackview/track_commands.h"
#include "trackview/track_editor_hooks.h"
#include "trackview/track_undo_ring.h"
#include "ui/trackview/wave_view_painter.h"
#include "trackview/wave_view_port.h"

namespace cx {

namespace {

constexpr int kDeleteLastTrackQuestion = 10662;
// The key-signature items: C major and A minor in the middle of their runs.
constexpr int kFirstKeyItem = 40051;
constexpr int kCMajorItem = 40058;
constexpr int kLastMajorItem = 40065;
constexpr int kAMinorItem = 40073;
constexpr int kLastKeyItem = 40080;

// After a command: the view shows the document as it is now.
void refreshView() {
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
    updateWaveViewCaption();
}

// A key signature chosen from the Composition menu of the wave window.
void setKeyFromMenu(int id) {
    if (trackDocument().trackCount == 0) return;
    const int key = id <= kLastMajorItem ? id - kCMajorItem : id - kAMinorItem;
    saveUndoStep({}, false);
    setKeySignature(trackDocument().currentTrack, key);
    zoomToFitIfEnabled();
    markUndoStepDone();
    setDocumentSavedState(false);
}

// Edit > Delete Current Track: the last track goes only with the document,
// after the question (it cannot be undone).
void deleteCurrentTrack(MainFrame* frame) {
    TrackDocumentState& d = trackDocument();
    if (d.trackCount > 1) {
        removeTrackWithUndo(d.currentTrack, true);
        return;
    }
    if (askYesNoString(kDeleteLastTrackQuestion) != 1) return;
    setDocumentSavedState(true);
    if (!frame) return;
    if (QMdiSubWindow* window = frame->documentWindow(DocumentKind::Wave)) window->close();
}

}  // namespace

void installTrackEditorCommands(MainFrame& frame, RenderState& rs) {
    // The instrument names are measured in the font the track rows draw
    // them in: the widest sets the width of the rows' name column.
    trackEditorHooks().instrumentNameWidth = [&rs](const std::u16string& name) {
        return paneTextWidth(rs, PaneFont::Label, name);
    };

    std::vector<std::pair<int, std::optional<DocumentKind>>> registered;
    CommandMap& map = commandMap();
    // A command of the wave window: it runs and the view follows.
    const auto wave = [&](int id, auto command, CommandItem item = {}) {
        map.add(
            id, DocumentKind::Wave,
            [command] {
                command();
                refreshView();
            },
            {}, std::move(item));
        registered.emplace_back(id, DocumentKind::Wave);
    };
    // When the items are enabled: what the edits need, besides nothing
    // recording or opening.
    const CommandItem notesInTrack{[] { return waveTrackHasNotes() && waveIdle(); }};
    const CommandItem selection{&waveSelectionEditable};
    const CommandItem selectedNotes{[] { return waveNotesSelected(1) && waveIdle(); }};
    const CommandItem oneNote{[] { return waveOneNoteSelected() && waveIdle(); }};
    const CommandItem otherTracks{[] { return waveTrackCount() > 1 && waveIdle(); }};

    // Edit.
    wave(42122, [] { stripTrackEnds(); }, notesInTrack);
    wave(42012, [] { deleteEditSelection(false); }, selection);
    wave(57635, [] { copyEditRange(true); }, selection);
    wave(57634, [] { copyEditRange(false); }, selection);
    wave(57637, [] { pasteEditRange(); }, CommandItem{[] { return trackClipboardHasNotes() && waveIdle(); }});
    wave(42013, [] { selectAllEdit(); }, notesInTrack);
    wave(42014, [] { deselectAllEdit(); }, selection);
    wave(42240, [] { deleteSelectedTracks(); },
         CommandItem{[] { return waveTrackCount() > 1 && selectedTrackCount() > 0 && waveIdle(); }});
    wave(42242, [f = QPointer<MainFrame>(&frame)] { deleteCurrentTrack(f.data()); }, otherTracks);

    // Notes.
    wave(
        42134, [] { joinSelectedNotes(); },
        CommandItem{[] { return canJoinSelectedNotes(currentTrackRecord()) && waveIdle(); }});
    wave(42116, [] { splitSelectedNote(2); }, oneNote);
    wave(42248, [] { splitSelectedNote(3); }, oneNote);
    wave(42264, [] { splitSelectedNote(4); }, oneNote);
    wave(42164, [] { quantizeSelectedPitch(); }, selectedNotes);
    wave(42165, [] { flattenSelectedPitch(); }, selectedNotes);
    wave(42166, [] { addVibratoToSelection(); }, selectedNotes);
    wave(42167, [] { slideSelectedPitchUp(); }, selectedNotes);
    wave(42168, [] { slideSelectedPitchDown(); }, selectedNotes);
    wave(42135, [] { setSelectedVolume(25); }, selectedNotes);
    wave(42136, [] { setSelectedVolume(50); }, selectedNotes);
    wave(42137, [] { setSelectedVolume(75); }, selectedNotes);
    wave(42138, [] { setSelectedVolume(100); }, selectedNotes);
    wave(42139, [] { scaleSelectedVolume(3); }, selectedNotes);
    wave(42140, [] { scaleSelectedVolume(-3); }, selectedNotes);
    wave(42141, [] { scaleSelectedVolume(10); }, selectedNotes);
    wave(42142, [] { scaleSelectedVolume(-10); }, selectedNotes);
    wave(42181, [] { changeSelectedSpeed(-9.0907); }, selectedNotes);
    wave(42182, [] { changeSelectedSpeed(10.0); }, selectedNotes);
    wave(42183, [] { changeSelectedSpeed(-50.0); }, selectedNotes);
    wave(42184, [] { changeSelectedSpeed(100.0); }, selectedNotes);
    wave(42185, [] { restoreOriginalSpeed(100.0); }, selectedNotes);
    wave(42186, [] { applyAccelerando(-50.0); }, selectedNotes);
    wave(42187, [] { applyAccelerando(100.0); }, selectedNotes);
    wave(42190, [] { applyRitenuto(100.0); }, selectedNotes);
    wave(40046, [] { insertBar(1, kInsertInCurrentTrack, false); });
    wave(42249, [] { insertBar(1, kInsertInAllTracks, false); });
    wave(42289, [] { moveNotesToTrack(false); }, selectedNotes);
    wave(42290, [] { moveNotesToTrack(true); }, selectedNotes);

    // Composition > Key Signature.
    for (int id = kFirstKeyItem; id <= kLastKeyItem; ++id) wave(id, [id] { setKeyFromMenu(id); });

    // File > Create New Track and Create Note Filled Track, from any window.
    // In the wave view a new track must fit and nothing record or open.
    const auto create = [&](int id, bool filled, int hint) {
        map.add(
            id,
            [filled] {
                const bool made = createTrackCommand(filled);
                refreshView();
                return made;
            },
            {},
            CommandItem{[](DocumentKind active) { return active != DocumentKind::Wave || waveTrackCanBeAdded(); },
                        CommandHint{hint}});
        registered.emplace_back(id, std::nullopt);
    };
    create(42246, false, 50219);
    create(42247, true, CommandHint::kDefault);

    QObject::connect(&frame, &QObject::destroyed, [registered] {
        for (const auto& [id, window] : registered) commandMap().remove(id, window);
        trackEditorHooks().instrumentNameWidth = nullptr;
    });
}

}  // namespace cx
