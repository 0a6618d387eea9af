// The road from audio to score, as the program wires it. Each stage names
// what it takes from the stages before it and what it gives to the ones
// after; the slots a stage fills are listed beside the calls that fill
// them. Slots whose owner is not built yet are named, with that owner, in
// service_wiring.cpp; the wiring check holds this file to that list.
#include "app/service_composition.h"

#include <QGuiApplication>

#include "app/capture_recording_setup.h"
#include "app/playback_commands.h"
#include "app/common/ui_state.h"
#include "app/score_window_setup.h"
#include "app/track_document_setup.h"
#include "engine/engine_document_services.h"
#include "engine/recognition_hooks.h"
#include "playback/track_playback.h"
#include "playback/wave_conversion.h"
#include "render/column_passes.h"
#include "render/page_margins.h"
#include "render/pointer_tracking.h"
#include "render/score_editor_view.h"
#include "render/score_view_services.h"
#include "render/staff_labels.h"
#include "render/template_placement.h"
#include "rhythm/rhythm_engine.h"
#include "scoregen/create_score.h"
#include "trackdoc/midi_file_reader.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_open.h"

namespace cx {

namespace {

// Open and feed. Takes a path (from the open queue) or the capture device;
// gives the track document its tracks, their temporary 16-bit waves and the
// wave-feed thread that hands each chunk to analysis.
void composeOpenAndFeed() {
    // Waves of other sample widths and float waves become 16-bit temporary
    // waves (playback's converter, wave-feed's convertWaveTo16Bit).
    installWaveConversion();
    // The wave opener's two steps: a new input track, then the file.
    installWaveOpener();
    // MIDI files are read into tracks of notes.
    installStandardMidiFileReader();
    // Capture: stopping the capture, finishing an input on the user-interface
    // thread, following its end in the view, syncing the write position,
    // releasing the capture device at shutdown.
    installCaptureRecording();
    // The feed's wait cursor and status texts: the program's cursor and
    // status bar (from any thread; they reach the window on its own thread).
    WaveFeedServices& feed = waveFeedServices();
    feed.showWaitCursor = [](bool wait) { wait ? showWaitCursor() : showArrowCursor(); };
    feed.showStatusText = [](const std::string& text) { setStatusText(text); };
}

// Analysis. Takes each chunk of samples from the wave feed; gives the
// frequency-table blocks and the harmonic-group slices of the track, and the
// engine's side of the track document (its buffers, group records in
// project files, the instrument definitions and the training database).
// The engine's installer also gives the recognition stage its hooks (onset
// segmentation, training-database queries, instrument assignment).
void composeAnalysis() { installEngineDocumentServices(); }

// Recognition. Takes the analysed blocks and groups; gives notes, added to
// the current track in the wave-feed thread. Its hooks come with the
// engine's installer above.
void composeRecognition() {
    // The wait cursor while the last recognition step sorts and notates.
    groupPipelineHooks().showWaitCursor = [](bool wait) { wait ? showWaitCursor() : showArrowCursor(); };
}

// Note order. Takes the track's notes; gives them sorted, chord notes
// grouped and snapped. Its owner, the track editor's note order, is not
// built yet (service_wiring.cpp).
void composeNoteOrder() {}

// Rhythm. Takes the ordered notes and the document's time signature and
// tempo; gives barlines, bars and note values.
void composeRhythm() { installRhythmDocumentServices(); }

// Score generation. Takes the tracks' notes, bars and note values; gives
// the staff streams and pages of the score.
void composeScoreGeneration() {}

// Playback. Takes the tracks and the score; gives wave and MIDI playback,
// the metronome and the count-in.
void composePlayback() { installTrackPlayback(); }

// Exchange. Takes the score; gives .opt, MusicXML, NIFF and MIDI files.
void composeExchange() {}

// The score editor's core. Takes the page drawing's tables and the score
// window; gives the page drawing its note fix-ups, score generation and the
// zoom refresh the measuring call with the automatic page margins, the
// pointer tracking of the score view and the staff-name repaint.
void composeScoreEditor() {
    // The column passes after each drawing pass that asks for them.
    scoreEditorView().adjustNotesOnPage = [] { return adjustNotesOnPage(); };
    // A created score's page is measured and put at the page margins.
    createScoreServices().relayoutScorePage = [] { relayoutScorePageWithMargins(); };
    ScoreViewServices& view = scoreViewServices();
    // The zoom and split refresh lays the page out again and follows the pointer.
    view.trackScoreViewPointer = [] { trackScoreViewPointer(true); };
    view.redrawStaffNames = [] { redrawStaffNames(); };
    // The staff-name labels the page drawing laid out (score-window pixels).
    pointerTrackingServices().staffLabelRect = [](int row, int& left, int& top, int& right, int& bottom) {
        const auto& areas = staffLabelAreas().areas;
        if (row < 0 || row >= static_cast<int>(areas.size())) return false;
        const QRect& r = areas[static_cast<std::size_t>(row)].rect;
        left = r.left();
        top = r.top();
        right = r.right();
        bottom = r.bottom();
        return true;
    };
    // Ctrl sends a key signature to every staff.
    templatePlacementServices().controlKeyDown = [] {
        return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    };
}

}  // namespace

void composeRoadServices() {
    composeOpenAndFeed();
    composeAnalysis();
    composeRecognition();
    composeNoteOrder();
    composeRhythm();
    composeScoreGeneration();
    composePlayback();
    composeExchange();
}

void composeWindowServices(MainFrame& frame) {
    // Drawing and views. The main frame's menu states and writers (the
    // track document's saved flag, Save and Save As of tracks and score,
    // the exports from the tracks), Create Score and Send to.
    installTrackDocumentServices(frame);
    // The follow timers of playback, its menu states, the score view's side
    // of score playback and the play and stop commands.
    installPlaybackServices(frame);
    // Record and Record New Track, the record button's text, the capture
    // devices and the wave clipboard.
    installCaptureRecordingSetup(frame);
    // The score window: opened by Create Score, score files and the score's
    // backup; the score document's view hooks, the page drawing's window
    // answers, the undo ring, the automatic backup and stems for score
    // generation, the score view's side of playback and of the exports, and
    // its commands (zoom, print, undo and redo, Notes, Delete Page).
    installScoreWindowServices(frame);
    composeScoreEditor();
}

void composeProgramServices(MainFrame& frame) {
    composeRoadServices();
    composeWindowServices(frame);
}

}  // namespace cx
