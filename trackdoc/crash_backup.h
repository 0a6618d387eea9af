// The track document's crash backup "_CXBackupFile_" in the shared folder: a
// project file with the magic "Backup" written now and then while the
// program runs, without audio (that stays in the session's temporary files,
// which a crash leaves behind). It is offered again at the next start and
// deleted at shutdown and whenever the document it holds is discarded.
//
// The backup and the audio agree after a crash at any moment: an edit that
// changes the tracks' files (a wave rewritten, a track's files moved to the
// undo buffer or renamed) makes the backup due at once, and until it has
// been written again every such change is logged beside it
// (trackdoc/track_file_log.h), so that the restore first takes the files
// back to where and how the backup has them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace cx {

std::filesystem::path crashBackupPath();
// The log of the tracks' file changes since the backup was written.
std::filesystem::path crashBackupChangesPath();
// The document the backup holds (its path, or its title when it has none);
// empty when unknown.
std::string crashBackupDocumentName();

// Writes the backup. Without force only when the backup interval has passed
// since the last one, or the tracks' files have changed since; never while
// the current track has no analysed block. With force a drive with less than
// 4 MB free is reported first. A written backup, or a document with nothing
// to back up, is no longer due.
void saveCrashBackup(bool force);
// Writes the backup when the tracks' files have changed since the last one:
// an edit calls it before it changes anything, so that the backup's log
// holds no more than the edit in progress.
void saveCrashBackupOfTrackFileChanges();
// Takes the tracks' files back to how the backup has them and loads it as an
// untitled, unsaved document titled "Backup"; false when there is none or it
// could not be read.
bool restoreCrashBackup();
void deleteCrashBackup();

// The interval between unforced backups in hundredths of a second: the "Auto
// save period" setting in minutes (at least 1) unless an interval was set.
std::int64_t crashBackupInterval();
// Sets the interval in hundredths of a second; 0 goes back to the setting.
void setCrashBackupInterval(std::int64_t centiseconds);
// The user-interface clock at the last backup (0 before the first).
std::int64_t lastCrashBackupTime();
// The document changed (it became unsaved) or another was loaded: its
// backup is due within the interval. Any thread may call it; the listener
// (the program's backup timer) hears of it on the caller's thread.
void markCrashBackupDue();
// The tracks' files are changing: the backup is due at once.
void markCrashBackupAudioChanged();
// Hundredths of a second until the backup is due (0 or less: now).
std::int64_t crashBackupDueInCs();
void setCrashBackupDueListener(std::function<void()> listener);
// The document changed since its last backup (or since nothing was left to
// back up).
bool crashBackupDue();

// Back to the start-up values (tests).
void resetCrashBackupState();

}  // namespace cx
