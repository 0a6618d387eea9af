// The automatic score backup "_BackupFile_" in the shared folder.
#pragma once

#include <filesystem>

#include "score/page_store.h"

namespace cx {

std::filesystem::path scoreBackupPath();
void deleteBackupFile();
// Reads the backup into the score document; nothing when it is missing.
void recoverBackupFile();

}  // namespace cx
