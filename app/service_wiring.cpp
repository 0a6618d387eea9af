#include "app/service_wiring.h"

namespace cx {

namespace {

// Owners that are not built yet. Each fills its slots in the composition
// when it is built, and takes them off this list.
constexpr std::string_view kWaveViewPitchPane = "the wave view: pitch pane, candidate dots and status strip";
constexpr std::string_view kWaveViewTrackPane = "the wave view: track pane and recording meter";
constexpr std::string_view kTrackEditorModel = "the track editor: undo ring, notes and chord entries, note order, bars and tempo";
constexpr std::string_view kTrackEditorCommands = "the track editor: note, volume, timing, track, bar and barline commands, MIDI save";
constexpr std::string_view kTrackEditorMouse = "the track editor: mouse, drag tools and keys";
constexpr std::string_view kScoreEditor = "the score editor: editing core, symbols and keys";
constexpr std::string_view kScoreDialogs = "the score dialogs and performance mode";
constexpr std::string_view kButtonBars = "the button bars and the note-entry keypad";
constexpr std::string_view kScannedPages = "scanned pages and page images";
constexpr std::string_view kInputAssistant = "the Input Assistant: tray icon, plug-in and driver session";
constexpr std::string_view kLiveMidi = "live MIDI input and MIDI-device recording";
constexpr std::string_view kRecordingDialogs = "the recording and recognition dialogs and the instrument windows";

const std::vector<UnfilledServiceSlot> kUnbuilt = {
    {"FrameServices.canRedo", kTrackEditorModel},
    {"FrameServices.canRedoPageImageEdit", kScannedPages},
    {"FrameServices.canUndo", kTrackEditorModel},
    {"FrameServices.canUndoPageImageEdit", kScannedPages},
    {"FrameServices.closeMainWindowToTray", kInputAssistant},
    {"FrameServices.minimiseWindowToTray", kInputAssistant},
    {"FrameServices.pageBusy", kScannedPages},
    {"FrameServices.pageImageName", kScannedPages},
    {"FrameServices.pageSelectionExists", kScannedPages},
    {"FrameServices.recordPageImageName", kScannedPages},
    {"FrameServices.savePageImageBitmap", kScannedPages},
    {"FrameServices.showKeypad", kButtonBars},
    {"FrameServices.startMidiInputMode", kInputAssistant},
    {"FrameServices.trackClipboardHasNotes", kTrackEditorCommands},
    {"GroupPipelineHooks.extendVstBarlinesForNote", kInputAssistant},
    {"GroupPipelineHooks.scheduleLiveNoteEcho", kLiveMidi},
    {"GroupPipelineHooks.sortTrackNotes", kTrackEditorModel},
    {"GroupViewServices.bandMode", kWaveViewPitchPane},
    {"HarmonicGroupHooks.trainingFilter", kRecordingDialogs},
    {"MidiFileReaderServices.createTrack", kTrackEditorCommands},
    {"MidiFileReaderServices.propagateBarlines", kTrackEditorCommands},
    {"MidiFileReaderServices.selectTrack", kTrackEditorCommands},
    {"MidiFileReaderServices.sortTrackNotes", kTrackEditorModel},
    {"NoteRecognitionHooks.setTrackInstrument", kTrackEditorCommands},
    {"OpenDispatchServices.scannedPageWindowExists", kScannedPages},
    {"PointerDispatchServices.applyPageImageZoom", kScannedPages},
    {"PointerDispatchServices.clearBarButtonHover", kButtonBars},
    {"PointerDispatchServices.handleScoreClick", kScoreEditor},
    {"PointerDispatchServices.openPreferencesFromMeter", kScoreDialogs},
    {"PointerDispatchServices.pageImageShown", kScannedPages},
    {"PointerDispatchServices.pageImageSize", kScannedPages},
    {"PointerDispatchServices.refreshPageView", kScannedPages},
    {"PointerDispatchServices.startPaneAutoScroll", kScoreEditor},
    {"PointerDispatchServices.stopPaneAutoScroll", kScoreEditor},
    {"PointerDispatchServices.trainingWindowClick", kRecordingDialogs},
    {"PointerDispatchServices.waveViewMouseDown", kTrackEditorMouse},
    {"PointerTrackingServices.pageImageName", kScannedPages},
    {"PressHoldServices.clearScoreViewDragFlags", kScoreEditor},
    {"PressHoldServices.clearWaveViewDragFlags", kTrackEditorMouse},
    {"PressHoldServices.stopScoreDragScroll", kScoreEditor},
    {"ProjectFileServices.clearUndoSavedMark", kTrackEditorModel},
    {"ProjectFileServices.createEntryEnvelope", kTrackEditorModel},
    {"ProjectFileServices.findEnvelopeById", kTrackEditorModel},
    {"ProjectFileServices.harmonicGroupId", kTrackEditorModel},
    {"ProjectFileServices.recomputeEntryEnvelopes", kTrackEditorCommands},
    {"ProjectFileServices.recomputeNoteLoudness", kTrackEditorCommands},
    {"ProjectFileServices.setEntryAmplitudeAt", kTrackEditorModel},
    {"ProjectFileServices.setEntryLevelAt", kTrackEditorModel},
    {"ProjectFileServices.setEntryLoudnessAt", kTrackEditorModel},
    {"RecordingServices.clearPendingNotePick", kTrackEditorMouse},
    {"RecordingServices.hideRecordingMeter", kWaveViewTrackPane},
    {"RecordingServices.invalidateRecordingMeter", kWaveViewTrackPane},
    {"RecordingServices.midiPollingThreadRunning", kLiveMidi},
    {"RecordingServices.removeTrack", kTrackEditorCommands},
    {"RecordingServices.showRecordingMeter", kWaveViewTrackPane},
    {"RecordingServices.startMidiDeviceRecording", kLiveMidi},
    {"RecordingServices.stopMidiDeviceCountIn", kLiveMidi},
    {"RecordingServices.stopMidiDeviceRecording", kLiveMidi},
    {"RecordingServices.updateTrayState", kInputAssistant},
    {"RhythmServices.applyPluginBarlineEvents", kInputAssistant},
    {"RhythmServices.liveNoteQueuePush", kLiveMidi},
    {"RhythmServices.sortTrackNotes", kTrackEditorModel},
    {"ScorePlaybackServices.scoreKeyCommand", kScoreEditor},
    {"ScoreViewServices.currentPageIsScanned", kScannedPages},
    {"ScoreViewServices.drawScoreButtonStrip", kButtonBars},
    {"ScoreViewServices.editedText", kScoreDialogs},
    {"ScoreViewServices.highlightPageRegion", kScannedPages},
    {"ScoreViewServices.isCurrentStaffListEntry", kScoreDialogs},
    {"ScoreViewServices.pageRecordView", kScannedPages},
    {"ScoreViewServices.performanceMode", kScoreDialogs},
    {"ScoreViewServices.staffRowCount", kScannedPages},
    {"ScoreViewServices.staffRowInfo", kScannedPages},
    {"ScoreViewServices.staffRowY", kScannedPages},
    {"TemplatePlacementServices.invalidatePageImagePane", kScannedPages},
    {"TimeEditServices.clampSongStart", kTrackEditorModel},
    {"TimeEditServices.copyEntryHarmonicRefs", kTrackEditorModel},
    {"TimeEditServices.createEntryEnvelope", kTrackEditorModel},
    {"TimeEditServices.fillEntryEnvelope", kTrackEditorModel},
    {"TimeEditServices.propagateBarlines", kTrackEditorCommands},
    {"TimeEditServices.propagateBarlinesFromTime", kTrackEditorCommands},
    {"TimeEditServices.removeSelectedEntries", kTrackEditorCommands},
    {"TrackAudioModuleServices.enumerateMidiInputDevices", kLiveMidi},
    {"TrackAudioModuleServices.startInputAssistant", kInputAssistant},
    {"TrackAudioModuleServices.stopInputForShutdown", kInputAssistant},
    {"TrackDocumentServices.freeViewFTBuffers", kWaveViewPitchPane},
    {"TrackDocumentServices.resetUndoRing", kTrackEditorModel},
    {"TrackPlaybackServices.barIndexAtTime", kTrackEditorModel},
    {"TrackPlaybackServices.beatFractionAtTime", kTrackEditorModel},
    {"TrackPlaybackServices.groupSelectionMode", kWaveViewPitchPane},
    {"TrackPlaybackServices.hoverNote", kTrackEditorMouse},
    {"TracksMidiServices.entryOuterBlockRange", kTrackEditorModel},
    {"TracksMidiServices.songTempoBpm", kTrackEditorModel},
    {"TrayServices.showTrayIcon", kInputAssistant},
    {"TrayServices.toggleTrayMainWindow", kInputAssistant},
    {"VstSessionServices.beginVstSession", kInputAssistant},
    {"VstSessionServices.endVstSession", kInputAssistant},
    {"VstSessionServices.finishVstNotes", kInputAssistant},
    {"VstSessionServices.trayVstConnect", kInputAssistant},
    {"VstSessionServices.trayVstDisconnect", kInputAssistant},
    {"VstSessionServices.vstAudioDataWritten", kInputAssistant},
    {"WaveFeedServices.markDocumentChanged", kTrackEditorModel},
    {"WaveFeedServices.newTrackFlow", kTrackEditorCommands},
    {"WaveFeedServices.pluginBytesWritten", kInputAssistant},
    {"WaveFeedServices.saveUndoStep", kTrackEditorModel},
    {"WaveFeedServices.writeNotesForPlugin", kInputAssistant},
    {"WaveViewInputServices.hoverCursor", kTrackEditorMouse},
    {"WaveViewInputServices.hoverItem", kTrackEditorMouse},
    {"WaveViewInputServices.keyCommand", kTrackEditorMouse},
    {"WaveViewInputServices.mouseMove", kTrackEditorMouse},
    {"WaveViewPlaybackServices.barPositionToTime", kTrackEditorModel},
    {"WaveViewPlaybackServices.refreshHover", kTrackEditorMouse},
    {"WaveViewPlaybackServices.timeSelectionStartBar", kTrackEditorModel},
    {"WaveViewPlaybackServices.timeToBarPosition", kTrackEditorModel},
    {"WindowPaintState.painters.outImage.drawImage", kScannedPages},
    {"WindowPaintState.painters.outImage.imageAvailable", kScannedPages},
    {"WindowPaintState.painters.outImage.imageLoading", kScannedPages},
    {"WindowPaintState.painters.outImage.pageHasImage", kScannedPages},
    {"WindowPaintState.painters.paintPageImage", kScannedPages},
    {"WindowPaintState.painters.paintPageImageDib", kScannedPages},
    {"WindowPaintState.painters.paintRecordingMeter", kWaveViewTrackPane},
    {"WindowPaintState.painters.paintTrainingWindow", kRecordingDialogs},
};

const std::vector<UnfilledServiceSlot> kEmptyByDesign = {
    {"FrameServices.isAudioInputBusy", "empty: the track document's own predicate answers; tests put their own in its place"},
    {"FrameServices.isOpeningAudio", "empty: the track document's own predicate answers; tests put their own in its place"},
    {"FrameServices.isRecordingAudio", "empty: the track document's own predicate answers; tests put their own in its place"},
    {"OpenDispatchServices.openDocument", "empty: documents open by their kind; tests put their own opener in its place"},
    {"PageStoreState.calendarSeconds", "empty: the program's clock is read; tests inject their own clock"},
    {"PageStoreState.processMilliseconds", "empty: the program's clock is read; tests inject their own clock"},
    {"RhythmState.clockCs", "empty: the program's clock is read; tests inject their own clock"},
    {"ScoreViewServices.shadeUnhighlightedMusic", "empty: the \"Shade unhighlighted music\" setting answers; the hook answers in its place when set"},
};

}  // namespace

const std::vector<UnfilledServiceSlot>& unbuiltServiceSlots() { return kUnbuilt; }

const std::vector<UnfilledServiceSlot>& emptyByDesignServiceSlots() { return kEmptyByDesign; }

}  // namespace cx
