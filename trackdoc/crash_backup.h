// The track document's crash backup "_CXBackupFile_" in the shared folder: a
// project file with the magic "Backup" written now and then while the
// program runs, without audio (that stays in the session's temporary files,
// which a crash leaves behind). It is offered again at the next start and
// deleted at shutdown and whenever the document it holds is discarded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace cx {

std::filesystem::path crashBackupPath();
// The document the backup holds (its path, or its title when it has none);
// empty when unknown.
std::string crashBackupDocumentName();

// Writes the backup. Without force only when the backup interval has passed
// since the last one; never while the current track has no analysed block.
// With force a drive with less than 4 MB free is reported first. A written
// backup, or a document with nothing to back up, is no longer due.
void saveCrashBackup(bool force);
// Loads the backup as an untitled, unsaved document titled "Backup"; false
// when there is none or it could not be read.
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
void setCrashBackupDueListener(std::function<void()> listener);
// The document changed since its last backup (or since nothing was left to
// back up).
bool crashBackupDue();

// Back to the start-up values (tests).
void resetCrashBackupState();

}  // namespace cx
