/*
 * Loads and saves the module's settings, starts and shuts down the track and audio parts, and
 * redoes note recognition for the current track. The settings pass between two sections of the
 * settings store and several shared state objects: the module's own statics, the document, its
 * timing, the view state and the input modes. Start-up corrects device numbers taken from those
 * settings, so the general section has to be loaded first for the correction to matter.
 * Neighbouring subsystems are reached through a table of optional functions, and the order in
 * which start-up and shutdown call them is part of the contract.
 */
#include "trackdoc/track_audio_module.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <system_error>

#include "Unicode/Utils/text_codec.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/debug_stream.h"
#include "trackdoc/time_editing.h"
#include "common/settings_store.h"
#include "common/string_table.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/document_services.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {

namespace {

constexpr int kCompositionsFolder = 10481;

TrackAudioSettings settings;
SaveOptions options;
TrackAudioModuleServices moduleServices;

// Truncates towards zero rather than rounding, so 1.2345 seconds is stored as 1234. This is the
// counterpart of the division by 1000.0 in loadGeneralSettings.
std::int32_t secondsToMilliseconds(double seconds) { return static_cast<std::int32_t>(std::trunc(seconds * 1000.0)); }

// An empty save folder becomes "Cantorixon Compositions" in the documents
// folder, created when missing.
void settleSaveDirectory(std::string& folder) {
    if (!folder.empty()) return;
    const auto documents = getDocumentsFolder();
    // Without a documents folder the save folder stays empty, and the next load tries again.
    if (!documents) return;
    const auto path = *documents / loadResString(kCompositionsFolder);
    std::error_code ec;
    // Errors go into ec instead of being thrown, so a folder that cannot be created does not stop
    // the settings from loading; the path is set either way.
    if (!std::filesystem::is_directory(path, ec)) std::filesystem::create_directories(path, ec);
    folder = path.string() + "/";
}

// Stores the name in the document's fixed UTF-16 array. The whole array is zeroed first and at
// most kInstrumentNameLength - 1 units are copied, so a long name is cut and a terminator always
// remains.
void setDefaultInstrument(const std::string& name) {
    const std::u16string wide = utf8ToUtf16(name);
    char16_t* target = trackDocument().defaultInstrumentName;
    std::fill(target, target + kInstrumentNameLength, u'\0');
    std::copy_n(wide.begin(), std::min<std::size_t>(wide.size(), kInstrumentNameLength - 1), target);
}

// The search for the terminator stops at the end of the array, so even a completely filled array
// is read within its bounds.
std::string defaultInstrument() {
    const char16_t* name = trackDocument().defaultInstrumentName;
    const auto length = std::find(name, name + kInstrumentNameLength, u'\0') - name;
    return utf16ToUtf8(std::u16string_view(name, static_cast<std::size_t>(length)));
}

// Opens a section; on failure the quit flag is set and null returned.
RegistryKey* openSection(const char* section) {
    RegistryKey* key = openSettingsKey(section, true);
    if (!key) setQuitFlag(0);
    return key;
}

// The function that opens a section is called here without a section name. Each load and save that
// obtained a key ends with this call, and the key is not used afterwards.
void closeSection() { openSettingsKey(nullptr, true); }

// The document's value of a DWORD that the store holds as a byte.
std::uint8_t asByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Clears the document's file bookkeeping when the document is emptied.
void clearDocumentPath() {
    // startTrackAudio calls this directly and also installs it as the document's clearDocumentPath
    // service when no other is set.
    TrackDocumentFile& file = trackDocumentFile();
    file.documentPath.clear();
    file.documentTitle.clear();
    file.origin = TrackDocumentOrigin::None;
}

}  // namespace

TrackAudioSettings& trackAudioSettings() { return settings; }
SaveOptions& saveOptions() { return options; }

// Assigning fresh objects brings back the member initialisers of both structures; the settings
// store is not touched.
void resetTrackAudioSettings() {
    settings = TrackAudioSettings{};
    options = SaveOptions{};
}

TrackAudioModuleServices& trackAudioModuleServices() { return moduleServices; }
// Empties every entry, after which start-up and shutdown skip the subsystems' steps.
void resetTrackAudioModuleServices() { moduleServices = TrackAudioModuleServices{}; }

void loadGeneralSettings() {
    RegistryKey* key = openSection(kGeneralSettingsSection);
    if (!key) return;
    TrackAudioSettings& s = settings;
    DocumentTiming& timing = documentTiming();
    // The store holds whole milliseconds and the program works in seconds: the default of 2000
    // becomes 2.0, the same as the member initialiser.
    s.midiDriverLatency = readSettingDword(*key, "CX MIDI driver latency", 2000) / 1000.0;
    s.vstPluginLatency = readSettingDword(*key, "CX VST plugin latency", 2000) / 1000.0;
    s.vstRhythmAnalysis = readSettingBool(*key, "CX VST Rhythm Analysis", false);
    s.drawSmoothLines = readSettingBool(*key, "CX Draw smooth lines", true);
    s.drawTransparencies = readSettingBool(*key, "CX Draw transparencies", true);
    s.drawGradients = readSettingBool(*key, "CX Draw gradients", true);
    s.recordingDevice = readSettingDword(*key, "CX Recording Device", 0);
    s.midiRecordingDevice = readSettingDword(*key, "CX MIDI Recording Device", 0);
    s.useMidiRecordingDevice = readSettingBool(*key, "CX Use MIDI Recording Device", false);
    trackDocument().metronomeState = readSettingDword(*key, "CX Metronome state", 1);
    timing.metronomeTempo = readSettingDword(*key, "CX Metronome tempo", 120);
    // A tempo that is too low is replaced, not raised to the limit: 29 becomes 120, while 30 is
    // kept.
    if (timing.metronomeTempo < 30) timing.metronomeTempo = 120;
    std::int32_t top = readSettingDword(*key, "CX Timesig Top", 4);
    std::int32_t bottom = readSettingDword(*key, "CX Timesig Bottom", 4);
    // Each half of the time signature is corrected on its own, so a stored 0/8 becomes 4/8.
    // Neither half can leave here as zero or negative.
    if (top < 1) top = 4;
    if (bottom < 1) bottom = 4;
    timing.timeSignature.numerator = top;
    timing.timeSignature.denominator = bottom;
    // Any value other than zero counts as 1, and the save below applies the same rule.
    timing.timeSignatureType = readSettingDword(*key, "CX Timesig Type", 0) != 0 ? 1 : 0;
    closeSection();
}

void saveGeneralSettings() {
    RegistryKey* key = openSection(kGeneralSettingsSection);
    if (!key) return;
    const TrackAudioSettings& s = settings;
    const DocumentTiming& timing = documentTiming();
    // The MIDI-driver latency is read only: the value read at start stays stored.
    writeSettingDword(*key, "CX VST plugin latency", secondsToMilliseconds(s.vstPluginLatency));
    writeSettingBool(*key, "CX VST Rhythm Analysis", s.vstRhythmAnalysis);
    writeSettingBool(*key, "CX Draw smooth lines", s.drawSmoothLines);
    writeSettingBool(*key, "CX Draw transparencies", s.drawTransparencies);
    writeSettingBool(*key, "CX Draw gradients", s.drawGradients);
    writeSettingDword(*key, "CX Recording Device", s.recordingDevice);
    writeSettingDword(*key, "CX MIDI Recording Device", s.midiRecordingDevice);
    writeSettingBool(*key, "CX Use MIDI Recording Device", s.useMidiRecordingDevice);
    writeSettingDword(*key, "CX Metronome state", trackDocument().metronomeState);
    writeSettingDword(*key, "CX Metronome tempo", timing.metronomeTempo);
    writeSettingDword(*key, "CX Timesig Top", timing.timeSignature.numerator);
    writeSettingDword(*key, "CX Timesig Bottom", timing.timeSignature.denominator);
    writeSettingDword(*key, "CX Timesig Type", timing.timeSignatureType != 0 ? 1 : 0);
    closeSection();
}

void loadGlobalSettings() {
    RegistryKey* key = openSection(kGlobalSettingsSection);
    if (!key) return;
    TrackAudioSettings& s = settings;
    ProjectViewState& view = projectViewState();
    InputAssistantState& modes = inputAssistantState();
    view.viewMode = readSettingDword(*key, "CX Note Mode", 4);
    // A mode above 8 is replaced by the default: 9 becomes 4, while 8 is kept.
    if (view.viewMode > 8) view.viewMode = 4;
    view.pitchLayout = readSettingDword(*key, "CX Scale Mode", 32);
    // The fallback here differs from the default above: a missing value gives 32, but a stored 33
    // gives 16.
    if (view.pitchLayout > 32) view.pitchLayout = 16;
    s.notePitchLayout = readSettingDword(*key, "CX Note Scale Mode", 16);
    s.meterWidth = readSettingDword(*key, "CX Meter width", 400);
    s.meterHeight = readSettingDword(*key, "CX Meter height", 256);
    s.meterXOffset = readSettingDword(*key, "CX Meter x-offset", 200);
    s.meterYOffset = readSettingDword(*key, "CX Meter y-offset", -78);
    // Only the low byte is kept, so a stored 258 is read as 2.
    s.meterAnchor = asByte(readSettingDword(*key, "CX Meter anchor", 2));
    // The name goes into the document, not into the module's settings, and saveGlobalSettings
    // takes it from there again.
    setDefaultInstrument(readSettingString(*key, "CX Default Instrument", "Piano"));
    s.showSpeedWarning = readSettingBool(*key, "Show CXSpeedWarning dialog", true);
    s.boostSpeed = readSettingBool(*key, "CX Boost speed", false);
    audioInputOptions().inputWaveQuality =
        static_cast<std::uint32_t>(readSettingDword(*key, "CX Input wave quality", 1));
    s.displayMeterWindow = readSettingBool(*key, "CX Display Meter Window", true);
    options.saveFileType = readSettingDword(*key, "CX Save Filter", 0);
    s.saveDirectory = readSettingString(*key, "CX Save Directory", "");
    // A folder chosen here becomes part of the settings, so the next save stores it and later
    // loads find it already filled in.
    settleSaveDirectory(s.saveDirectory);
    options.saveTiming = asByte(readSettingDword(*key, "CX Save Timing", 0));
    modes.midiDriverDisabled = readSettingBool(*key, "CX MIDI Driver Disabled", false);
    s.sameInstrumentAllTracks = readSettingBool(*key, "CX Same Instrument All Tracks", false);
    closeSection();
}

void saveGlobalSettings() {
    RegistryKey* key = openSection(kGlobalSettingsSection);
    if (!key) return;
    const TrackAudioSettings& s = settings;
    const ProjectViewState& view = projectViewState();
    const InputAssistantState& modes = inputAssistantState();
    // loadGlobalSettings does not read this key, nor the two "Active" keys written further down.
    writeSettingDword(*key, "CX Playback Mode", view.noteDisplayStyle);
    writeSettingDword(*key, "CX Note Mode", view.viewMode);
    writeSettingDword(*key, "CX Scale Mode", view.pitchLayout);
    writeSettingDword(*key, "CX Note Scale Mode", s.notePitchLayout);
    writeSettingDword(*key, "CX Meter width", s.meterWidth);
    writeSettingDword(*key, "CX Meter height", s.meterHeight);
    writeSettingDword(*key, "CX Meter x-offset", s.meterXOffset);
    writeSettingDword(*key, "CX Meter y-offset", s.meterYOffset);
    writeSettingDword(*key, "CX Meter anchor", s.meterAnchor);
    // Writes the name as the document holds it, so one that was cut on loading is stored in its
    // cut form.
    writeSettingString(*key, "CX Default Instrument", defaultInstrument());
    writeSettingBool(*key, "Show CXSpeedWarning dialog", s.showSpeedWarning);
    writeSettingBool(*key, "CX Boost speed", s.boostSpeed);
    writeSettingDword(*key, "CX Input wave quality", static_cast<std::int32_t>(audioInputOptions().inputWaveQuality));
    writeSettingBool(*key, "CX Display Meter Window", s.displayMeterWindow);
    writeSettingDword(*key, "CX Save Filter", options.saveFileType);
    writeSettingString(*key, "CX Save Directory", s.saveDirectory);
    writeSettingDword(*key, "CX Save Timing", options.saveTiming);
    writeSettingBool(*key, "CX MIDI Driver Active", modes.midiInputActive);
    writeSettingBool(*key, "CX MIDI Driver Disabled", modes.midiDriverDisabled);
    writeSettingBool(*key, "CX Application Active", modes.mainWindowOpen);
    writeSettingBool(*key, "CX Same Instrument All Tracks", s.sameInstrumentAllTracks);
    closeSection();
}

void startTrackAudio(bool keepDocument) {
    const TrackAudioModuleServices& m = moduleServices;
    TrackDocumentServices& document = trackDocumentServices();
    // A service installed earlier is kept. The default is put in place before newTrackDocument is
    // called below.
    if (!document.clearDocumentPath) document.clearDocumentPath = clearDocumentPath;
    if (m.clearEngineState) m.clearEngineState();
    if (m.loadInstrumentDefinitions) m.loadInstrumentDefinitions();
    // The document's file bookkeeping starts empty; a document recovered from
    // the crash backup keeps its temporary files.
    clearDocumentPath();
    if (!keepDocument) newTrackDocument(false, false);
    // Device numbers count from zero, so with two devices the number 2 is already out of range and
    // falls back to 0. This covers a device that was unplugged since the settings were saved.
    if (m.enumerateCaptureDevices && settings.recordingDevice >= m.enumerateCaptureDevices())
        settings.recordingDevice = 0;
    if (m.enumerateMidiInputDevices) {
        const int midiDevices = m.enumerateMidiInputDevices();
        if (settings.midiRecordingDevice >= midiDevices) settings.midiRecordingDevice = 0;
        // With no MIDI device the number 0 would still point at nothing, so recording from MIDI is
        // switched off as well.
        if (midiDevices == 0) settings.useMidiRecordingDevice = false;
    }
    // Negative numbers pass the comparisons above, and those are skipped when no enumerator is
    // installed, so both numbers are checked once more here.
    if (settings.recordingDevice < 0) settings.recordingDevice = 0;
    if (settings.midiRecordingDevice < 0) settings.midiRecordingDevice = 0;
    // The program's own MIDI port for the live note echo (none without a
    // MIDI system).
    createEchoPort();
    if (m.startInputAssistant) m.startInputAssistant();
    if (m.loadTrainingDatabase) m.loadTrainingDatabase();
    if (m.initialiseRhythmTemplates) m.initialiseRhythmTemplates();
}

void shutdownTrackAudio() {
    const TrackAudioModuleServices& m = moduleServices;
    // A capture is stopped before the devices are released and before the document it feeds is
    // emptied.
    if (inputAssistantState().midiInputActive && inputFeedState().captureActive && m.stopInputForShutdown)
        m.stopInputForShutdown();
    if (m.releaseInputDevices) m.releaseInputDevices();
    newTrackDocument(false, false);  // every track and temporary file goes
    resetTimeClipboard();            // and the notes copied with their envelopes
    if (m.freeInstrumentDefinitions) m.freeInstrumentDefinitions();
    if (m.saveAndFreeTrainingDatabase) m.saveAndFreeTrainingDatabase();
    // These two lines are written even when no function is installed. std::endl flushes the first
    // one before the work starts, so the log shows whether it was reached and whether it finished.
    debugStream() << "Destroying cached solutions" << std::endl;
    if (m.destroyCachedSolutions) m.destroyCachedSolutions();
    debugStream() << "Finished destroying cached solutions" << std::endl;
    deleteCrashBackup();
}

void rerunRecognition() {
    // Nothing to redo without a track, while input runs or without a wave format.
    const TrackDocumentState& d = trackDocument();
    if (d.trackCount == 0 || isInputRunning() || inputFeedState().currentWaveFormat.samplesPerSec == 0) return;
    // Valid only after the check above that there is at least one track.
    TrackRecord& t = currentTrackRecord();
    if (t.blockCount == 0) return;
    // Whether the track's block window was loaded.
    const bool hadWindow = t.windowData != nullptr;
    // The blocks come from the track's files; this program does not keep
    // a whole wave in memory to analyse afresh.
    if (!hadWindow && !loadFTBlockWindow(0, std::min(t.blockCount, ftFileState().ftWindowBlocks))) return;
    // Low-amplitude removal segments the notes again.
    const WaveFeedServices& feed = waveFeedServices();
    // A window loaded just now is recognised again only when analyseScore is on. When the
    // condition fails the notes stay as they are, but the views below are still updated.
    if (t.lowAmplitudeRemoval != 0 && (hadWindow || audioInputOptions().analyseScore)) {
        // The onset segmentation runs before the frames are reset and the notes recognised, and
        // only for monophonic recognition.
        if (audioInputOptions().monophonicRecognition && feed.segmentNotesByOnsets) feed.segmentNotesByOnsets(t, 0, 0);
        if (feed.resetHiresFrames) feed.resetHiresFrames(false);
        if (feed.recogniseNotes) feed.recogniseNotes(t, 0, 0);
    }
    // The wave view opens at the first block with peaks, and its scroll
    // range follows.
    trackDocumentObservers().notify(&TrackDocumentObserver::waveViewsNeeded);
    // The record is fetched again because the observers have just run and the earlier reference
    // may no longer describe what is shown.
    const TrackRecord& shown = currentTrackRecord();
    if (shown.windowOrig) {
        // The end is the smallest of three limits. With a first block of 100, a capacity of 50, a
        // window end of 140 and 130 blocks in the track, the loop covers 100 to 129, which are
        // window entries 0 to 29. The capacity limit keeps the index inside the window.
        const std::uint32_t end = std::min({shown.windowEndBlock, shown.blockCount,
                                            shown.windowFirstBlock + shown.windowCapacity});
        for (std::uint32_t b = shown.windowFirstBlock; b < end; ++b) {
            if (shown.windowOrig[b - shown.windowFirstBlock].nEntries > 0) {
                // Sent at most once, for the first block found; if no block in the window has
                // peaks, the view is not told to move.
                trackDocumentObservers().notify(&TrackDocumentObserver::recognitionRerunFrom, b);
                break;
            }
        }
    }
    if (projectFileServices().updateScrollRange) projectFileServices().updateScrollRange();
}

}  // namespace cx
