// The track and audio module's values kept in the two settings sections
// ("CX ..." keys of "General settings" and "Global settings"), and the
// module's save options. Values the document itself carries live with it:
// the metronome state and default instrument in TrackDocumentState, tempo
// and time signature in DocumentTiming, the view mode and pitch layout in
// ProjectViewState, the recording quality in AudioInputOptions and the modes
// in InputAssistantState.
#pragma once

#include <cstdint>
#include <string>

namespace cx {

struct TrackAudioSettings {
    // "General settings"
    double midiDriverLatency = 2.0;  // seconds; read only
    double vstPluginLatency = 2.0;   // seconds
    bool vstRhythmAnalysis = false;
    bool drawSmoothLines = true;
    bool drawTransparencies = true;
    bool drawGradients = true;
    std::int32_t recordingDevice = 0;
    std::int32_t midiRecordingDevice = 0;
    bool useMidiRecordingDevice = false;

    // "Global settings"
    // The pitch layout to return to after the spectrum view: Diatonic (16)
    // until the view has been entered once.
    std::int32_t notePitchLayout = 16;
    std::int32_t meterWidth = 400;
    std::int32_t meterHeight = 256;
    std::int32_t meterXOffset = 200;
    std::int32_t meterYOffset = -78;
    std::uint8_t meterAnchor = 2;
    bool showSpeedWarning = true;
    bool boostSpeed = false;
    bool displayMeterWindow = true;
    std::string saveDirectory;  // ends with a separator
    bool sameInstrumentAllTracks = false;
};

// The choices of the Save As dialog's options panel.
struct SaveOptions {
    std::uint8_t saveTrackChoice = 2;  // 0 current track, 1 selected tracks, 2 all tracks
    std::uint8_t saveTiming = 0;       // 0 score, 1 performance, 2 the spectrum view's timing
    bool saveSelectedTimeOnly = false;
    std::int32_t saveFileType = 0;     // 1 .qcx, 2 .mid, 3 .xml, 4 .nif, 5 .opt
    bool saveHasTimeSelection = false;
    bool saveHasSelectedTracks = false;
};

TrackAudioSettings& trackAudioSettings();
SaveOptions& saveOptions();
// Back to the start-up values (tests).
void resetTrackAudioSettings();

}  // namespace cx
