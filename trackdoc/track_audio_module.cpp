#include "trackdoc/track_audio_module.h"

#include "trackdoc/crash_backup.h"

namespace cx {

void startTrackAudio(bool /*keepDocument*/) {}

void shutdownTrackAudio() { deleteCrashBackup(); }

// The module's settings keys are not kept yet; their defaults apply.
void loadGeneralSettings() {}
void saveGeneralSettings() {}
void loadGlobalSettings() {}
void saveGlobalSettings() {}

}  // namespace cx
