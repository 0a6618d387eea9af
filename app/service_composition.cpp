// The road from audio to score, as the program wires it. Each stage names
// what it takes from the stages before it and what it gives to the ones
// after; the slots a stage fills are listed beside the calls that fill
// them. Slots whose owner is not built yet are named, with that owner, in
// service_wiring.cpp; the wiring check holds this file to that list.
#include "app/service_composition.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QPointer>

#include "app/button_bars_setup.h"
#include "app/capture_recording_setup.h"
#include "common/app_settings.h"
#include "interface/pointer_dispatch.h"
#include "interface/press_hold.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/tool_window.h"
#include "app/interface_setup.h"
#include "app/midi_file_open.h"
#include "app/midi_input_setup.h"
#include "app/playback_commands.h"
#include "app/plugin_session_setup.h"
#include "common/ui_state.h"
#include "app/project_load_rebuild.h"
#include "app/recording_dialogs_setup.h"
#include "app/recording_meter_setup.h"
#include "app/score_click_setup.h"
#include "app/score_create_commands.h"
#include "app/score_dialogs_setup.h"
#include "app/about_box.h"
#include "app/main_frame.h"
#include "app/preferences_dialog.h"
#include "app/score_tool_dialogs_setup.h"
#include "app/performance_mode_setup.h"
#include "app/scanned_page_setup.h"
#include "app/score_export_commands.h"
#include "app/score_window_setup.h"
#include "app/track_document_setup.h"
#include "app/track_editor_commands.h"
#include "app/tray_icon.h"
#include "app/wave_view_setup.h"
#include "engine/engine_document_services.h"
#include "engine/groups/group_store.h"
#include "engine/groups/group_view_geometry.h"
#include "engine/analysis/hires_frames.h"
#include "engine/notes/recognition_hooks.h"
#include "app/score_send_threads.h"
#include "playback/harmonic_synthesis.h"
#include "playback/live_midi_output.h"
#include "playback/score_midi_writer.h"
#include "playback/track_playback.h"
#include "playback/tracks_midi_writer_notes.h"
#include "playback/wave_conversion.h"
#include "playback/wave_level_envelope.h"
#include "scoreedit/column_passes.h"
#include "scoreedit/score_pages_margins.h"
#include "scoreedit/page_margins.h"
#include "render/page_record_view.h"
#include "scoreedit/pointer_tracking.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "scoreedit/rescore_list.h"
#include "render/score_view_services.h"
#include "render/staff_labels.h"
#include "scoreedit/template_placement.h"
#include "rhythm/rhythm_engine.h"
#include "rhythm/rhythm_state.h"
#include "scoregen/create_score.h"
#include "ui/score/score_window.h"
#include "ui/trackdoc/forms/recording_device_pages.h"
#include "trackdoc/live_midi_input.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/chord_entries.h"
#include "trackview/editor_state.h"
#include "trackview/note_order.h"
#include "trackview/track_editor_hooks.h"
#include "trackview/view_input_services.h"
#include "trackview/track_editor_services.h"

namespace cx {

namespace {

// Open and feed. Takes a path (from the open queue) or the capture device;
// gives the track document its tracks, their temporary 16-bit waves and the
// wave-feed thread that hands each chunk to analysis.
void composeOpenAndFeed(RenderState& rs) {
    // Waves of other sample widths and float waves become 16-bit temporary
    // waves (playback's converter, wave-feed's convertWaveTo16Bit).
    installWaveConversion();
    // MIDI files are read into tracks of notes along the program's steps.
    installStandardMidiFileReader(rs);
    // A project or crash-backup load rebuilds the bars, the live-recorded
    // flag and the level envelope of what it read.
    projectFileServices().rebuildAfterLoad = &rebuildTrackDocumentAfterLoad;
    // Capture: stopping the capture, finishing an input on the user-interface
    // thread, following its end in the view, syncing the write position,
    // releasing the capture device at shutdown.
    installCaptureRecording();
    // MIDI-device recording: the record command's start and stop, the
    // polling thread's state, the MIDI input devices of the module's
    // start-up.
    installMidiDeviceRecording();
    // The recording device page lists the MIDI inputs the controller found.
    recordingDevicePageServices().midiInputDeviceNames = [] {
        std::vector<std::string> names;
        for (const MidiInputDeviceEntry& d : midiDeviceRecordingState().deviceTable.devices) names.push_back(d.name);
        return names;
    };
    // The feed's status texts: the program's status bar (from any thread;
    // they reach the window on its own thread).
    WaveFeedServices& feed = waveFeedServices();
    feed.showStatusText = [](const std::string& text) { setStatusText(text); };
    // The track editor's undo ring: steps saved before an input or an edit,
    // emptied with the document; the snapshots' group serials; the chord
    // entries' envelopes of old project files, MIDI files and pastes.
    installTrackUndoServices();
    // The plug-in session: its pokes, its growing wave file and note export
    // for the feed and the recognition, its barlines for the real-time bar
    // analysis; the Input Assistant's part of the module's start-up.
    installPluginSessionServices();
}

// Analysis. Takes each chunk of samples from the wave feed; gives the
// frequency-table blocks and the harmonic-group slices of the track, and the
// engine's side of the track document (its buffers, group records in
// project files, the instrument definitions and the training database).
// The engine's installer also gives the recognition stage its hooks (onset
// segmentation, training-database queries, instrument assignment).
void composeAnalysis() {
    installEngineDocumentServices();
    // The project writer stores the high-resolution frame state as it is.
    projectFileServices().hiresFrameState = [] {
        const HiresFrameBuffer& h = hiresFrameBuffer();
        return HiresFrameWords{h.binWidth, static_cast<std::int32_t>(h.frameCount),
                               static_cast<std::int32_t>(h.binsPerFrame), static_cast<std::int32_t>(h.hop),
                               static_cast<std::int32_t>(h.firstSample)};
    };
}

// Recognition. Takes the analysed blocks and groups; gives notes, added to
// the current track in the wave-feed thread. Its hooks come with the
// engine's installer above.
void composeRecognition() {
    // In the MIDI-input mode the new notes are echoed on the program's port.
    groupPipelineHooks().scheduleLiveNoteEcho = [](std::uint32_t firstNote) { scheduleLiveNoteEcho(firstNote); };
    // The training window's group filter (Alt+click selects the groups of
    // one instrument) and its pitch names.
    installInstrumentTrainingServices();
}

// Note order. Takes the track's notes; gives them sorted, chord notes
// grouped, their notated times tidied and snapped to the barlines: for the
// end of a transcription, a MIDI file read and the rhythm analysis's passes.
void composeNoteOrder() {
    installNoteOrderServices();
    // The notes the wave view's filter hides (the short and masked notes
    // the recognition gives low confidences) are left out wherever notes
    // are walked, with or without a window.
    installNoteFilterServices();
    // A MIDI keyboard recording orders each note's chord entries when it ends.
    LiveMidiServices& live = liveMidiServices();
    live.sortChordEntries = [](std::uint32_t note) { sortChordEntries(trackDocument().currentTrack, note, false); };
}

// Rhythm. Takes the ordered notes and the document's time signature and
// tempo (the record the MIDI and project readers, the settings and the tempo
// dialog set, and playback reads); gives barlines, bars and note values. Its
// installer also opens the cached solutions of a new time signature, sets
// the grid of a MIDI file read and re-analyses after time edits.
void composeRhythm() {
    installRhythmDocumentServices();
    // The track editor's bars and tempo: the time signature that opens the
    // cached solutions, the song tempo and the bar positions of playback.
    installBarsAndTempoServices();
    // The real-time bar fit queues the note starts and ends it notates for
    // the plug-in session's note export.
    rhythmServices().liveNoteQueuePush = [](std::uint32_t noteIndex, int on) {
        LiveNoteQueue::instance().liveNoteQueuePush(static_cast<std::int32_t>(noteIndex), on != 0);
    };
}

// Track editing. Takes the tracks, their notes and bars; gives the new-track
// flow of opening and recording, the MIDI reader's tracks, the barlines
// time edits copy to the tracks that follow them, a paste's removal of the
// selected entries, a transcribed track's instrument, the envelopes and
// loudness of MIDI notes and old project files, and the harmonic-group
// display playback asks about.
void composeTrackEditing() { installTrackEditorCommandServices(); }

// Score generation. Takes the tracks' notes, bars and note values; gives
// the staff streams and pages of the score.
void composeScoreGeneration() {}

// Playback. Takes the tracks and the score; gives wave and MIDI playback,
// the metronome and the count-in.
void composePlayback(RenderState& rs) {
    installTrackPlayback();
    // The recognition's measures of a note's group (its peak loudness, its
    // timbre colour) take the resynthesis copy with the shared harmonics of
    // its hidden overtone notes.
    installSharedHarmonicsCopy();
    // The tracks' MIDI file takes each chord entry's loudness and pitch
    // block by block from its harmonic group.
    installChordEntryMeasures();
    // Time edits rebuild the level envelope of the track's wave.
    timeEditServices().rebuildLevelEnvelope = [] { buildWaveLevelEnvelope(); };
    // Score playback and MIDI export take the durations a page record stores
    // for the symbols of the page as last drawn.
    scoreMidiState().storedDuration = [&rs](int staff, int offset) {
        return storedSymbolDuration(rs.drawnSymbols, staff, offset);
    };
    // The live note echo goes out through the program's MIDI port; a
    // MIDI-device recording counts in with the metronome.
    LiveMidiServices& live = liveMidiServices();
    live.createPortController = [] { return std::unique_ptr<LiveMidiOutputPort>(std::make_unique<PortCntrl>()); };
    live.startCountIn = [](bool fromStart, int timerId, std::function<void()> proc) {
        return static_cast<double>(startMetronome(fromStart, timerId, std::move(proc)));
    };
}

// Exchange. Takes the score; gives .opt, MusicXML, NIFF and MIDI files, and
// the score handed to the notation and guitar programs.
void composeExchange() {}

// The score editor's core. Takes the page drawing's tables and the score
// window; gives the page drawing its note fix-ups, score generation and the
// zoom refresh the measuring call with the automatic page margins, the
// pointer tracking of the score view and the staff-name repaint.
void composeScoreEditor(RenderState& rs) {
    // The column passes after each drawing pass that asks for them.
    rs.editor.adjustNotesOnPage = [&rs] { return adjustNotesOnPage(rs); };
    // A created score's pages are measured and put at the page margins.
    createScoreServices().measureCurrentPage = [&rs] { placeScorePagesAtMargins(rs); };
    // A Rescore takes the first page's margins with its staff names.
    createScoreServices().measureFirstPageStaves = [&rs](int& left, int& top, int& right, int& bottom) {
        return measureFirstPageStaves(rs, left, top, right, bottom);
    };
    ScoreViewServices& view = rs.services;
    view.redrawStaffNames = [&rs] { redrawStaffNames(rs); };
    // The staff-name labels the page drawing laid out (score-window pixels).
    pointerTrackingServices().staffLabelRect = [&rs](int row, int& left, int& top, int& right, int& bottom) {
        const auto& areas = rs.staffLabels.areas;
        if (row < 0 || row >= static_cast<int>(areas.size())) return false;
        const QRect& r = areas[static_cast<std::size_t>(row)].rect;
        left = r.left();
        top = r.top();
        right = r.right();
        bottom = r.bottom();
        return true;
    };
    // The tracking stays still while a press is held or dragged.
    pointerTrackingServices().dragInProgress = [] {
        const PressHoldState& press = pressHoldState();
        return press.pending || press.active;
    };
    // The pointer entering the score view asks where the keyboard focus is:
    // in the score window, in its "Detail" or "RhythmError" tool window (from
    // which it goes back to the score view), or elsewhere.
    pointerTrackingServices().keyboardFocus = [] {
        const QWidget* focus = QApplication::focusWidget();
        if (!focus) return ScoreViewFocus::Elsewhere;
        for (PointerWindowRole role : {PointerWindowRole::Detail, PointerWindowRole::RhythmError}) {
            const ToolWindow* tool = toolWindowOf(role);
            if (tool && (tool == focus || tool->isAncestorOf(focus))) return ScoreViewFocus::ToolWindow;
        }
        QWidget* window = openScoreWindowWidget();
        if (window && qobject_cast<QMdiSubWindow*>(window->parentWidget())) window = window->parentWidget();
        return window && (window == focus || window->isAncestorOf(focus)) ? ScoreViewFocus::ScoreWindow
                                                                          : ScoreViewFocus::Elsewhere;
    };
    pointerTrackingServices().focusScoreWindow = [] {
        if (ScoreWindow* window = openScoreWindowWidget()) {
            window->window()->activateWindow();
            window->view()->setFocus(Qt::OtherFocusReason);
        }
    };
    pointerTrackingServices().popupMenuOpen = [] { return QApplication::activePopupWidget() != nullptr; };
    pointerTrackingServices().pointerOnToolbarButton = [] {
        ScoreWindow* window = openScoreWindowWidget();
        if (!window) return false;
        ButtonBarWidget* bar = window->toolbar();
        const QPoint at = bar->mapFromGlobal(QCursor::pos());
        return bar->rect().contains(at) && bar->bar().hitTest(at.x(), at.y()) >= 0;
    };
    // The "Detail" window goes whatever its View setting says; the
    // bad-timing navigator and the keypad show (without taking the focus)
    // while the page has symbols and their View settings are on.
    pointerTrackingServices().updateToolWindows = [](bool pageHasSymbols) {
        const AppSettings& settings = appSettings();
        auto show = [](PointerWindowRole role, bool visible) {
            ToolWindow* window = toolWindowOf(role);
            if (!window || window->isVisible() == visible) return;
            if (visible) {
                window->setAttribute(Qt::WA_ShowWithoutActivating);
                window->show();
            } else {
                window->hide();
            }
        };
        show(PointerWindowRole::Detail, false);
        show(PointerWindowRole::RhythmError, pageHasSymbols && settings.viewRhythmErrors);
        show(PointerWindowRole::Keypad, pageHasSymbols && settings.viewPalette);
    };
    // The hover passing from one view to another: the score view is entered
    // or left (its pointer feedback goes), the wave view shows the arrow
    // until its own mouse move sets the cursor.
    PointerDispatchServices& dispatch = pointerDispatchServices();
    dispatch.startPaneAutoScroll = [&rs](WindowRef window) {
        const PointerWindowRole role = pointerWindowRole(window);
        if (role == PointerWindowRole::ScoreView) scoreViewPointerEntered(rs);
        else if (role == PointerWindowRole::WaveView) setArrowCursor();
    };
    dispatch.stopPaneAutoScroll = [&rs](WindowRef window) {
        const PointerWindowRole role = pointerWindowRole(window);
        if (role == PointerWindowRole::ScoreView) scoreViewPointerLeft(rs);
        else if (role == PointerWindowRole::WaveView) setArrowCursor();
    };
    TemplatePlacementServices& placement = templatePlacementServices();
    // Ctrl sends a key signature to every staff.
    placement.controlKeyDown = [] { return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0; };
}

}  // namespace

void composeRoadServices(RenderState& rs) {
    composeOpenAndFeed(rs);
    composeAnalysis();
    composeRecognition();
    composeNoteOrder();
    composeRhythm();
    composeTrackEditing();
    composeScoreGeneration();
    composePlayback(rs);
    composeExchange();
}

void composeWindowServices(MainFrame& frame, RenderState& rs) {
    // Drawing and views. The main frame's menu states and writers (the
    // track document's saved flag, Save and Save As of tracks and score,
    // the exports from the tracks), Create Score and Send to.
    installTrackDocumentServices(frame);
    // The follow timers of playback, its menu states, the score view's side
    // of score playback and the play and stop commands.
    installPlaybackServices(frame, rs);
    // Record and Record New Track, the record button's text, the capture
    // devices and the wave clipboard.
    installCaptureRecordingSetup(frame);
    // The timers of MIDI-device recording and of the MIDI-input mode, and
    // whether the preferences are in front.
    installMidiInputSetup(frame);
    // The score window: opened by Create Score, score files and the score's
    // backup; the score document's view hooks, the page drawing's window
    // answers, the undo ring, the automatic backup and stems for score
    // generation, the score view's side of playback and of the exports, and
    // its commands (zoom, print, undo and redo, Notes, Delete Page).
    installScoreWindowServices(frame, rs);
    composeScoreEditor(rs);
    // The score editor's symbols and keys: the symbol templates' defaults at
    // start-up, the Create menu's commands, pop-ups and accelerators, the
    // Edit commands and the keys of the score view, and the page turns that
    // score playback sends in the performance mode.
    installScoreCreateCommands(frame, rs);
    // The score view's presses, drags and placing by click, and the
    // keypad's buttons applied to the score.
    installScoreClickServices(frame, rs);
    // The score editor's dialogs: the symbol dialogs the Create commands,
    // keys and attaching commands open, Find and Replace, and Reverb.
    installScoreDialogs(frame, rs);
    // The score's tool dialogs: Transpose of the staves or of the tracks,
    // Rescore, the Instruments dialog of a staff label's double click and
    // the instrument chooser of the selected tracks.
    installScoreToolDialogs(frame, rs);
    // The new-track flow's instrument page: the chooser for a track about
    // to be recorded, created or opened.
    trackEditorHooks().askInstrument = [](int mode) { return askTrackInstrument(mode); };
    // The bad-timing frames of the page drawing are solid on the staff of
    // the Rescore dialog's current row.
    rs.services.isCurrentStaffListEntry = [](int staff, int) { return isCurrentRescoreStaff(staff); };
    // View > Performance Mode: the mode's flag, entering and leaving it,
    // its system-group steps and the fit of a page turned to in it.
    installPerformanceMode(frame, rs);
    // The preferences dialog: Preferences, Select Devices, the tray's
    // Preferences and the recording meter's double click in the tray mode.
    installPreferencesDialog(frame);
    // Help > About.
    installAboutBox(frame, rs);
    // The scanned-page window: pictures, PDF pages and scanned images open
    // in it; its painters and those of the page image above the score and
    // in "Detail", the frame's page-image menu states and writers, the
    // score view's page-image questions and recolouring, the pointer
    // dispatch's page-image zoom, the open dispatch's scanned-page window,
    // the pointer tracking's page-image name, the placement's repaint of
    // the page-image pane, and its commands (zoom, turning, locating
    // staves). The scanner's events pass through its filter of the loop.
    installScannedPageServices(frame, rs);
    // The user-interface core: tool windows by the document area, drags
    // cancelled before message boxes and recordings, the tool windows'
    // translucency, the bad-timing navigator's repaint, and the Save As
    // options panel's choices handed to the track MIDI writer and the three
    // MIDI saves.
    installInterfaceCore(frame, rs);
    // The wave view: its window for every track document that opens, its
    // editing state (note filter, selections, view mode and layout), its
    // scrolling and zoom, and its repaints, for the open and feed road, the
    // analysis, rhythm, playback, the MIDI export and the frame's menus; the
    // view's commands (mode, layout, zoom); its keys to the key routing.
    installWaveViewServices(frame, rs);
    // The track editor's commands: the wave window's Notes, Edit and
    // Composition items, Create New Track and Create Note Filled Track; the
    // frame's Paste state of the track clipboard.
    installTrackEditorCommands(frame, rs);
    // The track editor's mouse and keys: hover, presses, drags and their
    // steps through the press-and-hold registry, the cursor, the item under
    // the pointer for playback, the view's key commands and its pop-up menus.
    installTrackEditorMouse(frame);
    // The wave view's labels: the strip of buttons over the header column
    // takes the pointer first; a double click on the instrument name opens
    // the chooser for the current track, a right press on the key signature
    // the menu of keys.
    waveViewInputServices().overButtonStrip = pointerOverViewStrip;
    waveViewInputServices().showKeySignatureMenu = [f = QPointer<MainFrame>(&frame)] {
        if (f) showWaveKeySignatureMenu(*f);
    };
    trackEditorHooks().chooseTrackInstrument = [] { openCurrentTrackInstrumentDialog(); };
    // The recording meter: shown, hidden and repainted by recording and
    // opening (the capture step's levels), painted by the window painter.
    installRecordingMeter(frame, rs);
    // The harmonic-group hit tests take the harmonics' band edges in the
    // group display modes that draw bands (1 and 2), their frequencies in
    // the contour mode (0).
    groupViewServices().bandMode = [] { return groupDisplayMode() != 0; };
    // The button bars: their icons, buttons greyed as the menu items of their
    // commands, the wave view's mode buttons, the score's page buttons and
    // the status-bar hints; the note-entry keypad's view of the score editor
    // and View > Keypad; the score view's strip of Play and Stop.
    installButtonBars(frame, rs);
    // The recorder and the recognition options (on the button bars), the
    // tempo and time signature page of the new-track flow, the recorder's
    // file dialogs, and the instrument training window's painting and
    // clicks.
    installRecordingDialogs(frame, rs);
    // The Input Assistant: the notification-area icon with its menu and
    // commands, the main window hidden to it and restored, the frame's close
    // in the plug-in and driver modes, the conversation server's mode
    // commands and the MIDI-input mode's balloon.
    installInputAssistantSetup(frame);
}

void composeProgramServices(MainFrame& frame, RenderState& rs) {
    composeRoadServices(rs);
    composeWindowServices(frame, rs);
}

}  // namespace cx
