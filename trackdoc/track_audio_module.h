// Start-up, shutdown and settings of the track and audio module.
#pragma once

namespace cx {

// Runs once after the main window exists and before any document opens.
void startTrackAudio(bool keepDocument);
// Runs once after the settings have been saved; leaves no track, temporary
// file or crash backup behind.
void shutdownTrackAudio();

void loadGeneralSettings();
void saveGeneralSettings();
void loadGlobalSettings();
void saveGlobalSettings();

}  // namespace cx
