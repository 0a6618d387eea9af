#include "app/wave_view_setup.h"

#include <QApplication>
#include <QCursor>
#include <QMdiSubWindow>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "app/command_availability.h"
#include "app/app_icons.h"
#include "app/command_map.h"
#include "app/document_dispatch.h"
#include "common/installed_programs.h"
#include "common/ui_state.h"
#include "app/frame_services.h"
#include "app/key_routing.h"
#include "app/main_frame.h"
#include "app/qt_ui_bridge.h"
#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_analysis_setup.h"
#include "engine/groups/group_view_geometry.h"
#include "engine/notes/recognition_hooks.h"
#include "playback/playback_state.h"
#include "playback/track_playback.h"
#include "playback/wave_level_envelope.h"
#include "playback/tracks_midi_writer_notes.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_midi_export.h"
#include "trackview/track_undo_ring.h"
#include "trackview/undo_commands.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"
#include "trackview/view_input_services.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

QPointer<MainFrame> host;
QPointer<WaveViewWindow> view;

QMdiSubWindow* subWindowOf(WaveViewWindow* w) {
    return w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
}

// Runs a change of the view's state on the user-interface thread: at once
// there, else queued (the analysis threads empty the selection).
void onUiThread(std::function<void()> fn) {
    if (uiBridge().isUiThread()) fn();
    else uiBridge().post(std::move(fn));
}

ViewSaveAnswer askToSave(const std::string& text) {
    if (!host) return ViewSaveAnswer::Cancel;
    switch (host->askSaveQuestion(text)) {
        case SaveAnswer::Yes: return ViewSaveAnswer::Yes;
        case SaveAnswer::No: return ViewSaveAnswer::No;
        case SaveAnswer::Cancel: break;
    }
    return ViewSaveAnswer::Cancel;
}

// The pointer handler at the pointer's place, as after a mouse move.
void refreshHoverAtPointer() {
    WaveViewWindow* w = waveViewWindow();
    const auto& move = waveViewInputServices().mouseMove;
    if (!w || !move) return;
    const QPoint p = w->canvas()->mapFromGlobal(QCursor::pos());
    move(p.x() + horzScrollPos(), p.y());
}

void closeWindows(bool closeScoreWindow, bool& allClosed) {
    if (WaveViewWindow* w = waveViewWindow()) allClosed = w->closeWithQuestion(10485) && allClosed;
    // Cancel to the wave view's question ends the command: the score and
    // its window stay as they were.
    if (allClosed && closeScoreWindow && host)
        if (QMdiSubWindow* score = host->documentWindow(DocumentKind::Score)) allClosed = score->close() && allClosed;
}

std::vector<std::pair<int, std::optional<DocumentKind>>> registerViewCommands() {
    std::vector<std::pair<int, std::optional<DocumentKind>>> registered;
    CommandMap& map = commandMap();
    const auto add = [&](int id, auto handler, CommandItem item = {}) {
        map.add(id, DocumentKind::Wave, handler, {}, std::move(item));
        registered.emplace_back(id, DocumentKind::Wave);
    };
    add(42288, [] {
        setViewMode(kViewModeTranscription, false);
        setStatusText(10391);
    });
    add(42287, [] {
        setViewMode(kViewModeVivisonic, false);
        setStatusText(10391);
    });
    add(42110, [] {
        setPitchLayout(kLayoutDiatonic, false);
        setStatusText(10390);
    });
    add(42111, [] {
        setPitchLayout(kLayoutChromatic, false);
        setStatusText(10390);
    });
    add(42083, [] { zoomToPreset(2.0f); }, CommandItem{{}, CommandHint{kZoom50Hint}});
    add(42084, [] { zoomToPreset(4.0f); }, CommandItem{{}, CommandHint{kZoom100Hint}});
    add(42085, [] { zoomToPreset(8.0f); }, CommandItem{{}, CommandHint{kZoom200Hint}});
    add(42082, [] { zoomToFitCommand(); }, CommandItem{{}, CommandHint{kZoomToFitHint}});
    add(42074, [] { zoomByFactor(0.75); });
    add(42075, [] { zoomByFactor(4.0 / 3.0); });
    // Edit > Undo and Redo of the track document; nothing while a file is
    // being opened or audio or MIDI input runs.
    add(
        57643, [] {
            if (!isAudioInputBusy()) undoEdit();
        },
        CommandItem{[] { return canUndo() && waveIdle(); }});
    add(
        57644, [] {
            if (!isAudioInputBusy()) redoEdit();
        },
        CommandItem{[] { return canRedo() && waveIdle(); }});
    return registered;
}

// The wave view hears the track document: its window opens for the tracks
// the document got (on the user-interface thread, waiting for it from an
// analysis thread), and the view mode and note display style asked for are set.
class WaveViewDocumentObserver : public TrackDocumentObserver {
public:
    // Makes the window (filled by the composition).
    std::function<void()> createWindows;

    void waveViewsNeeded() override {
        if (!createWindows) return;
        if (uiBridge().isUiThread()) createWindows();
        else uiBridge().runAndWait(createWindows);
    }
    // Recognition ran again: the view starts 32 pixels before the first
    // block with peaks.
    void recognitionRerunFrom(std::uint32_t block) override {
        onUiThread([block] { scrollBlockToLeftEdge(block, 32); });
    }
    void viewModeChosen(int mode) override { setViewMode(static_cast<std::uint32_t>(mode), false); }
    void noteStyleChosen(int style) override { setNoteDisplayStyle(static_cast<std::uint32_t>(style), false); }
};

void fillViewSlots(RenderState& rs) {
    // The engine's analysis set-up: the note style, the time scale and the
    // displayed frequency ranges.
    FTAnalysisViewHooks& ft = ftAnalysisViewHooks();
    ft.setHorizontalZoomFactor = [](double factor) { waveViewLayout().timeScale = static_cast<float>(factor); };
    ft.setDisplayFrequencyRanges = [](float low1, float high1, float low2, float high2) {
        WaveViewLayout& l = waveViewLayout();
        l.displayLowHz = static_cast<int>(low1);
        l.displayHighHz = static_cast<int>(high1);
        l.spectrumLowHz = low2;
        l.spectrumHighHz = high2;
    };

    // The group display's geometry of the view.
    GroupViewServices& g = groupViewServices();
    g.windowTopMargin = [] { return waveViewLayout().pitchPaneTopMargin; };
    g.windowVerticalScroll = [] { return waveViewLayout().pitchScrollPos; };
    g.mouseY = [] { return waveViewLayout().mouseY; };
    g.blockAtViewX = blockAtViewX;
    g.blockToViewX = blockToViewX;

    // The selection, read by the recognition, MIDI export and time editing.
    noteRecognitionHooks().resetViewSelection = [] { onUiThread(resetViewSelectionState); };
    TracksMidiServices& midi = tracksMidiServices();
    midi.isNoteEntrySelected = [](std::uint32_t track, std::uint32_t note, int entry) {
        return isNoteEntrySelected(track, static_cast<std::int32_t>(note), entry);
    };

    TimeEditServices& te = timeEditServices();
    te.getEditTimeRange = [](double& start, double& end) { return getEditTimeRange(start, end); };
    te.isEntrySelected = [](std::uint32_t note, int entry) {
        return isNoteEntryTakenWithTime(static_cast<std::int32_t>(note), entry);
    };
    te.selectNoteChord = [](std::uint32_t note) {
        selectNoteChord(currentTrackRecord(), static_cast<std::int32_t>(note));
    };
    te.setTimeSelection = [](double start, double end) { setTimeSelection(start, end); };
    te.showSelection = [] {
        scrollTimeIntoView(false, selectionStartTime(false), selectionEndTime());
        if (WaveViewPort* port = waveViewPort()) port->invalidate();
    };
    te.updateHasLoudnessFlags = updateHasLoudnessFlags;
    te.zoomToFitIfEnabled = zoomToFitIfEnabled;

    // The track document's reset of the view.
    TrackDocumentServices& doc = trackDocumentServices();
    doc.clearSelection = [] { onUiThread([] { clearNoteSelection(); }); };
    doc.resetWaveViewValues = [] {
        onUiThread([] {
            resetWavePaintState();
            resetWaveViewPointerState();
        });
    };
    doc.resetWaveViewScroll = [] {
        storeHorzScrollPos(0);
        storeTrackRowsScrollPos(0);
        waveViewLayout().pitchScrollPos = 0;
        if (!waveViewExists()) return;
        updateHorzScrollRange();
        updateWaveViewCaption();
    };
    doc.closeDocumentWindows = [](bool closeScoreWindow) {
        bool closed = true;
        closeWindows(closeScoreWindow, closed);
        return closed;
    };

    // The project file: the view's values and its window (its view mode and
    // the window come with the view's document observer).
    static WaveViewDocumentObserver observer;
    observer.createWindows = [&rs] { createWaveViewWindows(rs); };
    trackDocumentObservers().add(observer);
    ProjectFileServices& p = projectFileServices();
    p.documentSavedChanged = [](bool) { updateWaveViewCaption(); };
    p.updateScrollRange = updateHorzScrollRange;
    // The document's title and the default names of the MIDI saves.
    p.setDocumentTitles = [](const std::string& title) {
        trackDocumentFile().documentTitle = title;
        TrackMidiExportState& midiSaves = trackMidiExportState();
        midiSaves.scoreMidiTitle = midiSaves.performanceMidiTitle = midiSaves.vivisonicMidiTitle = title;
        updateWaveViewCaption();
    };
    p.applyScrollAndZoom = [](const ProjectViewState& stored) {
        // A stored zoom outside the view's limits is taken to the nearest.
        storeHorizontalZoom(std::clamp(stored.horizontalZoom, kMinHorizontalZoom, kMaxHorizontalZoom));
        storeHorzScrollPos(std::max(0, stored.horizontalScroll));
        storeTrackRowsScrollPos(std::max(0, stored.trackRowsScroll));
        updateHorzScrollRange();
        updateVertScrollBars(false);
        updateWaveViewCaption();
        if (WaveViewPort* port = waveViewPort()) port->invalidate();
    };
    p.scrollToTrackPitch = [] { scrollToTrackPitch(timeAxisStart() + horzScrollPos(), true); };

    // Recording.
    RecordingServices& rec = recordingServices();
    rec.collapseTimeSelection = collapseTimeSelection;
    rec.timeSelection = [](double& start, double& end) {
        const TimeSelection& ts = editorState().timeSelection;
        start = ts.start;
        end = ts.end;
        return ts.active;
    };
    rec.punchInTime = [] {
        const auto& toTime = waveViewPlaybackServices().barPositionToTime;
        const double bar = selectionStartBar();
        return toTime ? toTime(bar) : bar;
    };
    rec.updateWaveViewCursor = updateWaveViewCursor;
    rec.refreshViewAfterInput = [] {
        // The level strip above the pitch axis shows the new wave, and the
        // original recording can be played.
        buildWaveLevelEnvelope();
        // The strip moves the pitch pane's scroll bar below it.
        updateVertScrollBars(false);
        refreshHoverAtPointer();
        zoomToFitIfEnabled();
        updateWaveViewCursor();
    };

    // Playback.
    TrackPlaybackServices& tp = trackPlaybackServices();
    tp.viewMode = [] { return static_cast<int>(viewModeValue()); };
    tp.timeSelection = [] {
        const TimeSelection& ts = editorState().timeSelection;
        return ViewTimeSelection{ts.start, ts.end, ts.active};
    };
    tp.timeRangeMarker = [] { return editorState().timeSelection.rangeMode; };
    tp.selectedNoteRange = [](std::uint32_t& low, std::uint32_t& high) {
        std::int32_t lo = 0, hi = 0;
        getSelectedNoteRange(lo, hi);
        low = static_cast<std::uint32_t>(lo);
        high = static_cast<std::uint32_t>(hi);
        return !editorState().noteSelection.empty();
    };
    tp.selectionEndTime = [] { return static_cast<double>(selectionEndTime()); };
    tp.selectionEndBar = [] { return static_cast<double>(selectionEndBar()); };
    tp.viewAnimation = [] {
        return editorState().viewAnimation.style.target == 2 ? kViewChangeToAudioStyle : 0;
    };

    WaveViewPlaybackServices& vp = waveViewPlaybackServices();
    vp.waveViewExists = [] { return waveViewExists(); };
    vp.waveViewFrameExists = [] { return waveViewWindow() != nullptr; };
    vp.invalidateWaveView = [] {
        if (WaveViewPort* port = waveViewPort()) port->invalidate();
    };
    vp.scrollTimeIntoView = [](bool pageMode, double seconds, double endSeconds) {
        scrollTimeIntoView(pageMode, seconds, endSeconds);
    };
    vp.selectionStartTime = [] { return static_cast<double>(selectionStartTime(false)); };
    // The view's button strip: play, stop and record of the track, play and
    // stop of the score preview, play and stop of the original audio.
    vp.buttons = [] {
        static std::vector<ViewBarButton> strip = {
            {42231, 0, kPlayIdleIcon}, {42244, 0, 181}, {42234, 0, 194}, {42028, 1, kPlayIdleIcon},
            {42244, 1, 181},           {42233, 2, kPlayIdleIcon}, {42244, 2, 181},
        };
        return std::span<ViewBarButton>(strip);
    };

    // The main frame's menu states of the wave view.
    FrameServices& f = frameServices();
    f.selectedNoteCount = selectedNoteCount;

    // Repaints asked for by the analysis threads, and the view's input.
    WaveFeedServices& feed = waveFeedServices();
    feed.refreshWaveView = [] { uiBridge().requestRepaint(RepaintTarget::WaveView); };
    if (auto* qt = dynamic_cast<QtUiBridge*>(&uiBridge()))
        qt->setRepaintHandler(RepaintTarget::WaveView, invalidateWaveViewForRepaint);
    waveViewInputServices().dispatchKey = [&rs](int code) { return dispatchKeyToFocusedPane(rs, KeyTarget::WaveView, code); };
}

}  // namespace

WaveViewWindow* waveViewWindow() { return view && !view->isClosing() ? view.data() : nullptr; }

int createWaveViewWindows(RenderState& rs) {
    MainFrame* frame = host.data();
    if (!frame) return 0;
    if (WaveViewWindow* existing = waveViewWindow()) {
        QMdiSubWindow* sub = subWindowOf(existing);
        if (!sub || sub->isVisible()) {
            if (!frame->isVisible()) return 0;
            if (sub) {
                frame->mdiArea()->setActiveSubWindow(sub);
                sub->show();
            }
            existing->show();
            updateVertScrollBars(false);
            existing->update();
            existing->canvas()->update();
            return 0;
        }
        // A hidden window is made again.
        existing->canvas()->detach();
        delete sub;
    }
    WaveViewWindowHooks hooks;
    hooks.sendCommand = [](int id) { return host && host->sendCommand(id); };
    hooks.askToSave = askToSave;
    // Saved as the window closes: a created score open beside it may go first.
    hooks.saveAsClosing = [] { return host && host->sendCommand(42002, kSaveAsDocumentCloses); };
    hooks.activate = [] {
        if (host) host->activateDocumentWindow(DocumentKind::Wave);
    };
    hooks.engraviaInstalled = findEngraviaProgram() != 0;
    hooks.fretlabInstalled = findFretlabProgram() != 0;
    auto* window = new WaveViewWindow(rs, hooks);
    view = window;
    QMdiSubWindow* sub = frame->addDocumentWindow(window, DocumentKind::Wave);
    sub->setObjectName(QStringLiteral("WaveviewFrame"));
    // Restored, it keeps room for the view's panes.
    frame->showDocumentWindowMaximised(sub);
    window->setPlaced();
    updateHorzScrollRange();
    updateWaveViewCaption();
    if (frame->isVisible()) window->canvas()->setFocus();
    updateVertScrollBars(false);
    // A new window shows the staff of the track's instrument, or its notes.
    scrollToTrackPitch(timeAxisStart() + horzScrollPos(), false);
    setNoteDisplayStyle(noteDisplayStyleValue(), true);
    setPitchLayout(pitchLayoutValue(), true);
    setViewMode(viewModeValue(), true);
    return 1;
}

void installNoteFilterServices() {
    rhythmServices().isNoteValid = [](std::uint32_t, const NoteRecord& note) { return isNoteValid(note); };
    tracksMidiServices().isNoteValid = [](std::uint32_t track, std::uint32_t note) {
        if (track >= kMaxTracks || note >= trackRecord(track).noteCount) return false;
        return isNoteValid(trackRecord(track).notes[note]);
    };
}

void installWaveViewServices(MainFrame& frame, RenderState& rs) {
    host = &frame;
    fillViewSlots(rs);
    const auto registered = registerViewCommands();
    QObject::connect(&frame, &QObject::destroyed, [registered] {
        for (const auto& [id, window] : registered) commandMap().remove(id, window);
        if (auto* qt = dynamic_cast<QtUiBridge*>(&uiBridge())) qt->setRepaintHandler(RepaintTarget::WaveView, nullptr);
    });
}

}  // namespace cx
