// Start-up, shutdown and settings of the track and audio module.
#pragma once

#include <functional>

namespace cx {

// What the module's start-up and shutdown ask of the subsystems beside it
// (the engine, the capture devices, the MIDI input, the rhythm engine, the
// notification-area Input Assistant). Each installs its entries before the
// program starts the module; an entry left empty is skipped.
struct TrackAudioModuleServices {
    // Clears the engine's analysis state, current-wave state and onset buffers.
    std::function<void()> clearEngineState;
    std::function<void()> loadInstrumentDefinitions;
    std::function<void()> freeInstrumentDefinitions;
    // Creates the MIDI input controller and enumerates the devices; the
    // number of capture and of MIDI input devices found.
    std::function<int()> enumerateCaptureDevices;
    std::function<int()> enumerateMidiInputDevices;
    // Shows the tray icon, sets the Input Assistant state and starts the
    // MIDI-input mode when it is enabled (after the module has created the
    // echo port).
    std::function<void()> startInputAssistant;
    std::function<void()> loadTrainingDatabase;
    std::function<void()> saveAndFreeTrainingDatabase;
    std::function<void()> initialiseRhythmTemplates;
    // Stops a running capture (forced) while the MIDI-input mode is active.
    std::function<void()> stopInputForShutdown;
    // Releases the capture devices, the MIDI input port and the live note queue.
    std::function<void()> releaseInputDevices;
    std::function<void()> destroyCachedSolutions;
};

TrackAudioModuleServices& trackAudioModuleServices();
void resetTrackAudioModuleServices();

// Runs once after the main window exists and before any document opens.
// keepDocument: a crash backup is about to be restored into the document.
void startTrackAudio(bool keepDocument);
// Runs once after the settings have been saved; leaves no track, temporary
// file or crash backup behind.
void shutdownTrackAudio();

// Recognises the current track's notes again from its frequency-table blocks
// (the block window is loaded from the track's files when it is not in
// memory): with the monophonic engine after the onset segmentation, and
// when the track's analysis removed low amplitudes and either its blocks
// were in memory or "Analyse score" is on. Nothing happens while input runs,
// without a current wave format or for a track without blocks.
void rerunRecognition();

// The module's keys of "General settings" and "Global settings". A section
// that cannot be opened sets the quit flag and nothing is read or written.
void loadGeneralSettings();
void saveGeneralSettings();
void loadGlobalSettings();
void saveGlobalSettings();

}  // namespace cx
