#include "trackdoc/crash_backup.h"

#include <algorithm>
#include <system_error>

#include "common/app_settings.h"
#include "common/data_folders.h"
#include "common/message_boxes.h"
#include "common/ui_clock.h"
#include "platform/disk_space.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {
constexpr std::int64_t kCentisecondsPerMinute = 6000;
constexpr std::uint64_t kLowSpace = 4194304;
constexpr int kLowSpaceText = 10017;

std::int64_t intervalOverride = 0;
std::int64_t lastBackupTime = 0;
}  // namespace

std::filesystem::path crashBackupPath() { return makeSharedPath("_CXBackupFile_"); }

std::int64_t crashBackupInterval() {
    if (intervalOverride > 0) return intervalOverride;
    return std::max(appSettings().autoSavePeriod, 1) * kCentisecondsPerMinute;
}

void setCrashBackupInterval(std::int64_t centiseconds) { intervalOverride = std::max<std::int64_t>(centiseconds, 0); }

std::int64_t lastCrashBackupTime() { return lastBackupTime; }

void resetCrashBackupState() {
    intervalOverride = 0;
    lastBackupTime = 0;
}

void saveCrashBackup(bool force) {
    if (!force && getTimeCs() - lastBackupTime < crashBackupInterval()) return;
    const TrackDocumentState& d = trackDocument();
    if (d.trackCount == 0 || d.currentTrack >= d.trackCount || currentTrackRecord().blockCount < 1) return;
    if (force) {
        const auto free = freeDiskSpace(sharedFolder());
        if (free && *free < kLowSpace) showInfoMessage(kLowSpaceText);
    }
    writeProjectFile(crashBackupPath(), true, true, false);
    lastBackupTime = getTimeCs();
}

bool restoreCrashBackup() {
    std::error_code ec;
    const auto path = crashBackupPath();
    if (!std::filesystem::exists(path, ec)) return false;
    loadProjectFile(path, true, true, false);
    TrackDocumentFile& file = trackDocumentFile();
    file.documentPath.clear();
    file.origin = TrackDocumentOrigin::None;
    file.documentTitle = "Backup";
    if (const auto& titles = projectFileServices().setDocumentTitles) titles(file.documentTitle);
    setDocumentSavedState(false);
    return lastProjectLoadSucceeded();
}

void deleteCrashBackup() {
    std::error_code ec;
    std::filesystem::remove(crashBackupPath(), ec);
}

}  // namespace cx
