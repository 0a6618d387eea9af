#include "app/service_wiring.h"

namespace cx {

namespace {

// Owners that are not built yet. Each fills its slots in the composition
// when it is built, and takes them off this list.
constexpr std::string_view kTrackEditorCommands = "the track editor: note, volume, timing, track, bar and barline commands, MIDI save";
constexpr std::string_view kTrackEditorMouse = "the track editor: mouse, drag tools and keys";
constexpr std::string_view kScoreEditor = "the score editor: keypad input, clicks, placing by click and drags";
constexpr std::string_view kScoreDialogs = "the score dialogs and performance mode";
constexpr std::string_view kInputAssistant = "the Input Assistant: tray icon, plug-in and driver session";
constexpr std::string_view kRecordingDialogs = "the recording and recognition dialogs and the instrument windows";
constexpr std::string_view kPageStaffRecords = "the staff-row records of read pages with their staff keys";

const std::vector<UnfilledServiceSlot> kUnbuilt = {
    {"ButtonBarServices.openRecognitionOptions", kRecordingDialogs},
    {"ButtonBarServices.openRecorderDialog", kRecordingDialogs},
    {"FrameServices.closeMainWindowToTray", kInputAssistant},
    {"FrameServices.minimiseWindowToTray", kInputAssistant},
    {"FrameServices.startMidiInputMode", kInputAssistant},
    {"FrameServices.trackClipboardHasNotes", kTrackEditorCommands},
    {"GroupPipelineHooks.extendVstBarlinesForNote", kInputAssistant},
    {"HarmonicGroupHooks.trainingFilter", kRecordingDialogs},
    {"KeypadServices.applyKeypadButtonToSelection", kScoreEditor},
    {"LiveMidiServices.showTrayBalloon", kInputAssistant},
    {"MidiFileReaderServices.createTrack", kTrackEditorCommands},
    {"MidiFileReaderServices.propagateBarlines", kTrackEditorCommands},
    {"MidiFileReaderServices.selectTrack", kTrackEditorCommands},
    {"NoteRecognitionHooks.setTrackInstrument", kTrackEditorCommands},
    {"PointerDispatchServices.handleScoreClick", kScoreEditor},
    {"PointerDispatchServices.openPreferencesFromMeter", kScoreDialogs},
    {"PointerDispatchServices.startPaneAutoScroll", kScoreEditor},
    {"PointerDispatchServices.stopPaneAutoScroll", kScoreEditor},
    {"PointerDispatchServices.trainingWindowClick", kRecordingDialogs},
    {"PointerDispatchServices.waveViewMouseDown", kTrackEditorMouse},
    {"PressHoldServices.clearScoreViewDragFlags", kScoreEditor},
    {"PressHoldServices.clearWaveViewDragFlags", kTrackEditorMouse},
    {"PressHoldServices.stopScoreDragScroll", kScoreEditor},
    {"ProjectFileServices.recomputeEntryEnvelopes", kTrackEditorCommands},
    {"ProjectFileServices.recomputeNoteLoudness", kTrackEditorCommands},
    {"RecordingServices.clearPendingNotePick", kTrackEditorMouse},
    {"RecordingServices.removeTrack", kTrackEditorCommands},
    {"RecordingServices.updateTrayState", kInputAssistant},
    {"RhythmServices.applyPluginBarlineEvents", kInputAssistant},
    {"ScoreEditorServices.cancelSymbolDrag", kScoreEditor},
    {"ScoreEditorServices.fitPerformancePage", kScoreDialogs},
    {"ScoreEditorServices.leavePerformanceMode", kScoreDialogs},
    {"ScoreEditorServices.openScoreDialog", kScoreDialogs},
    {"ScoreEditorServices.stepSystemGroup", kScoreDialogs},
    {"ScoreViewServices.editedText", kScoreDialogs},
    {"ScoreViewServices.isCurrentStaffListEntry", kScoreDialogs},
    {"ScoreViewServices.performanceMode", kScoreDialogs},
    {"ScoreViewServices.staffRowCount", kPageStaffRecords},
    {"ScoreViewServices.staffRowInfo", kPageStaffRecords},
    {"ScoreViewServices.staffRowY", kPageStaffRecords},
    {"TimeEditServices.propagateBarlines", kTrackEditorCommands},
    {"TimeEditServices.propagateBarlinesFromTime", kTrackEditorCommands},
    {"TimeEditServices.removeSelectedEntries", kTrackEditorCommands},
    {"TrackAudioModuleServices.startInputAssistant", kInputAssistant},
    {"TrackAudioModuleServices.stopInputForShutdown", kInputAssistant},
    {"TrackPlaybackServices.groupSelectionMode", kTrackEditorCommands},
    {"TrackPlaybackServices.hoverNote", kTrackEditorMouse},
    {"TrayServices.showTrayIcon", kInputAssistant},
    {"TrayServices.toggleTrayMainWindow", kInputAssistant},
    {"VstSessionServices.beginVstSession", kInputAssistant},
    {"VstSessionServices.endVstSession", kInputAssistant},
    {"VstSessionServices.finishVstNotes", kInputAssistant},
    {"VstSessionServices.trayVstConnect", kInputAssistant},
    {"VstSessionServices.trayVstDisconnect", kInputAssistant},
    {"VstSessionServices.vstAudioDataWritten", kInputAssistant},
    {"WaveFeedServices.newTrackFlow", kTrackEditorCommands},
    {"WaveFeedServices.pluginBytesWritten", kInputAssistant},
    {"WaveFeedServices.writeNotesForPlugin", kInputAssistant},
    {"WaveViewInputServices.hoverCursor", kTrackEditorMouse},
    {"WaveViewInputServices.hoverItem", kTrackEditorMouse},
    {"WaveViewInputServices.keyCommand", kTrackEditorMouse},
    {"WaveViewInputServices.mouseMove", kTrackEditorMouse},
    {"WaveViewPlaybackServices.refreshHover", kTrackEditorMouse},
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
    {"ScoreViewServices.pageRecordView", "empty: the page store's layout of the current page answers; tests put their own record in its place"},
    {"ScoreViewServices.shadeUnhighlightedMusic", "empty: the \"Shade unhighlighted music\" setting answers; the hook answers in its place when set"},
    {"TrackDocumentServices.freeViewFTBuffers", "empty: the wave view keeps no frequency-table display buffers (its spectrum view draws the notes' pitch traces)"},
};

}  // namespace

const std::vector<UnfilledServiceSlot>& unbuiltServiceSlots() { return kUnbuilt; }

const std::vector<UnfilledServiceSlot>& emptyByDesignServiceSlots() { return kEmptyByDesign; }

}  // namespace cx
