#include "trackdoc/crash_backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "common/automatic_backup.h"
#include "common/data_folders.h"
#include "common/message_boxes.h"
#include "common/ui_clock.h"
#include "Unicode/Utils/text_codec.h"
#include "platform/disk_space.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_file_log.h"
#include "trackdoc/track_file_log_revert.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_open.h"

namespace cx {

namespace {
constexpr std::uint64_t kLowSpace = 4194304;
constexpr int kLowSpaceText = 10017;

std::int64_t lastBackupTime = 0;
std::atomic<bool> backupDue{false};
// The tracks' files changed since the last backup was written; a backup of
// them was tried and failed, so they wait for the interval like any change.
std::atomic<bool> filesChanged{false};
std::atomic<bool> filesBackupFailed{false};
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

void writeBackup(bool force) {
    const TrackDocumentState& d = trackDocument();
    if (d.trackCount == 0 || d.currentTrack >= d.trackCount || currentTrackRecord().blockCount < 1) {
        backupDue = false;
        filesChanged = false;
        return;
    }
    if (force) {
        const auto free = freeDiskSpace(sharedFolder());
        if (free && *free < kLowSpace) showInfoMessage(kLowSpaceText);
    }
    // The name goes first: a backup is never found without it. A failed
    // write stays due; it is tried again an interval later.
    writeBackupName(crashBackupPath(), documentName());
    if (writeProjectFile(crashBackupPath(), true, true, false)) {
        backupDue = false;
        filesChanged = false;
        filesBackupFailed = false;
        // The files agree with this backup; their changes from now on are
        // logged against it.
        startTrackFileLog(crashBackupChangesPath(), crashBackupPath());
    } else {
        filesBackupFailed = filesChanged.load();
    }
    lastBackupTime = getTimeCs();
}

// The tracks of the restored document whose audio may not be as the backup
// has it: those whose files the log could not put back, and those whose wave
// does not hold their blocks.
std::vector<std::uint32_t> tracksNotPutBack(const TrackFileLogResult& reverted) {
    std::vector<std::uint32_t> tracks;
    const TrackDocumentState& d = trackDocument();
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        const TrackRecord& t = trackRecord(i);
        if (t.tempFileNumber == kNoTempFiles || (t.flags & kTrackNoWaveAudio)) continue;
        if (reverted.anyNumber || reverted.doubtful.count(t.tempFileNumber) > 0 ||
            !trackWaveHoldsBlocks(t.tempFileNumber, t.blockSize, t.blockCount))
            tracks.push_back(i);
    }
    return tracks;
}

std::string trackLine(std::uint32_t track) {
    const TrackRecord& t = trackRecord(track);
    const std::u16string name(t.instrumentName,
                              std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
    std::string line = "Track " + std::to_string(track + 1);
    if (!name.empty()) line += ": " + utf16ToUtf8(name);
    return line;
}

}  // namespace

std::filesystem::path crashBackupPath() { return makeSharedPath("_CXBackupFile_"); }

std::filesystem::path crashBackupChangesPath() {
    std::filesystem::path path = crashBackupPath();
    path += ".changes";
    return path;
}

std::string crashBackupDocumentName() { return readBackupName(crashBackupPath()); }

std::int64_t crashBackupInterval() { return autoSaveIntervalCs(); }

void setCrashBackupInterval(std::int64_t centiseconds) { setAutoSaveIntervalCs(centiseconds); }

std::int64_t lastCrashBackupTime() { return lastBackupTime; }

void resetCrashBackupState() {
    setAutoSaveIntervalCs(0);
    lastBackupTime = 0;
    backupDue = false;
    filesChanged = false;
    filesBackupFailed = false;
    dueListener = nullptr;
}

void markCrashBackupDue() {
    backupDue = true;
    if (dueListener) dueListener();
}

void markCrashBackupAudioChanged() {
    filesChanged = true;
    filesBackupFailed = false;
    if (dueListener) dueListener();
}

void setCrashBackupDueListener(std::function<void()> listener) { dueListener = std::move(listener); }

bool crashBackupDue() { return backupDue || filesChanged; }

std::int64_t crashBackupDueInCs() {
    if (filesChanged && !filesBackupFailed) return 0;
    return lastBackupTime + crashBackupInterval() - getTimeCs();
}

void saveCrashBackup(bool force) {
    if (!force && crashBackupDueInCs() > 0) return;
    writeBackup(force);
}

void saveCrashBackupOfTrackFileChanges() {
    if (filesChanged || trackFilesChangedSinceBackup()) writeBackup(false);
}

bool restoreCrashBackup() {
    std::error_code ec;
    const auto path = crashBackupPath();
    if (!std::filesystem::exists(path, ec)) return false;
    // The tracks' files go back to where and how the backup has them before
    // the undo buffer that kept some of them is emptied by the load.
    const TrackFileLogResult reverted = revertTrackFileLog(crashBackupChangesPath(), path);
    loadProjectFile(path, true, true, false);
    TrackDocumentFile& file = trackDocumentFile();
    file.documentPath.clear();
    file.origin = TrackDocumentOrigin::None;
    file.documentTitle = "Backup";
    if (const auto& titles = projectFileServices().setDocumentTitles) titles(file.documentTitle);
    setDocumentSavedState(false);
    const bool loaded = lastProjectLoadSucceeded();
    if (loaded) startTrackFileLog(crashBackupChangesPath(), path);
    const std::vector<std::uint32_t> tracks = loaded ? tracksNotPutBack(reverted) : std::vector<std::uint32_t>();
    if (tracks.empty()) {
        // No track needs the audio the undo buffer kept.
        for (const std::filesystem::path& kept : reverted.keptAudio) std::filesystem::remove(kept, ec);
        return loaded;
    }
    std::string text =
        "Some tracks' audio could not be put back as it was when this backup was saved, so their notes may not lie "
        "on their audio. Please check the tracks before saving.\n";
    for (const std::uint32_t track : tracks) text += "\n" + trackLine(track);
    if (!reverted.keptAudio.empty()) {
        text += "\n\nThe audio that the undo buffer kept is in:";
        for (const std::filesystem::path& kept : reverted.keptAudio) text += "\n" + kept.string();
    }
    showErrorText(text);
    return loaded;
}

void deleteCrashBackup() {
    deleteBackupWithName(crashBackupPath());
    endTrackFileLog(crashBackupChangesPath());
}

}  // namespace cx
