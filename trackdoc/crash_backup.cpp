#include "trackdoc/crash_backup.h"

#include <atomic>
#include <system_error>

#include "common/automatic_backup.h"
#include "common/data_folders.h"
#include "common/message_boxes.h"
#include "common/ui_clock.h"
#include "platform/disk_space.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_open.h"

namespace cx {

namespace {
constexpr std::uint64_t kLowSpace = 4194304;
constexpr int kLowSpaceText = 10017;

std::int64_t lastBackupTime = 0;
std::atomic<bool> backupDue{false};
std::function<void()> dueListener;

// The document a backup holds: its path; a recording opened from a file
// and not saved yet, the file it came from; else its title.
std::string documentName() {
    const TrackDocumentFile& file = trackDocumentFile();
    if (!file.documentPath.empty()) return file.documentPath.string();
    const std::filesystem::path& source = documentSourcePath();
    if (!source.empty() && source.stem().string() == file.documentTitle) return source.string();
    return file.documentTitle;
}
}  // namespace

std::filesystem::path crashBackupPath() { return makeSharedPath("_CXBackupFile_"); }

std::string crashBackupDocumentName() { return readBackupName(crashBackupPath()); }

std::int64_t crashBackupInterval() { return autoSaveIntervalCs(); }

void setCrashBackupInterval(std::int64_t centiseconds) { setAutoSaveIntervalCs(centiseconds); }

std::int64_t lastCrashBackupTime() { return lastBackupTime; }

void resetCrashBackupState() {
    setAutoSaveIntervalCs(0);
    lastBackupTime = 0;
    backupDue = false;
    dueListener = nullptr;
}

void markCrashBackupDue() {
    backupDue = true;
    if (dueListener) dueListener();
}

void setCrashBackupDueListener(std::function<void()> listener) { dueListener = std::move(listener); }

bool crashBackupDue() { return backupDue; }

void saveCrashBackup(bool force) {
    if (!force && getTimeCs() - lastBackupTime < crashBackupInterval()) return;
    const TrackDocumentState& d = trackDocument();
    if (d.trackCount == 0 || d.currentTrack >= d.trackCount || currentTrackRecord().blockCount < 1) {
        backupDue = false;
        return;
    }
    if (force) {
        const auto free = freeDiskSpace(sharedFolder());
        if (free && *free < kLowSpace) showInfoMessage(kLowSpaceText);
    }
    // The name goes first: a backup is never found without it. A failed
    // write stays due; it is tried again an interval later.
    writeBackupName(crashBackupPath(), documentName());
    if (writeProjectFile(crashBackupPath(), true, true, false)) backupDue = false;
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

void deleteCrashBackup() { deleteBackupWithName(crashBackupPath()); }

}  // namespace cx
