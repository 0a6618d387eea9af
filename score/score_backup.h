// The automatic score backup "_BackupFile_" in the shared folder, and the
// page folders the score keeps there.
#pragma once

#include <filesystem>

namespace cx {

std::filesystem::path scoreBackupPath();
void deleteBackupFile();
// Reads the backup into the score document; nothing when it is missing.
void recoverBackupFile();
// Empties the shared folder's page folders and deletes "ScanData" and "Transfer".
void clearPageTempDirs();

}  // namespace cx
