#include "trackdoc/track_audio_module.h"

#include "trackdoc/crash_backup.h"
#include "trackdoc/track_store.h"

namespace cx {

void startTrackAudio(bool keepDocument) {
    // A document recovered from the crash backup keeps its temporary files.
    if (!keepDocument) newTrackDocument(false, false);
}

void shutdownTrackAudio() {
    newTrackDocument(false, false);  // every track and temporary file goes
    deleteCrashBackup();
}

// The module's settings keys are not kept yet; their defaults apply.
void loadGeneralSettings() {}
void saveGeneralSettings() {}
void loadGlobalSettings() {}
void saveGlobalSettings() {}

}  // namespace cx
