// What the automatic backups of the tracks and of the score share: the
// interval between unforced backups, and the name of the document a backup
// holds, kept in a small text file beside the backup ("<backup>.name") so
// that the offer at the next start can say which document it restores.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace cx {

// The interval between unforced backups in hundredths of a second: the
// "Auto save period" in minutes (at least 1) unless an interval was set.
std::int64_t autoSaveIntervalCs();
// Sets the interval in hundredths of a second; 0 goes back to the setting.
void setAutoSaveIntervalCs(std::int64_t centiseconds);

std::filesystem::path backupNamePath(const std::filesystem::path& backup);
// Writes the name beside the backup (replacing an older one whole).
void writeBackupName(const std::filesystem::path& backup, const std::string& name);
// The name written beside the backup; empty when there is none.
std::string readBackupName(const std::filesystem::path& backup);
// Deletes the backup and the name beside it.
void deleteBackupWithName(const std::filesystem::path& backup);

}  // namespace cx
